#include "tamarack/sim/world_lookups.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

template <typename Entry>
void sort_by_signed_handle(std::vector<Entry>& entries) {
  std::ranges::stable_sort(entries, {}, [](const Entry& e) { return static_cast<std::int32_t>(e.model_handle); });
}

constexpr std::uint8_t kItemBody = 4;

template <typename Record>
bool item_body(const Record& record) noexcept {
  return record.body.kind == kItemBody && record.body.serial_word != 0;
}

constexpr std::size_t kTagEventTableEnd = 514;
constexpr std::size_t kTagEventKeys = 504;
constexpr std::size_t kTagEventRefs = 444;
constexpr std::uint32_t kSubmergedBit = 0x80;

}  // namespace

std::vector<WorldReferenceEntry> collect_sorted_world_refs(const EngineWorld& engine) {
  std::vector<WorldReferenceEntry> entries = world_reference_entries(engine);
  sort_by_signed_handle(entries);
  return entries;
}

EngineResult<std::vector<ItemBodyEntry>> item_body_entries(const EngineWorld& engine) {
  std::vector<ItemBodyEntry> out;
  for (std::uint64_t i = 0; i < engine.objects.size(); ++i) {
    const SceneryObject& object = engine.objects[i];
    if (object.excluded != 0 || !item_body(object)) continue;
    if (!object.projectile_tag) {
      return std::unexpected(EngineError{
          fmt::format("obco: scenery object {} of kind 4 has no projectile", object.body.model_handle),
          kItemWithoutProjectileSite});
    }
    out.push_back(ItemBodyEntry{kItemFromObject, i, object.body.model_handle, *object.projectile_tag});
  }
  for (std::uint64_t i = 0; i < engine.map_items.size(); ++i) {
    const MapItem& item = engine.map_items[i];
    if (item_body(item)) out.push_back(ItemBodyEntry{kItemFromList, i, item.body.model_handle, item.tag_id});
  }
  for (std::uint64_t i = 0; i < engine.converted_projectiles.size(); ++i) {
    const ConvertedProjectile& record = engine.converted_projectiles[i];
    if (item_body(record)) out.push_back(ItemBodyEntry{kItemFromConverted, i, record.body.model_handle, record.tag_id});
  }
  sort_by_signed_handle(out);
  return out;
}

void queue_monster_tag_event(EngineWorld& engine, std::uint64_t monster, std::uint8_t key, std::int32_t x,
                             std::int32_t y) {
  if (monster >= engine.monsters.size()) common::broken_invariant("tag event of a monster past the list");
  const Monster& m = engine.monsters[monster];
  if (m.definition_index >= engine.definitions.size()) {
    common::broken_invariant("tag event of a monster without its definition");
  }
  const std::vector<std::uint8_t>& raw = engine.definitions[m.definition_index].raw;
  if (raw.size() < kTagEventTableEnd) return;
  const auto keys = std::span(raw).subspan(kTagEventKeys, 10);
  const auto found = std::ranges::find(keys, key);
  if (found == keys.end()) return;
  const auto k = static_cast<std::size_t>(found - keys.begin());
  const common::TagId reference = common::TagId::from_bytes(raw.data() + kTagEventRefs + 4 * k);
  if (reference.be() == 0xFFFFFFFFu) return;
  const BodyRecord& body = m.body;
  EventSound sound;
  sound.sound = reference;
  sound.world = EventPoint{x, y, body.height};
  sound.request_flags = (body.object_flags & kSubmergedBit) == 0 ? 1u : 0u;
  sound.object = body.model_handle;
  sound.identifier = static_cast<std::uint16_t>(body.serial_word);
  sound.velocity = {body.motion_value_a, body.motion_value_b, 0};
  engine.engine_events.push_back(WorldEvent{0, MonsterVoice{sound}});
}

void queue_monster_tag_event_at(EngineWorld& engine, std::uint64_t monster, std::uint64_t current,
                                std::optional<PathPoint> point, std::uint8_t key) {
  if (monster >= engine.monsters.size()) common::broken_invariant("tag event of a monster past the list");
  PathPoint at{engine.monsters[monster].x, engine.monsters[monster].y};
  if (monster == current && point) {
    at = *point;
  } else if (monster < engine.monster_motion_records.size() && engine.monster_motion_records[monster]) {
    at = PathPoint{engine.monster_motion_records[monster]->x, engine.monster_motion_records[monster]->y};
  }
  queue_monster_tag_event(engine, monster, key, at.x, at.y);
}

std::int32_t surface_height_at(const EngineWorld& engine, std::int32_t x, std::int32_t y, HeightKind kind) {
  const Terrain& terrain = *engine.terrain;
  return interpolate_surface_height(static_cast<std::uint64_t>(std::max(terrain.width, 0)),
                                    static_cast<std::uint64_t>(std::max(terrain.height, 0)), x, y, kind,
                                    terrain.width, terrain.heights, terrain.vertex_flags);
}

bool projectile_tag_present(std::optional<common::TagId> reference, const SimTagSource& source) {
  return reference && source.fetch(kClassProjectile, *reference).has_value();
}

}  // namespace tamarack::sim
