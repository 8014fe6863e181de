#include "tamarack/sim/projectiles.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <utility>

#include "tamarack/common/bytes.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/projectile_support.hpp"
#include "tamarack/sim/new_bodies.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {
namespace creation {

// Definition flags.
constexpr std::uint32_t kInheritShape = 0x1;
constexpr std::uint32_t kKeepHorizontalSpeed = 0x2;
constexpr std::uint32_t kHasEffects = 0x4;
constexpr std::uint32_t kEventMode = 0x8;
constexpr std::uint32_t kLookOnlyMask = 0x18;
constexpr std::uint32_t kAddDrift = 0x40;
constexpr std::uint32_t kRandomMirror = 0x200;
constexpr std::uint32_t kRandomFlips = 0x800;
constexpr std::uint32_t kInstantHit = 0x2000;
constexpr std::uint32_t kSetsFlag8000 = 0x4000;
constexpr std::uint32_t kHeavy = 0x8000;
constexpr std::uint32_t kSetsFlag2000 = 0x40000;
constexpr std::uint32_t kNoSecondFlip = 0x80000;
constexpr std::uint32_t kSetsFlag1000 = 0x100000;
constexpr std::uint32_t kOnMediaSurface = 0x200000;
constexpr std::uint32_t kLightning = 0x01000000;
constexpr std::uint32_t kAutoTarget = 0x02000000;
constexpr std::uint32_t kStartAtTarget = 0x20000000;
constexpr std::uint32_t kMarksTarget = 0x40000000;
constexpr std::uint32_t kDetonatesAtOnce = 0x80000000;

// 'obje' flags.
constexpr std::uint16_t kMeasuresGround = 0x4;
constexpr std::uint16_t kVoidModelGround = 0x20;

// Draw sites.
constexpr std::uint32_t kScaleSite = 304;
constexpr std::uint32_t kSpeedSite = 306;
constexpr std::array<std::uint32_t, 3> kErrorSites = {292, 293, 294};
constexpr std::uint32_t kLifetimeSite = 298;
constexpr std::uint32_t kDelaySite = 291;
constexpr std::uint32_t kStartValueSite = 305;
constexpr std::uint32_t kMirrorSite = 296;
constexpr std::uint32_t kFirstFlipSite = 295;
constexpr std::uint32_t kSecondFlipSite = 297;

constexpr std::uint32_t kUntargetable = 0x2000000 | 0x200;
constexpr std::int32_t kFarDistance = 0x7FFF;
constexpr std::int32_t kNoVoidModelHeight = 380;
constexpr std::uint8_t kProjectileClass = 3;
constexpr std::uint8_t kWaitingState = 1;
constexpr std::uint8_t kStateFour = 4;

std::int16_t word(common::Bytes bytes, std::uint64_t offset) noexcept { return common::be_or_zero<std::int16_t>(bytes, offset); }

// lo + ((r × delta) >> 16) with one draw; no draw for a delta of 0 or less.
std::int32_t ranged(EngineRng rng, std::int32_t low, std::int32_t delta, std::uint32_t site) {
  if (delta <= 0) return low;
  const std::uint64_t r = engine_random(rng, site);
  return low + static_cast<std::int32_t>((r * static_cast<std::uint64_t>(delta)) >> 16);
}

bool odd_draw(EngineRng rng, std::uint32_t site) { return (engine_random(rng, site) & 1) != 0; }

std::string fourcc(common::TagId id) { return common::fourcc_display(id); }

bool has_effects(const tag::ProjectileTag& p, const ProjectileAppearance& object) {
  const common::Bytes bytes(p.kept.data(), p.kept.size());
  // References at 16, 92, 96 and 124 (indices into the decoded references) and at 144.
  constexpr std::array<std::size_t, 4> kEffectReferences = {1, 6, 7, 8};
  const bool referenced = std::ranges::any_of(kEffectReferences, [&](std::size_t k) { return p.references[k].has_value(); });
  return p.values_c[0] != 0xFFFF || (p.header_word & kHasEffects) != 0 || object.physics[1] != 0 || referenced ||
         read_tag_ref(bytes, 144).has_value();
}

// The nearest untargeted monster of the window of cells around the start (the first of equal
// distances); none when the window holds none.
EngineResult<std::optional<std::uint16_t>> find_auto_target(EngineHost& host, common::Bytes bytes, const WorldPoint& start) {
  const std::int16_t radius_word = word(bytes, 140);
  const std::int32_t inner = std::max<std::int32_t>(0, word(bytes, 142));
  const std::int32_t r = radius_word > 0 ? radius_word : 4;
  const auto w = static_cast<std::int16_t>(radius_word > 0 ? 2 * radius_word + 1 : 9);
  const TerrainSize size = host.terrain_size();
  const auto map_w = static_cast<std::int16_t>(size.width);
  const auto map_h = static_cast<std::int16_t>(size.height);
  const std::int16_t wx = std::min(w, map_w);
  const std::int16_t wy = std::min(w, map_h);
  const auto corner = [r](std::int32_t coordinate, std::int16_t map, std::int16_t window) -> std::int16_t {
    const auto c = static_cast<std::int16_t>((static_cast<std::uint32_t>(coordinate) >> 9) - static_cast<std::uint32_t>(r));
    if (c < 0) return 0;
    return std::min(c, static_cast<std::int16_t>(map - window));
  };
  const std::int16_t x0 = corner(start.x, map_w, wx);
  const std::int16_t y0 = corner(start.y, map_h, wy);
  if (wy <= 0) return std::optional<std::uint16_t>{};

  std::optional<std::uint64_t> kept;
  std::int32_t kept_distance = 0;
  for (std::int32_t j = 0; j < wy; ++j) {
    const bool inner_row = inner > 0 && r - inner <= j && j < r + inner;
    for (std::int32_t i = 0; i < wx; ++i) {
      if (inner_row && r - inner <= i && i < r + inner) continue;
      for (const CellThing& thing : host.cell_monsters(x0 + i, y0 + j)) {
        if ((thing.flags & kUntargetable) != 0) continue;
        const std::int64_t dx = std::int64_t{start.x} - thing.x;
        const std::int64_t dy = std::int64_t{start.y} - thing.y;
        std::int32_t d = kFarDistance;
        if (dx >= -32767 && dx <= 32766 && dy >= -32767 && dy <= 32766) {
          d = std::min<std::int32_t>(kFarDistance, static_cast<std::int32_t>(rounded_root(static_cast<std::uint64_t>(dx * dx + dy * dy))));
        }
        if (!kept || d < kept_distance) {
          kept = thing.monster;
          kept_distance = d;
        }
      }
    }
  }
  if (!kept) return std::optional<std::uint16_t>{};
  const auto index = static_cast<std::uint16_t>(*kept);
  const std::optional<HostMonsterSummary> target = host.monster_summary(index);
  if (!target) {
    return std::unexpected(EngineError{fmt::format("target monster {} not modelled", index), kAutoTargetNotModelledSite});
  }
  if (target->id != 0) host.mark_monster(static_cast<std::uint16_t>(target->id));
  return std::optional<std::uint16_t>{index};
}

// The budget of serials in use: heavy projectiles go first, then look-only ones.
bool refused_by_budget(std::uint32_t in_use, std::uint32_t flags, bool effects) {
  if (in_use > kHeavyProjectileBudget && (flags & (kOnMediaSurface | kHeavy)) != 0) return true;
  if (in_use >= kLookOnlyProjectileBudget && (flags & kLookOnlyMask) != 0 && !effects) return true;
  return in_use > kProjectileBudget;
}

std::int16_t scaled_offset(std::int32_t offset, std::int32_t scale) noexcept {
  return static_cast<std::int16_t>(math::wrap_mul_i32(offset, scale) >> 8);
}

}  // namespace creation
}  // namespace

EngineResult<std::optional<std::uint32_t>> new_projectile(EngineHost& host, const ProjectileRequest& asked) {
  using namespace creation;
  ProjectileRequest request = asked;
  TagTables& tables = host.tag_tables();
  const std::shared_ptr<const tag::ProjectileTag>* found = tables.projectiles.find(request.definition);
  const std::shared_ptr<const ProjectileAppearance>* found_look = tables.appearances.find(request.definition);
  if (found == nullptr || found_look == nullptr || *found == nullptr || *found_look == nullptr) {
    return std::unexpected(EngineError{fmt::format("proj {} (or its obje) not loaded", fourcc(request.definition)),
                                       kProjectileNotLoadedSite});
  }
  const std::shared_ptr<const tag::ProjectileTag> definition = *found;
  const std::shared_ptr<const ProjectileAppearance> look = *found_look;
  const tag::ProjectileTag& p = *definition;
  const common::Bytes bytes(p.kept.data(), p.kept.size());
  const std::uint32_t flags = p.header_word;
  EngineRng rng = host.rng();

  if ((flags & kAutoTarget) != 0) {
    auto target = find_auto_target(host, bytes, request.point);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!*target) return std::optional<std::uint32_t>{};
    request.target = **target;
  }

  if (refused_by_budget(host.projectile_id_usage().count, flags, has_effects(p, *look))) {
    return std::optional<std::uint32_t>{};
  }

  const std::optional<common::TagId>& object_id = p.object();
  if (!object_id) {
    return std::unexpected(EngineError{fmt::format("proj {} has no obje", fourcc(p.tag_id)), kProjectileNoObjectSite});
  }
  if (!tables.objects.contains(*object_id)) {
    return std::unexpected(EngineError{fmt::format("obje {} not loaded", fourcc(*object_id)), kProjectileNoObjectSite});
  }
  const std::optional<common::TagId>& collection = p.collection();
  if (!collection) {
    return std::unexpected(EngineError{fmt::format("proj {} has no collection", fourcc(p.tag_id)), kProjectileNoCollectionSite});
  }

  // Where it starts: at the target monster, on the media surface.
  WorldPoint position = request.point;
  if ((flags & kStartAtTarget) != 0 && request.target != kNoRequestIndex) {
    if (const auto at = host.aim_point(request.target)) position = *at;
  }
  const WorldPoint lightning_start = position;
  if ((flags & kOnMediaSurface) != 0) {
    position.z = static_cast<std::int16_t>(host.terrain_cell(position.x, position.y).flags);
  }

  // The engine object first: its draws come before the projectile's own.
  const std::uint64_t packed = packed_body_fields(look->object_flags(), look->words[0], static_cast<std::int16_t>(look->words[1]));
  BodyRecord body = host.new_model_record(packed, *collection, 0, position);

  const std::int32_t scale = ranged(rng, static_cast<std::int16_t>(look->words[2]), static_cast<std::int16_t>(look->words[3]), kScaleSite);
  body.scale = scale;
  const std::int32_t speed = ranged(rng, word(bytes, 32), word(bytes, 34), kSpeedSite);
  std::array<std::int32_t, 3> velocity{};
  for (std::size_t k = 0; k < 3; ++k) velocity[k] = math::wrap_mul_i32(request.direction[k], speed) >> 8;
  if (const std::int32_t e = word(bytes, 36); e > 0) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint64_t r = engine_random(rng, kErrorSites[k]);
      velocity[k] = math::wrap_add_i32(velocity[k], -e + static_cast<std::int32_t>((r * static_cast<std::uint64_t>(2 * e + 1)) >> 16));
    }
  }
  if ((flags & kAddDrift) != 0) {
    if (const auto drift = host.optional_point()) {
      for (std::size_t k = 0; k < 3; ++k) velocity[k] = math::wrap_add_i32(velocity[k], static_cast<std::int16_t>((*drift)[k]));
    }
  }

  std::int32_t ground_offset = 0;
  if ((look->object_flags() & kMeasuresGround) != 0) {
    const std::int32_t h = host.surface_height(position.x, position.y, 0);
    if ((look->object_flags() & kVoidModelGround) != 0 && h == kVoidHeight) {
      auto model = host.model_height(position.x, position.y);
      if (!model) return std::unexpected(std::move(model.error()));
      ground_offset = *model ? position.z - **model : kNoVoidModelHeight;
    } else {
      ground_offset = position.z - h;
    }
  }

  body.kind = kProjectileClass;
  body.core_tag = host.keyed_value(*collection);

  const auto lifetime = static_cast<std::uint16_t>(ranged(rng, word(bytes, 80), word(bytes, 82), kLifetimeSite));
  const bool no_lifetime = word(bytes, 80) == 0 && word(bytes, 82) == 0;
  auto record_flags = static_cast<std::uint16_t>(request.flags & ~kRequestReplaced);
  const auto delay = static_cast<std::uint16_t>(ranged(rng, word(bytes, 132), word(bytes, 134), kDelaySite));

  ProjectileRecord record;
  FlyingRecord& flight = record.flight;
  if ((flags & kKeepHorizontalSpeed) != 0) {
    const auto vx = static_cast<std::int16_t>(velocity[0]);
    const auto vy = static_cast<std::int16_t>(velocity[1]);
    flight.horizontal_speed = rounded_root(static_cast<std::uint64_t>(std::int64_t{vx} * vx + std::int64_t{vy} * vy));
  }
  if ((request.flags & kRequestTargetPoint) != 0) {
    flight.has_target_point = 1;
    flight.target_point = request.target_point;
  }

  std::uint32_t object_flags = body.object_flags;
  if ((flags & kSetsFlag2000) != 0) object_flags |= 0x2000;
  if ((flags & kSetsFlag1000) != 0) object_flags |= 0x1000;
  if ((flags & kOnMediaSurface) != 0) object_flags |= 0x4004000;
  object_flags &= ~std::uint32_t{0x110};
  if ((flags & kHeavy) != 0) object_flags &= ~std::uint32_t{0xC0};
  body.object_flags = object_flags;

  const std::int32_t start_value = ranged(rng, word(bytes, 76), word(bytes, 78), kStartValueSite);
  const auto sequence = static_cast<std::uint32_t>(static_cast<std::int32_t>(p.sequence()));
  const std::optional<SequenceEntry> entry = host.sequence_entry(*collection, sequence);
  const std::uint32_t mode = (flags & kEventMode) != 0 ? 8 : 11;
  if (auto started = set_object_sequence(body, entry ? &*entry : nullptr, sequence, start_value, mode, rng); !started) {
    return std::unexpected(std::move(started.error()));
  }

  const std::uint8_t k = body.model_state;
  if (delay != 0) body.model_state = kWaitingState;

  if ((flags & kRandomMirror) != 0 && odd_draw(rng, kMirrorSite)) body.object_flags |= 0x80000;
  if ((flags & kRandomFlips) != 0) {
    if (odd_draw(rng, kFirstFlipSite)) body.object_flags |= 0x20000;
    if ((flags & kNoSecondFlip) == 0 && odd_draw(rng, kSecondFlipSite)) body.object_flags |= 0x40000;
  }
  if ((flags & kSetsFlag8000) != 0) body.object_flags |= 0x8000;
  if (no_lifetime) record_flags |= kRecordNoLifetime;
  if (const std::int16_t event = word(bytes, 50); event == 8 || event == 9) body.object_flags |= 0x400000;

  // Owner.
  std::uint32_t owner_object = 0xFFFFFFFF;
  std::uint16_t owner_word = 0xFFFF;
  std::uint16_t owner_player = 0xFFFF;
  if (request.owner != kNoRequestIndex) {
    const std::optional<HostMonsterSummary> owner = host.monster_summary(request.owner);
    if (!owner) {
      return std::unexpected(EngineError{fmt::format("owner monster {} not modelled", request.owner), kOwnerNotModelledSite});
    }
    if ((owner->flags & (1u << 28)) != 0) record_flags |= 0x20;
    if ((owner->flags2 & (1u << 12)) != 0) record_flags |= 0x40;
    if ((owner->flags2 & (1u << 1)) != 0) record_flags |= 0x80;
    owner_object = owner->model_handle;
    owner_word = owner->statistics_row;
    owner_player = owner->owner;
  }

  // Parent object: its shape state.
  if (request.parent_object != kNoParentObject) {
    if (const std::optional<ObjectSnapshot> parent = host.object_snapshot(request.parent_object)) {
      const BodyRecord& from = parent->body;
      if ((flags & kInheritShape) != 0 && from.collection_id == body.collection_id) {
        body.sequence_index = from.sequence_index;
        body.frame = from.frame;
        body.core_tag = from.core_tag;
      }
      if (from.collection_id == body.collection_id && from.sequence_index == body.sequence_index) {
        body.tick_phase = from.tick_phase;
        body.ticks_per_frame = from.ticks_per_frame;
      }
    }
  }

  if (request.target != kNoRequestIndex) {
    const std::optional<HostMonsterSummary> target = host.monster_summary(request.target);
    if (!target) {
      return std::unexpected(EngineError{fmt::format("target monster {} not modelled", request.target), kTargetNotModelledSite});
    }
    flight.target_id = static_cast<std::uint16_t>(target->id);
    if (target->id != 0) flight.target_kind = kFlightTargetMonster;
  }

  if (request.parent_record != kNoRequestIndex) {
    const std::optional<ProjectileSummary> parent = host.projectile_summary(static_cast<std::int16_t>(request.parent_record));
    if (!parent) {
      return std::unexpected(
          EngineError{fmt::format("parent record {} not modelled", request.parent_record), kParentRecordNotModelledSite});
    }
    record_flags |= parent->record_flags & 0xE0;
    if (request.target == kNoRequestIndex) {
      flight.target_kind = parent->target_kind;
      flight.target_id = parent->target_id;
    }
    flight.ownership = parent->ownership;
  } else {
    flight.ownership = {request.owner, owner_word, owner_player, request.ownership};
  }

  if ((flags & kMarksTarget) != 0 && flight.target_kind == kFlightTargetMonster) {
    host.mark_monster(static_cast<std::uint16_t>(flight.target_id));
  }
  if ((request.flags & kRequestStartsWaiting) != 0) body.model_state = kWaitingState;
  if ((request.flags & kRequestStartsInStateFour) != 0) body.model_state = kStateFour;

  const bool lightning = (flags & kLightning) != 0;
  if (lightning) {
    LightningRequest bolt;
    bolt.definition = read_tag_ref(bytes, 52);
    const std::uint16_t owner_index = flight.ownership[0];
    if (owner_index != kNoRequestIndex && host.monster_summary(owner_index)) bolt.source = static_cast<std::int16_t>(owner_index);
    bool made_bolt = true;
    if (flight.target_kind == kFlightTargetMonster) {
      const std::optional<std::uint64_t> index = host.monster_index(flight.target_id);
      if (!index || !host.monster_summary(static_cast<std::uint16_t>(*index))) {
        return std::unexpected(
            EngineError{fmt::format("lightning target {} not modelled", flight.target_id), kLightningTargetNotModelledSite});
      }
      bolt.target = static_cast<std::int16_t>(*index);
      bolt.to = lightning_start;  // the bolt follows the target
    } else if ((request.flags & kRequestTargetPoint) != 0) {
      bolt.to = request.target_point;
    } else {
      made_bolt = false;
    }
    if (made_bolt) {
      bolt.from = lightning_start;
      auto started = host.start_lightning(bolt);
      if (!started) return std::unexpected(std::move(started.error()));
      flight.lightning_result = started->made ? 1 : 0;
      flight.lightning_handle = started->handle;
    }
  }

  const EngineResult<std::int32_t> weather = host.particle_intensity(position);
  if (!weather) return std::unexpected(weather.error());
  flight.start_weather = static_cast<std::uint16_t>(*weather);
  record_flags |= static_cast<std::uint16_t>((flags >> 29) & 1);

  if (k == kModelStateNormal) {
    std::optional<std::array<std::int16_t, 3>> key;
    if (body.sequence_index != kNoSequenceIndex) {
      if (const auto current = host.sequence_entry(body.collection_id, body.sequence_index)) key = current->key_values;
    }
    for (std::size_t a = 0; a < 3; ++a) {
      const std::int32_t offset = key ? (*key)[a] : static_cast<std::int16_t>(look->shading[a]);
      flight.extents[a] = scaled_offset(offset, scale);
    }
  }

  // The record.
  record.tag_id = p.tag_id;
  record.x = position.x;
  record.y = position.y;
  record.z = position.z;
  for (std::size_t a = 0; a < 3; ++a) record.velocity[a] = static_cast<std::int16_t>(velocity[a]);
  record.facing = request.facing;
  record.owner_index = static_cast<std::int16_t>(flight.ownership[0]);
  record.object = body.model_handle;
  record.flags = body.object_flags;
  record.state = body.model_state;
  flight.elevation = request.elevation;
  flight.ignored_object = owner_object;
  flight.ground_offset = static_cast<std::int16_t>(ground_offset);
  flight.shape_flags = static_cast<std::uint16_t>(body.object_flags & 0x1F0);
  flight.no_shape_collisions = (body.object_flags >> 15) & 1;
  flight.media_ground = (body.object_flags >> 12) & 1;
  flight.record_flags = record_flags;
  flight.lifetime = lifetime;
  flight.delay = delay;
  flight.trail_rate = static_cast<std::uint16_t>(word(bytes, 84));
  flight.critical = host.flight_flag() ? 1 : 0;
  record.body = std::move(body);

  const std::uint32_t serial = host.add_projectile(record);
  ProjectileTarget launch;
  launch.definition = p.tag_id;
  launch.object = record.body.model_handle;
  launch.identifier = static_cast<std::uint16_t>(record.body.serial_word);
  launch.point = EventPoint{position.x, position.y, position.z};
  launch.facing = request.facing;
  launch.velocity = record.velocity;
  host.set_projectile_target(static_cast<std::int32_t>(serial), launch);

  const bool instant = (flags & kInstantHit) != 0;
  if ((flags & kDetonatesAtOnce) == 0 && !instant) {
    if (lightning && flight.lightning_result == 0) {
      host.delete_projectile(static_cast<std::int32_t>(serial));
      return std::optional<std::uint32_t>{};
    }
    return std::optional<std::uint32_t>{serial};
  }
  if ((flags & kDetonatesAtOnce) != 0 || flight.target_kind == kFlightTargetMonster) {
    auto detonated = host.detonate_projectile(serial);
    if (!detonated) return std::unexpected(std::move(detonated.error()));
  }
  host.delete_projectile(static_cast<std::int32_t>(serial));
  return std::optional<std::uint32_t>{};
}

}  // namespace tamarack::sim
