#include "tamarack/sim/mesh_effects.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

// Things that rest on the ground move with it: bit 0x10 of the flag word without 0x200, and a
// body in the world.
constexpr std::uint32_t kRestsOnGround = 0x10;
constexpr std::uint32_t kOffTheGround = 0x200;
constexpr std::uint32_t kUsesMediaHeight = 0x1000;
// A monster whose definition has this flag keeps its height.
constexpr std::uint32_t kKeepsHeightUnderEffects = 0x8;

// The ring's lift at a radius: full at the centre, none at the maximum radius.
std::int32_t ring_strength(std::int32_t radius, std::int32_t maximum, std::int32_t strength) {
  const std::int32_t fraction = std::max(0, wrap_sub_i32(65536, wrap_mul_i32(radius, 65536) / maximum));
  return wrap_mul_i32(fraction, strength) >> 16;
}

// The lift at distance d from a ring of that radius and strength.
std::int32_t lift_at(std::int32_t strength, std::int32_t radius, std::int32_t d, std::int32_t falloff) {
  const std::int32_t off = wrap_sub_i32(radius, d);
  const std::int32_t drop = wrap_mul_i32(wrap_mul_i32(off, off) >> 9, falloff) >> 8;
  return std::max(0, wrap_sub_i32(strength, drop));
}

// A thing standing in the effect's box: its list, its index there and its cell.
enum class ThingList : std::uint8_t { Monster, Record, Object, Item, Projectile, Fade };
struct BoxThing {
  std::uint64_t cell = 0;
  ThingList list = ThingList::Monster;
  std::uint64_t index = 0;
};

struct Box {
  std::int32_t x0, x1, y0, y1;
  std::int32_t width;
};

template <typename Thing>
void gather_in_box(std::span<const Thing> things, ThingList list, const Box& box, std::vector<BoxThing>& out) {
  for (std::uint64_t i = 0; i < things.size(); ++i) {
    const std::int32_t cx = things[i].x >> 9;
    const std::int32_t cy = things[i].y >> 9;
    if (cx < box.x0 || cx > box.x1 || cy < box.y0 || cy > box.y1) continue;
    out.push_back(BoxThing{static_cast<std::uint64_t>(cx) + static_cast<std::uint64_t>(cy) * static_cast<std::uint64_t>(box.width),
                           list, i});
  }
}

bool rests_on_ground(const BodyRecord& body) noexcept {
  return (body.object_flags & kRestsOnGround) != 0 && (body.object_flags & kOffTheGround) == 0 &&
         body.model_state == kModelStateNormal;
}

class EffectRun {
 public:
  EffectRun(EngineWorld& engine, const MeshEffectCopies& copies) : engine_(engine), copies_(copies) {}

  // One tick of the effect; false when it ended (its slot becomes free).
  bool step(MeshEffectRequest& effect) {
    const auto* found = engine_.tag_tables.mesh_effects.find(effect.definition);
    if (found == nullptr || !*found) return false;
    const MeshEffectShape shape = mesh_effect_shape(**found);
    const std::int32_t maximum = shape.maximum_radius;
    const std::int32_t growth = shape.growth;
    const std::int32_t r = wrap_add_i32(shape.start_radius, wrap_mul_i32(growth, effect.age));
    if (maximum < 1 || r > maximum) return false;
    const std::int32_t s = ring_strength(r, maximum, shape.strength);
    std::int32_t rp = 0;
    std::int32_t p = 0;
    if (effect.age > 0) {
      rp = wrap_sub_i32(r, growth);
      p = ring_strength(rp, maximum, shape.strength);
    }

    const Terrain& terrain = *engine_.terrain;
    const std::int32_t k = (maximum + 511) >> 9;
    const Box box{std::clamp(effect.x - k, 0, terrain.width - 1), std::clamp(effect.x + k, 0, terrain.width - 1),
                  std::clamp(effect.y - k, 0, terrain.height - 1), std::clamp(effect.y + k, 0, terrain.height - 1),
                  terrain.width};
    gather_things(box);

    auto next = things_.begin();
    for (std::int32_t y = box.y0; y <= box.y1; ++y) {
      for (std::int32_t x = box.x0; x <= box.x1; ++x) {
        const std::uint64_t cell = static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(terrain.width);
        const auto first = std::find_if(next, things_.end(), [&](const BoxThing& t) { return t.cell >= cell; });
        next = std::find_if(first, things_.end(), [&](const BoxThing& t) { return t.cell > cell; });
        if (obstructed(x, y)) continue;
        const std::int32_t dx = wrap_mul_i32(x - effect.x, 512);
        const std::int32_t dy = wrap_mul_i32(y - effect.y, 512);
        const std::uint32_t sum = static_cast<std::uint32_t>(dx) * static_cast<std::uint32_t>(dx) +
                                  static_cast<std::uint32_t>(dy) * static_cast<std::uint32_t>(dy);
        const auto d = static_cast<std::int32_t>(rounded_root(sum));
        const std::int32_t a = lift_at(s, r, d, shape.falloff);
        const std::int32_t b = lift_at(p, rp, d, shape.falloff);
        const std::int32_t change = shape.inverted ? wrap_sub_i32(b, a) : wrap_sub_i32(a, b);
        const bool media = move_vertex(x, y, cell, change);
        for (auto t = first; t != next; ++t) settle(*t, media);
      }
    }
    return true;
  }

 private:
  void gather_things(const Box& box) {
    things_.clear();
    gather_in_box<Monster>(engine_.monsters, ThingList::Monster, box, things_);
    gather_in_box<ConvertedProjectile>(engine_.converted_projectiles, ThingList::Record, box, things_);
    gather_in_box<SceneryObject>(engine_.objects, ThingList::Object, box, things_);
    gather_in_box<MapItem>(engine_.map_items, ThingList::Item, box, things_);
    if (copies_.projectiles != nullptr) {
      gather_in_box<ProjectileRecord>(*copies_.projectiles, ThingList::Projectile, box, things_);
    }
    gather_in_box<GroupRecord>(engine_.group_records.records, ThingList::Fade, box, things_);
    std::ranges::stable_sort(things_, {}, &BoxThing::cell);
  }

  // Whether a model stands on one of the four cells that share the vertex.
  bool obstructed(std::int32_t x, std::int32_t y) const {
    const Terrain& terrain = *engine_.terrain;
    const std::int32_t xs[2] = {std::max(x - 1, 0), x};
    const std::int32_t ys[2] = {std::max(y - 1, 0), y};
    for (const std::int32_t cy : ys) {
      for (const std::int32_t cx : xs) {
        const std::uint64_t i = static_cast<std::uint64_t>(cx) + static_cast<std::uint64_t>(cy) * static_cast<std::uint64_t>(terrain.width);
        if (i < terrain.model_owners.size() && terrain.model_owners[i] != -1) return true;
      }
    }
    return false;
  }

  // Moves the vertex in the engine's terrain and every copy; whether it is a media vertex.
  bool move_vertex(std::int32_t x, std::int32_t y, std::uint64_t cell, std::int32_t change) {
    const Terrain& read = *engine_.terrain;
    const bool media = cell < read.cell_words.size() && terrain_word_is_media(read.cell_words[cell]);
    const auto c16 = static_cast<std::int16_t>(change);
    if (cell < read.heights.size()) {
      HeightPair& pair = engine_.terrain.mut().heights[cell];
      std::int16_t& h = media ? pair.upper : pair.lower;
      h = math::wrap_add_i16(h, c16);
    }
    for (TerrainMeshRecord* grid : {copies_.grid_a, copies_.grid_b}) {
      if (grid == nullptr || x >= grid->columns || y >= grid->rows) continue;
      const std::uint64_t i = static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(grid->columns);
      if (i >= grid->cells.size()) continue;
      TerrainMeshCell& entry = grid->cells[i];
      std::int16_t& h = terrain_word_is_media(entry.flags) ? entry.upper : entry.lower;
      h = math::wrap_add_i16(h, c16);
    }
    if (HeightGrid* view = copies_.view_grid; view != nullptr) {
      const auto ux = static_cast<std::uint64_t>(x);
      const auto uy = static_cast<std::uint64_t>(y);
      if (ux < view->width && uy < view->height && ux + uy * view->width < view->entries.size()) {
        HeightGridEntry& entry = view->entries[ux + uy * view->width];
        std::int32_t& h = media ? entry.upper : entry.lower;
        h = wrap_add_i32(h, std::int32_t{c16} * 128);
      }
    }
    return media;
  }

  // On a media vertex a thing with the media-height flag follows the media surface; a projectile
  // follows the surface its own byte names (0 the ground, 1 the media surface).
  std::int32_t ground_at(const BodyRecord& body, std::int32_t x, std::int32_t y, bool media,
                         std::optional<std::uint8_t> projectile_surface = std::nullopt) const {
    const Terrain& terrain = *engine_.terrain;
    HeightKind kind = HeightKind::Ground;
    if (media) {
      if (projectile_surface) {
        kind = *projectile_surface != 0 ? HeightKind::Upper : HeightKind::Ground;
      } else if ((body.object_flags & kUsesMediaHeight) != 0) {
        kind = HeightKind::Upper;
      }
    }
    return interpolate_surface_height(static_cast<std::uint64_t>(std::max(terrain.width, 0)),
                                      static_cast<std::uint64_t>(std::max(terrain.height, 0)), x, y, kind, terrain.width,
                                      terrain.heights, terrain.vertex_flags);
  }

  template <typename Thing>
  void settle_body(Thing& thing, bool media, std::optional<std::uint8_t> projectile_surface = std::nullopt) {
    if (!rests_on_ground(thing.body)) return;
    thing.body.height = ground_at(thing.body, thing.x, thing.y, media, projectile_surface);
  }

  void settle(const BoxThing& t, bool media) {
    switch (t.list) {
      case ThingList::Monster: {
        Monster& m = engine_.monsters[t.index];
        if (!rests_on_ground(m.body)) return;
        if (m.definition_index < engine_.definitions.size() &&
            (engine_.definitions[m.definition_index].flags & kKeepsHeightUnderEffects) != 0) {
          return;
        }
        m.body.height = ground_at(m.body, m.x, m.y, media);
        if (m.id != 0 && copies_.extras != nullptr) {
          if (MonsterExtras* extras = copies_.extras->find(m.id)) {
            extras->render_position.height = wrap_mul_i32(m.body.height, 128);
          }
        }
        return;
      }
      case ThingList::Record:
        settle_body(engine_.converted_projectiles[t.index], media);
        return;
      case ThingList::Object:
        settle_body(engine_.objects[t.index], media);
        return;
      case ThingList::Item:
        settle_body(engine_.map_items[t.index], media);
        return;
      case ThingList::Projectile: {
        ProjectileRecord& p = (*copies_.projectiles)[t.index];
        settle_body(p, media, p.flight.media_ground);
        return;
      }
      case ThingList::Fade:
        settle_body(engine_.group_records.records[t.index], media);
        return;
    }
  }

  EngineWorld& engine_;
  const MeshEffectCopies& copies_;
  std::vector<BoxThing> things_;
};

}  // namespace

MeshEffectShape mesh_effect_shape(const MeshEffectDefinition& definition) noexcept {
  MeshEffectShape shape;
  shape.inverted = (definition.values[0] & 1) != 0;
  shape.strength = static_cast<std::int16_t>(definition.values[2]);
  shape.maximum_radius = static_cast<std::int16_t>(definition.values[3]);
  shape.falloff = static_cast<std::int16_t>(definition.value_12);
  shape.growth = static_cast<std::int16_t>(definition.value_14);
  shape.start_radius = static_cast<std::int16_t>(definition.value_20);
  return shape;
}

void add_mesh_effect(const TagTables& definitions, std::vector<MeshEffectRequest>& effects, common::TagId definition,
                     std::int32_t x, std::int32_t y, std::int32_t value) {
  if (!definitions.mesh_effects.contains(definition)) return;
  MeshEffectRequest effect;
  effect.active = 1;
  effect.definition = definition;
  effect.value = value;
  effect.x = static_cast<std::int16_t>(wrap_add_i32(x, 256) >> 9);
  effect.y = static_cast<std::int16_t>(wrap_add_i32(y, 256) >> 9);
  const auto free = std::ranges::find(effects, 0, &MeshEffectRequest::active);
  if (free != effects.end()) {
    *free = effect;
  } else if (effects.size() < kMaxMeshEffects) {
    effects.push_back(effect);
  }
}

void advance_mesh_effects(EngineWorld& engine, const MeshEffectCopies& copies) {
  std::vector<MeshEffectRequest>& effects = engine.mesh_effect_requests;
  if (effects.empty() || engine.terrain->width < 1 || engine.terrain->height < 1) return;
  // Copied now when shared, so that the run's reads and writes see one terrain.
  engine.terrain.mut();
  EffectRun run(engine, copies);
  for (MeshEffectRequest& effect : effects) {
    if (effect.active == 0) continue;
    if (!run.step(effect)) {
      effect.active = 0;
      continue;
    }
    effect.age = wrap_add_i32(effect.age, 1);
  }
  while (!effects.empty() && effects.back().active == 0) effects.pop_back();
}

void advance_world_mesh_effects(EngineWorld& engine, SimWorld& world) {
  if (engine.mesh_effect_requests.empty()) return;
  std::optional<TerrainMeshRecord> a;
  std::optional<TerrainMeshRecord> b;
  if (world.front.terrain_mesh_a) a = *world.front.terrain_mesh_a;
  if (world.front.terrain_mesh_b) b = *world.front.terrain_mesh_b;
  MeshEffectCopies copies;
  copies.grid_a = a ? &*a : nullptr;
  copies.grid_b = b ? &*b : nullptr;
  copies.view_grid = world.view_grid ? &*world.view_grid : nullptr;
  copies.projectiles = &world.front.projectile_list.records.edit();
  copies.extras = &world.monster_extras;
  advance_mesh_effects(engine, copies);
  if (a) world.front.terrain_mesh_a = std::make_shared<const TerrainMeshRecord>(std::move(*a));
  if (b) world.front.terrain_mesh_b = std::make_shared<const TerrainMeshRecord>(std::move(*b));
}

}  // namespace tamarack::sim
