#include "tamarack/sim/engine_seams.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_queries.hpp"

namespace tamarack::sim {

}  // namespace tamarack::sim
