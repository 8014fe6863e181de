#include "tamarack/sim/assassin_action.hpp"

#include <algorithm>
#include <optional>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"
#include "tamarack/sim/visibility.hpp"

namespace tamarack::sim {

namespace {

constexpr std::size_t kAssassinMaxUnits = 10;
constexpr std::uint32_t kAssassinDelaySite = 24;
constexpr std::int32_t kAssassinCircleRange = 3071;
constexpr std::int32_t kAssassinCircleMargin = 3072;

bool assassin_is_enemy(const AllianceMatrix& alliances, std::size_t team_count, std::int16_t t, std::int16_t e) {
  if (t == e) return false;
  if (t < 0 || e < 0) return true;
  if (static_cast<std::size_t>(std::max(t, e)) >= team_count || (t | e) > 15) return true;
  return ((alliances[static_cast<std::size_t>(t)] >> e) & 1u) == 0;
}

struct AssassinCandidate {
  std::int32_t d = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t radius = 0;
  std::uint64_t first = 0;
};

AssassinState new_assassin_state(const MapActions& actions, std::size_t index, MapActionContext& context) {
  AssassinState state;
  state.action_index = static_cast<std::int16_t>(index);
  const std::int32_t dela = map_action_param_int(actions, index, "dela", kParamInt).value_or(0);
  for (const std::int32_t value : map_action_param_values(actions, index, "subj", kParamMonster, kAssassinMaxUnits)) {
    std::uint16_t delay = 0;
    if (dela != 0) {
      const auto draw = static_cast<std::int32_t>(engine_random(context.rng, kAssassinDelaySite));
      delay = static_cast<std::uint16_t>(math::trunc_rem_i32(draw, dela));
    }
    state.units.push_back(AssassinUnit{-1, static_cast<std::uint16_t>(value), delay});
  }
  return state;
}

}  // namespace

AssassinTarget choose_assassin_target(std::span<const SpatialGroup> summaries, const AllianceMatrix& alliances,
                                      std::size_t team_count, std::int16_t team, std::uint64_t monster,
                                      PathPoint unit) {
  std::optional<AssassinCandidate> lone;
  std::optional<AssassinCandidate> group;
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const UnitSummary s(summaries, i);
    if (!s.in_use() || s.team() == team || !assassin_is_enemy(alliances, team_count, team, s.team())) continue;
    const std::int32_t d = math::wrap_sub_i32(
        math::hypot_saturating(math::wrap_sub_i32(unit.x, s.x()), math::wrap_sub_i32(unit.y, s.y())), s.radius());
    const AssassinCandidate c{d, s.x(), s.y(), s.radius(), s.first_member()};
    std::optional<AssassinCandidate>& slot = s.member_count() < 2 ? lone : group;
    if (!slot || d < slot->d) slot = c;
  }

  if (group && group->d <= kAssassinCircleRange) {
    // Products in 64 bits: map coordinates squared pass 32 bits.
    const std::int64_t dot =
        (std::int64_t{group->x} - unit.x) * (lone ? std::int64_t{lone->x} - unit.x : 0) +
        (std::int64_t{group->y} - unit.y) * (lone ? std::int64_t{lone->y} - unit.y : 0);
    if (lone && (group->d >= lone->d || dot <= 0)) return AssassinTarget{kAssassinAttack, lone->first, 0, 0};
    const std::int32_t v = std::int32_t{group->radius} + kAssassinCircleMargin;
    if (v == 0) return AssassinTarget{kAssassinMove, 0, group->x, group->y};
    const std::int32_t w = math::asr_i32(math::wrap_mul_i32(v, 1608), 8);
    std::int32_t r = math::trunc_div_i32(67108864, w);
    if ((monster & 1u) != 0) r = math::wrap_neg_i32(r);
    const auto a = static_cast<std::uint16_t>(
        math::wrap_add_i32(math::sim_arctan2(math::wrap_sub_i32(unit.x, group->x), math::wrap_sub_i32(unit.y, group->y)), r));
    const auto [cosine, sine] = angle_cos_sin(a);
    return AssassinTarget{kAssassinMove, 0, math::wrap_add_i32(group->x, math::asr_i32(math::wrap_mul_i32(v, cosine), 14)),
                          math::wrap_add_i32(group->y, math::asr_i32(math::wrap_mul_i32(v, sine), 14))};
  }
  if (lone) return AssassinTarget{kAssassinAttack, lone->first, 0, 0};
  if (group) return AssassinTarget{kAssassinMove, 0, group->x, group->y};
  return AssassinTarget{};
}

MapActionHandlerResult update_assassin_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  const auto stored = actions.assassin_states.find(index);
  AssassinState state =
      stored != actions.assassin_states.end() ? stored->second : new_assassin_state(actions, index, context);

  std::int16_t team = -1;
  std::vector<AssassinUnit> kept;
  for (AssassinUnit unit : state.units) {
    if (unit.delay != 0) {
      kept.push_back(unit);
      continue;
    }
    if (unit.monster == -1) {
      auto made = make_monster_visible(engine, unit.id, kVisibilityNoEffect, context.rng,
                                       static_cast<std::uint32_t>(context.tick));
      if (!made) return std::unexpected(std::move(made.error()));
      if (!made->made_visible) continue;
      unit.monster = static_cast<std::int16_t>(made->monster);
    }
    const auto m = static_cast<std::uint64_t>(static_cast<std::uint16_t>(unit.monster));
    if (unit.monster < 0 || m >= engine.monsters.size() || engine.monsters[m].id == 0 ||
        engine.monsters[m].id != unit.id) {
      continue;
    }
    team = engine.monsters[m].team;
    kept.push_back(unit);
  }
  state.units = std::move(kept);
  if (state.units.empty()) return kMapActionDeactivate;

  for (AssassinUnit& unit : state.units) {
    if (unit.delay != 0) {
      --unit.delay;
      continue;
    }
    const auto m = static_cast<std::uint64_t>(unit.monster);
    const Monster& monster = engine.monsters[m];
    const AssassinTarget target = choose_assassin_target(engine.spatial_groups, engine.alliances,
                                                         engine.players_record.teams.size(), team, m,
                                                         PathPoint{monster.x, monster.y});
    const std::uint64_t attacker[] = {m};
    if (target.kind == kAssassinAttack) {
      const std::uint64_t victim[] = {target.monster};
      if (auto ordered = order_group_attack(engine, state.action_index, 0, attacker, victim); !ordered) {
        return std::unexpected(std::move(ordered.error()));
      }
    } else if (target.kind == kAssassinMove) {
      const PathPoint point[] = {{target.x, target.y}};
      if (auto moved = command_monster_group(engine, attacker, point, 0, -2, engine.local_player); !moved) {
        return std::unexpected(std::move(moved.error()));
      }
    }
  }
  state.flags |= 0x1;
  actions.assassin_states[index] = std::move(state);
  return MapActionResult{0};
}

}  // namespace tamarack::sim
