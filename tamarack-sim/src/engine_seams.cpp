#include "tamarack/sim/engine_seams.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_queries.hpp"

namespace tamarack::sim {

// Completed by the lightning code.
EngineResult<LightningStarted> start_lightning_bolt(EngineWorld&, EngineRng, const LightningRequest&) {
  return LightningStarted{};
}

// Completed by the weather code.
EngineResult<std::uint16_t> particle_system_intensity(const ParticleSystem&, const WorldPoint&, std::int32_t,
                                                      std::int32_t) {
  return std::uint16_t{0};
}

// Completed by the colour code.
EngineResult<void> refresh_colour_owner(EngineWorld&, std::int16_t, common::TagId, const EngineTagTable&, EngineRng) {
  return {};
}

}  // namespace tamarack::sim
