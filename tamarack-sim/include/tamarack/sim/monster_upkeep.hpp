#pragma once
// Operations on the world's monsters that other parts call: the ground passability of the
// monsters near a cell after the ground changed, and the two setters of a deer's ambient state.

#include <cstdint>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Recomputes the passability byte of every monster whose cell lies within one cell of (column,
// row), clamped to the terrain; marks it (flags bit 0x20) and lists it in passability_changes.
void refresh_monster_passability(EngineWorld& engine, std::int32_t column, std::int32_t row);

// A deer holds where it is for `time` ticks (spooked bit set). A monster index past the list, or
// a monster whose ambient kind is not the deer's, is left alone.
void set_monster_ambient_hold(EngineWorld& engine, std::uint64_t monster, std::int32_t time);
// A deer heads for (x, y), calm, for `time` ticks.
void set_monster_ambient_target(EngineWorld& engine, std::uint64_t monster, std::int32_t x, std::int32_t y,
                                std::int32_t time);

}  // namespace tamarack::sim
