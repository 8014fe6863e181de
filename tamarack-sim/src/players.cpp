#include "tamarack/sim/players.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/bookkeeping_queries.hpp"
#include "tamarack/sim/monster_views.hpp"
#include "tamarack/sim/net_game_state.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world_queries.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::sim {

const std::array<Colour, 20> kSeparationPalette = {{
    {0xE146, 0x0000, 0x0000, 0}, {0x0000, 0xBD6F, 0x0000, 0}, {0x7FFF, 0x2B84, 0x0000, 0}, {0xF0A2, 0xF850, 0x0000, 0},
    {0xBAE0, 0xBAE0, 0xFFFF, 0}, {0x547A, 0x51EB, 0x6666, 0}, {0x0000, 0xD47A, 0xD47A, 0}, {0x0000, 0x0000, 0xEE13, 0},
    {0xAE13, 0xFFFF, 0xFFFF, 0}, {0xD47A, 0x5709, 0xFFFF, 0}, {0xDEB7, 0xB851, 0x0000, 0}, {0x6666, 0x6666, 0x0000, 0},
    {0x0000, 0xA665, 0xCA3C, 0}, {0xFFFF, 0xA3D6, 0xA3D6, 0}, {0xCA3C, 0x9709, 0xFFFF, 0}, {0x0000, 0x3851, 0x8A3C, 0},
    {0x6B84, 0x0000, 0x6147, 0}, {0xFFFF, 0xFFFF, 0xCF5B, 0}, {0x35C2, 0x63D6, 0x0000, 0}, {0xBFFF, 0xC28E, 0xA665, 0},
}};

namespace {

inline constexpr std::int32_t kNoWatcher = 0x7FFFFFFF;
inline constexpr std::int32_t kNoLeader = -1;
inline constexpr std::size_t kMaxReplacements = 20;
inline constexpr std::int32_t kSlotColoursByTeamVersion = 1842;
inline constexpr std::int32_t kMinimumVersion = 1812;

bool watches(const SetupPlayer& p) noexcept { return (p.entry_flags & kEntryWatches) != 0; }

bool channel_close(std::uint16_t a, std::uint16_t b) noexcept {
  return std::abs(std::int32_t{a} - std::int32_t{b}) < kColourCloseness;
}

// The palette entry a player takes at its k-th replacement; the index is taken modulo 20 into
// 0..19 also for a negative player id.
const Colour& palette_entry(std::int32_t player_id, std::size_t k) noexcept {
  const std::int32_t v = math::wrap_add_i32(math::wrap_mul_i32(46, player_id), static_cast<std::int32_t>(k));
  return kSeparationPalette[static_cast<std::size_t>(((v % 20) + 20) % 20)];
}

IndexRange all_of(std::size_t n) noexcept { return IndexRange{0, n}; }

// Separates each member of `set`, from the last to the first, from the others of the set.
void separate_set(std::vector<SetupPlayer>& players, const std::vector<std::uint64_t>& set) {
  for (auto it = set.rbegin(); it != set.rend(); ++it) {
    const std::vector<Colour> others = player_entry_colours(players, set, *it);
    SetupPlayer& c = players[*it];
    c.colour = separate_colour(c.colour, c.player_id, others);
  }
}

// The first playing player (of the first m) with `player_id` = id.
std::int32_t first_with_id(const std::vector<SetupPlayer>& players, std::size_t m, std::int32_t id) noexcept {
  for (std::size_t i = 0; i < m; ++i) {
    if (players[i].player_id == id) return static_cast<std::int32_t>(i);
  }
  return kNoLeader;
}

struct BalanceCount {
  std::size_t groups = 0;
  std::vector<std::size_t> free;
  std::vector<std::int32_t> led;  // per leader index: the players it leads, itself included
};

// Counts over the playing players. The per-leader counts cover every playing player, so set-ups
// of more than sixteen cannot reach past them.
void count_sides(const std::vector<std::int32_t>& leader, BalanceCount& count) {
  count.groups = 0;
  count.free.clear();
  count.led.assign(leader.size(), 0);
  for (std::size_t p = 0; p < leader.size(); ++p) {
    if (leader[p] == static_cast<std::int32_t>(p)) ++count.groups;
    if (leader[p] == kNoLeader) {
      count.free.push_back(p);
    } else {
      ++count.led[static_cast<std::size_t>(leader[p])];
    }
  }
}

// The lowest index with the smallest non-zero count; none when every count is 0.
std::optional<std::size_t> smallest_group(const std::vector<std::int32_t>& led) noexcept {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < led.size(); ++i) {
    if (led[i] != 0 && (!best || led[i] < led[*best])) best = i;
  }
  return best;
}

EngineResult<void> balance_sides(std::vector<std::int32_t>& leader, std::int32_t side_limit, EngineRng rng) {
  const auto s = static_cast<std::size_t>(side_limit);
  BalanceCount count;
  for (;;) {
    count_sides(leader, count);
    const std::size_t counted_sides = count.groups + count.free.size();
    while (count.groups > s) {
      const auto smallest = smallest_group(count.led);
      if (smallest) {
        for (std::size_t p = 0; p < leader.size(); ++p) {
          const bool led_by_it = leader[p] == static_cast<std::int32_t>(*smallest) || p == *smallest;
          if (led_by_it && leader[p] != kNoLeader) {
            leader[p] = kNoLeader;
            count.free.push_back(p);
          }
        }
        count.led[*smallest] = 0;
      }
      --count.groups;
    }
    if (counted_sides <= s) break;
    if (count.groups >= s) {
      std::vector<std::size_t> smallest_leaders;
      std::int32_t least = 0;
      for (std::size_t i = 0; i < count.led.size(); ++i) {
        if (count.led[i] == 0) continue;
        if (smallest_leaders.empty() || count.led[i] < least) {
          smallest_leaders.clear();
          least = count.led[i];
        }
        if (count.led[i] == least) smallest_leaders.push_back(i);
      }
      if (count.free.empty() || smallest_leaders.empty()) break;
      const auto f = engine_random_modulo(rng, kSiteJoiningPlayer, static_cast<std::int32_t>(count.free.size()));
      if (!f) return std::unexpected(f.error());
      const auto l = engine_random_modulo(rng, kSiteJoinedLeader, static_cast<std::int32_t>(smallest_leaders.size()));
      if (!l) return std::unexpected(l.error());
      leader[count.free[static_cast<std::size_t>(*f)]] = static_cast<std::int32_t>(smallest_leaders[static_cast<std::size_t>(*l)]);
    } else {
      if (count.free.empty()) break;
      const auto f = engine_random_modulo(rng, kSiteNewGroup, static_cast<std::int32_t>(count.free.size()));
      if (!f) return std::unexpected(f.error());
      const std::size_t p = count.free[static_cast<std::size_t>(*f)];
      leader[p] = static_cast<std::int32_t>(p);
    }
  }
  for (std::size_t p = 0; p < leader.size(); ++p) {
    if (leader[p] == static_cast<std::int32_t>(p) && count.led[p] < 2) leader[p] = kNoLeader;
  }
  return {};
}

bool reserved(std::uint32_t mask, std::uint32_t team) noexcept { return team < 32 && ((mask >> team) & 1u) != 0; }

}  // namespace

bool colours_close(const Colour& a, const Colour& b) noexcept {
  return channel_close(a.red, b.red) && channel_close(a.green, b.green) && channel_close(a.blue, b.blue);
}

Colour separate_colour(Colour colour, std::int32_t player_id, std::span<const Colour> others) noexcept {
  for (std::size_t k = 0; k < kMaxReplacements; ++k) {
    const bool close = std::any_of(others.rbegin(), others.rend(), [&](const Colour& o) { return colours_close(colour, o); });
    if (!close) break;
    colour = palette_entry(player_id, k);
  }
  return colour;
}

EngineResult<PlayersRecord> initialize_players_for_new_map(SetupCopy& setup, std::uint32_t team_count,
                                                           std::uint32_t reserved_mask, std::int32_t reserved_count,
                                                           std::int32_t gameplay_version, EngineRng rng) {
  if (gameplay_version < kMinimumVersion) {
    return std::unexpected(EngineError{
        fmt::format("initialize_players_for_new_map for gameplay 0x{:x}", static_cast<std::uint32_t>(gameplay_version)),
        kPlayersVersionError});
  }
  std::vector<SetupPlayer>& players = setup.players;
  const std::size_t n = players.size();

  // The watchers' side: with four or more players of whom all but two watch or join the first
  // watcher, those joining it play on their own.
  std::int32_t watcher = kNoWatcher;
  if (const auto first = std::find_if(players.begin(), players.end(), watches); first != players.end()) {
    watcher = first->player_id;
  }
  if (watcher != kNoWatcher && n > 3 && (setup.player_flags & kPlayersNoBalancing) != 0) {
    const auto counted = std::count_if(players.begin(), players.end(),
                                       [&](const SetupPlayer& p) { return watches(p) || p.joined_player == watcher; });
    if (static_cast<std::size_t>(counted) == n - 2) {
      for (SetupPlayer& p : players) {
        if (!watches(p) && p.joined_player == watcher) p.joined_player = -1;
      }
      setup.player_flags = (setup.player_flags & ~(kPlayersFreeSides | kPlayersTwoSides)) | kPlayersTwoSides;
    }
  }

  // Players who do not play go to the end, the local player's index with them.
  std::size_t moved = 0;
  for (std::size_t i = n; i-- > 0;) {
    if (!watches(players[i]) && players[i].joined_player != watcher) continue;
    SetupPlayer p = players[i];
    p.joined_player = -1;
    players.erase(players.begin() + static_cast<std::ptrdiff_t>(i));
    players.push_back(p);
    ++moved;
    if (setup.local_player == static_cast<std::int16_t>(i)) {
      setup.local_player = -1;
    } else if (setup.local_player > static_cast<std::int16_t>(i)) {
      --setup.local_player;
    }
  }
  const std::size_t m = n - moved;

  // Two sides: all but two playing players join one drawn among them.
  if ((setup.player_flags & (kPlayersFreeSides | kPlayersNoBalancing | kPlayersTwoSides)) ==
          (kPlayersNoBalancing | kPlayersTwoSides) &&
      m > 2) {
    const auto r = engine_random_modulo(rng, kSiteTwoSides, static_cast<std::int32_t>(m - 2));
    if (!r) return std::unexpected(r.error());
    const std::int32_t id = players[static_cast<std::size_t>(*r)].player_id;
    for (std::size_t i = 0; i < m - 2; ++i) players[i].joined_player = id;
  }

  PlayersRecord record;
  record.slots.reserve(n);
  record.names.reserve(n);
  for (const SetupPlayer& p : players) {
    PlayerSlot slot;
    slot.player_id = p.player_id;
    slot.flags = p.entry_flags;
    slot.colour_mode = p.colour_mode;
    const bool no_team = p.team_index == kNoTeamIndex || reserved(reserved_mask, p.team_index & 31u);
    slot.team = no_team ? std::int8_t{-1} : static_cast<std::int8_t>(p.team_index);
    record.slots.push_back(slot);
    record.names.push_back(p.name);
  }
  record.teams.assign(team_count, TeamEntry{});

  std::vector<std::int32_t> leader(m, kNoLeader);
  for (std::size_t i = 0; i < m; ++i) {
    if (players[i].joined_player == -1) continue;
    leader[i] = players[i].joined_player == players[i].player_id ? static_cast<std::int32_t>(i)
                                                                  : first_with_id(players, m, players[i].joined_player);
  }

  const std::int64_t available = std::int64_t{team_count} - reserved_count;
  if (available > 0 && (setup.player_flags & kPlayersNoBalancing) == 0) {
    const std::int32_t side_limit = setup.team_limit >= 1 && setup.team_limit <= available
                                        ? setup.team_limit
                                        : static_cast<std::int32_t>(std::min<std::int64_t>(available, INT32_MAX));
    const std::vector<std::int32_t> before = leader;
    if (auto balanced = balance_sides(leader, side_limit, rng); !balanced) return std::unexpected(balanced.error());
    for (std::size_t p = 0; p < m; ++p) {
      if (leader[p] == before[p]) continue;
      players[p].joined_player = leader[p] == kNoLeader ? -1 : players[static_cast<std::size_t>(leader[p])].player_id;
    }
  }

  // Colours of the playing players: sides apart, then each side's members apart, then joined
  // players wear their leader's colour over their own.
  const std::vector<std::uint64_t> own_sides = setup_players_joining_nobody(players, all_of(m));
  separate_set(players, own_sides);
  for (std::size_t u = 0; u < m; ++u) {
    const std::int32_t id = players[u].player_id;
    separate_set(players,
                 id == -1 ? setup_players_joining_nobody(players, all_of(m))
                          : setup_player_and_joiners(players, all_of(m), id, all_of(m), id));
  }
  for (std::size_t u = 0; u < m; ++u) {
    SetupPlayer& p = players[u];
    if (p.joined_player == -1 || p.joined_player == p.player_id) continue;
    p.second_colour = p.colour;
    const std::int32_t found = first_with_id(players, m, p.joined_player);
    if (found != kNoLeader) p.colour = players[static_cast<std::size_t>(found)].colour;
  }

  // Only the playing players lend their colours.
  record.colours = player_slot_records(record.slots, std::span<const SetupPlayer>(players).first(m), gameplay_version);

  // Teams: each player leading itself or free takes the first team from the one it asked for (or
  // a seed draw) upward that is empty and not reserved.
  std::uint32_t seed_state = seeded_rng_state(setup.team_seed);
  DrawCounts seed_counts;
  std::uint64_t seed_total = 0;
  const EngineRng seed_rng(seed_state, seed_counts, seed_total);
  for (std::size_t u = 0; u < m; ++u) {
    PlayerSlot& slot = record.slots[u];
    if (available < 1 || (leader[u] != kNoLeader && leader[u] != static_cast<std::int32_t>(u))) {
      slot.team = -1;
      continue;
    }
    std::int64_t t = slot.team;
    if (t == -1) {
      const auto drawn = engine_random_modulo(seed_rng, kSiteTeamSeed, static_cast<std::int32_t>(team_count));
      if (!drawn) return std::unexpected(drawn.error());
      t = *drawn;
    }
    if (t < 0 || t >= static_cast<std::int64_t>(team_count)) t = 0;
    std::optional<std::uint32_t> taken;
    for (std::uint32_t k = 0; k < team_count && !taken; ++k) {
      const auto team = static_cast<std::uint32_t>((static_cast<std::uint64_t>(t) + k) % team_count);
      if (record.teams[team].members == 0 && !reserved(reserved_mask, team)) taken = team;
    }
    if (taken) {
      record.teams[*taken].members = 1;
      record.teams[*taken].captain = static_cast<std::int16_t>(u);
      slot.team = static_cast<std::int8_t>(*taken);
    } else {
      slot.team = -1;
      record.unplaced_players.push_back(u);
    }
  }
  for (std::size_t u = 0; u < n; ++u) {
    PlayerSlot& slot = record.slots[u];
    if (u < m && leader[u] != kNoLeader && slot.team == -1) {
      const std::int8_t team = record.slots[static_cast<std::size_t>(leader[u])].team;
      if (team >= 0 && static_cast<std::uint32_t>(team) < team_count) {
        slot.team = team;
        record.teams[static_cast<std::size_t>(team)].members += 1;
      }
    }
    slot.start_team = slot.team;
  }

  const std::uint8_t not_playing = gameplay_version < kSlotColoursByTeamVersion ? (kSlotNotPlaying | kSlotLeft)
                                                                              : kSlotNotPlaying;
  for (std::size_t u = m; u < n; ++u) {
    record.slots[u].flags |= not_playing;
    record.slots[u].team = -1;
  }
  record.teams_in_use = static_cast<std::uint32_t>(
      std::count_if(record.teams.begin(), record.teams.end(), [](const TeamEntry& t) { return t.members != 0; }));
  return record;
}

AllianceMatrixCopy copy_alliance_matrix(const EngineWorld& engine) {
  return AllianceMatrixCopy{engine.alliances, static_cast<std::uint32_t>(engine.players_record.teams.size())};
}

bool alliance_matrix_allied(const AllianceMatrixCopy& matrix, std::int16_t a, std::int16_t b) noexcept {
  if (a == b) return true;
  if (a < 0 || b < 0) return false;
  if (static_cast<std::uint32_t>(std::max(a, b)) >= matrix.team_count || a > 15 || b > 15) return false;
  return ((matrix.rows[static_cast<std::size_t>(a)] >> b) & 1u) != 0;
}

bool teams_are_allied(const EngineWorld& engine, std::int16_t a, std::int16_t b) noexcept {
  // The same test as on a copy, read in place: this runs for every pair a target search meets.
  if (a == b) return true;
  if (a < 0 || b < 0) return false;
  if (static_cast<std::uint64_t>(std::max(a, b)) >= engine.players_record.teams.size() || a > 15 || b > 15) return false;
  return ((engine.alliances[static_cast<std::size_t>(a)] >> b) & 1u) != 0;
}

bool monsters_are_friendly(const EngineWorld& engine, std::uint64_t a, std::uint64_t b) {
  if (a >= engine.monsters.size() || b >= engine.monsters.size()) {
    common::broken_invariant("monsters_are_friendly: monster index out of range");
  }
  const Monster& ma = engine.monsters[a];
  const Monster& mb = engine.monsters[b];
  for (const Monster* m : {&ma, &mb}) {
    if (m->definition_index >= engine.definitions.size()) {
      common::broken_invariant("monsters_are_friendly: definition index out of range");
    }
    if (engine.definitions[m->definition_index].monster_class == kClassNoCredit) return false;
    if ((m->flags2 & kFlags2NeitherFriendNorFoe) != 0) return false;
  }
  if (ma.team == mb.team) return true;
  return teams_are_allied(engine, ma.team, mb.team);
}

std::int16_t local_player_team(const EngineWorld& engine) noexcept {
  const auto& slots = engine.players_record.slots;
  if (engine.local_player >= 0 && static_cast<std::size_t>(engine.local_player) < slots.size()) {
    return slots[static_cast<std::size_t>(engine.local_player)].team;
  }
  return engine.game_mode != 0 ? std::int16_t{-1} : std::int16_t{0};
}

bool id_list_contains(const PlayersRecord& players, std::uint16_t player) noexcept {
  if ((player & 0x8000) != 0) return false;
  return std::find(players.unplaced_players.begin(), players.unplaced_players.end(), player) !=
         players.unplaced_players.end();
}

std::vector<std::uint16_t> players_on_local_team(const SimWorld& world) {
  return other_players_of_team(world.engine, local_player_team(world.engine));
}

std::uint16_t pending_end_code(SimWorld& world) {
  if (!has_net_game_state(world)) return 0;
  run_control_commands(world, world.tick, false);
  return world.engine.outcome_guard;
}

std::vector<std::uint16_t> colour_table_flags(common::Bytes table) {
  const auto word = [&](std::uint64_t at, std::uint64_t needed) -> std::uint32_t {
    if (table.size() < needed) return 0;
    const std::uint32_t v = common::be_or_zero<std::uint32_t>(table, at);
    return (v & 0x80000000u) != 0 ? 0 : v;
  };
  const std::uint64_t base = 320 + std::uint64_t{word(84, 88)};
  const std::uint64_t count = word(80, 84);
  return record_be16_words(table, base, 0, count);
}

bool needs_colour_remap(common::Bytes core, std::span<const std::uint16_t> colour_flags,
                        const PlayerColours& colours) {
  const auto reference = tag::collection_reference_decode(core);
  if (!reference || !tag_ref_present(reference->collection)) return false;
  const bool first_keeps = (colours.colour.flags & tag::kRemapKeep) != 0;
  const bool second_keeps = (colours.second_colour.flags & tag::kRemapKeep) != 0;
  if (first_keeps && second_keeps) return false;
  const std::uint16_t wanted = first_keeps ? 0x2 : second_keeps ? 0x1 : 0x3;
  constexpr std::size_t kItemsPerRecord = 8;
  const std::int32_t records = std::min<std::int32_t>(reference->colourings, 5);
  for (std::int32_t r = 0; r < records; ++r) {
    const std::vector<tag::RemapItem> items =
        tag::remap_items_read(core, static_cast<std::uint64_t>(r), kItemsPerRecord);
    const std::size_t shared = std::min(items.size(), colour_flags.size());
    for (std::size_t j = 0; j < shared; ++j) {
      if ((colour_flags[j] & wanted) != 0 && (items[j].flags & tag::kRemapKeep) == 0) {
        return core.size() >= 340 && core[339] % 2 == 0;
      }
    }
  }
  return false;
}

}  // namespace tamarack::sim
