#include "tamarack/client/crash_report/pending_report.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/client/crash_report/log_capture.hpp"
#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/common/named_thread.hpp"
#include "tamarack/common/panic.hpp"
#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json read_json(const fs::path& path) { return json::parse(tamarack::testing::read_text_file(path)); }

report::FailureInfo failure_of(std::string message) {
  report::FailureInfo failure;
  failure.message = std::move(message);
  failure.exit_code = 1;
  return failure;
}

TEST(EnvFlag, YesAndNoWords) {
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {
      {std::nullopt, false}, {"", false},   {"0", false},    {" No ", false}, {"OFF", false}, {"\tfalse\n", false},
      {"1", true},           {"yes", true}, {"true", true},  {"2", true},     {"nope", true}, {"  on ", true},
      {"\xff", false},
  };
  for (const auto& c : cases) {
    tamarack::testing::FakeEnvVars vars;
    if (c.value) vars["TAMARACK_LAUNCHED_BY_LAUNCHER"] = *c.value;
    const auto env = tamarack::testing::fake_env(vars);
    EXPECT_EQ(env_flag("TAMARACK_LAUNCHED_BY_LAUNCHER", env), c.on) << c.value.value_or("<unset>");
    EXPECT_EQ(current_build_info(env).surface,
              c.on ? report::BuildSurface::DesktopLauncher : report::BuildSurface::DesktopStandalone);
  }
}

TEST(BuildInfo, ThisBuild) {
  const report::BuildInfo info = current_build_info(tamarack::testing::fake_env({}));
  EXPECT_EQ(info.version, "0.1.0");
  EXPECT_EQ(info.profile, "release");
  EXPECT_EQ(info.os, "linux");
  EXPECT_EQ(info.arch, "x86_64");
  ASSERT_EQ(info.commit.size(), 40u);
  EXPECT_EQ(info.commit.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Ids grow strictly within the process, also within one millisecond; the five newest stay.
TEST(PendingReports, IdsGrowAndTheFiveNewestStay) {
  tamarack::testing::TempDir dir;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 7; ++i) {
    const auto path = write_pending_report(dir.path(), report::FailureKind::Manual, failure_of("n"), std::nullopt,
                                           std::nullopt);
    ASSERT_TRUE(path) << path.error().text();
    const std::string name = path->filename().string();
    ASSERT_TRUE(name.starts_with("pending-") && name.ends_with(".json")) << name;
    ids.push_back(std::stoull(name.substr(8, name.size() - 13)));
    if (i > 0) {
      EXPECT_GT(ids.back(), ids[ids.size() - 2]);
    }
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir / "crash")) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 6u);  // the five reports and last-session.json
  EXPECT_EQ(left.back(), "pending-" + std::to_string(ids.back()) + ".json");
  EXPECT_EQ(left.front(), "last-session.json");
  EXPECT_EQ(left[1], "pending-" + std::to_string(ids[2]) + ".json");
}

TEST(PendingReports, PruningLooksOnlyAtItsOwnNames) {
  tamarack::testing::TempDir dir;
  for (const char* name : {"pending-1.json", "pending-2.json", "pending-3.json", "pending-4.json", "pending-5.json",
                           "pending-6.json", "pending-0.txt", "shot-1.png", "pending-\xff.json"}) {
    dir.write_text(std::string("crash/") + name, "x");
  }
  ASSERT_TRUE(prune_pending_reports(dir / "crash", "pending-", ".json"));
  EXPECT_FALSE(fs::exists(dir / "crash/pending-1.json"));
  for (const char* kept : {"pending-2.json", "pending-6.json", "pending-0.txt", "shot-1.png", "pending-\xff.json"}) {
    EXPECT_TRUE(fs::exists(dir / "crash" / kept)) << kept;
  }
  EXPECT_FALSE(prune_pending_reports(dir / "missing", "pending-", ".json"));
}

// A report made while the crash context is locked carries only what needs no lock.
TEST(PendingReports, BusyLocksGiveAReducedReport) {
  tamarack::testing::TempDir dir;
  const fs::path settings = dir.write_text("tamarack.toml", "[display]\nfog = \"on\"\n");
  {
    CrashContextCell& cell = crash_context();
    const std::lock_guard lock(cell.mutex);
    cell.value.environment.gpu_name = "Test GPU";
    cell.value.settings_path = settings;
    cell.value.session.map_name = "Forest";
  }
  set_report_tick(1234);
  set_report_camera({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
  log_capture().capture("a log line\n");

  const auto full = write_pending_report(dir.path(), report::FailureKind::Hang, failure_of("m"), std::nullopt, std::nullopt);
  ASSERT_TRUE(full);
  const json whole = read_json(*full);
  EXPECT_EQ(whole["environment"]["gpu_name"], "Test GPU");
  EXPECT_EQ(whole["session"]["map_name"], "Forest");
  EXPECT_EQ(whole["config_toml"], "[display]\nfog = \"on\"\n");
  EXPECT_NE(whole["log_tail"].get<std::string>().find("a log line\n"), std::string::npos);

  const auto reduced_on = [&](bool this_thread) {
    CrashContextCell& cell = crash_context();
    std::optional<std::expected<fs::path, common::IoError>> path;
    if (this_thread) {
      const std::lock_guard lock(cell.mutex);
      const std::lock_guard log_lock(log_capture().mutex());
      path = write_pending_report(dir.path(), report::FailureKind::Panic, failure_of("m"), std::nullopt, std::nullopt);
    } else {
      const std::lock_guard lock(cell.mutex);
      std::thread([&] {
        path = write_pending_report(dir.path(), report::FailureKind::Panic, failure_of("m"), std::nullopt, std::nullopt);
      }).join();
    }
    EXPECT_TRUE(path && *path);
    return read_json(**path);
  };
  for (const bool this_thread : {true, false}) {
    const json reduced = reduced_on(this_thread);
    EXPECT_EQ(reduced["kind"], "panic");
    EXPECT_EQ(reduced["build"]["version"], "0.1.0");
    EXPECT_EQ(reduced["environment"], json::object());
    EXPECT_EQ(reduced["session"], (json{{"tick", 1234}, {"camera", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}}}));
    EXPECT_FALSE(reduced.contains("config_toml"));
    EXPECT_EQ(reduced.contains("log_tail"), !this_thread);
    // last-session.json is rewritten from the same snapshot.
    EXPECT_EQ(read_json(dir / "crash/last-session.json"), reduced["session"]);
  }
  set_report_tick(-1);
  clear_report_camera();
}

TEST(PendingReports, FailureTextsAreRedactedAndCutFilmsAttachedWhenTheyExist) {
  tamarack::testing::TempDir dir;
  const fs::path film = dir.write_text("films/Last Recording.g2rec", "film");
  const fs::path old_film = dir.write_text("films/old.g2rec", "film");
  fs::last_write_time(old_film, fs::file_time_type::clock::now() - std::chrono::hours(1));
  report::FailureInfo failure;
  failure.message = std::string(5000, 'm') + " --net-password hunter2";
  failure.location = "src/x.cpp:1:2";
  failure.backtrace = "   0: f\n";
  failure.exit_code = 101;

  set_report_film(old_film);
  auto path = write_pending_report(dir.path(), report::FailureKind::SimStop, failure, std::nullopt, dir / "missing.png");
  ASSERT_TRUE(path);
  json out = read_json(*path);
  EXPECT_EQ(out["failure"]["message"].get<std::string>(), std::string(4096, 'm'));
  EXPECT_EQ(out["failure"]["location"], "src/x.cpp:1:2");
  EXPECT_EQ(out["failure"]["exit_code"], 101);
  EXPECT_FALSE(out.contains("film_path"));  // written long before this process
  EXPECT_FALSE(out.contains("screenshot_path"));

  set_report_film(film);
  failure.message = "short --net-password hunter2";
  path = write_pending_report(dir.path(), report::FailureKind::SimStop, failure, std::nullopt, std::nullopt);
  ASSERT_TRUE(path);
  out = read_json(*path);
  EXPECT_EQ(out["film_path"], film.string());
  EXPECT_EQ(out["failure"]["message"].get<std::string>().find("hunter2"), std::string::npos) << out["failure"];
  // A caller's film counts whenever the file exists.
  path = write_pending_report(dir.path(), report::FailureKind::SimStop, failure, old_film, std::nullopt);
  ASSERT_TRUE(path);
  EXPECT_EQ(read_json(*path)["film_path"], old_film.string());
  set_report_film(std::nullopt);
}

// The session as reports carry it.
TEST(Telemetry, SnapshotsAreRedactedAndCut) {
  set_report_tick(-1);
  clear_report_camera();
  CrashContext context;
  context.session.map_name = std::string(255, 'a') + "\xc3\xa9" + "tail";
  context.session.game = "gald2";
  context.session.game_speed = std::numeric_limits<float>::quiet_NaN();
  context.session.camera = std::array<float, 6>{1, 2, std::numeric_limits<float>::infinity(), 4, 5, 6};
  context.session.cli_args = {"tamarack", "--net-password", "hunter2", "/home/alice/games"};
  for (int i = 0; i < 70; ++i) context.session.active_plugins.push_back({"p" + std::to_string(i), 1, "00"});
  const auto redactor = report::RedactionContext::from_lookup([](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOME") return "/home/alice";
    return std::nullopt;
  });
  report::SessionTelemetry snapshot = snapshot_session(context, redactor);
  EXPECT_EQ(snapshot.map_name, std::string(255, 'a'));
  EXPECT_EQ(snapshot.game, "gald2");
  EXPECT_FALSE(snapshot.game_speed);
  EXPECT_FALSE(snapshot.camera);
  EXPECT_EQ(snapshot.active_plugins.size(), 64u);
  ASSERT_EQ(snapshot.cli_args.size(), 4u);
  EXPECT_EQ(snapshot.cli_args[2], "<REDACTED>");
  EXPECT_EQ(snapshot.cli_args[3], "<HOME>/games");

  // The lock-free slots win over the record.
  set_report_tick(77);
  set_report_camera({1, 2, 3, 4, 5, 6});
  snapshot = snapshot_session(context, redactor);
  EXPECT_EQ(snapshot.tick, 77u);
  EXPECT_EQ(snapshot.camera, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
  set_report_tick(-1);
  clear_report_camera();
}

// In a process of its own: the record is written into the user data folder of the environment.
void enter_a_menu_after_a_game(const fs::path& config) {
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  {
    CrashContextCell& cell = crash_context();
    const std::lock_guard lock(cell.mutex);
    cell.value.session.map_name = "Forest";
    cell.value.session.tick = 5;
    cell.value.session.difficulty = "heroic";
    cell.value.session.game_speed = 2.0f;
  }
  set_report_tick(5);
  telemetry_enter_menu("kel");
  telemetry_set_pause_speed(true, std::numeric_limits<float>::infinity());
  std::exit(report_tick() == -1 ? 0 : 1);
}

TEST(TelemetryDeathTest, EnteringAMenuDropsTheMapFields) {
  tamarack::testing::TempDir dir;
  EXPECT_EXIT(enter_a_menu_after_a_game(dir.path()), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_json(dir / "tamarack/crash/last-session.json"), (json{{"game", "kel"}, {"mode", "menu"}}));
}

// The hand-off's decisions: the standard-error line always; the launcher, a box, or neither.
TEST(HandOff, LauncherBoxOrNothing) {
  struct Seen {
    std::vector<std::string> lines;
    std::vector<std::string> started;
    std::vector<std::string> boxes;
  };
  const auto hand_off = [](bool launched, bool quiet, bool unattended, bool found, bool starts, bool box, bool fatal) {
    Seen seen;
    HandOffSystem system;
    system.launched = launched;
    system.quiet = quiet;
    system.unattended = unattended;
    system.find_launcher = [found]() -> std::optional<fs::path> {
      if (!found) return std::nullopt;
      return fs::path("/app/tamarack_launcher");
    };
    system.start = [&seen, starts](const fs::path& program, const std::vector<std::string>& args) {
      seen.started.push_back(program.string() + " " + args.at(0) + " " + args.at(1));
      return starts;
    };
    system.error_box = [&seen, box](std::string_view title, std::string_view text) {
      seen.boxes.push_back(std::string(title) + "|" + std::string(text));
      return box;
    };
    system.err_line = [&seen](std::string_view line) { seen.lines.emplace_back(line); };
    hand_off_crash_report("/c/pending-1.json", fatal, system);
    return seen;
  };
  const std::string saved = "tamarack: crash report saved to /c/pending-1.json";
  const std::string text = "A redacted crash report was saved to:\n/c/pending-1.json\n\nOpen Tamarack Launcher to review and submit it.";

  Seen seen = hand_off(false, false, false, true, true, true, true);
  EXPECT_EQ(seen.lines, (std::vector<std::string>{saved}));
  EXPECT_EQ(seen.started, (std::vector<std::string>{"/app/tamarack_launcher --report-crash /c/pending-1.json"}));
  EXPECT_TRUE(seen.boxes.empty());

  seen = hand_off(false, true, false, true, true, true, true);  // quiet: a box instead
  EXPECT_TRUE(seen.started.empty());
  EXPECT_EQ(seen.boxes, (std::vector<std::string>{"Tamarack Encountered a Fatal Error|" + text}));

  seen = hand_off(false, false, false, false, true, true, false);  // no launcher found
  EXPECT_EQ(seen.boxes, (std::vector<std::string>{"Tamarack Crashed|" + text}));

  seen = hand_off(false, false, false, true, false, false, false);  // fails to start, no box: its text
  EXPECT_EQ(seen.started.size(), 1u);
  EXPECT_EQ(seen.lines, (std::vector<std::string>{saved, "Tamarack Crashed: " + text}));

  for (const auto& [launched, quiet, unattended] : {std::tuple{true, false, false}, std::tuple{true, true, false},
                                                    std::tuple{false, false, true}, std::tuple{false, true, true}}) {
    seen = hand_off(launched, quiet, unattended, true, true, true, true);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{saved}));
    EXPECT_TRUE(seen.started.empty());
    EXPECT_TRUE(seen.boxes.empty());
  }
}

int g_panic_line = 0;

// What the client's main does with a panic on its own thread.
void panic_like_main(const fs::path& config) {
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("TAMARACK_LAUNCHED_BY_LAUNCHER", "1", 1);
  common::set_current_thread_name("main");
  install_crash_hook();
  install_crash_hook();  // a second installation changes nothing
  const bool finished = common::run_catching_panic([] {
    g_panic_line = __LINE__ + 1;
    common::panic("the world has no monsters left");
  });
  std::exit(finished ? 0 : 101);
}

TEST(CrashHookDeathTest, APanicOnTheMainThreadReportsItsLocationAndExitsWith101) {
  tamarack::testing::TempDir dir;
  EXPECT_EXIT(panic_like_main(dir.path()), ::testing::ExitedWithCode(101),
              "thread 'main' panicked at .*pending_report_test.cpp:[0-9]+:[0-9]+:\nthe world has no monsters "
              "left\ntamarack: crash report saved to .*/tamarack/crash/pending-[0-9]+.json\n");
  std::vector<fs::path> reports;
  for (const auto& entry : fs::directory_iterator(dir / "tamarack/crash")) {
    if (entry.path().filename().string().starts_with("pending-")) reports.push_back(entry.path());
  }
  ASSERT_EQ(reports.size(), 1u);
  const json out = read_json(reports.front());
  EXPECT_EQ(out["kind"], "panic");
  EXPECT_EQ(out["failure"]["message"], "the world has no monsters left");
  EXPECT_EQ(out["failure"]["exit_code"], 101);
  const std::string location = out["failure"]["location"];
  EXPECT_NE(location.find("pending_report_test.cpp:"), std::string::npos) << location;
  EXPECT_NE(out["failure"]["backtrace"].get<std::string>().find("panic_like_main"), std::string::npos)
      << out["failure"]["backtrace"];
}

// A panic on a thread that holds the crash context's lock still writes its (reduced) report and
// ends only that thread.
void panic_holding_the_context(const fs::path& config) {
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("TAMARACK_LAUNCHED_BY_LAUNCHER", "1", 1);
  install_crash_hook();
  set_report_tick(42);
  auto thread = common::start_named_thread("g2-worker", [] {
    CrashContextCell& cell = crash_context();
    const std::lock_guard lock(cell.mutex);
    cell.value.environment.gpu_name = "held";
    common::panic_any(std::any(7));
  });
  thread->join();
  std::exit(crash_context().mutex.try_lock() ? 0 : 3);
}

TEST(CrashHookDeathTest, APanicInsideTheLockedContextStillReports) {
  tamarack::testing::TempDir dir;
  EXPECT_EXIT(panic_holding_the_context(dir.path()), ::testing::ExitedWithCode(0),
              "thread 'g2-worker' panicked at .*\npanic occurred\n");
  std::vector<fs::path> reports;
  for (const auto& entry : fs::directory_iterator(dir / "tamarack/crash")) {
    if (entry.path().filename().string().starts_with("pending-")) reports.push_back(entry.path());
  }
  ASSERT_EQ(reports.size(), 1u);
  const json out = read_json(reports.front());
  EXPECT_EQ(out["failure"]["message"], "panic occurred");
  EXPECT_EQ(out["session"], (json{{"tick", 42}}));
  EXPECT_EQ(out["environment"], json::object());
}

}  // namespace
}  // namespace tamarack::client::crash_report
