#pragma once
// The game's statistics: rows per unit type and owner that count units, value, kills and
// value-weighted damage; the per-player and per-team snapshots with their history of 20
// periods; and the read operations behind the client's score table, carnage report and
// post-game graphs. Only the simulation writes the record; the client reads it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/statistics_records.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct MarkerPaletteEntry;
}  // namespace tamarack::tag

namespace tamarack::sim {

class SimTagSource;

inline constexpr std::uint16_t kNoSourceRow = 0xFFFF;

// One damage or death event. `value` is the damage in vitality units (never negative).
struct MonsterStatistic {
  std::uint16_t source_row = kNoSourceRow;  // the row of the unit that caused it
  std::uint64_t monster = 0;                // the victim
  std::int16_t value = 0;
  std::uint8_t killed = 0;
  std::uint32_t hit_flags = 0;
  std::uint32_t no_team_credit = 0;
  std::uint8_t credit_attacker = 0;
};

// Construction at map load, after the players record.
StatisticsSnapshot new_statistics_snapshot(std::size_t players, std::size_t teams);
// Result rows start from the carried row of the same player id when `carried` has one.
GameStatistics new_game_statistics(const PlayersRecord& players, std::span<const PlayerResult> carried);
// One row index (or -1) per unit entry of the palette, in palette order.
void assign_placement_entries(GameStatistics& statistics, std::span<const tag::MarkerPaletteEntry> palette,
                              const PlayersRecord& players, std::int16_t game_type, const SimTagSource& source);

// What a request to resolve one palette entry again carries: state 0 no kind id, 1 kind id known,
// 2 take the last placement row back.
struct PlacementRequest {
  std::int32_t state = 0;
  std::uint32_t kind_id = 0;
  std::uint32_t unit_id = 0;
  std::uint16_t palette_flags = 0;
  std::int16_t team = -1;
};
std::int16_t entry_for_placement(GameStatistics& statistics, const PlacementRequest& request,
                                 const PlayersRecord& players, std::int16_t game_type);

// Rows. Every lookup skips free rows; new rows are appended.
std::int16_t find_or_add_entry(GameStatistics& statistics, std::uint32_t unit_id, bool with_kind,
                               std::uint32_t kind_id);
std::int16_t find_or_add_owner_entry(GameStatistics& statistics, std::uint32_t unit_id, std::int16_t owner);
bool has_owner_entry(const GameStatistics& statistics, std::int16_t owner, std::uint32_t unit_id) noexcept;

// The identity a monster of this definition binds its row with: the definition's flags, the
// 'mons' words at 502 (point value) and 438 (class), and the object's base vitality as scale.
StatisticsIdentity statistics_identity(const MonsterDefinition& definition) noexcept;

// Ties a monster to a row; unless `body_flags` has 0x200 the row counts it (with `value`).
void bind_monster_entry(GameStatistics& statistics, std::uint64_t monster, std::int16_t entry,
                        const StatisticsIdentity& identity, std::int32_t value, std::uint32_t body_flags);
// Moves a monster's count to another row; gives the row it counted in before (-1 none). A
// monster past the list is counted in the new row without being tied to it.
std::int16_t move_monster_entry(GameStatistics& statistics, std::uint64_t monster, std::int16_t entry,
                                std::int32_t value);
void add_units(GameStatistics& statistics, std::int16_t entry, std::int32_t units, std::int32_t value);
void add_conversions(GameStatistics& statistics, std::int16_t entry, std::int32_t count);
// A monster passes to neutral control and back.
void release_monster_entry(GameStatistics& statistics, std::uint64_t monster, std::int32_t value);
void restore_monster_entry(EngineWorld& engine, std::uint64_t monster);

// One damage or death event; nothing once the game is over. Allocates nothing unless the trace
// is on.
void record_monster_statistic(EngineWorld& engine, const MonsterStatistic& statistic);

// The side update of one event on one snapshot: self damage, team damage and kills, and kills of
// the viewing team.
void snapshot_record_damage(StatisticsSnapshot& snapshot, std::int16_t victim_owner, std::int16_t victim_team,
                            std::int16_t attacker_owner, std::int16_t attacker_team, std::int32_t weighted,
                            bool killed, std::int16_t viewer_team) noexcept;

// Adds each of the eight sums (wrapping).
void add_tally_sums(TallySums& into, const TallySums& from) noexcept;

// Starts the next history period; when all 20 are used, pairs are merged into the first 10 and
// the period doubles.
void roll_statistics_history(GameStatistics& statistics);

// Read operations.

// One row per kind over the bound, live, reported rows of owners on (or not on) the team.
std::vector<KindRow> kind_rows(const GameStatistics& statistics, const PlayersRecord& players,
                               std::size_t player_count, std::int16_t team, bool same_team);

struct TeamSummary {
  std::vector<StatShareRow> own_rows;  // more damage first
  std::int32_t damage_total = 0;
  std::int32_t value_total = 0;  // the own rows' value - value damaged
  std::vector<StatCountRow> other_rows;  // more losses first
  std::int32_t other_losses = 0;
  bool has_losses = false;
  double kill_ratio = 0.0;      // kills / losses in single precision
  double exchange_ratio = 0.0;  // damage dealt / damage taken in single precision
  bool has_ratio = false;
  std::int32_t units_held = 0;
  std::int16_t viewer = -1;

  friend bool operator==(const TeamSummary&, const TeamSummary&) = default;
};
std::optional<TeamSummary> team_summary(const GameStatistics& statistics, const PlayersRecord& players,
                                        std::int16_t team, std::int16_t viewer);

// What a client screen reads the statistics through.
struct StatisticsView {
  const GameStatistics& statistics;
  const PlayersRecord& players;
  std::int16_t game_type = 0;
  std::int16_t team = -1;
  std::int16_t viewer = -1;
  std::uint8_t mode = 0;
  std::span<const MonsterInitializer> veterans;  // the game's veterans, shown in modes 1 and 2
};

struct TeamReport {
  TeamSummary summary;
  std::vector<MonsterInitializer> veterans;

  friend bool operator==(const TeamReport&, const TeamReport&) = default;
};
std::optional<TeamReport> team_report(const StatisticsView& view);

struct ScoreRow {
  std::uint8_t kind = 0;            // 0 a team's row, 1 a player's
  std::uint8_t after_team_row = 0;  // a player's row under its team's row
  TallySums sums;
  std::int16_t player = 0;
  std::int16_t merged_into = -1;
  TeamStanding standing;

  friend bool operator==(const ScoreRow&, const ScoreRow&) = default;
};
std::vector<ScoreRow> score_table_rows(const StatisticsView& view);
std::vector<PlayerResult> player_results(const StatisticsView& view);

// Graph cells: row = history snapshot, index = team; type 0 the team's player values, 1 kills,
// 2 damage, 4 kills of the viewer's team; anything else or out of range 0.
std::int16_t statistics_cell(const StatisticsView& view, std::int32_t cell_type, std::int32_t row,
                             std::int32_t index);
std::vector<SeriesPoint> history_series(const StatisticsView& view, std::int32_t cell_type, std::int32_t index);

}  // namespace tamarack::sim
