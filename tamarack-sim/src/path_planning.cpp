#include "tamarack/sim/path_planning.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/path_search.hpp"
#include "tamarack/sim/spatial_grid.hpp"

namespace tamarack::sim {

MonsterShape monster_shape_record(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("shape of a monster past the list");
  const Monster& m = world.monsters[monster];
  MonsterShape shape;
  shape.x = m.x;
  shape.y = m.y;
  shape.facing = m.facing;
  shape.height = m.body.height;
  const std::span<const SequenceEntry> table = sequence_table_entry(world, m.body.collection_id);
  if (!table.empty()) {
    const std::size_t index = m.body.sequence_index < table.size() ? m.body.sequence_index : 0;
    shape.key_values = table[index].key_values;
  }
  return shape;
}

SteeringRequest steering_request_of(const PathRequest& request) noexcept {
  SteeringRequest s;
  s.flags = static_cast<std::uint32_t>(request.flags);
  s.flags2 = static_cast<std::uint32_t>(request.flags >> 32);
  s.definition = static_cast<std::int16_t>(request.definition);
  s.object_id = request.model_handle;
  s.target_index = request.target;
  s.ignored_id = static_cast<std::int16_t>(request.target_value & 0xFFFFu);
  s.ignored_aux = static_cast<std::int16_t>(request.target_value >> 16);
  s.step_height = request.altitude;
  s.order_word = static_cast<std::int16_t>(request.order_word);
  s.team = request.team;
  s.mode = request.mode;
  return s;
}

EngineResult<SteeringState> movement_hook(const EngineWorld& world, const PathRequest& request, MovementModel& model,
                                          PathPoint goal) {
  const WorldModel view(world);
  const std::optional<ResolvedTarget> context = view.pathing_context(request.monster);
  const EnginePathCallbacks callbacks(context ? context->world : nullptr, request.monster);
  const auto radius = static_cast<std::int16_t>(monster_definition(world, request.monster).word_42);

  GridPathRequest search;
  search.start_x = model.x;
  search.start_y = model.y;
  search.goal_x = goal.x;
  search.goal_y = goal.y;
  search.blocked_types = model.terrain_mask;
  EngineResult<PathResult> found = find_path(view.passability_map(), callbacks, search, true, radius);
  // No path makes the goal the start; the second search then ends in the start's own cell.
  while (found && found->retry) found = find_path(view.passability_map(), callbacks, search, true, radius);
  if (!found) return std::unexpected(found.error());
  model.path_point = PathPoint{found->x, found->y};
  model.path_partial = found->partial;

  SteeringPoint point;
  point.detour_obstacle = model.detour_obstacle;
  point.detouring = model.detouring;
  point.side_zero = model.side_zero;
  auto steered = plan_steering(view, steering_request_of(request), model.heading, model.path_point, point);
  if (!steered) return std::unexpected(steered.error());
  model.steering_point = PathPoint{point.x, point.y};
  model.detour_obstacle = point.detour_obstacle;
  model.detouring = point.detouring;
  model.side_zero = point.side_zero;
  return steered;
}

EngineResult<std::optional<PlannedPath>> plan_monster_path(EngineWorld& world, const PathRequest& request,
                                                           MovementModel& model, PathPlanState& io) {
  if (model.path_index >= model.path.size()) return std::optional<PlannedPath>{};
  const auto steered = movement_hook(world, request, model, model.path[model.path_index]);
  if (!steered) return std::unexpected(steered.error());
  io.target = model.steering_point;
  PlannedPath planned;
  // Only the path log keeps the planned point; without one the list stays empty, allocating nothing.
  if (world.path_records) planned.points.push_back(model.steering_point);
  return std::optional<PlannedPath>{std::move(planned)};
}

EngineResult<std::optional<PlannedRoute>> plan_route(EngineHookContext& context, MonsterActionState& state,
                                                     const PathRequest& request) {
  const auto steered = movement_hook(context.world, request, state, PathPoint{state.target_x, state.target_y});
  if (!steered) return std::unexpected(steered.error());
  state.target_x = state.steering_point.x;
  state.target_y = state.steering_point.y;
  const std::int32_t dx = math::wrap_sub_i32(state.target_x, state.x);
  const std::int32_t dy = math::wrap_sub_i32(state.target_y, state.y);
  if (dx != 0 || dy != 0) state.heading = math::math_arctan2(dx, dy);
  const Monster& m = context.monster_record();
  PlannedRoute route;
  if (context.world.path_records) route.points.push_back(state.steering_point);
  route.keep_walking = (m.flags & bit(7)) != 0;
  route.second_flag = (m.flags2 & bit(20)) != 0;
  return std::optional<PlannedRoute>{std::move(route)};
}

}  // namespace tamarack::sim
