#include "tamarack/sim/projectile_detonation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_seams.hpp"
#include "tamarack/sim/explosion_effects.hpp"
#include "tamarack/sim/explosion_targets.hpp"
#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/stains.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_geometry.hpp"
#include "tamarack/sim/world_phases.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

namespace {

// Where the detonation reads a 'proj' tag.
constexpr std::size_t kStainAt = 10;
constexpr std::size_t kDudAt = 42;
constexpr std::size_t kGroupLowerBoundAt = 48;
constexpr std::size_t kStainArgumentAt = 4;
constexpr std::size_t kDetonationGroupAt = 16;
constexpr std::size_t kFollowupProjectileAt = 92;
constexpr std::size_t kExpiryGroupAt = 96;
constexpr std::size_t kDamageAt = 104;
constexpr std::size_t kFollowupUnitAt = 144;

// Definition flags.
constexpr std::uint32_t kHitsTargetAtOnce = 0x2000;
constexpr std::uint32_t kHeavyProjectile = 0x8000;
constexpr std::uint32_t kChargedDamage = 0x400000;
constexpr std::uint32_t kSourceFlagTwo = 0x4000000;
constexpr std::uint32_t kReleasesCarrier = 0x8000000;
constexpr std::uint32_t kStartsFire = 0x10000000;

// Record flags.
constexpr std::uint16_t kRecordDetonated = 0x1;
constexpr std::uint16_t kRecordKeepsFlying = 0x2;
constexpr std::uint16_t kRecordGroupMode = 0x4;

// Damage flags of the detonation's own.
constexpr std::uint16_t kDamageDirect = 0x8;
constexpr std::uint16_t kDamageChargeScaled = 0x400;

// Class bytes of a struck shape.
constexpr std::uint8_t kSceneryClass = 1;
constexpr std::uint8_t kUnitShapeClass = 5;
constexpr std::uint8_t kCarriedObjectClass = 6;

constexpr std::uint32_t kCarrierBits = 0xBDFFFFFF;
constexpr std::int32_t kCarrierHeightVersion = 1710;
constexpr std::uint64_t kChargeMaximumAt = 532;
constexpr std::uint32_t kNoObject = 0xFFFFFFFF;

std::uint16_t tag_word(const tag::ProjectileTag& definition, std::size_t at) noexcept {
  return common::be_or_zero<std::uint16_t>(common::Bytes(definition.kept), at);
}

std::uint32_t tag_long(const tag::ProjectileTag& definition, std::size_t at) noexcept {
  return common::be_or_zero<std::uint32_t>(common::Bytes(definition.kept), at);
}

bool reference_present(std::uint32_t value) noexcept { return value != 0 && value != kNoObject; }

std::optional<common::TagId> tag_reference(const tag::ProjectileTag& definition, std::size_t at) noexcept {
  const std::uint32_t value = tag_long(definition, at);
  if (!reference_present(value)) return std::nullopt;
  return common::TagId::from_be(value);
}

const tag::ProjectileTag* loaded_definition(const SimWorld& world, common::TagId id) noexcept {
  const auto* entry = world.engine.tag_tables.projectiles.find(id);
  return entry != nullptr && *entry ? entry->get() : nullptr;
}

EngineError not_loaded(common::TagId id, std::uint32_t code) {
  return EngineError{fmt::format("proj {} not loaded", common::fourcc_display(id)), code};
}

bool bodiless(const ProjectileRecord& record) noexcept {
  return record.state == kProjectileInactive || record.body.model_state == kModelStateNoBody;
}

std::uint32_t rounded_speed(const ProjectileRecord& record) {
  std::uint64_t sum = 0;
  for (const std::int32_t v : record.velocity) {
    const auto w = static_cast<std::int64_t>(static_cast<std::int16_t>(v));
    sum += static_cast<std::uint64_t>(w * w);
  }
  return rounded_root(sum);
}

std::uint32_t state_flags(const ProjectileRecord& record) noexcept {
  return (std::uint32_t{record.state} << 9) | record.flags;
}

// The object's vitality pair as one word (current in the low half).
std::uint64_t object_word(const ProjectileRecord& record) noexcept {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(record.body.vitality)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(record.body.maximum_vitality)) << 32);
}

std::array<std::int16_t, 3> velocity16(const ProjectileRecord& record) noexcept {
  return {static_cast<std::int16_t>(record.velocity[0]), static_cast<std::int16_t>(record.velocity[1]),
          static_cast<std::int16_t>(record.velocity[2])};
}

// The record's serial counts as in flight while it detonates or spawns its follow-ups, so that
// nothing made meanwhile takes it.
void count_in_flight(SimWorld& world, std::uint32_t serial) {
  FlownIds& flown = world.engine.flown_ids;
  record_list_add(flown.counts, serial);
  flown.ids.push_back(serial);
}

void uncount_in_flight(SimWorld& world) {
  FlownIds& flown = world.engine.flown_ids;
  if (flown.ids.empty()) return;
  const std::uint32_t serial = flown.ids.back();
  flown.ids.pop_back();
  record_list_remove(flown.counts, serial);
}

// The unit of the follow-up, made by the engine with the world's lists handed to it.
EngineResult<void> spawn_followup_unit(SimWorld& world, const ProjectileRecord& record, common::TagId unit,
                                       std::uint32_t tick) {
  restore_monster_extras(world);
  take_engine_lists(world);
  count_in_flight(world, record.id);
  const auto spawned = spawn_unit_from_object(world.engine, unit, projectile_unit_carrier(record), world.rng());
  uncount_in_flight(world);
  return_engine_lists(world);
  emit_engine_notices(world, tick);
  if (!spawned) return std::unexpected(spawned.error());
  process_pending_constructions(world);
  return {};
}

EngineResult<void> spawn_followups_within_depth(SimWorld& world, ProjectileRecord& record, std::uint32_t tick) {
  const tag::ProjectileTag* definition = loaded_definition(world, record.tag_id);
  if (definition == nullptr) return std::unexpected(not_loaded(record.tag_id, kFollowupDefinitionSite));
  const std::uint32_t parent = bodiless(record) ? kNoObject : record.body.model_handle;
  const std::array<std::int16_t, 3> velocity = velocity16(record);

  if (const auto group = tag_reference(*definition, kExpiryGroupAt)) {
    FlightHost host(world, record, static_cast<std::int32_t>(tick), record.flight.critical);
    GroupRequest request;
    request.group = *group;
    request.parent_object = parent;
    request.source_object = record.body.model_handle;
    request.point = WorldPoint{record.x, record.y, record.z};
    request.aim_length = static_cast<std::int32_t>(rounded_speed(record));
    request.owner = record.flight.ownership[0];
    request.direction = velocity;
    if (auto launched = new_projectile_group(host, request); !launched) return std::unexpected(launched.error());
  }

  if (const auto followup = tag_reference(*definition, kFollowupProjectileAt)) {
    ProjectileRequest request;
    request.definition = *followup;
    request.point = WorldPoint{record.x, record.y, record.z};
    request.parent_object = parent;
    request.direction = velocity;
    request.facing = record.facing;
    request.elevation = record.flight.elevation;
    request.ownership = 256;
    request.parent_record = record.id;
    if (record.flight.target_kind != kFlightTargetNone) {
      const std::vector<Monster>& monsters = world.engine.monsters;
      for (std::size_t i = 0; i < monsters.size(); ++i) {
        if (monsters[i].id == static_cast<std::uint16_t>(record.flight.target_id)) {
          request.target = static_cast<std::uint16_t>(i);
          break;
        }
      }
    }
    FlightHost host(world, record, static_cast<std::int32_t>(tick), record.flight.critical);
    if (auto made = new_projectile(host, request); !made) return std::unexpected(made.error());
  }

  const std::uint32_t unit = tag_long(*definition, kFollowupUnitAt);
  if (reference_present(unit) && record.flight.ownership[2] != 0xFFFF &&
      world.engine.gameplay_version >= kFollowupUnitVersion) {
    if (auto made = spawn_followup_unit(world, record, common::TagId::from_be(unit), tick); !made) return made;
  }
  return {};
}

DetonationRecord stack_record(const ProjectileRecord& record) noexcept {
  DetonationRecord r;
  r.cell_stamp = static_cast<std::int64_t>(record.serial);
  r.id = static_cast<std::int32_t>(record.world_serial);
  r.object_id = static_cast<std::int32_t>(record.body.model_handle);
  r.definition_id = record.tag_id;
  r.x = record.x;
  r.y = record.y;
  r.z = record.z;
  r.flags = state_flags(record);
  r.object_word = object_word(record);
  r.key = static_cast<std::uint16_t>(record.body.serial_word);
  return r;
}

// The owner the record names, when it names a unit of the engine.
std::optional<std::uint64_t> owner_unit(const SimWorld& world, const ProjectileRecord& record) noexcept {
  const auto index = static_cast<std::int16_t>(record.flight.ownership[0]);
  if (index < 0 || static_cast<std::size_t>(index) >= world.engine.monsters.size()) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

struct Charge {
  float ratio = 0.0f;
  std::uint16_t word = 0;
};

// The owner's charge scales the damage (definition flag 0x400000); it is used up either way.
Charge take_owner_charge(SimWorld& world, const ProjectileRecord& record, std::uint16_t damage_flags,
                         std::uint32_t definition_flags) {
  Charge charge;
  if ((damage_flags & kDamageChargeScaled) == 0) return charge;
  const auto owner = owner_unit(world, record);
  if (!owner) return charge;
  EngineWorld& engine = world.engine;
  const AttackAiState* ai = attack_ai_record(engine, *owner);
  charge.word = ai != nullptr ? static_cast<std::uint16_t>(ai->charge) : 0;
  const std::uint16_t maximum = definition_tag_be16(monster_definition(engine, *owner), kChargeMaximumAt);
  if ((definition_flags & kChargedDamage) != 0 && charge.word != 0) {
    charge.ratio = static_cast<float>(charge.word) / static_cast<float>(maximum);
  }
  attack_ai_state_mut(engine, *owner).charge = 0;
  return charge;
}

// The record as the damage it carries describes it; `object_id` stands for the object id.
DamageSource describe_source(const SimWorld& world, const ProjectileRecord& record, std::uint32_t definition_flags,
                             const Charge& charge, std::uint32_t object_id) {
  DamageSource source;
  source.kind = record.state != kProjectileInactive ? kDamageSourceLive : kDamageSourceEnvironment;
  source.cell_stamp = static_cast<std::int64_t>(record.serial);
  source.id = record.world_serial;
  source.object_id = object_id;
  source.definition_id = record.tag_id;
  source.x = record.x;
  source.y = record.y;
  source.z = record.z;
  source.flags = state_flags(record);
  source.vitality = {record.body.vitality, record.body.maximum_vitality};
  source.key = static_cast<std::uint16_t>(record.body.serial_word);
  source.charge_ratio = charge.ratio;
  source.owner_word = record.flight.ownership[1];
  source.owner_index = record.flight.ownership[0];
  const auto owner = owner_unit(world, record);
  source.owner_id = owner ? world.engine.monsters[*owner].id : 0;
  source.velocity = velocity16(record);
  source.flag_word = (definition_flags & kSourceFlagTwo) != 0 ? 2 : 0;
  source.charge_word = charge.word;
  return source;
}

// The target of a direct hit on an object of class 3, 4 or 6.
std::optional<TargetRef> struck_object(const SimWorld& world, const DetonationHit& hit) {
  TargetRef target;
  if (hit.class_byte == kTargetClassProjectile) {
    for (const ProjectileRecord& p : world.front.projectile_list.records) {
      if (p.state == kProjectileInactive || p.body.model_handle != hit.key) continue;
      target.kind = kTargetProjectile;
      target.id = p.world_serial;
      target.object_id = static_cast<std::int32_t>(p.body.model_handle);
      return target;
    }
    return std::nullopt;
  }
  for (const MapItem& item : world.engine.map_items) {
    if (item.body.model_handle != hit.key) continue;
    target.kind = kTargetItem;
    target.id = hit.key;
    target.object_id = static_cast<std::int32_t>(hit.key);
    return target;
  }
  for (const ConvertedProjectile& object : world.engine.converted_projectiles) {
    if (object.body.model_handle != hit.key) continue;
    target.kind = kTargetEngineItem;
    target.id = hit.key;
    target.object_id = static_cast<std::int32_t>(hit.key);
    return target;
  }
  return std::nullopt;
}

EngineError struck_projectile_object() {
  return EngineError{"cause_damage on a projectile object (accelerate_projectile)", kDetonationTargetSite};
}

DetonationGroup definition_group(const tag::ProjectileTag& definition) {
  const auto group = tag_reference(definition, kDetonationGroupAt);
  return group ? DetonationGroup{1, *group} : DetonationGroup{0, {}};
}

// What the detonation ends with once the damage is done.
struct Ending {
  DetonationGroup group;
  // The unit struck through the engine or by the area damage (kind word, unit id), when one was.
  std::optional<std::array<std::uint32_t, 2>> struck_unit;
};

EngineResult<bool> finish(SimWorld& world, ProjectileRecord& record, const tag::ProjectileTag& definition,
                          const Ending& ending, const PushContext& push, std::uint8_t keep, std::uint32_t tick) {
  const RenderPoint view = world_point_to_view(world, record.x, record.y);
  const std::uint16_t record_flags = record.flight.record_flags;
  const DetonationGroup& group = ending.group;
  if ((group.tag & 1) != 0) {
    if (bodiless(record)) {
      return std::unexpected(EngineError{"detonation group without an object", kDetonationGroupSite});
    }
    WorldPoint at{record.x, record.y, record.z};
    std::int32_t e2 = record.flight.extents[1];
    std::int32_t e3 = record.flight.extents[2];
    std::uint32_t object = record.body.model_handle;
    if (ending.struck_unit && ((*ending.struck_unit)[0] & 1) != 0) {
      const auto unit = monster_state_snapshot(world, static_cast<std::uint16_t>((*ending.struck_unit)[1]));
      if (!unit) return std::unexpected(EngineError{"impact group victim object", kImpactGroupVictimSite});
      // A unit's state carries no extents of its own: its group starts at its height.
      at = WorldPoint{unit->x, unit->y, unit->height};
      e2 = 0;
      e3 = 0;
      object = unit->body.model_handle;
    }
    std::int32_t value = 0;
    if (push.active != 0) {
      at = push.point;
      value = push.value;
    } else {
      at.z = math::wrap_add_i32(at.z, (e2 + e3) >> 1);
    }
    GroupRequest request;
    request.group = group.id;
    request.source_object = object;
    request.point = at;
    request.owner = record.flight.ownership[0];
    if ((record_flags & kRecordKeepsFlying) == 0) {
      request.flags = record_flags & kRecordGroupMode;
      request.aim_length = std::max<std::int32_t>(static_cast<std::int16_t>(tag_word(definition, kGroupLowerBoundAt)), value);
    } else {
      request.flags = (record_flags & kRecordGroupMode) != 0 ? 20u : 16u;
      request.aim_length = value;
    }
    FlightHost host(world, record, static_cast<std::int32_t>(tick), record.flight.critical);
    if (auto launched = new_projectile_group(host, request); !launched) return std::unexpected(launched.error());
  }

  ProjectileDetonated event;
  event.projectile_id = record.world_serial;
  event.definition = record.tag_id;
  event.owner = record.flight.ownership[1];
  event.hit_unit = ending.struck_unit ? (*ending.struck_unit)[1] : 0;
  event.position = EventPoint{view.x, static_cast<std::int32_t>(static_cast<std::uint32_t>(record.z) << 7), view.z};
  event.group = (group.tag & 1) != 0 ? group.id : common::TagId{};
  world.front.world_events.push_back(WorldEvent{tick, event});

  const std::uint32_t flags = definition.header_word;
  if ((flags & kStartsFire) != 0) {
    if (auto lit = start_fire_from_object(world, record); !lit) return std::unexpected(lit.error());
  }
  if ((flags & kReleasesCarrier) != 0 && static_cast<std::int16_t>(record.flight.ownership[0]) >= 0) {
    release_carried_unit(world.engine, record.flight.ownership[0]);
  }
  if (keep == 0 && record.state != kProjectileInactive) {
    world.retired_object_keys.insert(static_cast<std::int32_t>(record.body.model_handle));
  }
  if (keep == 1) record.flight.record_flags &= static_cast<std::uint16_t>(~kRecordDetonated);
  return keep == 1;
}

EngineResult<bool> detonate_on_scenery(SimWorld& world, ProjectileRecord& record, const tag::ProjectileTag& definition,
                                       const tag::DamageDefinition& damage, std::uint16_t damage_flags,
                                       std::uint32_t key, const DamageSource& source, std::uint8_t keep,
                                       std::uint32_t tick) {
  const std::vector<SceneryObject>& objects = world.engine.objects;
  std::optional<std::uint64_t> found;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i].excluded == 0 && objects[i].body.model_handle == key) {
      found = i;
      break;
    }
  }
  if (!found) return std::unexpected(EngineError{fmt::format("object {}", key), kDetonationTargetSite});

  std::int32_t amount = damage.damage_lower();
  if (damage.damage_delta() >= 1) {
    const std::uint32_t r = engine_random(world.rng(), kDirectDamageSite);
    amount += static_cast<std::int32_t>((r * static_cast<std::uint32_t>(damage.damage_delta())) >> 16);
  }
  const std::uint32_t scale = (damage_flags & kDamageBySpeed) != 0 ? rounded_speed(record) : 256u;
  amount = static_cast<std::int16_t>((static_cast<std::uint32_t>(amount) * scale) >> 8);
  std::int32_t impulse = 0;
  if ((damage_flags & kDamageArea) == 0) {
    const auto pushed = static_cast<std::int16_t>((std::int32_t{damage.impulse_factor()} * amount) >> 12);
    impulse = std::min<std::int32_t>(256, pushed);
  }

  ObjectHit hit;
  hit.tick = tick;
  hit.definition = &damage;
  hit.source = EffectSource{source.kind, source.id, source.definition_id, source.vitality[0], source.vitality[1],
                            source.owner_word};
  hit.amount = amount;
  hit.impulse = impulse;
  hit.point = WorldPoint{record.x, record.y, record.z};
  auto report = damage_scenery(world, *found, hit);
  if (!report) return std::unexpected(report.error());
  Ending ending{definition_group(definition), std::nullopt};
  if (*report) ending.group = DetonationGroup{1, **report};
  return finish(world, record, definition, ending, PushContext{}, keep, tick);
}

EngineResult<bool> run_detonation(SimWorld& world, ProjectileRecord& record, std::uint8_t keep,
                                  const DetonationStrike& strike, std::uint32_t tick) {
  const PushContext push = world.push_context;
  world.push_context.active = 0;

  const tag::ProjectileTag* found = loaded_definition(world, record.tag_id);
  if (found == nullptr) return std::unexpected(not_loaded(record.tag_id, kDetonationDefinitionSite));
  // A nested detonation may load tags; the definition stays alive through its own handle.
  const tag::ProjectileTag definition = *found;
  const std::uint32_t flags = definition.header_word;
  const std::uint16_t record_flags = record.flight.record_flags;
  if ((flags & (kHitsTargetAtOnce | kHeavyProjectile)) == 0 && (record_flags & kRecordKeepsFlying) != 0) return true;

  const std::uint32_t r = engine_random(world.rng(), kDudSite);
  const std::uint16_t dud = tag_word(definition, kDudAt);
  if (dud == 0xFFFF || r < dud) {
    if (auto spawned = spawn_projectile_followups(world, record, tick); !spawned) return std::unexpected(spawned.error());
    return false;
  }

  record.flight.record_flags |= kRecordDetonated;
  const auto stain = static_cast<std::int16_t>(tag_word(definition, kStainAt));
  if (stain != -1 && (record_flags & kRecordKeepsFlying) == 0 && record.flight.clearance < kStainHeightLimit) {
    const std::uint32_t argument = tag_long(definition, kStainArgumentAt);
    add_mesh_stain(world, tick, reference_present(argument) ? argument : kNoObject, stain,
                   WorldPoint{record.x, record.y, record.z});
  }

  tag::DamageDefinition damage;
  for (std::size_t i = 0; i < damage.values.size(); ++i) damage.values[i] = tag_word(definition, kDamageAt + 2 * i);
  Ending ending{definition_group(definition), std::nullopt};
  if ((record_flags & kRecordKeepsFlying) != 0 || damage.type() == 0xFFFF) {
    return finish(world, record, definition, ending, push, keep, tick);
  }

  const std::uint16_t damage_flags = damage.flags();
  const auto effective = static_cast<std::uint16_t>(damage_flags | ((flags & kHitsTargetAtOnce) == 0 ? kDamageDirect : 0));
  const Charge charge = take_owner_charge(world, record, damage_flags, flags);
  const bool direct = (effective & (kDamageArea | kDamageExpanding)) == 0;
  // A unit's shape (odd kind) takes the engine hit when the projectile is critical or while the
  // world keeps the engine model in its own slot (a nested run).
  const bool engine_hit = ((record.flight.critical | world.nested_run) & strike.kind & 1) != 0;

  if ((strike.kind & 1) == 0 && direct && strike.hit) {
    const DetonationHit& hit = *strike.hit;
    const std::uint32_t object = record.body.model_handle;
    switch (hit.class_byte) {
      case kTargetClassProjectile:
      case kTargetClassEngineItem:
      case kCarriedObjectClass: {
        const auto target = struck_object(world, hit);
        if (!target) {
          return std::unexpected(
              EngineError{fmt::format("object {} of kind {} is gone", hit.key, hit.class_byte), kDetonationTargetSite});
        }
        DamageRequest request;
        request.source = describe_source(world, record, flags, charge, object);
        request.definition = damage;
        request.definition_id = record.tag_id;
        request.attacker = record.flight.ownership[1];
        request.x = record.x;
        request.y = record.y;
        request.z = record.z;
        request.site = kDirectDamageSite;
        request.falloff = 256;
        auto report = damage_target(world, tick, *target, request);
        if (!report) return std::unexpected(report.error());
        // The group the hit reported replaces the definition's when it reported one.
        if (report->presence == 1) ending.group = DetonationGroup{1, report->group};
        // The common end: the group starts at the record whatever pushed it.
        return finish(world, record, definition, ending, PushContext{}, keep, tick);
      }
      case kSceneryClass:
        return detonate_on_scenery(world, record, definition, damage, effective, hit.key,
                                   describe_source(world, record, flags, charge, object), keep, tick);
      case kUnitShapeClass:
        if (damage.damage_delta() > 0) engine_random(world.rng(), kDirectDamageSite);
        return finish(world, record, definition, ending, push, keep, tick);
      default:
        if (strike.struck) return std::unexpected(struck_projectile_object());
        break;
    }
  } else if (strike.struck && strike.kind == 0 && direct) {
    return std::unexpected(struck_projectile_object());
  } else if (direct && engine_hit && strike.unit != 0 &&
             find_monster_by_id(world.engine, static_cast<std::uint16_t>(strike.unit))) {
    auto report = hit_unit_with_projectile(world, tick, record, flags, damage, static_cast<std::uint16_t>(strike.unit),
                                           charge.word, charge.ratio);
    if (!report) return std::unexpected(report.error());
    std::uint32_t unit = strike.unit;
    for (const IdReassignment& pair : world.engine.id_reassignments) {
      if (pair.old_id != 0 && pair.new_id != 0 && unit == pair.old_id) unit = pair.new_id;
    }
    if (report->presence != kNoGroupReport) ending.group = DetonationGroup{report->presence, report->group};
    ending.struck_unit = std::array<std::uint32_t, 2>{strike.kind, unit};
    return finish(world, record, definition, ending, push, keep, tick);
  }

  // Everything in reach, or the unit named, takes the damage.
  world.damage_source =
      describe_source(world, record, flags, charge, record.state == kProjectileInactive ? strike.kind : record.body.model_handle);
  const GroupReport report = apply_explosion_damage(world, tick, record.tag_id, damage, record.flight.ownership[1],
                                                    strike.kind, strike.unit, WorldPoint{record.x, record.y, record.z});
  world.damage_source = DamageSource{};
  if (report.presence != kNoGroupReport) ending.group = DetonationGroup{report.presence, report.group};
  ending.struck_unit = std::array<std::uint32_t, 2>{strike.kind, strike.unit};
  return finish(world, record, definition, ending, push, keep, tick);
}

}  // namespace

void release_carried_unit(EngineWorld& engine, std::uint64_t monster) {
  if (monster >= engine.monsters.size()) common::broken_invariant("a carried unit past the monster list");
  Monster& m = engine.monsters[monster];
  m.flags &= kCarrierBits;
  m.carried = 0;
  if (engine.gameplay_version >= kCarrierHeightVersion) {
    m.body.height = monster_media_depth_here(engine, monster, m.x, m.y).height;
  }
}

EngineResult<void> spawn_projectile_followups(SimWorld& world, ProjectileRecord& record, std::uint32_t tick) {
  const std::int32_t depth = world.followup_depth;
  if (depth >= kFollowupDepthLimit) {
    world.followup_overflow = 1;
  } else if (world.followup_overflow == 0) {
    world.followup_depth = depth + 1;
    EngineResult<void> spawned = spawn_followups_within_depth(world, record, tick);
    world.followup_depth = depth;
    if (!spawned) {
      // A failed chain must not leave the overflow byte set for the chains after it.
      if (depth == 0) world.followup_overflow = 0;
      return spawned;
    }
  }
  if (depth == 0) world.followup_overflow = 0;
  if (record.state != kProjectileInactive) {
    world.retired_object_keys.insert(static_cast<std::int32_t>(record.body.model_handle));
  }
  return {};
}

EngineResult<bool> detonate_thrown_record(SimWorld& world, ProjectileRecord& record, std::uint32_t tick) {
  return detonate_projectile(world, record, 0, DetonationStrike{}, tick);
}

EngineResult<FlightStep> fly_projectile_out(FlightHost& host, ProjectileRecord& projectile, std::int32_t stamp) {
  const EngineResult<bool> kept =
      detonate_projectile(host.sim_world(), projectile, 0, DetonationStrike{}, static_cast<std::uint32_t>(stamp));
  if (!kept) return std::unexpected(kept.error());
  return FlightStep{*kept, std::nullopt};
}

EngineResult<bool> detonate_projectile(SimWorld& world, ProjectileRecord& record, std::uint8_t keep,
                                       const DetonationStrike& strike, std::uint32_t tick) {
  count_in_flight(world, record.id);
  const bool stacked = record.state != kProjectileInactive;
  if (stacked) world.detonation_stack.push_back(stack_record(record));
  EngineResult<bool> result = run_detonation(world, record, keep, strike, tick);
  if (stacked) world.detonation_stack.pop_back();
  uncount_in_flight(world);
  return result;
}

}  // namespace tamarack::sim
