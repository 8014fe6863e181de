#include "tamarack/sim/line_of_fire.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_geometry.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/tag/model_hit.hpp"

namespace tamarack::sim {

namespace {

using math::asr_i32;
using math::trunc_div_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_shl_i32;
using math::wrap_sub_i32;

constexpr std::int32_t kLofLengthLimit = 32767;
constexpr std::int32_t kLofSteepReach = 4096;
constexpr std::int32_t kLofShallowReach = 2560;
constexpr std::int32_t kLofSamples = 15;
constexpr std::int32_t kLofShortWay = 2048;
// Bit 0x2 of the definition's byte at tag offset 409: the scan reach is measured flat.
constexpr std::uint8_t kLofFlatReach = 0x2;

std::int32_t lof_sine(std::int32_t angle) noexcept {
  return trig_table().sine[(static_cast<std::uint16_t>(angle + 32) >> 6) & 0x3FF];
}
std::int32_t lof_cosine(std::int32_t angle) noexcept {
  return trig_table().cosine[(static_cast<std::uint16_t>(angle + 32) >> 6) & 0x3FF];
}

// A signed 16-bit angle divided toward zero.
std::int32_t lof_angle_part(std::uint16_t angle, std::int32_t divisor) noexcept {
  return std::int32_t{static_cast<std::int16_t>(angle)} / divisor;
}

// s × flat / c at the angle, 0 when the sine or cosine is 0.
std::int32_t lof_rise(std::int32_t angle, std::int32_t flat) noexcept {
  const std::int32_t s = lof_sine(angle);
  const std::int32_t c = lof_cosine(angle);
  if (s == 0 || c == 0) return 0;
  return trunc_div_i32(wrap_mul_i32(s, flat), c);
}

std::int32_t lof_abs(std::int32_t v) noexcept {
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::llabs(std::int64_t{v}), 0x7FFFFFFF));
}

// Visits the cells from the cell of `from` to the cell of `to`: a shared row or column cell by
// cell, else along the major axis with an 8.8 slope, the cell of a minor change first (stepping
// up the old major cell, stepping down the new one). `visit(cx, cy)` gives true to stop; whether
// it stopped. With a size, cell coordinates are clamped to it.
template <typename Visit>
bool lof_walk_cells(const WorldPoint& from, const WorldPoint& to, std::optional<std::pair<std::int32_t, std::int32_t>> size,
                    Visit&& visit) {
  const auto clamp_cell = [&](std::int32_t c, bool x_axis) {
    if (!size) return c;
    const std::int32_t n = x_axis ? size->first : size->second;
    return std::clamp(c, 0, std::max(n - 1, 0));
  };
  const std::int32_t fx = clamp_cell(from.x >> 9, true);
  const std::int32_t fy = clamp_cell(from.y >> 9, false);
  const std::int32_t tx = clamp_cell(to.x >> 9, true);
  const std::int32_t ty = clamp_cell(to.y >> 9, false);
  if (visit(fx, fy)) return true;
  if (fx == tx || fy == ty) {
    std::int32_t cx = fx;
    std::int32_t cy = fy;
    while (cx != tx || cy != ty) {
      if (cx != tx) cx += tx > cx ? 1 : -1;
      if (cy != ty) cy += ty > cy ? 1 : -1;
      if (visit(cx, cy)) return true;
    }
    return false;
  }
  const std::int32_t dx = wrap_sub_i32(to.x, from.x);
  const std::int32_t dy = wrap_sub_i32(to.y, from.y);
  const bool x_major = lof_abs(dy) < lof_abs(dx);
  const std::int32_t major_d = x_major ? dx : dy;
  const std::int32_t minor_d = x_major ? dy : dx;
  const std::int32_t major_start = x_major ? from.x : from.y;
  const std::int32_t minor_start = x_major ? from.y : from.x;
  const std::int32_t major_end = x_major ? tx : ty;
  const auto slope = static_cast<std::int16_t>(
      trunc_div_i32(wrap_mul_i32(std::int32_t{static_cast<std::int16_t>(minor_d)}, 256), major_d));
  const std::int32_t offset = asr_i32(wrap_mul_i32(slope, major_start), 8);
  const auto at = [&](std::int32_t major, std::int32_t minor) {
    return x_major ? visit(major, minor) : visit(minor, major);
  };
  const std::int32_t step = major_end > (x_major ? fx : fy) ? 1 : -1;
  std::int32_t major = x_major ? fx : fy;
  std::int32_t minor = x_major ? fy : fx;
  while (major != major_end) {
    const std::int32_t entered = major + step;
    const std::int32_t boundary = wrap_shl_i32(entered, 16);
    const std::int32_t along = asr_i32(wrap_mul_i32(slope, asr_i32(boundary, 7)), 8);
    const std::int32_t next =
        clamp_cell(asr_i32(wrap_sub_i32(wrap_add_i32(minor_start, along), offset), 9), !x_major);
    if (next != minor) {
      const bool stop = step > 0 ? at(major, next) : at(entered, minor);
      if (stop) return true;
    }
    major = entered;
    minor = next;
    if (at(major, minor)) return true;
  }
  return false;
}

bool lof_cell_blocks(std::uint16_t word) noexcept { return (word & 0xF0) == 0xF0 || (word & 0x0F) == 0x0F; }

struct ObstacleScratch {
  CellGatherScratch gather;
  std::vector<std::vector<CellItem>> lists;
  bool in_use = false;
};

ObstacleScratch& lof_thread_scratch() {
  thread_local ObstacleScratch scratch;
  return scratch;
}

}  // namespace

std::int32_t line_length_saturating(std::int32_t dx, std::int32_t dy, std::int32_t dz) noexcept {
  const auto outside = [](std::int32_t v) { return v < -32767 || v > 32766; };
  if (outside(dx) || outside(dy) || outside(dz)) return kLofLengthLimit;
  const std::uint64_t s = static_cast<std::uint64_t>(std::int64_t{dx} * dx) + static_cast<std::uint64_t>(std::int64_t{dy} * dy) +
                          static_cast<std::uint64_t>(std::int64_t{dz} * dz);
  return static_cast<std::int32_t>(std::min<std::uint32_t>(rounded_root(s), kLofLengthLimit));
}

ObstacleShape obstacle_shape_of(const CellItem& item) noexcept {
  ObstacleShape shape;
  shape.x = item.x;
  shape.y = item.y;
  shape.flags = item.flags;
  shape.base_height = item.height;
  shape.owner = static_cast<std::int16_t>(item.object_id);
  shape.word_a = item.aux;
  shape.word_b = item.facing;
  shape.radius = item.radius;
  shape.bottom = item.extent_low;
  shape.top = item.extent_high;
  shape.word_c = item.slot;
  shape.kind = item.cls;
  return shape;
}

bool attack_path_blocked_by_terrain(const EngineWorld& world, const WorldPoint& from, const WorldPoint& to,
                                    std::uint16_t launch_angle, bool steep, std::int16_t arc) {
  return attack_path_blocked_by_terrain(world, world.second_option_word, from, to, launch_angle, steep, arc);
}

bool attack_path_blocked_by_terrain(const EngineWorld& world, std::uint32_t option_word, const WorldPoint& from,
                                    const WorldPoint& to, std::uint16_t launch_angle, bool steep, std::int16_t arc) {
  const Terrain& terrain = *world.terrain;
  if ((option_word & kTerrainLineCellMode) != 0) {
    if (terrain.width <= 0 || terrain.height <= 0) return false;
    return lof_walk_cells(from, to, std::pair{terrain.width, terrain.height}, [&](std::int32_t cx, std::int32_t cy) {
      const auto index = static_cast<std::size_t>(std::int64_t{cy} * terrain.width + cx);
      return index < terrain.cell_words.size() && lof_cell_blocks(terrain.cell_words[index]);
    });
  }

  const std::int32_t dx = wrap_sub_i32(to.x, from.x);
  const std::int32_t dy = wrap_sub_i32(to.y, from.y);
  const std::int32_t h = line_length_saturating(dx, dy, wrap_sub_i32(from.z, to.z));
  const bool full = steep && arc >= 0;
  const std::int32_t angle = full ? std::int32_t{launch_angle} : lof_angle_part(launch_angle, 2);
  const std::int32_t reach = std::min(h, full ? kLofSteepReach : kLofShallowReach);
  const std::int32_t rise = lof_rise(angle, math::hypot_saturating(dx, dy));
  if (h == 0) return from.z < surface_height_at(world, from.x, from.y, HeightKind::Ground);
  for (std::int32_t k = 0; k < kLofSamples; ++k) {
    const std::int32_t t = trunc_div_i32(wrap_mul_i32(reach, (k << 16) / kLofSamples), h);
    const std::int32_t x = wrap_add_i32(from.x, asr_i32(wrap_mul_i32(t, dx), 16));
    const std::int32_t y = wrap_add_i32(from.y, asr_i32(wrap_mul_i32(t, dy), 16));
    const std::int32_t z = wrap_add_i32(from.z, asr_i32(wrap_mul_i32(rise, t), 16));
    const auto ground = static_cast<std::int16_t>(surface_height_at(world, x, y, HeightKind::Ground));
    if (z < ground) return true;
  }
  return false;
}

EngineResult<ModelPathHits> attack_path_hits_model(const EngineWorld& world, const WorldPoint& from,
                                                   const WorldPoint& to, std::uint16_t launch_angle, bool check_all) {
  const std::int32_t d = line_length_saturating(wrap_sub_i32(to.x, from.x), wrap_sub_i32(to.y, from.y),
                                                wrap_sub_i32(to.z, from.z));
  ModelPathHits hits;
  hits.point = to;
  if (d < kLofShortWay) {
    const auto hit = segment_hits_model(world, from, hits.point, check_all);
    if (!hit) return std::unexpected(hit.error());
    hits.first = *hit;
    hits.second = *hit;
    return hits;
  }
  const std::int32_t scale = 0x8000000 / d;
  const std::int32_t ox = asr_i32(wrap_mul_i32(wrap_sub_i32(to.x, from.x), scale), 16);
  const std::int32_t oy = asr_i32(wrap_mul_i32(wrap_sub_i32(to.y, from.y), scale), 16);
  const std::int32_t rise = lof_rise(lof_angle_part(launch_angle, 2), math::hypot_saturating(ox, oy));
  WorldPoint near_end{wrap_add_i32(from.x, ox), wrap_add_i32(from.y, oy), wrap_add_i32(from.z, rise)};
  const auto first = segment_hits_model(world, from, near_end, check_all);
  if (!first) return std::unexpected(first.error());
  hits.first = *first;
  const WorldPoint far_start{wrap_sub_i32(to.x, ox), wrap_sub_i32(to.y, oy), wrap_add_i32(to.z, rise)};
  const auto second = segment_hits_model(world, far_start, hits.point, check_all);
  if (!second) return std::unexpected(second.error());
  hits.second = *second;
  return hits;
}

EngineResult<bool> segment_hits_model(const EngineWorld& world, const WorldPoint& from, WorldPoint& to,
                                      bool check_all) {
  ModelHitContext context{world, from, to, check_all};
  // The walk reads the end cell before a hit can move `to`.
  const WorldPoint end = to;
  std::optional<EngineError> failure;
  bool hit = false;
  lof_walk_cells(from, end, std::nullopt, [&](std::int32_t cx, std::int32_t cy) {
    auto tested = object_hit_model_index(cx, cy, context);
    if (!tested) {
      failure = std::move(tested.error());
      return true;
    }
    hit = *tested;
    return hit;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return hit;
}

EngineResult<bool> object_hit_model_index(std::int32_t cell_x, std::int32_t cell_y, ModelHitContext& context) {
  const Terrain& terrain = *context.world.terrain;
  if ((cell_x & 0x8000) != 0 || (cell_y & 0x8000) != 0) return false;
  if (cell_x < 0 || cell_y < 0 || cell_x >= terrain.width || cell_y >= terrain.height) return false;
  const auto index = static_cast<std::size_t>(std::int64_t{cell_y} * terrain.width + cell_x);
  if (index >= terrain.model_owners.size()) return false;
  const std::int16_t model = terrain.model_owners[index];
  if (model == -1) return false;
  const std::vector<ModelRecord>& records = context.world.model_records;
  if (static_cast<std::uint16_t>(model) >= records.size()) {
    return std::unexpected(EngineError{fmt::format("object_hit_model_index: model {} in cell ({}, {}): {}", model,
                                                   cell_x, cell_y, "no model record"),
                                       kNoModelRecordCode});
  }
  const ModelRecord& record = records[static_cast<std::uint16_t>(model)];
  if (!record.hit_shape) return false;
  const tag::Point32 start{context.from.x, context.from.y, context.from.z};
  const tag::Point32 end{context.to.x, context.to.y, context.to.z};
  const auto hit = tag::model_hit_probe(model_record_box(record), *record.hit_shape, start, end,
                                        context.check_all ? 1 : 0, 0);
  if (!hit) return false;
  context.to = WorldPoint{hit->point[0], hit->point[1], hit->point[2]};
  return true;
}

ObstacleHit first_obstacle_on_path(const EngineWorld& world, std::optional<std::uint64_t> attacker,
                                   const WorldPoint& from, const WorldPoint& to, std::int32_t reach,
                                   std::uint16_t launch_angle, bool height_test, bool kind2_always,
                                   std::uint8_t tolerance) {
  const std::int32_t dx = wrap_sub_i32(to.x, from.x);
  const std::int32_t dy = wrap_sub_i32(to.y, from.y);
  const std::int32_t d = line_length_saturating(dx, dy, wrap_sub_i32(to.z, from.z));
  std::int32_t limit = std::min(d, reach);
  std::int32_t sx = 0;
  std::int32_t sy = 0;
  if (d != 0) {
    const std::int32_t part = trunc_div_i32(wrap_shl_i32(limit, 16), d);
    sx = asr_i32(wrap_mul_i32(part, dx), 16);
    sy = asr_i32(wrap_mul_i32(part, dy), 16);
  }
  std::optional<std::int16_t> own;
  if (attacker) {
    if (*attacker >= world.monsters.size()) common::broken_invariant("obstacle scan for a monster past the list");
    const Monster& m = world.monsters[*attacker];
    own = static_cast<std::int16_t>(m.body.model_handle);
    if (m.definition_index < world.definitions.size() &&
        (world.definitions[m.definition_index].bytes_408[1] & kLofFlatReach) != 0) {
      limit = std::min(reach, math::hypot_saturating(dx, dy));
    }
  }

  const Terrain& terrain = *world.terrain;
  const auto span_of = [](std::int32_t a, std::int32_t b, std::int32_t size) {
    const std::int32_t lo = std::max((std::min(a, b) >> 9) - 1, 0);
    const std::int32_t hi = std::min((std::max(a, b) >> 9) + 1, size - 1);
    return std::pair{lo, hi};
  };
  const auto [c0, c1] = span_of(from.x, wrap_add_i32(from.x, sx), terrain.width);
  const auto [r0, r1] = span_of(from.y, wrap_add_i32(from.y, sy), terrain.height);
  ObstacleHit best;
  if (c1 < c0 || r1 < r0) return best;
  const std::int32_t tol = std::int32_t{tolerance} * 256 + 256;
  const std::int32_t sin4 = lof_sine(lof_angle_part(launch_angle, 4));
  const std::int32_t seg2 = asr_i32(wrap_add_i32(wrap_mul_i32(sx, sx), wrap_mul_i32(sy, sy)), 9);
  if (seg2 == 0) return best;

  ObstacleScratch fresh;
  ObstacleScratch& kept = lof_thread_scratch();
  ObstacleScratch& scratch = kept.in_use ? fresh : kept;
  scratch.in_use = true;
  const std::int32_t w = c1 - c0 + 1;
  const std::int32_t h = r1 - r0 + 1;
  const auto cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (scratch.lists.size() < cells) scratch.lists.resize(cells);
  gather_cell_contents(world, c0, r0, w, h, true, scratch.gather, scratch.lists);

  std::int32_t best_r = 0;
  for (std::size_t cell = 0; cell < cells; ++cell) {
    for (const CellItem& item : scratch.lists[cell]) {
      if ((item.flags & kSolidMask) != kSolidValue) continue;
      if (own && static_cast<std::int16_t>(item.object_id) == *own) continue;
      const std::int32_t rx = wrap_sub_i32(item.x, from.x);
      const std::int32_t ry = wrap_sub_i32(item.y, from.y);
      const std::int32_t r = math::hypot_saturating(rx, ry);
      if (r >= limit || (best.found && r >= best_r)) continue;
      const std::int32_t p = trunc_div_i32(wrap_add_i32(wrap_mul_i32(rx, sx), wrap_mul_i32(ry, sy)), seg2);
      if (p < 0 || p > 512) continue;
      const std::int32_t nx = wrap_add_i32(from.x, asr_i32(wrap_mul_i32(p, sx), 9));
      const std::int32_t ny = wrap_add_i32(from.y, asr_i32(wrap_mul_i32(p, sy), 9));
      const std::int32_t gap = math::hypot_saturating(wrap_sub_i32(nx, item.x), wrap_sub_i32(ny, item.y));
      if (gap >= std::int32_t{item.radius} + tol) continue;
      if (height_test && !(item.cls == kCellItemMonster && kind2_always)) {
        const std::int32_t z = wrap_add_i32(from.z, asr_i32(wrap_mul_i32(r, sin4), 14));
        if (z < wrap_add_i32(item.height, item.extent_low) || z > wrap_add_i32(item.height, item.extent_high)) continue;
      }
      best.found = true;
      best.shape = obstacle_shape_of(item);
      best_r = r;
    }
  }
  for (std::size_t cell = 0; cell < cells; ++cell) scratch.lists[cell].clear();
  scratch.in_use = false;
  return best;
}

EngineResult<void> collide_step_probe(StepProbe& probe, std::int32_t x, std::int32_t y) {
  const EngineWorld& world = probe.world;
  // The definition is checked first: the media lookup reads it too, and must not meet a missing one.
  const std::uint64_t definition = world.monsters.at(probe.monster).definition_index;
  if (definition >= world.definitions.size()) {
    return std::unexpected(
        EngineError{fmt::format("monster definition {} is not modelled", definition), kProbeNotModelledCode});
  }
  const MediaDepth depth = monster_media_depth(world, probe.monster, x, y, probe.height);
  probe.record = StepProbeRecord{x, y, depth.height, depth.media_edges};
  ContactQuery query;
  query.monster = probe.monster;
  query.setup = &probe.setup;
  query.start = probe.start;
  query.candidate = PathPoint{x, y};
  query.candidate_height = depth.height;
  auto contacts = resolve_monster_contacts(world, query);
  if (!contacts) return std::unexpected(std::move(contacts.error()));
  probe.result = *contacts;
  return {};
}

}  // namespace tamarack::sim
