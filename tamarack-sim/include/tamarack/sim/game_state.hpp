#pragma once
// Small operations on the state of a game: a beaten team taken out, the score-display mask of a
// game type, a unit's name from its string list, the height of the model that occupies a map
// cell, draws added to a call site's count, and one step of the statistics tables.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class SimTagSource;

inline constexpr std::uint32_t kEliminationWithoutRngSite = 115;
// Game events of an eliminated team: one player, or more.
inline constexpr std::uint16_t kPlayerEliminatedEvent = 9;
inline constexpr std::uint16_t kTeamEliminatedEvent = 10;
inline constexpr common::TagId kClassStringList("stli");

// eliminate_team itself is declared with the map actions (map_actions.hpp).

// The byte mask the score displays of a game type read.
std::uint8_t game_type_score_mask(std::uint16_t game_type) noexcept;

// The singular (count 1) or plural name of a 'mons' tag from the string list it names at byte
// 424; none for a tag of 427 bytes or less, a missing list, or a plural without a second string.
std::optional<std::vector<std::uint8_t>> monster_display_name(const SimTagSource& source, common::TagId monster,
                                                              std::int32_t count);

// The height where a vertical probe at (x, y) meets the model that occupies the point's cell;
// none off the grid or for a free cell (or a model without a hit shape); a cell naming a model
// past `model_count` fails with "no record of model {}" and the caller's code.
EngineResult<std::optional<std::int32_t>> cell_model_height_at(const Terrain& cells, std::span<const ModelRecord> models,
                                                               std::uint64_t model_count, std::int32_t x,
                                                               std::int32_t y, std::uint32_t error_code);

// Adds n draws to the site's count and to the total.
void add_site_draws(DrawCounts& counts, std::uint64_t& total, std::uint32_t site, std::uint64_t n);

// The statistics tables one accounting step works on: per source a total, per side the count,
// sum and credit.
struct SideCounters {
  std::int32_t count = 0;
  std::int32_t sum = 0;
  std::int32_t credit = 0;

  friend bool operator==(const SideCounters&, const SideCounters&) = default;
};
struct StatisticsTables {
  std::vector<std::int32_t> totals;
  std::vector<SideCounters> sides;

  friend bool operator==(const StatisticsTables&, const StatisticsTables&) = default;
};
// One step: the source's own total, the other side's sum and count, and the source side's credit
// when the watched side is the one counted.
void accumulate_statistics(StatisticsTables& record, std::uint16_t source, std::uint16_t source_side,
                           std::uint16_t other, std::uint16_t other_side, std::int32_t value, std::uint8_t counted,
                           std::uint16_t watched_side);

}  // namespace tamarack::sim
