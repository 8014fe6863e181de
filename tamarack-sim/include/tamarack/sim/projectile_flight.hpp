#pragma once
// What the world's whole-world runs and the projectile loader ask of the flight code: one flight
// step of a projectile taken out of the list. It arrives with the flight code; until then a step
// leaves the projectile flying unchanged.

#include <array>
#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

struct FlightStep {
  bool survives = true;
  std::optional<DetonationResult> result;
};

// One flight step of `projectile` (taken out of the world's list), from its own position with no
// second target.
EngineResult<FlightStep> flight_step_projectile(SimWorld& world, ProjectileRecord& projectile, std::uint32_t context);

}  // namespace tamarack::sim
