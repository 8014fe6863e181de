#include "tamarack/sim/test_units_action.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/map_action_geometry.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/monster_queries.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;

constexpr std::uint32_t kTestUnitsUnknownParamSite = 452;
constexpr std::uint32_t kTestUnitsHeldNotProjectileSite = 22;
constexpr std::uint32_t kTestUnitsInventoryNotProjectileSite = 451;
constexpr std::uint32_t kTestUnitsWorldScanSite = 448;
constexpr std::uint32_t kTestUnitsEnemyListSite = 449;
constexpr std::uint32_t kTestUnitsEnemyListIgnoringSite = 450;

constexpr std::size_t kTestUnitsListLimit = 400;
constexpr std::uint32_t kTestUnitsFlaggedUnit = 0x4;      // second flag word: left out with "igin"
constexpr std::uint32_t kTestUnitsClampOption = 0x400000;  // game options: "clmp" starts passed
constexpr std::int16_t kTestUnitsNeutralClass = 5;
constexpr std::int32_t kTestUnitsEarlyTerrainFirst = 1511;
constexpr std::int32_t kTestUnitsLateTerrainFirst = 1711;
constexpr std::int32_t kTestUnitsChargeConditionsFirst = 1511;
constexpr std::int32_t kTestUnitsEmptyRuleAbove = 1720;
constexpr std::int32_t kTestUnitsNoTag = -1;
constexpr std::size_t kTestUnitsManaMaximumOffset = 532;
constexpr std::int32_t kTestUnitsInventorySlots = 9;

// Every code the action may reach, its own and the runtime's.
constexpr std::array<FourCC, 54> kTestUnitsAcceptedCodes{
    "___<", "___=", "___>", "hei>", "exp>", "chr>", "mana", "acoa", "deoa", "crad", "hold", "acod", "deod", "obje",
    "sele", "name", "same", "acoe", "<dif", "=dif", ">dif", "acof", "deof", "radi", "inhi", "holi", "insi", "trsi",
    "devi", "subj", "_all", "team", "enem", "acin", "igin", "taun", "ammo", "repo", "clpo", "_map", "acmp", "clmp",
    "near", "acer", "deer", "prer", "terr", "acos", "deos", "clos", "<vit", ">vit", "acot", "poly"};

const Monster& test_units_monster(const EngineWorld& world, std::uint64_t index) {
  return world.monsters[index];
}

const MonsterDefinition* test_units_definition(const EngineWorld& world, const Monster& m) noexcept {
  return m.definition_index < world.definitions.size() ? &world.definitions[m.definition_index] : nullptr;
}

bool test_units_flagged(const Monster& m) noexcept { return (m.flags2 & kTestUnitsFlaggedUnit) != 0; }

// The slots of the first parameter of the code and kind (count above 0), whole elements only.
std::span<const std::int32_t> test_units_first_values(const MapActions& actions, std::size_t index, FourCC code,
                                                      std::uint16_t kind) {
  const MapActionParam* p = find_map_action_param(actions, index, 0, code, true, kind);
  if (p == nullptr) return {};
  const std::size_t slots = map_action_param_slots(kind);
  const std::size_t wanted = static_cast<std::size_t>(p->count) * slots;
  const std::size_t whole = p->values.size() - p->values.size() % slots;
  return std::span<const std::int32_t>(p->values).first(std::min(wanted, whole));
}

std::vector<std::uint64_t> test_units_of_team(const EngineWorld& world, std::int32_t team) {
  std::vector<std::uint64_t> out;
  const auto wanted = static_cast<std::int16_t>(team);
  for (std::size_t i = 0; i < world.monsters.size() && out.size() < kTestUnitsListLimit; ++i) {
    const Monster& m = world.monsters[i];
    if (m.id != 0 && m.team == wanted) out.push_back(i);
  }
  return out;
}

std::int32_t test_units_distance(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) noexcept {
  return math::hypot_saturating(math::wrap_sub_i32(bx, ax), math::wrap_sub_i32(by, ay));
}

// The object in the world's active list with the id (sign-extended) at rest.
const EngineObject* test_units_object_at_rest(const EngineWorld& world, std::int16_t id) noexcept {
  const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
  for (const EngineObject& o : world.map_items) {
    if (o.object_id() == wide && o.state == kObjectAtRest) return &o;
  }
  return nullptr;
}

std::int32_t test_units_tag_value(const EngineObject& o) noexcept { return static_cast<std::int32_t>(o.tag_id.be()); }

EngineResult<UnitCondition> test_units_condition(const EngineWorld& world, std::uint64_t index, bool with_charges) {
  const Monster& m = test_units_monster(world, index);
  UnitCondition out;
  out.height = m.altitude;
  out.motion_mode = m.motion_mode;
  if (const MonsterDefinition* d = test_units_definition(world, m);
      d != nullptr && d->raw.size() >= kTestUnitsManaMaximumOffset + 2) {
    out.mana_maximum = static_cast<std::int16_t>(common::be_or_zero<std::uint16_t>(d->raw, kTestUnitsManaMaximumOffset));
  }
  out.selected = std::ranges::find(world.selection_ids, m.id) != world.selection_ids.end() ? 1 : 0;
  const AttackAiState* record = attack_ai_record(world, index);
  if (record == nullptr) return out;
  out.mana = record->charge;
  out.ammunition = record->consumed_count;
  out.experience = record->experience;
  // Only an artifact in hand has charges to test.
  if (with_charges && record->object_in_hand != -1 && record->artifact != -1) {
    const EngineObject* held = test_units_object_at_rest(world, record->object_in_hand);
    if (held == nullptr) {
      return std::unexpected(EngineError{fmt::format("monster {}: the carried object {} isn't a projectile's",
                                                     static_cast<std::int16_t>(m.id), record->object_in_hand),
                                         kTestUnitsHeldNotProjectileSite});
    }
    out.charge = held->charges;
  }
  return out;
}

// Step 14: whether some (with `all`: every) unit holds, or carries, a projectile of the tag.
EngineResult<bool> test_units_carrying(const EngineWorld& world, std::span<const std::uint64_t> units,
                                       std::optional<std::int32_t> hold, std::optional<std::int32_t> holi, bool all) {
  const bool empty_rule = world.gameplay_version > kTestUnitsEmptyRuleAbove;
  std::int32_t compared = hold ? *hold : *holi;
  std::size_t qualified = 0;
  for (const std::uint64_t index : units) {
    const AttackAiState* record = attack_ai_record(world, index);
    const std::int16_t in_hand = record != nullptr ? record->object_in_hand : std::int16_t{-1};
    bool qualifies = false;
    if (in_hand != -1) {
      const EngineObject* held = test_units_object_at_rest(world, in_hand);
      qualifies = held != nullptr && test_units_tag_value(*held) == compared;
    } else {
      qualifies = compared == kTestUnitsNoTag && empty_rule;
    }
    if (!qualifies && holi) {
      compared = *holi;
      const std::int32_t count =
          record != nullptr ? std::clamp<std::int32_t>(record->inventory_count, 0, kTestUnitsInventorySlots) : 0;
      if (*holi == kTestUnitsNoTag && empty_rule) {
        qualifies = count == 0;
      } else {
        for (std::int32_t k = 0; k < count && !qualifies; ++k) {
          const std::int16_t id = record->inventory[static_cast<std::size_t>(k)];
          const EngineObject* object = test_units_object_at_rest(world, id);
          if (object == nullptr) {
            return std::unexpected(
                EngineError{fmt::format("test_units 'holi': monster {}: inventory object {} isn't a projectile's at rest",
                                        static_cast<std::int16_t>(test_units_monster(world, index).id), id),
                            kTestUnitsInventoryNotProjectileSite});
          }
          qualifies = test_units_tag_value(*object) == *holi;
        }
      }
    }
    if (qualifies) ++qualified;
  }
  if (qualified == 0) return false;
  return !all || qualified == units.size();
}

// Step 13: the units' mean vitality fraction (16.16) over the reference count.
std::int32_t test_units_mean_vitality(const EngineWorld& world, std::span<const std::uint64_t> units,
                                      std::int16_t reference_count) {
  std::int32_t sum = 0;
  for (const std::uint64_t index : units) {
    const Monster& m = test_units_monster(world, index);
    const MonsterDefinition* d = test_units_definition(world, m);
    const std::int32_t full = d != nullptr ? std::int32_t{d->object_vitality_base} : 0;
    if (full == 0) continue;
    sum = math::wrap_add_i32(sum, math::trunc_div_i32(math::wrap_shl_i32(m.body.vitality, 16), full));
  }
  if (reference_count <= 0) return 0;
  // Divided unsigned, as recorded games were played with it: a negative sum comes out large.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) / static_cast<std::uint32_t>(reference_count));
}

struct TestUnitsProximity {
  std::int32_t inner = 0;
  std::int32_t outer = 0;
  bool ignore_flagged = false;
};

// Whether m at distance r is detected; draws at `site` only between the inner and outer distance.
bool test_units_detects(const TestUnitsProximity& near, std::int32_t r, EngineRng rng, std::uint32_t site) {
  if (r <= near.inner) return true;
  const auto ahead = static_cast<std::int16_t>(math::wrap_sub_i32(near.outer, r));
  const auto p = static_cast<std::int16_t>(
      math::trunc_div_i32(std::int32_t{ahead} * 256, math::wrap_sub_i32(near.outer, near.inner)));
  const std::uint32_t x = engine_random(rng, site) & 0xFFFF;
  return static_cast<std::int32_t>(x >> 8) < p;
}

// Step 16: whether some unit has an enemy near it, the first detection ending the scan.
bool test_units_enemy_near(const EngineWorld& world, std::span<const std::uint64_t> units,
                           std::span<const std::uint64_t> enemies, const TestUnitsProximity& near, EngineRng rng) {
  for (const std::uint64_t u_index : units) {
    const Monster& u = test_units_monster(world, u_index);
    if (!enemies.empty()) {
      const std::uint32_t site = near.ignore_flagged ? kTestUnitsEnemyListIgnoringSite : kTestUnitsEnemyListSite;
      for (const std::uint64_t m_index : enemies) {
        const Monster& m = test_units_monster(world, m_index);
        if (near.ignore_flagged && test_units_flagged(m)) continue;
        const std::int32_t r = test_units_distance(u.x, u.y, m.x, m.y);
        if (r >= near.outer) continue;
        if (test_units_detects(near, r, rng, site)) return true;
      }
      continue;
    }
    for (const Monster& m : world.monsters) {
      if (m.id == 0 || (m.flags & kMonsterRemoved) != 0 || m.team == u.team) continue;
      if (near.ignore_flagged && test_units_flagged(m)) continue;
      const std::int32_t r = test_units_distance(u.x, u.y, m.x, m.y);
      if (r >= near.outer) continue;
      if (!test_units_detects(near, r, rng, kTestUnitsWorldScanSite)) continue;
      // Neither friend nor foe: seen, but it does not count.
      const MonsterDefinition* d = test_units_definition(world, m);
      if (d != nullptr && d->monster_class == kTestUnitsNeutralClass) continue;
      return true;
    }
  }
  return false;
}

std::optional<std::int32_t> test_units_first_value(const MapActionParam* p) {
  if (p == nullptr || p->values.empty()) return std::nullopt;
  return p->values.front();
}

}  // namespace

void retain_units_in_polygon(std::vector<std::uint64_t>& units, const EngineWorld& world,
                             std::span<const std::int32_t> xy, bool closed, bool reverse, bool ignore_flagged) {
  std::erase_if(units, [&](std::uint64_t index) {
    const Monster& m = test_units_monster(world, index);
    if (ignore_flagged && test_units_flagged(m)) return true;
    return point_in_map_polygon(xy, closed, m.x, m.y) == reverse;
  });
}

void retain_units_in_circle(std::vector<std::uint64_t>& units, const EngineWorld& world, std::int32_t centre_x,
                            std::int32_t centre_y, std::int32_t radius, bool reverse, bool ignore_flagged) {
  std::erase_if(units, [&](std::uint64_t index) {
    const Monster& m = test_units_monster(world, index);
    if (m.removal != 0) return true;
    if (ignore_flagged && test_units_flagged(m)) return true;
    return (test_units_distance(centre_x, centre_y, m.x, m.y) < radius) == reverse;
  });
}

bool units_on_terrain(const MapActions& actions, std::size_t index, std::span<const std::uint64_t> units,
                      const EngineWorld& world) {
  if (units.empty()) return true;
  std::uint16_t listed = 0;
  for (const std::int32_t type : test_units_first_values(actions, index, "terr", kParamInt)) {
    if (type >= 0 && type <= 15) listed = static_cast<std::uint16_t>(listed | (1u << type));
  }
  if (listed == 0) return true;
  const Terrain& terrain = *world.terrain;
  const bool has_grid = terrain.width > 0 && terrain.height > 0 &&
                        terrain.cell_words.size() / static_cast<std::size_t>(terrain.width) >=
                            static_cast<std::size_t>(terrain.height);
  for (const std::uint64_t unit : units) {
    std::uint32_t type = 0;
    if (has_grid) {
      const Monster& m = test_units_monster(world, unit);
      const std::int32_t column = std::clamp(m.x >> 9, 0, terrain.width - 1);
      const std::int32_t row = std::clamp(m.y >> 9, 0, terrain.height - 1);
      const std::uint16_t word =
          terrain.cell_words[static_cast<std::size_t>(row) * static_cast<std::size_t>(terrain.width) +
                             static_cast<std::size_t>(column)];
      const std::int32_t fx = m.x & 511;
      const std::int32_t fy = m.y & 511;
      const bool low = ((column ^ row) & 1) != 0 ? fy >= 512 - fx : fx >= fy;
      type = low ? (word & 0xFu) : ((word >> 4) & 0xFu);
    }
    if ((listed & (1u << type)) == 0) return false;
  }
  return true;
}

std::optional<ConditionThresholds> unit_condition_thresholds(std::uint16_t game_mode, std::int32_t gameplay_version,
                                                             const MapActions& actions, std::size_t index) {
  ConditionThresholds out;
  out.min_ammunition = -1;
  out.min_mana_fraction = -1;
  out.min_experience = -1;
  out.need_selected = game_mode == 2 && map_action_any_flag(actions, index, "sele") ? 1 : 0;
  out.need_taunting = map_action_any_flag(actions, index, "taun") ? 1 : 0;
  const auto value = [&](FourCC code, std::uint16_t kind) {
    return test_units_first_value(find_map_action_param(actions, index, 0, code, true, kind));
  };
  if (const auto ammo = value("ammo", kParamInt)) {
    out.min_ammunition = *ammo;
    return out;
  }
  if (const auto mana = value("mana", kParamFixed)) {
    out.min_mana_fraction = *mana;
    return out;
  }
  if (const auto experience = value("exp>", kParamInt)) {
    out.min_experience = *experience;
    return out;
  }
  if (gameplay_version >= kTestUnitsChargeConditionsFirst) {
    if (const auto charge = value("chr>", kParamInt)) {
      out.test_charge = 1;
      out.min_charge = *charge;
      return out;
    }
    if (const auto height = value("hei>", kParamInt)) {
      out.test_height = 1;
      out.min_height = *height;
      return out;
    }
  }
  if (out.need_selected != 0 || out.need_taunting != 0) return out;
  return std::nullopt;
}

MapActionHandlerResult run_test_units(MapActions& actions, std::size_t index, MapActionContext& context) {
  const EngineWorld& world = context.engine;
  const MapAction& action = actions.actions.at(index);
  const std::int32_t version = world.gameplay_version;

  // 1. Every parameter reached, linked ones included, must be one this action knows.
  for (const MapActionParamRef& ref : map_action_param_refs(actions, index, kParamAnyCount, false, {}, false, 0)) {
    const FourCC code = actions.actions[ref.action].params[ref.param].code;
    if (std::ranges::find(kTestUnitsAcceptedCodes, code) == kTestUnitsAcceptedCodes.end()) {
      return std::unexpected(EngineError{fmt::format("map action {} (#{}, 'tuni'): parameter '{}' not implemented",
                                                     action.id, index, common::fourcc_display(code)),
                                         kTestUnitsUnknownParamSite});
    }
  }

  // 2, 3. Flags, memory and the unit list.
  const bool reverse = map_action_any_flag(actions, index, "repo");
  const bool ignore_flagged = map_action_any_flag(actions, index, "igin");
  const auto remembered = actions.test_units_memory.find(index);
  TestUnitsMemory memory = remembered != actions.test_units_memory.end() ? remembered->second : TestUnitsMemory{};
  std::vector<std::uint64_t> units;
  if (const auto team = map_action_param_int(actions, index, "team", kParamInt)) {
    units = test_units_of_team(world, *team);
  } else {
    units = map_action_param_monsters(world, actions, index, "subj", kTestUnitsListLimit);
  }
  const std::int16_t reference_count =
      std::max(static_cast<std::int16_t>(memory.unit_count), static_cast<std::int16_t>(units.size()));

  // 4, 5.
  bool result = !map_action_any_flag(actions, index, "clmp") || (world.game_options & kTestUnitsClampOption) != 0;
  const std::vector<std::uint64_t> enemies = map_action_param_monsters(world, actions, index, "enem", kTestUnitsListLimit);
  if (map_action_any_flag(actions, index, "same")) {
    const bool equal = units.size() == enemies.size() && std::ranges::all_of(units, [&](std::uint64_t u) {
                         return std::ranges::find(enemies, u) != enemies.end();
                       });
    result = result && equal;
  }

  // 6 to 10. Terrain (early rules), the area filters, removed units, terrain (late rules).
  if (version >= kTestUnitsEarlyTerrainFirst && version < kTestUnitsLateTerrainFirst) {
    result = units_on_terrain(actions, index, units, world) && result;
  }
  if (const auto polygon = test_units_first_values(actions, index, "poly", kParamPoint2d); !polygon.empty()) {
    retain_units_in_polygon(units, world, polygon, map_action_any_flag(actions, index, "clpo"), reverse,
                            ignore_flagged);
  }
  if (const auto circle = test_units_first_values(actions, index, "radi", kParamPoint2d); !circle.empty()) {
    std::int32_t radius = 0;
    if (circle.size() == 2) {
      radius = map_action_param_int(actions, index, "crad", kParamDistance).value_or(0);
    } else if (circle.size() == 4) {
      radius = test_units_distance(circle[0], circle[1], circle[2], circle[3]);
    }
    retain_units_in_circle(units, world, circle[0], circle[1], radius, reverse, ignore_flagged);
  }
  std::erase_if(units, [&](std::uint64_t u) { return (test_units_monster(world, u).flags & kMonsterRemoved) != 0; });
  if (version >= kTestUnitsLateTerrainFirst) result = units_on_terrain(actions, index, units, world) && result;

  // 11. Counts.
  const auto n = static_cast<std::int32_t>(units.size());
  if (const auto v = map_action_param_int(actions, index, "___>", kParamInt)) result = result && *v < n;
  if (const auto v = map_action_param_int(actions, index, "___<", kParamInt)) result = result && n < *v;
  if (const auto v = map_action_param_int(actions, index, "___=", kParamInt)) result = result && n == *v;

  // 12. Unit conditions.
  if (const auto conditions = unit_condition_thresholds(world.game_mode, version, actions, index)) {
    std::vector<UnitCondition> records;
    records.reserve(units.size());
    for (const std::uint64_t u : units) {
      auto record = test_units_condition(world, u, conditions->test_charge == 1);
      if (!record) return std::unexpected(std::move(record.error()));
      records.push_back(*record);
    }
    result = units_meet_conditions(*conditions, records, version) && result;
  }

  // 13. Vitality.
  const auto above = map_action_param_int(actions, index, ">vit", kParamFixed);
  const auto below = map_action_param_int(actions, index, "<vit", kParamFixed);
  const auto deviation = map_action_param_int(actions, index, "devi", kParamFixed);
  if (above || below || deviation) {
    const std::int32_t mean = test_units_mean_vitality(world, units, reference_count);
    if (above) result = result && mean > *above;
    if (below) result = result && mean < *below;
    if (deviation) {
      if ((action.flags & kMapActionWasJustActivated) != 0) {
        result = false;
        memory.vitality = mean;
      } else {
        const std::int32_t difference = math::wrap_sub_i32(memory.vitality, mean);
        const std::int32_t magnitude = difference < 0 ? math::wrap_neg_i32(difference) : difference;
        result = result && *deviation < magnitude;
      }
    }
  }

  // 14. Carried objects.
  const auto hold = map_action_param_int(actions, index, "hold", kParamField);
  const auto holi = map_action_param_int(actions, index, "holi", kParamField);
  if (hold || holi) {
    const auto carrying = test_units_carrying(world, units, hold, holi, map_action_any_flag(actions, index, "_all"));
    if (!carrying) return std::unexpected(std::move(carrying.error()));
    result = *carrying && result;
  }

  // 15. Difficulty (both bounds inclusive).
  const std::int32_t difficulty = world.difficulty;
  if (const auto v = map_action_param_int(actions, index, ">dif", kParamInt)) result = result && *v <= difficulty;
  if (const auto v = map_action_param_int(actions, index, "<dif", kParamInt)) result = result && difficulty <= *v;
  if (const auto v = map_action_param_int(actions, index, "=dif", kParamInt)) result = result && difficulty == *v;

  // 16. Enemy proximity decides alone.
  if (const auto close = test_units_first_values(actions, index, "clos", kParamDistance); !close.empty()) {
    TestUnitsProximity near;
    near.inner = close[0];
    near.outer = close.size() >= 2 ? close[1] : math::wrap_add_i32(close[0], 1);
    near.ignore_flagged = ignore_flagged;
    result = test_units_enemy_near(world, units, enemies, near, context.rng);
  }

  // 17. Remembered only after an execution without error.
  memory.unit_count = static_cast<std::uint16_t>(reference_count);
  actions.test_units_memory[index] = memory;
  return result ? kMapActionResultSucceeded : MapActionResult{0};
}

}  // namespace tamarack::sim
