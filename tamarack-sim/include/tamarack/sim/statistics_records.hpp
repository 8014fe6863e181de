#pragma once
// The game's statistics record with its rows, snapshots, tallies, standings and result rows, and
// the scoring objects the flags of the scoring game types register. All counters are 32-bit and
// wrap; every peer computes them identically.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamarack::sim {

inline constexpr std::size_t kHistorySnapshots = 20;
inline constexpr std::int16_t kInitialHistoryPeriod = 300;
inline constexpr std::int16_t kSampleInterval = 15;

// Bits of StatisticsEntry::identity_flags and of a unit's class.
inline constexpr std::uint32_t kIdentityNotReported = 0x800;
inline constexpr std::int16_t kClassNoCredit = 5;  // earns no attacker credit; not tallied
inline constexpr std::int16_t kClassUntallied = 6;

// What a unit's type contributes to its row when a monster is bound: the definition's flags,
// its point value, class, the damage scale (the base vitality) and a word copied along.
struct StatisticsIdentity {
  std::uint32_t flags = 0;
  std::int16_t point_value = 0;
  std::int16_t unit_class = 0;
  std::int16_t point_scale = 0;  // 0: damage is not weighted
  std::int16_t reserved = 0;

  friend bool operator==(const StatisticsIdentity&, const StatisticsIdentity&) = default;
};

// One row: a unit type, for its neutral row or for one owner.
struct StatisticsEntry {
  std::uint8_t bound = 0;  // 1 once a living monster was bound: the identity is valid
  StatisticsIdentity identity;
  std::uint32_t unit_id = 0;  // the unit tag id, big-endian reading
  std::uint32_t kind_id = 0;  // the unit tag's first field; 0 when it is too short
  std::int32_t units = 0;
  std::int32_t value = 0;
  std::int32_t units_alive = 0;
  std::int32_t value_damaged = 0;
  std::int32_t conversions = 0;
  std::int32_t kills = 0;
  std::int32_t damage_dealt = 0;
  std::int32_t damage_taken = 0;
  std::int16_t owner = -1;
  std::int16_t kind_index = -1;
  std::uint8_t owner_row = 0;
  std::uint8_t free = 0;  // a retired row: never found, never used again

  friend bool operator==(const StatisticsEntry&, const StatisticsEntry&) = default;
};

struct SnapshotPlayer {
  std::int32_t self_damage = 0;
  std::int32_t player_value = 0;  // written by nothing

  friend bool operator==(const SnapshotPlayer&, const SnapshotPlayer&) = default;
};

struct SnapshotTeam {
  std::int32_t kills = 0;
  std::int32_t damage = 0;
  std::int32_t viewer_kills = 0;  // units of this team killed by the viewing player's team

  friend bool operator==(const SnapshotTeam&, const SnapshotTeam&) = default;
};

struct StatisticsSnapshot {
  std::vector<SnapshotPlayer> players;
  std::vector<SnapshotTeam> teams;
  std::int32_t samples = 0;

  friend bool operator==(const StatisticsSnapshot&, const StatisticsSnapshot&) = default;
};

// The eight sums of a player's tally or a team's standing.
struct TallySums {
  std::int32_t losses = 0;
  std::int32_t loss_value = 0;
  std::int32_t alive = 0;
  std::int32_t alive_value = 0;
  std::int32_t conversions = 0;
  std::int32_t kills = 0;
  std::int32_t damage_dealt = 0;
  std::int32_t damage_taken = 0;

  friend bool operator==(const TallySums&, const TallySums&) = default;
};

struct PlayerTally {
  TallySums sums;
  std::int16_t player = 0;
  std::int16_t merged_into = -1;

  friend bool operator==(const PlayerTally&, const PlayerTally&) = default;
};

struct TeamStanding {
  TallySums sums;
  std::int32_t score = 0;
  std::int16_t team = 0;
  std::int16_t rank = 0;

  friend bool operator==(const TeamStanding&, const TeamStanding&) = default;
};

struct TeamScoreState {
  std::int32_t marker = -1;
  std::int32_t held_time = 0;
  std::int32_t last_change = -1;
  std::int32_t captured_at = 0;
  std::int32_t best_at = 0;
  std::int32_t last_at = 0;
  std::uint32_t held_mask = 0;
  std::int16_t captures = 0;
  std::int16_t held_now = 0;
  std::int16_t held_best = 0;
  std::int16_t points = 0;

  friend bool operator==(const TeamScoreState&, const TeamScoreState&) = default;
};

// A row of the post-game table; also what a game set-up carries from an earlier game.
struct PlayerResult {
  std::int32_t placing = 0;
  std::int32_t total = 0;
  std::int32_t kills = 0;
  std::int32_t damage = 0;
  std::int16_t player = 0;
  std::int16_t player_id = 0;
  std::int16_t firsts = 0;
  std::int16_t seconds = 0;
  std::int16_t thirds = 0;
  std::int16_t merged_into = -1;

  friend bool operator==(const PlayerResult&, const PlayerResult&) = default;
};

struct GameStatistics {
  std::vector<StatisticsSnapshot> history;  // always 20 once built
  StatisticsSnapshot current;
  std::vector<StatisticsEntry> entries;
  std::vector<PlayerTally> tallies;
  std::vector<TeamStanding> standings;
  std::vector<PlayerResult> results;
  std::vector<TeamScoreState> team_scores;
  std::vector<std::uint32_t> kinds;          // distinct kind ids in order of first use
  std::vector<std::int16_t> monster_entries;  // by monster index; -1 none
  std::vector<std::int16_t> placement_entries;
  // When present every update appends a line (a diagnostic switch; off after build).
  std::optional<std::vector<std::string>> trace;
  std::int32_t free_entries = 0;
  std::uint32_t tick = 0;
  std::int16_t history_period = kInitialHistoryPeriod;
  std::int16_t period_ticks = 0;
  std::uint16_t history_next = 1;
  std::int16_t sample_countdown = -1;
  std::int16_t samples = 0;
  std::uint8_t score_event_seen = 0;
  std::uint8_t finished = 0;

  friend bool operator==(const GameStatistics&, const GameStatistics&) = default;
};

// What the client's reports read: per unit kind the summed rows of a team (or of the others).
struct KindRow {
  std::uint32_t kind_id = 0;
  std::uint32_t identity_flags = 0;
  std::int32_t damage_dealt = 0;
  std::int32_t value = 0;
  std::int32_t value_damaged = 0;
  std::int16_t kills = 0;
  std::int16_t units_lost = 0;
  std::int16_t units_held = 0;  // ever held: units + conversions
  std::uint8_t side = 0;        // 1 when some row was summed into it
  std::uint8_t class_6 = 0;     // 1 for a kind of class 6

  friend bool operator==(const KindRow&, const KindRow&) = default;
};

struct StatShareRow {
  double share = 0.0;  // percent of the team's damage
  std::uint32_t kind_id = 0;
  std::int16_t kills = 0;
  std::int16_t units_lost = 0;
  std::int16_t units_held = 0;

  friend bool operator==(const StatShareRow&, const StatShareRow&) = default;
};

struct StatCountRow {
  std::uint32_t kind_id = 0;
  std::int16_t units_lost = 0;
  std::int16_t units_held = 0;

  friend bool operator==(const StatCountRow&, const StatCountRow&) = default;
};

// A point of a post-game graph: the time in ticks, the running total and the period's value.
struct SeriesPoint {
  std::int32_t x = 0;
  std::int32_t total = 0;
  std::int16_t value = 0;

  friend bool operator==(const SeriesPoint&, const SeriesPoint&) = default;
};

// A scenery object the scoring game types follow (a flag).
inline constexpr std::uint8_t kScoringSlotFree = 2;

struct ScoringObject {
  std::uint64_t object = 0;  // index into the engine world's objects
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t placement_flags = 0;  // the object's flag bits 0 and 1, exchanged
  std::uint32_t object_word = 0;
  std::int32_t timer = 0;
  std::int16_t has_projectile = 0;
  std::array<std::int16_t, 3> team_state{};  // the flags module's holding state
  std::int16_t home_team = -1;
  std::uint8_t slot = 0;  // kScoringSlotFree: reusable
  std::uint32_t projectile_id = 0;

  friend bool operator==(const ScoringObject&, const ScoringObject&) = default;
};

struct ScoringObjects {
  std::vector<ScoringObject> objects;
  std::uint32_t team_mask = 0;  // bit t: some object belongs to team t
  std::int16_t neutral_count = 0;
  std::int16_t team_count = 0;  // distinct teams owning objects

  friend bool operator==(const ScoringObjects&, const ScoringObjects&) = default;
};

}  // namespace tamarack::sim
