#include "tamarack/sim/platoon_movement.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <utility>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_writers.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/platoon_actions.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::uint32_t kPlmoTypeCode = common::FourCC("plmo").be();
constexpr std::uint32_t kPlscTypeCode = common::FourCC("plsc").be();
constexpr std::uint32_t kPlmoPlatoonTypeCode = common::FourCC("plat").be();
constexpr std::int32_t kPlmoCongLimit = 31;
constexpr std::size_t kPlmoArrivalSquads = 30;

thread_local std::optional<std::vector<PlatoonTraceRecord>> t_platoon_trace;

std::int32_t plmo_hypot(std::int32_t dx, std::int32_t dy) { return math::hypot_saturating(dx, dy); }

std::uint16_t plmo_arctan2(std::int32_t dx, std::int32_t dy) { return math::math_arctan2(dx, dy); }

bool plmo_hostile(const EngineWorld& world, std::int16_t team, std::int16_t other) {
  return !teams_are_allied(world, team, other);
}

std::uint32_t plmo_definition_flags(const EngineWorld& world, const UnitSummary& summary) {
  const std::uint64_t d = summary.definition_index();
  return d < world.definitions.size() ? world.definitions[d].flags : 0;
}

EngineError plmo_past_error(const MapActions& actions, std::size_t action, std::int32_t k, std::string_view what) {
  return EngineError{fmt::format("map action {} (#{}): waypoint {} past the end of 'wayp' reads {}", action,
                                 actions.actions[action].id, k, what),
                     kWaypointReadErrorSite};
}


}  // namespace

PlscChoice plsc_choose_summary(const EngineWorld& world, EngineRng rng, std::span<const std::uint64_t> units,
                               MapActionPoint centre, std::int16_t team, std::int32_t radius, std::int32_t state,
                               bool charge) {
  const std::span<const SpatialGroup> groups = world.spatial_groups;
  const bool charging = state == 3 && charge;
  std::optional<std::size_t> winner;
  std::int32_t best_margin = 0;
  std::int32_t winner_d = 0;
  bool flag = false;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const UnitSummary summary(groups, k);
    if (!plmo_hostile(world, team, summary.team())) continue;
    const std::int32_t d = wrap_sub_i32(plmo_hypot(wrap_sub_i32(centre.x, summary.x()), wrap_sub_i32(centre.y, summary.y())),
                                        summary.radius());
    const std::int32_t margin = wrap_sub_i32(d, summary.reach());
    const bool marked = (plmo_definition_flags(world, summary) & 0x80) != 0;
    if (!charging && margin >= 0 && !marked) continue;
    if (!winner || margin < best_margin) {
      winner = k;
      best_margin = margin;
      winner_d = d;
      flag = charging || marked;
    }
  }
  if (!winner || winner_d >= radius) return {0, false, 0};
  const UnitSummary chosen(groups, *winner);
  std::uint32_t strength = 0;
  for (const std::uint64_t unit : units) {
    if (unit >= world.monsters.size()) continue;
    const std::uint64_t d = world.monsters[unit].definition_index;
    if (d < world.definitions.size()) strength += world.definitions[d].word_498;
  }
  const auto ours = static_cast<std::int32_t>(strength << 16);
  std::uint16_t turn = static_cast<std::uint16_t>(
      chosen.facing() - plmo_arctan2(wrap_sub_i32(centre.x, chosen.x()), wrap_sub_i32(centre.y, chosen.y())));
  if ((turn & 0x8000) != 0) turn = static_cast<std::uint16_t>(0x10000 - turn);
  std::int32_t theirs = chosen.strength();
  if (turn > 0x4000) theirs = math::asr_i32(theirs, 1);
  const std::int32_t ratio = theirs == 0 ? 0x7FFFFFFF : math::trunc_div_i32(ours, theirs);
  const std::int32_t dist = plmo_hypot(wrap_sub_i32(chosen.x(), centre.x), wrap_sub_i32(chosen.y(), centre.y));
  const bool screened = !charging &&
                        dist >= wrap_add_i32(math::asr_i32(chosen.reach(), 1), wrap_mul_i32(2, chosen.radius())) &&
                        group_screened(world, centre.x, centre.y, *winner, team);
  std::int32_t result = 3;
  if (screened ||
      (state != 3 && wrap_sub_i32(ratio, 0xC000) <= static_cast<std::int32_t>(engine_random(rng, kPlatoonRetreatDrawSite)))) {
    result = flag ? 1 : 2;
  } else if (ratio < 0xC001 && !flag) {
    result = 2;
  }
  return {result, true, *winner};
}

EngineResult<std::int32_t> plmo_engagement_state(const EngineWorld& world, EngineRng rng, MapActionPoint centre,
                                                 std::int16_t team, std::int32_t inner, std::int32_t outer,
                                                 std::int32_t state) {
  const std::span<const SpatialGroup> groups = world.spatial_groups;
  std::optional<std::int32_t> h;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const UnitSummary summary(groups, k);
    if (!plmo_hostile(world, team, summary.team())) continue;
    const std::int32_t d = wrap_sub_i32(plmo_hypot(wrap_sub_i32(centre.x, summary.x()), wrap_sub_i32(centre.y, summary.y())),
                                        summary.radius());
    if (!h || d < *h) h = d;
  }
  if (!h || *h >= outer) return 0;
  const std::int32_t u = wrap_sub_i32(*h, inner);
  if (u < 0) return 3;
  if (u > 0x1FFF) return 0;
  if (state == 3) return 3;
  const std::uint32_t draw = engine_random(rng, kPlatoonEngageDrawSite);
  if (outer == inner) return std::unexpected(EngineError{"'radi' band 0 (division by zero)", kPlatoonBandErrorSite});
  const std::int32_t threshold = 0x4000 - math::trunc_div_i32(wrap_mul_i32(u, 0x4000), wrap_sub_i32(outer, inner));
  return static_cast<std::int32_t>(draw & 0xFFFF) < threshold ? 3 : 0;
}

std::expected<std::uint32_t, const char*> parameter_block_word(const ParameterBlock& block, std::size_t offset) {
  std::uint32_t word = 0;
  for (std::size_t b = 0; b < 4; ++b) {
    const std::size_t at = offset + b;
    if (at >= block.bytes.size()) return std::unexpected("past the block");
    if (block.known[at] == 0) return std::unexpected("a parameter's padding");
    word |= std::uint32_t{block.bytes[at]} << (8 * b);
  }
  return word;
}

EngineResult<MapActionPoint> waypoint_past_wayp(const MapActions& actions, std::size_t action, std::int32_t k) {
  const std::vector<MapActionParamRef> refs =
      map_action_param_refs(actions, action, 0, true, "wayp", true, kParamPoint2d);
  if (refs.empty()) return std::unexpected(plmo_past_error(actions, action, k, "without 'wayp'"));
  if (k < 0) return std::unexpected(plmo_past_error(actions, action, k, "past the block"));
  const std::size_t need = 8 * static_cast<std::size_t>(k) + 8;
  ParameterBlock block;
  const std::vector<MapActionParam>& params = actions.actions[refs.front().action].params;
  const auto put = [&](std::uint8_t byte, bool known) {
    block.bytes.push_back(byte);
    block.known.push_back(known ? 1 : 0);
  };
  for (std::size_t p = refs.front().param + 1; p < params.size() && block.bytes.size() < need; ++p) {
    const MapActionParam& param = params[p];
    put(static_cast<std::uint8_t>(param.kind), true);
    put(static_cast<std::uint8_t>(param.kind >> 8), true);
    put(static_cast<std::uint8_t>(param.count), true);
    put(static_cast<std::uint8_t>(static_cast<std::uint16_t>(param.count) >> 8), true);
    for (std::size_t c = 0; c < 4; ++c) put(param.code[c], true);
    const std::size_t slots_per = map_action_param_slots(param.kind);
    const std::size_t size = std::max<std::size_t>(1, packed_value_size(param.kind) / slots_per);
    const std::size_t slots = std::min(param.values.size(),
                                       static_cast<std::size_t>(std::max<std::int16_t>(param.count, 0)) * slots_per);
    for (std::size_t s = 0; s < slots; ++s) {
      const auto word = static_cast<std::uint32_t>(param.values[s]);
      for (std::size_t b = 0; b < size && b < 4; ++b) put(static_cast<std::uint8_t>(word >> (8 * b)), true);
    }
    while (block.bytes.size() % 4 != 0) put(0, false);
  }
  const auto x = parameter_block_word(block, 8 * static_cast<std::size_t>(k));
  if (!x) return std::unexpected(plmo_past_error(actions, action, k, x.error()));
  const auto y = parameter_block_word(block, 8 * static_cast<std::size_t>(k) + 4);
  if (!y) return std::unexpected(plmo_past_error(actions, action, k, y.error()));
  return MapActionPoint{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

EngineResult<std::pair<MapActionPoint, MapActionPoint>> waypoint_segment_ends(
    const MapActions& actions, std::size_t action, std::span<const MapActionPoint> waypoints, std::int32_t i) {
  const auto n = static_cast<std::int32_t>(waypoints.size());
  if (i < 1) {
    return std::unexpected(EngineError{fmt::format("interpolated waypoint {} of {} (reads before 'wayp')", i, n),
                                       kWaypointReadErrorSite});
  }
  const auto point = [&](std::int32_t w) -> EngineResult<MapActionPoint> {
    if (w < n) return waypoints[static_cast<std::size_t>(w)];
    return waypoint_past_wayp(actions, action, w - n);
  };
  const auto first = point(i - 1);
  if (!first) return std::unexpected(first.error());
  if (i == n) {
    const bool loop = find_map_action_param(actions, action, kParamAnyCount, "loop", true, kParamFlag) != nullptr;
    return std::pair{*first, loop ? waypoints.front() : *first};
  }
  const auto second = point(i);
  if (!second) return std::unexpected(second.error());
  return std::pair{*first, *second};
}

EngineResult<MapActionPoint> interpolated_waypoint(const MapActions& actions, std::size_t action, std::int32_t i,
                                                   std::int32_t step, std::int32_t steps) {
  const auto waypoints = map_action_waypoints(actions, action);
  if (!waypoints) return std::unexpected(EngineError{"interpolation without 'wayp'", kInterpolationErrorSite});
  const auto ends = waypoint_segment_ends(actions, action, *waypoints, i);
  if (!ends) return std::unexpected(ends.error());
  const std::int32_t f =
      steps == 0 ? 0
                 : static_cast<std::int16_t>(math::trunc_div_i32(wrap_mul_i32(step & 0xFFFFFF, 256), steps));
  const auto along = [&](std::int32_t a, std::int32_t b) {
    return wrap_add_i32(a, math::asr_i32(wrap_mul_i32(wrap_sub_i32(b, a), f), 8));
  };
  return MapActionPoint{along(ends->first.x, ends->second.x), along(ends->first.y, ends->second.y)};
}

EngineResult<FacedPoint> interpolated_waypoint_facing(const MapActions& actions, std::size_t action, std::int32_t i,
                                                      std::int32_t step, std::int32_t steps, std::int32_t n,
                                                      bool loop) {
  const auto p = interpolated_waypoint(actions, action, i, step, steps);
  if (!p) return std::unexpected(p.error());
  if (!(step == 0 && i == 1)) {
    const auto q = step != 0 ? interpolated_waypoint(actions, action, i, step - 1, steps)
                             : interpolated_waypoint(actions, action, i - 1, steps - 1, steps);
    if (!q) return std::unexpected(q.error());
    return FacedPoint{*p, plmo_arctan2(wrap_sub_i32(p->x, q->x), wrap_sub_i32(p->y, q->y))};
  }
  EngineResult<MapActionPoint> q = steps >= 2 ? interpolated_waypoint(actions, action, 1, 1, steps)
                                   : n >= 2   ? interpolated_waypoint(actions, action, 2, 0, steps)
                                   : loop     ? interpolated_waypoint(actions, action, 1, 0, steps)
                                              : interpolated_waypoint(actions, action, n, 0, steps);
  if (!q) return std::unexpected(q.error());
  return FacedPoint{*p, plmo_arctan2(wrap_sub_i32(q->x, p->x), wrap_sub_i32(q->y, p->y))};
}

SpatialGroup clone_unit_summary(const SpatialGroup& summary) { return summary; }

void clear_platoon_current_movement(MapActions& actions, std::size_t owner) {
  if (actions.actions[owner].type_code != kPlmoPlatoonTypeCode) return;
  set_map_action_param(actions, owner, "#cst", kParamAction, {});
}

bool all_actions_succeeded(const MapActions& actions, std::span<const std::int32_t> identifiers) {
  if (identifiers.empty() || actions.actions.empty()) return true;
  for (const std::int32_t id : identifiers) {
    if (static_cast<std::int16_t>(id) == 0) continue;
    const auto found = find_map_action_by_id(actions, static_cast<std::int16_t>(id));
    if (found && (actions.actions[*found].flags & kMapActionSucceeded) == 0) return false;
  }
  return true;
}

void platoon_trace_enable() {
  if (!t_platoon_trace) t_platoon_trace.emplace();
}
void platoon_trace_disable() noexcept { t_platoon_trace.reset(); }
std::vector<PlatoonTraceRecord> platoon_trace_take() {
  if (!t_platoon_trace) return {};
  return std::exchange(*t_platoon_trace, {});
}

MapActionHandlerResult run_platoon_movement_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& world = context.engine;
  const auto has_flag = [&](common::FourCC code) {
    return find_map_action_param(actions, index, kParamAnyCount, code, true, kParamFlag) != nullptr;
  };
  // Gathering.
  const auto owner_id = map_action_param_int(actions, index, "#own", kParamAction);
  if (!owner_id || static_cast<std::int16_t>(*owner_id) == 0) return 0;
  const auto owner_found = find_map_action_by_id(actions, static_cast<std::int16_t>(*owner_id));
  if (!owner_found) return 0;
  const std::size_t owner = *owner_found;
  std::vector<std::int32_t> squads;
  {
    const MapAction& platoon = actions.actions[owner];
    const auto it = std::ranges::find_if(platoon.params, [](const MapActionParam& p) {
      return p.code == common::FourCC("#squ") && p.kind == kParamAction;
    });
    if (it == platoon.params.end()) return 0;
    squads.assign(it->values.begin(),
                  it->values.begin() + std::min<std::ptrdiff_t>(std::max<std::int16_t>(it->count, 0), static_cast<std::ptrdiff_t>(it->values.size())));
  }
  std::vector<std::uint64_t> units;
  {
    std::size_t gathered = 0;
    for (const std::int32_t id : squads) {
      if (static_cast<std::int16_t>(id) == 0 || gathered >= kPlatoonMaxUnits) continue;
      const auto squad = find_map_action_by_id(actions, static_cast<std::int16_t>(id));
      if (!squad) continue;
      const std::vector<std::int32_t> values =
          map_action_param_values(actions, *squad, "subj", kParamMonster, kPlatoonMaxUnits - gathered);
      gathered += values.size();
      for (const std::int32_t value : values) {
        if (static_cast<std::uint16_t>(value) == 0) continue;
        if (const auto monster = find_monster_by_id(world, static_cast<std::uint16_t>(value))) units.push_back(*monster);
      }
    }
  }
  MapActionPoint centre{-1, -1};
  if (!units.empty()) {
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    for (const std::uint64_t unit : units) {
      sx = wrap_add_i32(sx, world.monsters[unit].x);
      sy = wrap_add_i32(sy, world.monsters[unit].y);
    }
    const auto count = static_cast<std::int32_t>(units.size());
    centre = {sx / count, sy / count};
  }
  const std::int32_t stored = map_action_param_int(actions, index, "#sub", kParamInt).value_or(-1);
  std::int32_t state = stored;
  {
    const std::vector<MapActionParamRef> attack =
        map_action_param_refs(actions, owner, kParamAnyCount, true, "#att", true, kParamFlag);
    if (!attack.empty()) {
      MapAction& holder = actions.actions[attack.front().action];
      holder.params.erase(holder.params.begin() + static_cast<std::ptrdiff_t>(attack.front().param));
      state = 3;
    }
  }
  // Copied: the writes below may move the parameter lists.
  std::array<std::int32_t, 2> radius_pair{};
  bool two_radii = false;
  if (const MapActionParam* radii = find_map_action_param(actions, index, kParamAnyCount, "radi", true, kParamDistance);
      radii != nullptr && radii->count == 2 && radii->values.size() >= 2) {
    two_radii = true;
    radius_pair = {radii->values[0], radii->values[1]};
  }
  // State decision.
  std::optional<std::size_t> chosen;
  const std::uint32_t type = actions.actions[index].type_code;
  if (!units.empty() && two_radii) {
    const std::int16_t team = world.monsters[units.front()].team;
    if (type == kPlscTypeCode) {
      const PlscChoice choice = plsc_choose_summary(world, context.rng, units, centre, team, radius_pair[1], state,
                                                    has_flag("chrg"));
      state = choice.state;
      if (choice.found) chosen = choice.summary;
    } else if (type == kPlmoTypeCode) {
      const auto engaged = plmo_engagement_state(world, context.rng, centre, team, radius_pair[0], radius_pair[1], state);
      if (!engaged) return std::unexpected(engaged.error());
      state = *engaged;
    } else {
      state = 0;
    }
  } else {
    state = 0;
  }
  if (state != 3 && state != 1 && state != 2) state = 0;
  if ((state == 1 || state == 2) && !chosen) {
    return std::unexpected(EngineError{"platoon fall-back without a charged group", kPlatoonFallBackErrorSite});
  }
  const auto store_state = [&]() {
    if (state != stored) {
      const std::array<std::int32_t, 1> value{state};
      set_map_action_param(actions, index, "#sub", kParamInt, value);
    }
  };
  if (state == 3) {
    for (const std::int32_t id : map_action_param_values(actions, owner, "alli", kParamAction, 0x7FFF)) {
      if (static_cast<std::int16_t>(id) == 0) continue;
      if (const auto ally = find_map_action_by_id(actions, static_cast<std::int16_t>(id))) {
        set_map_action_param(actions, *ally, "#att", kParamFlag, {});
      }
    }
    MapAttackArea area{centre.x, centre.y, 1, 0};
    if (two_radii) area = {centre.x, centre.y, 0, radius_pair[1]};
    queue_map_attack(world, units, area);
    store_state();
    return 0;
  }
  if (state == 1 || state == 2) {
    const std::span<const SpatialGroup> groups = world.spatial_groups;
    // The orders below may rebuild the summaries: work on a copy of the chosen one.
    const SpatialGroup chosen_copy = clone_unit_summary(groups[*chosen]);
    const UnitSummary c(std::span<const SpatialGroup>(&chosen_copy, 1), 0);
    const std::int16_t team = world.monsters[units.front()].team;
    std::uint16_t b = 0;
    if (state == 2) {
      const auto waypoints = map_action_waypoints(actions, index);
      const auto w = map_action_param_int(actions, index, "#wpi", kParamInt);
      if (waypoints && w && *w >= 0 && *w < static_cast<std::int32_t>(waypoints->size())) {
        const MapActionPoint p = (*waypoints)[static_cast<std::size_t>(*w)];
        b = plmo_arctan2(wrap_sub_i32(centre.x, p.x), wrap_sub_i32(centre.y, p.y));
      }
    } else {
      std::int32_t ax = 0;
      std::int32_t ay = 0;
      for (std::size_t k = 0; k < groups.size(); ++k) {
        const UnitSummary friendly(groups, k);
        if (plmo_hostile(world, team, friendly.team())) continue;
        const std::int32_t dx = wrap_sub_i32(friendly.x(), centre.x);
        const std::int32_t dy = wrap_sub_i32(friendly.y(), centre.y);
        const auto s = static_cast<std::uint32_t>(wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy)));
        if (s == 0 || static_cast<std::int32_t>(s) >= 163'840'000) continue;
        const auto length = static_cast<std::int32_t>(math::rounded_root(s));
        ax = wrap_add_i32(ax, math::trunc_div_i32(wrap_mul_i32(dx, 65536), length));
        ay = wrap_add_i32(ay, math::trunc_div_i32(wrap_mul_i32(dy, 65536), length));
      }
      b = plmo_arctan2(ax, ay);
    }
    const std::uint16_t bz = plmo_arctan2(wrap_sub_i32(c.x(), centre.x), wrap_sub_i32(c.y(), centre.y));
    const std::int32_t delta = std::int32_t{bz} - std::int32_t{b};
    std::int32_t adjustment = 0;
    if (delta >= -0x8000 && delta <= 0x8000) {
      adjustment = std::clamp(-delta, -0x1000, 0x1000);
    } else if (delta < -0x8000) {
      adjustment = std::max(delta + 0x8000, -0x1000);
    } else {
      adjustment = std::min(delta - 0x8000, 0x1000);
    }
    const auto facing = static_cast<std::uint16_t>(bz + adjustment);
    const std::int32_t reach = wrap_add_i32(c.radius(), c.reach());
    const auto [cosine, sine] = angle_cos_sin(facing);
    const MapActionPoint point{wrap_sub_i32(c.x(), math::asr_i32(wrap_mul_i32(reach, cosine), 14)),
                               wrap_sub_i32(c.y(), math::asr_i32(wrap_mul_i32(reach, sine), 14))};
    const auto last = map_action_param_point_at(actions, index, "#lde", 0);
    if (!last || plmo_hypot(wrap_sub_i32(last->x, point.x), wrap_sub_i32(last->y, point.y)) > 256) {
      if (auto moved = move_squads_in_formation(actions, owner, point, facing, context); !moved) {
        return std::unexpected(moved.error());
      }
      const std::array<std::int32_t, 2> value{point.x, point.y};
      set_map_action_param(actions, index, "#lde", kParamPoint2d, value);
    }
    store_state();
    return 0;
  }
  // Moving.
  const bool interp = has_flag("ntrp");
  if (has_flag("cong")) {
    const auto waypoints = map_action_waypoints(actions, index);
    if (!waypoints) {
      const std::array<std::int32_t, 2> value{centre.x, centre.y};
      set_map_action_param(actions, index, "wayp", kParamPoint2d, value);
    } else if (static_cast<std::int32_t>(waypoints->size()) < kPlmoCongLimit) {
      std::vector<std::int32_t> value{centre.x, centre.y};
      for (const MapActionPoint& p : *waypoints) {
        value.push_back(p.x);
        value.push_back(p.y);
      }
      set_map_action_param(actions, index, "wayp", kParamPoint2d, value);
    }
    std::erase_if(actions.actions[index].params,
                  [](const MapActionParam& p) { return p.code == common::FourCC("cong") && p.kind == kParamFlag; });
  }
  const auto waypoints = map_action_waypoints(actions, index);
  if (!waypoints) {
    store_state();
    return 0;
  }
  const auto n = static_cast<std::int32_t>(waypoints->size());
  const auto wpi = map_action_param_int(actions, index, "#wpi", kParamInt);
  std::int32_t i = wpi ? *wpi : (interp && n != 1 ? 1 : 0);
  bool interpolating = false;
  std::int32_t step = 0;
  std::int32_t steps = 0;
  bool arrival = false;
  bool nearest = false;
  if (n == 1 || !interp) {
    if (stored != 0) {
      if (n > 0) {
        nearest = true;
      } else {
        i = -1;
      }
    } else {
      arrival = true;
    }
  } else if (stored != 0) {
    interpolating = true;
    const auto counted = waypoint_segment_steps(actions, index, i, 0);
    if (!counted) return std::unexpected(counted.error());
    steps = *counted;
  } else {
    interpolating = true;
    step = map_action_param_int(actions, index, "#iwi", kParamInt).value_or(0);
    steps = map_action_param_int(actions, index, "#iwc", kParamInt).value_or(0);
    arrival = true;
  }
  if (nearest) {
    std::int32_t best = 0;
    for (std::int32_t w = 0; w < n; ++w) {
      const MapActionPoint p = (*waypoints)[static_cast<std::size_t>(w)];
      const std::int32_t d = plmo_hypot(wrap_sub_i32(centre.x, p.x), wrap_sub_i32(centre.y, p.y));
      if (w == 0 || d < best) {
        best = d;
        i = w;
      }
    }
  }
  if (arrival) {
    for (std::size_t s = 0; s < squads.size() && s < kPlmoArrivalSquads; ++s) {
      const auto squad = find_map_action_by_id(actions, static_cast<std::int16_t>(squads[s]));
      if (!squad) continue;
      bool any = false;
      for (const std::int32_t value : map_action_param_values(actions, *squad, "subj", kParamMonster, kSquadMaxMembers)) {
        if (find_monster_by_id(world, static_cast<std::uint16_t>(value))) any = true;
      }
      if (!any) {
        if (auto done = succeed_map_action(actions, *squad, context); !done) return std::unexpected(done.error());
      }
    }
    if (!all_actions_succeeded(actions, squads)) {
      store_state();
      return 0;
    }
    if (auto rearmed = register_platoon_squads(actions, owner, context); !rearmed) {
      return std::unexpected(rearmed.error());
    }
    if (!interpolating) {
      i = wrap_add_i32(i, 1);
    } else {
      step = wrap_add_i32(step, 1);
      if (step >= steps) {
        step = 0;
        i = wrap_add_i32(i, 1);
        const auto counted = waypoint_segment_steps(actions, index, i, 0);
        if (!counted) return std::unexpected(counted.error());
        steps = *counted;
      }
    }
  }
  const bool loop = has_flag("loop");
  std::optional<FacedPoint> target;
  if (!interpolating) {
    if (loop && i == n) i = 0;
    if (i >= 0 && i < n) {
      const auto& w = *waypoints;
      std::uint16_t facing = 0;
      if (n >= 2) {
        const MapActionPoint from = i == 0 ? w[0] : w[static_cast<std::size_t>(i - 1)];
        const MapActionPoint to = i == 0 ? w[1] : w[static_cast<std::size_t>(i)];
        facing = plmo_arctan2(wrap_sub_i32(to.x, from.x), wrap_sub_i32(to.y, from.y));
      }
      target = FacedPoint{w[static_cast<std::size_t>(i)], facing};
    }
  } else {
    if (loop && i > n) i = 1;
    if (i >= 1 && i <= n) {
      const auto faced = interpolated_waypoint_facing(actions, index, i, step, steps, n, loop);
      if (!faced) return std::unexpected(faced.error());
      target = *faced;
    }
  }
  if (!target) {
    if (auto done = succeed_map_action(actions, index, context); !done) return std::unexpected(done.error());
    clear_platoon_current_movement(actions, owner);
  } else {
    const auto r = map_action_param_value_at(actions, index, "wayr", kParamDistance, static_cast<std::size_t>(i));
    if (r && *r != 0) {
      const std::uint32_t a = engine_random(context.rng, kPlatoonScatterAngleSite);
      const std::uint32_t d = engine_random(context.rng, kPlatoonScatterDistanceSite);
      // The unsigned draw's remainder by the signed radius: the radius's magnitude as the divisor.
      const std::uint32_t magnitude = *r < 0 ? 0u - static_cast<std::uint32_t>(*r) : static_cast<std::uint32_t>(*r);
      const auto distance = static_cast<std::int32_t>(d % magnitude);
      const auto [cosine, sine] = angle_cos_sin(static_cast<std::uint16_t>(a));
      target->point = {wrap_add_i32(target->point.x, math::asr_i32(wrap_mul_i32(distance, cosine), 14)),
                       wrap_add_i32(target->point.y, math::asr_i32(wrap_mul_i32(distance, sine), 14))};
    }
    if (auto moved = move_squads_in_formation(actions, owner, target->point, target->facing, context); !moved) {
      return std::unexpected(moved.error());
    }
  }
  const std::array<std::int32_t, 1> waypoint{i};
  set_map_action_param(actions, index, "#wpi", kParamInt, waypoint);
  if (interpolating) {
    const std::array<std::int32_t, 1> at{step};
    const std::array<std::int32_t, 1> of{steps};
    set_map_action_param(actions, index, "#iwi", kParamInt, at);
    set_map_action_param(actions, index, "#iwc", kParamInt, of);
  }
  if (t_platoon_trace) t_platoon_trace->push_back({index, i, interpolating, step, steps});
  store_state();
  return 0;
}

}  // namespace tamarack::sim
