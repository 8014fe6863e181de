#pragma once
// The unit-condition test of map actions ("sele", "taun", "ammo", "mana", "exp>", "chr>" and
// "hei>"): does every listed unit clear every active threshold?

#include <cstdint>
#include <span>

namespace tamarack::sim {

// One unit as a map-action condition sees it; the map actions fill the fields from the monster
// and its attack-AI record.
struct UnitCondition {
  std::int16_t height = 0;
  // Mana as a fraction of its maximum: mana × 65536 / mana_maximum.
  std::int16_t mana = 0;
  std::int16_t mana_maximum = 0;
  std::int16_t charge = 0;
  std::int8_t ammunition = 0;
  std::uint8_t experience = 0;
  std::uint8_t motion_mode = 0;  // 3: taunting
  std::uint8_t selected = 0;
};

inline constexpr std::uint8_t kTauntMotionMode = 3;

// A unit passes when each active value lies above its minimum ("chr>", "hei>", "ammo", "mana",
// "exp>"), it is selected when "sele" asks for it; with "taun" one unit must be taunting.
struct ConditionThresholds {
  std::int32_t test_charge = 0;  // 1: also test the charge
  std::int32_t min_charge = 0;
  std::uint8_t test_height = 0;
  std::int32_t min_height = 0;
  std::int32_t min_ammunition = 0;
  std::int32_t min_mana_fraction = 0;  // 16.16
  std::int32_t min_experience = 0;
  std::uint8_t need_selected = 0;
  std::uint8_t need_taunting = 0;
};

bool units_meet_conditions(const ConditionThresholds& thresholds, std::span<const UnitCondition> units,
                           std::int32_t gameplay_version) noexcept;

}  // namespace tamarack::sim
