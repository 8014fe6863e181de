#include "tamarack/sim/statistics.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tamarack/common/bytes.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/bookkeeping_queries.hpp"
#include "tamarack/sim/heap_sort.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_add_i32;
using math::wrap_sub_i32;

inline constexpr std::uint32_t kGameOver = 0x2;
inline constexpr std::uint32_t kBodyNotCounted = 0x200;
inline constexpr std::uint32_t kMonsterReleased = 0x10000000;
inline constexpr std::uint32_t kMonsterConverted = 0x20000000;
inline constexpr std::uint16_t kPaletteNeutralRow = 0x10;
inline constexpr std::uint16_t kPaletteNeutralInType13 = 0x1;
inline constexpr std::int16_t kUnitMarker = 3;
inline constexpr std::uint16_t kLocalLossEvent = 7;
inline constexpr std::int16_t kClassQuiet = 2;

template <typename List>
bool valid_index(const List& list, std::int64_t index) noexcept {
  return index >= 0 && static_cast<std::uint64_t>(index) < list.size();
}

StatisticsEntry* row_at(GameStatistics& statistics, std::int64_t entry) noexcept {
  return valid_index(statistics.entries, entry) ? &statistics.entries[static_cast<std::size_t>(entry)] : nullptr;
}

// The team of a player index; -1 for one past the slots.
std::int16_t team_of(const PlayersRecord& players, std::int64_t owner) noexcept {
  return valid_index(players.slots, owner) ? players.slots[static_cast<std::size_t>(owner)].team : std::int16_t{-1};
}

template <typename... Args>
void trace_line(GameStatistics& statistics, fmt::format_string<Args...> format, Args&&... args) {
  if (!statistics.trace) return;
  statistics.trace->push_back(fmt::format(format, std::forward<Args>(args)...));
}

// The row's bound flag and identity pass to a row that has none yet.
void take_identity(StatisticsEntry& to, const StatisticsEntry& from) noexcept {
  to.bound = from.bound;
  to.identity = from.identity;
}

std::optional<std::size_t> live_owner_row(const GameStatistics& statistics, std::int16_t owner,
                                          std::uint32_t unit_id) noexcept {
  for (std::size_t i = 0; i < statistics.entries.size(); ++i) {
    const StatisticsEntry& row = statistics.entries[i];
    if (row.free == 0 && row.owner == owner && row.unit_id == unit_id) return i;
  }
  return std::nullopt;
}

// The row a unit palette entry resolves to (steps shared by the load and by one request).
std::int16_t placement_row(GameStatistics& statistics, std::uint32_t unit_id, std::uint32_t kind_id,
                           std::uint16_t palette_flags, std::int16_t team, const PlayersRecord& players,
                           std::int16_t game_type) {
  if ((palette_flags & kPaletteNeutralRow) != 0) {
    const std::int16_t row = find_or_add_entry(statistics, unit_id, true, kind_id);
    if (StatisticsEntry* entry = row_at(statistics, row)) entry->owner = 0;
    return row;
  }
  if (team == -1) return -1;
  const std::int16_t neutral = find_or_add_entry(statistics, unit_id, true, kind_id);
  std::optional<std::int16_t> captain_row;
  const std::int16_t captain = valid_index(players.teams, team) ? players.teams[static_cast<std::size_t>(team)].captain
                                                                : std::int16_t{-1};
  for (std::size_t p = 0; p < players.slots.size(); ++p) {
    if (players.slots[p].team != team) continue;
    const std::int16_t row = find_or_add_owner_entry(statistics, unit_id, static_cast<std::int16_t>(p));
    if (static_cast<std::int64_t>(p) == captain) captain_row = row;
  }
  if (!valid_index(players.teams, team)) return -1;
  if ((palette_flags & kPaletteNeutralInType13) != 0 && game_type == 13) return neutral;
  return captain_row.value_or(-1);
}

void add_snapshot(StatisticsSnapshot& into, const StatisticsSnapshot& from) noexcept {
  for (std::size_t i = 0; i < std::min(into.players.size(), from.players.size()); ++i) {
    into.players[i].self_damage = wrap_add_i32(into.players[i].self_damage, from.players[i].self_damage);
    into.players[i].player_value = wrap_add_i32(into.players[i].player_value, from.players[i].player_value);
  }
  for (std::size_t i = 0; i < std::min(into.teams.size(), from.teams.size()); ++i) {
    into.teams[i].kills = wrap_add_i32(into.teams[i].kills, from.teams[i].kills);
    into.teams[i].damage = wrap_add_i32(into.teams[i].damage, from.teams[i].damage);
    into.teams[i].viewer_kills = wrap_add_i32(into.teams[i].viewer_kills, from.teams[i].viewer_kills);
  }
  into.samples = wrap_add_i32(into.samples, from.samples);
}

void zero_snapshot(StatisticsSnapshot& snapshot) noexcept {
  std::fill(snapshot.players.begin(), snapshot.players.end(), SnapshotPlayer{});
  std::fill(snapshot.teams.begin(), snapshot.teams.end(), SnapshotTeam{});
  snapshot.samples = 0;
}

}  // namespace

StatisticsSnapshot new_statistics_snapshot(std::size_t players, std::size_t teams) {
  StatisticsSnapshot snapshot;
  snapshot.players.resize(players);
  snapshot.teams.resize(teams);
  return snapshot;
}

GameStatistics new_game_statistics(const PlayersRecord& players, std::span<const PlayerResult> carried) {
  const std::size_t n = players.slots.size();
  const std::size_t m = players.teams.size();
  GameStatistics statistics;
  statistics.history.assign(kHistorySnapshots, new_statistics_snapshot(n, m));
  statistics.current = new_statistics_snapshot(n, m);
  statistics.tallies.resize(n);
  for (std::size_t p = 0; p < n; ++p) statistics.tallies[p].player = static_cast<std::int16_t>(p);
  statistics.standings.resize(m);
  statistics.team_scores.resize(m);
  statistics.results = stat_records_by_key(players.slots, carried, 0);
  return statistics;
}

void assign_placement_entries(GameStatistics& statistics, std::span<const tag::MarkerPaletteEntry> palette,
                              const PlayersRecord& players, std::int16_t game_type, const SimTagSource& source) {
  for (const tag::MarkerPaletteEntry& entry : palette) {
    if (entry.marker_type != static_cast<std::uint16_t>(kUnitMarker)) continue;
    const auto unit = source.fetch(kClassUnit, entry.tag_id);
    if (!unit || unit->size() < 4) {
      statistics.placement_entries.push_back(-1);
      continue;
    }
    const std::uint32_t kind_id = common::be_or_zero<std::uint32_t>(*unit, 0);
    const auto team = common::be_or_zero<std::int16_t>(entry.extra, 0);
    statistics.placement_entries.push_back(
        placement_row(statistics, entry.tag_id.be(), kind_id, entry.flags, team, players, game_type));
  }
}

std::int16_t entry_for_placement(GameStatistics& statistics, const PlacementRequest& request,
                                 const PlayersRecord& players, std::int16_t game_type) {
  if (request.state == 2) {
    if (statistics.placement_entries.empty()) return -1;
    const std::int16_t row = statistics.placement_entries.back();
    statistics.placement_entries.pop_back();
    return row;
  }
  if (request.state != 1) return -1;
  if (request.team == -1 && (request.palette_flags & kPaletteNeutralRow) == 0) return -1;
  return placement_row(statistics, request.unit_id, request.kind_id, request.palette_flags, request.team, players,
                       game_type);
}

std::int16_t find_or_add_entry(GameStatistics& statistics, std::uint32_t unit_id, bool with_kind,
                               std::uint32_t kind_id) {
  for (std::size_t i = 0; i < statistics.entries.size(); ++i) {
    const StatisticsEntry& row = statistics.entries[i];
    if (row.unit_id == unit_id && row.owner_row == 0 && row.free == 0) return static_cast<std::int16_t>(i);
  }
  StatisticsEntry row;
  row.unit_id = unit_id;
  if (with_kind) {
    auto kind = std::find(statistics.kinds.begin(), statistics.kinds.end(), kind_id);
    if (kind == statistics.kinds.end()) kind = statistics.kinds.insert(kind, kind_id);
    row.kind_id = kind_id;
    row.kind_index = static_cast<std::int16_t>(kind - statistics.kinds.begin());
  }
  statistics.entries.push_back(row);
  return static_cast<std::int16_t>(statistics.entries.size() - 1);
}

std::int16_t find_or_add_owner_entry(GameStatistics& statistics, std::uint32_t unit_id, std::int16_t owner) {
  if (const auto found = live_owner_row(statistics, owner, unit_id)) return static_cast<std::int16_t>(*found);
  const std::int16_t neutral = find_or_add_entry(statistics, unit_id, false, 0);
  StatisticsEntry row;
  row.unit_id = unit_id;
  row.kind_id = statistics.entries[static_cast<std::size_t>(neutral)].kind_id;
  row.kind_index = statistics.entries[static_cast<std::size_t>(neutral)].kind_index;
  row.owner = owner;
  row.owner_row = 1;
  statistics.entries.push_back(row);
  return static_cast<std::int16_t>(statistics.entries.size() - 1);
}

bool has_owner_entry(const GameStatistics& statistics, std::int16_t owner, std::uint32_t unit_id) noexcept {
  return live_owner_row(statistics, owner, unit_id).has_value();
}

StatisticsIdentity statistics_identity(const MonsterDefinition& definition) noexcept {
  return StatisticsIdentity{definition.flags, static_cast<std::int16_t>(definition_tag_be16(definition, 502)),
                            static_cast<std::int16_t>(definition_tag_be16(definition, 438)),
                            static_cast<std::int16_t>(definition.object_vitality_base), 0};
}

void bind_monster_entry(GameStatistics& statistics, std::uint64_t monster, std::int16_t entry,
                        const StatisticsIdentity& identity, std::int32_t value, std::uint32_t body_flags) {
  if (statistics.monster_entries.size() <= monster) statistics.monster_entries.resize(monster + 1, -1);
  statistics.monster_entries[monster] = entry;
  StatisticsEntry* row = row_at(statistics, entry);
  if (row == nullptr) return;
  row->bound = 1;
  row->identity = identity;
  if ((body_flags & kBodyNotCounted) == 0) add_units(statistics, entry, 1, value);
}

std::int16_t move_monster_entry(GameStatistics& statistics, std::uint64_t monster, std::int16_t entry,
                                std::int32_t value) {
  const bool listed = monster < statistics.monster_entries.size();
  const std::int16_t old = listed ? statistics.monster_entries[monster] : std::int16_t{-1};
  add_units(statistics, old, -1, math::wrap_neg_i32(value));
  add_units(statistics, entry, 1, value);
  StatisticsEntry* to = row_at(statistics, entry);
  const StatisticsEntry* from = row_at(statistics, old);
  if (to != nullptr && from != nullptr && to->bound == 0) take_identity(*to, *from);
  if (listed) statistics.monster_entries[monster] = entry;
  return old;
}

void add_units(GameStatistics& statistics, std::int16_t entry, std::int32_t units, std::int32_t value) {
  trace_line(statistics, "{} U {} {} {}", statistics.tick, entry, units, value);
  StatisticsEntry* row = row_at(statistics, entry);
  if (row == nullptr) return;
  row->units = wrap_add_i32(row->units, units);
  row->value = wrap_add_i32(row->value, value);
  row->units_alive = wrap_add_i32(row->units_alive, units);
  row->value_damaged = wrap_add_i32(row->value_damaged, value);
}

void add_conversions(GameStatistics& statistics, std::int16_t entry, std::int32_t count) {
  trace_line(statistics, "{} C {} {}", statistics.tick, entry, count);
  if (StatisticsEntry* row = row_at(statistics, entry)) row->conversions = wrap_add_i32(row->conversions, count);
}

void release_monster_entry(GameStatistics& statistics, std::uint64_t monster, std::int32_t value) {
  if (monster >= statistics.monster_entries.size()) return;
  const std::int16_t b = statistics.monster_entries[monster];
  if (row_at(statistics, b) == nullptr) return;
  const std::int16_t e = find_or_add_entry(statistics, statistics.entries[static_cast<std::size_t>(b)].unit_id, false, 0);
  add_units(statistics, b, -1, math::wrap_neg_i32(value));
  add_units(statistics, e, 1, value);
  add_conversions(statistics, b, 1);
  take_identity(statistics.entries[static_cast<std::size_t>(e)], statistics.entries[static_cast<std::size_t>(b)]);
  statistics.monster_entries[monster] = e;
}

void restore_monster_entry(EngineWorld& engine, std::uint64_t monster) {
  GameStatistics& statistics = engine.statistics;
  if (monster >= statistics.monster_entries.size() || monster >= engine.monsters.size()) return;
  const std::int16_t a = statistics.monster_entries[monster];
  const StatisticsEntry* row = row_at(statistics, a);
  if (row == nullptr) return;
  const Monster& m = engine.monsters[monster];
  const auto found = live_owner_row(statistics, m.owner, row->unit_id);
  if (!found) return;
  const auto to = static_cast<std::int16_t>(*found);
  if (engine.gameplay_version > 1700) {
    const auto value = static_cast<std::int16_t>(m.body.vitality);
    add_units(statistics, a, -1, -std::int32_t{value});
    add_units(statistics, to, 1, value);
    if ((m.flags2 & kMonsterConverted) != 0 && engine.gameplay_version > 1720) add_conversions(statistics, to, -1);
  }
  statistics.monster_entries[monster] = to;
}

void snapshot_record_damage(StatisticsSnapshot& snapshot, std::int16_t victim_owner, std::int16_t victim_team,
                            std::int16_t attacker_owner, std::int16_t attacker_team, std::int32_t weighted,
                            bool killed, std::int16_t viewer_team) noexcept {
  if (attacker_owner == victim_owner && valid_index(snapshot.players, attacker_owner)) {
    SnapshotPlayer& player = snapshot.players[static_cast<std::size_t>(attacker_owner)];
    player.self_damage = wrap_add_i32(player.self_damage, weighted);
  }
  const bool attacker_valid = valid_index(snapshot.teams, attacker_team);
  const bool killed_by_viewer = killed && attacker_team == viewer_team;
  SnapshotTeam* victim = valid_index(snapshot.teams, victim_team) ? &snapshot.teams[static_cast<std::size_t>(victim_team)]
                                                                  : nullptr;
  if (attacker_valid && attacker_team != victim_team) {
    SnapshotTeam& attacker = snapshot.teams[static_cast<std::size_t>(attacker_team)];
    attacker.damage = wrap_add_i32(attacker.damage, weighted);
    if (killed) {
      attacker.kills = wrap_add_i32(attacker.kills, 1);
      if (killed_by_viewer && victim != nullptr) victim->viewer_kills = wrap_add_i32(victim->viewer_kills, 1);
    }
  } else if (killed_by_viewer && victim != nullptr) {
    victim->viewer_kills = wrap_add_i32(victim->viewer_kills, 1);
  }
}

void record_monster_statistic(EngineWorld& engine, const MonsterStatistic& event) {
  if ((engine.world_flags & kGameOver) != 0 || event.monster >= engine.monsters.size()) return;
  GameStatistics& statistics = engine.statistics;
  const Monster& victim = engine.monsters[event.monster];
  const std::int16_t v = event.monster < statistics.monster_entries.size() ? statistics.monster_entries[event.monster]
                                                                           : std::int16_t{-1};
  trace_line(statistics, "{} A {} {} {} {} {} {} {} {} {}", statistics.tick, event.source_row, event.monster,
             event.value, event.killed, event.hit_flags, event.no_team_credit, event.credit_attacker, v, victim.owner);
  StatisticsEntry* row = row_at(statistics, v);
  if (row == nullptr) return;

  // The 32-bit product over the scale, truncated; the one quotient that does not fit wraps.
  std::int32_t weighted = 0;
  if (row->bound != 0 && row->identity.point_scale != 0) {
    const std::int32_t product =
        math::wrap_mul_i32(math::wrap_mul_i32(event.value, row->identity.point_value), 256);
    weighted = math::trunc_div_i32(product, row->identity.point_scale);
  }

  const PlayersRecord& players = engine.players_record;
  const std::int16_t victim_owner = row->owner;
  StatisticsEntry* source = event.source_row == kNoSourceRow ? nullptr : row_at(statistics, event.source_row);
  const std::int16_t attacker_owner = source != nullptr ? source->owner : std::int16_t{-1};
  const std::int16_t victim_team = team_of(players, victim_owner);
  const std::int16_t attacker_team = team_of(players, attacker_owner);
  const bool hostile = victim_owner == -1 || attacker_owner == -1 || victim_team != attacker_team;
  const std::int16_t viewer_team = local_player_team(engine);
  const bool killed = event.killed != 0;

  const auto credit_attacker = [&] {
    if (event.credit_attacker == 0 || source == nullptr || !hostile || row->identity.unit_class == kClassNoCredit) return;
    source->damage_dealt = wrap_add_i32(source->damage_dealt, weighted);
    if (killed) source->kills = wrap_add_i32(source->kills, 1);
  };
  if (victim_owner == -1 || event.no_team_credit != 0) {
    credit_attacker();
  } else if (event.credit_attacker != 0) {
    if (statistics.history_next >= 1 && statistics.history_next <= statistics.history.size()) {
      snapshot_record_damage(statistics.history[statistics.history_next - 1u], victim_owner, victim_team,
                             attacker_owner, attacker_team, weighted, killed, viewer_team);
    }
    snapshot_record_damage(statistics.current, victim_owner, victim_team, attacker_owner, attacker_team, weighted,
                           killed, viewer_team);
    credit_attacker();
  }

  row->damage_taken = wrap_add_i32(row->damage_taken, weighted);
  row->value_damaged = wrap_add_i32(row->value_damaged, weighted);
  if (!killed) return;

  row->units_alive = wrap_sub_i32(row->units_alive, 1);
  if ((victim.flags & kMonsterReleased) != 0 && (victim.flags2 & kMonsterConverted) != 0) {
    if (const auto owner_row = live_owner_row(statistics, victim.owner, row->unit_id)) {
      StatisticsEntry& converted = statistics.entries[*owner_row];
      converted.conversions = wrap_sub_i32(converted.conversions, 1);
      converted.units = wrap_add_i32(converted.units, 1);
      row->units = wrap_sub_i32(row->units, 1);
    }
  }

  const std::int16_t unit_class = row->identity.unit_class;
  if ((viewer_team != -1 || engine.game_mode != 1) && victim_owner == engine.local_player && event.no_team_credit == 0 &&
      unit_class != kClassUntallied && ((unit_class != kClassNoCredit && unit_class != kClassQuiet) || hostile)) {
    engine.game_events.push_back(kLocalLossEvent);
  }

  if (event.hit_flags != 0 && attacker_owner != -1) {
    if (!valid_index(statistics.team_scores, attacker_team)) return;
    TeamScoreState& score = statistics.team_scores[static_cast<std::size_t>(attacker_team)];
    const std::int16_t hit_team = victim_owner != -1 ? victim_team : team_of(players, victim.owner);
    const auto tick = static_cast<std::int32_t>(statistics.tick);
    if (engine.game_type == 12) {
      score.points = math::wrap_add_i16(score.points, 1);
      score.captured_at = tick;
    } else if (engine.game_type == 11 && event.no_team_credit == 0) {
      if (hit_team == attacker_team) {
        score.points = math::wrap_sub_i16(score.points, 1);
      } else {
        score.points = math::wrap_add_i16(score.points, 1);
        score.captured_at = tick;
      }
    }
  }
}

void add_tally_sums(TallySums& into, const TallySums& from) noexcept {
  into.losses = wrap_add_i32(into.losses, from.losses);
  into.loss_value = wrap_add_i32(into.loss_value, from.loss_value);
  into.alive = wrap_add_i32(into.alive, from.alive);
  into.alive_value = wrap_add_i32(into.alive_value, from.alive_value);
  into.conversions = wrap_add_i32(into.conversions, from.conversions);
  into.kills = wrap_add_i32(into.kills, from.kills);
  into.damage_dealt = wrap_add_i32(into.damage_dealt, from.damage_dealt);
  into.damage_taken = wrap_add_i32(into.damage_taken, from.damage_taken);
}

void roll_statistics_history(GameStatistics& statistics) {
  std::size_t in_progress = 0;
  if (statistics.history_next + 1u >= kHistorySnapshots + 1) {
    for (std::size_t i = 0; i < kHistorySnapshots / 2 && 2 * i + 1 < statistics.history.size(); ++i) {
      StatisticsSnapshot merged = statistics.history[2 * i];
      add_snapshot(merged, statistics.history[2 * i + 1]);
      statistics.history[i] = std::move(merged);
    }
    statistics.history_period = math::wrap_mul_i16(statistics.history_period, 2);
    statistics.history_next = kHistorySnapshots / 2 + 1;
    in_progress = kHistorySnapshots / 2;
  } else {
    statistics.history_next = static_cast<std::uint16_t>(statistics.history_next + 1u);
    in_progress = statistics.history_next - 1u;
  }
  if (in_progress < statistics.history.size()) zero_snapshot(statistics.history[in_progress]);
  statistics.period_ticks = 0;
}

std::vector<KindRow> kind_rows(const GameStatistics& statistics, const PlayersRecord& players,
                               std::size_t player_count, std::int16_t team, bool same_team) {
  std::vector<KindRow> rows(statistics.kinds.size());
  for (std::size_t k = 0; k < rows.size(); ++k) rows[k].kind_id = statistics.kinds[k];
  for (const StatisticsEntry& row : statistics.entries) {
    if (row.bound == 0 || row.free != 0 || !valid_index(rows, row.kind_index)) continue;
    if (row.owner < 0 || static_cast<std::size_t>(row.owner) >= player_count) continue;
    if ((row.identity.flags & kIdentityNotReported) != 0 || wrap_add_i32(row.units, row.conversions) == 0) continue;
    if ((team_of(players, row.owner) == team) != same_team) continue;
    KindRow& kind = rows[static_cast<std::size_t>(row.kind_index)];
    if (kind.side == 0) {
      kind.identity_flags = row.identity.flags;
      kind.class_6 = row.identity.unit_class == kClassUntallied ? 1 : 0;
      kind.side = 1;
    }
    kind.damage_dealt = wrap_add_i32(kind.damage_dealt, row.damage_dealt);
    kind.value = wrap_add_i32(kind.value, row.value);
    kind.value_damaged = wrap_add_i32(kind.value_damaged, row.value_damaged);
    kind.kills = static_cast<std::int16_t>(wrap_add_i32(kind.kills, row.kills));
    kind.units_lost = static_cast<std::int16_t>(wrap_add_i32(kind.units_lost, wrap_sub_i32(row.units, row.units_alive)));
    kind.units_held = static_cast<std::int16_t>(wrap_add_i32(kind.units_held, wrap_add_i32(row.units, row.conversions)));
  }
  return rows;
}

std::optional<TeamSummary> team_summary(const GameStatistics& statistics, const PlayersRecord& players,
                                        std::int16_t team, std::int16_t viewer) {
  if (!valid_index(players.teams, team) || players.teams[static_cast<std::size_t>(team)].captain == -1) {
    return std::nullopt;
  }
  const auto standing = std::find_if(statistics.standings.begin(), statistics.standings.end(),
                                     [&](const TeamStanding& s) { return s.team == team; });
  if (standing == statistics.standings.end()) return std::nullopt;

  TeamSummary summary;
  std::vector<KindRow> own = kind_rows(statistics, players, players.slots.size(), team, true);
  heap_sort(std::span<KindRow>(own),
            [](const KindRow& a, const KindRow& b) { return wrap_sub_i32(b.damage_dealt, a.damage_dealt); });
  for (const KindRow& row : own) {
    summary.damage_total = wrap_add_i32(summary.damage_total, row.damage_dealt);
    summary.value_total = wrap_add_i32(summary.value_total, wrap_sub_i32(row.value, row.value_damaged));
  }
  summary.own_rows = stat_share_rows(own, summary.damage_total, own.size());

  std::vector<KindRow> others = kind_rows(statistics, players, players.slots.size(), team, false);
  heap_sort(std::span<KindRow>(others),
            [](const KindRow& a, const KindRow& b) { return wrap_sub_i32(b.units_lost, a.units_lost); });
  for (const KindRow& row : others) {
    if (row.units_held != 0 && row.units_lost != 0 && (row.identity_flags & kIdentityNotReported) == 0) {
      summary.other_losses = wrap_add_i32(summary.other_losses, row.units_lost);
    }
  }
  summary.other_rows = stat_count_rows(others, others.size());

  const TallySums& sums = standing->sums;
  summary.has_losses = sums.losses != 0;
  if (summary.has_losses) summary.kill_ratio = static_cast<float>(sums.kills) / static_cast<float>(sums.losses);
  summary.has_ratio = summary.value_total != 0;
  if (summary.has_ratio && sums.damage_dealt >= 0) {
    summary.exchange_ratio =
        static_cast<float>(sums.damage_dealt) / static_cast<float>(-std::int64_t{summary.value_total});
  }
  summary.units_held = wrap_add_i32(sums.alive, sums.conversions);
  summary.viewer = viewer;
  return summary;
}

std::optional<TeamReport> team_report(const StatisticsView& view) {
  auto summary = team_summary(view.statistics, view.players, view.team, view.viewer);
  if (!summary) return std::nullopt;
  TeamReport report{std::move(*summary), {}};
  if (view.mode == 1 || view.mode == 2) report.veterans.assign(view.veterans.begin(), view.veterans.end());
  return report;
}

std::vector<ScoreRow> score_table_rows(const StatisticsView& view) {
  const auto& slots = view.players.slots;
  const auto& tallies = view.statistics.tallies;
  std::vector<ScoreRow> rows;
  for (const TeamStanding& standing : view.statistics.standings) {
    const auto members = std::count_if(slots.begin(), slots.end(),
                                       [&](const PlayerSlot& s) { return s.start_team == standing.team; });
    if (members == 0) continue;
    const bool team_row = members > 1;
    if (team_row) rows.push_back(ScoreRow{0, 0, {}, 0, -1, standing});
    for (std::size_t p = 0; p < slots.size(); ++p) {
      const PlayerSlot& slot = slots[p];
      if (slot.start_team != standing.team || (slot.flags & kSlotNotPlaying) != 0 || slot.colour_mode != 0) continue;
      const auto tally = std::find_if(tallies.begin(), tallies.end(),
                                      [&](const PlayerTally& t) { return t.player == static_cast<std::int64_t>(p); });
      if (tally == tallies.end() || tally->merged_into != -1) continue;
      ScoreRow row{1, static_cast<std::uint8_t>(team_row ? 1 : 0), tally->sums, tally->player, tally->merged_into,
                   standing};
      for (const PlayerTally& merged : tallies) {
        if (merged.merged_into != static_cast<std::int64_t>(p)) continue;
        TallySums extra = merged.sums;
        extra.alive = 0;
        extra.alive_value = 0;
        extra.conversions = 0;
        add_tally_sums(row.sums, extra);
      }
      rows.push_back(row);
    }
  }
  return rows;
}

std::vector<PlayerResult> player_results(const StatisticsView& view) {
  return summed_stat_vectors(view.statistics.results, view.players.slots);
}

std::int16_t statistics_cell(const StatisticsView& view, std::int32_t cell_type, std::int32_t row,
                             std::int32_t index) {
  const auto& history = view.statistics.history;
  if (!valid_index(history, row)) return 0;
  const StatisticsSnapshot& snapshot = history[static_cast<std::size_t>(row)];
  if (cell_type == 0) {
    std::int32_t sum = 0;
    const auto& slots = view.players.slots;
    for (std::size_t p = 0; p < slots.size() && p < snapshot.players.size(); ++p) {
      if (slots[p].team != index || (view.game_type != 13 && slots[p].colour_mode != 0)) continue;
      sum = wrap_add_i32(sum, snapshot.players[p].player_value);
    }
    return static_cast<std::int16_t>(sum);
  }
  if (!valid_index(snapshot.teams, index)) return 0;
  const SnapshotTeam& team = snapshot.teams[static_cast<std::size_t>(index)];
  switch (cell_type) {
    case 1:
      return static_cast<std::int16_t>(team.kills);
    case 2:
      return static_cast<std::int16_t>(team.damage);
    case 4:
      return static_cast<std::int16_t>(team.viewer_kills);
    default:
      return 0;
  }
}

std::vector<SeriesPoint> history_series(const StatisticsView& view, std::int32_t cell_type, std::int32_t index) {
  std::int32_t total = 0;
  return cumulative_series_points(view, cell_type, index, 0, view.statistics.history_next,
                                  view.statistics.history_period, total);
}

}  // namespace tamarack::sim
