#include "tamarack/client/ui_scale.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace tamarack::client {
namespace {

constexpr std::array<std::uint16_t, 8> kLevels{400, 300, 250, 200, 175, 150, 125, 100};

// The level's pixel ratio: window pixels per 96 logical pixels.
std::uint32_t pixel_ratio(std::uint16_t level) { return std::uint32_t{level} * 96 / 100; }

// Truncated toward zero and saturated; NaN is 0.
std::int32_t saturating_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

UiScale native(std::uint32_t width, std::uint32_t height) { return UiScale{width, height, width, height, 1.0, false, 100}; }

}  // namespace

UiScale compute_ui_scale(const conf::UiScaleSetting& setting, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  switch (setting.kind) {
    case conf::UiScaleSetting::Kind::Native:
      return native(width, height);
    case conf::UiScaleSetting::Kind::Layout768p: {
      const double factor = static_cast<double>(height) / 768.0;
      const double logical = std::round(static_cast<double>(width) / factor);
      const auto logical_width = static_cast<std::uint32_t>(std::clamp(logical, 1.0, 4294967295.0));
      return UiScale{width, height, logical_width, 768, factor, false, 100};
    }
    case conf::UiScaleSetting::Kind::Level:
      break;
  }
  const std::uint64_t fit = std::min(std::uint64_t{width} * 100 / 640, std::uint64_t{height} * 100 / 480);
  const std::int64_t preferred = setting.percent;
  std::optional<std::uint16_t> kept;
  std::int64_t kept_distance = 0;
  for (const std::uint16_t level : kLevels) {
    if (level > fit) continue;
    const std::int64_t distance = std::llabs(std::int64_t{level} * level - preferred * preferred);
    if (!kept || distance < kept_distance) {
      kept = level;
      kept_distance = distance;
    }
  }
  if (!kept || *kept == 100) return native(width, height);
  const std::uint32_t ratio = pixel_ratio(*kept);
  return UiScale{width,
                 height,
                 static_cast<std::uint32_t>(std::uint64_t{width} * 96 / ratio),
                 static_cast<std::uint32_t>(std::uint64_t{height} * 96 / ratio),
                 static_cast<double>(ratio) / 96.0,
                 true,
                 *kept};
}

LogicalPoint ui_point_to_logical(const UiScale& scale, float x, float y) {
  if (scale.physical_width == scale.logical_width && scale.physical_height == scale.logical_height) {
    return {saturating_i32(x), saturating_i32(y)};
  }
  if (scale.level_mode) {
    const std::int64_t ratio = pixel_ratio(scale.level);
    const std::int64_t px = std::clamp<std::int64_t>(saturating_i32(x), 0, std::int64_t{scale.physical_width} - 1);
    const std::int64_t py = std::clamp<std::int64_t>(saturating_i32(y), 0, std::int64_t{scale.physical_height} - 1);
    return {static_cast<std::int32_t>(px * 96 / ratio), static_cast<std::int32_t>(py * 96 / ratio)};
  }
  const double per_x = static_cast<double>(scale.physical_width) / static_cast<double>(scale.logical_width);
  const double per_y = static_cast<double>(scale.physical_height) / static_cast<double>(scale.logical_height);
  return {saturating_i32(std::floor(static_cast<double>(x) / per_x)), saturating_i32(std::floor(static_cast<double>(y) / per_y))};
}

}  // namespace tamarack::client
