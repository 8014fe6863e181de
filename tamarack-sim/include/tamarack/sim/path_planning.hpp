#pragma once
// What the engine asks of path planning: the request a monster's path is planned from, the
// movement hook (the grid path search toward the monster's goal, then local steering toward the
// point it found), and the two planners that run it: the periodic planner of walking monsters
// and the route planner of the hooks.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/steering.hpp"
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

// The moving monster's steering input, from its path request: the attack-AI target word is the
// monster it heads for, the target's 32-bit value the object it ignores (id low, aux high), the
// altitude the step height.
SteeringRequest steering_request_of(const PathRequest& request) noexcept;

// One plan of the request's monster toward `goal`: the grid path search from the model's
// position (asked again while it says retry), then steering toward the point it found with the
// model's heading. The model keeps the search's point and partial flag, the steering point and
// the detour fields for the next plan. The lookups' and the search's errors unchanged.
EngineResult<SteeringState> movement_hook(const EngineWorld& world, const PathRequest& request, MovementModel& model,
                                          PathPoint goal);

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

// The periodic planner of a walking monster: toward its current waypoint (none past the path:
// the monster keeps what it has), the movement hook's steering point as its target and, listed
// only for the path log, its one-point path.
EngineResult<std::optional<PlannedPath>> plan_monster_path(EngineWorld& world, const PathRequest& request,
                                                           MovementModel& model, PathPlanState& io);

struct PlannedRoute {
  std::vector<PathPoint> points;
  std::uint32_t extra_word = 0;
  bool keep_walking = false;
  bool second_flag = false;
};

// The hooks' route planner: the movement hook toward the state's target; the state takes the
// steering point as its target and the heading toward it. The route is that one point (listed
// only for the path log), with the monster's flags bit 7 and flags2 bit 20 as they stand.
EngineResult<std::optional<PlannedRoute>> plan_route(EngineHookContext& context, MonsterActionState& state,
                                                     const PathRequest& request);

}  // namespace tamarack::sim
