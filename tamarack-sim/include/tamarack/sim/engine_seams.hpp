#pragma once
// Operations of the projectile, lightning and world-view code that the engine
// host and the world services call before that code exists. Each gives a neutral answer and
// draws nothing; the comment at each says what completes it.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/deterministic_hash.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/projectile_flight.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class EngineHost;
class FlightHost;

// The detonation of a projectile taken out of the list, with nothing struck, at the host's stamp
// as its tick (projectile_detonation.cpp): whether it survives to go back into the list.
EngineResult<FlightStep> fly_projectile_out(FlightHost& host, ProjectileRecord& projectile, std::int32_t stamp);

// The engine's area hit of the first monster with the unit id's low 16 bits, through the
// engine's damage code (unit_hits.cpp): its hit effect group when the hit shows one, else
// presence 0; a unit id no monster carries does nothing.
EngineResult<GroupReport> hit_unit_with_area_damage(SimWorld& world, std::uint32_t tick, const DamageRequest& request,
                                                    const DamageDefinition& definition, std::uint32_t unit_id,
                                                    std::int16_t amount, std::int16_t impulse);

}  // namespace tamarack::sim
