#include "tamarack/client/app/fps_cap.hpp"

#include <gtest/gtest.h>

namespace tamarack::client::app {
namespace {

using namespace std::chrono_literals;
using Kind = FpsDecision::Kind;

FpsCapSetting setting(conf::FpsCap::Kind kind, std::uint32_t fps = 0, std::string source = "--fps-cap") {
  return {conf::FpsCap{kind, fps}, std::move(source)};
}

TEST(FpsCap, DecisionsAndLines) {
  const FpsCapSetting automatic{};
  const struct {
    FpsCapSetting setting;
    bool frame_budget;
    std::uint32_t refresh;
    bool vsync;
    FpsDecision decision;
    const char* line;
  } cases[] = {
      {automatic, false, 240000, false, {Kind::Capped, 239}, "fps cap: auto -> 239 (monitor 240.0 Hz), the default"},
      {automatic, false, 59940, false, {Kind::Capped, 59}, "fps cap: auto -> 59 (monitor 59.9 Hz), the default"},
      {automatic, false, 2000, false, {Kind::Capped, 1}, "fps cap: auto -> 1 (monitor 2.0 Hz), the default"},
      {automatic, false, 1000, false, {Kind::Capped, 1}, "fps cap: auto -> 1 (monitor 1.0 Hz), the default"},
      {automatic, false, 0, false, {Kind::Capped, 240}, "fps cap: auto -> 240 (monitor rate unknown), the default"},
      {automatic, false, 60000, true, {Kind::VsyncPaces, 0}, "fps cap: auto, vsync paces (monitor 60.0 Hz), the default"},
      {setting(conf::FpsCap::Kind::Fixed, 144), false, 60000, true, {Kind::VsyncPaces, 0},
       "fps cap: 144, vsync paces (monitor 60.0 Hz), --fps-cap"},
      {setting(conf::FpsCap::Kind::Fixed, 144), false, 60000, false, {Kind::Capped, 144},
       "fps cap: 144 -> 144 (monitor 60.0 Hz), --fps-cap"},
      {setting(conf::FpsCap::Kind::Fixed, 30), false, 60000, true, {Kind::Capped, 30},
       "fps cap: 30 -> 30 (monitor 60.0 Hz), --fps-cap"},
      {setting(conf::FpsCap::Kind::Fixed, 144), false, 0, true, {Kind::Capped, 144},
       "fps cap: 144 -> 144 (monitor rate unknown), --fps-cap"},
      {setting(conf::FpsCap::Kind::Fixed, 0), false, 60000, false, {Kind::Off, 0}, "fps cap: off (monitor 60.0 Hz), --fps-cap"},
      {setting(conf::FpsCap::Kind::Off, 0, "the settings file"), false, 0, false, {Kind::Off, 0},
       "fps cap: off (monitor rate unknown), the settings file"},
      {automatic, true, 60000, false, {Kind::Off, 0}, "fps cap: off, --frame-budget"},
  };
  for (const auto& c : cases) {
    const FpsDecision decision = decide_fps_cap(c.setting, c.frame_budget, c.refresh, c.vsync);
    EXPECT_EQ(decision, c.decision) << c.line;
    EXPECT_EQ(fps_cap_line(c.setting, c.frame_budget, c.refresh, decision), c.line);
  }
}

TEST(FpsCap, TheSettingsSource) {
  conf::Args args;
  EXPECT_EQ(resolve_fps_cap_setting(args), FpsCapSetting{});
  args.fps_cap = conf::FpsCap{conf::FpsCap::Kind::Fixed, 90};
  EXPECT_EQ(resolve_fps_cap_setting(args).source, "--fps-cap");
  args.settings_option_keys = {"fog", "fps_cap"};
  EXPECT_EQ(resolve_fps_cap_setting(args), (FpsCapSetting{*args.fps_cap, "the settings file"}));
}

TEST(FpsCap, TheLineIsWrittenOnceAndTheIntervalFollowsTheDecision) {
  FpsCapState state;
  FramePacer pacer;
  std::vector<std::string> lines;
  const auto err = [&](std::string_view line) { lines.emplace_back(line); };
  resolve_fps_cap(state, pacer, false, 100000, false, err);
  pacer.next_deadline = Clock::now();
  resolve_fps_cap(state, pacer, false, 100000, false, err);
  EXPECT_EQ(lines.size(), 1u);
  ASSERT_TRUE(pacer.interval);
  EXPECT_EQ(*pacer.interval, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 99)));
  EXPECT_TRUE(pacer.next_deadline);  // the same interval keeps the deadline
  resolve_fps_cap(state, pacer, false, 100000, true, err);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_FALSE(pacer.interval);
  EXPECT_FALSE(pacer.next_deadline);
}

TEST(FramePacing, DeadlinesAndLateness) {
  FramePacer pacer;
  const Clock::time_point t0{};
  EXPECT_EQ(pace(pacer, t0), (PaceAnswer{true, std::nullopt}));
  pacer.interval = 10ms;
  pacer.report_start = t0 + 5ms;
  EXPECT_EQ(pace(pacer, t0), (PaceAnswer{true, t0 + 10ms}));
  EXPECT_EQ(pace(pacer, t0 + 4ms), (PaceAnswer{false, t0 + 10ms}));
  // Due after waiting: sampled 1.5 ms late; the next deadline follows the last one.
  EXPECT_EQ(pace(pacer, t0 + 11500us), (PaceAnswer{true, t0 + 20ms}));
  ASSERT_EQ(pacer.overshoot_ms.size(), 1u);
  EXPECT_FLOAT_EQ(pacer.overshoot_ms[0], 1.5f);
  // Due without having waited: not sampled. Far behind: one interval from now.
  EXPECT_EQ(pace(pacer, t0 + 45ms), (PaceAnswer{true, t0 + 55ms}));
  EXPECT_EQ(pacer.overshoot_ms.size(), 1u);
}

TEST(FramePacing, TheReport) {
  FramePacer pacer;
  const Clock::time_point start{};
  pacer.report_start = start;
  pacer.frames_counted = 600;
  EXPECT_EQ(fps_report_text(pacer, start + 10s), "fps report: 600 frames in 10.0 s = 60.0 fps; not paced");
  for (int i = 1; i <= 100; ++i) pacer.overshoot_ms.push_back(static_cast<float>(101 - i) / 100.0f);
  EXPECT_EQ(fps_report_text(pacer, start + 10s),
            "fps report: 600 frames in 10.0 s = 60.0 fps; wake overshoot mean 0.505 ms, p99 1.000 ms, max 1.000 ms");
  EXPECT_EQ(fps_report_text(FramePacer{}, start), "fps report: 0 frames in 0.0 s = 0.0 fps; not paced");
}

TEST(FrameBudgetStats, PercentilesByCeil) {
  EXPECT_EQ(frame_budget_stats({}), std::nullopt);
  const std::vector<float> four{4, 1, 3, 2};
  EXPECT_EQ(frame_budget_stats(four), (FrameStats{2, 2.5f, 4, 4}));
  std::vector<float> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(static_cast<float>(i));
  const auto stats = frame_budget_stats(hundred);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->p99, 99.0f);  // index 98, where the frame report takes index 99
  EXPECT_EQ(stats->median, 50.0f);
}

TEST(SizePrefix, Table) {
  EXPECT_EQ(parse_size_prefix("1920x1080 Mesa llvmpipe"), (SizePrefix{1920, 1080, "Mesa llvmpipe"}));
  EXPECT_EQ(parse_size_prefix("+640x+480"), (SizePrefix{640, 480, ""}));
  for (const char* refused : {"0x480", "x480", "640x", "640", "640x480x2", "4294967296x1", "-1x1", "6 40x480"}) {
    EXPECT_EQ(parse_size_prefix(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace tamarack::client::app
