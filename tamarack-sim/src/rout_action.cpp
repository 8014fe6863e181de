#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/order_actions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

constexpr std::size_t kRoutMaxSubjects = 400;

}  // namespace

MapActionHandlerResult update_rout_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& engine = context.engine;
  // Charmed monsters no longer flee for the script.
  std::vector<std::uint64_t> subjects = map_action_param_monsters(engine, actions, index, "subj", kRoutMaxSubjects);
  std::erase_if(subjects, [&](std::uint64_t m) { return (engine.monsters[m].flags & kMonsterCharmed) != 0; });
  if (subjects.empty()) return kMapActionResultSucceeded | kMapActionDeactivate;

  const MapActionParam* dest = find_map_action_param(actions, index, 0, "dest", true, kParamPoint2d);
  if (dest == nullptr) return MapActionResult{0};
  std::vector<PathPoint> destinations;
  const std::size_t count = std::min(static_cast<std::size_t>(dest->count), dest->values.size() / 2);
  destinations.reserve(count);
  for (std::size_t i = 0; i < count; ++i) destinations.push_back(PathPoint{dest->values[2 * i], dest->values[2 * i + 1]});
  if (destinations.empty()) return MapActionResult{0};

  for (const std::uint64_t monster : subjects) {
    const Monster& m = engine.monsters[monster];
    std::size_t best = 0;
    std::int32_t best_distance = 0;
    for (std::size_t i = 0; i < destinations.size(); ++i) {
      const std::int32_t d = math::hypot_saturating(math::wrap_sub_i32(destinations[i].x, m.x),
                                                    math::wrap_sub_i32(destinations[i].y, m.y));
      if (i == 0 || d < best_distance) {
        best = i;
        best_distance = d;
      }
    }
    const std::uint64_t one[] = {monster};
    const PathPoint to[] = {destinations[best]};
    // The order names this action as its requester, where other map actions give -2.
    if (auto ordered = command_monster_group(engine, one, to, 0, static_cast<std::int32_t>(index), engine.local_player);
        !ordered) {
      return std::unexpected(ordered.error());
    }
  }
  return MapActionResult{0};
}

}  // namespace tamarack::sim
