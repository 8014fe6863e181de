// The real program `tamarack` with the base game's data opens its menus in a window: under a
// virtual X server (the test runs itself again under xvfb-run when there is no display) on
// lavapipe, with the dummy audio driver and temporary home and configuration folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "client_process.hpp"
#include "tamarack/testing/temp_dir.hpp"
#include "xvfb_test.hpp"

namespace tamarack::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_process::ClientProcess;
using test_process::contains;
using test_process::Finished;

class BaseGameWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    rerun_ = test_display::ran_under_xvfb();
    if (rerun_) return;
    archive_ = home_.write_text("Gald II/tags/small install", "not read yet");
    conf_ = home_.write_text("empty.toml", "");
  }

  fs::path crash() const { return home_ / "config" / "tamarack" / "crash"; }

  // The display with its authority (xvfb-run's cookie file) and the sanitizers' options (the
  // system libraries' leaks are not the program's), nothing else of this process's.
  std::vector<std::string> env(const std::string& log) const {
    std::vector<std::string> vars{"HOME=" + home_.path().string(),
                                  "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                  "DISPLAY=" + std::string(std::getenv("DISPLAY")),
                                  "TAMARACK_LAUNCHED_BY_LAUNCHER=1",
                                  "SDL_AUDIODRIVER=dummy",
                                  "TAMARACK_LOG=" + log};
    for (const char* name : {"XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) vars.push_back(std::string(name) + "=" + value);
    }
    return vars;
  }

  std::vector<std::string> options(std::vector<std::string> extra) const {
    extra.insert(extra.end(), {"--archive", archive_.string(), "--conf", conf_.string()});
    return extra;
  }

  // The run ended cleanly: no report, no lock, and the last session names the base game's menus.
  void expect_clean_menus_end() const {
    EXPECT_FALSE(fs::exists(crash() / "running.lock"));
    for (const auto& entry : fs::directory_iterator(crash())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("pending-")) << entry.path();
    }
    const std::string session = tamarack::testing::read_text_file(crash() / "last-session.json");
    EXPECT_TRUE(contains(session, "\"game\": \"gald2\"")) << session;
    EXPECT_TRUE(contains(session, "\"mode\": \"menu\"")) << session;
  }

  bool rerun_ = false;
  tamarack::testing::TempDir home_;
  fs::path archive_;
  fs::path conf_;
};

TEST_F(BaseGameWindow, TheFrameReportEndsTheMenusWithStatusZero) {
  if (rerun_) return;
  const Finished ran = ClientProcess(options({"--fps-report", "1"}), env("off")).finish();
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(contains(ran.err, "present mode: ")) << ran.err;
  EXPECT_TRUE(contains(ran.err, "\nfps report: ")) << ran.err;
  EXPECT_FALSE(contains(ran.err, "Error")) << ran.err;
  expect_clean_menus_end();
}

TEST_F(BaseGameWindow, SigtermEndsTheMenusWithStatusZero) {
  if (rerun_) return;
  ClientProcess process(options({}), env("error"));
  ASSERT_TRUE(process.wait_for_err("fps cap: ", 30s)) << process.finish().err;
  process.signal(SIGTERM);
  const Finished ran = process.finish();
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(contains(ran.err, "tamarack: signal 15: the run ends here\n")) << ran.err;
  expect_clean_menus_end();
}

TEST_F(BaseGameWindow, TheRebuildTestEndsWithATestMapThatCannotBePrepared) {
  if (rerun_) return;
  const Finished ran = ClientProcess(options({"--rebuild-first", "00tm"}), env("off")).finish();
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(contains(ran.err, "Error: loading a Gald II map is not available in this build yet\n")) << ran.err;
  EXPECT_FALSE(contains(ran.err, "[rebuild] cycle")) << ran.err;
  EXPECT_FALSE(fs::exists(crash() / "running.lock"));
}

}  // namespace
}  // namespace tamarack::client
