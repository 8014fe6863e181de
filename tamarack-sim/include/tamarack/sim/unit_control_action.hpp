#pragma once
// The `ctrl` map action: shows, hides, raises, equips, flags, heals, kills, deletes and hands over
// the units its subjects name, one effect per parameter in a fixed order (run_unit_control, in
// map_action_handlers.hpp). Here are the two operations around it that others may call.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

// Draw sites of the action.
inline constexpr std::uint32_t kUnitControlHeightSite = 463;
inline constexpr std::uint32_t kUnitControlVitalitySite = 464;

// Error codes of the action.
inline constexpr std::uint32_t kUnitControlUnknownParameter = 462;
inline constexpr std::uint32_t kUnitControlTeamWithoutEntry = 460;
inline constexpr std::uint32_t kUnitControlNegativeDesignated = 459;

// Death causes of the kill: a nonzero `kill` value, and 0.
inline constexpr std::int32_t kUnitControlKillCause = 39;
inline constexpr std::int32_t kUnitControlQuietKillCause = 38;

// What the flag parameters do to the state flags (word 1) and the behaviour flags (word 2):
// word = (word AND and) OR or.
struct UnitControlFlagMasks {
  std::uint32_t and1 = 0xFFFFFFFF;
  std::uint32_t or1 = 0;
  std::uint32_t and2 = 0xFFFFFFFF;
  std::uint32_t or2 = 0;

  friend bool operator==(const UnitControlFlagMasks&, const UnitControlFlagMasks&) = default;
};

// The masks of `user`, `dnat`, `cnba`, from 1801 `ngtf`, `mamb`, `hdcf`, and of `igno` given
// false, read from the action's parameters (links followed).
UnitControlFlagMasks unit_control_flag_masks(std::int32_t gameplay_version, const MapActions& actions,
                                             std::size_t index);

// Kills the units (cause 39 for a nonzero `kill_value`, else 38; from 1511 recorded in the
// statistics when the action has `dele`) while no map-action record is reachable from the world.
EngineResult<void> kill_units_keeping_map_actions(MapActions& actions, std::size_t index, MapActionContext& context,
                                                  std::span<const std::uint64_t> units, std::int32_t kill_value);

}  // namespace tamarack::sim
