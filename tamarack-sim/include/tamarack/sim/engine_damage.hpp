#pragma once
// What a dying monster lets go before its record is handled: the death groups its monster tag
// names, the stone-death group, the objects it consumed (flying off as its ammunition) and the
// objects it carries; then kill_monster. The same projectile release serves the damage code and
// the carried objects. Also the removal of an object at rest and the statistics step of a kill.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/monster_deaths.hpp"
#include "tamarack/sim/monster_removal.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class EngineHost;

// The request group spawning and the projectile release read. Its `parent_object` is the owner
// the projectiles are given, `owner` the team override (0xFFFF none), `aim_length` the speed of a
// computed velocity and `direction` the given velocity.
using ProjectileSpawnRequest = GroupRequest;

// Request flags of a release (the group flags share their bits).
inline constexpr std::uint32_t kSpawnVelocityGiven = 0x01;
inline constexpr std::uint32_t kSpawnLocationGiven = 0x02;
inline constexpr std::uint32_t kSpawnGlobalProjectile = 0x04;
inline constexpr std::uint32_t kSpawnFlagEight = 0x08;
inline constexpr std::uint32_t kSpawnFlagTwo = 0x10;
inline constexpr std::uint32_t kSpawnShapeClass = 0x20;
inline constexpr std::uint32_t kSpawnStagger = 0x80;

// Error codes.
inline constexpr std::uint32_t kReleaseRecordWithoutObjectSite = 114;

// The stone-death group.
inline constexpr common::TagId kStoneDeathGroup = kMode13DeathGroup;

// What one released projectile reports: bit 0 of `created_flags` when a projectile was made,
// and its index.
struct ReleasedProjectile {
  std::uint32_t created_flags = 0;
  std::uint32_t projectile_index = 0;

  friend bool operator==(const ReleasedProjectile&, const ReleasedProjectile&) = default;
};

// The death request of a monster: flags 0x14 for a stoned monster (mode 13) without behaviour
// flag 0x2000000, 0x10 in mode 11, else 0; the death group given; owner and source its object;
// at its point and height; speed 40; no team override; no velocity.
ProjectileSpawnRequest monster_death_request(const Monster& monster, common::TagId group);

// The death of a monster at map load: its death group (tag byte 404, else 420), the stone-death
// group, its consumed objects as ammunition (tag byte 492), its inventory and the object in
// hand, then kill_monster with `kill_extra` (a record of kind 0 when none). Draws through the
// generator; the first error is returned and the later steps do not run.
EngineResult<void> start_monster_effects(EngineWorld& world, std::uint64_t monster,
                                         std::optional<MonsterMapRecord> kill_extra, EngineRng rng);

// Releases `count` projectiles of the ammunition; true when the release took place (also for a
// count of 0). False without ammunition, or with definition flag 0x40000 unless the ammunition is
// loaded, of class 8 or 9, and the request has flag 0x20. After each projectile whose created
// flags share a bit with `follow_up_mask`, a projectile whose definition names a tag at byte 120
// gets its follow-up marker: "sub_50e840: record {} has no object" (114) when its record is gone.
EngineResult<bool> release_projectiles(EngineHost& host, std::uint32_t definition_flags,
                                       std::optional<common::TagId> ammunition, std::int16_t count,
                                       const ProjectileSpawnRequest& request, std::uint32_t follow_up_mask);

// One released projectile: "proj {} not loaded" (14), "group source object {} not modelled"
// (15), "group flag 4: the global projectile {} not loaded" (11). Draws at 13, then 17 and 16
// when spread about the source, then 12 for a staggered one that was made.
EngineResult<ReleasedProjectile> spawn_released_projectile(EngineHost& host, const ProjectileSpawnRequest& request,
                                                           common::TagId projectile);

// Removes the first active object with the id (order kept) and its entry in the object map:
// "delete_object: object {} isn't at rest" (105) when there is none.
EngineResult<void> delete_object(EngineWorld& world, std::uint32_t identifier);

// The statistics of a kill: the death of the monster's row, or, for a monster under neutral
// control (state flag 0x10000000), from gameplay version 1721 behaviour flag 0x20000000 and the
// move of its count to row 0 with `value`.
void record_kill_statistics(EngineWorld& world, std::uint64_t monster, std::int32_t value);

}  // namespace tamarack::sim
