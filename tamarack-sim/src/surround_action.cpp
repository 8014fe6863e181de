#include "tamarack/sim/surround_action.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/projectile_support.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

// An enemy summary as the order reads it: its units' mean point and how far its edge lies out.
struct SurroundTarget {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t reach = 0;
};

std::int32_t surround_reach(const SpatialGroup& group) noexcept {
  return std::int32_t{group.spread} + std::int32_t{group.size};
}

std::optional<SurroundTarget> nearest_enemy(const EngineWorld& engine, std::int16_t team, const PathPoint& at) {
  std::optional<SurroundTarget> kept;
  std::int32_t best = 0;
  for (const SpatialGroup& group : engine.spatial_groups) {
    if (teams_are_allied(engine, group.team, team)) continue;
    const std::int32_t d =
        math::hypot_saturating(math::wrap_sub_i32(at.x, group.x), math::wrap_sub_i32(at.y, group.y));
    const std::int32_t score = d - surround_reach(group);
    if (!kept || score < best) {
      kept = SurroundTarget{group.x, group.y, surround_reach(group)};
      best = score;
    }
  }
  return kept;
}

// The sum of the unit vectors (2.14) from every other point of the group to this one.
std::optional<PathPoint> group_spread(std::span<const PathPoint> points, const PathPoint& at) {
  std::int32_t sx = 0;
  std::int32_t sy = 0;
  bool any = false;
  for (const PathPoint& p : points) {
    const std::int64_t vx = math::wrap_sub_i32(at.x, p.x);
    const std::int64_t vy = math::wrap_sub_i32(at.y, p.y);
    const auto n = static_cast<std::int64_t>(rounded_root(static_cast<std::uint64_t>(vx * vx) + static_cast<std::uint64_t>(vy * vy)));
    if (n == 0) continue;
    sx = math::wrap_add_i32(sx, static_cast<std::int32_t>(vx * 16384 / n));
    sy = math::wrap_add_i32(sy, static_cast<std::int32_t>(vy * 16384 / n));
    any = true;
  }
  if (!any) return std::nullopt;
  return PathPoint{sx, sy};
}

}  // namespace

EngineResult<void> surround_group(const SurroundCommand& command, std::span<const std::uint64_t> monsters,
                                  EngineWorld& engine) {
  if (monsters.empty()) common::broken_invariant("surround_group: no monsters");
  for (const std::uint64_t m : monsters) {
    if (m >= engine.monsters.size()) common::broken_invariant("surround_group: monster past the list");
  }
  const std::int16_t team = engine.monsters[monsters[0]].team;
  std::vector<PathPoint> points;
  points.reserve(monsters.size());
  for (const std::uint64_t m : monsters) points.push_back(PathPoint{engine.monsters[m].x, engine.monsters[m].y});
  if (engine.spatial_groups.empty()) return {};

  const math::TrigTables& trig = math::trig_tables();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const PathPoint at = points[i];
    const std::optional<SurroundTarget> enemy = nearest_enemy(engine, team, at);
    if (!enemy) continue;
    const std::optional<PathPoint> spread = group_spread(points, at);
    if (!spread) continue;
    const std::uint16_t a = math::math_arctan2(spread->x, spread->y);
    const std::uint16_t v = math::math_arctan2(math::wrap_sub_i32(at.x, enemy->x), math::wrap_sub_i32(at.y, enemy->y));
    const std::int32_t d =
        std::clamp<std::int32_t>(static_cast<std::int16_t>(a - v), -kSurroundTurnLimit, kSurroundTurnLimit);
    const auto angle = static_cast<std::uint16_t>(v + d);
    const std::size_t step = ((angle + 32u) >> 6) & 1023u;
    const PathPoint target{
        math::wrap_add_i32(enemy->x, math::asr_i32(math::wrap_mul_i32(trig.cosine[step], enemy->reach), 14)),
        math::wrap_add_i32(enemy->y, math::asr_i32(math::wrap_mul_i32(trig.sine[step], enemy->reach), 14))};
    const std::uint64_t one[] = {monsters[i]};
    const PathPoint waypoint[] = {target};
    if (auto ordered = command_monster_group(engine, one, waypoint, command.flags, command.source, engine.local_player);
        !ordered) {
      return ordered;
    }
  }
  return {};
}

}  // namespace tamarack::sim

namespace tamarack::sim {

namespace {

constexpr std::size_t kSurroundOldSubjectLimit = 30;
constexpr std::size_t kSurroundSubjectLimit = 126;
constexpr std::int32_t kSurroundLimitVersion = 1301;

}  // namespace

MapActionHandlerResult update_surround_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  SurroundState state;
  if (const auto stored = actions.surround_states.find(index); stored != actions.surround_states.end()) {
    state = stored->second;
  } else {
    // Read once: a later edit of either value changes nothing.
    state.losses_allowed = map_action_param_int(actions, index, "loss", kParamInt).value_or(-1);
    state.countdown = map_action_param_int(actions, index, "time", kParamInt).value_or(-1);
  }

  const std::size_t limit =
      engine.gameplay_version < kSurroundLimitVersion ? kSurroundOldSubjectLimit : kSurroundSubjectLimit;
  std::vector<std::uint16_t> ids;
  for (const std::int32_t value : map_action_param_values(actions, index, "subj", kParamMonster, limit)) {
    ids.push_back(static_cast<std::uint16_t>(value));
  }
  const std::vector<std::uint64_t> subjects = resolve_bare_monster_ids(engine, ids);
  const auto n = static_cast<std::int32_t>(subjects.size());
  std::int32_t cx = -1;
  std::int32_t cy = -1;
  if (n > 0) {
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    for (const std::uint64_t m : subjects) {
      sx += engine.monsters[m].x;
      sy += engine.monsters[m].y;
    }
    cx = static_cast<std::int32_t>(sx / n);
    cy = static_cast<std::int32_t>(sy / n);
  }
  if (state.initial_count == -1) state.initial_count = static_cast<std::int16_t>(n);

  const std::int32_t c = state.countdown;
  state.countdown = math::wrap_sub_i32(c, 1);
  bool switch_now = false;
  if (c == 0) {
    switch_now = true;
  } else if (state.losses_allowed != -1) {
    switch_now = std::int32_t{state.initial_count} - n >= state.losses_allowed;
  }
  if (switch_now && state.attacking == 0) {
    if (auto activated = activate_named_actions(actions, index, "acat", context); !activated) {
      return std::unexpected(std::move(activated.error()));
    }
    state.attacking = 1;
    if (n == 0) {
      actions.surround_states[index] = state;
      return kMapActionDeactivate;
    }
  }
  if (n == 0) {
    actions.surround_states[index] = state;
    return kMapActionDeactivate;
  }

  if (state.attacking != 0) {
    MapAttackArea area{cx, cy, 1, 0};
    const MapActionParam* radii = find_map_action_param(actions, index, kParamAnyCount, "radi", true, kParamDistance);
    if (radii != nullptr && radii->count == 2 && radii->values.size() >= 2) {
      area.no_radius = 0;
      area.radius = radii->values[1];
    }
    queue_map_attack(engine, subjects, area);
  } else if (auto stepped = surround_group(SurroundCommand{}, subjects, engine); !stepped) {
    return std::unexpected(std::move(stepped.error()));
  }
  actions.surround_states[index] = state;
  return MapActionResult{0};
}

}  // namespace tamarack::sim
