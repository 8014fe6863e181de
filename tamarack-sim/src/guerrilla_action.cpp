#include "tamarack/sim/guerrilla_action.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/damage_states.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/monster_commands.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/pick_up.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using math::asr_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

// Tag fields: the monster's class word and, up to the version below, its speed; the projectile's
// class word and pick-up preference.
constexpr std::uint64_t kGirlMonsClassWord = 138;
constexpr std::uint64_t kGirlMonsSpeed = 126;
constexpr std::uint64_t kGirlProjClassWord = 38;
constexpr std::uint64_t kGirlProjPreference = 50;
constexpr std::int32_t kGirlTagSpeedLastVersion = 1510;

constexpr std::int32_t kGirlSource = -2;
constexpr std::uint16_t kGirlStopOrder = kGeneralStanceB;
constexpr std::int32_t kGirlRallyDistance = 2560;
constexpr std::int32_t kGirlNearMargin = 1024;
constexpr std::uint16_t kGirlRallyFacing = 0x8000;
constexpr std::uint64_t kGirlMoveWithFacing = 0x10;
constexpr std::uint8_t kGirlObjectAtRest = 4;
constexpr std::uint8_t kGirlObjectGone = 2;

thread_local std::optional<std::vector<GuerrillaTraceLine>> t_guerrilla_trace;

template <typename... Args>
void girl_trace(std::int32_t tick, fmt::format_string<Args...> format, Args&&... args) {
  if (!t_guerrilla_trace) return;
  t_guerrilla_trace->push_back(GuerrillaTraceLine{tick, fmt::format(format, std::forward<Args>(args)...)});
}

const Monster& girl_monster(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("guerrilla unit past the monster list");
  return world.monsters[monster];
}

const MonsterDefinition* girl_definition(const EngineWorld& world, std::uint64_t index) noexcept {
  return index < world.definitions.size() ? &world.definitions[index] : nullptr;
}

// The monster tag's class word (-1: never picks anything up); 0 without a definition.
std::int16_t girl_class_word(const EngineWorld& world, std::uint64_t monster) {
  const MonsterDefinition* d = girl_definition(world, girl_monster(world, monster).definition_index);
  return d == nullptr ? std::int16_t{0} : common::be_or_zero<std::int16_t>(common::Bytes(d->raw), kGirlMonsClassWord);
}

bool girl_holds_object(const EngineWorld& world, std::uint64_t monster) noexcept {
  const AttackAiState* record = attack_ai_record(world, monster);
  return record != nullptr && record->object_in_hand != -1;
}

bool girl_unit_lost(const EngineWorld& world, const GuerrillaUnit& unit) noexcept {
  return unit.id == 0 || unit.monster >= world.monsters.size() || world.monsters[unit.monster].id != unit.id;
}

bool girl_armed(const GuerrillaUnit& unit) noexcept { return (unit.flags & 3) != 0; }

std::int32_t girl_summary_reach(const SpatialGroup& group) noexcept {
  return std::int32_t{group.spread} + std::int32_t{group.size};
}

std::int32_t girl_distance(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) noexcept {
  return math::hypot_saturating(wrap_sub_i32(ax, bx), wrap_sub_i32(ay, by));
}

bool girl_summary_class_one(const EngineWorld& world, const SpatialGroup& group) noexcept {
  const MonsterDefinition* d = girl_definition(world, group.definition_index);
  return d != nullptr && d->monster_class == 1;
}

// The flank angle around a group: away from it, an eighth of a turn back, the other way for odd
// monsters.
std::uint16_t girl_flank_angle(std::int32_t ux, std::int32_t uy, std::int32_t sx, std::int32_t sy,
                               std::uint64_t monster) noexcept {
  auto h = static_cast<std::uint16_t>(math::math_arctan2(wrap_sub_i32(ux, sx), wrap_sub_i32(uy, sy)) - 0x800);
  if ((monster & 1) != 0) h = static_cast<std::uint16_t>(h + 0x1000);
  return h;
}

GuerrillaOrder girl_area_attack(std::int32_t radius, std::int32_t x, std::int32_t y) noexcept {
  GuerrillaOrder order;
  order.kind = kGuerrillaOrderAreaAttack;
  order.radius = radius;
  order.x = x;
  order.y = y;
  return order;
}

GuerrillaOrder girl_move_facing(std::uint16_t facing, std::int32_t x, std::int32_t y) noexcept {
  GuerrillaOrder order;
  order.kind = kGuerrillaOrderMoveFacing;
  order.facing = facing;
  order.x = x;
  order.y = y;
  return order;
}

GuerrillaOrder girl_flank_move(std::int32_t ux, std::int32_t uy, std::int32_t sx, std::int32_t sy,
                               std::int32_t distance, std::uint64_t monster) noexcept {
  const std::uint16_t h = girl_flank_angle(ux, uy, sx, sy, monster);
  const GuerrillaPoint p = point_at_angle(sx, sy, h, distance);
  return girl_move_facing(static_cast<std::uint16_t>(h ^ 0x8000), p.x, p.y);
}

// An object in range of a search, as the choice reads it.
struct GirlCandidate {
  std::int32_t distance = 0;
  std::uint16_t object_id = 0;
  std::int16_t identifier = 0;
  std::uint16_t preference = 0;
};

struct GirlSearch {
  std::int32_t ux = 0;
  std::int32_t uy = 0;
  std::int32_t bound = 0;                      // the search square's half side and circle's radius
  std::optional<std::int32_t> below;           // a candidate's distance must be below it
  const std::vector<GuerrillaUnit>* skipped;   // objects these units were sent for are skipped
  std::int16_t class_word = 0;
  std::uint32_t catalog_site = 0;
};

bool girl_in_range(const GirlSearch& search, std::int32_t x, std::int32_t y) noexcept {
  const std::int32_t dx = wrap_sub_i32(x, search.ux);
  const std::int32_t dy = wrap_sub_i32(y, search.uy);
  if (!(dx > -search.bound && dx < search.bound && dy > -search.bound && dy < search.bound)) return false;
  return wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy)) < wrap_mul_i32(search.bound, search.bound);
}

// Adds the record when it is a candidate; an unknown definition ends the search.
EngineResult<void> girl_consider(const EngineWorld& world, const GirlSearch& search, std::int32_t x, std::int32_t y,
                                 common::TagId definition, std::uint32_t object_id, std::int16_t identifier,
                                 std::vector<GirlCandidate>& out) {
  if (!girl_in_range(search, x, y)) return {};
  const auto* found = world.tag_tables.projectiles.find(definition);
  if (found == nullptr || *found == nullptr) {
    return std::unexpected(EngineError{
        fmt::format("projectile {} isn't in the catalog", common::fourcc_display(definition)), search.catalog_site});
  }
  const common::Bytes bytes((*found)->kept.data(), (*found)->kept.size());
  if (common::be_or_zero<std::int16_t>(bytes, kGirlProjClassWord) != search.class_word) return {};
  GirlCandidate c;
  c.distance = girl_distance(x, y, search.ux, search.uy);
  c.object_id = static_cast<std::uint16_t>(object_id);
  c.identifier = identifier;
  c.preference = common::be_or_zero<std::uint16_t>(bytes, kGirlProjPreference);
  if (search.below && c.distance >= *search.below) return {};
  if (search.skipped != nullptr) {
    const bool sent = std::ranges::any_of(*search.skipped, [&](const GuerrillaUnit& u) {
      return static_cast<std::uint16_t>(u.target) == c.object_id;
    });
    if (sent) return {};
  }
  out.push_back(c);
  return {};
}

// Walks the stored, active, flying and held objects, then chooses among the candidates.
EngineResult<GuerrillaPickup> girl_search_objects(const EngineWorld& world, const GirlSearch& search) {
  std::vector<GirlCandidate> candidates;
  for (const SceneryObject& s : world.objects) {
    if (s.excluded != 0 || s.definition_presence() != 1 || s.identifier() == 0 || s.carried != 0 ||
        s.state != kGirlObjectAtRest) {
      continue;
    }
    if (auto r = girl_consider(world, search, s.x, s.y, *s.projectile_tag, s.object_id(), s.identifier(), candidates);
        !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  for (const EngineObject& o : world.map_items) {
    if (o.identifier() == 0 || o.carried != 0 || o.state != kGirlObjectAtRest) continue;
    if (auto r = girl_consider(world, search, o.x, o.y, o.tag_id, o.object_id(), o.identifier(), candidates); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  // A flight record has one state byte: gone (2) and odd values are skipped, only 4 is at rest.
  for (const ProjectileRecord& p : world.projectile_list.records.view()) {
    if (p.state == kGirlObjectGone || (p.state & 1) != 0 || p.body.serial_word == 0 || p.state != kGirlObjectAtRest) {
      continue;
    }
    if (auto r = girl_consider(world, search, p.x, p.y, p.tag_id, p.body.model_handle, p.body.serial_word, candidates);
        !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  for (const HeldObject& h : world.converted_projectiles) {
    if (h.identifier() == 0 || h.gone != 0 || h.state != kGirlObjectAtRest) continue;
    if (auto r = girl_consider(world, search, h.x, h.y, h.tag_id, h.object_id(), h.identifier(), candidates); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  if (candidates.empty()) return GuerrillaPickup{};
  std::vector<GirlCandidate> sorted = candidates;
  std::ranges::stable_sort(sorted, {}, [](const GirlCandidate& c) { return static_cast<std::int16_t>(c.object_id); });
  GirlCandidate best = sorted.front();
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const GirlCandidate& c = sorted[i];
    if ((c.preference == 6 || c.preference == 8) && best.preference != 8) {
      best = c;
    } else if (c.distance < best.distance) {
      best = c;
    }
  }
  const auto first = std::ranges::find(candidates, best.object_id, &GirlCandidate::object_id);
  return GuerrillaPickup{true, best.object_id, first->identifier, best.distance};
}

// Where the unit's target lies now, first match wins, and whether it is still free.
struct GirlTargetLookup {
  bool found = false;
  bool free = false;
  std::int16_t identifier = 0;
};

bool girl_free(std::uint8_t carried, std::int16_t identifier, std::uint8_t state) noexcept {
  return carried == 0 && identifier != 0 && state == kGirlObjectAtRest;
}

GirlTargetLookup girl_find_target(const EngineWorld& world, std::int16_t target) {
  const auto id = static_cast<std::uint32_t>(static_cast<std::int32_t>(target));
  // A monster holding the id is never an object at rest.
  for (const Monster& m : world.monsters) {
    if (m.id != 0 && m.body.model_handle == id) return {true, false, m.body.serial_word};
  }
  for (const SceneryObject& s : world.objects) {
    if (s.excluded == 0 && s.object_id() == id) return {true, girl_free(s.carried, s.identifier(), s.state), s.identifier()};
  }
  for (const EngineObject& o : world.map_items) {
    if (o.object_id() == id) return {true, girl_free(o.carried, o.identifier(), o.state), o.identifier()};
  }
  for (const ProjectileRecord& p : world.projectile_list.records.view()) {
    if (p.state != kGirlObjectGone && p.body.model_handle == id) {
      return {true, girl_free(0, p.body.serial_word, p.state), p.body.serial_word};
    }
  }
  for (const HeldObject& h : world.converted_projectiles) {
    if (h.object_id() == id) return {true, girl_free(h.gone, h.identifier(), h.state), h.identifier()};
  }
  return {};
}

GuerrillaDecision girl_rally_or_idle(const GuerrillaState& state, std::int32_t ux, std::int32_t uy, bool at_least) {
  GuerrillaDecision d;
  const std::int32_t distance = girl_distance(ux, uy, state.rally_x, state.rally_y);
  const bool far = at_least ? distance >= kGirlRallyDistance : distance > kGirlRallyDistance;
  if (far) {
    d.new_state = kGuerrillaRallying;
    d.order = girl_move_facing(kGirlRallyFacing, state.rally_x, state.rally_y);
    d.value = static_cast<std::int16_t>(kGirlRallyFacing);
  } else {
    d.new_state = kGuerrillaIdle;
  }
  return d;
}

GuerrillaDecision girl_flank_decision(std::int32_t ux, std::int32_t uy, const SpatialGroup& group, bool class_one,
                                      std::uint64_t monster) {
  HarassTarget target;
  target.x = group.x;
  target.y = group.y;
  target.range = group.spread;
  target.facing = group.facing;
  target.second_range = group.size;
  target.hold = class_one ? 1 : 0;
  const HarassApproach approach = harass_approach_point(ux, uy, target, static_cast<std::uint16_t>(monster & 1));
  GuerrillaDecision d;
  if (approach.kind == 4) {
    d.new_state = kGuerrillaAreaAttack;
    d.order = girl_area_attack(approach.range, approach.x, approach.y);
  } else {
    d.new_state = approach.kind == 6 ? kGuerrillaAtEdge : kGuerrillaFlanking;
    d.order = girl_move_facing(approach.facing, approach.x, approach.y);
    d.value = static_cast<std::int16_t>(approach.facing);
  }
  return d;
}

GuerrillaDecision girl_with_order(std::uint16_t new_state, const GuerrillaOrder& order) {
  GuerrillaDecision d;
  d.new_state = new_state;
  d.order = order;
  if (order.kind == kGuerrillaOrderMoveFacing) d.value = static_cast<std::int16_t>(order.facing);
  return d;
}

EngineError girl_timid_reach_zero() {
  return EngineError{"girl timid: an enemy group of reach 0", kGuerrillaTimidReachZeroSite};
}

std::string girl_unit_list(const std::vector<GuerrillaUnit>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const GuerrillaUnit& u = units[i];
    if (i != 0) out += ' ';
    out += fmt::format("{}:{}:{}:{}:{}:{}:{:#x}", i, u.monster, u.id, u.recorded_vitality, u.state, u.target, u.flags);
  }
  return out;
}

// A new state from the action's parameters and subjects.
EngineResult<GuerrillaState> girl_build_state(const MapActions& actions, std::size_t index, MapActionContext& context) {
  const EngineWorld& world = context.engine;
  GuerrillaState state;
  const std::int32_t delay = map_action_param_int(actions, index, "dela", kParamInt).value_or(0);
  state.reevaluation = map_action_param_int(actions, index, "reev", kParamInt).value_or(1);
  state.radius = map_action_param_int(actions, index, "radi", kParamDistance).value_or(20480);
  state.pickup_radius = map_action_param_int(actions, index, "prra", kParamDistance).value_or(20480);
  // A `wayp` too short for a whole point gives no rally point.
  if (const auto point = map_action_param_point_at(actions, index, "wayp", 0)) {
    state.flags |= kGuerrillaHasRallyPoint;
    state.rally_x = point->x;
    state.rally_y = point->y;
  }
  state.near_ratio = 64;
  state.far_ratio = 256;
  state.action_index = static_cast<std::uint16_t>(index);
  const std::vector<std::int32_t> subjects = map_action_param_values(actions, index, "subj", kParamMonster, kGuerrillaMaxUnits);
  for (const std::int32_t value : subjects) {
    const auto monster = find_monster_by_id(world, static_cast<std::uint16_t>(value));
    if (!monster) continue;
    GuerrillaUnit unit;
    unit.monster = *monster;
    unit.id = world.monsters[*monster].id;
    if (delay != 0) {
      const auto drawn = engine_random_modulo(context.rng, kGuerrillaDelaySite, delay);
      if (!drawn) return std::unexpected(drawn.error());
      unit.timer = static_cast<std::int16_t>(*drawn);
    }
    if (girl_class_word(world, *monster) == -1) {
      unit.flags = kGuerrillaNeverPicksUp;
    } else if (girl_holds_object(world, *monster)) {
      unit.flags = kGuerrillaHoldsObject;
    }
    state.units.push_back(unit);
  }
  state.team = state.units.empty() ? std::int16_t{0} : world.monsters[state.units.front().monster].team;
  return state;
}

std::int16_t girl_speed(const EngineWorld& world, std::uint64_t monster) {
  const Monster& m = girl_monster(world, monster);
  if (world.gameplay_version <= kGirlTagSpeedLastVersion) {
    const MonsterDefinition* d = girl_definition(world, m.definition_index);
    return d == nullptr ? std::int16_t{0} : common::be_or_zero<std::int16_t>(common::Bytes(d->raw), kGirlMonsSpeed);
  }
  return m.speed;
}

// The timid unit's ratio step against `enemy`; an order, when there is one, lands in `order`.
EngineResult<void> girl_ratio_step(const GuerrillaState& state, GuerrillaUnit& unit, const GuerrillaEnemy& enemy,
                                   std::int32_t ux, std::int32_t uy, std::optional<GuerrillaOrder>& order,
                                   bool& stop) {
  if (enemy.reach == 0) return std::unexpected(girl_timid_reach_zero());
  const std::int32_t t = math::trunc_div_i32(wrap_mul_i32(enemy.distance, 256), enemy.reach);
  if (t < state.near_ratio) {
    order = girl_area_attack(enemy.reach, enemy.x, enemy.y);
    unit.state = kGuerrillaAreaAttack;
  } else if (t < state.far_ratio) {
    order = girl_flank_move(ux, uy, enemy.x, enemy.y, enemy.reach, unit.monster);
  } else if (t < 512) {
    if (girl_armed(unit)) {
      unit.state = kGuerrillaIdle;
      stop = true;
    } else {
      unit.state = kGuerrillaSearching;
      unit.timer = 0;
    }
  } else if (girl_armed(unit) || unit.state != kGuerrillaFarAttack) {
    order = girl_area_attack(enemy.reach, enemy.x, enemy.y);
    unit.state = kGuerrillaFarAttack;
  } else {
    unit.state = kGuerrillaSearching;
    unit.timer = 0;
  }
  return {};
}

void girl_no_enemy_step(const GuerrillaState& state, GuerrillaUnit& unit, std::optional<GuerrillaOrder>& order,
                        bool& stop) {
  if ((state.flags & kGuerrillaHasRallyPoint) != 0) {
    if (girl_armed(unit) || unit.state != 10) {
      GuerrillaOrder move;
      move.kind = kGuerrillaOrderMove;
      move.x = state.rally_x;
      move.y = state.rally_y;
      order = move;
    } else {
      unit.state = kGuerrillaSearching;
      unit.timer = 0;
    }
  } else if (girl_armed(unit)) {
    unit.state = kGuerrillaIdle;
    stop = true;
  } else {
    unit.state = kGuerrillaSearching;
    unit.timer = 0;
  }
}

// One timid unit whose countdown ran out.
EngineResult<void> girl_timid_unit(GuerrillaState& state, std::size_t i, std::int16_t team, MapActionContext& context) {
  EngineWorld& world = context.engine;
  GuerrillaUnit& unit = state.units[i];
  const Monster& m = girl_monster(world, unit.monster);
  const std::int32_t ux = m.x;
  const std::int32_t uy = m.y;
  std::optional<GuerrillaOrder> order;
  bool stop = false;
  const std::uint16_t s = unit.state;
  bool scan = false;
  if (s > 10 || s == 2 || s == 3 || s == 5 || s == 6) return {};
  if (s == kGuerrillaSearching) {
    unit.state = kGuerrillaIdle;
    if (girl_armed(unit)) return {};
    auto pickup = find_guerrilla_pickup(world, state, unit.monster);
    if (!pickup) return std::unexpected(std::move(pickup.error()));
    if (pickup->found) {
      GuerrillaOrder take;
      take.kind = kGuerrillaOrderPickUp;
      take.object_id = pickup->object_id;
      take.identifier = pickup->identifier;
      order = take;
      const std::int32_t step = wrap_mul_i32(girl_speed(world, unit.monster), 32);
      unit.timer = step == 0 ? std::int16_t{2}
                             : static_cast<std::int16_t>(wrap_add_i32(math::trunc_div_i32(pickup->distance, step), 2));
      unit.state = kGuerrillaPickingUp;
    } else if (const auto enemy = nearest_enemy_summary(world, team, ux, uy, state.radius)) {
      if (auto r = girl_ratio_step(state, unit, *enemy, ux, uy, order, stop); !r) return r;
    } else {
      girl_no_enemy_step(state, unit, order, stop);
    }
  } else {
    if (s == kGuerrillaPickingUp) unit.state = kGuerrillaIdle;
    scan = true;
  }
  if (scan) {
    const auto enemy = nearest_enemy_summary(world, team, ux, uy, state.radius);
    if (!enemy) {
      girl_no_enemy_step(state, unit, order, stop);
    } else {
      const auto [c, sn] = angle_cos_sin(enemy->heading);
      const std::int32_t facing =
          wrap_add_i32(wrap_mul_i32(c, wrap_sub_i32(ux, enemy->x)), wrap_mul_i32(sn, wrap_sub_i32(uy, enemy->y)));
      if (facing > 0) {
        if (auto r = girl_ratio_step(state, unit, *enemy, ux, uy, order, stop); !r) return r;
      } else if (girl_armed(unit) || girl_summary_class_one(world, world.spatial_groups[enemy->summary])) {
        order = girl_area_attack(enemy->reach, enemy->x, enemy->y);
        unit.state = kGuerrillaAreaAttack;
      } else {
        if (auto r = girl_ratio_step(state, unit, *enemy, ux, uy, order, stop); !r) return r;
      }
    }
  }
  if (stop) return stop_guerrilla_unit(unit.monster, context);
  if (order) return issue_guerrilla_order(world, context.tick, unit.monster, *order);
  return {};
}

EngineResult<MapActionResult> girl_run_timid(MapActions& actions, std::size_t index, GuerrillaState& state,
                                             MapActionContext& context) {
  EngineWorld& world = context.engine;
  for (std::size_t i = 0; i < state.units.size();) {
    if (girl_unit_lost(world, state.units[i])) {
      state.units.erase(state.units.begin() + static_cast<std::ptrdiff_t>(i));
      if (auto r = activate_casualty_actions(actions, index, context); !r) return std::unexpected(std::move(r.error()));
      continue;
    }
    GuerrillaUnit& unit = state.units[i];
    if (girl_holds_object(world, unit.monster)) {
      if (unit.state == kGuerrillaPickingUp) {
        unit.state = kGuerrillaIdle;
        unit.timer = 0;
      }
      unit.flags |= kGuerrillaHoldsObject;
    } else {
      unit.flags &= static_cast<std::uint16_t>(~kGuerrillaHoldsObject);
    }
    ++i;
  }
  if (state.units.empty()) return kMapActionDeactivate;
  const std::int16_t team = world.monsters[state.units.front().monster].team;
  for (std::size_t i = 0; i < state.units.size(); ++i) {
    GuerrillaUnit& unit = state.units[i];
    unit.timer = static_cast<std::int16_t>(unit.timer - 1);
    if (unit.timer >= 0) continue;
    unit.timer = static_cast<std::int16_t>(state.reevaluation);
    if (auto r = girl_timid_unit(state, i, team, context); !r) return std::unexpected(std::move(r.error()));
  }
  state.flags |= kGuerrillaExecuted;
  girl_trace(context.tick, "T {} count={} team={} | {}", index, state.units.size(), state.team,
             t_guerrilla_trace ? girl_unit_list(state.units) : std::string{});
  actions.guerrilla_states[index] = state;
  return MapActionResult{0};
}

EngineResult<MapActionResult> girl_run_normal(MapActions& actions, std::size_t index, GuerrillaState& state,
                                              MapActionContext& context) {
  EngineWorld& world = context.engine;
  for (std::size_t i = state.units.size(); i-- > 0;) {
    if (!girl_unit_lost(world, state.units[i])) continue;
    state.units.erase(state.units.begin() + static_cast<std::ptrdiff_t>(i));
    if (auto r = activate_casualty_actions(actions, index, context); !r) return std::unexpected(std::move(r.error()));
  }
  if (state.units.empty()) return kMapActionDeactivate;
  for (std::size_t i = 0; i < state.units.size(); ++i) {
    auto decided = decide_guerrilla_unit(world, state, i);
    if (!decided) return std::unexpected(std::move(decided.error()));
    if (decided->store == kGuerrillaLeaveUnit) continue;
    GuerrillaUnit& unit = state.units[i];
    if (decided->store == kGuerrillaStoreTarget) unit.target = decided->value;
    if (decided->order.kind != kGuerrillaNoOrder) {
      if (auto r = issue_guerrilla_order(world, context.tick, unit.monster, decided->order); !r) {
        return std::unexpected(std::move(r.error()));
      }
    }
    state.units[i].state = decided->new_state;
  }
  for (GuerrillaUnit& unit : state.units) {
    unit.recorded_vitality = static_cast<std::int16_t>(girl_monster(world, unit.monster).body.vitality);
  }
  state.flags |= kGuerrillaExecuted;
  girl_trace(context.tick, "G {} count={} flags={:#x} wayp={},{} radi={} prra={} team={} | {}", index,
             state.units.size(), state.flags, state.rally_x, state.rally_y, state.radius, state.pickup_radius,
             state.team, t_guerrilla_trace ? girl_unit_list(state.units) : std::string{});
  actions.guerrilla_states[index] = state;
  return MapActionResult{0};
}

}  // namespace

EngineResult<MapActionResult> update_guerrilla_action(MapActions& actions, std::size_t index,
                                                      MapActionContext& context) {
  if (index >= actions.actions.size()) common::broken_invariant("update_guerrilla_action: action outside the table");
  girl_trace(context.tick, "E {} id={}", index, actions.actions[index].id);
  GuerrillaState state;
  if (const auto kept = actions.guerrilla_states.find(index); kept != actions.guerrilla_states.end()) {
    state = kept->second;
  } else {
    auto built = girl_build_state(actions, index, context);
    if (!built) return std::unexpected(std::move(built.error()));
    state = std::move(*built);
  }
  const bool timid = find_map_action_param(actions, index, kParamAnyCount, "timd", true, kParamFlag) != nullptr;
  auto result = timid ? girl_run_timid(actions, index, state, context) : girl_run_normal(actions, index, state, context);
  if (!result) return result;
  girl_trace(context.tick, "R {} result={}", index, *result);
  return result;
}

std::optional<GuerrillaEnemy> nearest_enemy_summary(const EngineWorld& world, std::int16_t team, std::int32_t x,
                                                    std::int32_t y, std::int32_t radius) {
  std::optional<GuerrillaEnemy> kept;
  std::int32_t best = 0;
  for (std::size_t i = 0; i < world.spatial_groups.size(); ++i) {
    const SpatialGroup& group = world.spatial_groups[i];
    if (group.team == team) continue;
    const std::int32_t d = girl_distance(x, y, group.x, group.y);
    if (d >= radius) continue;
    const std::int32_t reach = girl_summary_reach(group);
    const std::int32_t score = wrap_sub_i32(d, reach);
    if (!kept || score < best) {
      kept = GuerrillaEnemy{group.x, group.y, reach, d, group.facing, i};
      best = score;
    }
  }
  return kept;
}

EngineResult<void> stop_guerrilla_unit(std::uint64_t monster, MapActionContext& context) {
  girl_trace(context.tick, "S {} type=4 source={}", monster, kGirlSource);
  EngineWorld& world = context.engine;
  if (auto moved = run_pending_moves(world); !moved) return moved;
  const std::uint64_t one[] = {monster};
  return command_monster_general(world, one, kGirlStopOrder, kGirlSource, world.local_player, context.rng,
                                 context.tick);
}

GuerrillaPoint point_at_angle(std::int32_t x, std::int32_t y, std::uint16_t angle, std::int32_t distance) noexcept {
  const auto [c, s] = angle_cos_sin(angle);
  return GuerrillaPoint{wrap_add_i32(x, asr_i32(wrap_mul_i32(distance, c), 14)),
                        wrap_add_i32(y, asr_i32(wrap_mul_i32(distance, s), 14))};
}

EngineResult<GuerrillaDecision> decide_guerrilla_unit(const EngineWorld& world, const GuerrillaState& state,
                                                      std::size_t unit_index) {
  if (unit_index >= state.units.size()) common::broken_invariant("decide_guerrilla_unit: unit past the band");
  const GuerrillaUnit& unit = state.units[unit_index];
  const std::uint16_t s = unit.state;
  GuerrillaDecision d;
  if (s > 6) {
    d.store = kGuerrillaLeaveUnit;
    return d;
  }
  const Monster& m = girl_monster(world, unit.monster);
  const std::int32_t ux = m.x;
  const std::int32_t uy = m.y;
  const SpatialGroup* enemy = nullptr;
  std::int32_t d_enemy = 0;
  for (const SpatialGroup& group : world.spatial_groups) {
    if (group.team == m.team || teams_are_allied(world, m.team, group.team)) continue;
    const std::int32_t distance = girl_distance(ux, uy, group.x, group.y);
    if (distance >= state.radius) continue;
    if (enemy == nullptr || distance < d_enemy) {
      enemy = &group;
      d_enemy = distance;
    }
  }
  if (enemy != nullptr) {
    const std::int32_t r = enemy->spread;
    const std::int32_t reach = girl_summary_reach(*enemy);
    const bool near = d_enemy < wrap_add_i32(reach, kGirlNearMargin);
    const bool band = reach <= d_enemy && d_enemy < state.radius;
    const bool class_one = girl_summary_class_one(world, *enemy);
    const GuerrillaOrder attack = girl_area_attack(r, enemy->x, enemy->y);
    const GuerrillaOrder flank = girl_flank_move(ux, uy, enemy->x, enemy->y, r, unit.monster);
    switch (s) {
      case 0:
      case 1:
      case 2:
        if (near) return girl_flank_decision(ux, uy, *enemy, class_one, unit.monster);
        return band ? girl_with_order(kGuerrillaFlanking, attack) : girl_with_order(kGuerrillaAtEdge, flank);
      case 3:
        if (near) return girl_flank_decision(ux, uy, *enemy, class_one, unit.monster);
        return girl_with_order(kGuerrillaFlanking, band ? attack : flank);
      case 4:
        if (girl_holds_object(world, unit.monster) || class_one) return girl_with_order(kGuerrillaAreaAttack, attack);
        return girl_with_order(kGuerrillaAtEdge, flank);
      case 5:
        return girl_with_order(kGuerrillaWeakAttack, attack);
      default: {
        if (near) {
          const auto vitality = static_cast<std::int16_t>(m.body.vitality);
          const auto maximum = static_cast<std::int16_t>(m.body.maximum_vitality);
          if (vitality < maximum / 2 && unit.recorded_vitality < vitality && d_enemy < kGirlNearMargin) {
            return girl_with_order(kGuerrillaWeakAttack, attack);
          }
          d.new_state = kGuerrillaAtEdge;
          return d;
        }
        return band ? girl_with_order(kGuerrillaFlanking, attack) : girl_with_order(kGuerrillaAtEdge, flank);
      }
    }
  }
  switch (s) {
    case 0: {
      if (girl_class_word(world, unit.monster) != -1 && !girl_holds_object(world, unit.monster)) {
        GirlSearch search;
        search.ux = ux;
        search.uy = uy;
        search.bound = state.radius;
        search.below = state.pickup_radius;
        search.skipped = &state.units;
        search.class_word = girl_class_word(world, unit.monster);
        search.catalog_site = kGuerrillaDecisionCatalogSite;
        auto found = girl_search_objects(world, search);
        if (!found) return std::unexpected(std::move(found.error()));
        if (found->found) {
          d.store = kGuerrillaStoreTarget;
          d.value = static_cast<std::int16_t>(found->object_id);
          d.order.kind = kGuerrillaOrderPickUp;
          d.order.object_id = found->object_id;
          d.order.identifier = found->identifier;
          d.new_state = kGuerrillaPickingUp;
          return d;
        }
      }
      if ((state.flags & kGuerrillaHasRallyPoint) != 0) return girl_rally_or_idle(state, ux, uy, false);
      return d;
    }
    case 1: {
      if (girl_holds_object(world, unit.monster)) {
        if ((state.flags & kGuerrillaHasRallyPoint) != 0) return girl_rally_or_idle(state, ux, uy, true);
        d.store = kGuerrillaStoreTarget;
        d.value = -1;
        return d;
      }
      const GirlTargetLookup lookup = girl_find_target(world, unit.target);
      if (lookup.found && lookup.free) {
        d.store = kGuerrillaStoreTarget;
        d.value = unit.target;
        d.order.kind = kGuerrillaOrderPickUp;
        d.order.object_id = static_cast<std::uint16_t>(unit.target);
        d.order.identifier = lookup.identifier;
        d.new_state = kGuerrillaPickingUp;
      }
      return d;
    }
    case 2:
      return girl_rally_or_idle(state, ux, uy, true);
    default:
      return d;
  }
}

EngineResult<GuerrillaPickup> find_guerrilla_pickup(const EngineWorld& world, const GuerrillaState& state,
                                                    std::uint64_t monster) {
  const Monster& m = girl_monster(world, monster);
  GirlSearch search;
  search.ux = m.x;
  search.uy = m.y;
  search.bound = state.pickup_radius;
  search.skipped = nullptr;
  search.class_word = girl_class_word(world, monster);
  search.catalog_site = kGuerrillaPickupCatalogSite;
  return girl_search_objects(world, search);
}

EngineResult<void> issue_guerrilla_order(EngineWorld& world, std::int32_t tick, std::uint64_t monster,
                                         const GuerrillaOrder& order) {
  const std::uint64_t one[] = {monster};
  switch (order.kind) {
    case kGuerrillaOrderMoveFacing:
    case kGuerrillaOrderMove: {
      const bool facing = order.kind == kGuerrillaOrderMoveFacing;
      if (facing) {
        girl_trace(tick, "M {} flags=0x10 form=0 facing={} x={} y={} source={}", monster, order.facing, order.x,
                   order.y, kGirlSource);
      } else {
        girl_trace(tick, "M {} flags=0x0 form=0 facing=0 x={} y={} source={}", monster, order.x, order.y, kGirlSource);
      }
      const PathPoint point[] = {PathPoint{order.x, order.y}};
      const std::uint64_t header = facing ? (std::uint64_t{order.facing} << 32) | kGirlMoveWithFacing : 0;
      return command_monster_group(world, one, point, header, kGirlSource, world.local_player);
    }
    case kGuerrillaOrderPickUp:
      girl_trace(tick, "P {} object={} identifier={} source={}", monster, order.object_id, order.identifier,
                 kGirlSource);
      return pick_up_objects_command(world, one, static_cast<std::int16_t>(order.object_id), order.identifier,
                                     kGirlSource, world.local_player);
    default:
      girl_trace(tick, "A {} flags=0x0 x={} y={} radius={}", monster, order.x, order.y, order.radius);
      queue_map_attack(world, one, MapAttackArea{order.x, order.y, 0, order.radius});
      return {};
  }
}

void guerrilla_trace_enable() {
  if (!t_guerrilla_trace) t_guerrilla_trace.emplace();
}

void guerrilla_trace_disable() noexcept { t_guerrilla_trace.reset(); }

bool guerrilla_trace_enabled() noexcept { return t_guerrilla_trace.has_value(); }

std::vector<GuerrillaTraceLine> guerrilla_trace_take() {
  if (!t_guerrilla_trace) return {};
  return std::exchange(*t_guerrilla_trace, {});
}

}  // namespace tamarack::sim
