#pragma once
// The first half of every tick that runs: the delivery deadline of a networked world, the flight
// records rebuilt, the command script fed, the local orders converted, stamped, recorded and
// scheduled (or dropped in a replay, or left for the network driver), the random-state
// checkpoint, the commands of the tick executed and the one-time set-up announcement.

#include <cstdint>

#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kCheckpointTicks = 512;
inline constexpr std::int32_t kClampedGameplayVersion = 1852;
inline constexpr std::uint32_t kDeadlineLine = 1075;
inline constexpr std::string_view kDeadlineFile = "Gald2Code/gald.c";

// Gives the number of commands executed in the tick.
std::uint64_t prepare_tick(SimWorld& world, const TickServices& services = default_tick_services());

// Rebuilds the engine's flight-record table from the world's current objects: change records and
// free records sorted by record id (signed) then position, hand-off records in order, all
// overwriting; then the monsters under extra state, never overwriting.
void rebuild_flight_records(SimWorld& world);

}  // namespace tamarack::sim
