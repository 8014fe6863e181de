#include "tamarack/sim/movement_commands.hpp"

namespace tamarack::sim {

// Completed by the command code.
EngineResult<void> command_monster_group(EngineWorld&, std::span<const std::uint64_t>, std::uint32_t,
                                         const GroupOrderTarget&, std::uint32_t, std::int32_t) {
  return {};
}

}  // namespace tamarack::sim
