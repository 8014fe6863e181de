#include "tamarack/sim/projectile_flight.hpp"

namespace tamarack::sim {

// Completed by the flight code.
EngineResult<FlightStep> flight_step_projectile(SimWorld&, ProjectileRecord&, std::uint32_t) { return FlightStep{}; }

// Completed by the flight code's appearance routine.
ProjectileAppearance build_projectile_appearance(const ObjectDefinition& object,
                                                 const std::array<std::uint16_t, 3>& shading) {
  return ProjectileAppearance{object.tag.tag_id, shading};
}

}  // namespace tamarack::sim
