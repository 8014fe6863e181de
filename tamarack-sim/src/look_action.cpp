#include "tamarack/sim/look_action.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

constexpr std::size_t kLookMaxSubjects = 400;

}  // namespace

MonsterGroupBounds monster_group_bounds(const EngineWorld& engine, std::span<const std::uint64_t> monsters) {
  if (monsters.empty()) return {};
  // 64-bit sums: the mean of any group of positions is exact.
  std::int64_t sum_x = 0;
  std::int64_t sum_y = 0;
  std::int64_t min_x = 0;
  std::int64_t max_x = 0;
  std::int64_t min_y = 0;
  std::int64_t max_y = 0;
  bool first = true;
  for (const std::uint64_t index : monsters) {
    if (index >= engine.monsters.size()) common::broken_invariant("monster_group_bounds: monster past the list");
    const Monster& m = engine.monsters[index];
    sum_x += m.x;
    sum_y += m.y;
    min_x = first ? m.x : std::min<std::int64_t>(min_x, m.x);
    max_x = first ? m.x : std::max<std::int64_t>(max_x, m.x);
    min_y = first ? m.y : std::min<std::int64_t>(min_y, m.y);
    max_y = first ? m.y : std::max<std::int64_t>(max_y, m.y);
    first = false;
  }
  const auto count = static_cast<std::int64_t>(monsters.size());
  const std::int64_t cx = sum_x / count;
  const std::int64_t cy = sum_y / count;
  const std::int64_t extent = std::max({cx - min_x, max_x - cx, cy - min_y, max_y - cy});
  return MonsterGroupBounds{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), extent};
}

MapActionHandlerResult update_look_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  const EngineWorld& engine = context.engine;
  const std::vector<std::uint64_t> subjects = map_action_param_monsters(engine, actions, index, "subj", kLookMaxSubjects);
  if (subjects.empty()) return kMapActionResultSucceeded;

  const MonsterGroupBounds bounds = monster_group_bounds(engine, subjects);
  const std::int16_t side = engine.monsters[subjects.front()].team;
  const std::span<const SpatialGroup> groups = engine.spatial_groups;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const UnitSummary summary(groups, i);
    if (teams_are_allied(engine, side, summary.second_team())) continue;
    const std::int32_t d = math::hypot_saturating(math::wrap_sub_i32(bounds.x, summary.second_x()),
                                                  math::wrap_sub_i32(bounds.y, summary.second_y()));
    const std::int64_t reach =
        std::int64_t{summary.extra_range()} + std::int64_t{summary.second_radius()} + bounds.extent;
    if (std::int64_t{d} - reach < 0) return kMapActionResultSucceeded;
  }
  return MapActionResult{0};
}

}  // namespace tamarack::sim
