#include "tamarack/sim/object_control_action.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

// `rera` shows its chosen object whatever its lock after this version; `hial` exists after the
// other.
constexpr std::int32_t kObcoLockIgnoredAfter = 1710;
constexpr std::int32_t kObcoHideAllAfter = 1690;

// Stored objects with this flag are solid scenery.
constexpr std::uint32_t kObcoSolidFlag = 0x400;

// The byte that hides an object on the ground. Held records keep it as their gone byte, which
// becomes the carried byte when the object comes back to the active list.
std::uint8_t& obco_carried_byte(EngineWorld& engine, const ObjectAtRest& entry) {
  switch (entry.source) {
    case kItemFromObject:
      return engine.objects[entry.index].carried;
    case kItemFromList:
      return engine.map_items[entry.index].carried;
    default:
      return engine.converted_projectiles[entry.index].gone;
  }
}

const BodyRecord& obco_body(const EngineWorld& engine, const ObjectAtRest& entry) {
  switch (entry.source) {
    case kItemFromObject:
      return engine.objects[entry.index].body;
    case kItemFromList:
      return engine.map_items[entry.index].body;
    default:
      return engine.converted_projectiles[entry.index].body;
  }
}

// The object records keep no byte of their own that locks an object hidden; the body's crushed
// marker is the one that does: a crushed object stays out of sight.
bool obco_visibility_locked(const EngineWorld& engine, const ObjectAtRest& entry) {
  return (obco_body(engine, entry).removed_marker & 1u) != 0;
}

// Stored objects keep their collision-cylinder byte in the low byte of the body's spare word,
// which stays 0xFFFF (no cylinder) unless a reader gives it that role.
bool obco_has_cylinder(const SceneryObject& object) noexcept {
  return static_cast<std::int8_t>(object.body.spare_word & 0xFFu) != -1;
}

bool obco_in_some_hand(const EngineWorld& engine, std::uint32_t object_id) noexcept {
  const auto id16 = static_cast<std::int16_t>(object_id);
  // -1 names no object: a record with an empty hand carries nothing.
  if (id16 == -1) return false;
  return std::ranges::any_of(engine.attack_ai_records,
                             [&](const AttackAiState& record) { return record.object_in_hand == id16; });
}

}  // namespace

EngineResult<std::vector<ObjectAtRest>> list_objects_at_rest(const EngineWorld& engine) {
  return item_body_entries(engine);
}

MapActionHandlerResult update_object_control_action(MapActions& actions, std::size_t index,
                                                    MapActionContext& context) {
  EngineWorld& engine = context.engine;
  const std::optional<std::int32_t> type = map_action_param_int(actions, index, "type", kParamField);
  if (!type) return MapActionResult{0};
  auto listed = list_objects_at_rest(engine);
  if (!listed) return std::unexpected(listed.error());
  const common::TagId wanted = common::TagId::from_be(static_cast<std::uint32_t>(*type));
  std::vector<ObjectAtRest> entries;
  for (const ObjectAtRest& entry : *listed) {
    if (entries.size() == kObjectControlMaxObjects) break;
    if (entry.tag_id == wanted) entries.push_back(entry);
  }
  if (entries.empty()) return MapActionResult{0};

  std::vector<std::uint8_t> wanted_bytes;
  wanted_bytes.reserve(entries.size());
  for (const ObjectAtRest& entry : entries) wanted_bytes.push_back(obco_carried_byte(engine, entry));

  MapActionResult result = 0;
  if (map_action_flag(actions, index, "real")) {
    std::ranges::fill(wanted_bytes, std::uint8_t{0});
    result = kMapActionResultSucceeded;
  }
  if (map_action_flag(actions, index, "rera")) {
    const std::uint32_t draw = engine_random(context.rng, kObjectControlRandomSite) & 0xFFFFu;
    const std::size_t k = (entries.size() * draw) >> 16;
    const bool shows_whatever_lock = engine.gameplay_version > kObcoLockIgnoredAfter;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i != k) {
        wanted_bytes[i] = 1;
      } else if (shows_whatever_lock || !obco_visibility_locked(engine, entries[i])) {
        wanted_bytes[i] = 0;
      }
    }
    result = kMapActionResultSucceeded;
  }
  if (engine.gameplay_version > kObcoHideAllAfter && map_action_flag(actions, index, "hial")) {
    std::ranges::fill(wanted_bytes, std::uint8_t{1});
    result = kMapActionResultSucceeded;
  }

  // Every check before the first change: a refused show leaves all objects as they were.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ObjectAtRest& entry = entries[i];
    if (wanted_bytes[i] != 0 || obco_carried_byte(engine, entry) == 0) continue;
    if (obco_in_some_hand(engine, entry.model_handle)) {
      return std::unexpected(EngineError{fmt::format("obco: shows object {}, which a monster carries", entry.model_handle),
                                         kObjectControlShowsHeldSite});
    }
    if (entry.source == kItemFromObject) {
      const SceneryObject& object = engine.objects[entry.index];
      if ((object.flags & kObcoSolidFlag) != 0 && obco_has_cylinder(object)) {
        return std::unexpected(
            EngineError{fmt::format("obco: shows solid scenery object {} (collision cylinders)", entry.model_handle),
                        kObjectControlShowsHeldSite});
      }
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t& carried = obco_carried_byte(engine, entries[i]);
    if (carried == wanted_bytes[i]) continue;
    carried = wanted_bytes[i];
    if (entries[i].source == kItemFromObject && carried != 0) engine.taken_object_ids.push_back(entries[i].model_handle);
  }
  return result;
}

}  // namespace tamarack::sim
