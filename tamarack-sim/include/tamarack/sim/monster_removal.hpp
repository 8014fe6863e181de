#pragma once
// Taking a monster out of play: every record that points at it lets go (the monsters attacking
// it choose again), its slot is freed so that later steps see id 0 and the deleted mark, and a
// killed monster may be made again at its marker.

#include <cstdint>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

// Error codes.
inline constexpr std::uint32_t kDeleteMapActionWithoutListSite = 107;
inline constexpr std::uint32_t kMadeAgainWithoutMarkersSite = 219;
inline constexpr std::uint32_t kMadeAgainNotATeamSite = 220;

// Gameplay versions: guard entries let go; (monster, value) entries and map-action bindings go
// with the monster; a flag-0x20 marker makes its monster again even when it was marked not to.
inline constexpr std::int32_t kReleaseGuardsVersion = 1701;
inline constexpr std::int32_t kDeleteBindingsVersion = 1721;
inline constexpr std::int32_t kMadeAgainAlwaysVersion = 1696;

// The world option that makes killed monsters again.
inline constexpr std::uint32_t kOptionMonstersMadeAgain = 0x100000;

// The engine event of a commanded monster that was deleted (its word is the monster index).
inline constexpr std::uint8_t kCommandedMonsterDeletedEvent = 15;

// Marker flags a killed monster's record is read for: 0x20 made again, 0x40 restored later
// instead, 0x80 (with 0x20) its last place kept for the marker, 0x100 registered as new.
inline constexpr std::uint32_t kMarkerMadeAgain = 0x20;
inline constexpr std::uint32_t kMarkerRestoredLater = 0x40;
inline constexpr std::uint32_t kMarkerKeepsPlace = 0x80;
inline constexpr std::uint32_t kMarkerRegistersNew = 0x100;

// A monster's map record: kind 0 (no marker placed it) or 1 (its marker, with the stored place
// of an earlier death already applied).
struct MonsterMapRecord {
  std::uint8_t kind = 0;
  tag::MeshMarker marker;

  // The word the marker stores beside its facing (big-endian at byte 26 of its extra bytes).
  std::uint16_t word() const noexcept;
};

// The record of the marker that placed the monster (its id is the marker's identifier).
MonsterMapRecord find_monster_map_record(const EngineWorld& world, std::uint64_t monster);

// Lets every record pointing at the context's monster go. Its attackers choose a new target (mode
// 1, then 2) in index order, take their second target, or go idle.
EngineResult<void> release_monster_references(EngineHookContext& context);

// Removes the fade record linked to the monster, if any, and gives its model handle back.
void drop_linked_fade_record(EngineWorld& world, std::uint64_t monster);

// Releases the monster's references and frees its slot: id 0, deleted mark 1, object id back to
// the free ids, movement model dropped. From gameplay 1721 a map-action binding without any
// map-action list gives "delete_monster: {} has a map action, but the stage has none" (107).
EngineResult<void> delete_monster(EngineHookContext& context);

// Deletes the monster and, as its map record and the world's options say, makes it again from its
// marker: "kill_monster: {} made again, of team {}, which isn't a team" (220), "kill_monster: {}
// made again without the load's markers" (219).
EngineResult<void> kill_monster(EngineHookContext& context, const MonsterMapRecord& record);

}  // namespace tamarack::sim
