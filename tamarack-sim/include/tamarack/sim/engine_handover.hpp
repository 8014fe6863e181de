#pragma once
// Moving state across the boundary between the world and engine code: the world's projectile
// list and generator go into the detached engine part for an engine call and come back after it;
// the units' movement models are handed to the engine as its state list and written back into
// the world's extras, re-keyed when the engine changed ids; the engine's solid-object list is
// rebuilt from the projectiles; the groups the engine launched become events. The engine step,
// the map-action step, the flag step and the group order run these in their fixed orders.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/decoded_command.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Moves the world's projectile list into the engine part (dropping what the engine held there)
// and empties the engine's solid-object list.
void take_engine_lists(SimWorld& world);
// Moves the list back, forgets the records the engine removed, and rebuilds the solid objects.
void return_engine_lists(SimWorld& world);

// Rebuilds the engine's solid-object list (keeping its storage) from every listed, then every
// handed-off, projectile that has a body and is solid (flag 0x400 set, 0x200 clear); extents are
// scale × the sequence's sizes >> 8 (0 without a sequence). The list is no longer stale.
void refresh_solid_objects(SimWorld& world);

// The groups the engine launched become ProjectileGroupLaunched events of `tick`; listed
// projectiles not yet numbered take the next sequence numbers (from 1) and the tick.
void emit_engine_notices(SimWorld& world, std::uint32_t tick);

// After engine code: the engine's id changes moved into the extras (unless the new id has an
// entry), the saved states written back as the units' movement models, the state list emptied,
// and the extras of new monsters built.
void rekey_monster_extras(SimWorld& world);

// The engine step of a tick: movement models handed over, the engine tick run on the detached
// engine part with the world's generator (the world holds 0 meanwhile) and the world as host,
// everything put back, events numbered, the states written back with their render-space
// position, height, class code, facing and engagement, and the vanished units pruned. The tick's
// error becomes the world's (the first one wins).
void run_engine_step(SimWorld& world, std::uint32_t tick);

// The map-action step (every 32nd tick): the same hand-over around the map actions' step, with
// the listed units' ids (sorted as signed 16-bit numbers) handed to the engine.
void run_map_action_step(SimWorld& world, std::uint32_t tick);

// The flag update of the engine, given the tick, the tick + 1 and the generator; it leaves an
// error in the engine's pending warning.
using FlagUpdate = std::function<void(EngineWorld&, std::uint32_t, std::uint32_t, EngineRng)>;
// The flag step in its full form: the map-action step's hand-over around the flag update, its
// error held, then the pending constructions.
void run_flag_step(SimWorld& world, std::uint32_t tick, const FlagUpdate& update);

// The movement order of the command executor: the listed units (by id) are ordered along the
// waypoints as the header says (with the command's formation centre when it carries one), with
// the hand-over around it; units with a movement model are set moving when their monster walks
// or their model is not idle.
void order_group_with_extras(SimWorld& world, std::span<const std::uint32_t> unit_ids,
                             std::span<const PathPoint> waypoints, const MovementHeader& header, std::int8_t player,
                             std::optional<PathPoint> centre);

}  // namespace tamarack::sim
