#include "tamarack/sim/surround_action.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/group_orders.hpp"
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
