#include "tamarack/sim/player_drop.hpp"

#include <algorithm>
#include <optional>

#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint16_t kNoRow = 0xFFFF;

// The heir of the player's units: its team's captain, player 0 for a team past the table, else
// the first other player of the team still in the game.
std::optional<std::int16_t> heir_of(const PlayersRecord& players, std::int16_t player, std::int16_t team) {
  const auto team_count = static_cast<std::int16_t>(players.teams.size());
  if (team >= 0 && team < team_count) {
    const std::int16_t captain = players.teams[static_cast<std::size_t>(team)].captain;
    if (captain != player) return captain;
  } else if (player != 0) {
    return std::int16_t{0};
  }
  for (std::size_t i = 0; i < players.slots.size(); ++i) {
    const PlayerSlot& slot = players.slots[i];
    if (static_cast<std::int16_t>(i) != player && (slot.flags & kSlotLeft) == 0 && slot.team == team) {
      return static_cast<std::int16_t>(i);
    }
  }
  return std::nullopt;
}

// The statistics row an attack-AI record points at when the player owns it.
bool row_of_player(const GameStatistics& statistics, std::uint16_t row, std::int16_t player) {
  if (row == kNoRow || static_cast<std::int16_t>(row) < 0 || row >= statistics.entries.size()) return false;
  return statistics.entries[row].owner == player;
}

std::uint16_t heir_row(const GameStatistics& statistics, std::uint16_t row, std::int16_t heir) {
  const std::uint32_t unit = statistics.entries[row].unit_id;
  const auto& rows = statistics.entries;
  const auto found = std::ranges::find_if(
      rows, [&](const StatisticsEntry& e) { return e.owner == heir && e.unit_id == unit && e.free != 1; });
  return found == rows.end() ? kNoRow : static_cast<std::uint16_t>(found - rows.begin());
}

void clear_counters(StatisticsEntry& row) {
  row.units = row.value = row.units_alive = row.value_damaged = 0;
  row.conversions = row.kills = row.damage_dealt = row.damage_taken = 0;
}

// Rows of the player whose unit type has a live neutral row are zeroed and freed; the last row of
// the list goes.
void retire_rows(GameStatistics& statistics, std::int16_t player, std::int32_t version) {
  auto& rows = statistics.entries;
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (rows[i].owner != player || (version >= 1822 && rows[i].owner_row == 0)) continue;
    const std::uint32_t unit = rows[i].unit_id;
    const bool neutral = std::ranges::any_of(
        rows, [unit](const StatisticsEntry& e) { return e.unit_id == unit && e.owner_row == 0 && e.free == 0; });
    if (!neutral) continue;
    clear_counters(rows[i]);
    if (i + 1 == rows.size()) {
      rows.pop_back();
    } else if (rows[i].free == 0) {
      rows[i].free = 1;
      ++statistics.free_entries;
    }
  }
}

}  // namespace

EngineResult<DroppedPlayer> drop_player(EngineWorld& engine, std::uint16_t player, EngineRng rng) {
  PlayersRecord& players = engine.players_record;
  DroppedPlayer result;
  if ((player & 0x8000u) != 0 || player >= players.slots.size()) return result;
  const auto p = static_cast<std::int16_t>(player);
  const std::int32_t version = engine.gameplay_version;
  const std::int16_t team = players.slots[player].team;
  if (team != -1) {
    GameStatistics& statistics = engine.statistics;
    if (const std::optional<std::int16_t> heir = heir_of(players, p, team)) {
      for (std::uint64_t i = 0; i < engine.monsters.size(); ++i) {
        if (engine.monsters[i].id == 0) continue;
        if (engine.monsters[i].owner == p) {
          if (auto given = detach_monster(engine, i, *heir, 0); !given) return std::unexpected(given.error());
          if (engine.monsters[i].owner == p) result.kept.push_back(i);
        }
        if (i < engine.attack_ai_records.size()) {
          std::uint16_t& row = engine.attack_ai_records[i].statistics_row;
          if (row_of_player(statistics, row, p)) row = heir_row(statistics, row, *heir);
        }
      }
      if (team >= 0 && static_cast<std::size_t>(team) < players.teams.size()) {
        TeamEntry& entry = players.teams[static_cast<std::size_t>(team)];
        if (entry.captain == p) entry.captain = *heir;
        --entry.members;
      }
    } else {
      for (std::uint64_t i = 0; i < engine.monsters.size() && i < engine.attack_ai_records.size(); ++i) {
        std::uint16_t& row = engine.attack_ai_records[i].statistics_row;
        if (engine.monsters[i].id != 0 && row_of_player(statistics, row, p)) row = kNoRow;
      }
      result.eliminated = 1;
      result.team = static_cast<std::uint16_t>(team);
      if (auto eliminated = eliminate_team(engine, team, rng); !eliminated) return std::unexpected(eliminated.error());
    }
    if (version >= 1820) {
      retire_rows(statistics, p, version);
      std::erase_if(engine.colour_owner_cache, [p](const auto& entry) { return entry.first.second == p; });
    }
    if (version >= 1812) {
      std::erase_if(engine.player_entries, [player](const PlayerEntry& e) { return e.player == player; });
    }
    players.slots[player].flags |= kSlotLeft;
    players.slots[player].team = -1;
  }
  if (version >= 1842) {
    players.slots[player].flags |= kSlotLeft;
    players.slots[player].player_id = -1;
  }
  return result;
}

}  // namespace tamarack::sim
