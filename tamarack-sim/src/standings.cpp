#include "tamarack/sim/standings.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/heap_sort.hpp"
#include "tamarack/sim/statistics.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

inline constexpr std::uint8_t kSlotInactive = kSlotNotPlaying | kSlotLeft;

template <typename List>
bool valid_standing_index(const List& list, std::int64_t index) noexcept {
  return index >= 0 && static_cast<std::uint64_t>(index) < list.size();
}

std::int16_t standing_team_of(const PlayersRecord& players, std::int64_t player) noexcept {
  return valid_standing_index(players.slots, player) ? players.slots[static_cast<std::size_t>(player)].team : std::int16_t{-1};
}

bool team_defeated(const PlayersRecord& players, std::int64_t team) noexcept {
  return (players.teams[static_cast<std::size_t>(team)].flags & kTeamDefeated) != 0;
}

// The eight sums of every player's counted rows (types of class 5 and 6 are left out), into
// `sums`, which keeps its room.
void accumulate_players(const GameStatistics& statistics, const PlayersRecord& players, std::vector<TallySums>& sums) {
  sums.assign(players.slots.size(), TallySums{});
  for (const StatisticsEntry& row : statistics.entries) {
    if (row.bound == 0 || row.free != 0 || !valid_standing_index(sums, row.owner)) continue;
    if (row.identity.unit_class == kClassNoCredit || row.identity.unit_class == kClassUntallied) continue;
    TallySums& s = sums[static_cast<std::size_t>(row.owner)];
    const std::int32_t lost = wrap_sub_i32(row.units, row.units_alive);
    s.losses = wrap_add_i32(s.losses, lost);
    s.loss_value = wrap_add_i32(s.loss_value, wrap_mul_i32(lost, row.identity.point_value));
    const std::int16_t team = standing_team_of(players, row.owner);
    if (valid_standing_index(players.teams, team) && !team_defeated(players, team)) {
      s.alive = wrap_add_i32(s.alive, row.units_alive);
      s.alive_value = wrap_add_i32(s.alive_value, wrap_mul_i32(row.units_alive, row.identity.point_value));
      s.conversions = wrap_add_i32(s.conversions, row.conversions);
    }
    s.kills = wrap_add_i32(s.kills, row.kills);
    s.damage_dealt = wrap_add_i32(s.damage_dealt, row.damage_dealt);
    s.damage_taken = wrap_add_i32(s.damage_taken, row.damage_taken);
  }
}

// The evaluation's working lists, kept per thread so that a warm evaluation allocates nothing.
struct StandingsScratch {
  std::vector<TallySums> accumulated;
  std::vector<std::uint8_t> survivor;
};

StandingsScratch& standings_scratch() {
  thread_local StandingsScratch scratch;
  return scratch;
}

bool inactive(const PlayerSlot& slot) noexcept { return (slot.flags & kSlotInactive) != 0; }

// 0 before 1: the key that puts `first` earlier.
std::int32_t before(bool a_first, bool b_first) noexcept { return (a_first ? 0 : 1) - (b_first ? 0 : 1); }

std::int32_t tally_order(const PlayersRecord& players, const PlayerTally& a, const PlayerTally& b) {
  const std::int16_t team_a = standing_team_of(players, a.player);
  const std::int16_t team_b = standing_team_of(players, b.player);
  if (const std::int32_t d = before(team_a != -1, team_b != -1)) return d;
  const auto captain = [&](const PlayerTally& t, std::int16_t team) {
    return valid_standing_index(players.teams, team) && players.teams[static_cast<std::size_t>(team)].captain == t.player;
  };
  if (const std::int32_t d = before(captain(a, team_a), captain(b, team_b))) return d;
  if (const std::int32_t d = wrap_sub_i32(b.sums.kills, a.sums.kills)) return d;
  return wrap_sub_i32(b.sums.damage_dealt, a.sums.damage_dealt);
}

std::int32_t standing_order(const GameStatistics& statistics, const PlayersRecord& players, std::int16_t game_type,
                            std::int16_t winner, const TeamStanding& a, const TeamStanding& b) {
  if (const std::int32_t d = before(winner >= 0 && a.team == winner, winner >= 0 && b.team == winner)) return d;
  const auto has_members = [&](const TeamStanding& s) {
    return valid_standing_index(players.teams, s.team) && players.teams[static_cast<std::size_t>(s.team)].members != 0;
  };
  if (const std::int32_t d = before(has_members(a), has_members(b))) return d;
  if (const std::int32_t d = wrap_sub_i32(b.score, a.score)) return d;
  const TeamScoreState none;
  const TeamScoreState& sa = valid_standing_index(statistics.team_scores, a.team) ? statistics.team_scores[static_cast<std::size_t>(a.team)] : none;
  const TeamScoreState& sb = valid_standing_index(statistics.team_scores, b.team) ? statistics.team_scores[static_cast<std::size_t>(b.team)] : none;
  switch (game_type) {
    case 0:
    case 12:
      return wrap_sub_i32(sa.best_at, sb.best_at);
    case 1:
    case 2:
      return wrap_sub_i32(sb.last_change, sa.last_change);
    case 3:
    case 4:
      return wrap_sub_i32(sa.last_change, sb.last_change);
    case 7:
    case 8:
      if (const std::int32_t d = wrap_sub_i32(sb.held_best, sa.held_best)) return d;
      if (const std::int32_t d = wrap_sub_i32(sb.last_at, sa.last_at)) return d;
      return wrap_sub_i32(sa.best_at, sb.best_at);
    case 10:
    case 11:
      return wrap_sub_i32(sa.captured_at, sb.captured_at);
    default:
      return 0;
  }
}

void add_to_score(TeamStanding& standing, std::int32_t amount) noexcept {
  standing.score = wrap_add_i32(standing.score, amount);
}

}  // namespace

std::uint64_t add_scoring_object(ScoringObjects& objects, const ScoringObjectRequest& request) {
  if (request.home_team == -1) {
    objects.neutral_count = math::wrap_add_i16(objects.neutral_count, 1);
  } else if (request.home_team >= 0 && request.home_team < 32) {
    const std::uint32_t bit = 1u << request.home_team;
    if ((objects.team_mask & bit) == 0) {
      objects.team_mask |= bit;
      objects.team_count = math::wrap_add_i16(objects.team_count, 1);
    }
  }
  ScoringObject object;
  object.object = request.object;
  object.x = request.x;
  object.y = request.y;
  object.placement_flags = static_cast<std::uint32_t>(((request.object_flag_byte & 1u) << 1) |
                                                      ((request.object_flag_byte & 2u) >> 1));
  object.object_word = request.object_word;
  object.timer = 0;
  object.has_projectile = request.projectile_exists ? 1 : 0;
  object.team_state = {request.palette_team, request.palette_team, request.palette_team};
  object.home_team = request.home_team;
  object.slot = request.projectile_exists ? 1 : 0;
  object.projectile_id = request.projectile_ref;
  const auto free = std::find_if(objects.objects.begin(), objects.objects.end(),
                                 [](const ScoringObject& o) { return o.slot == kScoringSlotFree; });
  if (free != objects.objects.end()) {
    *free = object;
    return static_cast<std::uint64_t>(free - objects.objects.begin());
  }
  objects.objects.push_back(object);
  return objects.objects.size() - 1;
}

StandingsOutcome evaluate_standings(GameStatistics& statistics, const StandingsContext& context,
                                    const TeamCounts& counts) {
  StandingsOutcome outcome;
  evaluate_standings(statistics, context, counts, outcome);
  return outcome;
}

void evaluate_standings(GameStatistics& statistics, const StandingsContext& context, const TeamCounts& counts,
                        StandingsOutcome& outcome) {
  const PlayersRecord& players = context.players;
  const auto& slots = players.slots;
  const std::int16_t game_type = context.game_type;
  const auto tick = static_cast<std::int32_t>(context.tick);
  outcome.events.clear();
  outcome.winner = context.winner;
  const auto emit = [&](std::int32_t team, std::int32_t kind) { outcome.events.push_back(standings_event(team, kind)); };

  StandingsScratch& scratch = standings_scratch();
  accumulate_players(statistics, players, scratch.accumulated);
  const std::vector<TallySums>& accumulated = scratch.accumulated;

  const std::size_t teams = std::min(statistics.standings.size(), statistics.team_scores.size());
  for (std::size_t i = 0; i < teams; ++i) {
    const std::int16_t held = i < context.held.size() ? context.held[i] : std::int16_t{0};
    TeamScoreState& score = statistics.team_scores[i];
    score.held_now = held;
    if (context.game_state != 0 && held != 0) {
      score.held_time = wrap_add_i32(score.held_time, game_type == 15 ? wrap_mul_i32(15, held) : 15);
    }
    if (score.held_best < held) {
      score.held_best = held;
      score.best_at = tick;
    }
    if (score.held_best <= held) score.last_at = tick;
    statistics.standings[i] = TeamStanding{TallySums{}, score.points, static_cast<std::int16_t>(i), 0};
  }

  // The tallies are still in the last evaluation's order: a tally of a player who no longer
  // plays goes back to that player's place, without its living units.
  auto& tallies = statistics.tallies;
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    for (;;) {
      const std::int16_t owner = tallies[i].player;
      if (owner == static_cast<std::int64_t>(i) || !valid_standing_index(slots, owner) || !valid_standing_index(tallies, owner)) break;
      if (!inactive(slots[static_cast<std::size_t>(owner)])) break;
      // A second tally of the same player would make the exchange go round for ever.
      if (tallies[static_cast<std::size_t>(owner)].player == owner) break;
      std::swap(tallies[i], tallies[static_cast<std::size_t>(owner)]);
      TallySums& moved = tallies[static_cast<std::size_t>(owner)].sums;
      moved.alive = 0;
      moved.alive_value = 0;
      moved.conversions = 0;
    }
  }

  std::vector<std::uint8_t>& survivor = scratch.survivor;
  survivor.assign(teams, 0);
  std::optional<std::int16_t> first_survivor;
  for (std::size_t p = 0; p < slots.size() && p < tallies.size(); ++p) {
    const PlayerSlot& slot = slots[p];
    if (!inactive(slot)) {
      PlayerTally& tally = tallies[p];
      tally.sums = accumulated[p];
      const std::int32_t self_damage =
          p < statistics.current.players.size() ? statistics.current.players[p].self_damage : 0;
      tally.sums.damage_dealt = wrap_sub_i32(tally.sums.damage_dealt, self_damage);
      tally.player = static_cast<std::int16_t>(p);
      tally.merged_into = -1;
    }
    if (slot.team == -1 && slot.start_team == -1) continue;
    const PlayerTally& tally = tallies[p];
    if (slot.start_team >= 0 && static_cast<std::size_t>(slot.start_team) < teams) {
      add_tally_sums(statistics.standings[static_cast<std::size_t>(slot.start_team)].sums, tally.sums);
    }
    const bool holding = wrap_add_i32(tally.sums.alive, tally.sums.conversions) != 0 ||
                         (context.game_options & kOptionHoldsWithoutUnits) != 0;
    const bool start_valid = slot.start_team >= 0 && static_cast<std::size_t>(slot.start_team) < teams &&
                             valid_standing_index(players.teams, slot.start_team);
    if (slot.team != -1 && holding && start_valid && !team_defeated(players, slot.start_team)) {
      survivor[static_cast<std::size_t>(slot.start_team)] = 1;
      if (!first_survivor) first_survivor = slot.start_team;
    }
  }

  std::int32_t survivors = 0;
  for (std::size_t t = 0; t < teams; ++t) {
    const bool has_members = t < players.teams.size() && players.teams[t].members != 0;
    if (has_members && survivor[t] == 0 && (context.game_options & kOptionNoDefeats) == 0) {
      emit(static_cast<std::int32_t>(t), kEventTeamDefeated);
    }
    if (survivor[t] != 0) ++survivors;
  }

  for (std::size_t i = 0; i < teams; ++i) {
    TeamStanding& standing = statistics.standings[i];
    TeamScoreState& score = statistics.team_scores[i];
    if ((game_type == 0 || game_type == 12) && score.held_best < standing.score) {
      score.held_best = static_cast<std::int16_t>(standing.score);
      score.best_at = tick;
    }
    switch (game_type) {
      case 0:
        standing.score = standing.sums.damage_dealt;
        break;
      case 1:
      case 2:
      case 5:
      case 6:
      case 7:
      case 8:
      case 13:
        standing.score = score.held_now;
        break;
      case 3:
      case 4:
        standing.score = score.captures;
        break;
      case 9:
      case 14:
      case 15:
        standing.score = score.held_time;
        break;
      default:
        standing.score = score.points;
        break;
    }
  }

  if (counts.first_total != 0) statistics.score_event_seen = 1;

  if (!context.game_over) {
    const bool no_defeats = (context.game_options & kOptionNoDefeats) != 0;
    const std::uint32_t in_use = players.teams_in_use;
    if (survivors == 2 && !no_defeats) emit(0, kEventTwoTeamsLeft);
    bool decided = false;
    if (!no_defeats && survivors != 2 && ((in_use == 1 && survivors == 0) || (in_use >= 2 && survivors <= 1))) {
      decided = true;
      const std::int16_t w = first_survivor.value_or(-1);
      const bool has_w = first_survivor.has_value();
      const auto w_index = static_cast<std::size_t>(std::max<std::int16_t>(w, 0));
      if ((game_type >= 1 && game_type <= 8) || game_type == 13 || game_type > 15) {
        outcome.winner = w;
      } else if (has_w && (game_type == 9 || (game_type == 14 && in_use == 2))) {
        TeamScoreState& score = statistics.team_scores[w_index];
        score.held_time = wrap_add_i32(score.held_time, static_cast<std::int32_t>(context.end_countdown));
        add_to_score(statistics.standings[w_index], static_cast<std::int32_t>(context.end_countdown));
      } else if (has_w && game_type == 10) {
        TeamScoreState& score = statistics.team_scores[w_index];
        const std::int32_t count = w_index < counts.counts.size() ? counts.counts[w_index] : 0;
        score.captured_at = tick;
        score.points = static_cast<std::int16_t>(wrap_add_i32(score.points, count));
        add_to_score(statistics.standings[w_index], count);
      } else if (has_w && game_type == 12 && (context.game_options & kOptionNoCaptureEnd) == 0) {
        TeamScoreState& score = statistics.team_scores[w_index];
        score.captured_at = tick;
        score.best_at = tick;
        score.points = static_cast<std::int16_t>(wrap_add_i32(score.points, counts.second_total));
        add_to_score(statistics.standings[w_index], counts.second_total);
      } else if (has_w && game_type == 15) {
        const std::int32_t bonus = wrap_mul_i32(static_cast<std::int32_t>(context.end_countdown), context.neutral_count);
        TeamScoreState& score = statistics.team_scores[w_index];
        score.held_time = wrap_add_i32(score.held_time, bonus);
        add_to_score(statistics.standings[w_index], bonus);
      }
    } else {
      decided = std::none_of(slots.begin(), slots.end(), [](const PlayerSlot& s) {
        return s.colour_mode == 0 && s.team != -1 && !inactive(s);
      });
    }
    if (decided) {
      emit(0, kEventStatus);
      emit(0, kEventEndGame);
    }
  }

  heap_sort(std::span<PlayerTally>(tallies),
            [&](const PlayerTally& a, const PlayerTally& b) { return tally_order(players, a, b); });
  const std::int16_t winner = outcome.winner;
  const auto order = [&](const TeamStanding& a, const TeamStanding& b) {
    return standing_order(statistics, players, game_type, winner, a, b);
  };
  auto& standings = statistics.standings;
  heap_sort(std::span<TeamStanding>(standings), order);
  for (std::size_t i = 0; i < standings.size(); ++i) {
    standings[i].rank = i == 0 ? std::int16_t{0}
                               : order(standings[i - 1], standings[i]) == 0
                                     ? standings[i - 1].rank
                                     : math::wrap_add_i16(standings[i - 1].rank, 1);
  }

  if (game_type >= 1 && game_type <= 12) {
    if (game_type <= 8) emit(0, kEventStatus | (context.settled == 0 ? kEventNotSettled : 0));
    const auto held_of = [&](std::size_t t) { return t < context.held.size() ? context.held[t] : std::int16_t{0}; };
    switch (game_type) {
      case 3:
      case 4:
        for (std::size_t t = 0; t < statistics.team_scores.size(); ++t) {
          const std::int16_t captures = statistics.team_scores[t].captures;
          if (captures == context.team_count - 1) emit(static_cast<std::int32_t>(t), kEventOneCaptureShort);
          if (captures == context.team_count) emit(0, kEventEndGame);
        }
        break;
      case 5:
      case 6:
        for (std::size_t t = 0; t < teams; ++t) {
          if (held_of(t) == 0) emit(static_cast<std::int32_t>(t), kEventTeamDefeated);
        }
        break;
      case 7:
      case 8:
        for (std::size_t t = 0; t < teams; ++t) {
          if (held_of(t) != context.neutral_count || (context.game_options & kOptionNoCaptureEnd) != 0) continue;
          emit(0, kEventStatus);
          emit(0, kEventEndGame);
        }
        break;
      case 10:
        if (counts.first_total == 0 && statistics.score_event_seen != 0) {
          emit(0, kEventStatus);
          emit(0, kEventEndGame);
        }
        break;
      case 11:
        for (std::size_t t = 0; t < teams; ++t) {
          if ((t < counts.counts.size() ? counts.counts[t] : 0) == 0) emit(static_cast<std::int32_t>(t), kEventTeamDefeated);
        }
        break;
      case 12:
        if (counts.second_total == 0) {
          emit(0, kEventStatus);
          emit(0, kEventEndGame);
        }
        break;
      default:
        break;
    }
  }
}

void finish_statistics(GameStatistics& statistics, const PlayersRecord& players) {
  auto& results = statistics.results;
  for (const TeamStanding& standing : statistics.standings) {
    const std::int16_t team = standing.team;
    const std::int16_t rank = standing.rank;
    for (const PlayerTally& tally : statistics.tallies) {
      if (!valid_standing_index(players.slots, tally.player) || !valid_standing_index(results, tally.player)) continue;
      const PlayerSlot& slot = players.slots[static_cast<std::size_t>(tally.player)];
      PlayerResult& result = results[static_cast<std::size_t>(tally.player)];
      if (slot.team == team) result.placing = wrap_add_i32(result.placing, 65536 / (std::int32_t{rank} + 1));
      if (slot.team != team && slot.start_team != team) continue;
      if (rank == 0) result.firsts = math::wrap_add_i16(result.firsts, 1);
      if (rank == 1) result.seconds = math::wrap_add_i16(result.seconds, 1);
      if (rank == 2) result.thirds = math::wrap_add_i16(result.thirds, 1);
      result.total = wrap_add_i32(result.total, tally.sums.losses);
      result.kills = wrap_add_i32(result.kills, tally.sums.kills);
      result.damage = wrap_add_i32(result.damage, tally.sums.damage_dealt);
      result.merged_into = tally.merged_into;
    }
  }
  heap_sort(std::span<PlayerResult>(results),
            [](const PlayerResult& a, const PlayerResult& b) { return wrap_sub_i32(b.placing, a.placing); });
  statistics.finished = 1;
}

}  // namespace tamarack::sim
