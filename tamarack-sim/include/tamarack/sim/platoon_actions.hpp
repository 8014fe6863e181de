#pragma once
// Platoons and their squads: a platoon picks one of its strategies at random, registers its
// squads and runs the strategy on every execution; a squad files itself with the platoon that
// owns it. Also the two operations the platoon movement uses: moving every squad in formation
// and the step count of an interpolated waypoint segment.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kPlatoonStrategySite = 357;
// The spacing of interpolation steps without "spac".
inline constexpr std::int32_t kPlatoonDefaultSpacing = 512;
// The most monsters a squad's "subj" gives.
inline constexpr std::size_t kSquadMaxMembers = 126;

// Rebuilds the platoon's "#squ" (emptied first) and executes every squad of its "init", which
// files itself; nothing for an action that is not a `plat`.
EngineResult<void> register_platoon_squads(MapActions& actions, std::size_t platoon, MapActionContext& context);

// Orders every squad of the platoon's "#squ" to its place in the formation around the target
// point and facing (squads without members, "form" or "cent", and other actions, are executed
// instead); nothing for an action that is not a `plat` with "cent" and "faci".
EngineResult<void> move_squads_in_formation(MapActions& actions, std::size_t platoon, MapActionPoint target,
                                            std::uint16_t facing, MapActionContext& context);

// The interpolation steps of waypoint segment `segment` of the strategy: the default without
// "wayp"; 1 for a segment of length 0; else length / "spac" (0 for "spac" 0), length / 512
// without it.
EngineResult<std::int32_t> waypoint_segment_steps(const MapActions& actions, std::size_t strategy,
                                                  std::int32_t segment, std::int32_t fallback);

// The per-thread record of segments asked for beyond the waypoint count; off by default.
struct WaypointOverrunRecord {
  std::size_t index = 0;
  std::int32_t segment = 0;
  std::int32_t waypoints = 0;
  MapActionPoint first;
  MapActionPoint second;
  std::int32_t steps = 0;
  std::vector<std::string> params;  // "code/kind/count" for each parameter of the action

  friend bool operator==(const WaypointOverrunRecord&, const WaypointOverrunRecord&) = default;
};
void waypoint_overrun_trace_enable();
void waypoint_overrun_trace_disable() noexcept;
std::vector<WaypointOverrunRecord> waypoint_overrun_trace_take();

}  // namespace tamarack::sim
