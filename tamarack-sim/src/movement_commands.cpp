#include "tamarack/sim/movement_commands.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_removal.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kRemovalKeeps = 0xBFFFFFE6u;

}  // namespace

EngineResult<void> remove_monster(EngineWorld& engine, std::uint64_t monster, EngineRng rng, std::uint8_t event_slot) {
  if (monster >= engine.monsters.size()) common::broken_invariant("remove_monster: monster past the list");
  const auto index = static_cast<std::uint32_t>(monster);
  clear_engagement(engine, monster);
  AttackAiState& record = attack_ai_state_mut(engine, monster);
  if (engine.ambient_group_monsters.erase(monster) != 0) {
    engine.engine_events.push_back(WorldEvent{0, MonsterAmbientLocalGroupOff{index}});
  }
  Monster& m = engine.monsters[monster];
  m.flags = (m.flags & kRemovalKeeps) | kMonsterRemoved;
  m.removal = 1;
  record.target = -1;
  record.ordered_target = -1;
  EngineHookContext context{engine, nullptr, rng, nullptr, monster, event_slot};
  return release_monster_references(context);
}

}  // namespace tamarack::sim
