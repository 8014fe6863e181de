#include "tamarack/sim/projectile_flight.hpp"

namespace tamarack::sim {

// Completed by the flight code.
EngineResult<FlightStep> flight_step_projectile(SimWorld&, ProjectileRecord&, std::uint32_t) { return FlightStep{}; }

}  // namespace tamarack::sim
