#include "tamarack/sim/unit_hit_points.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_seams.hpp"
#include "tamarack/sim/projectile_groups.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint64_t kFireDeathOffset = 60;
constexpr std::uint64_t kViolentDeathOffset = 404;
constexpr std::uint64_t kOrdinaryDeathOffset = 420;

constexpr std::uint16_t kDamageGroupShapeEvents = 0x0200;
constexpr std::uint16_t kDamageTypeViolentDeath = 8;
constexpr std::int32_t kDeathImpulseCap = 256;

constexpr std::uint8_t kDeathModeHeld = 11;
constexpr std::uint8_t kDeathModeThirteen = 13;

// A tag reference as stored; all ones is none, and so is a field the tag is too short for.
std::optional<common::TagId> death_group_at(const std::vector<std::uint8_t>& raw, std::uint64_t offset) noexcept {
  if (raw.size() < offset + 4) return std::nullopt;
  const common::TagId id = common::TagId::from_bytes(raw.data() + offset);
  if (id.be() == 0xFFFFFFFFu) return std::nullopt;
  return id;
}

// The group id as a u32 whose lowest byte is the reference's first.
std::uint32_t group_number(common::TagId group) noexcept {
  const auto& b = group.bytes();
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}

std::optional<std::uint64_t> engine_monster_with_id(const EngineWorld& engine, std::uint32_t id) noexcept {
  for (std::uint64_t i = 0; i < engine.monsters.size(); ++i) {
    if (std::uint32_t{engine.monsters[i].id} == id) return i;
  }
  return std::nullopt;
}

std::optional<DeathGroups> class_death_groups(const SimWorld& world, std::uint32_t unit_id) {
  const MonsterExtras* extras = world.monster_extras.find(unit_id);
  if (extras == nullptr) return std::nullopt;
  const auto found = world.unit_classes.find(extras->unit_tag);
  if (found == world.unit_classes.end() || !found->second.death_groups_described) return std::nullopt;
  const UnitClassRecord& record = found->second;
  return DeathGroups{record.ordinary_death_group, record.violent_death_group, record.fire_death_group};
}

}  // namespace

DeathGroups definition_death_groups(const MonsterDefinition& definition) noexcept {
  return DeathGroups{death_group_at(definition.raw, kOrdinaryDeathOffset),
                     death_group_at(definition.raw, kViolentDeathOffset),
                     death_group_at(definition.raw, kFireDeathOffset)};
}

std::optional<common::TagId> choose_death_group(const DeathGroups& groups, std::uint8_t animation_code) noexcept {
  switch (animation_code) {
    case kDeathOrdinary:
      return groups.ordinary ? groups.ordinary : groups.violent;
    case kDeathViolent:
      return groups.violent ? groups.violent : groups.ordinary;
    case kDeathFire:
      return groups.fire;
    default:
      return std::nullopt;
  }
}

std::uint32_t death_group_flags(const tag::DamageDefinition& definition, std::uint8_t animation_code) noexcept {
  const std::uint16_t type = definition.type();
  std::uint32_t flags = (definition.flags() & kDamageGroupShapeEvents) != 0 ? kGroupShapeEvents : 0;
  if (type == kDamageTypeUnitsOnly) flags |= kGroupSkipHeavy;
  if (type == kDamageTypeViolentDeath || (type == kDamageTypeFire && animation_code != kDeathFire)) {
    flags |= kGroupStateFour;
  }
  return flags;
}

std::int32_t death_group_impulse(const tag::DamageDefinition& definition, std::int32_t amount) noexcept {
  if ((definition.flags() & kDamageArea) != 0) return 0;
  return std::min(math::asr_i32(math::wrap_mul_i32(definition.impulse_factor(), amount), 12), kDeathImpulseCap);
}

EngineResult<void> spawn_death_group(SimWorld& world, std::uint32_t tick, std::uint32_t unit_id,
                                     std::uint8_t animation_code, const tag::DamageDefinition& definition,
                                     std::int32_t amount, const std::optional<WorldPoint>& point, bool engine_monster,
                                     DeathGroupHostValue) {
  const EngineWorld& engine = world.engine;
  const std::optional<std::uint64_t> monster = engine_monster_with_id(engine, unit_id);
  std::optional<DeathGroups> groups;
  if (engine_monster && unit_id != 0 && monster) {
    groups = definition_death_groups(monster_definition(engine, *monster));
  } else {
    groups = class_death_groups(world, unit_id);
  }
  if (!groups) return {};
  const std::optional<common::TagId> group = choose_death_group(*groups, animation_code);
  if (!group) return {};

  if (!monster) {
    return std::unexpected(EngineError{
        fmt::format("death group {}: unit {} has no engine object", group_number(*group), unit_id), kDeathGroupSite});
  }
  const std::optional<ObjectSnapshot> snapshot = monster_state_snapshot(world, engine.monsters[*monster].id);
  if (!point) {
    return std::unexpected(EngineError{
        fmt::format("death group {}: the damage point is not modelled", group_number(*group)), kDeathGroupSite});
  }

  std::uint32_t group_flags = death_group_flags(definition, animation_code);
  if (engine_monster && unit_id != 0) {
    const Monster& m = engine.monsters[*monster];
    if (m.motion_mode == kDeathModeThirteen && (m.flags & bit(25)) == 0) {
      group_flags |= kGroupGlobalMembers | kGroupTargetPoint;
    } else if (m.motion_mode == kDeathModeHeld) {
      group_flags |= kGroupTargetPoint;
    }
  }

  GroupRequest request;
  request.flags = group_flags;
  request.group = *group;
  request.source_object = snapshot ? snapshot->body.model_handle : 0xFFFFFFFFu;
  request.point = *point;
  request.aim_length = death_group_impulse(definition, amount);
  // The engine-monster flag marks the launch as the engine's own, as the unit hit passes it on.
  FlightHost host(world, static_cast<std::int32_t>(tick), engine_monster ? 1 : 0);
  return new_projectile_group(host, request);
}

}  // namespace tamarack::sim
