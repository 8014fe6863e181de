#pragma once
// The engine's walking machine, written against the hooks only so that the engine tick and the
// combat code share it: a path of waypoints, turning toward the current one at the turn rate,
// stepping forward at a speed that depends on the terrain under the monster, and handing the
// decision of what comes next to next_mode when the path ends.

#include <cstdint>
#include <span>

#include "tamarack/sim/engine_hooks.hpp"

namespace tamarack::sim {

inline constexpr std::uint16_t kNoArrivalAction = 0xFFFF;
// Within this distance a point counts as reached without walking (unless flags bit 7 is set).
inline constexpr std::int32_t kCloseEnough = 84;

// After a started mode: the mode copy, and on a new sequence the frame bytes with the step flag
// cleared.
void record_mode_start(MonsterActionState& state, std::uint8_t mode, const ModeStart& start) noexcept;
void clear_velocities(MonsterActionState& state) noexcept;
// The body's motion values are the state's velocity: x and y in the signed halves of A (x low),
// the height in B.
void velocities_from_body(MonsterActionState& state, const BodyRecord& body) noexcept;
void velocities_to_body(const MonsterActionState& state, BodyRecord& body) noexcept;
// Empties the path, clears flags bits 5 and 7 and flags2 bit 20 and the pending route.
void stop_walk(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
// Modes 1, 2, 3 and 8 stop the walk when they start.
constexpr bool mode_stops_walk(std::uint8_t mode) noexcept { return mode < 16 && ((0x10Eu >> mode) & 1u) != 0; }

// Starts the mode and records it (no other change).
EngineResult<void> start_and_record(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                                    std::uint8_t mode, std::uint8_t source, std::uint8_t value);

// Starts a mode, resolving mode 4 to the monster's walking mode (nothing starts when that is 0
// and walking is blocked); records it, clears the velocities and stops the walk for 1, 2, 3, 8.
EngineResult<void> start_monster_mode(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                                      std::uint8_t mode, std::uint8_t source, std::uint8_t value);
// Mode 1 with the path cleared and flags bit 12 cleared.
EngineResult<void> stop_monster(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
// A new path (path_flags bit 0 loop, bits 0 and 1 ping-pong); a single point equal to the
// position keeps the old path.
void set_monster_path(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                      std::span<const PathPoint> points, std::uint16_t path_flags, std::uint16_t final_facing,
                      std::uint16_t arrival_action);
// Aims at the point and starts walking; false when it is close enough already.
EngineResult<bool> head_toward(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                               std::int32_t x, std::int32_t y);
// One tick of turning and stepping.
EngineResult<void> walk_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                             const Terrain* terrain);
// One tick of path following (run while flags bit 5 is set).
EngineResult<void> follow_path_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
// The current waypoint is reached.
EngineResult<void> advance_waypoint(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
// The path has ended: next_mode decides.
EngineResult<void> finish_path(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);

// The bonus a walker in variant 19 gets on `speed`: the whole speed without the bonus flag,
// else speed × (percent / 100.0) in double precision (quotient first), truncated and saturated,
// or speed / 5 for a percent that is not positive.
std::int32_t variant_19_bonus(std::int32_t speed, bool bonus_flag, std::int8_t percent) noexcept;

}  // namespace tamarack::sim
