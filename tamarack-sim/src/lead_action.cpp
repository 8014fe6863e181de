#include "tamarack/sim/lead_action.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_action_writers.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"
#include "tamarack/sim/visibility.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {

namespace {

using common::FourCC;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::uint32_t kLeadRemovedFlag = 0x40000000;

// The "#" parameters the action keeps between executions.
struct LeadMemory {
  std::int32_t state = 1;
  std::int32_t flee_after = 0;
  std::int32_t flee_calls = -1;
  std::int32_t beck_after = 0;
  std::int32_t beck_calls = -1;
  std::int32_t way = 0;
};

std::int32_t lead_int(const MapActions& actions, std::size_t index, FourCC code, std::uint16_t kind,
                      std::int32_t fallback) {
  return map_action_param_int(actions, index, code, kind).value_or(fallback);
}

// Runs an outcome's list and ends the action.
MapActionHandlerResult lead_outcome(MapActions& actions, std::size_t index, FourCC code, MapActionContext& context) {
  if (auto done = activate_listed_actions(actions, index, code, context); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return kMapActionDeactivate;
}

// tick + delay + (random delay x draw) >> 16, drawing only for a positive random delay.
std::int32_t lead_next_call(MapActions& actions, std::size_t index, FourCC code, std::uint32_t site,
                            MapActionContext& context) {
  const auto [delay, random_delay] = map_action_param_pair(actions, index, code);
  std::int32_t extra = 0;
  if (random_delay > 0) {
    const std::uint32_t d = engine_random(context.rng, site);
    extra = static_cast<std::int32_t>((std::int64_t{random_delay} * d) >> 16);
  }
  return wrap_add_i32(wrap_add_i32(context.tick, delay), extra);
}

// The first existing monster in play, by index, whose attack-AI record holds the object.
std::optional<std::uint64_t> lead_object_carrier(const EngineWorld& engine, std::int16_t object) {
  const std::size_t n = std::min(engine.monsters.size(), engine.attack_ai_records.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Monster& m = engine.monsters[i];
    if (m.id == 0 || (m.flags & kLeadRemovedFlag) != 0) continue;
    const AttackAiState& record = engine.attack_ai_records[i];
    if (record.object_in_hand == object || std::ranges::find(record.inventory, object) != record.inventory.end()) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

PathPoint point_toward(PathPoint from, std::int32_t distance, PathPoint to) noexcept {
  const std::int32_t dx = wrap_sub_i32(to.x, from.x);
  const std::int32_t dy = wrap_sub_i32(to.y, from.y);
  const auto squares = static_cast<std::uint32_t>(wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy)));
  const auto length = static_cast<std::int32_t>(math::rounded_root(squares));
  if (length == 0) return to;
  return PathPoint{wrap_add_i32(from.x, math::trunc_div_i32(wrap_mul_i32(dx, distance), length)),
                   wrap_add_i32(from.y, math::trunc_div_i32(wrap_mul_i32(dy, distance), length))};
}

MapActionHandlerResult update_lead_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;

  // 1, 2. Followers and the band's settings.
  std::vector<std::uint64_t> followers;
  for (const std::int32_t value : map_action_param_values(actions, index, "subj", kParamMonster, kLeadMaxFollowers)) {
    if (const auto found = find_monster_by_id(engine, static_cast<std::uint16_t>(value))) followers.push_back(*found);
  }
  if (followers.empty()) return kMapActionDeactivate;
  const auto leader_id = map_action_param_int(actions, index, "lead", kParamMonster);
  const auto route_kind = map_action_param_int(actions, index, "type", kParamInt);
  const auto mira = map_action_param_int(actions, index, "mira", kParamDistance);
  const auto dera = map_action_param_int(actions, index, "dera", kParamDistance);
  const auto mara = map_action_param_int(actions, index, "mara", kParamDistance);
  if (!leader_id || !route_kind || !mira || !dera || !mara || *mira > *dera || *dera > *mara) {
    return kMapActionDeactivate;
  }

  // 3. The leader.
  const auto leader = find_monster_by_id(engine, static_cast<std::uint16_t>(*leader_id));
  if (!leader) return lead_outcome(actions, index, "died", context);
  const PathPoint leader_at{engine.monsters[*leader].x, engine.monsters[*leader].y};
  const std::int16_t side = engine.monsters[*leader].team;

  // 4. The nearest follower and the followers' average (each share truncated).
  std::uint64_t nearest = followers.front();
  std::int32_t nearest_distance = 0;
  PathPoint average{0, 0};
  const auto count = static_cast<std::int32_t>(followers.size());
  for (std::size_t k = 0; k < followers.size(); ++k) {
    const Monster& m = engine.monsters[followers[k]];
    const std::int32_t d = point_distance({m.x, m.y}, leader_at);
    if (k == 0 || d < nearest_distance) {
      nearest = followers[k];
      nearest_distance = d;
    }
    average.x = wrap_add_i32(average.x, math::trunc_div_i32(m.x, count));
    average.y = wrap_add_i32(average.y, math::trunc_div_i32(m.y, count));
  }
  const PathPoint follower_at{engine.monsters[nearest].x, engine.monsters[nearest].y};

  // 5. The route.
  std::array<PathPoint, kLeadMaxRoutePoints> route{};
  std::size_t route_length = 0;
  switch (*route_kind) {
    case 0: {
      const auto waypoints = map_action_waypoints(actions, index);
      if (!waypoints || waypoints->size() > kLeadMaxWaypoints) return kMapActionDeactivate;
      for (const MapActionPoint& p : *waypoints) route[route_length++] = PathPoint{p.x, p.y};
      break;
    }
    case 1: {
      const auto target_id = map_action_param_int(actions, index, "mons", kParamMonster);
      if (!target_id) return kMapActionDeactivate;
      const auto target = find_monster_by_id(engine, static_cast<std::uint16_t>(*target_id));
      if (!target) return lead_outcome(actions, index, "gone", context);
      route[route_length++] = PathPoint{engine.monsters[*target].x, engine.monsters[*target].y};
      break;
    }
    case 2: {
      const auto object =
          static_cast<std::int16_t>(map_action_param_int(actions, index, "obje", kParamObject).value_or(0));
      if (object != 0 && fade_record_holds_object(engine, static_cast<std::uint16_t>(object))) {
        return std::unexpected(
            EngineError{fmt::format("lead: 'obje' names {}, a fade record's object", object), kLeadFadeObjectCode});
      }
      std::optional<PathPoint> place;
      for (const WorldReferenceEntry& entry : collect_sorted_world_refs(engine)) {
        if (entry.model_state == kModelStateNoBody) break;
        if (object == 0 || entry.serial_word != object) continue;
        const auto carrier = lead_object_carrier(engine, object);
        if (!carrier) {
          place = PathPoint{entry.x, entry.y};
          break;
        }
        if (engine.monsters[*carrier].team == side) return lead_outcome(actions, index, "succ", context);
        place = PathPoint{engine.monsters[*carrier].x, engine.monsters[*carrier].y};
        break;
      }
      if (!place) return lead_outcome(actions, index, "gone", context);
      route[route_length++] = *place;
      break;
    }
    default:
      break;
  }

  // 6. The memory.
  LeadMemory memory;
  memory.state = lead_int(actions, index, "#stt", kParamInt, 1);
  memory.flee_after = lead_int(actions, index, "#tye", kParamInt, 0);
  memory.flee_calls = lead_int(actions, index, "#yel", kParamInt, lead_int(actions, index, "yect", kParamInt, -1));
  memory.beck_after = lead_int(actions, index, "#tbe", kParamInt, 0);
  memory.beck_calls = lead_int(actions, index, "#bec", kParamInt, lead_int(actions, index, "bect", kParamInt, -1));
  memory.way = lead_int(actions, index, "#way", kParamInt, 0);
  if (memory.way < 0 || memory.way > 15) {
    return std::unexpected(EngineError{"lead route index outside the route", kLeadRouteIndexCode});
  }
  const std::int32_t stored_state = memory.state;

  const auto write_memory = [&]() {
    const auto put = [&](FourCC code, std::int32_t value) {
      const std::int32_t slot[] = {value};
      set_map_action_param(actions, index, code, kParamInt, slot);
    };
    put("#stt", memory.state);
    put("#tye", memory.flee_after);
    put("#yel", memory.flee_calls);
    put("#tbe", memory.beck_after);
    put("#bec", memory.beck_calls);
    put("#way", memory.way);
  };

  // 7. A route point reached.
  const std::int32_t reach = lead_int(actions, index, "rata", kParamDistance, kLeadDefaultReach);
  if (point_distance(leader_at, route[static_cast<std::size_t>(memory.way)]) < reach) {
    memory.way += 1;
    if (static_cast<std::size_t>(memory.way) >= route_length) return lead_outcome(actions, index, "succ", context);
    write_memory();
    return MapActionResult{0};
  }

  // 8. Leading or waiting, by where the nearest follower stands.
  std::int32_t state = 0;
  if (nearest_distance > *mara || nearest_distance < *mira) {
    std::int32_t best = 0;
    for (auto k = static_cast<std::size_t>(memory.way); k < route_length; ++k) {
      const std::int32_t d = point_distance(route[k], follower_at);
      if (k == static_cast<std::size_t>(memory.way) || d < best) {
        best = d;
        memory.way = static_cast<std::int32_t>(k);
      }
    }
    state = 1;
  } else {
    state = (actions.actions[index].flags & kMapActionSucceeded) != 0 ? 0 : memory.state;
    if (state != 0 && state != 1) {
      return std::unexpected(EngineError{fmt::format("lead state {}", state), kLeadStateCode});
    }
  }
  const PathPoint target = route[static_cast<std::size_t>(memory.way)];
  const PathPoint destination = state == 1 ? point_toward(follower_at, *dera, target) : leader_at;

  // 9. The nearest enemy in play.
  std::optional<std::uint64_t> enemy;
  std::int32_t enemy_distance = 0;
  for (std::size_t i = 0; i < engine.monsters.size(); ++i) {
    const Monster& m = engine.monsters[i];
    if (m.id == 0 || (m.flags & kLeadRemovedFlag) != 0 || m.team == side || m.team == -1) continue;
    const std::int32_t d = point_distance({m.x, m.y}, destination);
    if (!enemy || d < enemy_distance) {
      enemy = i;
      enemy_distance = d;
    }
  }

  const std::uint64_t leader_only[] = {*leader};
  const std::int32_t requester = actions.actions[index].id;
  const auto order_leader = [&](PathPoint point) {
    return command_monster_group(engine, leader_only, std::span(&point, 1), 0, requester, engine.local_player);
  };

  // 10. Flee, beckon or lead.
  if (enemy && enemy_distance < lead_int(actions, index, "mrbf", kParamDistance, kLeadDefaultFleeBelow)) {
    const std::int32_t flee = lead_int(actions, index, "flra", kParamDistance, kLeadDefaultFleeDistance);
    const PathPoint away =
        point_toward(average, wrap_sub_i32(0, flee), PathPoint{engine.monsters[*enemy].x, engine.monsters[*enemy].y});
    if (auto ordered = order_leader(away); !ordered) return std::unexpected(std::move(ordered.error()));
    const bool calls_left = memory.flee_calls > 0 || memory.flee_calls == -1;
    if (memory.flee_after < context.tick && calls_left) {
      if (auto done = activate_listed_actions(actions, index, "flee", context); !done) {
        return std::unexpected(std::move(done.error()));
      }
      memory.flee_after = lead_next_call(actions, index, "deby", kLeadFleeDelaySite, context);
      if (memory.flee_calls > 0) --memory.flee_calls;
    }
  } else {
    if (state != stored_state) {
      memory.flee_calls = lead_int(actions, index, "yect", kParamInt, -1);
      memory.beck_calls = lead_int(actions, index, "bect", kParamInt, -1);
    }
    if (state == 0) {
      if (memory.beck_after < context.tick && (memory.beck_calls == -1 || memory.beck_calls > 0)) {
        if (auto done = activate_listed_actions(actions, index, "beck", context); !done) {
          return std::unexpected(std::move(done.error()));
        }
        memory.beck_after = lead_next_call(actions, index, "debe", kLeadBeckDelaySite, context);
        if (memory.beck_calls > 0) --memory.beck_calls;
      }
    } else if (auto ordered = order_leader(destination); !ordered) {
      return std::unexpected(std::move(ordered.error()));
    }
  }

  // 11. Keep the memory.
  memory.state = state;
  write_memory();
  return MapActionResult{0};
}

}  // namespace tamarack::sim
