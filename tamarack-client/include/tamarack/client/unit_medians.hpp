#pragma once
// The medians of the live units' map positions, which the frame loop reports with its frame
// statistics.

#include <cstdint>
#include <optional>
#include <span>

namespace tamarack::client {

// One entry of the world's per-monster table as the medians read it.
struct UnitPositionEntry {
  std::int32_t counter = 0;
  std::uint8_t state = 0;
  std::int32_t x = 0, y = 0;  // world position
};

// The world's view transform: origin in map cells, scale in 16.16 fixed point (never 0).
struct WorldViewTransform {
  std::int16_t origin_x = 0, origin_y = 0;
  std::int32_t scale = 0x10000;
};

struct UnitPositionMedians {
  std::uint32_t count = 0;
  float median_x = 0.0F, median_y = 0.0F;
  std::uint32_t tick = 0;
  std::uint32_t a = 0, b = 0;
  friend bool operator==(const UnitPositionMedians&, const UnitPositionMedians&) = default;
};

// Units count when their counter is positive and their state is not 3. The world hands in its
// per-monster table and view transform; a and b pass through.
UnitPositionMedians unit_position_medians(std::span<const UnitPositionEntry> units,
                                          const std::optional<WorldViewTransform>& transform, std::uint32_t tick,
                                          std::uint32_t a, std::uint32_t b);

}  // namespace tamarack::client
