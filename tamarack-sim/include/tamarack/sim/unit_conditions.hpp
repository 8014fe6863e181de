#pragma once
// The unit-condition test of map actions: does every listed unit clear every active threshold?

#include <cstdint>
#include <span>

namespace tamarack::sim {

// One unit as a map-action condition sees it; the map actions fill the fields.
struct UnitCondition {
  std::int16_t a = 0;
  std::int16_t ratio_num = 0;
  std::int16_t ratio_den = 0;
  std::int16_t b = 0;
  std::int8_t c = 0;
  std::uint8_t d = 0;
  std::uint8_t state = 0;
  std::uint8_t flag = 0;
};

struct ConditionThresholds {
  std::int32_t mode = 0;  // 1: also test b
  std::int32_t min_b = 0;
  std::uint8_t test_a = 0;
  std::int32_t min_a = 0;
  std::int32_t min_c = 0;
  std::int32_t min_ratio = 0;
  std::int32_t min_d = 0;
  std::uint8_t need_flag = 0;
  std::uint8_t want_state3 = 0;
};

bool units_meet_conditions(const ConditionThresholds& thresholds, std::span<const UnitCondition> units,
                           std::int32_t gameplay_version) noexcept;

}  // namespace tamarack::sim
