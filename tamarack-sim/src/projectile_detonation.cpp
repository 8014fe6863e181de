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
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/render_space.hpp"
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

constexpr std::uint32_t kCarrierBits = 0xBDFFFFFF;
constexpr std::int32_t kCarrierHeightVersion = 1710;
constexpr std::uint64_t kChargeMaximumAt = 532;
constexpr std::uint32_t kNoObject = 0xFFFFFFFF;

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

UnitCarrier followup_carrier(const ProjectileRecord& p) noexcept {
  return UnitCarrier{static_cast<std::int16_t>(p.flight.ownership[2]),
                     p.flight.record_flags,
                     p.x,
                     p.y,
                     p.z,
                     static_cast<std::int16_t>(p.facing),
                     p.body.collection_id,
                     p.body.permutation,
                     p.body.model_state};
}

// The unit of the follow-up, made by the engine with the world's lists handed to it.
EngineResult<void> spawn_followup_unit(SimWorld& world, const ProjectileRecord& record, common::TagId unit,
                                       std::uint32_t tick) {
  restore_monster_extras(world);
  take_engine_lists(world);
  count_in_flight(world, record.id);
  const auto spawned = spawn_unit_from_object(world.engine, unit, followup_carrier(record), world.rng());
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
    if (!spawned) return spawned;
  }
  if (depth == 0) world.followup_overflow = 0;
  if (record.state != kProjectileInactive) {
    world.retired_object_keys.insert(static_cast<std::int32_t>(record.body.model_handle));
  }
  return {};
}

EngineResult<bool> detonate_projectile(SimWorld& world, ProjectileRecord& record, std::uint8_t keep,
                                       const DetonationStrike& strike, std::uint32_t tick) {
  (void)keep;
  (void)strike;
  (void)tick;
  (void)world;
  (void)record;
  return false;
}

}  // namespace tamarack::sim
