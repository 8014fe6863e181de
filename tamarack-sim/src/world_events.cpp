#include "tamarack/sim/world_events.hpp"

#include <utility>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

std::vector<WorldEvent> drain_world_events(SimWorld& world) {
  std::vector<WorldEvent>& events = world.front.world_events;
  for (ProjectileRecord& p : world.front.projectile_list.records) {
    if (std::exchange(p.changed, std::uint8_t{0}) == 0 || p.state == kProjectileInactive) continue;
    events.push_back(WorldEvent{p.stamp_tick, ProjectileCreated{p.tag_id, p.object, p.id, EventPoint{p.x, p.y, p.z},
                                                                p.facing, p.velocity}});
  }
  const std::uint32_t previous_tick = world.tick - 1;
  for (WorldEvent& event : std::exchange(world.engine.engine_events, {})) {
    const std::uint8_t kind = event.kind();
    if (kind == kEventListEndKind) break;
    if (event_kind_without_tick(kind)) event.tick = previous_tick;
    events.push_back(std::move(event));
  }
  return std::exchange(events, {});
}

void post_attack_ordered(SimWorld& world, std::span<const std::uint32_t> attackers,
                         std::optional<std::vector<std::uint32_t>> target) {
  const bool has_target = target && !target->empty();
  const std::uint32_t first = has_target ? target->front() : 0;
  AttackOrdered order;
  for (const std::uint32_t id : attackers) {
    MonsterExtras* extras = world.monster_extras.find(id);
    if (extras == nullptr || extras->vitality < 1 || extras->engagement_state == kEngagementLeftAlone) continue;
    extras->attack_has_target = has_target ? 1 : 0;
    extras->attack_target = first;
    order.attackers.push_back(id);
  }
  order.target = std::move(target);
  world.front.world_events.push_back(WorldEvent{world.tick, std::move(order)});
}

std::vector<MonsterChange> drain_monster_changes(SimWorld& world) {
  std::vector<MonsterChange> changes = std::exchange(world.monster_changes, {});
  const RenderTransform transform = render_transform(world);
  EngineWorld& engine = world.engine;
  std::vector<MonsterReport>& cache = world.report_cache;
  const auto previous_tick = static_cast<std::int32_t>(world.tick - 1);
  for (std::size_t j = 0; j < engine.monsters.size(); ++j) {
    Monster& m = engine.monsters[j];
    PathPoint point{m.x, m.y};
    const MonsterExtras* extras = m.id != 0 ? world.monster_extras.find(m.id) : nullptr;
    if (j < engine.monster_motion_records.size() && engine.monster_motion_records[j]) {
      point = PathPoint{engine.monster_motion_records[j]->x, engine.monster_motion_records[j]->y};
    } else if (extras != nullptr && !extras->movement_model) {
      point = view_to_world(transform, extras->render_position);
    } else if (extras != nullptr) {
      point = PathPoint{extras->movement_model->x, extras->movement_model->y};
    }
    const MonsterReport current{m.body.model_handle, point.x, point.y, m.body.height,
                                static_cast<std::uint16_t>(m.body.serial_word), m.presentation.bytes,
                                m.presentation.word};
    const bool same_body =
        j < cache.size() && cache[j].key_value == current.key_value && cache[j].state_word == current.state_word;
    const MonsterReport& shown = same_body ? cache[j] : current;
    MonsterPresentation& presentation = m.presentation;
    if (presentation.change_code != kNoMonsterChange) {
      changes.push_back(MonsterChange{presentation.change_code, presentation.change_word, presentation.change_byte,
                                      previous_tick, MonsterKey{m.body.model_handle, m.body.collection_id}, shown.x,
                                      shown.y, shown.height, current.state_word,
                                      static_cast<std::uint16_t>(presentation.status >= 0 ? 1 : 0),
                                      shown.presentation_bytes, shown.presentation_word});
      presentation.change_code = kNoMonsterChange;
    }
    if (j < cache.size()) {
      cache[j] = current;
    } else {
      cache.push_back(current);
    }
  }
  cache.resize(engine.monsters.size());
  return changes;
}

}  // namespace tamarack::sim
