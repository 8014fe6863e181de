#include "tamarack/sim/scoring_flags.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/game_clock.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/standings.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/visibility.hpp"

namespace tamarack::sim {

namespace {

// The fade-out style through 'into' over 30 ticks.
constexpr std::uint16_t kFlagScoreFadeStyle = 1;
constexpr std::array<std::uint16_t, 15> kFlagOptionTable = {26, 26, 8, 8, 14, 14, 8, 8, 10, 9, 8, 8, 8, 8, 10};
constexpr std::uint16_t kFlagDefaultOptions = 8;
constexpr std::int16_t kFlagSmallRadiusType = 10;
constexpr std::int32_t kFlagSmallRadius = 2048;
constexpr std::int32_t kFlagRadius = 2560;
constexpr std::int32_t kFlagShortHoldTicks = 180;
constexpr std::uint16_t kFlagUnindexed = 0xFFFF;
constexpr std::uint8_t kFlagInactive = 2;
constexpr std::uint32_t kFlagFixedHolder = 0x1;

// Which monsters stand at a flag.
constexpr std::uint32_t kFlagStateWordAway = 0x280;
constexpr std::uint32_t kFlagNotCounted = 0x80000;
constexpr std::int16_t kFlagNeutralClass = 5;
constexpr std::int16_t kFlagUntalliedClass = 6;
constexpr std::uint32_t kFlagCarrier = 0x800;
constexpr std::uint32_t kFlagOtherCarrier = 0x2000;
constexpr std::uint32_t kFlagRemovalKept = 0x2000000;

constexpr std::uint32_t kFlagScoringEveryTick = 0x2;  // world_flags: a result is recorded
constexpr std::uint32_t kFlagSuspended = 0x4;         // world_flags bit 2
constexpr std::uint16_t kFlagTeamFlaggedBit = 0x2;    // TeamEntry::flags
constexpr std::uint32_t kFlagAllianceNotice = 0x2000;  // game options: second byte's bit 0x20
constexpr std::int32_t kFlagCommandEnd = 255;

// What one pass needs besides the world; kept per thread so that a warm pass allocates nothing.
struct FlagPassScratch {
  std::vector<std::uint64_t> monsters;
  std::vector<std::uint64_t> scored;
  std::vector<std::int16_t> held;
  std::vector<std::int32_t> carried;
  StandingsOutcome outcome;
};

FlagPassScratch& flag_pass_scratch() {
  thread_local FlagPassScratch scratch;
  return scratch;
}

// A team number used as a bit of a 32-bit mask: what a 32-bit shift does with it.
constexpr std::uint32_t flag_team_bit(std::int32_t team) noexcept {
  return std::uint32_t{1} << (static_cast<std::uint32_t>(team) & 31u);
}

bool flag_team_valid(std::int32_t team, std::int32_t teams) noexcept { return team >= 0 && team < teams; }

TeamScoreState* flag_team_record(GameStatistics& state, std::int32_t team, std::int32_t teams) noexcept {
  if (!flag_team_valid(team, teams) || static_cast<std::size_t>(team) >= state.team_scores.size()) return nullptr;
  return &state.team_scores[static_cast<std::size_t>(team)];
}

void flag_keep_error(EngineWorld& world, const EngineError& error) {
  if (!world.pending_warning) world.pending_warning = error;
}

bool flag_monster_counts(const EngineWorld& world, const Monster& m) noexcept {
  if (m.body.model_state != kModelStateNormal) return false;
  if ((m.body.object_flags & kFlagStateWordAway) != 0) return false;
  if ((m.flags2 & kFlagNotCounted) != 0) return false;
  if (m.definition_index >= world.definitions.size()) return false;
  const std::int16_t cls = world.definitions[m.definition_index].monster_class;
  return cls != kFlagNeutralClass && cls != kFlagUntalliedClass;
}

void flag_raise(std::vector<std::int16_t>& counters, std::int32_t team) noexcept {
  if (team < 0 || static_cast<std::size_t>(team) >= counters.size()) return;
  auto& c = counters[static_cast<std::size_t>(team)];
  c = math::wrap_add_i16(c, 1);
}

void flag_raise_present(std::vector<std::int16_t>& counters, std::uint32_t present) noexcept {
  for (std::size_t t = 0; t < counters.size(); ++t) {
    if ((present & flag_team_bit(static_cast<std::int32_t>(t))) != 0) flag_raise(counters, static_cast<std::int32_t>(t));
  }
}

// What the monsters around one flag gave.
struct FlagPresence {
  std::int32_t count = 0;
  std::int32_t last_team = -1;
  std::uint32_t teams = 0;
};

// A carrier scores: it fades out and leaves play, and its team's record counts it.
EngineResult<void> flag_score_carrier(EngineWorld& world, GameStatistics& state, std::uint64_t index,
                                      std::uint32_t value, std::optional<EngineRng> rng, std::int32_t teams) {
  const Monster& m = world.monsters[index];
  if (!rng) {
    return std::unexpected(EngineError{
        fmt::format("monster {} scores at a flag: make_monster_invisible without RNG", static_cast<std::int16_t>(m.id)),
        kFlagScoreWithoutRngSite});
  }
  const std::int16_t team = m.team;
  // Fades the first monster with its identifier out through 'into' and takes it out of play.
  if (auto gone = make_monster_invisible(world, m.id, kFlagScoreFadeStyle, *rng, static_cast<std::uint8_t>(value));
      !gone) {
    return gone;
  }
  flag_pass_scratch().scored.push_back(index);
  if (TeamScoreState* record = flag_team_record(state, team, teams)) {
    record->points = math::wrap_add_i16(record->points, 1);
    record->marker = static_cast<std::int32_t>(value);
  }
  return {};
}

struct FlagPassTotals {
  std::uint8_t settled = 1;
};

// One flag of the pass (steps 1 to 8).
EngineResult<void> flag_step(EngineWorld& world, GameStatistics& state, std::size_t flag_index, std::uint32_t value,
                             std::optional<EngineRng> rng, std::uint16_t options, FlagPassTotals& totals) {
  FlagPassScratch& scratch = flag_pass_scratch();
  const std::int32_t teams = static_cast<std::int32_t>(world.players_record.teams.size());
  const std::int32_t radius = flag_radius(world.game_type);
  const ScoringObject flag = world.scoring_objects.objects[flag_index];

  const Terrain& terrain = *world.terrain;
  const std::int32_t x0 = std::max(0, math::wrap_sub_i32(flag.x, radius) >> 9);
  const std::int32_t y0 = std::max(0, math::wrap_sub_i32(flag.y, radius) >> 9);
  const std::int32_t x1 = std::min(terrain.width, math::wrap_add_i32(flag.x, radius + 511) >> 9);
  const std::int32_t y1 = std::min(terrain.height, math::wrap_add_i32(flag.y, radius + 511) >> 9);
  scratch.monsters.clear();
  if (x1 > x0 && y1 > y0) {
    const auto found = monsters_in_cell_block(world, x0, y0, x1 - x0, y1 - y0, world.spatial_group_scratch);
    scratch.monsters.assign(found.begin(), found.end());
  }

  std::int32_t timer = flag.timer;
  std::int16_t holder = flag.team_state[0];
  std::int16_t previous = flag.team_state[1];
  FlagPresence presence;
  for (const std::uint64_t index : scratch.monsters) {
    if (index >= world.monsters.size()) continue;
    const Monster& m = world.monsters[index];
    if (!flag_monster_counts(world, m)) continue;
    const std::int16_t team = m.team;
    if ((presence.teams & flag_team_bit(team)) == 0) {
      const std::int32_t d = math::hypot_saturating(math::wrap_sub_i32(m.x, flag.x), math::wrap_sub_i32(m.y, flag.y));
      if (d < radius) {
        presence.count += 1;
        presence.teams |= flag_team_bit(team);
        presence.last_team = team;
      }
    }
    if ((options & kFlagCarriersScore) != 0 && (m.flags2 & kFlagCarrier) != 0 && team != -1 &&
        (holder == -1 || holder == team) && (m.flags & kMonsterRemoved) == 0) {
      if (auto scored = flag_score_carrier(world, state, index, value, rng, teams); !scored) return scored;
    }
  }

  timer = math::wrap_add_i32(timer, kFlagPassInterval);
  const std::uint16_t first_event = flag.has_projectile == 0 ? kFlagEventTaken : kFlagEventOtherKindTaken;
  std::uint16_t event = first_event;
  bool emitted = false;
  const std::int32_t n = presence.count;
  const bool indexed = static_cast<std::uint16_t>(flag.home_team) != kFlagUnindexed;
  std::int16_t next_holder = -1;
  std::vector<std::int16_t>& counters = scratch.held;

  if (indexed) {
    const std::uint32_t bit = flag_team_bit(static_cast<std::uint16_t>(flag.home_team));
    bool taken = false;
    if ((n == 0 && holder != -1) || n == 1) {
      const std::int16_t candidate = n == 0 ? holder : static_cast<std::int16_t>(presence.last_team);
      TeamScoreState* record = flag_team_record(state, candidate, teams);
      if (record != nullptr && (record->held_mask & bit) == 0) {
        taken = true;
        record->captures = math::wrap_add_i16(record->captures, 1);
        record->held_mask |= bit;
        emitted = true;
        if (candidate != holder) {
          record->last_change = static_cast<std::int32_t>(value);
          holder = candidate;
          previous = candidate;
          timer = 0;
        }
      }
    }
    if (!taken) {
      if (holder != -1) timer = 0;
      holder = -1;
    }
    next_holder = holder;
    for (std::int32_t t = 0; t < teams; ++t) {
      if ((presence.teams & flag_team_bit(t)) == 0) continue;
      const TeamScoreState* record = flag_team_record(state, t, teams);
      if (record == nullptr || (record->held_mask & bit) == 0) totals.settled = 0;
    }
  } else if (n == 1 || (n == 0 && holder != -1)) {
    const std::int16_t candidate = n == 1 ? static_cast<std::int16_t>(presence.last_team) : holder;
    if ((options & kFlagEveryPresentTeamCounts) != 0 && n > 0) {
      flag_raise_present(counters, presence.teams);
    } else {
      flag_raise(counters, candidate);
    }
    next_holder = candidate;
  } else if (n > 0) {
    if ((options & kFlagEveryPresentTeamCounts) != 0) flag_raise_present(counters, presence.teams);
    totals.settled = 0;
    next_holder = -1;
  } else if ((options & kFlagPreviousHolderCounts) != 0 && previous != -1) {
    flag_raise(counters, previous);
    next_holder = previous;
  } else {
    next_holder = -1;
    if ((options & kFlagEmptyUnsettles) != 0) totals.settled = 0;
  }

  if (next_holder != holder) {
    if ((flag.placement_flags & kFlagFixedHolder) != 0) {
      if (flag.has_projectile == 1 && next_holder != -1) {
        return std::unexpected(EngineError{
            fmt::format("flag {}: taken, deleted and made again (marker flag 2)", flag_index), kFlagTakenSite});
      }
    } else if (next_holder == -1) {
      event = static_cast<std::uint16_t>(event + 1);
      emitted = true;
      holder = -1;
      timer = 0;
    } else {
      timer = 0;
      if (next_holder != previous) {
        if (previous == local_player_team(world)) event = static_cast<std::uint16_t>(event + 2);
        emitted = true;
      }
      if (TeamScoreState* record = flag_team_record(state, next_holder, teams)) {
        record->last_change = static_cast<std::int32_t>(value);
      }
      holder = next_holder;
      previous = next_holder;
    }
  }

  if (!indexed && (options & kFlagShortHoldUnsettles) != 0 && timer < kFlagShortHoldTicks) totals.settled = 0;

  ScoringObject& stored = world.scoring_objects.objects[flag_index];
  stored.timer = timer;
  stored.team_state[0] = holder;
  stored.team_state[1] = previous;
  if (emitted) world.game_events.push_back(event);
  return {};
}

std::int16_t flag_leader(const EngineWorld& world, const GameStatistics& state) noexcept {
  const auto& ranking = state.standings;
  if (ranking.empty()) return -1;
  if (ranking.size() == 1) return ranking[0].team;
  if (ranking[0].score == ranking[1].score && world.players_record.teams_in_use > 1) return -1;
  return ranking[0].team;
}

void flag_run_commands(EngineWorld& world, const std::vector<std::int32_t>& commands, std::uint32_t value,
                       std::optional<EngineRng> rng) {
  const std::int32_t teams = static_cast<std::int32_t>(world.players_record.teams.size());
  for (const std::int32_t command : commands) {
    const std::int32_t kind = command & 0xFF;
    if (kind == kFlagCommandEnd) break;
    const auto argument = static_cast<std::int16_t>(static_cast<std::uint32_t>(command) >> 16);
    switch (kind) {
      case kEventTeamDefeated:
        if (auto eliminated = eliminate_team(world, argument, rng); !eliminated) flag_keep_error(world, eliminated.error());
        break;
      case kEventOneCaptureShort:
        if (flag_team_valid(argument, teams)) {
          TeamEntry& entry = world.players_record.teams[static_cast<std::size_t>(argument)];
          if ((entry.flags & kFlagTeamFlaggedBit) == 0) {
            entry.flags |= kFlagTeamFlaggedBit;
            world.game_events.push_back(kFlagEventTeamFlagged);
          }
        }
        break;
      case kEventEndGame:
        end_game_with_result(world, false, static_cast<std::int32_t>(value), world.game_options);
        break;
      case kEventTwoTeamsLeft:
        if (reset_alliances_if_any(world.alliances, teams) && (world.game_options & kFlagAllianceNotice) != 0) {
          world.game_events.push_back(kFlagEventAlliancesReset);
        }
        break;
      default:
        if ((command & kEventNotSettled) != 0) {
          world.world_flags |= kFlagSuspended;
        } else {
          world.world_flags &= ~kFlagSuspended;
        }
        break;
    }
  }
}

}  // namespace

std::uint16_t flag_game_options(std::int16_t game_type) noexcept {
  if (game_type < 1 || game_type > static_cast<std::int16_t>(kFlagOptionTable.size())) return kFlagDefaultOptions;
  return kFlagOptionTable[static_cast<std::size_t>(game_type - 1)];
}

std::int32_t flag_radius(std::int16_t game_type) noexcept {
  return game_type == kFlagSmallRadiusType ? kFlagSmallRadius : kFlagRadius;
}

EngineResult<void> flag_pass(EngineWorld& world, GameStatistics& state, std::uint32_t value,
                             std::optional<EngineRng> rng) {
  FlagPassScratch& scratch = flag_pass_scratch();
  const std::size_t teams = world.players_record.teams.size();
  const std::uint16_t options = flag_game_options(world.game_type);
  scratch.scored.clear();
  scratch.held.assign(teams, 0);
  FlagPassTotals totals;

  EngineResult<void> result;
  for (std::size_t f = 0; f < world.scoring_objects.objects.size(); ++f) {
    if (world.scoring_objects.objects[f].slot == kFlagInactive) continue;
    result = flag_step(world, state, f, value, rng, options, totals);
    if (!result) break;
  }

  for (const std::uint64_t monster : scratch.scored) {
    const std::int16_t row = monster < state.monster_entries.size() ? state.monster_entries[monster] : std::int16_t{-1};
    add_units(state, row, -1, 0);
  }
  if (!result) flag_keep_error(world, result.error());

  scratch.carried.assign(teams, 0);
  std::int32_t others = 0;
  std::int32_t carriers = 0;
  if (world.game_type >= 10 && world.game_type <= 12) {
    for (const Monster& m : world.monsters) {
      if (m.id == 0 || (m.flags & (kMonsterRemoved | kFlagRemovalKept)) == kMonsterRemoved) continue;
      if ((m.flags2 & kFlagOtherCarrier) != 0) others += 1;
      if ((m.flags2 & kFlagCarrier) != 0 && m.team != -1) {
        carriers += 1;
        if (m.team >= 0 && static_cast<std::size_t>(m.team) < teams) {
          scratch.carried[static_cast<std::size_t>(m.team)] += 1;
        }
      }
    }
  }

  const StandingsContext context{world.players_record,
                                 value,
                                 scratch.held,
                                 totals.settled,
                                 world.end_countdown,
                                 world.game_options,
                                 world.scoring_objects.neutral_count,
                                 world.scoring_objects.team_count,
                                 world.game_type,
                                 world.winner,
                                 world.game_state,
                                 (world.world_flags & kFlagScoringEveryTick) != 0};
  StandingsOutcome& outcome = scratch.outcome;
  evaluate_standings(state, context, TeamCounts{scratch.carried, carriers, others}, outcome);
  world.winner = outcome.winner;

  world.preset_winner_flag = 1;
  world.preset_winner = static_cast<std::uint16_t>(flag_leader(world, state));

  flag_run_commands(world, outcome.events, value, rng);
  return result;
}

void update_flag_state(EngineWorld& world, std::uint32_t tick, std::uint32_t next, std::optional<EngineRng> rng) {
  GameStatistics state = std::exchange(world.statistics, GameStatistics{});
  if ((world.world_flags & kFlagScoringEveryTick) != 0) {
    if (state.finished == 0) {
      (void)flag_pass(world, state, tick, rng);
      finish_statistics(state, world.players_record);
    }
  } else {
    state.sample_countdown = math::wrap_sub_i16(state.sample_countdown, 1);
    if (state.sample_countdown <= 0) {
      state.samples = math::wrap_add_i16(state.samples, 1);
      state.sample_countdown = kFlagPassInterval;
      (void)flag_pass(world, state, tick, rng);
    }
    state.period_ticks = math::wrap_add_i16(state.period_ticks, 1);
    if (state.history_period < state.period_ticks) roll_statistics_history(state);
  }
  state.tick = next;
  world.statistics = std::move(state);
  // The tick reads these to choose the update's full form.
  world.flag_countdown = static_cast<std::uint16_t>(world.statistics.sample_countdown);
  world.scoring_done = world.statistics.finished;
}

bool reset_alliances_if_any(AllianceMatrix& alliances, std::int32_t teams) noexcept {
  if (teams < 2) return false;
  const std::int32_t limit = std::min<std::int32_t>(teams, 16);
  bool any = false;
  for (std::int32_t i = 0; i < limit && !any; ++i) {
    for (std::int32_t j = 0; j < limit; ++j) {
      if (i != j && ((alliances[static_cast<std::size_t>(i)] >> j) & 1u) != 0) {
        any = true;
        break;
      }
    }
  }
  if (any) alliances.fill(0);
  return any;
}

}  // namespace tamarack::sim
