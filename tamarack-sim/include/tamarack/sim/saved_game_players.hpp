#pragma once
// Resuming a saved game with the people present: the commands that re-seat them in the saved
// players' slots (every machine executes them at the same tick), and the execution of the
// seat-replacing command itself.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/sim/decoded_command.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/player_records.hpp"

namespace tamarack::sim {

struct EngineWorld;

inline constexpr std::uint8_t kJoinCommandKind = 22;
inline constexpr std::uint8_t kReplacePlayerCommandKind = 26;
inline constexpr std::uint8_t kSideLeaderCommandKind = 27;
inline constexpr std::uint8_t kDropPlayerCommandKind = 9;
inline constexpr std::uint8_t kSeatCommandPlayer = 255;
// Saved ids move up by this much first, out of the range of the present ids.
inline constexpr std::int32_t kSavedIdShift = 16;

// One person present when the game resumes.
struct PresentPlayer {
  PlayerName name{};
  Colour colour;
  Colour second_colour;
  std::int32_t joined_player = 0;  // equal to player_id when leading an own side
  std::int32_t player_id = 0;
  std::uint32_t carried_value = 0;
  std::int16_t team = -1;
  std::uint16_t colour_mode = 0;  // not 0: left out of the matching
  std::uint8_t entry_flags = 0;   // kEntryWatches: only watches
  std::uint8_t spare = 0;
  std::int16_t carried_word = 0;

  friend bool operator==(const PresentPlayer&, const PresentPlayer&) = default;
};

struct ResumeRecord {
  std::array<std::uint32_t, 3> words{};
  std::uint16_t half_word = 0;
};

// The seating commands with substitution on and stamp 0, over a copy of the list.
std::vector<DecodedCommand> restore_player_commands(const EngineWorld& engine, std::span<const PresentPlayer> present);

// Phase by phase: saved ids moved up by 16 (kind 26); each person matched by name and watching
// bit to a free saved slot (kind 26) or joining anew (kind 22); the saved slots nobody took
// dropped (kind 9, player byte = the moved id as a byte); side leaders' teams (kind 27). Without
// substitution a matched record takes the slot's id.
std::vector<DecodedCommand> player_seat_commands(const EngineWorld& engine, std::span<PresentPlayer> records,
                                                 bool substitution, std::int32_t stamp);

DecodedCommand resume_command(std::int32_t stamp, const ResumeRecord& record);
DecodedCommand player_joined_command(const PresentPlayer& record, std::int32_t stamp);

// Seats the person (joined_player: the new id, player_id: the saved one) in the first slot with
// the saved id. A game without option 0x80, or no such slot, marks the world out of sync instead
// of failing. "replace_player: team {}" (391), "replace_player: team {}'s player {}" (390). With
// map data, the cached colours of the team's palette units and of the units artifacts name are
// then refreshed for the slot (refresh_unit_colour), the first error returned.
EngineResult<void> replace_player(EngineWorld& engine, const PresentPlayer& record, EngineRng rng);

// Names compared up to their first zero byte.
bool player_names_equal(const PlayerName& name, const PresentPlayer& record);

// Eight big-endian words from the position; the caller guarantees 16 bytes.
std::array<std::uint16_t, 8> read_be_words8(std::span<const std::uint8_t> bytes, std::size_t position);

}  // namespace tamarack::sim
