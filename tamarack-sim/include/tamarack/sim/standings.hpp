#pragma once
// Standings and the end of a game: the scoring objects (flags) the scoring game types follow,
// the evaluation every 15 ticks that rebuilds the tallies and standings, scores and ranks the
// teams and reports defeats and the end of the game as events, and the final result rows.

#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/sim/statistics_records.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Game option bits the evaluation reads.
inline constexpr std::uint32_t kOptionNoDefeats = 0x80;
inline constexpr std::uint32_t kOptionHoldsWithoutUnits = 0x100000;
inline constexpr std::uint32_t kOptionNoCaptureEnd = 0x200000;

// Event kinds (low byte of an event; the team stands in the high 16 bits).
inline constexpr std::int32_t kEventTeamDefeated = 0;
inline constexpr std::int32_t kEventStatus = 1;
inline constexpr std::int32_t kEventOneCaptureShort = 2;
inline constexpr std::int32_t kEventEndGame = 3;
inline constexpr std::int32_t kEventTwoTeamsLeft = 4;
inline constexpr std::int32_t kEventNotSettled = 0x100;  // with kEventStatus

constexpr std::int32_t standings_event(std::int32_t team, std::int32_t kind) noexcept {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(team) << 16) | static_cast<std::uint32_t>(kind));
}

// A scenery object map load registers for the scoring game types.
struct ScoringObjectRequest {
  std::uint32_t object_word = 0;
  std::uint32_t projectile_ref = 0;
  bool projectile_exists = false;  // the reference names an existing 'proj' tag
  std::int16_t palette_team = -1;
  std::int16_t home_team = -1;  // the scenery tag's team
  std::uint64_t object = 0;
  std::uint8_t object_flag_byte = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Takes the first free slot, else appends; gives the slot index.
std::uint64_t add_scoring_object(ScoringObjects& objects, const ScoringObjectRequest& request);

// What the flags module hands the evaluation: the players, the tick, per team the objects held,
// the settled flag and the game's scoring parameters.
struct StandingsContext {
  const PlayersRecord& players;
  std::uint32_t tick = 0;
  std::span<const std::int16_t> held;
  std::uint8_t settled = 0;
  std::uint32_t end_countdown = 0;
  std::uint32_t game_options = 0;
  std::int16_t neutral_count = 0;
  std::int16_t team_count = 0;
  std::int16_t game_type = 0;
  std::int16_t winner = -1;
  std::uint16_t game_state = 0;
  bool game_over = false;
};

// Per team counts with two totals.
struct TeamCounts {
  std::span<const std::int32_t> counts;
  std::int32_t first_total = 0;
  std::int32_t second_total = 0;
};

struct StandingsOutcome {
  std::vector<std::int32_t> events;
  std::int16_t winner = -1;

  friend bool operator==(const StandingsOutcome&, const StandingsOutcome&) = default;
};

StandingsOutcome evaluate_standings(GameStatistics& statistics, const StandingsContext& context,
                                    const TeamCounts& counts);
// The same into `outcome`, whose event list keeps its room: a warm evaluation allocates nothing.
void evaluate_standings(GameStatistics& statistics, const StandingsContext& context, const TeamCounts& counts,
                        StandingsOutcome& outcome);

// The result rows, once, after the game has ended: placings by rank, place counts and totals,
// then ordered with the highest placing first.
void finish_statistics(GameStatistics& statistics, const PlayersRecord& players);

}  // namespace tamarack::sim
