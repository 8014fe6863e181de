#include "tamarack/sim/ownership.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint8_t kColourCandidate = 0x01;
constexpr std::uint8_t kTakesNoUnits = 0x04 | 0x40;
constexpr std::uint32_t kNeutralRowFlag = 0x10000000;
constexpr std::uint32_t kGameOptionTrading = 0x10;
constexpr std::uint16_t kPaletteNoTrading = 0x08;
constexpr std::uint32_t kMarkerUnitFlags = 0x40 | 0x400000;
constexpr std::uint32_t kMarkerUnitFlags2 = 0x800000;

// The row the monster counts in under its new owner, or none when it stays with its owner.
std::optional<std::int16_t> new_owner_row(EngineWorld& engine, const Monster& monster, const StatisticsEntry& old_row,
                                          std::int16_t new_owner) {
  GameStatistics& statistics = engine.statistics;
  if ((monster.flags & kNeutralRowFlag) != 0) return find_or_add_entry(statistics, old_row.unit_id, false, 0);
  const auto& rows = statistics.entries;
  const auto live = std::ranges::find_if(rows, [&](const StatisticsEntry& e) {
    return e.owner == new_owner && e.unit_id == old_row.unit_id && e.free != 1;
  });
  if (live != rows.end()) return static_cast<std::int16_t>(live - rows.begin());
  if (monster.definition_index >= engine.definitions.size()) return std::nullopt;
  const std::uint32_t mons = engine.definitions[monster.definition_index].mons_tag_id.be();
  const auto kind = std::ranges::find_if(rows, [&](const StatisticsEntry& e) {
    return e.owner == new_owner && e.kind_id == mons;
  });
  if (kind == rows.end()) return std::nullopt;
  return static_cast<std::int16_t>(kind - rows.begin());
}

// The highest colour permutation the unit's collection offers (0 when it cannot be read, or when
// the owner's colours are remapped).
std::uint16_t colour_limit(const EngineWorld& engine, common::TagId unit, std::int16_t owner) {
  const auto cached = engine.colour_owner_cache.find({unit, owner});
  if (cached != engine.colour_owner_cache.end() && cached->second.remap != 0) return 0;
  if (!engine.map_data) return 0;
  const EngineTagTable& tags = engine.map_data->tags;
  const std::vector<std::uint8_t>* unit_tag = tags.find(TagKey{kClassUnit, unit});
  if (unit_tag == nullptr || unit_tag->size() < 8) return 0;
  const std::vector<std::uint8_t>* core = tags.find(TagKey{kClassCore, common::TagId::from_bytes(unit_tag->data() + 4)});
  if (core == nullptr) return 0;
  const auto reference = tag::collection_reference_read(*core);
  if (!reference) return 0;
  return static_cast<std::uint16_t>(reference->colourings - 1);
}

}  // namespace

EngineResult<void> detach_monster(EngineWorld& engine, std::uint64_t monster, std::int16_t new_owner,
                                  std::uint8_t quiet) {
  if (monster >= engine.monsters.size()) common::broken_invariant("detach_monster: monster past the list");
  Monster& m = engine.monsters[monster];
  if (new_owner == -1 || new_owner == m.owner) return {};
  const auto& slots = engine.players_record.slots;
  if (new_owner < 0 || static_cast<std::size_t>(new_owner) >= slots.size()) {
    return std::unexpected(EngineError{fmt::format("detach_monster: player {} isn't a player", new_owner), kNotAPlayerSite});
  }
  const PlayerSlot& slot = slots[static_cast<std::size_t>(new_owner)];
  if ((slot.flags & kTakesNoUnits) != 0) return {};
  GameStatistics& statistics = engine.statistics;
  const std::int16_t g = monster < statistics.monster_entries.size() ? statistics.monster_entries[monster] : -1;
  if (g < 0 || static_cast<std::size_t>(g) >= statistics.entries.size()) {
    return std::unexpected(EngineError{fmt::format("detach_monster: monster {} has no unit row", monster), kNoUnitRowSite});
  }
  const std::int16_t team = slot.team;
  const std::optional<std::int16_t> t = new_owner_row(engine, m, statistics.entries[static_cast<std::size_t>(g)], new_owner);
  if (!t || *t == g) return {};
  move_monster_entry(statistics, monster, *t, static_cast<std::int16_t>(m.body.vitality));
  const StatisticsEntry& row = statistics.entries[static_cast<std::size_t>(*t)];
  const common::TagId w = common::TagId::from_be(row.unit_id);
  const std::int16_t o = row.owner;
  if ((slot.flags & kColourCandidate) != 0) {
    const std::uint16_t limit = colour_limit(engine, w, o);
    if (engine.gameplay_version >= 1842) m.body.permutation = std::min(m.body.permutation, limit);
  }
  if (monster < engine.attack_ai_records.size()) {
    engine.attack_ai_records[monster].unit_code = row.unit_id;
    engine.attack_ai_records[monster].colour_owner = static_cast<std::uint16_t>(o);
  }
  const std::int16_t old_owner = m.owner;
  m.owner = new_owner;
  m.team = team;
  if (quiet == 0) {
    if (old_owner == engine.local_player) {
      engine.game_events.push_back(kUnitGivenAwayEvent);
    } else if (new_owner == engine.local_player) {
      engine.game_events.push_back(kUnitReceivedEvent);
    }
  }
  return {};
}

bool marker_disabled(const EngineWorld& engine, const tag::MeshMarker& marker) {
  const auto state = engine.marker_states.find(marker.identifier);
  if (state != engine.marker_states.end()) return (state->second & 1u) != 0;
  return (marker.flags & 1u) != 0;
}

void mark_marker_units_after_load(EngineWorld& engine) {
  if ((engine.game_options & kGameOptionTrading) == 0 || engine.game_state != 0 || !engine.map_data) return;
  const tag::Mesh& mesh = engine.map_data->mesh;
  std::vector<const tag::MarkerPaletteEntry*> units;
  for (const tag::MarkerPaletteEntry& entry : mesh.marker_palette) {
    if (entry.marker_type == static_cast<std::uint16_t>(tag::kUnitMarkerType)) units.push_back(&entry);
  }
  for (const tag::MeshMarker& marker : mesh.markers) {
    if (marker.marker_type != tag::kUnitMarkerType || marker.palette_index < 0) continue;
    const auto n = static_cast<std::size_t>(marker.palette_index);
    if (n >= units.size() || (units[n]->flags & kPaletteNoTrading) != 0 || marker.identifier == 0) continue;
    const auto carrier = std::ranges::find_if(engine.monsters, [&](const Monster& m) { return m.id == marker.identifier; });
    if (carrier == engine.monsters.end()) continue;
    carrier->flags |= kMarkerUnitFlags;
    carrier->flags2 |= kMarkerUnitFlags2;
  }
}

MapLoadContext rebuild_load_context(EngineWorld& engine, const MapData& data) {
  MapLoadContext context;
  context.players = engine.players_record;
  context.unit_resolutions = data.unit_resolutions;
  context.mesh = &data.mesh;
  context.own_source = std::make_shared<TagTableSource>(data.tags);
  context.tag_source = context.own_source.get();
  context.definition_index = std::exchange(engine.definition_index, {});
  context.settings = data.settings;
  context.defer_behaviours = 1;
  return context;
}

void return_definition_index(EngineWorld& engine, MapLoadContext& context) {
  engine.definition_index = std::exchange(context.definition_index, {});
}

EngineResult<std::optional<std::uint64_t>> place_marker_unit(EngineWorld& engine, const MapData& data,
                                                             const tag::MeshMarker& marker, EngineRng rng) {
  engine.marker_states[marker.identifier] = static_cast<std::uint8_t>(marker.flags & 1u);
  tag::MeshMarker copy = marker;
  const auto stored = engine.marker_positions.find(marker.identifier);
  if (stored != engine.marker_positions.end()) {
    copy.x = stored->second.x;
    copy.y = stored->second.y;
    copy.height = stored->second.z;
    common::store_be<std::uint16_t>(copy.extra.data() + 24, stored->second.facing);
    common::store_be<std::uint16_t>(copy.extra.data() + 26, stored->second.word);
  }
  MapLoadContext context = rebuild_load_context(engine, data);
  const auto placed = place_unit_marker(context, engine, copy, rng);
  return_definition_index(engine, context);
  if (!placed) return std::unexpected(placed.error());
  if (!context.warnings.empty()) return std::unexpected(context.warnings.front());
  if (marker.identifier == 0) return std::nullopt;
  const auto found = std::ranges::find_if(engine.monsters, [&](const Monster& m) { return m.id == marker.identifier; });
  if (found == engine.monsters.end()) return std::nullopt;
  return static_cast<std::uint64_t>(found - engine.monsters.begin());
}

EngineResult<std::optional<std::uint64_t>> spawn_unit_from_object(EngineWorld& engine, common::TagId unit,
                                                                  const UnitCarrier& object, EngineRng rng) {
  if (engine.gameplay_version < 1601 || unit.be() == 0 || unit.be() == 0xFFFFFFFFu || object.player == -1) {
    return std::nullopt;
  }
  const auto cached = engine.colour_owner_cache.find({unit, object.player});
  if (cached == engine.colour_owner_cache.end()) return std::nullopt;
  if (!engine.map_data) {
    return std::unexpected(EngineError{"new_monster_at_location without the load's tags", kSpawnWithoutMapDataSite});
  }
  const std::uint32_t flags = (object.flags & 0x20u) != 0 ? 0x10000000u : 0;
  std::uint32_t flags2 = (object.flags & 0x80u) != 0 ? 0x2u : 0;
  if ((object.flags & 0x40u) != 0) flags2 += 0x1000u;
  const std::shared_ptr<const MapData> data = engine.map_data.share();
  MapLoadContext context = rebuild_load_context(engine, *data);
  const auto created = create_unit_for_player(context, engine, unit, static_cast<std::uint16_t>(cached->second.owner),
                                              cached->second.remap, static_cast<std::uint16_t>(object.player), flags,
                                              flags2, UnitPoint{object.x, object.y, object.z, object.facing}, rng);
  return_definition_index(engine, context);
  if (!created) return std::unexpected(created.error());
  if (!context.warnings.empty()) return std::unexpected(context.warnings.front());
  if (!created->impassable_slot) return std::nullopt;
  const std::uint64_t slot = *created->impassable_slot;
  engine.pending_monsters.push_back(slot);
  Monster& monster = engine.monsters[slot];
  if (engine.gameplay_version < 1696) {
    monster.flags |= flags;
    monster.flags2 |= flags2;
  }
  const auto& slots = engine.players_record.slots;
  const bool candidate = static_cast<std::size_t>(object.player) < slots.size() &&
                         (slots[static_cast<std::size_t>(object.player)].flags & kColourCandidate) != 0;
  if (!candidate && object.model_state != kModelStateNoBody && monster.body.collection_id == object.collection) {
    monster.body.permutation = object.permutation;
  }
  return slot;
}

}  // namespace tamarack::sim
