// The real program `tamarack`, started as a process over temporary home and configuration
// folders: help and version, refused command lines, the shipped settings written out, the log
// files of three runs, crash reports and running.lock on the ways a run ends, the data-folder
// dialog and the hand-off to the launcher.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client_process.hpp"
#include "tamarack/conf/shipped_settings.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client {
namespace {

namespace fs = std::filesystem;

using test_process::Finished;
using test_process::contains;
using test_process::run_client;

// The interactive runs of these tests end at the window: its driver is not there.
constexpr std::string_view kNoVideo = "tamarack-test-no-video";
const std::string kNoWindowError = "Error: " + std::string(kNoVideo) + " not available\n";

class ClientProgram : public ::testing::Test {
 protected:
  ClientProgram() : conf_(home_.write_text("empty.toml", "")) {}

  fs::path user() const { return home_ / "config" / "tamarack"; }
  fs::path crash() const { return user() / "crash"; }

  // Tests never reach a dialog, a window or the launcher unless they ask for it: no display, a
  // video driver that does not exist, and the run counts as started by the launcher. An extra
  // "NAME=" unsets NAME.
  std::vector<std::string> env(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> vars{"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                  "TAMARACK_LOG=off", "TAMARACK_LAUNCHED_BY_LAUNCHER=1",
                                  "SDL_VIDEODRIVER=" + std::string(kNoVideo)};
    for (const std::string& var : extra) {
      const std::string name = var.substr(0, var.find('=') + 1);
      std::erase_if(vars, [&](const std::string& v) { return v.starts_with(name); });
      if (var != name) vars.push_back(var);
    }
    return vars;
  }

  Finished run(std::vector<std::string> options, const std::vector<std::string>& extra_env = {},
               const std::string& program = TAMARACK_CLIENT_PROGRAM) {
    options.push_back("--conf");
    options.push_back(conf_.string());
    return run_client(options, env(extra_env), program);
  }

  std::vector<std::string> pending_reports() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(crash(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("pending-")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  tamarack::testing::TempDir home_;
  fs::path conf_;
};

// The path named by "tamarack: crash report saved to <path>".
std::string saved_report(const std::string& err) {
  const std::string marker = "tamarack: crash report saved to ";
  const std::size_t at = err.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + marker.size();
  return err.substr(begin, err.find('\n', begin) - begin);
}

TEST_F(ClientProgram, HelpAndVersionOnStandardOutputWithStatusZero) {
  const Finished help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Gald II: Duskbinder 3D Client\n\nUsage: tamarack [OPTIONS]\n\nOptions:\n"))
      << help.out.substr(0, 200);
  EXPECT_NE(help.out.find("  -a, --archive <ARCHIVE>\n"), std::string::npos);
  EXPECT_NE(help.out.find("      --mouse <SCHEDULE>\n"), std::string::npos);
  EXPECT_EQ(run({"-h"}).out, help.out);

  const Finished version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tamarack 0.1.0\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(ClientProgram, RefusedCommandLinesOnStandardErrorWithStatusTwo) {
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unexpected argument '--bogus' found"},
      {{"--difficulty", "9"}, "invalid value '9' for '--difficulty <DIFFICULTY>': 9 is not in 0..=4"},
      {{"--session"}, "--session requires --play or --replay"},
      {{"--play", "a", "--replay", "b"}, "--play excludes --replay"},
  };
  for (const auto& c : cases) {
    const Finished refused = run(c.options);
    EXPECT_EQ(refused.status, 2) << c.message;
    EXPECT_EQ(refused.out, "") << c.message;
    EXPECT_EQ(refused.err,
              "error: " + c.message + "\n\nUsage: tamarack [OPTIONS]\n\nFor more information, try '--help'.\n");
  }
  // A settings file that is not there ends the start the same way.
  const Finished missing = run_client({"--conf", (home_ / "missing.toml").string()}, {"HOME=" + home_.path().string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "--conf: " + (home_ / "missing.toml").string() + ": no such file\n");
  // The log file is opened before the parse; nothing of a run is recorded.
  EXPECT_TRUE(fs::is_regular_file(user() / "logs/latest.log"));
  EXPECT_FALSE(fs::exists(crash()));
}

TEST_F(ClientProgram, WriteDefaultConfIntoANewFolderWritesTheShippedTextAlone) {
  const fs::path target = home_ / "new/folder/tamarack.toml";
  const Finished wrote = run({"--write-default-conf", target.string()});
  EXPECT_EQ(wrote.status, 0) << wrote.err;
  EXPECT_EQ(wrote.out, "Wrote the shipped settings to " + target.string() + "\n");
  EXPECT_EQ(wrote.err, "");
  EXPECT_EQ(tamarack::testing::read_text_file(target), conf::shipped_settings_text());
  // Nothing of a run: no telemetry, no lock, no report.
  EXPECT_FALSE(fs::exists(crash()));
}

TEST_F(ClientProgram, WriteDefaultConfWhereNothingCanBeWrittenIsAFatalError) {
  // A folder whose place is taken by a file cannot be made, whoever runs the test; a read-only
  // folder stops everyone but the superuser.
  home_.write_text("taken", "a file");
  std::vector<fs::path> targets{home_ / "taken/tamarack.toml"};
  if (::geteuid() != 0) {
    const fs::path read_only = home_.make_dir("read-only");
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    targets.push_back(read_only / "tamarack.toml");
  }
  for (const fs::path& target : targets) {
    const Finished failed = run({"--write-default-conf", target.string()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(contains(failed.err, "\nError: Failed to write settings file " + target.string() + ": ")) << failed.err;
    EXPECT_TRUE(contains(tamarack::testing::read_text_file(saved_report(failed.err)), "\"kind\": \"fatal_error\""));
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_EQ(pending_reports().size(), targets.size());
  if (targets.size() > 1) fs::permissions(home_ / "read-only", fs::perms::owner_all);
}

TEST_F(ClientProgram, AHeadlessRunThatFailsLeavesAReportAndNoLock) {
  const Finished failed = run({"--headless", "--mesh", "00tm", "--archive", (home_ / "nowhere/small install").string()});
  EXPECT_EQ(failed.status, 1);
  const std::string report_path = saved_report(failed.err);
  EXPECT_EQ(failed.err, "tamarack: crash report saved to " + report_path +
                            "\nError: loading a Gald II map is not available in this build yet\n");
  ASSERT_EQ(pending_reports().size(), 1u);
  EXPECT_EQ(fs::path(report_path), crash() / pending_reports().front());
  const std::string report = tamarack::testing::read_text_file(report_path);
  EXPECT_TRUE(contains(report, "\"kind\": \"fatal_error\"")) << report;
  EXPECT_TRUE(contains(report, "\"message\": \"loading a Gald II map is not available in this build yet\""));
  EXPECT_TRUE(contains(report, "\"exit_code\": 1"));
  EXPECT_TRUE(contains(report, "\"surface\": \"desktop_launcher\""));
  const std::string session = tamarack::testing::read_text_file(crash() / "last-session.json");
  EXPECT_TRUE(contains(session, "\"mode\": \"headless\"")) << session;
  EXPECT_TRUE(contains(session, "\"game\": \"gald2\""));
  EXPECT_TRUE(contains(session, "\"--headless\""));
  EXPECT_FALSE(fs::exists(crash() / "running.lock"));
}

TEST_F(ClientProgram, AnInteractiveRunThatFailsAfterTheLockRemovesIt) {
  const fs::path archive = home_.write_text("gald2/tags/small install", "not read yet");
  const Finished menus = run({"--archive", archive.string()});
  EXPECT_EQ(menus.status, 1);
  EXPECT_TRUE(contains(menus.err, kNoWindowError)) << menus.err;
  EXPECT_FALSE(fs::exists(crash() / "running.lock"));
  EXPECT_TRUE(contains(tamarack::testing::read_text_file(crash() / "last-session.json"), "\"mode\": \"menu\""));

  const Finished camera = run({"--archive", archive.string(), "--mesh", "00tm", "--view-camera", "1,2,3"});
  EXPECT_EQ(camera.status, 1);
  EXPECT_TRUE(contains(camera.err, "Error: --view-camera takes TX,TY,TZ,DISTANCE,YAW,PITCH, got 3 values\n"))
      << camera.err;
  EXPECT_FALSE(fs::exists(crash() / "running.lock"));
  EXPECT_EQ(pending_reports().size(), 2u);
}

TEST_F(ClientProgram, ThreeRunsRotateTheLogFiles) {
  for (const char* name : {"first", "second", "third"}) {
    const fs::path archive = home_.write_text(std::string(name) + "/small install", "x");
    const Finished ran = run({"--archive", archive.string()}, {"TAMARACK_LOG=info", "NO_COLOR=1"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(contains(ran.err, " INFO tamarack_client::app: Tag archive path: \"" + archive.string() + "\"\n"))
        << ran.err;
  }
  const std::string latest = tamarack::testing::read_text_file(user() / "logs/latest.log");
  const std::string previous = tamarack::testing::read_text_file(user() / "logs/previous.log");
  EXPECT_TRUE(contains(latest, "Initializing Gald II 3D Client...\n")) << latest;
  EXPECT_TRUE(contains(latest, (home_ / "third").string()));
  EXPECT_FALSE(contains(latest, (home_ / "second").string()));
  EXPECT_TRUE(contains(previous, (home_ / "second").string()));
  EXPECT_FALSE(contains(previous + latest, (home_ / "first").string()));
}

TEST_F(ClientProgram, AMissingDataFolderWithoutADialogIsAnError) {
  const Finished failed = run({"--archive", (home_ / "missing/small install").string()});
  const std::string prompt = "Gald II game data not found. Select your Gald II folder (the folder containing tags/):";
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.err.starts_with(prompt + "\ntamarack: crash report saved to ")) << failed.err;
  EXPECT_TRUE(failed.err.ends_with("\nError: " + prompt + "\n")) << failed.err;
  EXPECT_EQ(pending_reports().size(), 1u);
  EXPECT_FALSE(fs::exists(crash() / "running.lock"));
}

// A stand-in zenity answers the folder dialog: a cancel ends the start quietly; a chosen folder is
// checked, saved in the settings file and used.
TEST_F(ClientProgram, TheDataFolderDialogCancelledOrAnswered) {
  const fs::path bin = home_.make_dir("bin");
  const fs::path zenity = home_.write_text("bin/zenity", "#!/bin/sh\nexit 1\n");
  fs::permissions(zenity, fs::perms::owner_all);
  const std::vector<std::string> with_display{"DISPLAY=:99", "PATH=" + bin.string()};
  const std::string missing = (home_ / "missing/small install").string();

  const Finished cancelled = run({"--archive", missing}, with_display);
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_EQ(cancelled.err, "");
  EXPECT_TRUE(pending_reports().empty());
  EXPECT_FALSE(fs::exists(crash() / "running.lock"));

  home_.write_text("games/Gald II/tags/small install", "x");
  home_.write_text("bin/zenity", "#!/bin/sh\ncase \"$1\" in --file-selection) echo '" +
                                     (home_ / "games/Gald II/tags").string() + "';; esac\n");
  const Finished answered = run({"--archive", missing}, with_display);
  EXPECT_EQ(answered.status, 1);
  EXPECT_TRUE(contains(answered.err, kNoWindowError)) << answered.err;
  EXPECT_EQ(tamarack::testing::read_text_file(conf_),
            "[game]\ngald2_data = \"" + (home_ / "games/Gald II").string() + "\"\n");
}

// Without the launcher's mark, the client starts the launcher beside it with the report.
TEST_F(ClientProgram, AFakeLauncherBesideACopiedClientReceivesTheReport) {
  const fs::path bin = home_.make_dir("app");
  fs::copy_file(TAMARACK_CLIENT_PROGRAM, bin / "tamarack");
  const fs::path launcher = home_.write_text(
      "app/tamarack_launcher",
      "#!/bin/sh\nout=\"$(dirname \"$0\")/received.txt\"\n"
      "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$out.part\"\n"
      "mv \"$out.part\" \"$out\"\n");
  fs::permissions(launcher, fs::perms::owner_all);
  const Finished failed =
      run({"--archive", (home_ / "missing/small install").string()}, {"TAMARACK_LAUNCHED_BY_LAUNCHER="}, (bin / "tamarack").string());
  EXPECT_EQ(failed.status, 1);
  const std::string report = saved_report(failed.err);
  ASSERT_FALSE(report.empty()) << failed.err;
  for (int i = 0; i < 500 && !fs::exists(bin / "received.txt"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(tamarack::testing::read_text_file(bin / "received.txt"), "2\n[--report-crash]\n[" + report + "]\n");
  EXPECT_TRUE(contains(tamarack::testing::read_text_file(report), "\"surface\": \"desktop_standalone\""));
}

TEST_F(ClientProgram, TheLegacyFolderIsAdoptedAtTheFirstStart) {
  home_.write_text("config/gald2-sourceport/progress.txt", "level 3");
  EXPECT_EQ(run({"--version"}).status, 0);
  EXPECT_EQ(tamarack::testing::read_text_file(user() / "progress.txt"), "level 3");
  EXPECT_TRUE(fs::exists(user() / ".migrated-from-gald2-sourceport"));
}

}  // namespace
}  // namespace tamarack::client
