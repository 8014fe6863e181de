#include "tamarack/sim/unit_conditions.hpp"

#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {
namespace {

bool unit_passes(const ConditionThresholds& t, const UnitCondition& unit) {
  if (unit.mana_maximum != 0) {
    const std::int32_t scaled = math::wrap_mul_i32(unit.mana, 65536);
    // -32768 * 65536 / -1 does not fit in 32 bits; such a unit fails.
    if (unit.mana_maximum == -1 && scaled == INT32_MIN) return false;
    if (!(t.min_mana_fraction < math::trunc_div_i32(scaled, unit.mana_maximum))) return false;
  }
  if (!(t.min_experience < unit.experience) || !(t.min_ammunition < unit.ammunition)) return false;
  if (t.test_charge == 1 && !(t.min_charge < unit.charge)) return false;
  if (t.test_height != 0 && !(t.min_height < unit.height)) return false;
  if (t.need_selected != 0 && unit.selected == 0) return false;
  return true;
}

}  // namespace

bool units_meet_conditions(const ConditionThresholds& thresholds, std::span<const UnitCondition> units,
                           std::int32_t gameplay_version) noexcept {
  if (units.empty()) return gameplay_version < 1711 ? thresholds.need_taunting == 0 : false;
  bool any_taunting = false;
  for (const UnitCondition& unit : units) {
    if (!unit_passes(thresholds, unit)) return false;
    if (unit.motion_mode == kTauntMotionMode) any_taunting = true;
  }
  return thresholds.need_taunting == 0 || any_taunting;
}

}  // namespace tamarack::sim
