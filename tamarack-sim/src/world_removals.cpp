#include "tamarack/sim/world_removals.hpp"

#include <algorithm>
#include <iterator>
#include <span>

#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/tag_fields.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

namespace {

// Scenery flag: the object blocks the ground under it.
constexpr std::uint32_t kFootprintBlocksGround = 0x80;

template <typename Entry, typename Id>
bool erase_first(std::vector<Entry>& list, Id&& id_of, std::uint32_t id) {
  const auto at = std::ranges::find_if(list, [&](const Entry& e) { return id_of(e) == id; });
  if (at == list.end()) return false;
  list.erase(at);
  return true;
}

}  // namespace

bool projectile_definition_ignores_explosions(const EngineWorld& engine, common::TagId definition) noexcept {
  const auto* projectile = engine.tag_tables.projectiles.find(definition);
  if (projectile == nullptr || *projectile == nullptr) return false;
  const std::optional<common::TagId>& object = (*projectile)->object();
  if (!object) return false;
  const auto* found = engine.tag_tables.objects.find(*object);
  if (found == nullptr || *found == nullptr) return false;
  return ((*found)->physics.head[0] & kObjectIgnoresExplosions) != 0;
}

ProjectilePushFields projectile_push_fields(const tag::ProjectileTag& definition) noexcept {
  const std::uint64_t packed = tag_word_pair(std::span<const std::uint8_t>(definition.kept));
  return ProjectilePushFields{static_cast<std::int16_t>(packed & 0xFFFF), static_cast<std::uint16_t>(packed >> 32),
                              ((packed >> 16) & 1) != 0};
}

bool remove_engine_item(std::vector<ConvertedProjectile>& items, std::uint32_t id) {
  return erase_first(items, [](const ConvertedProjectile& c) { return c.body.model_handle; }, id);
}

bool remove_scenery_index_entry(std::vector<SceneryIndexEntry>& index, std::uint32_t object) {
  return erase_first(index, [](const SceneryIndexEntry& e) { return e.object; }, object);
}

bool remove_world_item(std::vector<MapItem>& items, std::uint32_t id) {
  return erase_first(items, [](const MapItem& item) { return item.body.model_handle; }, id);
}

std::vector<Footprint> overlapping_footprints(const EngineWorld& engine,
                                              const std::map<std::uint32_t, SceneryTableEntry>& table,
                                              const CellSpan& area) {
  std::vector<Footprint> out;
  for (std::uint64_t i = 0; i < engine.objects.size(); ++i) {
    const SceneryObject& object = engine.objects[i];
    if (object.excluded != 0 || (object.scenery_flags & kFootprintBlocksGround) == 0) continue;
    const std::uint32_t id = object.body.model_handle;
    if (engine.removed_objects.contains(id)) continue;
    const auto entry = table.find(id);
    if (entry == table.end()) continue;
    const std::int32_t radius =
        object_key_point_reach(engine, i, static_cast<std::int32_t>(entry->second.footprint_scale));
    // In 64 bits: a reach from a huge scale must not wrap into the area.
    const std::int64_t x0 = (std::int64_t{object.x} - radius) >> 9;
    const std::int64_t x1 = (std::int64_t{object.x} + radius) >> 9;
    const std::int64_t y0 = (std::int64_t{object.y} - radius) >> 9;
    const std::int64_t y1 = (std::int64_t{object.y} + radius) >> 9;
    if (x1 < area.first_column || x0 > area.last_column || y1 < area.first_row || y0 > area.last_row) continue;
    out.push_back(Footprint{object.x, object.y, radius});
  }
  return out;
}

common::CowPtr<Terrain> terrain_summary(const common::CowPtr<Terrain>& terrain) noexcept { return terrain; }

}  // namespace tamarack::sim
