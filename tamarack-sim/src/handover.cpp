#include "tamarack/sim/handover.hpp"

#include <algorithm>

#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/world_queries.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

namespace {

constexpr std::int32_t kHandoverPlayerOrder = -1;
constexpr std::uint8_t kHandoverLoud = 0;
// Index of the projectile group among a decoded projectile's references (tag offset 16).
constexpr std::size_t kHandoverGroupReference = 1;
constexpr std::size_t kHandoverCollectionReference = 0;

}  // namespace

EngineResult<std::vector<std::uint64_t>> give_monsters_to_player(EngineWorld& engine, std::span<const std::uint16_t> ids,
                                                                 std::int32_t receiver, std::int32_t player) {
  const std::size_t limit = engine.gameplay_version < kGiveUnitsLimitVersion ? kGiveUnitsLimitOld : kGiveUnitsLimit;
  const std::vector<std::uint64_t> found = filter_valid_monster_ids(engine, ids, std::min(limit, ids.size()));
  const std::vector<std::uint64_t> given =
      select_monsters_for_player(engine, found, kHandoverPlayerOrder, static_cast<std::uint16_t>(player));
  for (const std::uint64_t m : given) {
    if (auto changed = detach_monster(engine, m, static_cast<std::int16_t>(receiver), kHandoverLoud); !changed) {
      return std::unexpected(std::move(changed.error()));
    }
  }
  return given;
}

std::optional<GroupRecord> advance_fade_record(EngineWorld& engine, std::uint16_t id) {
  std::vector<GroupRecord>& records = engine.group_records.records;
  const auto found = std::find_if(records.begin(), records.end(), [id](const GroupRecord& r) { return r.id == id; });
  if (found == records.end()) return std::nullopt;
  advance_sequence_frame(found->body, sequence_table_entry(engine, found->body.collection_id));
  if ((found->body.sequence_flags & kSequenceTimerRanOut) == 0) return std::nullopt;
  GroupRecord removed =
      record_list_remove_inline(engine.group_records, static_cast<std::size_t>(found - records.begin()));
  std::vector<std::uint32_t>& gone = engine.removed_record_ids;
  const auto at = std::lower_bound(gone.begin(), gone.end(), std::uint32_t{removed.id});
  if (at == gone.end() || *at != removed.id) gone.insert(at, removed.id);
  return removed;
}

std::vector<AmbientSoundPoint> collect_ambient_sound_points(
    std::span<const tag::MeshMarker> placements, std::span<const tag::MarkerPaletteEntry> definitions,
    const std::function<bool(common::TagId)>& has_ambient_sound) {
  std::vector<AmbientSoundPoint> out;
  std::uint16_t next_default = kFirstAmbientIdentifier;
  std::uint16_t serial = kFirstAmbientSerial;
  for (const tag::MeshMarker& placement : placements) {
    if (placement.marker_type != kAmbientSoundMarker) continue;
    const std::uint16_t default_identifier = next_default;
    if (placement.identifier == 0) next_default = static_cast<std::uint16_t>(next_default + 1);
    if (out.size() >= kMaxAmbientSoundPoints) continue;
    const std::int16_t index = placement.palette_index;
    if (index < 0 || static_cast<std::size_t>(index) >= definitions.size()) continue;
    if (!has_ambient_sound(definitions[static_cast<std::size_t>(index)].tag_id)) continue;
    serial = serial == 0xFFFF ? kFirstAmbientSerial : static_cast<std::uint16_t>(serial + 1);
    std::uint16_t identifier = placement.identifier != 0 ? placement.identifier : default_identifier;
    const bool taken = std::any_of(out.begin(), out.end(),
                                   [identifier](const AmbientSoundPoint& p) { return p.identifier == identifier; });
    if (taken) identifier = serial;
    out.push_back(AmbientSoundPoint{placement.x, placement.y, placement.height, identifier});
  }
  return out;
}

void preload_projectile_group(ProjectilePreloadCache& cache, const SimTagSource& tags, common::TagId id) {
  if (cache.groups.contains(id)) return;
  const auto bytes = tags.fetch(kClassProjectileGroup, id);
  if (!bytes) return;
  auto decoded = tag::projectile_group_decode(id, *bytes);
  if (!decoded) return;
  cache.groups.emplace(id, std::make_shared<const tag::ProjectileGroup>(std::move(*decoded)));
}

void preload_projectile(ProjectilePreloadCache& cache, const SimTagSource& tags, const ShadingLookup& shading,
                        common::TagId id) {
  if (cache.projectiles.contains(id)) return;
  const auto bytes = tags.fetch(kClassProjectile, id);
  if (!bytes) return;
  auto decoded = tag::projectile_decode(id, *bytes);
  if (!decoded) return;
  auto projectile = std::make_shared<const tag::ProjectileTag>(std::move(*decoded));
  if (const auto& group = projectile->references[kHandoverGroupReference]) {
    preload_projectile_group(cache, tags, *group);
  }
  if (const auto& object = projectile->object()) {
    if (const auto object_bytes = tags.fetch(kClassObject, *object)) {
      auto object_tag = tag::object_tag_decode(*object, *object_bytes);
      auto physics = tag::object_physics_decode(*object_bytes);
      if (object_tag && physics) {
        std::array<std::uint16_t, 3> extents{};
        const auto& collection = projectile->references[kHandoverCollectionReference];
        if (collection && shading) {
          const auto entry =
              pick_shading_entry(static_cast<std::uint16_t>(projectile->sequence()), shading(*collection));
          if (entry) {
            extents = {static_cast<std::uint16_t>(entry->key_x), static_cast<std::uint16_t>(entry->key_y),
                       static_cast<std::uint16_t>(entry->key_z)};
          }
        }
        const ObjectDefinition definition{std::move(*object_tag), std::move(*physics)};
        cache.objects.insert_or_assign(
            id, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(definition, extents)));
      }
    }
  }
  cache.projectiles.emplace(id, std::move(projectile));
}

}  // namespace tamarack::sim
