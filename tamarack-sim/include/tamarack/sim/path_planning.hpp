#pragma once
// What the engine asks of path planning: the request a monster's path is planned from, the
// periodic planner of walking monsters and the route planner of the hooks. The planners arrive
// with the movement code; until then they plan nothing, so a monster keeps the path it has.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// A monster's place and shape for spatial queries: its position, facing and the key values of
// its current sequence (entry 0 for an index past the table; zeros without a table).
struct MonsterShape {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t facing = 0;
  std::int32_t height = 0;
  std::array<std::int16_t, 3> key_values{};

  friend bool operator==(const MonsterShape&, const MonsterShape&) = default;
};

MonsterShape monster_shape_record(const EngineWorld& world, std::uint64_t monster);

struct PathRequest {
  std::uint64_t flags = 0;  // flags in the low half, flags2 in the high half
  std::uint16_t monster = 0;
  std::uint16_t definition = 0;
  std::uint16_t model_handle = 0;
  std::uint16_t target = 0xFFFF;
  std::uint32_t target_value = 0;
  std::int16_t altitude = 0;
  std::uint16_t order_word = 0;
  std::uint8_t team = 0;
  std::uint8_t mode = 0;
  MonsterShape shape;

  friend bool operator==(const PathRequest&, const PathRequest&) = default;
};

// What the planner reads and may change besides the path.
struct PathPlanState {
  PathPoint target;
  std::int16_t order_marker = 0;
  bool keep_walking = false;  // flags bit 7
  bool second_flag = false;   // flags2 bit 20
};

struct PlannedPath {
  std::vector<PathPoint> points;
};

// The periodic planner of a walking monster: a path, or none (the monster keeps what it has).
EngineResult<std::optional<PlannedPath>> plan_monster_path(EngineWorld& world, const PathRequest& request,
                                                           std::uint16_t order_facing,
                                                           std::optional<PathPoint> waypoint, PathPlanState& io);

struct PlannedRoute {
  std::vector<PathPoint> points;
  std::uint32_t extra_word = 0;
  bool keep_walking = false;
  bool second_flag = false;
};

// The hooks' route planner: marches toward the request's target and runs the pathfinder; on
// success the state takes the planned start point and its new heading. None: no route.
EngineResult<std::optional<PlannedRoute>> plan_route(EngineHookContext& context, MonsterActionState& state,
                                                     const PathRequest& request);

}  // namespace tamarack::sim
