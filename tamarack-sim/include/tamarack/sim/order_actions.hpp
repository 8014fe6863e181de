#pragma once
// What the scripted attack and move actions (`atta`, `move`) ask of the world besides the
// orders themselves: the monsters of a team or a class that may be targeted, and the charm that
// hands a monster to another player.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

struct EngineWorld;

// Error codes and draw sites of the attack action.
inline constexpr std::uint32_t kAttackWaypointSite = 36;
inline constexpr std::uint32_t kAttackObjectSite = 33;
inline constexpr std::uint32_t kAttackFadeObjectSite = 30;

// State flag of a charmed monster.
inline constexpr std::uint32_t kMonsterCharmed = 0x08000000;

// The attack action's "special" flag (the second command form; without "near", attack flag 0x02),
// kept by its big-endian code as the map data stores it.
inline constexpr common::FourCC kAttackSpecialFlag = common::FourCC::from_be(0x73706563);

// Monsters in index order, at most `limit`, that exist, are of team `team`, are not flagged 0x4
// or 0x1000 in their behaviour flags and are not left out of the AI's lists (attack-AI value
// 0x08).
std::vector<std::uint64_t> monsters_of_team(const EngineWorld& world, std::int16_t team, std::size_t limit);
// The same walk for monsters whose definition class is `monster_class`, outside `excluded_team`.
std::vector<std::uint64_t> monsters_of_class(const EngineWorld& world, std::int16_t monster_class, std::size_t limit,
                                             std::int16_t excluded_team);

// Gives the monster to `player` of another team; `flag` 1 gives it a fresh identifier.
EngineResult<void> charm_monster(MapActionContext& context, std::uint64_t monster, std::int16_t player,
                                 std::uint8_t flag);

}  // namespace tamarack::sim
