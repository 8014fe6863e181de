#include "tamarack/sim/suicide_action.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/monster_commands.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"
#include "tamarack/sim/visibility.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

using math::asr_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::size_t kSuicideMaxUnits = 64;
constexpr std::uint32_t kSuicideRanFlag = 0x1;
constexpr std::uint32_t kSuicideDumbFlag = 0x2;
constexpr std::uint32_t kSuicideFlying = 0x40;
constexpr std::uint32_t kSuicideWalker = 0x80;
constexpr std::uint32_t kSuicideHiddenFlag = 0x10;  // second flag word: kept out of the summaries
constexpr std::uint16_t kSuicideDetonation = 3;
constexpr std::int32_t kSuicideSource = -2;
constexpr std::int32_t kSuicideChaseRange = 0x4000;
constexpr std::int32_t kSuicideMaxTurn = 4096;

thread_local std::optional<std::vector<SuicideTraceLine>> t_suicide_trace;

template <typename... Args>
void suicide_trace(std::int32_t tick, fmt::format_string<Args...> format, Args&&... args) {
  if (!t_suicide_trace) return;
  t_suicide_trace->push_back(SuicideTraceLine{tick, fmt::format(format, std::forward<Args>(args)...)});
}

std::string suicide_unit_list(const std::vector<SuicideUnit>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i != 0) out += ' ';
    const SuicideUnit& u = units[i];
    out += fmt::format("{}:{}:{}:{}:{}", i, static_cast<std::int16_t>(u.monster), static_cast<std::int16_t>(u.id),
                       static_cast<std::int16_t>(u.countdown), static_cast<std::int16_t>(u.delay));
  }
  return out;
}

// max(|dx|, |dy|) + min(|dx|, |dy|) / 2, in 32 bits as the engine keeps it.
std::int32_t suicide_octagonal(std::int32_t dx, std::int32_t dy) {
  const std::int64_t ax = std::llabs(std::int64_t{dx});
  const std::int64_t ay = std::llabs(std::int64_t{dy});
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::max(ax, ay) + (std::min(ax, ay) >> 1)));
}

struct SuicideNear {
  std::int32_t l = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t radius = 0;
  std::int16_t strength = 0;
  std::int16_t count = 0;
  std::int16_t heading_x = 0;
  std::int16_t heading_y = 0;
};

struct SuicideChase {
  std::int32_t g = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t reach = 0;
  std::uint16_t heading = 0;
};

EngineError suicide_error(std::string_view text_format, std::uint64_t monster, std::uint32_t code) {
  return EngineError{fmt::format(fmt::runtime(text_format), monster), code};
}

constexpr std::string_view kSuicideUntargetedText = "suic: monster {} walks to a target no subject has set";

// The height of the cell under (x, y), each coordinate clamped into the grid; 0 past the list.
std::int32_t suicide_cell_height(const EngineWorld& world, std::int32_t x, std::int32_t y) {
  const std::int32_t width = world.terrain->width;
  const std::int32_t height = world.terrain->height;
  const std::int32_t cx = std::clamp(asr_i32(x, 9), 0, std::max(width - 1, 0));
  const std::int32_t cy = std::clamp(asr_i32(y, 9), 0, std::max(height - 1, 0));
  const std::int64_t cell = std::int64_t{cy} * width + cx;
  const TerrainFlags& flags = *world.terrain_flags;
  if (cell < 0 || static_cast<std::uint64_t>(cell) >= flags.size()) return 0;
  return flags[static_cast<std::size_t>(cell)].height_word;
}

// The current sequence's height value: none for no sequence, the first one past the table.
std::int32_t suicide_sequence_height(const EngineWorld& world, const Monster& m) {
  if (m.body.sequence_index == kNoSequenceIndex) return 0;
  const SequenceTable* table = world.sequence_tables.find(m.body.collection_id);
  if (table == nullptr || table->empty()) return 0;
  const SequenceEntry& entry = m.body.sequence_index < table->size() ? (*table)[m.body.sequence_index] : (*table)[0];
  return entry.key_values[2];
}

std::int32_t suicide_first_cell(std::int32_t coordinate, std::int32_t cells) {
  const std::int32_t c = asr_i32(coordinate, 9);
  if (c < 2) return 0;
  return std::max(0, std::min(c - 2, cells - 5));
}

SuicideState new_suicide_state(const MapActions& actions, std::size_t index, MapActionContext& context) {
  SuicideState state;
  state.countdown_reload = map_action_param_int(actions, index, "fedu", kParamInt).value_or(20);
  state.enemy_threshold = map_action_param_int(actions, index, "deth", kParamInt).value_or(3);
  state.strength_threshold = map_action_param_int(actions, index, "mipt", kParamFixed).value_or(0x10000);
  state.strength_margin = map_action_param_int(actions, index, "dith", kParamDistance).value_or(3072);
  state.friend_range = map_action_param_int(actions, index, "dera", kParamDistance).value_or(4096);
  const std::int32_t wanted = map_action_param_int(actions, index, "suin", kParamAction).value_or(-1);
  const auto start = wanted == 0 ? std::nullopt : find_map_action_by_id(actions, static_cast<std::int16_t>(wanted));
  state.start_action = start ? static_cast<std::int16_t>(*start) : std::int16_t{-1};
  if (find_map_action_param(actions, index, kParamAnyCount, "dumb", true, kParamFlag) != nullptr) {
    state.flags |= kSuicideDumbFlag;
  }
  const std::int32_t dela = map_action_param_int(actions, index, "dela", kParamInt).value_or(0);
  for (const std::int32_t value : map_action_param_values(actions, index, "subj", kParamMonster, kSuicideMaxUnits)) {
    std::uint16_t delay = 0;
    if (dela >= 1) {
      const auto draw = static_cast<std::int32_t>(engine_random(context.rng, kSuicideDelaySite));
      delay = static_cast<std::uint16_t>(asr_i32(wrap_mul_i32(draw, dela), 16));
    }
    state.units.push_back(SuicideUnit{0xFFFF, static_cast<std::uint16_t>(value), 0, delay});
  }
  return state;
}

}  // namespace

void suicide_trace_enable() {
  if (!t_suicide_trace) t_suicide_trace.emplace();
}
void suicide_trace_disable() noexcept { t_suicide_trace.reset(); }
bool suicide_trace_enabled() noexcept { return t_suicide_trace.has_value(); }
std::vector<SuicideTraceLine> suicide_trace_take() {
  if (!t_suicide_trace) return {};
  return std::exchange(*t_suicide_trace, {});
}

EngineResult<SuicideDecision> decide_suicide_unit(const EngineWorld& world, const SuicideState& state,
                                                  const SuicideUnit& unit, std::int16_t team, SuicidePoint& target,
                                                  SuicideReach& reach) {
  const std::uint64_t mi = unit.monster;
  const Monster& m = world.monsters.at(mi);
  const std::int32_t ux = m.x;
  const std::int32_t uy = m.y;
  const std::span<const SpatialGroup> groups = world.spatial_groups;

  std::optional<SuicideNear> nearest_friend;
  std::optional<SuicideNear> enemy;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const UnitSummary s(groups, i);
    if (!s.in_use()) continue;
    const std::int32_t l = wrap_sub_i32(suicide_octagonal(wrap_sub_i32(ux, s.x()), wrap_sub_i32(uy, s.y())), s.radius());
    const SuicideNear near{l, s.x(), s.y(), s.radius(), s.strength(), s.member_count(), s.heading_x(), s.heading_y()};
    if (teams_are_allied(world, team, s.team())) {
      if ((s.x() != ux || s.y() != uy) && (!nearest_friend || l < nearest_friend->l)) nearest_friend = near;
      continue;
    }
    if (!enemy || l < enemy->l) {
      enemy = near;
    } else if (s.strength() > asr_i32(state.strength_threshold, 8) && enemy->strength < state.strength_threshold) {
      enemy = near;
    } else if (s.strength() > enemy->strength && wrap_sub_i32(l, state.strength_margin) < enemy->l) {
      enemy = near;
    }
  }

  std::optional<SuicideChase> chase;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const UnitSummary s(groups, i);
    if (teams_are_allied(world, team, s.second_team())) continue;
    const std::uint64_t definition = s.definition_index();
    if (definition >= world.definitions.size() || world.definitions[definition].monster_class != 1) continue;
    const std::int32_t r = wrap_add_i32(s.second_radius(), s.extra_range());
    const std::int32_t g =
        wrap_sub_i32(math::hypot_saturating(wrap_sub_i32(ux, s.second_x()), wrap_sub_i32(uy, s.second_y())), r);
    if (g < kSuicideChaseRange && (!chase || g < chase->g)) chase = SuicideChase{g, s.second_x(), s.second_y(), r, s.second_heading()};
  }

  std::uint16_t k = unit.countdown;
  std::uint8_t mode = 0;
  const bool friend_near = nearest_friend && nearest_friend->l < state.friend_range;
  const auto go_to_friend = [&] {
    target = SuicidePoint{true, nearest_friend->x, nearest_friend->y};
    reach = SuicideReach{true, wrap_add_i32(state.friend_range, nearest_friend->radius)};
    mode = 2;
  };
  if ((state.flags & kSuicideDumbFlag) != 0) {
    if (enemy) {
      target = SuicidePoint{true, enemy->x, enemy->y};
      mode = 3;
    } else if (friend_near) {
      go_to_friend();
    }
  } else if (friend_near && (!enemy || nearest_friend->l < enemy->l)) {
    go_to_friend();
  } else if (enemy) {
    target = SuicidePoint{true, enemy->x, enemy->y};
    mode = 3;
    if (chase && chase->g < 0 && wrap_add_i32(enemy->radius, enemy->l) > state.friend_range) {
      const auto [cosine, sine] = angle_cos_sin(chase->heading);
      const std::int64_t ahead = std::int64_t{cosine} * (std::int64_t{ux} - chase->x) +
                                 std::int64_t{sine} * (std::int64_t{uy} - chase->y);
      if (ahead > 0) k = static_cast<std::uint16_t>(state.countdown_reload);
      if (k != 0) {
        target = SuicidePoint{true, chase->x, chase->y};
        reach = SuicideReach{true, chase->reach};
        mode = 1;
      }
    }
  }

  if (enemy) {
    const std::int64_t closing = (std::int64_t{enemy->x} - ux) * enemy->heading_x +
                                 (std::int64_t{enemy->y} - uy) * enemy->heading_y;
    if (closing > 0 && wrap_add_i32(enemy->radius, enemy->l) < wrap_sub_i32(state.friend_range, 512)) mode = 4;
  }

  const std::int32_t x0 = suicide_first_cell(ux, world.terrain->width);
  const std::int32_t y0 = suicide_first_cell(uy, world.terrain->height);
  std::int16_t n = 0;
  for (const std::uint64_t other : monsters_in_cell_block(world, x0, y0, 5, 5)) {
    const Monster& o = world.monsters[other];
    if ((o.flags2 & kSuicideHiddenFlag) == 0 && !teams_are_allied(world, team, o.team)) ++n;
  }

  const auto decided = [&](std::uint32_t kind) { return SuicideDecision{kind, k, mode, n}; };
  const auto move_step = [&]() -> EngineResult<SuicideDecision> {
    if (!target.set) return std::unexpected(suicide_error(kSuicideUntargetedText, mi, kSuicideUntargetedSite));
    return decided(kSuicideMove);
  };
  const auto reach_step = [&]() -> EngineResult<SuicideDecision> {
    if (!reach.set) {
      return std::unexpected(suicide_error("suic: monster {} without a reach", mi, kSuicideNoReachSite));
    }
    const std::int32_t v = reach.value;
    if (v == 0) return move_step();
    const std::int32_t w = asr_i32(wrap_mul_i32(v, 1608), 8);
    if (w == 0) return std::unexpected(EngineError{"suic: a division by zero", kSuicideDivisionSite});
    if (!target.set) {
      return std::unexpected(suicide_error("suic: monster {} without a target", mi, kSuicideReachNoTargetSite));
    }
    std::int32_t r = std::min(math::trunc_div_i32(67108864, w), kSuicideMaxTurn);
    if ((mi & 1u) != 0) r = math::wrap_neg_i32(r);
    const std::int32_t dx = wrap_sub_i32(ux, target.x);
    const std::int32_t dy = wrap_sub_i32(uy, target.y);
    if (math::hypot_saturating(dx, dy) < state.friend_range) r = 0;
    const auto a = static_cast<std::uint16_t>(wrap_add_i32(math::sim_arctan2(dx, dy), r));
    const auto [cosine, sine] = angle_cos_sin(a);
    target.x = wrap_add_i32(target.x, asr_i32(wrap_mul_i32(v, cosine), 14));
    target.y = wrap_add_i32(target.y, asr_i32(wrap_mul_i32(v, sine), 14));
    return decided(kSuicideMove);
  };
  const auto by_mode = [&]() -> EngineResult<SuicideDecision> {
    if (mode == 0) return decided(kSuicideNothing);
    if (mode == 3) return move_step();
    return reach_step();
  };

  if (n < state.enemy_threshold) {
    if (!enemy && mode != 4) return by_mode();
    if (enemy && mode != 4 && n < enemy->count) return by_mode();
  }

  const auto untargeted = [&]() -> EngineResult<SuicideDecision> {
    if (!target.set) return std::unexpected(suicide_error(kSuicideUntargetedText, mi, kSuicideNoTargetSite));
    return decided(kSuicideMove);
  };
  if ((m.flags & kSuicideWalker) != 0) return untargeted();
  if ((m.flags & kSuicideFlying) == 0) return decided(kSuicideDetonate);
  const std::int32_t body = asr_i32(wrap_mul_i32(suicide_sequence_height(world, m), m.body.scale), 8);
  if (wrap_add_i32(m.body.height, asr_i32(body, 1)) >= suicide_cell_height(world, ux, uy)) {
    return decided(kSuicideDetonate);
  }
  return untargeted();
}

MapActionHandlerResult update_suicide_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  const std::int32_t tick = context.tick;
  suicide_trace(tick, "E {} id={}", index, actions.actions[index].id);
  const auto stored = actions.suicide_states.find(index);
  SuicideState state =
      stored != actions.suicide_states.end() ? stored->second : new_suicide_state(actions, index, context);

  std::int16_t team = -1;
  std::vector<SuicideUnit> kept;
  kept.reserve(state.units.size());
  for (SuicideUnit unit : state.units) {
    if (unit.delay != 0) {
      kept.push_back(unit);
      continue;
    }
    if (unit.monster == 0xFFFF) {
      auto made = make_monster_visible(engine, unit.id, kVisibilityNoEffect, context.rng, static_cast<std::uint32_t>(tick));
      if (!made) return std::unexpected(std::move(made.error()));
      // An identifier that names nothing leaves without casualty actions.
      if (!made->made_visible) continue;
      unit.monster = static_cast<std::uint16_t>(made->monster);
    }
    if (unit.monster < engine.monsters.size() && engine.monsters[unit.monster].id != 0 &&
        engine.monsters[unit.monster].id == unit.id) {
      team = engine.monsters[unit.monster].team;
      kept.push_back(unit);
      continue;
    }
    suicide_trace(tick, "K {} {}", index, kept.size());
    if (auto casualty = activate_casualty_actions(actions, index, context); !casualty) {
      return std::unexpected(std::move(casualty.error()));
    }
  }
  state.units = std::move(kept);
  if (state.units.empty()) {
    suicide_trace(tick, "R {} result={}", index, kMapActionDeactivate);
    return kMapActionDeactivate;
  }

  bool running = true;
  if (state.start_action != -1) {
    const auto start = static_cast<std::size_t>(state.start_action);
    running = start < actions.actions.size() && (actions.actions[start].flags & kMapActionSucceeded) != 0;
  }

  SuicidePoint target;
  SuicideReach reach;
  for (std::size_t i = 0; i < state.units.size(); ++i) {
    SuicideUnit& unit = state.units[i];
    if (unit.delay != 0) {
      if (running) --unit.delay;
      continue;
    }
    auto decision = decide_suicide_unit(engine, state, unit, team, target, reach);
    if (!decision) return std::unexpected(std::move(decision.error()));
    suicide_trace(tick, "C {} {} {} mode={} n={}", index, i, unit.monster, std::int32_t{decision->mode} - 1,
                  decision->enemies);
    const std::uint64_t monster[] = {unit.monster};
    if (decision->kind == kSuicideDetonate) {
      suicide_trace(tick, "B {} kind=3 source={}", unit.monster, kSuicideSource);
      if (auto moved = run_pending_moves(engine); !moved) return std::unexpected(std::move(moved.error()));
      if (auto fired = command_monster_general(engine, monster, kSuicideDetonation, kSuicideSource,
                                               engine.local_player, context.rng, tick);
          !fired) {
        return std::unexpected(std::move(fired.error()));
      }
    } else if (decision->kind == kSuicideMove) {
      suicide_trace(tick, "M {} x={} y={} source={}", unit.monster, target.x, target.y, kSuicideSource);
      const PathPoint point[] = {{target.x, target.y}};
      if (auto moved = command_monster_group(engine, monster, point, 0, kSuicideSource, engine.local_player); !moved) {
        return std::unexpected(std::move(moved.error()));
      }
    }
    unit.countdown = decision->countdown == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(decision->countdown - 1);
  }

  state.flags |= kSuicideRanFlag;
  if (t_suicide_trace) {
    suicide_trace(tick, "G {} count={} flags={:#x} suin={} | {}", index, state.units.size(), state.flags,
                  state.start_action, suicide_unit_list(state.units));
  }
  actions.suicide_states[index] = std::move(state);
  suicide_trace(tick, "R {} result={}", index, 0);
  return MapActionResult{0};
}

}  // namespace tamarack::sim
