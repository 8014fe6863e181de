#pragma once
// Frame pacing of the window where vsync does not pace it: the frame-rate cap (auto: the
// monitor's refresh rate less one, 240 when the rate is unknown), its line on standard error, the
// pacing step, the --fps-report line with how late the paced wake-ups came, the statistics of the
// frame-budget reports and the width-by-height prefix of a text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/conf/options.hpp"

namespace tamarack::client::app {

using Clock = std::chrono::steady_clock;

// The cap the options ask for and where that came from: "the default", "the settings file" or
// "--fps-cap".
struct FpsCapSetting {
  conf::FpsCap cap;
  std::string source = "the default";
  // "auto", the number, or "off".
  std::string text() const;
  friend bool operator==(const FpsCapSetting&, const FpsCapSetting&) = default;
};

FpsCapSetting resolve_fps_cap_setting(const conf::Args& args);

struct FpsDecision {
  enum class Kind : unsigned char { Capped, VsyncPaces, Off };
  Kind kind = Kind::Off;
  std::uint32_t fps = 0;  // for Capped
  friend bool operator==(const FpsDecision&, const FpsDecision&) = default;
};

// For one monitor: its refresh rate in millihertz (0 when unknown) and whether the present mode
// waits for the display (any mode but immediate and mailbox).
FpsDecision decide_fps_cap(const FpsCapSetting& setting, bool frame_budget_run, std::uint32_t refresh_millihertz,
                           bool vsync_mode);
std::string fps_cap_line(const FpsCapSetting& setting, bool frame_budget_run, std::uint32_t refresh_millihertz,
                         const FpsDecision& decision);

struct FramePacer {
  std::vector<float> overshoot_ms;  // how late paced frames came after their deadline
  std::optional<Clock::time_point> report_start;
  std::uint64_t frames_counted = 0;
  std::optional<Clock::duration> interval;  // none: not capped
  std::optional<Clock::time_point> next_deadline;
  bool waiting = false;
};

struct FpsCapState {
  FpsCapSetting setting;
  std::optional<std::string> last_line;
};

// The decision for the current monitor: its line written through `err_line` when it differs from
// the last one, and the pacer's interval set (a new interval drops the deadline) or cleared.
void resolve_fps_cap(FpsCapState& state, FramePacer& pacer, bool frame_budget_run, std::uint32_t refresh_millihertz,
                     bool vsync_mode, const std::function<void(std::string_view line)>& err_line);

struct PaceAnswer {
  bool due = true;
  std::optional<Clock::time_point> deadline;
  friend bool operator==(const PaceAnswer&, const PaceAnswer&) = default;
};

// Whether a frame is due now and when the next one is. A deadline that fell more than an interval
// behind is not caught up. Lateness is sampled only after an answer "not due", from the report
// start on.
PaceAnswer pace(FramePacer& pacer, Clock::time_point now);

// "fps report: {frames} frames in {s} s = {fps} fps; wake overshoot mean {} ms, p99 {} ms, max {} ms"
// (or "; not paced" without samples).
std::string fps_report_text(const FramePacer& pacer, Clock::time_point now);

struct FrameStats {
  float median = 0;
  float mean = 0;
  float p99 = 0;
  float max = 0;
  friend bool operator==(const FrameStats&, const FrameStats&) = default;
};
// None for no samples; percentiles at index ceil(p × n) − 1.
std::optional<FrameStats> frame_budget_stats(std::span<const float> samples);

struct SizePrefix {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rest;
  friend bool operator==(const SizePrefix&, const SizePrefix&) = default;
};
// "1920x1080 rest of text": W x H before the first space, each an optional "+" and digits, both
// above 0.
std::optional<SizePrefix> parse_size_prefix(std::string_view text);

}  // namespace tamarack::client::app
