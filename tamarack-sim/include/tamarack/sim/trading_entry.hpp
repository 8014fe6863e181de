#pragma once
// One unit type of a team's trading table: the units a team may trade before the game starts.

#include <cstdint>

namespace tamarack::sim {

struct TradingEntry {
  std::uint32_t unit_code = 0;  // the unit tag id, big-endian reading
  std::uint16_t colour_owner = 0;
  std::int16_t palette_index = 0;  // the first unit palette entry that made the entry
  std::int16_t current = 0;        // enabled markers of the type
  std::int16_t minimum = 0;        // enabled markers that may not be traded away
  std::int16_t maximum = 0;        // markers that count for the game
  std::int16_t cost = 0;
  std::uint8_t tradeable = 0;

  friend bool operator==(const TradingEntry&, const TradingEntry&) = default;
};

}  // namespace tamarack::sim
