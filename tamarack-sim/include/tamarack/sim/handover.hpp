#pragma once
// Four small services beside the attack and effect code: handing monsters to another player,
// stepping a fade record's animation and retiring it when its timer runs out, collecting the
// map's ambient sound points at map load, and preloading the decoded projectile, group and
// object definitions a client view needs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct MeshMarker;
struct MarkerPaletteEntry;
struct ProjectileGroup;
struct ProjectileTag;
}  // namespace tamarack::tag

namespace tamarack::sim {

class SimTagSource;

inline constexpr std::size_t kGiveUnitsLimitOld = 30;
inline constexpr std::size_t kGiveUnitsLimit = 126;
inline constexpr std::int32_t kGiveUnitsLimitVersion = 1301;

inline constexpr std::int16_t kAmbientSoundMarker = 5;
inline constexpr std::size_t kMaxAmbientSoundPoints = 64;
inline constexpr std::uint16_t kFirstAmbientIdentifier = 1000;
inline constexpr std::uint16_t kFirstAmbientSerial = 0x8000;
inline constexpr common::TagId kClassAmbientSound("amso");

// Gives the issuing player's monsters among `ids` (at most 30 below gameplay version 1301, else
// 126) to `receiver`, in order; the first error of a change of owner stops and passes up. Gives
// the monsters handed over.
EngineResult<std::vector<std::uint64_t>> give_monsters_to_player(EngineWorld& engine, std::span<const std::uint16_t> ids,
                                                                 std::int32_t receiver, std::int32_t player);

// Steps the animation of the first fade record with the id; when its timer ran out (step code
// 0x8) the record leaves the list, its id joins the removed ids and the record is given back.
std::optional<GroupRecord> advance_fade_record(EngineWorld& engine, std::uint16_t id);

// The ambient sound points of the map's placements (kind 5, a definition in the palette that
// `has_ambient_sound` accepts), at most 64. Identifiers: the placement's own, else a running
// default from 1000; one already taken gives way to a serial counted from 0x8000.
std::vector<AmbientSoundPoint> collect_ambient_sound_points(
    std::span<const tag::MeshMarker> placements, std::span<const tag::MarkerPaletteEntry> definitions,
    const std::function<bool(common::TagId)>& has_ambient_sound);

// The definitions a client view has preloaded; owned by the caller.
struct ProjectilePreloadCache {
  std::map<common::TagId, std::shared_ptr<const tag::ProjectileTag>> projectiles;
  std::map<common::TagId, std::shared_ptr<const tag::ProjectileGroup>> groups;
  // By projectile id: the object the projectile names, with its collection sequence's extents.
  std::map<common::TagId, std::shared_ptr<const ProjectileAppearance>> objects;
};

// Loads the projectile with its group and object unless the cache holds it; the tag source
// answers from the newest archive first. Missing or undecodable tags are skipped.
void preload_projectile(ProjectilePreloadCache& cache, const SimTagSource& tags, const ShadingLookup& shading,
                        common::TagId id);
void preload_projectile_group(ProjectilePreloadCache& cache, const SimTagSource& tags, common::TagId id);

}  // namespace tamarack::sim
