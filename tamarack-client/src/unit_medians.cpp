#include "tamarack/client/unit_medians.hpp"

#include <algorithm>
#include <vector>

namespace tamarack::client {
namespace {

constexpr std::uint8_t kUnitStateSkipped = 3;

// Fixed-point division by the 16.16 scale, then into map cells of 128 world units.
std::int32_t to_map(std::int64_t value, std::int32_t scale) {
  const std::int64_t scaled = scale == 0 ? value : (value * 65536) / scale;
  return static_cast<std::int32_t>(scaled >> 7);
}

float median_of(std::vector<std::int32_t>& values) {
  if (values.empty()) return 0.0F;
  std::sort(values.begin(), values.end());
  return static_cast<float>(values[values.size() / 2]) * (1.0F / 512.0F);
}

}  // namespace

UnitPositionMedians unit_position_medians(std::span<const UnitPositionEntry> units,
                                          const std::optional<WorldViewTransform>& transform, std::uint32_t tick,
                                          std::uint32_t a, std::uint32_t b) {
  std::vector<std::int32_t> xs, ys;
  for (const UnitPositionEntry& unit : units) {
    if (unit.counter <= 0 || unit.state == kUnitStateSkipped) continue;
    if (transform) {
      xs.push_back(to_map(std::int64_t{transform->origin_x} * 32768 - unit.x, transform->scale));
      ys.push_back(to_map(std::int64_t{transform->origin_y} * 32768 + unit.y, transform->scale));
    } else {
      xs.push_back(static_cast<std::int32_t>((-std::int64_t{unit.x}) >> 7));
      ys.push_back(unit.y >> 7);
    }
  }
  const auto count = static_cast<std::uint32_t>(xs.size());
  return {count, median_of(xs), median_of(ys), tick, a, b};
}

}  // namespace tamarack::client
