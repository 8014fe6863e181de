#include "tamarack/sim/terrain_copies.hpp"

namespace tamarack::sim {

// Completed by the movement code's media handling.
void refresh_terrain_copies(SimWorld&) {}

}  // namespace tamarack::sim
