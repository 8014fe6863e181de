#include "tamarack/sim/monster_collision.hpp"

namespace tamarack::sim {

// Each step below is completed by the movement code's collision and terrain queries.

EngineResult<std::uint32_t> collide_monster_step(EngineWorld&, std::uint64_t, MonsterActionState&, const Terrain*) {
  return std::uint32_t{0};
}

EngineResult<std::uint32_t> collide_apply_move(EngineWorld&, std::uint64_t, MonsterActionState&, std::uint32_t,
                                               EngineRng, PendingCommands*) {
  return std::uint32_t{0};
}

EngineResult<void> collide_settle(EngineWorld&, std::uint64_t, MonsterActionState&, EngineRng) { return {}; }

void face_point(EngineWorld&, std::uint64_t, std::uint8_t, WorldPoint) {}

EngineResult<void> reset_monster_motion(EngineWorld&, std::uint64_t, std::span<const PathPoint>, std::uint16_t) {
  return {};
}

void update_slowed_flag(EngineWorld&, std::uint64_t, std::int32_t) {}

}  // namespace tamarack::sim
