#include "tamarack/sim/unit_conditions.hpp"

#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {
namespace {

bool unit_passes(const ConditionThresholds& t, const UnitCondition& unit) {
  if (unit.ratio_den != 0) {
    const std::int32_t scaled = math::wrap_mul_i32(unit.ratio_num, 65536);
    // -32768 * 65536 / -1 does not fit in 32 bits; such a unit fails.
    if (unit.ratio_den == -1 && scaled == INT32_MIN) return false;
    if (!(t.min_ratio < math::trunc_div_i32(scaled, unit.ratio_den))) return false;
  }
  if (!(t.min_d < unit.d) || !(t.min_c < unit.c)) return false;
  if (t.mode == 1 && !(t.min_b < unit.b)) return false;
  if (t.test_a != 0 && !(t.min_a < unit.a)) return false;
  if (t.need_flag != 0 && unit.flag == 0) return false;
  return true;
}

}  // namespace

bool units_meet_conditions(const ConditionThresholds& thresholds, std::span<const UnitCondition> units,
                           std::int32_t gameplay_version) noexcept {
  if (units.empty()) return gameplay_version < 1711 ? thresholds.want_state3 == 0 : false;
  bool any_state3 = false;
  for (const UnitCondition& unit : units) {
    if (!unit_passes(thresholds, unit)) return false;
    if (unit.state == 3) any_state3 = true;
  }
  return thresholds.want_state3 == 0 || any_state3;
}

}  // namespace tamarack::sim
