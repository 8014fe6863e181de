#include "tamarack/sim/move_marker_action.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

namespace {

constexpr std::size_t kMoveMarkerUnits = 400;
constexpr std::uint64_t kMoveMarkerFacingOffset = 24;  // of a marker's stored bytes
constexpr std::uint64_t kMoveMarkerStampStep = 0x10000;

std::uint64_t move_marker_advance_stamp(EngineWorld& world) {
  world.object_id_counter += kMoveMarkerStampStep;
  return world.object_id_counter;
}

std::int32_t move_marker_ground(const EngineWorld& world, std::int32_t x, std::int32_t y) {
  return surface_height_at(world, x, y, HeightKind::Ground);
}

std::optional<MovementModel>* move_marker_motion_record(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monster_motion_records.size() || !world.monster_motion_records[monster]) return nullptr;
  return &world.monster_motion_records[monster];
}

std::vector<std::uint64_t> move_marker_resolve(const EngineWorld& world, const std::vector<std::int32_t>& values) {
  std::vector<UnitEntry> units;
  units.reserve(values.size());
  for (const std::int32_t v : values) units.push_back(UnitEntry{static_cast<std::uint16_t>(v), 0});
  return resolve_monster_ids(world, units);
}

std::int32_t move_marker_clamp(std::int32_t v, std::int32_t last) noexcept {
  return std::clamp(v, 0, std::max(last, 0));
}

}  // namespace

void translate_monster(EngineWorld& world, std::uint64_t monster, std::int32_t dx, std::int32_t dy) {
  const std::uint64_t stamp = move_marker_advance_stamp(world);
  Monster& m = world.monsters.at(monster);
  m.x = math::wrap_add_i32(m.x, dx);
  m.y = math::wrap_add_i32(m.y, dy);
  m.body.height = move_marker_ground(world, m.x, m.y);
  m.creation_stamp = stamp;
  world.spatial_grid.active = 0;

  const bool contact_rule = world.gameplay_version >= kMoveMarkerContactVersion;
  const std::uint8_t contact =
      contact_rule ? local_passability(terrain_type_grid(*world.terrain), m.terrain_mask, m.x, m.y) : 0;
  if (auto* record = move_marker_motion_record(world, monster)) {
    (*record)->x = m.x;
    (*record)->y = m.y;
    if (contact_rule) (*record)->passability = contact;
  }
  // The view reads height and placement straight from the monster: no record of its own to update.
  if (contact_rule) m.ground_passability = contact;
}

void place_monster_as(EngineWorld& world, std::uint64_t monster, std::uint64_t model) {
  const std::uint64_t stamp = move_marker_advance_stamp(world);
  const Monster source = world.monsters.at(model);
  Monster& m = world.monsters.at(monster);
  m.x = source.x;
  m.y = source.y;
  m.body.height = source.body.height;
  m.ground_passability = source.ground_passability;
  m.body.motion_value_a = source.body.motion_value_a;
  m.body.motion_value_b = source.body.motion_value_b;
  m.facing = source.facing;
  // The animation block: collection, scale, the height and flags words, sequence, frame, frame
  // timing, the change byte, the view (older games only) and the secondary timer.
  m.body.collection_id = source.body.collection_id;
  m.body.scale = source.body.scale;
  m.body.object_flags = source.body.object_flags;
  m.body.sequence_index = source.body.sequence_index;
  m.body.frame = source.body.frame;
  m.body.tick_phase = source.body.tick_phase;
  m.body.ticks_per_frame = source.body.ticks_per_frame;
  m.body.sequence_flags = source.body.sequence_flags;
  if (world.gameplay_version < kMoveMarkerViewByteVersion) m.body.view = source.body.view;
  m.body.mode = source.body.mode;
  m.body.mode_phase = source.body.mode_phase;
  m.body.mode_period = source.body.mode_period;
  m.creation_stamp = stamp;

  if (auto* record = move_marker_motion_record(world, monster)) {
    MovementModel& r = **record;
    r.x = source.x;
    r.y = source.y;
    r.passability = source.ground_passability;
    r.velocity_x = static_cast<std::int16_t>(source.body.motion_value_a & 0xFFFF);
    r.velocity_y = static_cast<std::int16_t>(static_cast<std::uint32_t>(source.body.motion_value_a) >> 16);
    r.velocity_z = static_cast<std::int16_t>(source.body.motion_value_b);
    if (const auto* model_record = move_marker_motion_record(world, model)) {
      r.frame_counter = (*model_record)->frame_counter;
      r.frame_length = (*model_record)->frame_length;
    } else {
      r.frame_counter = source.body.tick_phase;
      r.frame_length = source.body.ticks_per_frame;
    }
  }

  attack_ai_state_mut(world, std::max(monster, model));
  const AttackAiState taken = world.attack_ai_records.at(model);
  AttackAiState& own = world.attack_ai_records.at(monster);
  own.engine_point = taken.engine_point;
  own.engine_words = taken.engine_words;
  own.engine_index = taken.engine_index;
  own.target_data = taken.target_data;
  world.attack_ai_records.at(model).target_data &= ~std::uint64_t{0xFFFF};
  world.spatial_grid.active = 0;
}

EngineResult<bool> cell_is_blocked(const EngineWorld& world, std::int32_t cx, std::int32_t cy) {
  const Terrain& terrain = *world.terrain;
  const std::int32_t column = move_marker_clamp(cx, terrain.width - 1);
  const std::int32_t row = move_marker_clamp(cy, terrain.height - 1);
  if (terrain.width > 0 && terrain.height > 0) {
    const auto at =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(terrain.width) + static_cast<std::size_t>(column);
    if (at < terrain.model_owners.size() && terrain.model_owners[at] != -1) return true;
  }
  for (const CellItem& item : WorldModel(world).cell_contents(column, row)) {
    if ((item.flags & kSolidMask) == kSolidValue) return true;
  }
  return false;
}

EngineResult<FreeCell> find_free_cell_near(const EngineWorld& world, std::int32_t x, std::int32_t y) {
  const std::int32_t cx = static_cast<std::int16_t>(x >> 9);
  const std::int32_t cy = static_cast<std::int16_t>(y >> 9);
  const std::int32_t last_column = world.terrain->width - 1;
  const std::int32_t last_row = world.terrain->height - 1;
  const auto col = [&](std::int32_t v) { return move_marker_clamp(v, last_column); };
  const auto row = [&](std::int32_t v) { return move_marker_clamp(v, last_row); };
  for (std::int32_t i = 0; i < kFreeCellRings; ++i) {
    const auto free_at = [&](std::int32_t c, std::int32_t r) -> EngineResult<std::optional<FreeCell>> {
      const auto blocked = cell_is_blocked(world, c, r);
      if (!blocked) return std::unexpected(blocked.error());
      if (*blocked) return std::optional<FreeCell>{};
      return FreeCell{i != kFreeCellRings - 1, math::wrap_add_i32(math::wrap_mul_i32(c, 512), 256),
                      math::wrap_add_i32(math::wrap_mul_i32(r, 512), 256)};
    };
    for (std::int32_t r = row(cy - i); r <= row(cy + i); ++r) {
      for (const std::int32_t c : {col(cx - i), col(cx + i)}) {
        const auto found = free_at(c, r);
        if (!found) return std::unexpected(found.error());
        if (*found) return **found;
      }
    }
    for (std::int32_t c = col(cx - i); c <= col(cx + i); ++c) {
      for (const std::int32_t r : {row(cy - i), row(cy + i)}) {
        const auto found = free_at(c, r);
        if (!found) return std::unexpected(found.error());
        if (*found) return **found;
      }
    }
  }
  return FreeCell{};
}

MapActionHandlerResult update_move_marker_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  EngineWorld& world = context.engine;
  const std::vector<std::int32_t> subjects =
      map_action_param_values(actions, index, "subj", kParamMonster, kMoveMarkerUnits);
  if (subjects.empty()) return kMapActionResultSucceeded;

  if (const auto team = map_action_param_int(actions, index, "team", kParamInt)) {
    std::optional<std::size_t> best;
    std::int16_t best_count = 0;
    for (std::size_t k = 0; k < world.spatial_groups.size(); ++k) {
      const UnitSummary summary(world.spatial_groups, k);
      if (!summary.in_use() || summary.team() != static_cast<std::int16_t>(*team)) continue;
      if (summary.member_count() > best_count) {
        best = k;
        best_count = summary.member_count();
      }
    }
    if (!best) return kMapActionResultSucceeded;
    const UnitSummary summary(world.spatial_groups, *best);
    const std::int32_t px = summary.x();
    const std::int32_t py = summary.y();
    const auto free = find_free_cell_near(world, px, py);
    if (!free) return std::unexpected(free.error());
    const std::int32_t x = free->found ? free->x : px;
    const std::int32_t y = free->found ? free->y : py;
    const std::int32_t z = move_marker_ground(world, x, y);
    const std::uint16_t facing = math::math_arctan2(math::wrap_sub_i32(px, x), math::wrap_sub_i32(py, y));
    for (const std::int32_t value : subjects) {
      const auto id = static_cast<std::uint16_t>(value);
      if (world.map_data) {
        const std::vector<tag::MeshMarker>& markers = world.map_data->mesh.markers;
        const auto found = std::ranges::find_if(markers, [id](const tag::MeshMarker& k) {
          return k.marker_type == tag::kUnitMarkerType && k.identifier == id;
        });
        if (found != markers.end()) {
          const auto at = static_cast<std::size_t>(found - markers.begin());
          // The view shares the map data: the first change copies it.
          tag::MeshMarker& marker = world.map_data.mut().mesh.markers[at];
          marker.x = x;
          marker.y = y;
          marker.height = z;
          common::store_be<std::uint16_t>(marker.extra.data() + kMoveMarkerFacingOffset, facing);
        }
      }
      if (const auto stored = world.marker_positions.find(id); stored != world.marker_positions.end()) {
        stored->second.x = x;
        stored->second.y = y;
      }
    }
    return kMapActionResultSucceeded;
  }

  if (const auto destination = map_action_param_point_at(actions, index, "dest", 0)) {
    const std::vector<std::uint64_t> monsters = move_marker_resolve(world, subjects);
    if (!monsters.empty()) {
      std::int32_t sx = 0;
      std::int32_t sy = 0;
      for (const std::uint64_t i : monsters) {
        sx = math::wrap_add_i32(sx, world.monsters[i].x);
        sy = math::wrap_add_i32(sy, world.monsters[i].y);
      }
      const auto n = static_cast<std::int32_t>(monsters.size());
      const std::int32_t dx = math::wrap_sub_i32(destination->x, math::trunc_div_i32(sx, n));
      const std::int32_t dy = math::wrap_sub_i32(destination->y, math::trunc_div_i32(sy, n));
      for (const std::uint64_t i : monsters) translate_monster(world, i, dx, dy);
    }
    return kMapActionResultSucceeded;
  }

  const std::vector<std::uint64_t> movers = move_marker_resolve(world, subjects);
  const std::vector<std::uint64_t> models =
      move_marker_resolve(world, map_action_param_values(actions, index, "targ", kParamMonster, kMoveMarkerUnits));
  const std::size_t count = std::min(movers.size(), models.size());
  for (std::size_t k = 0; k < count; ++k) place_monster_as(world, movers[k], models[k]);
  return kMapActionResultSucceeded;
}

}  // namespace tamarack::sim
