#include "tamarack/sim/engine_damage.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_damage.hpp"
#include "tamarack/sim/monster_deaths.hpp"
#include "tamarack/sim/projectile_support.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint64_t kDamageDeathGroupAt = 404;
constexpr std::uint64_t kDamageSecondDeathGroupAt = 420;
constexpr std::uint64_t kDamageAmmunitionAt = 492;
constexpr std::uint64_t kDamageFollowUpAt = 120;
constexpr std::uint64_t kDamageClassAt = 50;
constexpr std::uint32_t kDamageQuietStone = 0x2000000;  // behaviour flag: no stone-death effects
constexpr std::uint8_t kDamageStoneMode = 13;
constexpr std::uint8_t kDamageFallMode = 11;
constexpr std::uint32_t kDamageStoneRequest = 0x14;
constexpr std::uint32_t kDamageFallRequest = 0x10;
constexpr std::int32_t kDamageDeathSpeed = 40;
constexpr std::uint32_t kDamageShapeClassOnly = 0x40000;
constexpr std::uint16_t kDamageMemberOwnership = 256;
constexpr std::uint32_t kDamageHeightSite = 13;
constexpr std::uint32_t kDamageSpreadFirstSite = 17;
constexpr std::uint32_t kDamageSpreadSecondSite = 16;
constexpr std::uint32_t kDamageStaggerSite = 12;
constexpr std::uint32_t kDamageStaggerTicks = 30;
constexpr std::size_t kDamageInventorySlots = 9;
constexpr std::uint32_t kDamageNeutralControl = 0x10000000;  // state flag
constexpr std::uint32_t kDamageConverted = 0x20000000;       // behaviour flag
constexpr std::int32_t kDamageConvertedVersion = 1721;
constexpr std::uint32_t kDamageLossHitFlags = 0x2800;
constexpr std::uint32_t kDamageLossNoCredit = 0x1000;

bool damage_shape_class(std::int16_t projectile_class) noexcept { return projectile_class == 8 || projectile_class == 9; }

std::int16_t damage_projectile_class(const tag::ProjectileTag& definition) {
  return common::be_or_zero<std::int16_t>(common::Bytes(definition.kept.data(), definition.kept.size()),
                                          kDamageClassAt);
}

const tag::ProjectileTag* damage_find_projectile(EngineHost& host, common::TagId id) {
  const std::shared_ptr<const tag::ProjectileTag>* found = host.tag_tables().projectiles.find(id);
  return found == nullptr ? nullptr : found->get();
}

std::int32_t damage_spread_share(std::uint32_t draw, std::int32_t spread) {
  return static_cast<std::int32_t>((std::int64_t{draw} * 2 * std::int64_t{spread}) >> 16);
}

// Lets one carried object go; clears the slot when the object left the monster.
EngineResult<bool> damage_let_go(EngineHookContext& context, const ProjectileSpawnRequest& request,
                                 std::int16_t object) {
  return release_held_object(context, request, object, HeldRelease::RemoveItem);
}

}  // namespace

ProjectileSpawnRequest monster_death_request(const Monster& monster, common::TagId group) {
  ProjectileSpawnRequest request;
  if (monster.motion_mode == kDamageStoneMode && (monster.flags2 & kDamageQuietStone) == 0) {
    request.flags = kDamageStoneRequest;
  } else if (monster.motion_mode == kDamageFallMode) {
    request.flags = kDamageFallRequest;
  }
  request.group = group;
  request.parent_object = monster.body.model_handle;
  request.source_object = monster.body.model_handle;
  request.point = WorldPoint{monster.x, monster.y, monster.body.height};
  request.aim_length = kDamageDeathSpeed;
  request.owner = kNoRequestIndex;
  request.direction = {};
  return request;
}

EngineResult<void> start_monster_effects(EngineWorld& world, std::uint64_t monster,
                                         std::optional<MonsterMapRecord> kill_extra, EngineRng rng) {
  if (monster >= world.monsters.size()) common::broken_invariant("monster death at load: monster past the list");
  const MonsterDefinition& definition = world.definitions.at(effective_definition_index(world, monster));
  const common::Bytes tag(definition.raw);
  std::optional<common::TagId> group = read_tag_ref(tag, kDamageDeathGroupAt);
  if (!group) group = read_tag_ref(tag, kDamageSecondDeathGroupAt);
  const std::optional<common::TagId> ammunition = read_tag_ref(tag, kDamageAmmunitionAt);
  const std::uint32_t definition_flags = definition.flags;
  const Monster& m = world.monsters[monster];
  ProjectileSpawnRequest request = monster_death_request(m, group.value_or(common::TagId{}));

  if (group) {
    EngineWorldHost host(world, rng);
    if (auto spawned = new_projectile_group(host, request); !spawned) return spawned;
  }
  {
    const Monster& now = world.monsters[monster];
    if ((now.flags2 & kDamageQuietStone) == 0 && now.motion_mode == kDamageStoneMode &&
        world.tag_tables.projectile_groups.contains(kStoneDeathGroup)) {
      ProjectileSpawnRequest stone = request;
      stone.group = kStoneDeathGroup;
      EngineWorldHost host(world, rng);
      if (auto spawned = new_projectile_group(host, stone); !spawned) return spawned;
    }
  }

  const std::int8_t consumed = monster < world.attack_ai_records.size() ? world.attack_ai_records[monster].consumed_count
                                                                         : std::int8_t{0};
  {
    EngineWorldHost host(world, rng);
    const auto released = release_projectiles(host, definition_flags, ammunition, consumed, request, 0);
    if (!released) return std::unexpected(released.error());
    if (*released) attack_ai_state_mut(world, monster).consumed_count = 0;
  }

  EngineHookContext context{world, world.pending_commands ? &*world.pending_commands : nullptr, rng, nullptr, monster,
                            0};
  if (monster < world.attack_ai_records.size()) {
    const std::int16_t in_hand_at_start = world.attack_ai_records[monster].object_in_hand;
    for (std::size_t k = 0; k < kDamageInventorySlots; ++k) {
      const AttackAiState& record = attack_ai_state_mut(world, monster);
      if (static_cast<std::int32_t>(k) >= record.inventory_count) break;
      const std::int16_t object = record.inventory[k];
      if (object == -1 || object == record.object_in_hand) continue;
      const auto gone = damage_let_go(context, request, object);
      if (!gone) return std::unexpected(gone.error());
      if (*gone) attack_ai_state_mut(world, monster).inventory[k] = -1;
    }
    const std::int16_t in_hand = attack_ai_state_mut(world, monster).object_in_hand;
    if (in_hand_at_start != -1 && in_hand != -1) {
      const auto gone = damage_let_go(context, request, in_hand);
      if (!gone) return std::unexpected(gone.error());
      if (*gone) attack_ai_state_mut(world, monster).object_in_hand = -1;
    }
  }

  return kill_monster(context, kill_extra.value_or(MonsterMapRecord{}));
}

EngineResult<bool> release_projectiles(EngineHost& host, std::uint32_t definition_flags,
                                       std::optional<common::TagId> ammunition, std::int16_t count,
                                       const ProjectileSpawnRequest& request, std::uint32_t follow_up_mask) {
  if (!ammunition) return false;
  if ((definition_flags & kDamageShapeClassOnly) != 0) {
    const tag::ProjectileTag* definition = damage_find_projectile(host, *ammunition);
    if (definition == nullptr || !damage_shape_class(damage_projectile_class(*definition)) ||
        (request.flags & kSpawnShapeClass) == 0) {
      return false;
    }
  }
  for (std::int16_t n = 0; n < count; ++n) {
    const auto made = spawn_released_projectile(host, request, *ammunition);
    if (!made) return std::unexpected(made.error());
    if ((made->created_flags & follow_up_mask) == 0) continue;
    ProjectileRecord* record = host.projectile_mut(static_cast<std::int32_t>(made->projectile_index));
    if (record == nullptr) continue;
    const tag::ProjectileTag* definition = damage_find_projectile(host, record->tag_id);
    if (definition == nullptr) continue;
    const common::Bytes bytes(definition->kept.data(), definition->kept.size());
    if (!read_tag_ref(bytes, kDamageFollowUpAt)) continue;
    if (record->state == kModelStateNoBody) {
      return std::unexpected(EngineError{fmt::format("sub_50e840: record {} has no object", made->projectile_index),
                                         kReleaseRecordWithoutObjectSite});
    }
    record->flight.follow_up = 1;
  }
  return true;
}

EngineResult<ReleasedProjectile> spawn_released_projectile(EngineHost& host, const ProjectileSpawnRequest& request,
                                                           common::TagId projectile) {
  const tag::ProjectileTag* definition = damage_find_projectile(host, projectile);
  if (definition == nullptr) {
    return std::unexpected(EngineError{fmt::format("proj {} not loaded", common::fourcc_display(projectile)),
                                       kMemberNotLoadedSite});
  }
  const std::optional<ObjectSnapshot> source = host.object_snapshot(request.source_object);
  if (!source || source->body.model_state == kModelStateNoBody) {
    return std::unexpected(EngineError{fmt::format("group source object {} not modelled", request.source_object),
                                       kGroupSourceNotModelledSite});
  }
  EngineRng rng = host.rng();
  const std::uint32_t height_draw = engine_random(rng, kDamageHeightSite);

  WorldPoint start;
  if ((request.flags & kSpawnLocationGiven) != 0) {
    start = request.point;
  } else {
    const std::array<std::int16_t, 3> key = group_source_key_point(host, *source);
    const std::int32_t spread = key[0];
    start.x = source->x;
    start.y = source->y;
    if (spread > 0) {
      const std::uint32_t first = engine_random(rng, kDamageSpreadFirstSite);
      const std::uint32_t second = engine_random(rng, kDamageSpreadSecondSite);
      start.x = math::wrap_add_i32(start.x, damage_spread_share(second, spread));
      start.y = math::wrap_add_i32(start.y, damage_spread_share(first, spread));
    }
    start.x = math::wrap_sub_i32(start.x, spread);
    start.y = math::wrap_sub_i32(start.y, spread);
    const auto span = static_cast<std::int16_t>(key[2] - key[1]);
    const auto share = static_cast<std::int32_t>((height_draw >> 9) | 0x80);
    start.z = math::wrap_add_i32(math::wrap_add_i32(source->height, 2 * std::int32_t{key[1]}),
                                 math::wrap_mul_i32(share, span) >> 8);
  }

  ProjectileRequest member;
  member.definition = projectile;
  member.parent_object = request.parent_object;
  member.facing = static_cast<std::uint16_t>(source->value);
  member.elevation = 0;
  member.ownership = kDamageMemberOwnership;
  member.point = start;
  member.direction = group_member_direction(request, start);
  auto flags = group_member_flags(host.tag_tables(), request, *definition, member.definition);
  if (!flags) return std::unexpected(std::move(flags.error()));
  member.flags = *flags;
  group_member_owner(host, request, *source, member);

  auto made = new_projectile(host, member);
  if (!made) return std::unexpected(std::move(made.error()));
  ReleasedProjectile out;
  if (*made) {
    out.created_flags = 1;
    out.projectile_index = **made;
  }

  if ((request.flags & kSpawnStagger) != 0 && (out.created_flags & 1) != 0) {
    const std::uint32_t r = engine_random(rng, kDamageStaggerSite);
    if (ProjectileRecord* record = host.projectile_mut(static_cast<std::int32_t>(out.projectile_index))) {
      record->flight.delay = static_cast<std::uint16_t>((r * kDamageStaggerTicks) >> 16);
      if (record->state != kModelStateNoBody) {
        record->state = 1;
        record->body.model_state = 1;
      }
    }
  }
  return out;
}

EngineResult<void> delete_object(EngineWorld& world, std::uint32_t identifier) {
  const auto found =
      std::ranges::find_if(world.map_items, [identifier](const MapItem& item) { return item.object_id() == identifier; });
  if (found == world.map_items.end()) {
    return std::unexpected(
        EngineError{fmt::format("delete_object: object {} isn't at rest", identifier), kDeleteObjectNotAtRestSite});
  }
  if (found->state == kModelStateNoBody) common::broken_invariant("delete_object: an object that is gone");
  world.map_items.erase(found);
  world.object_extras.erase(identifier);
  return {};
}

void record_kill_statistics(EngineWorld& world, std::uint64_t monster, std::int32_t value) {
  if (monster >= world.monsters.size()) return;
  Monster& m = world.monsters[monster];
  if ((m.flags & kDamageNeutralControl) == 0) {
    MonsterStatistic statistic;
    statistic.monster = monster;
    statistic.value = static_cast<std::int16_t>(value);
    statistic.killed = 1;
    statistic.hit_flags = m.flags2 & kDamageLossHitFlags;
    statistic.no_team_credit = m.flags2 & kDamageLossNoCredit;
    statistic.credit_attacker = 1;
    record_monster_statistic(world, statistic);
    return;
  }
  if (world.gameplay_version >= kDamageConvertedVersion) m.flags2 |= kDamageConverted;
  move_monster_entry(world.statistics, monster, 0, value);
}

}  // namespace tamarack::sim
