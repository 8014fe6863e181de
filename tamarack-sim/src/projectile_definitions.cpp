#include "tamarack/sim/projectile_definitions.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/lightning.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/tag/model_hit.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kProjectileLightFlag = 0x01000000;
constexpr std::uint64_t kProjectileLightOffset = 52;
// Indices into the decoded projectile's references (tag offsets 4, 16, 20, 28, 60, 64, 92, 96,
// 124, 128).
constexpr std::size_t kCollectionReference = 0;
constexpr std::array<std::size_t, 4> kGroupReferences = {1, 7, 8, 9};
constexpr std::array<std::size_t, 2> kProjectileReferences = {2, 6};
constexpr std::size_t kPlacementMinSize = 8;

struct LoadItem {
  bool group = false;
  common::TagId id;
};

void load_light(TagTables& store, const SimTagSource& source, const tag::ProjectileTag& projectile) {
  if ((projectile.header_word & kProjectileLightFlag) == 0) return;
  const auto light = read_tag_ref(projectile.kept, kProjectileLightOffset);
  if (!light || store.lights.contains(*light)) return;
  const auto bytes = source.fetch(kClassLightning, *light);
  if (!bytes) return;
  // A tag too short for its record is not kept, so every stored light decodes.
  if (!decode_lightning_record(*light, *bytes)) return;
  LightDefinition kept;
  kept.bytes = *bytes;
  kept.validity = 1;
  store.lights.insert_or_assign(*light, std::make_shared<const LightDefinition>(std::move(kept)));
}

void load_object(TagTables& store, const SimTagSource& source, const ShadingLookup& shading,
                 const tag::ProjectileTag& projectile) {
  const auto& object = projectile.object();
  if (!object) return;
  const auto bytes = source.fetch(kClassObject, *object);
  if (!bytes) return;
  auto tag = tag::object_tag_decode(*object, *bytes);
  auto physics = tag::object_physics_decode(*bytes);
  if (!tag || !physics) return;
  auto definition = std::make_shared<const ObjectDefinition>(ObjectDefinition{std::move(*tag), std::move(*physics)});
  store.objects.insert_or_assign(*object, definition);
  std::array<std::uint16_t, 3> values{};
  if (const auto& collection = projectile.references[kCollectionReference]; collection && shading) {
    if (const auto entry = pick_shading_entry(static_cast<std::uint16_t>(projectile.sequence()), shading(*collection))) {
      values = {static_cast<std::uint16_t>(entry->key_x), static_cast<std::uint16_t>(entry->key_y),
                static_cast<std::uint16_t>(entry->key_z)};
    }
  }
  store.appearances.insert_or_assign(projectile.tag_id, std::make_shared<const ProjectileAppearance>(
                                                            build_projectile_appearance(*definition, values)));
}

// Loads one projectile and queues what it refers to (in reverse, so that the stack takes them
// in field order).
void load_one_projectile(TagTables& store, const SimTagSource& source, const ShadingLookup& shading, common::TagId id,
                         std::vector<LoadItem>& stack) {
  if (store.projectiles.contains(id)) return;
  const auto bytes = source.fetch(kClassProjectile, id);
  if (!bytes) return;
  auto decoded = tag::projectile_decode(id, *bytes);
  if (!decoded) return;
  auto projectile = std::make_shared<const tag::ProjectileTag>(std::move(*decoded));
  store.projectiles.insert_or_assign(id, projectile);
  store.projectile_order.push_back(id);
  store.projectile_change = next_record_change();
  load_light(store, source, *projectile);
  load_object(store, source, shading, *projectile);
  for (auto k = kProjectileReferences.rbegin(); k != kProjectileReferences.rend(); ++k) {
    if (const auto& reference = projectile->references[*k]) stack.push_back(LoadItem{false, *reference});
  }
  for (auto k = kGroupReferences.rbegin(); k != kGroupReferences.rend(); ++k) {
    if (const auto& reference = projectile->references[*k]) stack.push_back(LoadItem{true, *reference});
  }
}

void load_one_group(TagTables& store, const SimTagSource& source, common::TagId id, std::vector<LoadItem>& stack) {
  if (store.projectile_groups.contains(id)) return;
  const auto bytes = source.fetch(kClassProjectileGroup, id);
  if (!bytes) return;
  auto decoded = tag::projectile_group_decode(id, *bytes);
  if (!decoded) return;
  std::vector<common::TagId> members;
  for (const tag::ProjectileGroupPart& part : decoded->parts) {
    if (part.primary) members.push_back(*part.primary);
    if (part.alternative) members.push_back(*part.alternative);
  }
  const std::optional<common::TagId> mesh_effect = decoded->mesh_effect;
  store.projectile_groups.insert_or_assign(id, std::make_shared<const tag::ProjectileGroup>(std::move(*decoded)));
  if (mesh_effect) load_mesh_effect(store, source, *mesh_effect);
  for (auto member = members.rbegin(); member != members.rend(); ++member) stack.push_back(LoadItem{false, *member});
}

// A chain of references in downloaded data can be long: the walk keeps its own stack.
void load_from(TagTables& store, const SimTagSource& source, const ShadingLookup& shading, LoadItem first) {
  std::vector<LoadItem> stack{first};
  while (!stack.empty()) {
    const LoadItem item = stack.back();
    stack.pop_back();
    if (item.group) {
      load_one_group(store, source, item.id, stack);
    } else {
      load_one_projectile(store, source, shading, item.id, stack);
    }
  }
}

// Completed by map load's object build, which keeps the object records of the placements.
void update_collection_objects(EngineWorld&, std::span<const ShadingEntry>, common::Bytes) {}

}  // namespace

ProjectileAppearance build_projectile_appearance(const ObjectDefinition& object,
                                                 const std::array<std::uint16_t, 3>& shading) {
  ProjectileAppearance out;
  out.object = object.tag.tag_id;
  out.shading = shading;
  const tag::ObjectPhysics& physics = object.physics;
  std::copy(physics.head.begin(), physics.head.end(), out.physics.begin());
  std::copy(physics.values.begin(), physics.values.end(), out.physics.begin() + physics.head.size());
  out.words = object.tag.values;
  return out;
}

ProjectileDefinition build_projectile_definition(std::shared_ptr<const tag::ProjectileTag> decoded,
                                                 const ProjectileAppearance& appearance) {
  ProjectileDefinition out;
  const tag::ProjectileTag& p = *decoded;
  const common::Bytes bytes(p.kept.data(), p.kept.size());
  out.tag_id = p.tag_id;
  out.flags = p.header_word;
  out.physics = appearance.physics;
  for (std::size_t k = 0; k < out.key_point.size(); ++k) out.key_point[k] = static_cast<std::int16_t>(appearance.shading[k]);
  constexpr std::array<std::uint64_t, 8> kWordOffsets = {44, 32, 36, 80, 82, 134, 12, 104};
  for (std::size_t k = 0; k < kWordOffsets.size(); ++k) out.words[k] = common::be_or_zero<std::uint16_t>(bytes, kWordOffsets[k]);
  out.byte_223 = p.byte_223;
  out.reference_64 = p.references[5];
  out.has_reference_20 = p.references[2].has_value();
  out.decoded = std::move(decoded);
  return out;
}

ShadingLookup shading_from_source(const SimTagSource& source) {
  return [&source](common::TagId collection) {
    std::vector<ShadingEntry> entries;
    if (const auto bytes = source.fetch(kClassCollection, collection)) {
      if (auto decoded = tag::collection_sequences_decode(*bytes)) entries = std::move(*decoded);
    }
    return entries;
  };
}

void load_projectile(TagTables& store, const SimTagSource& source, const ShadingLookup& shading, common::TagId id) {
  load_from(store, source, shading, LoadItem{false, id});
}

void load_projectile_group(TagTables& store, const SimTagSource& source, const ShadingLookup& shading,
                           common::TagId id) {
  load_from(store, source, shading, LoadItem{true, id});
}

void load_mesh_effect(TagTables& store, const SimTagSource& source, common::TagId id) {
  if (store.mesh_effects.contains(id)) return;
  const auto bytes = source.fetch(kClassMeshEffect, id);
  if (!bytes || bytes->size() < kMeshEffectMinSize) return;
  const common::Bytes b = *bytes;
  MeshEffectDefinition effect;
  effect.word = common::be_or_zero<std::uint32_t>(b, 0);
  for (std::size_t k = 0; k < effect.values.size(); ++k) effect.values[k] = common::be_or_zero<std::uint16_t>(b, 4 + 2 * k);
  effect.value_12 = common::be_or_zero<std::uint16_t>(b, 12);
  effect.value_14 = common::be_or_zero<std::uint16_t>(b, 14);
  effect.reference = read_tag_ref(b, 16);
  effect.value_20 = common::be_or_zero<std::uint16_t>(b, 20);
  store.mesh_effects.insert_or_assign(id, std::make_shared<const MeshEffectDefinition>(effect));
}

std::optional<tag::MediaTag> load_media(const SimTagSource& source, common::TagId id) {
  const auto bytes = source.fetch(kClassMedia, id);
  if (!bytes) return std::nullopt;
  auto decoded = tag::media_tag_decode(id, *bytes);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::optional<ShadingEntry> pick_shading_entry(std::uint16_t index, std::vector<ShadingEntry> entries) {
  if (entries.empty()) return std::nullopt;
  const std::size_t at = (index & 0x8000) != 0 || index >= entries.size() ? 0 : index;
  return std::move(entries[at]);
}

bool projectile_hits_monster(const CylinderProjectile& projectile, const CylinderCandidate& candidate,
                             CylinderSearch& search) {
  if (projectile.owner >= 0 && static_cast<std::uint64_t>(projectile.owner) == candidate.index) return false;
  const WorldPoint& m = candidate.position;
  const std::int64_t dx = std::int64_t{search.point.x} - m.x;
  const std::int64_t dy = std::int64_t{search.point.y} - m.y;
  const std::int64_t reach = std::int64_t{candidate.radius} + projectile.radius;
  if ((dx < 0 ? -dx : dx) >= reach || (dy < 0 ? -dy : dy) >= reach) return false;
  const std::int64_t h = std::int64_t{m.z} - search.point.z;
  if (std::int64_t{projectile.offset_a} - candidate.offset_a >= h) return false;
  if (h >= std::int64_t{projectile.offset_b} - candidate.offset_b) return false;
  if (dx * dx + dy * dy >= reach * reach) return false;

  if ((search.hit_bits & kHitFound) != 0) {
    search.hit_bits |= kHitAgain;
    return true;
  }
  const std::int64_t from_reference = std::int64_t{m.z} - projectile.reference_height;
  if (from_reference < std::int64_t{projectile.offset_a} - candidate.offset_a) {
    search.normal = {0, 0, 0x4000};
    search.point.z = math::wrap_add_i32(m.z, candidate.offset_a);
  } else if (std::int64_t{projectile.offset_b} - candidate.offset_b < from_reference) {
    search.normal = {0, 0, -0x4000};
    search.point.z = math::wrap_add_i32(m.z, candidate.offset_b);
  } else {
    const auto angle = static_cast<std::uint16_t>(math::sim_arctan2(static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)));
    const std::size_t row = trig_index(angle);
    const std::int32_t c = trig_table().cosine[row];
    const std::int32_t s = trig_table().sine[row];
    search.normal = {static_cast<std::int16_t>(c), static_cast<std::int16_t>(s), 0};
    const auto step = static_cast<std::int32_t>(reach + 32);
    search.point.x = math::wrap_add_i32(m.x, math::asr_i32(math::wrap_mul_i32(c, step), 14));
    search.point.y = math::wrap_add_i32(m.y, math::asr_i32(math::wrap_mul_i32(s, step), 14));
  }
  search.hit_bits |= kHitFound;
  search.hit_monster = candidate.index;
  if (candidate.passes_through || projectile.always_passes) search.hit_bits |= kHitPassesThrough;
  if (projectile.always_passes) search.point = projectile.continuation;
  search.collision = true;
  return candidate.kind != 3;
}

tag::ModelHitBox model_record_box(const ModelRecord& model) {
  tag::ModelHitBox box;
  box.corner_a = {model.corner_a.x, model.corner_a.y, model.corner_a.z};
  box.corner_b = {model.corner_b.x, model.corner_b.y, model.corner_b.z};
  box.origin = {model.position.x, model.position.y, model.position.z};
  box.basis = model.orientation;
  box.basis_t = model.inverse_orientation;
  return box;
}

ModelSegmentHit nearest_model_hit(std::span<const ModelRecord> models, const WorldPoint& start, const WorldPoint& end) {
  ModelSegmentHit best;
  std::int32_t best_t = 0x7FFFFFFF;
  const tag::Point32 a{start.x, start.y, start.z};
  const tag::Point32 b{end.x, end.y, end.z};
  for (std::size_t i = 0; i < models.size(); ++i) {
    const ModelRecord& model = models[i];
    if (!model.hit_shape) continue;
    const tag::ModelHitBox box = model_record_box(model);
    if (!tag::segment_box_overlap(box, a, b)) continue;
    const tag::ModelHitMesh& mesh = *model.hit_shape;
    const tag::Point16 local_a = tag::model_hit_world_to_local(box.origin, mesh.pivot, a, box.basis_t);
    const tag::Point16 local_b = tag::model_hit_world_to_local(box.origin, mesh.pivot, b, box.basis_t);
    const tag::NearestTriangle hit = tag::model_hit_nearest_triangle(mesh, local_a, local_b, 0, best_t);
    if (!hit.found) continue;
    const tag::Point32 world = tag::model_hit_local_to_world(box.origin, mesh.pivot, hit.point, box.basis);
    best = ModelSegmentHit{true, WorldPoint{world[0], world[1], world[2]}, best_t, i};
  }
  return best;
}

std::optional<ShadingEntry> collection_entry(EngineWorld& engine, const SimTagSource& source, common::TagId collection,
                                             std::span<const common::Bytes> placements, std::uint16_t index) {
  const auto bytes = source.fetch(kClassCollection, collection);
  if (!bytes) return std::nullopt;
  auto headers = tag::collection_sequences_decode(*bytes);
  if (!headers) return std::nullopt;
  for (const common::Bytes placement : placements) {
    // A record too short to name a collection uses none (placements come from maps and plugins).
    if (placement.size() < kPlacementMinSize) continue;
    if (common::TagId::from_bytes(placement.data() + 4) == collection) update_collection_objects(engine, *headers, placement);
  }
  return pick_shading_entry(index, std::move(*headers));
}

}  // namespace tamarack::sim
