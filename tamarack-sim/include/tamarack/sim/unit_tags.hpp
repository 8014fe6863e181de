#pragma once
// Small readers of unit and player tags: a unit's collection reference, a copy of a collection's
// sequence table, the refresh of a cached unit colour when a player's colours change, and the
// 124-byte player record of a network game's shared data.

#include <array>
#include <cstdint>
#include <optional>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/sim_tag_source.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct PlayerColours;

inline constexpr std::uint32_t kUnitColourDrawSite = 86;
inline constexpr std::uint32_t kUnitTagMissingCode = 88;
inline constexpr std::uint32_t kUnitCoreMissingCode = 87;

// The collection a unit's 'core' tag names and the 16-bit value after it (the number of colour
// permutations).
struct UnitCollectionReference {
  common::TagId collection;
  std::uint16_t permutations = 0;

  friend bool operator==(const UnitCollectionReference&, const UnitCollectionReference&) = default;
};
// None when the 'unit' tag is missing or shorter than 8 bytes, or its 'core' tag is missing or
// names no collection.
std::optional<UnitCollectionReference> unit_collection_reference(const SimTagSource& source, common::TagId unit);

// A copy of the collection's sequence table, loaded into the world first (its loading error is
// returned); empty when the world still holds none for it.
EngineResult<SequenceTable> collection_sequences(EngineWorld& world, const SimTagSource& source,
                                                 common::TagId collection);

// Whether the collection's colour tables take the player's colours, for a unit whose 'core' tag
// is `core` and whose collection tag is `collection`.
bool collection_takes_player_colours(common::Bytes core, common::Bytes collection, const PlayerColours& colours);

// Re-decides the colour flag of the cached entry (unit, player) after the player's colours
// changed. Only an entry of that player whose flag is set is looked at; a player that is no
// longer valid, or has no colour record, clears it. Otherwise one draw at site 86 when the
// collection takes the colours, and the flag becomes that answer. "unit {} missing" (88), "core
// {} missing" (87, the core id), "core {}: no collection" (87, the unit id).
EngineResult<void> refresh_unit_colour(EngineWorld& world, const SimTagSource& source, common::TagId unit,
                                       std::int16_t player, EngineRng rng);

// One player of a network game as its shared data keeps it (124 bytes, big-endian).
inline constexpr std::size_t kNetworkPlayerRecordSize = 124;
struct PlayerRecord {
  std::int16_t word_0 = 0;
  std::int16_t word_2 = 0;
  std::int16_t flags = 0;    // at 4
  std::int32_t team = 0;     // at 8
  std::int32_t net_id = 0;   // at 12
  std::uint32_t word_24 = 0;
  std::uint16_t word_30 = 0;
  std::array<std::uint8_t, 32> name{};         // the 31 bytes at 44, then a terminating zero
  std::array<std::uint8_t, 16> colour_block{};  // at 108, kept as stored

  friend bool operator==(const PlayerRecord&, const PlayerRecord&) = default;
};
// None for fewer than 124 bytes.
std::optional<PlayerRecord> decode_player_record(common::Bytes bytes);

}  // namespace tamarack::sim
