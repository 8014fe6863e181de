#pragma once
// Projectile groups ('prgr'): a burst of projectiles launched at once (sparks, debris, a death
// spray, a splash, a volley). Part by part a group draws how many members to launch and which
// projectile each one is, and makes them with new_projectile through an engine host. Also the
// splash group of a projectile entering media.

#include <array>
#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct ProjectileTag;
}  // namespace tamarack::tag

namespace tamarack::sim {

class EngineHost;

// Error codes.
inline constexpr std::uint32_t kGroupNotLoadedSite = 158;
inline constexpr std::uint32_t kNegativePartCountSite = 157;
inline constexpr std::uint32_t kMemberNotLoadedSite = 14;
inline constexpr std::uint32_t kGroupSourceNotModelledSite = 15;
inline constexpr std::uint32_t kGlobalProjectileNotLoadedSite = 11;
inline constexpr std::uint32_t kMediaGroupMissingSite = 237;
inline constexpr std::uint32_t kMediaDefinitionMissingSite = 238;

// Group request flags.
inline constexpr std::uint32_t kGroupUseDirection = 0x01;    // members fly along the request's direction
inline constexpr std::uint32_t kGroupAtPoint = 0x02;         // members start at the request's point
inline constexpr std::uint32_t kGroupGlobalMembers = 0x04;   // members become the global projectile
inline constexpr std::uint32_t kGroupStateFour = 0x08;       // member request flag 0x08
inline constexpr std::uint32_t kGroupTargetPoint = 0x10;     // member request flag 0x02; a quiet launch
inline constexpr std::uint32_t kGroupShapeEvents = 0x20;     // member request flag 0x01 for shape events 8, 9
inline constexpr std::uint32_t kGroupStagger = 0x80;         // members wait 0 to 29 ticks
inline constexpr std::uint32_t kGroupSkipHeavy = 0x100;      // skip members with definition flag 0x8000

// The global projectile group flag 4 turns members into.
inline constexpr common::TagId kGlobalProjectile("indc");

struct GroupRequest {
  std::uint32_t flags = 0;
  common::TagId group;  // its 'prgr' tag
  std::uint32_t parent_object = 0xFFFFFFFF;  // every member's parent object
  std::uint32_t source_object = 0xFFFFFFFF;  // the object the group comes from
  WorldPoint point;
  std::int32_t aim_length = 0;  // 256 = the members' full speed
  std::uint16_t owner = 0xFFFF;  // monster index
  std::array<std::int16_t, 3> direction{};
  // The group's source described by the caller (a thing the host cannot find, such as a fade
  // record); without it the host is asked for the source object.
  std::optional<ObjectSnapshot> likeness;

  friend bool operator==(const GroupRequest&, const GroupRequest&) = default;
};

// One part of a group as a member reads it.
struct GroupPartValues {
  std::uint32_t flags = 0;  // 0x1 start at the source's point, 0x2 on the surface
  std::int16_t height_low = 0;  // 1/256 of the source's key-point span
  std::int16_t height_delta = 0;
};

// The four draw sites of a member: height, x, y and stagger.
using MemberSites = std::array<std::uint32_t, 4>;
inline constexpr MemberSites kFirstProjectileSites = {13, 17, 16, 12};
inline constexpr MemberSites kSecondProjectileSites = {213, 215, 214, 212};

// The source's spread and two height offsets: the key point it carries, else its current
// sequence's times its scale; zero without a sequence.
std::array<std::int16_t, 3> group_source_key_point(const EngineHost& host, const ObjectSnapshot& source);

// What every projectile a group or a release makes takes from the request: its direction (the
// request's with flag 0x1, else away from the request's point at its speed), its flags and
// definition (flag 0x4 the global projectile: "group flag 4: the global projectile {} not
// loaded" (11); 0x8, 0x10, 0x20 for classes 8 and 9), and its owner (the source's, then the
// request's override unless option 0x20).
std::array<std::int16_t, 3> group_member_direction(const GroupRequest& request, const WorldPoint& start);
EngineResult<std::uint16_t> group_member_flags(const TagTables& tables, const GroupRequest& request,
                                               const tag::ProjectileTag& definition, common::TagId& member_definition);
void group_member_owner(const EngineHost& host, const GroupRequest& request, const ObjectSnapshot& source,
                        ProjectileRequest& member);

// Launches the group: its mesh effect and events, then each part's members. Members made before
// an error stay in the world.
EngineResult<void> new_projectile_group(EngineHost& host, const GroupRequest& request);

// One member of projectile `projectile` from `source` (kind byte 2 monster, 3 flying record,
// 4 object; state 2 none).
EngineResult<void> spawn_group_member(EngineHost& host, const GroupRequest& request, const ObjectSnapshot& source,
                                      const GroupPartValues& part, common::TagId projectile, const MemberSites& sites);

// A monster's group spawn as the engine tick asks for it: the group launched from the monster's
// object at its point, with the monster as owner. The host's generator is the one drawn from.
struct ProjectileGroupSpawn {
  common::TagId group;
  std::uint32_t owner_handle = 0;
  std::uint32_t source_handle = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint64_t monster = 0;

  friend bool operator==(const ProjectileGroupSpawn&, const ProjectileGroupSpawn&) = default;
};

EngineResult<void> new_projectile_group(EngineHost& host, EngineRng rng, const ProjectileGroupSpawn& spawn);

// The splash a projectile makes entering media of group type `type`; the media groups are the
// map's media definition's, none when the map has no media definition.
EngineResult<GroupRequest> media_splash_request(const std::optional<MediaSplashGroups>& media_groups,
                                                const ProjectileRecord& record, std::uint32_t type,
                                                std::int32_t media_height);

// Spawns the splash of `record` through the flight host of the world around it.
EngineResult<void> projectile_entered_media(SimWorld& world, const ProjectileRecord& record, std::uint32_t tick,
                                            std::uint32_t type);

}  // namespace tamarack::sim
