#pragma once
// The legion: up to six groups of units moved as one body along a line (or parked around a
// centre), each on its own slot of the legion's shape, turned toward the most threatening enemy.
// It switches between moving and attacking, alerts allied legions when it attacks and gives up
// when it is pushed back to its start. Its state lives in the runtime's legion table.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

struct EngineWorld;

using LegionGroup = LegionState::LegionGroup;

// Bits of LegionState::flags.
inline constexpr std::uint32_t kLegionInitialised = 0x01;
inline constexpr std::uint32_t kLegionPushedBack = 0x02;
inline constexpr std::uint32_t kLegionEnemyInRange = 0x04;
inline constexpr std::uint32_t kLegionLosses = 0x10;
inline constexpr std::uint32_t kLegionAlerted = 0x20;
inline constexpr std::uint32_t kLegionCircle = 0x40;

inline constexpr std::size_t kLegionMaxGroups = 6;
inline constexpr std::size_t kLegionMaxUnits = 60;

// Error codes: an `alli` value naming no action, a group without its unit action, a guarded
// group past the six.
inline constexpr std::uint32_t kLegionAllyMissingSite = 201;
inline constexpr std::uint32_t kLegionGroupUnitsMissingSite = 202;
inline constexpr std::uint32_t kLegionGuardOutOfRangeSite = 203;

// The state a fresh legion starts from, read from the action's parameters; none when `line` is
// not exactly two points or `coun` is missing or above 6.
std::optional<LegionState> set_up_legion(const MapActions& actions, std::size_t index,
                                         std::int32_t gameplay_version);

// What the threat scan found around the legion's reference point among the summaries in view
// that are neither its side nor allied.
struct LegionThreats {
  bool found = false;
  std::int32_t threat_x = 0;  // the smallest distance less reach
  std::int32_t threat_y = 0;
  std::int16_t threat_reach = 0;
  std::int32_t nearest_x = 0;  // the nearest by distance less radius, a stronger one preferred
  std::int32_t nearest_y = 0;
  std::int16_t nearest_strength = 0;
  std::int32_t nearest_margin = 0;

  friend bool operator==(const LegionThreats&, const LegionThreats&) = default;
};
LegionThreats scan_legion_threats(const EngineWorld& engine, const LegionState& state, std::int16_t side);

// The `legi` handler: result 0 or deactivate, never succeeded. The state is stored only when an
// execution completes.
EngineResult<MapActionResult> update_legion_action(MapActions& actions, std::size_t index,
                                                   MapActionContext& context);

}  // namespace tamarack::sim
