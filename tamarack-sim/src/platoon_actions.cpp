#include "tamarack/sim/platoon_actions.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_writers.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/platoon_movement.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kPlatoonTypeCode = common::FourCC("plat").be();
constexpr std::uint32_t kSquadTypeCode = common::FourCC("squa").be();
// Formation and facing given.
constexpr std::uint64_t kSquadMoveFlags = 0x18;

thread_local std::optional<std::vector<WaypointOverrunRecord>> t_platoon_overrun_trace;

// The place of the first own parameter with that code and kind (any count).
std::optional<std::size_t> platoon_own_param(const MapAction& action, common::FourCC code, std::uint16_t kind) {
  for (std::size_t p = 0; p < action.params.size(); ++p) {
    if (action.params[p].code == code && action.params[p].kind == kind) return p;
  }
  return std::nullopt;
}

// The parameter's slots as its count allows.
std::vector<std::int32_t> platoon_param_slots(const MapActionParam& param) {
  const std::size_t n =
      std::min(param.values.size(), static_cast<std::size_t>(std::max<std::int16_t>(param.count, 0)) *
                                        map_action_param_slots(param.kind));
  return {param.values.begin(), param.values.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::optional<std::size_t> platoon_find_action(const MapActions& actions, std::int32_t value) {
  return find_map_action_by_id(actions, static_cast<std::int16_t>(value));
}

}  // namespace

EngineResult<void> register_platoon_squads(MapActions& actions, std::size_t platoon, MapActionContext& context) {
  if (actions.actions[platoon].type_code != kPlatoonTypeCode) return {};
  {
    MapAction& own = actions.actions[platoon];
    if (const auto p = platoon_own_param(own, "#squ", kParamAction)) {
      own.params.erase(own.params.begin() + static_cast<std::ptrdiff_t>(*p));
    }
  }
  set_map_action_param(actions, platoon, "#squ", kParamAction, {});
  const std::int32_t platoon_id = actions.actions[platoon].id;
  const MapActionParam* init = find_map_action_param(actions, platoon, 0, "init", true, kParamAction);
  if (init == nullptr) return {};
  // Executing a squad writes parameters: keep a copy of the list.
  const std::vector<std::int32_t> squads = platoon_param_slots(*init);
  for (const std::int32_t id : squads) {
    const auto squad = platoon_find_action(actions, id);
    if (!squad) continue;
    const std::array<std::int32_t, 1> owner{platoon_id};
    set_map_action_param(actions, *squad, "#owp", kParamAction, owner);
    if (auto ran = execute_map_action(actions, *squad, context); !ran) return std::unexpected(ran.error());
  }
  return {};
}

MapActionHandlerResult run_squad_action(MapActions& actions, std::size_t index, MapActionContext& /*context*/) {
  const auto owner_id = map_action_param_int(actions, index, "#owp", kParamAction);
  if (!owner_id) return 0;
  const auto owner = platoon_find_action(actions, *owner_id);
  if (!owner) return 0;
  MapAction& platoon = actions.actions[*owner];
  const auto p = platoon_own_param(platoon, "#squ", kParamAction);
  if (!p) return 0;
  MapActionParam& squads = platoon.params[*p];
  squads.values.push_back(actions.actions[index].id);
  squads.count = static_cast<std::int16_t>(squads.count + 1);
  return 0;
}

MapActionHandlerResult run_platoon_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  const std::int32_t platoon_id = actions.actions[index].id;
  const std::vector<MapActionParamRef> stat =
      map_action_param_refs(actions, index, kParamAnyCount, true, "stat", true, kParamAction);
  if (!stat.empty()) {
    const MapActionParamRef where = stat.front();
    const std::vector<std::int32_t> slots = actions.actions[where.action].params[where.param].values;
    std::optional<std::size_t> chosen;
    // A list without slots has nothing to draw: it is consumed like one naming no action.
    if (!slots.empty()) {
      const std::uint32_t d = engine_random(context.rng, kPlatoonStrategySite);
      const std::int32_t slot = slots[d % slots.size()];
      chosen = platoon_find_action(actions, slot & 0xFFFF);
    }
    MapAction& holder = actions.actions[where.action];
    holder.params.erase(holder.params.begin() + static_cast<std::ptrdiff_t>(where.param));
    if (chosen) {
      const std::array<std::int32_t, 1> restart{-1};
      set_map_action_param(actions, *chosen, "#sub", kParamInt, restart);
      const std::array<std::int32_t, 1> current{actions.actions[*chosen].id};
      set_map_action_param(actions, index, "#cst", kParamAction, current);
      if (auto registered = register_platoon_squads(actions, index, context); !registered) {
        return std::unexpected(registered.error());
      }
    } else {
      set_map_action_param(actions, index, "#cst", kParamAction, {});
    }
  }
  if (const auto current = map_action_param_int(actions, index, "#cst", kParamAction)) {
    if (const auto strategy = platoon_find_action(actions, *current)) {
      const std::array<std::int32_t, 1> owner{platoon_id};
      set_map_action_param(actions, *strategy, "#own", kParamAction, owner);
      if (auto ran = execute_map_action(actions, *strategy, context); !ran) return std::unexpected(ran.error());
      return 0;
    }
  }
  return kMapActionDeactivate;
}

EngineResult<void> move_squads_in_formation(MapActions& actions, std::size_t platoon, MapActionPoint target,
                                            std::uint16_t facing, MapActionContext& context) {
  if (actions.actions[platoon].type_code != kPlatoonTypeCode) return {};
  const auto centre = map_action_param_point_at(actions, platoon, "cent", 0);
  const auto platoon_facing = map_action_param_int(actions, platoon, "faci", kParamAngle);
  if (!centre || !platoon_facing) return {};
  const auto p = platoon_own_param(actions.actions[platoon], "#squ", kParamAction);
  if (!p) return {};
  const std::vector<std::int32_t> squads = platoon_param_slots(actions.actions[platoon].params[*p]);
  EngineWorld& engine = context.engine;
  const math::TrigTables& trig = math::trig_tables();
  for (const std::int32_t id : squads) {
    const auto squad = platoon_find_action(actions, id);
    if (!squad) continue;
    if (actions.actions[*squad].type_code == kSquadTypeCode) {
      std::vector<std::uint64_t> members;
      for (const std::int32_t value :
           map_action_param_values(actions, *squad, "subj", kParamMonster, kSquadMaxMembers)) {
        if (const auto monster = find_monster_by_id(engine, static_cast<std::uint16_t>(value))) {
          members.push_back(*monster);
        }
      }
      const auto form = map_action_param_int(actions, *squad, "form", kParamInt);
      const auto squad_centre = map_action_param_point_at(actions, *squad, "cent", 0);
      if (!members.empty() && form && squad_centre) {
        using math::wrap_add_i32;
        using math::wrap_mul_i32;
        using math::wrap_sub_i32;
        const std::int32_t dx = wrap_sub_i32(squad_centre->x, centre->x);
        const std::int32_t dy = wrap_sub_i32(squad_centre->y, centre->y);
        // The low ten bits of the shifted turn: the table index whatever the sign.
        const std::size_t i =
            static_cast<std::size_t>(math::asr_i32(wrap_add_i32(wrap_sub_i32(*platoon_facing, facing), 32), 6) & 1023);
        const std::int32_t c = trig.cosine[i];
        const std::int32_t s = trig.sine[i];
        const PathPoint destination{
            wrap_add_i32(target.x, math::asr_i32(wrap_add_i32(wrap_mul_i32(dx, c), wrap_mul_i32(dy, s)), 14)),
            wrap_add_i32(target.y, math::asr_i32(wrap_sub_i32(wrap_mul_i32(dy, c), wrap_mul_i32(dx, s)), 14))};
        const std::int32_t squad_facing = map_action_param_int(actions, *squad, "faci", kParamAngle).value_or(0);
        const std::uint64_t header =
            (std::uint64_t{static_cast<std::uint16_t>(squad_facing + facing)} << 32) |
            (std::uint64_t{static_cast<std::uint16_t>(*form)} << 16) | kSquadMoveFlags;
        const std::array<PathPoint, 1> route{destination};
        if (auto ordered = command_monster_group(engine, members, route, header, actions.actions[*squad].id,
                                                 engine.local_player);
            !ordered) {
          return std::unexpected(ordered.error());
        }
        continue;
      }
    }
    if (auto ran = execute_map_action(actions, *squad, context); !ran) return std::unexpected(ran.error());
  }
  return {};
}

EngineResult<std::int32_t> waypoint_segment_steps(const MapActions& actions, std::size_t strategy,
                                                  std::int32_t segment, std::int32_t fallback) {
  const auto waypoints = map_action_waypoints(actions, strategy);
  if (!waypoints) return fallback;
  const auto ends = waypoint_segment_ends(actions, strategy, *waypoints, segment);
  if (!ends) return std::unexpected(ends.error());
  const std::int32_t length = math::hypot_saturating(math::wrap_sub_i32(ends->second.x, ends->first.x),
                                                     math::wrap_sub_i32(ends->second.y, ends->first.y));
  std::int32_t steps = 1;
  if (length != 0) {
    if (const auto spacing = map_action_param_int(actions, strategy, "spac", kParamDistance)) {
      steps = *spacing == 0 ? 0 : math::trunc_div_i32(length, *spacing);
    } else {
      steps = length / kPlatoonDefaultSpacing;
    }
  }
  const auto n = static_cast<std::int32_t>(waypoints->size());
  if (n < segment && t_platoon_overrun_trace) {
    WaypointOverrunRecord record{strategy, segment, n, ends->first, ends->second, steps, {}};
    for (const MapActionParam& param : actions.actions[strategy].params) {
      record.params.push_back(
          fmt::format("{}/{}/{}", common::fourcc_display(param.code), param.kind, param.count));
    }
    t_platoon_overrun_trace->push_back(std::move(record));
  }
  return steps;
}

void waypoint_overrun_trace_enable() {
  if (!t_platoon_overrun_trace) t_platoon_overrun_trace.emplace();
}
void waypoint_overrun_trace_disable() noexcept { t_platoon_overrun_trace.reset(); }
std::vector<WaypointOverrunRecord> waypoint_overrun_trace_take() {
  if (!t_platoon_overrun_trace) return {};
  return std::exchange(*t_platoon_overrun_trace, {});
}

}  // namespace tamarack::sim
