#include "tamarack/sim/projectile_support.hpp"

namespace tamarack::sim {
}  // namespace tamarack::sim
