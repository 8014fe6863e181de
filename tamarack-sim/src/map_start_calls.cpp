#include "tamarack/sim/map_start_calls.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kUnitEnabled = 0x01;

constexpr Fixed16 whole_fixed16(std::uint32_t value) noexcept { return static_cast<Fixed16>(value << 16); }

// A carried-over monster's values kept in its extras: scale, vitality and permutation as carried,
// the vitality and the maximum as condition values.
void carry_over(MonsterExtras& extras, const Monster& monster) noexcept {
  const BodyRecord& body = monster.body;
  extras.carried_over = 1;
  extras.carried_a = static_cast<std::uint16_t>(std::clamp<std::int32_t>(body.scale, 0, 0xFFFF));
  extras.carried_b = static_cast<std::uint16_t>(std::clamp<std::int32_t>(body.vitality, 0, 0x7FFF));
  extras.carried_c = static_cast<std::int16_t>(body.permutation);
  extras.vitality = whole_fixed16(extras.carried_b);
  extras.maximum_vitality = whole_fixed16(static_cast<std::uint32_t>(std::max(body.maximum_vitality, 0)));
}

SourceLocation found(PathPoint point, std::int32_t height, std::int32_t value32 = 0, std::int16_t value16 = 0) {
  return SourceLocation{kSourceFound, value32, value16, point, height};
}

// The key a body is followed by: its model handle, as the client holds it.
constexpr bool body_has_key(const BodyRecord& body, std::int32_t key) noexcept {
  return body.model_handle == static_cast<std::uint32_t>(key);
}

}  // namespace

void install_unit_table(SimWorld& world, UnitTable table) {
  for (auto& [id, extras] : world.monster_extras) {
    if (extras.carried_over != 0) {
      extras.vitality = whole_fixed16(extras.carried_b);
      continue;
    }
    const auto entry = table.units.find(extras.unit_tag.be());
    if (entry == table.units.end() || (entry->second.flags & kUnitEnabled) == 0) continue;
    extras.vitality = whole_fixed16(entry->second.value);
    extras.maximum_vitality = whole_fixed16(entry->second.value);
  }
  world.unit_table = std::make_shared<const UnitTable>(std::move(table));
}

ConstructionReport start_map_units(SimWorld& world, const tag::Mesh& mesh, const SimTagSource& source,
                                   std::uint8_t mode, std::optional<std::span<const Monster>> carried) {
  if (mode == kStartGame) {
    set_view_grid(world, mesh);
    add_placement_extras(world, mesh);
    return finish_world_construction(world, mesh, source);
  }
  if (carried) {
    add_placed_monster_extras(world, mesh, *carried);
    for (const Monster& monster : *carried) {
      if (MonsterExtras* extras = world.monster_extras.find(monster.id)) carry_over(*extras, monster);
    }
  } else {
    add_placement_extras(world, mesh);
  }
  ConstructionReport report = finish_world_construction(world, mesh, source);
  if (mode == kStartChecked) world.stop_on_engine_error = 1;
  return report;
}

EngineResult<LoadDrawCounts> start_map_objects(SimWorld& world, std::span<const std::uint8_t> mesh_bytes,
                                               const SimTagSource& source, std::uint64_t version_word,
                                               const GameSetup& setup, std::uint8_t mode) {
  if (mode != kStartGame) {
    world.map_load_byte = 1;
    // A mesh that does not decode fails the load below with the decoder's text.
    if (const auto mesh = tag::mesh_decode(mesh_bytes)) set_view_grid(world, *mesh);
  }
  return load_map_into_world(world, mesh_bytes, source, version_word, setup);
}

void order_attack(SimWorld& world, std::span<const std::uint32_t> units, const RenderPoint& point) {
  const PathPoint at = view_point_to_world(world, point);
  const std::int32_t height = surface_height_at(world.engine, at.x, at.y, HeightKind::Surface);
  const std::vector<std::uint32_t> copy(units.begin(), units.end());
  world.local_commands.emplace_back(local::AttackLocation{copy, at.x, at.y, height, 0});
}

void order_attack(SimWorld& world, std::span<const std::uint32_t> units, std::span<const std::uint32_t> targets) {
  if (targets.empty()) return;
  std::vector<std::uint16_t> ids;
  ids.reserve(units.size());
  for (const std::uint32_t id : units) ids.push_back(static_cast<std::uint16_t>(id));
  const std::vector<std::uint64_t> orderers = resolve_bare_monster_ids(world.engine, ids);

  local::Target attack{std::vector<std::uint32_t>(units.begin(), units.end()),
                     std::vector<std::uint32_t>(targets.begin(), targets.end()), 0};
  const auto target = find_monster_by_id(world.engine, static_cast<std::uint16_t>(targets.front()));
  if (target && !orderers.empty()) {
    EngineResult<GroupAttackPlan> plan = plan_group_attack(world, orderers, *target, 0, 0);
    if (!plan) {
      record_engine_error(world, std::move(plan.error()));
      return;
    }
    attack.targets = std::move(plan->targets);
    attack.flags = plan->word;
  }
  world.local_commands.emplace_back(std::move(attack));
}

EngineResult<GroupAttackPlan> plan_group_attack(const SimWorld& world, std::span<const std::uint64_t>,
                                                std::uint64_t target, std::uint32_t, std::uint8_t) {
  // The combat code's planner replaces this neutral plan.
  if (target >= world.engine.monsters.size()) return GroupAttackPlan{};
  return GroupAttackPlan{{world.engine.monsters[target].id}, 0};
}

SourceLocation locate_sound_source(const SimWorld& world, std::int32_t key, std::uint16_t identifier) {
  if (world.retired_object_keys.contains(key)) return SourceLocation{kSourceKnown};
  bool key_seen = false;
  const auto same_identifier = [identifier](const BodyRecord& body) {
    return static_cast<std::uint16_t>(body.serial_word) == identifier;
  };

  // Listed projectiles carry no presentation values of their own yet.
  for (const ProjectileRecord& record : world.front.projectile_list.records) {
    if (record.state == kProjectileInactive || !body_has_key(record.body, key)) continue;
    key_seen = true;
    if (same_identifier(record.body)) return found(PathPoint{record.x, record.y}, record.z);
  }
  for (const ConvertedProjectile& record : world.engine.converted_projectiles) {
    if (!body_has_key(record.body, key)) continue;
    key_seen = true;
    if (same_identifier(record.body)) return found(PathPoint{record.x, record.y}, record.z);
  }
  for (const Monster& monster : world.engine.monsters) {
    if (!body_has_key(monster.body, key)) continue;
    key_seen = true;
    if (!same_identifier(monster.body)) continue;
    if (monster.id == 0) return SourceLocation{kSourceKnown};
    PathPoint point{monster.x, monster.y};
    if (const MonsterExtras* extras = world.monster_extras.find(monster.id)) {
      point = extras->movement_model ? PathPoint{extras->movement_model->x, extras->movement_model->y}
                                     : view_point_to_world(world, extras->render_position);
    }
    const auto value32 = common::be_or_zero<std::int32_t>(monster.presentation.bytes, 0);
    return found(point, monster.body.height, value32, static_cast<std::int16_t>(monster.presentation.word));
  }
  // The engine's attachments arrive with the carried-objects code.
  return SourceLocation{key_seen ? kSourceKnown : kSourceNotFound};
}

}  // namespace tamarack::sim
