#include "tamarack/sim/visibility.hpp"

namespace tamarack::sim {

// Completed by the unit-visibility code: until then nothing fades.
EngineResult<void> fade_out_monster(EngineWorld&, std::uint64_t, common::TagId, std::int32_t, EngineRng) { return {}; }

}  // namespace tamarack::sim
