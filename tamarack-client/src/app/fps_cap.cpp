#include "tamarack/client/app/fps_cap.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

namespace tamarack::client::app {
namespace {

constexpr std::uint32_t kUnknownRateCap = 240;

std::string monitor_text(std::uint32_t refresh_millihertz) {
  if (refresh_millihertz == 0) return "monitor rate unknown";
  return fmt::format("monitor {:.1f} Hz", static_cast<double>(refresh_millihertz) / 1000.0);
}

float milliseconds(Clock::duration duration) {
  return static_cast<float>(std::chrono::duration<double>(duration).count() * 1000.0);
}

// [+]digits as an unsigned 32-bit number.
std::optional<std::uint32_t> decimal_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string FpsCapSetting::text() const {
  switch (cap.kind) {
    case conf::FpsCap::Kind::Auto:
      return "auto";
    case conf::FpsCap::Kind::Off:
      return "off";
    case conf::FpsCap::Kind::Fixed:
      break;
  }
  return std::to_string(cap.fps);
}

FpsCapSetting resolve_fps_cap_setting(const conf::Args& args) {
  if (!args.fps_cap) return {};
  const auto& keys = args.settings_option_keys;
  const bool from_file = std::find(keys.begin(), keys.end(), "fps_cap") != keys.end();
  return {*args.fps_cap, from_file ? "the settings file" : "--fps-cap"};
}

FpsDecision decide_fps_cap(const FpsCapSetting& setting, bool frame_budget_run, std::uint32_t refresh_millihertz,
                           bool vsync_mode) {
  using Kind = FpsDecision::Kind;
  if (frame_budget_run || setting.cap.kind == conf::FpsCap::Kind::Off) return {Kind::Off, 0};
  const bool refresh_usable = refresh_millihertz != 0;
  if (setting.cap.kind == conf::FpsCap::Kind::Fixed) {
    const std::uint32_t n = setting.cap.fps;
    if (n == 0) return {Kind::Off, 0};
    if (refresh_usable && vsync_mode && std::uint64_t{n} * 1000 >= refresh_millihertz) return {Kind::VsyncPaces, 0};
    return {Kind::Capped, n};
  }
  if (vsync_mode) return {Kind::VsyncPaces, 0};
  if (!refresh_usable) return {Kind::Capped, kUnknownRateCap};
  const std::uint32_t hertz = static_cast<std::uint32_t>((std::uint64_t{refresh_millihertz} + 500) / 1000);
  return {Kind::Capped, hertz < 2 ? 1 : hertz - 1};
}

std::string fps_cap_line(const FpsCapSetting& setting, bool frame_budget_run, std::uint32_t refresh_millihertz,
                         const FpsDecision& decision) {
  switch (decision.kind) {
    case FpsDecision::Kind::Capped:
      return fmt::format("fps cap: {} -> {} ({}), {}", setting.text(), decision.fps, monitor_text(refresh_millihertz),
                         setting.source);
    case FpsDecision::Kind::VsyncPaces:
      return fmt::format("fps cap: {}, vsync paces ({}), {}", setting.text(), monitor_text(refresh_millihertz),
                         setting.source);
    case FpsDecision::Kind::Off:
      break;
  }
  if (frame_budget_run) return "fps cap: off, --frame-budget";
  return fmt::format("fps cap: off ({}), {}", monitor_text(refresh_millihertz), setting.source);
}

void resolve_fps_cap(FpsCapState& state, FramePacer& pacer, bool frame_budget_run, std::uint32_t refresh_millihertz,
                     bool vsync_mode, const std::function<void(std::string_view line)>& err_line) {
  const FpsDecision decision = decide_fps_cap(state.setting, frame_budget_run, refresh_millihertz, vsync_mode);
  std::string line = fps_cap_line(state.setting, frame_budget_run, refresh_millihertz, decision);
  if (line != state.last_line) {
    err_line(line);
    state.last_line = std::move(line);
  }
  if (decision.kind == FpsDecision::Kind::Capped) {
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / decision.fps));
    if (pacer.interval != interval) {
      pacer.interval = interval;
      pacer.next_deadline.reset();
    }
  } else if (pacer.interval) {
    pacer.interval.reset();
    pacer.next_deadline.reset();
  }
}

PaceAnswer pace(FramePacer& pacer, Clock::time_point now) {
  PaceAnswer answer;
  if (!pacer.interval) {
    answer = {true, std::nullopt};
  } else if (!pacer.next_deadline) {
    pacer.next_deadline = now + *pacer.interval;
    answer = {true, pacer.next_deadline};
  } else if (now >= *pacer.next_deadline) {
    const Clock::time_point deadline = *pacer.next_deadline;
    if (pacer.waiting && pacer.report_start && now >= *pacer.report_start) {
      pacer.overshoot_ms.push_back(milliseconds(now - deadline));
    }
    Clock::time_point next = deadline + *pacer.interval;
    if (next < now) next = now + *pacer.interval;
    pacer.next_deadline = next;
    answer = {true, next};
  } else {
    answer = {false, pacer.next_deadline};
  }
  pacer.waiting = !answer.due;
  return answer;
}

std::string fps_report_text(const FramePacer& pacer, Clock::time_point now) {
  double elapsed = 0.0;
  if (pacer.report_start && now >= *pacer.report_start) {
    elapsed = std::chrono::duration<double>(now - *pacer.report_start).count();
  }
  const double rate = elapsed > 0.0 ? static_cast<double>(pacer.frames_counted) / elapsed : 0.0;
  std::string pacing = "not paced";
  if (!pacer.overshoot_ms.empty()) {
    std::vector<float> sorted = pacer.overshoot_ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const float mean = std::accumulate(sorted.begin(), sorted.end(), 0.0f) / static_cast<float>(n);
    const float p99 = sorted[std::min(n * 99 / 100, n - 1)];
    pacing = fmt::format("wake overshoot mean {:.3f} ms, p99 {:.3f} ms, max {:.3f} ms", mean, p99, sorted.back());
  }
  return fmt::format("fps report: {} frames in {:.1f} s = {:.1f} fps; {}", pacer.frames_counted, elapsed, rate, pacing);
}

std::optional<FrameStats> frame_budget_stats(std::span<const float> samples) {
  if (samples.empty()) return std::nullopt;
  std::vector<float> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const auto index = [n](float p) {
    const auto k = static_cast<std::size_t>(std::ceil(p * static_cast<float>(n)));
    return k == 0 ? std::size_t{0} : std::min(k, n) - 1;
  };
  const float mean = std::accumulate(sorted.begin(), sorted.end(), 0.0f) / static_cast<float>(n);
  return FrameStats{sorted[index(0.5f)], mean, sorted[index(0.99f)], sorted.back()};
}

std::optional<SizePrefix> parse_size_prefix(std::string_view text) {
  const std::size_t space = text.find(' ');
  const std::string_view head = text.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  const std::size_t x = head.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = decimal_u32(head.substr(0, x));
  const auto height = decimal_u32(head.substr(x + 1));
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  return SizePrefix{*width, *height, std::string(rest)};
}

}  // namespace tamarack::client::app
