#include "tamarack/sim/initial_inventory.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/artifact_switch.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/pick_up.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kInitialPerObjectVersion = 1721;
constexpr std::uint8_t kInitialKeepsInventory = 0x20;    // 'mons' byte 1
constexpr std::uint64_t kInitialBaseFormAt = 548;        // 'mons' byte: 0x02 ends in the base form
constexpr std::uint8_t kInitialEndsInBaseForm = 0x02;
constexpr std::uint32_t kInitialExclusiveInHand = 0x20;  // artifact flag

std::int16_t initial_monster_id(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("initial inventory of a monster past the list");
  return static_cast<std::int16_t>(world.monsters[monster].id);
}

// The position of the flight record with the id in the world's list.
std::optional<std::size_t> initial_flight_position(const EngineWorld& world, std::uint32_t id) {
  const auto& records = world.projectile_list.records;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (records[k].id == id) return k;
  }
  return std::nullopt;
}

// Makes one object of the projectile at the monster and has the monster pick it up; an object it
// cannot take leaves nothing behind.
EngineResult<void> initial_give_object(EngineWorld& world, std::uint64_t monster, common::TagId projectile,
                                       EngineHost& host) {
  const Monster& m = world.monsters[monster];
  ProjectileRequest request;
  request.definition = projectile;
  request.point = WorldPoint{m.x, m.y, m.body.height};
  request.owner = static_cast<std::uint16_t>(monster);
  // Made at rest at the monster's feet: an object still in flight could not be picked up.
  request.flags = kRequestStartsInStateFour;
  const auto made = new_projectile(host, request);
  if (!made) return std::unexpected(made.error());
  if (!*made) return {};
  const std::optional<std::size_t> at = initial_flight_position(world, **made);
  if (!at) {
    return std::unexpected(EngineError{fmt::format("initial inventory: record {} of {} has no object", **made,
                                                   common::fourcc_display(projectile)),
                                       kInitialInventoryRecordSite});
  }
  const bool per_object = world.gameplay_version >= kInitialPerObjectVersion;
  const ProjectileRecord& record = world.projectile_list.records[*at];
  if (record.state == kObjectGone) {
    return per_object ? settle_initial_inventory(world, monster, host) : EngineResult<void>{};
  }
  const std::uint32_t object = record.body.model_handle;
  const std::uint16_t flight_id = record.id;
  const auto taken = could_pick_up(world, monster, static_cast<std::int32_t>(object), record.body.serial_word, host);
  if (!taken) return std::unexpected(taken.error());
  if (*taken == 0) {
    if (const auto still = initial_flight_position(world, flight_id)) record_list_remove(world.projectile_list, *still);
    destroy_object(world, object);
    return {};
  }
  return per_object ? settle_initial_inventory(world, monster, host) : EngineResult<void>{};
}

}  // namespace

EngineResult<void> give_initial_inventory(EngineWorld& world, std::uint64_t monster, common::TagId group,
                                          EngineHost& host) {
  initial_monster_id(world, monster);
  const auto* found = world.tag_tables.projectile_groups.find(group);
  if (found == nullptr || *found == nullptr) {
    return std::unexpected(EngineError{
        fmt::format("prgr {} (an initial inventory) not loaded", common::fourcc_display(group)), kInitialInventoryGroupSite});
  }
  // Held apart from the table, which the pick-ups may change.
  const std::shared_ptr<const tag::ProjectileGroup> kept = *found;
  EngineRng rng = host.rng();
  for (const tag::ProjectileGroupPart& part : kept->parts) {
    const common::Bytes bytes(part.bytes.data(), part.bytes.size());
    const auto [lower, delta] = tag::prgr_part_count_range(bytes);
    std::int32_t count = lower;
    if (delta > 0) {
      count += static_cast<std::int32_t>((std::uint64_t{engine_random(rng, kInitialInventoryCountSite)} *
                                          static_cast<std::uint64_t>(delta)) >> 16);
    }
    if (part.primary) {
      const std::uint16_t chance = tag::prgr_part_chance(bytes);
      for (std::int32_t k = 0; k < count; ++k) {
        const std::uint32_t draw = engine_random(rng, kInitialInventoryChoiceSite);
        const std::optional<common::TagId>& chosen = chance < draw ? part.alternative : part.primary;
        if (!chosen) continue;
        if (auto given = initial_give_object(world, monster, *chosen, host); !given) return given;
      }
    }
    if (world.gameplay_version < kInitialPerObjectVersion) {
      if (auto settled = settle_initial_inventory(world, monster, host); !settled) return settled;
    }
  }
  return {};
}

EngineResult<void> settle_initial_inventory(EngineWorld& world, std::uint64_t monster, EngineHost& host) {
  const std::int16_t monster_id = initial_monster_id(world, monster);
  const AttackAiState* record = attack_ai_record(world, monster);
  const std::uint64_t base = record != nullptr && record->definition_override ? *record->definition_override
                                                                               : world.monsters[monster].definition_index;
  if (base >= world.definitions.size()) common::broken_invariant("initial inventory of a monster without a definition");
  const common::Bytes tag(world.definitions[base].raw);
  if ((common::be_or_zero<std::uint8_t>(tag, 1) & kInitialKeepsInventory) == 0) return {};
  if (record == nullptr || record->inventory_count == 0 || record->object_in_hand == -1) return {};
  const std::int16_t in_hand = record->object_in_hand;
  const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(in_hand));
  const auto object = std::find_if(world.map_items.begin(), world.map_items.end(),
                                   [wide](const EngineObject& o) { return o.object_id() == wide; });
  if (object == world.map_items.end()) {
    return std::unexpected(EngineError{
        fmt::format("monster {}: the carried object {} isn't a projectile's at rest", monster_id, in_hand),
        kInitialInventoryHandSite});
  }
  const auto artifact = resolve_projectile_artifact(world, object->tag_id);
  if (!artifact) return std::unexpected(artifact.error());
  if (!*artifact) return {};
  const bool base_form = tag.size() > kInitialBaseFormAt && (tag[kInitialBaseFormAt] & kInitialEndsInBaseForm) != 0 &&
                         world.gameplay_version >= kInitialPerObjectVersion;
  const bool exclusive = (common::be_or_zero<std::uint32_t>((*artifact)->bytes, 0) & kInitialExclusiveInHand) != 0;
  if (!base_form && exclusive) return {};
  attack_ai_state_mut(world, monster).object_in_hand = -1;
  return switch_monster_artifact(world, monster, kSwitchToBase, 0, host);
}

}  // namespace tamarack::sim
