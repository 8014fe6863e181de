#include "tamarack/sim/new_bodies.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/engine_tag_readers.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint16_t kFreshIdBit = 0x8000;
constexpr std::uint16_t kCounterMask = 0x7FFF;
constexpr std::uint32_t kSeenFlag = 0x10;
constexpr std::uint32_t kListedBody = 0x400;
constexpr std::uint32_t kSubmergedBody = 0xC0;

std::int32_t clamp_cell(std::int32_t coordinate, std::int32_t cells) noexcept {
  return std::clamp(coordinate >> 9, 0, std::max(cells - 1, 0));
}

}  // namespace

std::uint32_t take_model_handle(EngineWorld& engine) {
  std::uint32_t handle = 0;
  if (!engine.free_model_handles.empty()) {
    handle = engine.free_model_handles.extract(engine.free_model_handles.begin()).value();
  } else {
    handle = engine.model_handle_counter++;
  }
  // A flight record this tick's snapshot still holds for a reused handle is dropped, so that it
  // cannot be taken for the new body.
  take_flight_record(engine.flight_records, handle);
  return handle;
}

std::optional<MonsterSlot> take_free_monster_slot(EngineWorld& engine) {
  engine.spatial_grid.active = 0;
  const auto free = std::ranges::find_if(engine.monsters, [](const Monster& m) { return m.id == 0; });
  std::uint64_t slot = 0;
  if (free != engine.monsters.end()) {
    slot = static_cast<std::uint64_t>(free - engine.monsters.begin());
  } else if (engine.monsters.size() < kMonsterSlots) {
    slot = engine.monsters.size();
    engine.monsters.emplace_back();
    engine.monsters.back().index = slot;
  } else {
    return std::nullopt;
  }
  const auto id = static_cast<std::uint16_t>(engine.next_monster_id_counter | kFreshIdBit);
  engine.next_monster_id_counter = static_cast<std::uint16_t>((engine.next_monster_id_counter + 1) & kCounterMask);
  return MonsterSlot{slot, id};
}

std::int16_t claim_marker_id(const EngineWorld& engine, std::uint32_t handle, std::int16_t value,
                             std::vector<WorldReferenceEntry>& scratch) {
  collect_sorted_world_refs_into(engine, scratch);
  std::int16_t current = value;
  for (const WorldReferenceEntry& entry : scratch) {
    if (entry.model_state == kModelStateNoBody) break;
    if (entry.serial_word != 0 && entry.serial_word == current && entry.model_handle != handle) {
      current = static_cast<std::int16_t>(engine.model_serial_counter | kFreshIdBit);
    }
  }
  return current;
}

bool point_submerged(const EngineWorld& engine, const WorldPoint& point) noexcept {
  const Terrain& terrain = *engine.terrain;
  if (terrain.width <= 0 || terrain.height <= 0) return false;
  const auto cell = static_cast<std::size_t>(clamp_cell(point.y, terrain.height)) * static_cast<std::size_t>(terrain.width) +
                    static_cast<std::size_t>(clamp_cell(point.x, terrain.width));
  const MediaGrid& media = engine.media_grid;
  const std::int32_t surface = cell < media.surface_heights.size() ? media.surface_heights[cell] : 0;
  if (point.z >= surface) return false;
  if (cell >= terrain.vertex_flags.size() || (terrain.vertex_flags[cell] & kMediaVertexFlags) == 0) return false;
  const std::int32_t column = point.x >> 6;
  const std::int32_t row = point.y >> 6;
  if (column < 0 || row < 0 || column >= media.width || row >= media.height) return false;
  if (static_cast<std::size_t>(row) >= media.rows.size()) return false;
  const std::vector<std::uint16_t>& spans = media.rows[static_cast<std::size_t>(row)];
  if (spans.empty()) return false;
  const auto below = std::ranges::find_if(spans, [column](std::uint16_t b) { return std::int32_t{b} >= column; });
  return ((below - spans.begin()) & 1) != 0;
}

BodyRecord model_record_builder(EngineWorld& engine, std::uint64_t packed, common::TagId collection, std::int32_t scale,
                                const WorldPoint& point, EngineRng rng) {
  BodyRecord body;
  body.model_handle = take_model_handle(engine);
  body.serial_word = static_cast<std::int16_t>(static_cast<std::uint16_t>(kFreshIdBit - engine.model_serial_counter));
  engine.model_serial_counter = static_cast<std::uint16_t>((engine.model_serial_counter + 1) & kCounterMask);
  body.collection_id = collection;
  body.scale = scale;
  body.height = point.z;
  const bool submerged = point_submerged(engine, point);
  std::uint32_t flags = submerged ? kSubmergedBody : 0;
  if ((packed & kSeenFlag) != 0) flags |= kListedBody;
  body.object_flags = flags;
  const auto base = static_cast<std::int32_t>((packed >> 16) & 0xFFFF);
  const auto range = static_cast<std::int16_t>((packed >> 32) & 0xFFFF);
  std::int32_t share = 0;
  if (range > 0) share = static_cast<std::int32_t>((engine_random(rng, kBodyVitalitySite) * static_cast<std::uint32_t>(range)) >> 16);
  body.vitality = base + share;
  body.maximum_vitality = body.vitality;
  return body;
}

EngineResult<BodyRecord> new_object_from_definition(EngineWorld& engine, std::span<const std::uint8_t> definition,
                                                    common::TagId collection, std::int32_t scale,
                                                    const WorldPoint& point, EngineRng rng) {
  if (definition.size() < 12) {
    return std::unexpected(tag_read_stop(fmt::format("obje: {} bytes, at least 12 needed", definition.size())));
  }
  const std::uint64_t packed = packed_body_fields(common::be_or_zero<std::uint16_t>(definition, 0),
                                       common::be_or_zero<std::uint16_t>(definition, 8),
                                       common::be_or_zero<std::int16_t>(definition, 10));
  return model_record_builder(engine, packed, collection, scale, point, rng);
}

}  // namespace tamarack::sim
