// The rebuild memory test's steps over faked map loading, clock and figures: the cycles and their
// lines, when a cycle ends, the run's own start and the failures.

#include "tamarack/client/app/rebuild_test.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamarack/client/app/base_game_app.hpp"

namespace tamarack::client::app {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

constexpr std::string_view kStatus =
    "Name:\ttamarack\nVmRSS:\t  123456 kB\nRssAnon:\t  100000 kB\nRssFile:\t   23400 kB\n";

class FakeHooks final : public RebuildTestHooks {
 public:
  std::chrono::steady_clock::time_point now() override { return clock; }
  ClientResult<PreparedSession> prepare_plain_run(const conf::Args& args) override {
    calls.push_back(fmt::format("prepare {} (film report {}, seed {}, mesh {})", args.play.value_or("-"),
                                args.film_report.has_value(), args.seed.has_value(), args.mesh.has_value()));
    clock += 12ms;
    if (args.play && fail_play == *args.play) return std::unexpected(ClientError("cannot prepare " + *args.play));
    return PreparedSession{};
  }
  ClientResult<void> start_prepared_game(BaseGameApp& app, ShellApp&, std::uint8_t start_mode) override {
    calls.push_back(fmt::format("start mode {} (prepared {})", start_mode, app.prepared_game.has_value()));
    app.game = std::make_unique<LoadedMap>();
    return {};
  }
  void attach_game_to_window(BaseGameApp&, ShellApp&) override {
    calls.push_back("attach");
    clock += 3ms;
  }
  std::chrono::nanoseconds unload_game(BaseGameApp& app, ShellApp&) override {
    calls.push_back("unload");
    app.game.reset();
    return 5ms;
  }
  ClientResult<void> build_game(BaseGameApp&, ShellApp&, PreparedSession) override {
    calls.push_back("build game");
    return {};
  }
  ClientResult<void> enter_main_menu(BaseGameApp&, ShellApp&) override {
    calls.push_back("menus");
    if (menu_error) return std::unexpected(ClientError(*menu_error));
    return {};
  }
  ClientResult<void> start_film_report(const std::filesystem::path& path) override {
    calls.push_back("film report " + path.string());
    return {};
  }
  std::uint32_t mixer_busy_channels(const ShellApp&) override { return (++mixer_calls % 2) == 1 ? 6 : 2; }
  std::string gpu_object_report(const ShellApp&) override { return fmt::format("gpu{}", ++gpu_calls); }
  std::optional<std::string> process_status() override {
    ++status_reads;
    return status;
  }
  void write_line(std::string_view line) override { lines.emplace_back(line); }

  std::chrono::steady_clock::time_point clock{1000s};
  Calls calls;
  std::vector<std::string> lines;
  std::optional<std::string> fail_play;
  std::optional<std::string> menu_error;
  std::optional<std::string> status = std::string(kStatus);
  int mixer_calls = 0;
  int gpu_calls = 0;
  int status_reads = 0;
};

class RebuildTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> meshes, std::uint32_t count, conf::Args options = {}) {
    options.rebuild_first = meshes;
    options.rebuild_count = count;
    shell_ = std::make_unique<ShellApp>(shell_app_new(options));
    app_->rebuild_meshes = std::move(meshes);
    app_->rebuild_count = count;
  }
  ClientResult<void> step() { return rebuild_test_step(*app_, *shell_, hooks_); }
  // Steps until the test is off, playing each test map to its 300th tick.
  void run_through() {
    for (int turn = 0; turn < 100 && app_->rebuild_meshes; ++turn) {
      ASSERT_TRUE(step());
      if (app_->game) app_->game->world.tick = 300;
    }
    ASSERT_FALSE(app_->rebuild_meshes);
  }

  FakeHooks hooks_;
  std::unique_ptr<BaseGameApp> app_ = std::make_unique<BaseGameApp>(std::make_unique<GameSubsystems>());
  std::unique_ptr<ShellApp> shell_;
};

TEST_F(RebuildTest, CyclesThroughTheMeshesThenEntersTheMenus) {
  start({"a", "b", "c"}, 5);
  run_through();
  ASSERT_EQ(hooks_.lines.size(), 5u);
  EXPECT_EQ(hooks_.lines[0],
            "[rebuild] cycle 1/5 a: ticks 300; drop 5 ms, start_game 12 ms, for_map 0 ms (sound 0 ms), attach_gpu 3 "
            "ms; channels 6 then 2; rss 123.5 MB; anon 100.0 file 23.4; playing gpu1; dropped gpu2\n");
  const char* expected_meshes[] = {"a", "b", "c", "a", "b"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(hooks_.lines[i].starts_with(fmt::format("[rebuild] cycle {}/5 {}: ", i + 1, expected_meshes[i])))
        << hooks_.lines[i];
  }
  const Calls cycle = {"prepare a (film report false, seed false, mesh false)", "start mode 2 (prepared true)",
                       "attach", "unload"};
  ASSERT_EQ(hooks_.calls.size(), 21u);
  EXPECT_EQ(Calls(hooks_.calls.begin(), hooks_.calls.begin() + 4), cycle);
  EXPECT_EQ(hooks_.calls.back(), "menus");
  EXPECT_EQ(app_->rebuild_done, 5u);
  EXPECT_EQ(hooks_.status_reads, 10);
  // The test never runs again.
  hooks_.calls.clear();
  EXPECT_TRUE(step());
  EXPECT_TRUE(hooks_.calls.empty());
}

TEST_F(RebuildTest, ACountOfZeroGoesStraightToTheRunsOwnStart) {
  start({"a"}, 0);
  ASSERT_TRUE(step());
  EXPECT_EQ(hooks_.calls, Calls{"menus"});
  EXPECT_FALSE(app_->rebuild_meshes);
  EXPECT_TRUE(hooks_.lines.empty());
}

TEST_F(RebuildTest, ACycleEndsAfter300TicksOr30Seconds) {
  struct Case {
    const char* name;
    std::uint32_t tick;
    std::optional<std::chrono::seconds> since_start;  // none: no start instant
    bool ends;
  };
  const Case cases[] = {
      {"299 ticks, 29 s", 299, 29s, false},  {"300 ticks", 300, 0s, true},
      {"30 s", 0, 30s, true},                {"no start instant: only ticks", 299, std::nullopt, false},
      {"no start instant, 300 ticks", 300, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_ = std::make_unique<BaseGameApp>(std::make_unique<GameSubsystems>());
    hooks_.lines.clear();
    start({"a"}, 2);
    app_->game = std::make_unique<LoadedMap>();
    app_->game->world.tick = c.tick;
    if (c.since_start) app_->rebuild_started = hooks_.clock - *c.since_start;
    ASSERT_TRUE(step());
    EXPECT_EQ(hooks_.lines.size(), c.ends ? 1u : 0u);
    EXPECT_EQ(app_->game == nullptr, c.ends);
  }
}

TEST_F(RebuildTest, TheFilmReportOpensOnlyForTheRunsOwnStart) {
  conf::Args options;
  options.play = "own";
  options.seed = 7;
  options.film_report = "report.json";
  start({"a"}, 1, options);
  run_through();
  EXPECT_EQ(hooks_.calls, (Calls{"prepare a (film report false, seed false, mesh false)", "start mode 2 (prepared true)",
                                 "attach", "unload", "film report report.json",
                                 "prepare own (film report true, seed true, mesh false)", "build game", "attach"}));
}

TEST_F(RebuildTest, AMissingStatusFileGivesZeroFigures) {
  hooks_.status.reset();
  start({"a"}, 1);
  run_through();
  ASSERT_EQ(hooks_.lines.size(), 1u);
  EXPECT_NE(hooks_.lines[0].find("; rss 0.0 MB; anon 0.0 file 0.0; "), std::string::npos) << hooks_.lines[0];
}

TEST_F(RebuildTest, FailuresBecomeTheRunsError) {
  hooks_.fail_play = "b";
  start({"a", "b"}, 3);
  ClientResult<void> result;
  for (int turn = 0; turn < 10 && result; ++turn) {
    result = step();
    if (app_->game) app_->game->world.tick = 300;
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "cannot prepare b");
  EXPECT_EQ(hooks_.lines.size(), 1u);

  app_ = std::make_unique<BaseGameApp>(std::make_unique<GameSubsystems>());
  hooks_.menu_error = "no menus";
  start({"a"}, 0);
  const auto menus = step();
  ASSERT_FALSE(menus);
  EXPECT_EQ(menus.error().message(), "no menus");
}

TEST(StatusFieldMb, ReadsTheFirstMatchingLine) {
  struct Case {
    std::string_view status;
    std::string_view key;
    double mb;
  };
  const Case cases[] = {
      {kStatus, "RssAnon:", 100.0},
      {kStatus, "RssFile:", 23.4},
      {"RssAnon:\t1500 kB\nRssAnon:\t9 kB\n", "RssAnon:", 1.5},
      {"RssAnon:\n", "RssAnon:", 0.0},
      {"RssAnon:\tmany kB\n", "RssAnon:", 0.0},
      {"RssAnon", "RssAnon:", 0.0},
      {"Name:\tx\n", "RssAnon:", 0.0},
      {"", "RssAnon:", 0.0},
      {"RssAnon:\t2000", "RssAnon:", 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status));
    EXPECT_DOUBLE_EQ(status_field_mb(c.status, c.key), c.mb);
  }
}

TEST(GpuObjectReport, EmptyWithoutAGpuContext) {
  const ShellApp shell = shell_app_new(conf::Args{});
  EXPECT_EQ(gpu_object_report(shell), "");
}

}  // namespace
}  // namespace tamarack::client::app
