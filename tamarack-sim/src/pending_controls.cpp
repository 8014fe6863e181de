#include "tamarack/sim/pending_controls.hpp"

namespace tamarack::sim {

void apply_pending_controls(SimWorld&) {}

}  // namespace tamarack::sim
