#pragma once
// Monsters changing hands and markers during play: a monster passing to another player (its
// statistics row, colours, attack-AI record and the local player's notices), a marker's current
// disabled bit, a marker's unit placed again, a unit made for a flying object's player, and the
// marking of marker units when a game with unit trading starts.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/map_data.hpp"

namespace tamarack::tag {
struct MeshMarker;
}  // namespace tamarack::tag

namespace tamarack::sim {

struct EngineWorld;

inline constexpr std::uint32_t kNotAPlayerSite = 108;
inline constexpr std::uint32_t kNoUnitRowSite = 109;
// Game events for the local player: one of its units went to another player, or came to it.
inline constexpr std::uint16_t kUnitGivenAwayEvent = 19;
inline constexpr std::uint16_t kUnitReceivedEvent = 20;

// Gives the monster to `new_owner`: nothing for -1, its own owner, a player that takes no units
// or a player without a fitting statistics row. "detach_monster: player {} isn't a player"
// (108) and "detach_monster: monster {} has no unit row" (109). Unless quiet, the local player
// hears of units it gave away or received.
EngineResult<void> detach_monster(EngineWorld& engine, std::uint64_t monster, std::int16_t new_owner,
                                  std::uint8_t quiet);

// The marker's disabled bit: the run-time state's when the marker id has one, else its own flag.
bool marker_disabled(const EngineWorld& engine, const tag::MeshMarker& marker);

// With unit trading allowed at the start of a game: the first monster of each unit marker (whose
// palette entry does not have flag 0x08) is marked as a marker unit.
void mark_marker_units_after_load(EngineWorld& engine);

// The placement context rebuilt from the kept map data (behaviours deferred); the world's
// definition index moves into it and must be moved back (return_definition_index).
MapLoadContext rebuild_load_context(EngineWorld& engine, const MapData& data);
void return_definition_index(EngineWorld& engine, MapLoadContext& context);

// Places the unit of one marker during play, at its stored position when it has one; gives the
// index of the first monster with the marker id (none for id 0). A placement error, or else the
// first warning the placement left, is returned.
EngineResult<std::optional<std::uint64_t>> place_marker_unit(EngineWorld& engine, const MapData& data,
                                                             const tag::MeshMarker& marker, EngineRng rng);

// A flying object that makes a unit for its player when it lands.
struct UnitCarrier {
  std::int16_t player = -1;
  std::uint16_t flags = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int16_t facing = 0;
  common::TagId collection;
  std::uint16_t permutation = 0;
  std::uint8_t model_state = 0;
};
inline constexpr std::uint32_t kSpawnWithoutMapDataSite = 289;
// The unit for the object's player (from version 1601, with the player's colours cached);
// a unit on impassable ground is queued for construction and its slot given. Without map data:
// "new_monster_at_location without the load's tags" (289).
EngineResult<std::optional<std::uint64_t>> spawn_unit_from_object(EngineWorld& engine, common::TagId unit,
                                                                  const UnitCarrier& object, EngineRng rng);

}  // namespace tamarack::sim
