#include "tamarack/sim/path_planning.hpp"

#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {

MonsterShape monster_shape_record(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("shape of a monster past the list");
  const Monster& m = world.monsters[monster];
  MonsterShape shape;
  shape.x = m.x;
  shape.y = m.y;
  shape.facing = m.facing;
  shape.height = m.body.height;
  const std::span<const SequenceEntry> table = sequence_table_entry(world, m.body.collection_id);
  if (!table.empty()) {
    const std::size_t index = m.body.sequence_index < table.size() ? m.body.sequence_index : 0;
    shape.key_values = table[index].key_values;
  }
  return shape;
}

// Completed by the pathfinder of the movement code.
EngineResult<std::optional<PlannedPath>> plan_monster_path(EngineWorld&, const PathRequest&, std::uint16_t,
                                                           std::optional<PathPoint>, PathPlanState&) {
  return std::optional<PlannedPath>{};
}

// Completed by the route pieces of the movement code (the march and the pathfinder).
EngineResult<std::optional<PlannedRoute>> plan_route(EngineHookContext&, MonsterActionState&, const PathRequest&) {
  return std::optional<PlannedRoute>{};
}

}  // namespace tamarack::sim
