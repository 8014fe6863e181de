#pragma once
// The data model of the objects monsters pick up, carry, use and drop, and the small lookups the
// rest of the carried-object code calls: the 16-bit projectile index that the ready and drop
// commands carry, an object's artifact, restoring and destroying objects across the world's
// object lists, finding the object a pick-up names, the definition refresh of a monster's
// movement model and the attack that throws the object in hand.
//
// The lists: the active objects are the world's `map_items` (EngineObject), the stored ones its
// scenery `objects` (their `excluded` byte is the taken byte, their projectile link the
// definition), the held ones `converted_projectiles` (HeldObject); the catalog is the tag
// tables' projectile table and the artifacts their artifact list. An object keeps its id (its
// body's model handle) through all of them.

#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster_header.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

using EngineObject = MapItem;
using HeldObject = ConvertedProjectile;

// Object flags.
inline constexpr std::uint32_t kObjectSpecial = 0x100000;

// Object states and carried bytes.
inline constexpr std::uint8_t kObjectAtRest = 4;
inline constexpr std::uint8_t kObjectSettling = 3;  // may be picked up like one at rest
inline constexpr std::uint8_t kObjectGone = 2;

// A projectile index that names nothing.
inline constexpr std::uint16_t kNoProjectileIndex = 0xFFFF;

// Candidate kinds.
inline constexpr std::uint8_t kPickUpWithoutDefinition = 0;
inline constexpr std::uint8_t kPickUpWithDefinition = 1;
inline constexpr std::uint8_t kPickUpNotAvailable = 2;

struct PickUpCandidate {
  std::uint8_t kind = kPickUpNotAvailable;
  common::TagId definition_id;
  bool special = false;
  std::uint8_t no_consume = 0;

  friend bool operator==(const PickUpCandidate&, const PickUpCandidate&) = default;
};

inline constexpr std::uint32_t kArtifactNotInDataSite = 23;
inline constexpr std::uint32_t kCarriedObjectNotAtRestSite = 26;
inline constexpr std::uint32_t kDefinitionChangeSite = 56;
inline constexpr std::uint32_t kPickUpOfNoListSite = 349;
inline constexpr std::uint32_t kProjectileNotInCatalogForArtifactSite = 371;

// The index of the projectile id: its first position among the map's ids, the added ids and the
// catalog's others (ascending by big-endian value); kNoProjectileIndex when it is in none of
// them or its position is 0x8000 or more.
std::uint16_t projectile_index(const EngineWorld& world, common::TagId projectile_id);
// The id at an index; none for an index with bit 0x8000 or past the end.
std::optional<common::TagId> projectile_at_index(const EngineWorld& world, std::uint16_t index);
// The index of the id, appending it to the added ids first when it has none.
std::uint16_t ensure_projectile_index(EngineWorld& world, common::TagId projectile_id);

// An artifact as a position in the world's artifact list and its tag bytes (valid while that
// list is unchanged).
struct ResolvedArtifact {
  std::int16_t index = -1;
  common::Bytes bytes;
};
// The projectile's artifact, none when its tag names none. Errors: "projectile {} isn't in the
// catalog" (371), "projectile {}: artifact {} isn't in the data" (23).
EngineResult<std::optional<ResolvedArtifact>> resolve_projectile_artifact(const EngineWorld& world,
                                                                          common::TagId projectile_id);

// The charges an artifact object gets when first taken into a hand: the artifact's base (signed
// 16-bit at 10) plus, when its extra (signed 16-bit at 12) is above 0, (draw(site) x extra) >> 16.
std::int16_t artifact_initial_charges(common::Bytes artifact, EngineRng rng, std::uint32_t site);

// Brings the object back into the active list: the first held record with the id, then the
// first untaken stored record with the id that has a definition (which is marked taken). Each
// addition sets the object-list-changed flags; an id held nowhere changes nothing.
void restore_object(EngineWorld& world, std::uint32_t object_id);

// The object's definition id field: in the active list, the held list, then the untaken stored
// records (none for one without a definition).
common::TagId* object_definition_slot(EngineWorld& world, std::uint32_t object_id);
const common::TagId* object_definition_slot(const EngineWorld& world, std::uint32_t object_id);

// Removes every record of the object from the active and held lists, marks every untaken stored
// record of it taken, and drops its extras.
void destroy_object(EngineWorld& world, std::uint32_t object_id);

// The object a pick-up names (object id compared sign-extended, and identifier), searched in the
// active list, the held list, the flight list (records not gone) and the untaken stored records,
// and whether it can be picked up. Error: "monster {}: picking up object {} of no list" (349) for
// a stored object without definition.
EngineResult<PickUpCandidate> find_carried_object(const EngineWorld& world, std::uint64_t monster,
                                                  std::int16_t object_id, std::int16_t identifier,
                                                  std::span<const ProjectileRecord> flight,
                                                  std::span<const HeldObject> held);

// The monster an artifact switches its carrier to (remapped by the world from gameplay 1721 on
// when the artifact asks for it); none when it names none.
inline constexpr std::uint32_t kArtifactRemapsMonster = 0x80000;
std::optional<common::TagId> remap_artifact_monster(const EngineWorld& world, common::Bytes artifact);

// Rebuilds the movement model's definition values when its definition is no longer the
// monster's. Error: "monster {}: a definition change to {}: {}" (56).
EngineResult<void> refresh_carried_object_definition(EngineWorld& world, std::uint64_t monster, MovementModel& model);

// The definition's movement values with the collection's sequence table (none without one).
EngineResult<MovementDefinition> movement_values_for_definition(const EngineWorld& world,
                                                                std::uint64_t definition_index,
                                                                common::TagId collection);

// Makes attack `slot` (a signed byte, clamped to the definition's attacks) of the monster's
// definition fire the object in hand's projectile, in the definition's shared attack list; gives
// that projectile. Error: "monster {}: the carried object isn't a projectile's at rest" (26).
EngineResult<common::TagId> set_carried_attack(EngineWorld& world, std::uint64_t monster, std::uint32_t slot);

}  // namespace tamarack::sim
