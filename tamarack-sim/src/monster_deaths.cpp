#include "tamarack/sim/monster_deaths.hpp"

#include <fmt/format.h>

#include "tamarack/sim/combat.hpp"

namespace tamarack::sim {

EngineResult<void> monster_death(EngineHookContext&, std::int32_t, WorldPoint, std::int32_t) { return {}; }

EngineResult<void> monster_death(MapActionContext&, std::uint64_t, std::int32_t, WorldPoint, std::int32_t) {
  return {};
}

std::uint32_t death_step_spawn_flags(const Monster&, const DeathStepHit&) noexcept { return 0; }
std::int32_t death_step_impulse(const DeathStepHit&) noexcept { return 0; }

EngineResult<void> spawn_death_group_by_id(EngineHookContext&, std::uint16_t, const DeathStepHit&) { return {}; }
EngineResult<void> release_held_objects_by_id(EngineHookContext&, std::uint16_t, const DeathStepHit&) { return {}; }
EngineResult<void> launch_inventory_by_id(EngineHookContext&, std::uint16_t, const DeathStepHit&) { return {}; }

EngineResult<bool> release_held_object(EngineHookContext&, const GroupRequest&, std::int32_t, HeldRelease) {
  return false;
}

EngineResult<void> replace_object(EngineWorld&, std::int32_t, std::int32_t) { return {}; }

EngineResult<void> fade_monster_out(EngineHookContext&) { return {}; }

EngineResult<void> fade_object(EngineWorld& world, std::uint64_t, std::uint8_t, std::int32_t) {
  if (world.gameplay_version < kFadeFirstVersion) {
    return std::unexpected(EngineError{fmt::format("fade_object of gameplay {}", world.gameplay_version), kFadeOfGameplaySite});
  }
  return {};
}

}  // namespace tamarack::sim
