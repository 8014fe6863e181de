#pragma once
// The flags of the scoring game types and the periodic scoring: once per tick the statistics'
// sample and history periods are counted, and every 15 ticks (every tick once a result is
// recorded, until the statistics are finished) the flag pass looks at the monsters around each
// flag, moves holders, lets carriers score, hands the counts to the standings and carries out the
// commands they give back.

#include <array>
#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Option bits of a game type.
inline constexpr std::uint16_t kFlagCarriersScore = 0x1;
inline constexpr std::uint16_t kFlagEveryPresentTeamCounts = 0x2;
inline constexpr std::uint16_t kFlagPreviousHolderCounts = 0x4;
inline constexpr std::uint16_t kFlagShortHoldUnsettles = 0x8;
inline constexpr std::uint16_t kFlagEmptyUnsettles = 0x10;

inline constexpr std::uint32_t kFlagTakenSite = 144;
inline constexpr std::uint32_t kFlagScoreWithoutRngSite = 145;
inline constexpr std::int32_t kFlagPassInterval = 15;

// Interface event codes of a flag of kind 0 (taken, left empty, taken from the local team); any
// other kind uses the three after them.
inline constexpr std::uint16_t kFlagEventTaken = 11;
inline constexpr std::uint16_t kFlagEventOtherKindTaken = 14;
inline constexpr std::uint16_t kFlagEventTeamFlagged = 3;
inline constexpr std::uint16_t kFlagEventAlliancesReset = 27;

// The option bits of game type `game_type` (types 1 to 15 have their own, others 8).
std::uint16_t flag_game_options(std::int16_t game_type) noexcept;

// The radius within which a monster is at a flag: 2048 in game type 10, else 2560.
std::int32_t flag_radius(std::int16_t game_type) noexcept;

// The per-tick update: takes the statistics out of the world, runs the pass when its countdown
// runs out (or every tick once world_flags bit 0x2 is set, until finished), counts the history
// period and puts the statistics back with `next` as their tick. An error is left in the
// world's pending warning when that is empty. `rng` is given only when the pass may run.
void update_flag_state(EngineWorld& world, std::uint32_t tick, std::uint32_t next, std::optional<EngineRng> rng);

// One pass over the flags with the statistics taken out as `state`. Every error it meets goes to
// the world's pending warning when that is empty; the first error of the flag loop (which ends
// the loop) is also returned.
EngineResult<void> flag_pass(EngineWorld& world, GameStatistics& state, std::uint32_t value,
                             std::optional<EngineRng> rng);

// Clears the whole matrix when any two different teams below `teams` (at most 16) are allied;
// true when it did. Fewer than two teams: false.
bool reset_alliances_if_any(AllianceMatrix& alliances, std::int32_t teams) noexcept;

}  // namespace tamarack::sim
