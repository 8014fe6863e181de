#include "tamarack/sim/explosion_effects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/model_placement.hpp"
#include "tamarack/sim/model_tag.hpp"
#include "tamarack/sim/models.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/projectile_support.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/tag_fields.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/sim/world_removals.hpp"
#include "tamarack/tag/model_hit.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

namespace {

namespace effects {

// Damage types that leave intact scenery alone, and the one that leaves loose objects alone.
constexpr std::uint16_t kTypeBypassesScenery2 = 2;
constexpr std::uint16_t kTypeBypassesObjects = 3;
constexpr std::uint16_t kTypeBypassesScenery11 = 11;
constexpr std::uint16_t kDamageVitalityOnly = 0x1000;
constexpr std::uint16_t kSourceLive = 1;

// Projectile definition flag: its vitality never destroys it (flight revisits it instead).
constexpr std::uint32_t kDefinitionKeepsVitality = 0x0002;
// Flying record flag bits: its record has detonated; a pushed object at rest.
constexpr std::uint16_t kThrownRecordDetonated = 0x01;
constexpr std::uint32_t kRestingBits = 0x0100 | 0x0010;
constexpr std::uint32_t kRisesWhenPushed = 0x0100;
// Object flag bits a thrown object keeps on its projectile; item flag bits its record keeps.
constexpr std::uint32_t kThrownObjectFlags = 0x4100400;
constexpr std::uint16_t kThrownItemRecordFlags = 0xE0;
// Scenery flag cleared once its destroyed sequence shows.
constexpr std::uint32_t kSceneryDestroyedClears = 0x04;
constexpr std::uint32_t kDestroyedSequenceFlags = 15;
constexpr std::uint64_t kStampStep = 0x10000;
constexpr std::int32_t kPushLowering = 128;
constexpr std::int32_t kRefitProbeHeight = 4096;

std::string fourcc(common::TagId id) { return common::fourcc_display(id); }

// Effects run on this thread that can reach past the thing hit.
thread_local std::uint64_t far_reaching_effect_count = 0;
void note_far_reaching_effect() noexcept { ++far_reaching_effect_count; }


SceneryObject& scenery_at(SimWorld& world, std::uint64_t object) {
  if (object >= world.engine.objects.size()) common::broken_invariant("explosion effect on an object past the list");
  return world.engine.objects[object];
}

ProjectileRecord* listed_projectile(SimWorld& world, std::uint64_t id) noexcept {
  for (ProjectileRecord& p : world.front.projectile_list.records) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

bool projectile_gone(const ProjectileRecord& p) noexcept { return p.state == kProjectileInactive; }

template <typename Thing>
Thing* with_handle(std::vector<Thing>& list, std::uint64_t id) noexcept {
  for (Thing& thing : list) {
    if (thing.body.model_handle == id) return &thing;
  }
  return nullptr;
}

// A vitality block of a projectile's object: its damage modifiers (object words 16 to 30) and
// its threshold (the word at 32).
VitalityBlock appearance_block(const ProjectileAppearance& look) noexcept {
  VitalityBlock block;
  for (std::size_t k = 0; k < block.modifiers.size(); ++k) block.modifiers[k] = static_cast<std::int16_t>(look.physics[4 + k]);
  return block;
}
std::int16_t appearance_threshold(const ProjectileAppearance& look) noexcept {
  return static_cast<std::int16_t>(look.physics[12]);
}

VitalityChange apply_vitality(SimWorld& world, const VitalityBlock& block, std::int16_t threshold,
                              const tag::DamageDefinition& definition, std::int32_t amount, std::int32_t current,
                              std::int32_t maximum) {
  return object_vitality_damage(block, threshold, definition.type(), definition.flags(), amount, current,
                                maximum, world.rng());
}

// The scaled key point of the body's current sequence; none without one.
std::optional<std::array<std::int16_t, 3>> scaled_key_point(const EngineWorld& engine, const BodyRecord& body) {
  if (body.sequence_index == kNoSequenceIndex) return std::nullopt;
  const SequenceTable* table = engine.sequence_tables.find(body.collection_id);
  if (table == nullptr || body.sequence_index >= table->size()) return std::nullopt;
  std::array<std::int16_t, 3> out{};
  for (std::size_t a = 0; a < 3; ++a) {
    out[a] = static_cast<std::int16_t>(math::wrap_mul_i32((*table)[body.sequence_index].key_values[a], body.scale) >> 8);
  }
  return out;
}

void add_velocity(BodyRecord& body, const std::array<std::int32_t, 3>& push) noexcept {
  const auto a = static_cast<std::uint32_t>(body.motion_value_a);
  const auto x = static_cast<std::uint16_t>((a & 0xFFFF) + static_cast<std::uint32_t>(push[0]));
  const auto y = static_cast<std::uint16_t>((a >> 16) + static_cast<std::uint32_t>(push[1]));
  body.motion_value_a = static_cast<std::int32_t>(std::uint32_t{x} | (std::uint32_t{y} << 16));
  body.motion_value_b = static_cast<std::uint16_t>(body.motion_value_b + static_cast<std::uint32_t>(push[2]));
}

std::array<std::int16_t, 3> body_velocity(const BodyRecord& body) noexcept {
  const auto a = static_cast<std::uint32_t>(body.motion_value_a);
  return {static_cast<std::int16_t>(a & 0xFFFF), static_cast<std::int16_t>(a >> 16),
          static_cast<std::int16_t>(body.motion_value_b)};
}

// The mesh model that owns the object's cell: none off the grid or on a free cell.
std::optional<std::int16_t> model_under(const EngineWorld& engine, const SceneryObject& object) noexcept {
  const Terrain& terrain = *engine.terrain;
  const std::int32_t cx = object.x >> 9;
  const std::int32_t cy = object.y >> 9;
  if (cx < 0 || cy < 0 || cx >= terrain.width || cy >= terrain.height) return std::nullopt;
  const auto cell = static_cast<std::uint64_t>(cx) + static_cast<std::uint64_t>(cy) * static_cast<std::uint64_t>(terrain.width);
  if (cell >= terrain.model_owners.size() || terrain.model_owners[cell] < 0) return std::nullopt;
  return terrain.model_owners[cell];
}

EngineError missing_model(std::int16_t model, std::uint32_t site) {
  return EngineError{fmt::format("model {} without its record", model), site};
}
EngineError missing_animation(std::int64_t animation, std::uint32_t site) {
  return EngineError{fmt::format("model animation {} not loaded", animation), site};
}

// The animated instance of the model under the object: none when no model stands there or the
// model is static.
struct MeshUnder {
  std::int16_t model = -1;
  std::uint64_t instance = 0;
};
EngineResult<std::optional<MeshUnder>> mesh_under(const EngineWorld& engine, const SceneryObject& object,
                                                  std::uint32_t model_site, std::uint32_t animation_site) {
  const std::optional<std::int16_t> model = model_under(engine, object);
  if (!model) return std::optional<MeshUnder>{};
  if (static_cast<std::uint64_t>(*model) >= engine.model_records.size()) {
    return std::unexpected(missing_model(*model, model_site));
  }
  const std::int16_t animation = engine.model_records[static_cast<std::uint64_t>(*model)].instance_index;
  if (animation < 0) return std::optional<MeshUnder>{};
  const auto& instances = engine.model_animations.instances;
  if (static_cast<std::uint64_t>(animation) >= instances.size() ||
      !instances[static_cast<std::uint64_t>(animation)].animation) {
    return std::unexpected(missing_animation(animation, animation_site));
  }
  return std::optional<MeshUnder>{MeshUnder{*model, static_cast<std::uint64_t>(animation)}};
}

std::uint64_t frame_count(const EngineWorld& engine, std::uint64_t instance) noexcept {
  return engine.model_animations.instances[instance].animation->frames.size();
}

// The destroyed object's mesh model starts its animation.
EngineResult<void> start_mesh_under(EngineWorld& engine, const SceneryObject& object) {
  auto under = mesh_under(engine, object, kDestroyedModelMissingSite, kDestroyedAnimationMissingSite);
  if (!under) return std::unexpected(std::move(under.error()));
  if (*under) engine.model_animations.instances[(*under)->instance].playing = 1;
  return {};
}

// The scenery pushed by the explosion: its model's centre moves away from the point.
void push_scenery(SimWorld& world, SceneryObject& object, const WorldPoint& point, std::int32_t impulse) {
  const std::optional<std::array<std::int16_t, 3>> key = scaled_key_point(world.engine, object.body);
  if (!key) return;
  const std::int32_t middle = (std::int32_t{(*key)[1]} + std::int32_t{(*key)[2]}) >> 1;
  const WorldPoint centre{object.x, object.y, math::wrap_add_i32(object.body.height, middle)};
  add_velocity(object.body, push_vector(point, centre, impulse));
}

// The object taken out of play for good, its ground given back when its entry asks for it.
void remove_destroyed_scenery(SimWorld& world, std::uint64_t index, const SceneryTableEntry& entry) {
  EngineWorld& engine = world.engine;
  SceneryObject& object = engine.objects[index];
  const std::int32_t radius = object_key_point_reach(engine, index, static_cast<std::int32_t>(entry.footprint_scale));
  object.excluded = 1;
  const std::uint32_t id = object.body.model_handle;
  engine.removed_objects.insert(id);
  if ((entry.effect_flags & kSceneryFreesGround) != 0) {
    const CellSpan area = mark_square(engine.terrain, object.x, object.y, radius);
    for (const Footprint& f : overlapping_footprints(engine, world.scenery_table, area)) {
      block_disc(engine.terrain, f.x, f.y, f.radius);
    }
    world.terrain_copy = terrain_summary(engine.terrain);
    engine.terrain_changed = 1;
  }
  remove_scenery_index_entry(world.scenery_index, id);
}

EngineResult<EffectReport> destroy_scenery(SimWorld& world, std::uint64_t index, const SceneryTableEntry& entry,
                                           const ObjectHit& hit) {
  if ((entry.effect_flags & kSceneryMeshFrame) != 0) {
    if (auto refit = refit_scenery_to_mesh_effect(world, index, true); !refit) return std::unexpected(refit.error());
  }
  if ((entry.effect_flags & kSceneryStartsMesh) != 0) {
    if (auto started = start_mesh_under(world.engine, world.engine.objects[index]); !started) {
      return std::unexpected(started.error());
    }
  }
  push_scenery(world, world.engine.objects[index], hit.point, hit.impulse);
  if ((entry.effect_flags & kSceneryAdvancesMesh) != 0) {
    if (auto advanced = advance_mesh_effect_under_scenery(world, index, entry.frame_advance); !advanced) {
      return std::unexpected(advanced.error());
    }
  }
  if (entry.destroyed_sequence < 0) {
    auto report = spawn_scenery_group(world, hit.tick, index, entry.destroyed_group, hit.amount, hit.point);
    if (!report) return report;
    remove_destroyed_scenery(world, index, entry);
    return report;
  }
  SceneryObject& object = world.engine.objects[index];
  const SequenceTable* table = world.engine.sequence_tables.find(object.body.collection_id);
  const std::span<const SequenceEntry> entries = table != nullptr ? std::span<const SequenceEntry>(*table)
                                                                  : std::span<const SequenceEntry>();
  if (auto shown = set_object_sequence_at(object.body, entries, static_cast<std::uint32_t>(entry.destroyed_sequence),
                                          kNormalTickScale, kDestroyedSequenceFlags, world.rng());
      !shown) {
    return std::unexpected(shown.error());
  }
  object.scenery_flags &= ~kSceneryDestroyedClears;
  object.body.kind = kSceneryDestroyed;
  remove_scenery_index_entry(world.scenery_index, object.body.model_handle);
  return spawn_scenery_group(world, hit.tick, index, entry.destroyed_group, hit.amount, hit.point);
}

// Whether the carrier of a carried object is valid, in use and still in play. The carried-
// objects code completes it; until then no carrier is, and carried objects stay as they are.
bool carrier_in_play(const EngineWorld&, const SceneryObject&) noexcept { return false; }

// The flying record an object damage works on: the projectile itself, or one made from the
// object; none when nothing was made.
EngineResult<ProjectileRecord*> flying_record_of(SimWorld& world, ObjectTarget target, std::uint32_t tick,
                                                 std::uint16_t owner_word) {
  if (target.kind == kEffectProjectile) return listed_projectile(world, target.id);
  auto made = object_to_projectile(world, tick, target, owner_word);
  if (!made) return std::unexpected(std::move(made.error()));
  if (!*made) return static_cast<ProjectileRecord*>(nullptr);
  return listed_projectile(world, **made);
}

// Whether a pushed projectile that survived flies now: only above its push threshold, when it
// can be pushed at all, and with its chance (drawn even when it is certain).
bool pushed_into_flight(SimWorld& world, const tag::ProjectileTag& definition, std::int32_t impulse) {
  const ProjectilePushFields push = projectile_push_fields(definition);
  if (impulse <= push.threshold || !push.flag) return false;
  const std::uint32_t r = engine_random(world.rng(), kPushChanceSite);
  return push.chance == kPushAlways || r < push.chance;
}

// What a thrown object gives its projectile.
struct ThrownSource {
  common::TagId definition;
  WorldPoint point;
  std::array<std::int16_t, 3> velocity{};
  const BodyRecord* body = nullptr;
  std::uint32_t flags = 0;
  std::uint16_t owner_player = 0;
  std::uint16_t record_flags = 0;
};

}  // namespace effects

}  // namespace

std::array<std::int32_t, 3> push_vector(const WorldPoint& from, const WorldPoint& to, std::int32_t impulse) noexcept {
  const std::array<std::int32_t, 3> d{math::wrap_sub_i32(to.x, from.x), math::wrap_sub_i32(to.y, from.y),
                                      math::wrap_sub_i32(to.z, from.z)};
  std::uint64_t squared = 0;
  for (const std::int32_t c : d) squared += static_cast<std::uint64_t>(std::int64_t{c} * std::int64_t{c});
  const std::uint64_t root = rounded_root(squared);
  const auto distance = static_cast<std::int32_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(root, 0x7FFFFFFF)));
  std::array<std::int32_t, 3> out{};
  for (std::size_t a = 0; a < 3; ++a) out[a] = math::trunc_div_i32(math::wrap_mul_i32(impulse, d[a]), distance);
  return out;
}

EngineResult<EffectReport> damage_scenery(SimWorld& world, std::uint64_t object, const ObjectHit& hit) {
  using namespace effects;
  SceneryObject& scenery = scenery_at(world, object);
  if (scenery.body.kind == kSceneryCarried) {
    if (!carrier_in_play(world.engine, scenery)) return EffectReport{};
    scenery.body.kind = kSceneryLoose;
  }
  if (scenery.body.kind == kSceneryLoose) {
    if (auto done = damage_object(world, ObjectTarget{kEffectScenery, object}, hit); !done) {
      return std::unexpected(done.error());
    }
    return EffectReport{};
  }
  if (scenery.body.kind != kSceneryIntact) return EffectReport{};
  const std::uint16_t type = hit.definition->type();
  if (type == kTypeBypassesScenery2 || type == kTypeBypassesObjects || type == kTypeBypassesScenery11) {
    return EffectReport{};
  }
  const auto found = world.scenery_table.find(scenery.body.model_handle);
  if (found == world.scenery_table.end()) {
    return std::unexpected(EngineError{
        fmt::format("scenery object {} without its definition", scenery.body.model_handle), kSceneryWithoutDefinitionSite});
  }
  const SceneryTableEntry entry = found->second;
  const VitalityChange change =
      apply_vitality(world, entry.vitality, static_cast<std::int16_t>(entry.damage_threshold), *hit.definition, hit.amount,
                     scenery.body.vitality, scenery.body.maximum_vitality);
  scenery.body.vitality = change.current;
  scenery.body.maximum_vitality = change.maximum;
  if (change.destroyed != 0) return destroy_scenery(world, object, entry, hit);
  if (change.unchanged != 0) return EffectReport{};
  if ((entry.effect_flags & kSceneryMeshFrame) != 0) {
    if (auto refit = refit_scenery_to_mesh_effect(world, object, false); !refit) return std::unexpected(refit.error());
  }
  return spawn_scenery_group(world, hit.tick, object, entry.damaged_group, hit.amount, hit.point);
}

EngineResult<void> damage_object(SimWorld& world, ObjectTarget target, const ObjectHit& hit) {
  using namespace effects;
  const tag::DamageDefinition& definition = *hit.definition;
  if (definition.type() == kTypeBypassesObjects) return {};
  EffectSource source = hit.source;
  const std::uint16_t owner_word = source.tag == kDamageSourceNone ? std::uint16_t{0xFFFF} : source.owner_word;
  EffectSource* described = source.tag == kDamageSourceNone ? nullptr : &source;

  if ((definition.flags() & kDamageVitalityOnly) != 0) {
    auto vitality = damage_object_vitality(world, target, definition, hit.amount, described);
    if (!vitality) return std::unexpected(std::move(vitality.error()));
    if (!vitality->destroyed) return {};
    auto record = flying_record_of(world, target, hit.tick, owner_word);
    if (!record) return std::unexpected(std::move(record.error()));
    if (*record == nullptr || ((*record)->flight.record_flags & kThrownRecordDetonated) != 0) return {};
    return detonate_pushed_object(world, hit.tick, (*record)->id, hit.point, 0);
  }
  if (hit.impulse == 0) return {};
  auto record = flying_record_of(world, target, hit.tick, owner_word);
  if (!record) return std::unexpected(std::move(record.error()));
  if (*record == nullptr || ((*record)->flight.record_flags & kThrownRecordDetonated) != 0) return {};
  const std::uint16_t id = (*record)->id;
  auto entry = projectile_definition_entry(world, (*record)->tag_id);
  if (!entry) return std::unexpected(std::move(entry.error()));
  const tag::ProjectileTag& projectile = *entry->projectile;
  if (projectile_push_fields(projectile).threshold >= 0) {
    ProjectileRecord& p = **record;
    const WorldPoint from{hit.point.x, hit.point.y, math::wrap_sub_i32(hit.point.z, kPushLowering)};
    const std::array<std::int32_t, 3> push = push_vector(from, WorldPoint{p.x, p.y, p.z}, hit.impulse);
    for (std::size_t a = 0; a < 3; ++a) {
      p.velocity[a] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p.velocity[a] + static_cast<std::uint32_t>(push[a])));
    }
    if ((p.flags & kRisesWhenPushed) != 0 && p.velocity[2] < 0) p.velocity[2] = static_cast<std::int16_t>(-p.velocity[2]);
    p.flags &= ~kRestingBits;
    if (!projectile_gone(p)) p.body.object_flags &= ~kRestingBits;
  }
  auto vitality = damage_object_vitality(world, ObjectTarget{kEffectProjectile, id}, definition, hit.amount, described);
  if (!vitality) return std::unexpected(std::move(vitality.error()));
  const ProjectileRecord* now = listed_projectile(world, id);
  const bool defined = now != nullptr && projectile_definition_entry(world, now->tag_id).has_value();
  bool flies = vitality->destroyed;
  if (!flies && defined) flies = pushed_into_flight(world, projectile, hit.impulse);
  if (!flies) return {};
  return detonate_pushed_object(world, hit.tick, id, hit.point, hit.impulse);
}

EngineResult<VitalityOutcome> damage_object_vitality(SimWorld& world, ObjectTarget target,
                                                     const tag::DamageDefinition& definition, std::int32_t amount,
                                                     EffectSource* source) {
  using namespace effects;
  switch (target.kind) {
    case kEffectProjectile: {
      ProjectileRecord* record = listed_projectile(world, target.id);
      const bool described = source != nullptr && source->tag == kSourceLive && source->id == target.id;
      if (!described && (record == nullptr || projectile_gone(*record))) return VitalityOutcome{};
      const common::TagId id = described ? source->definition : record->tag_id;
      auto entry = projectile_definition_entry(world, id);
      if (!entry) return std::unexpected(std::move(entry.error()));
      std::int32_t current = described ? source->vitality : record->body.vitality;
      std::int32_t maximum = described ? source->maximum_vitality : record->body.maximum_vitality;
      const VitalityChange change = apply_vitality(world, appearance_block(*entry->appearance),
                                                   appearance_threshold(*entry->appearance), definition, amount,
                                                   current, maximum);
      if (described) {
        source->vitality = change.current;
        source->maximum_vitality = change.maximum;
      }
      if (record != nullptr && !projectile_gone(*record)) {
        record->body.vitality = change.current;
        record->body.maximum_vitality = change.maximum;
      }
      if ((entry->projectile->header_word & kDefinitionKeepsVitality) != 0) {
        if (record != nullptr) record->flight.target_kind &= ~std::uint32_t{0xFF};
        return VitalityOutcome{false, change.unchanged != 0};
      }
      return VitalityOutcome{change.destroyed != 0, change.unchanged != 0};
    }
    case kEffectItem:
    case kEffectEngineItem: {
      BodyRecord* body = nullptr;
      common::TagId id;
      if (target.kind == kEffectItem) {
        if (MapItem* item = with_handle(world.engine.map_items, target.id)) {
          body = &item->body;
          id = item->tag_id;
        }
      } else if (ConvertedProjectile* item = with_handle(world.engine.converted_projectiles, target.id)) {
        body = &item->body;
        id = item->tag_id;
      }
      if (body == nullptr) return VitalityOutcome{};
      auto entry = projectile_definition_entry(world, id);
      if (!entry) return std::unexpected(std::move(entry.error()));
      const VitalityChange change = apply_vitality(world, appearance_block(*entry->appearance),
                                                   appearance_threshold(*entry->appearance), definition, amount,
                                                   body->vitality, body->maximum_vitality);
      body->vitality = change.current;
      body->maximum_vitality = change.maximum;
      return VitalityOutcome{change.destroyed != 0, change.unchanged != 0};
    }
    case kEffectScenery: {
      SceneryObject& object = scenery_at(world, target.id);
      const auto found = world.scenery_table.find(object.body.model_handle);
      if (found == world.scenery_table.end()) {
        return std::unexpected(EngineError{"scenery without its definition", kEffectProjectileNotLoadedSite});
      }
      const VitalityChange change =
          apply_vitality(world, found->second.vitality, static_cast<std::int16_t>(found->second.damage_threshold),
                         definition, amount, object.body.vitality, object.body.maximum_vitality);
      object.body.vitality = change.current;
      object.body.maximum_vitality = change.maximum;
      return VitalityOutcome{change.destroyed != 0, change.unchanged != 0};
    }
    default:
      return VitalityOutcome{};
  }
}

EngineResult<std::optional<std::uint16_t>> object_to_projectile(SimWorld& world, std::uint32_t tick,
                                                                ObjectTarget target, std::uint16_t owner_word) {
  using namespace effects;
  EngineWorld& engine = world.engine;
  ThrownSource from;
  switch (target.kind) {
    case kEffectScenery: {
      const SceneryObject& object = scenery_at(world, target.id);
      if (!object.projectile_tag) {
        return std::unexpected(EngineError{"scenery of kind 4 without its proj", kSceneryWithoutProjectileSite});
      }
      from = ThrownSource{*object.projectile_tag, WorldPoint{object.x, object.y, object.body.height},
                          body_velocity(object.body), &object.body, object.body.object_flags, 0, 0};
      break;
    }
    case kEffectItem: {
      const MapItem* item = with_handle(engine.map_items, target.id);
      if (item == nullptr) return std::optional<std::uint16_t>{};
      from = ThrownSource{item->tag_id, WorldPoint{item->x, item->y, item->body.height}, body_velocity(item->body),
                          &item->body, item->flags, item->owner_player,
                          static_cast<std::uint16_t>(item->flags & kThrownItemRecordFlags)};
      break;
    }
    case kEffectEngineItem: {
      const ConvertedProjectile* item = with_handle(engine.converted_projectiles, target.id);
      if (item == nullptr) return std::optional<std::uint16_t>{};
      from = ThrownSource{item->tag_id, WorldPoint{item->x, item->y, item->z}, body_velocity(item->body), &item->body,
                          item->flags, 0xFFFF, 0};
      break;
    }
    default:
      return std::optional<std::uint16_t>{};
  }
  // The object's own fields, kept before its list changes.
  const BodyRecord body = *from.body;

  ProjectileRequest request;
  request.definition = from.definition;
  request.point = from.point;
  FlightHost host(world, static_cast<std::int32_t>(tick), 1);
  effects::note_far_reaching_effect();
  auto made = new_projectile(static_cast<EngineHost&>(host), request);
  if (!made) return std::unexpected(std::move(made.error()));
  if (!*made) return std::optional<std::uint16_t>{};
  const auto id = static_cast<std::uint16_t>(**made);

  const std::uint32_t object_id = body.model_handle;
  switch (target.kind) {
    case kEffectScenery:
      engine.objects[target.id].excluded = 1;
      remove_scenery_index_entry(world.scenery_index, object_id);
      break;
    case kEffectItem:
      remove_world_item(engine.map_items, object_id);
      break;
    default:
      remove_engine_item(engine.converted_projectiles, object_id);
      break;
  }
  engine.object_id_counter += kStampStep;
  const std::uint64_t stamp = engine.object_id_counter;
  if (world.area_damage_depth > 0) {
    world.converted_objects.push_back(ConvertedObject{static_cast<std::int32_t>(object_id), static_cast<std::int64_t>(stamp)});
  }
  ProjectileRecord* record = listed_projectile(world, id);
  if (record == nullptr) return std::optional<std::uint16_t>{id};
  for (std::size_t a = 0; a < 3; ++a) record->velocity[a] = from.velocity[a];
  record->body.vitality = body.vitality;
  record->body.maximum_vitality = body.maximum_vitality;
  record->body.permutation = body.permutation;
  record->flight.ownership[1] = owner_word;
  record->flight.ownership[2] = target.kind == kEffectScenery ? std::uint16_t{0} : from.owner_player;
  record->flight.record_flags |= from.record_flags;
  record->flight.converted = 1;
  record->serial = stamp;
  if (!projectile_gone(*record)) {
    record->flags |= from.flags & kThrownObjectFlags;
    const std::uint32_t previous = record->body.model_handle;
    record->object = object_id;
    record->body.model_handle = object_id;
    record->body.serial_word = body.serial_word;
    engine.removed_objects.erase(previous);
  }
  return std::optional<std::uint16_t>{id};
}

EngineResult<EffectReport> spawn_scenery_group(SimWorld& world, std::uint32_t tick, std::uint64_t object,
                                               const std::optional<common::TagId>& group, std::int32_t amount,
                                               const WorldPoint& point) {
  if (!group) return EffectReport{};
  std::optional<ObjectSnapshot> model = scenery_model_instance(world, object);
  if (!model) return std::unexpected(EngineError{"a scenery's group without its shape", kSceneryGroupWithoutShapeSite});
  const std::uint32_t handle = world.engine.objects[object].body.model_handle;
  GroupRequest request;
  request.group = *group;
  request.source_object = handle;
  request.point = point;
  request.aim_length = amount;
  FlightHost host(world, static_cast<std::int32_t>(tick), 1);
  host.set_snapshot(handle, std::move(*model));
  effects::note_far_reaching_effect();
  if (auto spawned = new_projectile_group(static_cast<EngineHost&>(host), request); !spawned) {
    return std::unexpected(std::move(spawned.error()));
  }
  return EffectReport{*group};
}

EngineResult<ProjectileDefinitionEntry> projectile_definition_entry(const SimWorld& world, common::TagId definition) {
  const TagTables& tables = world.engine.tag_tables;
  const auto* projectile = tables.projectiles.find(definition);
  const auto* look = tables.appearances.find(definition);
  if (projectile == nullptr || look == nullptr || *projectile == nullptr || *look == nullptr) {
    return std::unexpected(EngineError{fmt::format("proj {} (or its obje) not loaded", effects::fourcc(definition)),
                                       kEffectProjectileNotLoadedSite});
  }
  return ProjectileDefinitionEntry{projectile->get(), look->get()};
}

std::optional<ObjectSnapshot> scenery_model_instance(const SimWorld& world, std::uint64_t object) {
  if (object >= world.engine.objects.size()) return std::nullopt;
  const SceneryObject& scenery = world.engine.objects[object];
  if (!effects::scaled_key_point(world.engine, scenery.body)) return std::nullopt;
  return sim::object_snapshot(kBodyHittableItem, scenery.body, scenery.x, scenery.y, scenery.body.height,
                              scenery.body.object_flags, static_cast<std::int16_t>(scenery.marker_word),
                              scenery.body.model_handle);
}

EngineResult<void> refit_scenery_to_mesh_effect(SimWorld& world, std::uint64_t object, bool destroyed) {
  using namespace effects;
  EngineWorld& engine = world.engine;
  SceneryObject& scenery = scenery_at(world, object);
  auto under = mesh_under(engine, scenery, destroyed ? kRefitDestroyedModelMissingSite : kRefitDamagedModelMissingSite,
                          kRefitAnimationMissingSite);
  if (!under) return std::unexpected(std::move(under.error()));
  if (!*under) return {};
  const std::uint64_t instance = (*under)->instance;
  const std::uint64_t frames = frame_count(engine, instance);
  const std::int64_t last = static_cast<std::int64_t>(frames) - 1;
  std::int64_t target = last;
  if (!destroyed) {
    const std::int32_t maximum = scenery.body.maximum_vitality;
    const std::int32_t left =
        maximum == 0 ? 255 : 255 - math::trunc_div_i32(math::wrap_mul_i32(scenery.body.vitality, 256), maximum);
    target = (last * left) >> 8;
  }
  if (engine.model_animations.instances[instance].frame == static_cast<std::uint64_t>(target) && target >= 0) return {};
  if (target < 0 || target > last) {
    return std::unexpected(
        EngineError{fmt::format("model animation {}: frame {} of {}", instance, target, frames), kRefitFrameSite});
  }
  effects::note_far_reaching_effect();
  if (auto set = set_model_frame(engine, instance, static_cast<std::uint64_t>(target)); !set) return set;

  const std::int32_t ground = surface_height_at(engine, scenery.x, scenery.y, HeightKind::Ground);
  WorldPoint placed{scenery.x, scenery.y, ground};
  const std::uint16_t shown = engine.model_animations.instances[instance].model_id;
  const std::uint64_t model = shown != kNoModel ? shown : static_cast<std::uint64_t>((*under)->model);
  if (model < engine.model_records.size() && engine.model_records[model].hit_shape) {
    const ModelRecord& record = engine.model_records[model];
    const tag::Point32 from{scenery.x, scenery.y, kRefitProbeHeight};
    const tag::Point32 to{scenery.x, scenery.y, ground};
    if (auto hit = tag::model_hit_probe(model_record_box(record), *record.hit_shape, from, to, 0, 0)) {
      placed = WorldPoint{hit->point[0], hit->point[1], hit->point[2]};
    }
  }
  if (((placed.x ^ scenery.x) & ~0x1FF) != 0 || ((placed.y ^ scenery.y) & ~0x1FF) != 0) {
    return std::unexpected(EngineError{fmt::format("scenery {} put on model {} in another cell: {}",
                                                   scenery.body.model_handle, model, fmt::format("({}, {})", placed.x, placed.y)),
                                       kRefitOtherCellSite});
  }
  scenery.x = placed.x;
  scenery.y = placed.y;
  scenery.body.height = placed.z;
  for (SceneryIndexEntry& entry : world.scenery_index) {
    if (entry.object == scenery.body.model_handle) {
      entry.x = placed.x;
      entry.y = placed.y;
    }
  }
  return {};
}

EngineResult<void> advance_mesh_effect_under_scenery(SimWorld& world, std::uint64_t object, std::uint16_t frames) {
  using namespace effects;
  EngineWorld& engine = world.engine;
  const SceneryObject& scenery = scenery_at(world, object);
  auto under = mesh_under(engine, scenery, kAdvanceModelMissingSite, kAdvanceModelMissingSite);
  if (!under) return std::unexpected(std::move(under.error()));
  if (!*under) return {};
  const std::uint64_t instance = (*under)->instance;
  const std::uint64_t count = frame_count(engine, instance);
  const std::uint64_t last = count == 0 ? 0 : count - 1;
  const auto moved = static_cast<std::uint16_t>(engine.model_animations.instances[instance].frame + frames);
  const std::uint64_t frame = (moved & 0x8000) != 0 ? 0 : std::min<std::uint64_t>(moved, last);
  effects::note_far_reaching_effect();
  if (auto set = set_model_frame(engine, instance, frame); !set) return set;
  engine.model_animations.instances[instance].playing = 1;
  return {};
}

EngineResult<void> detonate_pushed_object(SimWorld& world, std::uint32_t tick, std::uint16_t projectile,
                                          const WorldPoint& point, std::int32_t impulse) {
  ProjectileList& list = world.front.projectile_list;
  const auto at = std::ranges::find_if(list.records, [&](const ProjectileRecord& p) { return p.id == projectile; });
  if (at == list.records.end()) return {};
  const auto index = static_cast<std::size_t>(at - list.records.begin());
  ProjectileRecord record = record_list_remove(list, index);
  effects::note_far_reaching_effect();
  world.push_context = PushContext{1, point, impulse};
  auto keeps = detonate_thrown_record(world, record, tick);
  world.push_context = PushContext{};
  if (!keeps) return std::unexpected(std::move(keeps.error()));
  if (*keeps) record_list_insert(world.front.projectile_list, std::min(index, world.front.projectile_list.records.size()),
                                 std::move(record));
  return {};
}

std::uint64_t far_reaching_effects() noexcept { return effects::far_reaching_effect_count; }

SceneryTableEntry scenery_table_entry(const ObjectRecord& record) noexcept {
  SceneryTableEntry entry;
  entry.effect_flags = record.id;
  entry.footprint_scale = static_cast<std::uint32_t>(record.sum_value);
  entry.destroyed_sequence = static_cast<std::int16_t>(record.kind);
  entry.flag_byte = static_cast<std::uint8_t>(static_cast<std::uint16_t>(record.values[0]) & 0xFF);
  for (std::size_t k = 0; k < entry.vitality.modifiers.size(); ++k) entry.vitality.modifiers[k] = record.values[1 + k];
  entry.damage_threshold = static_cast<std::uint16_t>(record.values[9]);
  entry.spare_word = static_cast<std::uint16_t>(record.extra);
  entry.frame_advance = static_cast<std::uint16_t>(record.record_value);
  if (record.first_ref) entry.damaged_group = common::TagId::from_be(*record.first_ref);
  if (record.second_ref) entry.destroyed_group = common::TagId::from_be(*record.second_ref);
  return entry;
}

void build_scenery_tables(SimWorld& world) {
  world.scenery_table.clear();
  for (const auto& [id, record] : world.scenery_objects) world.scenery_table.emplace(id, scenery_table_entry(record));
  world.scenery_index.clear();
  for (const SceneryObject& object : world.engine.objects) {
    if (object.excluded != 0 || !world.scenery_table.contains(object.body.model_handle)) continue;
    world.scenery_index.push_back(SceneryIndexEntry{object.body.model_handle, object.x, object.y});
  }
}

}  // namespace tamarack::sim
