#pragma once
// The `tuni` action's named steps: the area filters that narrow its unit list, the terrain test
// and the reading of its unit conditions ("sele", "taun", "ammo", "mana", "exp>", "chr>",
// "hei>"). The handler itself, run_test_units, is declared with the other handlers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/unit_conditions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Keeps, in order, the units whose inside-ness of the polygon (`xy` as (x, y) vertex pairs, the
// last edge back to the first when `closed`) differs from `reverse`; with `ignore_flagged` units
// whose second flag word has bit 0x4 are dropped first.
void retain_units_in_polygon(std::vector<std::uint64_t>& units, const EngineWorld& world,
                             std::span<const std::int32_t> xy, bool closed, bool reverse, bool ignore_flagged);

// Keeps, in order, the units still in play (and, with `ignore_flagged`, without bit 0x4 of the
// second flag word) whose (distance to the centre < radius) differs from `reverse`.
void retain_units_in_circle(std::vector<std::uint64_t>& units, const EngineWorld& world, std::int32_t centre_x,
                            std::int32_t centre_y, std::int32_t radius, bool reverse, bool ignore_flagged);

// Whether every unit stands on one of the action's "terr" types: passes without the parameter,
// without units or without a listed type in 0..15. Without a terrain grid every unit is on type
// 0; otherwise the type is that of the triangle of the unit's cell (clamped to the grid) it
// stands in.
bool units_on_terrain(const MapActions& actions, std::size_t index, std::span<const std::uint64_t> units,
                      const EngineWorld& world);

// The unit conditions an action asks for, read through its parameters (links followed): none
// when it asks nothing. "sele" counts only in game mode 2; "chr>" and "hei>" from gameplay
// version 1511 on, and only when none of "ammo", "mana" and "exp>" is given.
std::optional<ConditionThresholds> unit_condition_thresholds(std::uint16_t game_mode, std::int32_t gameplay_version,
                                                             const MapActions& actions, std::size_t index);

}  // namespace tamarack::sim
