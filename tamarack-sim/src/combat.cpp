#include "tamarack/sim/combat.hpp"

namespace tamarack::sim {

// Completed by the combat code (deaths and ownership changes); neutral until then.
EngineResult<void> kill_monster(MapActionContext&, std::uint64_t, std::int32_t, WorldPoint, std::int32_t) { return {}; }

EngineResult<void> change_monster_owner(MapActionContext&, std::optional<MovementModel>&, std::uint64_t, std::int16_t,
                                        std::uint8_t) {
  return {};
}

}  // namespace tamarack::sim
