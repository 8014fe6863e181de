#include "tamarack/sim/monster_extras.hpp"

#include <algorithm>

#include "tamarack/math/float_convert.hpp"
#include "tamarack/sim/monster.hpp"

namespace tamarack::sim {
namespace {

struct UnitDefaults {
  Fixed16 vitality;
  Fixed16 constant;
};

UnitDefaults unit_defaults(common::TagId unit) noexcept {
  if (unit == common::TagId("bers") || unit == common::TagId("warr") || unit == common::TagId("wam1")) {
    return {120 * kFixed16One, 0x170A};
  }
  if (unit == common::TagId("dwar")) return {90 * kFixed16One, 0x11EB};
  if (unit == common::TagId("hawk") || unit == common::TagId("soul")) return {80 * kFixed16One, 0x199A};
  if (unit == common::TagId("jour") || unit == common::TagId("jom1")) return {110 * kFixed16One, 0x147B};
  return {100 * kFixed16One, 0x147B};
}

}  // namespace

MonsterExtras new_monster_extras_record(std::uint32_t monster_id, common::TagId unit_tag, std::uint8_t team,
                                        RenderPoint position) {
  const UnitDefaults defaults = unit_defaults(unit_tag);
  MonsterExtras extras;
  extras.monster_id = monster_id;
  extras.unit_tag = unit_tag;
  extras.team = team;
  extras.render_position = position;
  extras.vitality = defaults.vitality;
  extras.maximum_vitality = defaults.vitality;
  extras.unit_constant = defaults.constant;
  return extras;
}

void copy_monster_values(MonsterExtras& extras, const Monster& monster) noexcept {
  const BodyRecord& body = monster.body;
  extras.monster_values_set = 1;
  extras.scale = static_cast<std::uint16_t>(std::clamp<std::int32_t>(body.scale, 0, 0xFFFF));
  extras.whole_vitality = static_cast<std::uint16_t>(std::clamp<std::int32_t>(body.vitality, 0, 0x7FFF));
  extras.permutation = body.permutation;
  extras.vitality = std::int32_t{extras.whole_vitality} * kFixed16One;
  const auto maximum = static_cast<std::int16_t>(body.maximum_vitality);
  extras.maximum_vitality = maximum >= 1 ? std::int32_t{maximum} * kFixed16One : 0;
}

void collect_monster_extras(std::span<const Monster> monsters, MonsterExtrasMap& extras,
                            std::vector<std::optional<MovementModel>>& slots) {
  slots.clear();
  slots.reserve(monsters.size());
  for (const Monster& m : monsters) {
    MonsterExtras* entry = m.id != 0 ? extras.find(m.id) : nullptr;
    if (entry != nullptr && entry->vitality > 0 && entry->engagement_state != kEngagementLeftAlone &&
        entry->movement_model) {
      slots.emplace_back(std::move(entry->movement_model));
      entry->movement_model.reset();
    } else {
      slots.emplace_back();
    }
  }
}

Fixed16 fixed16_from_float(float value) noexcept {
  const double product = static_cast<double>(value) * 65536.0;
  return math::saturate_i32(product < 0.0 ? product - 0.5 : product + 0.5);
}

}  // namespace tamarack::sim
