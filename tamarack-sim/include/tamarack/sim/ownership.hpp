#pragma once
// Monsters changing hands and markers during play: a monster passing to another player (its
// statistics row, colours, attack-AI record and the local player's notices), a marker's current
// disabled bit, and the marking of marker units when a game with unit trading starts.

#include <cstdint>

#include "tamarack/sim/engine_error.hpp"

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

}  // namespace tamarack::sim
