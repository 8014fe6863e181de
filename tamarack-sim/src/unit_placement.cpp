#include "tamarack/sim/unit_placement.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_damage.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/monster_initialisation.hpp"
#include "tamarack/sim/movement_commands.hpp"
#include "tamarack/sim/new_bodies.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/veterans.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

namespace {

using common::fourcc_display;
using common::TagId;

constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::uint32_t kNoCollectionSite = 87;
constexpr std::uint32_t kMonsMissingSite = 127;
constexpr std::uint32_t kEqualizedSite = 126;
constexpr std::uint32_t kNotResolvedSite = 272;
constexpr std::uint32_t kOwnerNotPlayerSite = 323;
constexpr std::uint32_t kUnitShortSite = 465;
constexpr std::uint32_t kFlagsFourAndEightSite = 225;
constexpr std::uint32_t kUnitMissingSite = 42;
constexpr std::uint32_t kPlayerMissingSite = 40;
constexpr std::uint32_t kNoRowSite = 350;

constexpr std::uint8_t kColourCandidate = 0x01;
constexpr std::uint16_t kTeamTakesNoUnits = 0x01;

std::uint32_t entry_game_types(const tag::MarkerPaletteEntry& entry) noexcept {
  return common::be_or_zero<std::uint32_t>(entry.extra, 2);
}

const SimTagSource& source_of(const MapLoadContext& context) {
  if (context.tag_source == nullptr) common::broken_invariant("map load context without a tag source");
  return *context.tag_source;
}

// Pieces of a string list: separated by NUL, LF and CR, the text after the last separator one more.
std::int16_t string_list_names(const TagBytes& text) {
  std::int16_t count = 0;
  std::size_t length = 0;
  for (const std::uint8_t byte : text) {
    if (byte == 0 || byte == '\n' || byte == '\r') {
      if (length > 0) ++count;
      length = 0;
    } else {
      ++length;
    }
  }
  if (length > 0) ++count;
  return count;
}

// Whether the map's mons tags of the collection leave the same table whichever goes first.
bool postprocess_order_free(const MapLoadContext& context, TagId collection, TagId mons_id, const TagBytes& mons) {
  const SimTagSource& source = source_of(context);
  const auto bytes = source.fetch(kClassCollection, collection);
  if (!bytes) return false;
  const auto headers = tag::collection_sequences_decode(*bytes);
  if (!headers) return false;
  const SequenceTable table = sequence_table_from_headers(*headers);
  std::vector<GatheredMons> gathered;
  for (const tag::MarkerPaletteEntry& entry : context.mesh->marker_palette) {
    if (entry.marker_type != static_cast<std::uint16_t>(tag::kUnitMarkerType)) continue;
    const auto unit = source.fetch(kClassUnit, entry.tag_id);
    if (!unit || unit->size() < 4) continue;
    const TagId id = TagId::from_bytes(unit->data());
    if (std::ranges::any_of(gathered, [&](const GatheredMons& g) { return g.id == id; })) continue;
    auto tag = source.fetch(kClassMonster, id);
    if (!tag || tag->size() < kMonsTagMinSize || read_tag_id(*tag, 4) != collection) continue;
    gathered.push_back(GatheredMons{id, std::move(*tag)});
  }
  gathered.push_back(GatheredMons{mons_id, mons});
  const auto in_order = postprocess_sequences(gathered, table, 0);
  const auto last_first = postprocess_sequences(gathered, table, 1);
  return in_order && last_first && *in_order == *last_first;
}

void fill_object_fields(MonsterDefinition& definition, const SimTagSource& source) {
  const auto object = source.fetch(kClassObject, definition.object_tag_id);
  if (!object || object->size() <= 9) return;
  definition.object_flags = common::be_or_zero<std::uint16_t>(*object, 0);
  definition.object_vitality_base = common::be_or_zero<std::uint16_t>(*object, 8);
  if (object->size() <= 49) return;
  for (std::size_t i = 0; i < definition.object_values.size(); ++i) {
    definition.object_values[i] = common::be_or_zero<std::uint16_t>(*object, 16 + 2 * i);
  }
  definition.object_words = {common::be_or_zero<std::uint16_t>(*object, 32), common::be_or_zero<std::uint16_t>(*object, 48)};
}

// The owner of a palette entry's units when the player left: the team's captain (none when the
// team takes no units).
std::optional<std::uint16_t> acting_owner(const MapLoadContext& context, std::uint16_t owner, std::uint16_t team) {
  if (team == kNone || (context.players.slots[owner].flags & kSlotLeft) == 0) return owner;
  const TeamEntry entry = team < context.players.teams.size() ? context.players.teams[team] : TeamEntry{};
  if (static_cast<std::uint16_t>(entry.captain) == kNone || (entry.flags & kTeamTakesNoUnits) != 0) return std::nullopt;
  return static_cast<std::uint16_t>(entry.captain);
}

// The statistics row of a placement: the palette's row when the owner is the statistics owner.
std::uint16_t placement_row(EngineWorld& engine, std::uint64_t palette_index, std::uint16_t owner,
                            std::uint16_t statistics_owner, TagId unit) {
  GameStatistics& statistics = engine.statistics;
  std::int32_t row = -1;
  if (owner == statistics_owner) {
    if (palette_index < statistics.placement_entries.size()) row = statistics.placement_entries[palette_index];
  } else {
    row = find_or_add_owner_entry(statistics, unit.be(), static_cast<std::int16_t>(owner));
  }
  if (row < 0 || static_cast<std::size_t>(row) >= statistics.entries.size()) return kNone;
  return static_cast<std::uint16_t>(row);
}

// The key point height of the body's sequence; 0 without a sequence or a table.
std::int32_t sequence_key_point_height(const BodyRecord& body, std::span<const SequenceEntry> table) {
  const auto key = sequence_key_point(body, table);
  return key ? std::int32_t{(*key)[2]} : 0;
}

}  // namespace

const tag::MarkerPaletteEntry* palette_entry_of_kind(const tag::Mesh& mesh, const tag::MeshMarker& marker) {
  if (marker.palette_index < 0) return nullptr;
  auto n = static_cast<std::size_t>(marker.palette_index);
  for (const tag::MarkerPaletteEntry& entry : mesh.marker_palette) {
    if (entry.marker_type != static_cast<std::uint16_t>(marker.marker_type)) continue;
    if (n-- == 0) return &entry;
  }
  return nullptr;
}


EngineResult<bool> palette_compatible_with_game_scoring(const MapLoadContext& context,
                                                        const tag::MarkerPaletteEntry& entry, std::uint32_t code) {
  const MapLoadSettings& s = context.settings;
  if (s.game_mode != 0) {
    if (s.game_mode != 1 || (s.player_flags & 0x80u) != 0) return true;
  } else if (s.replay_state == 2) {
    return std::unexpected(EngineError{"palette_compatible_with_game_scoring in game mode 0 without a replay", code});
  } else if (s.replay_state != 0) {
    return true;
  }
  std::uint32_t bit = 0;
  if (s.game_type == 14) {
    bit = 0x200;
  } else if (s.game_type == 15) {
    bit = 0x80;
  } else if (s.game_type < 32) {
    bit = 1u << s.game_type;
  }
  return (entry_game_types(entry) & bit) != 0;
}

EngineResult<ColourOwnerState> unit_colour_owner(const MapLoadContext& context, EngineWorld& engine,
                                                 common::TagId unit, std::int16_t player, EngineRng rng) {
  const auto cached = engine.colour_owner_cache.find({unit, player});
  if (cached != engine.colour_owner_cache.end()) {
    return ColourOwnerState{static_cast<std::uint16_t>(cached->second.owner), cached->second.remap};
  }
  const SimTagSource& source = source_of(context);
  const auto unit_tag = source.fetch(kClassUnit, unit);
  if (!unit_tag) return ColourOwnerState{0, kNoUnit};
  bool remap = false;
  const auto& slots = context.players.slots;
  if (player >= 0 && static_cast<std::size_t>(player) < slots.size() &&
      (slots[static_cast<std::size_t>(player)].flags & kColourCandidate) != 0 &&
      static_cast<std::size_t>(player) < context.players.colours.size() && unit_tag->size() >= 8) {
    if (const auto core = source.fetch(kClassCore, read_tag_id(*unit_tag, 4))) {
      const auto reference = tag::collection_reference_read(*core);
      const auto collection = reference ? source.fetch(kClassCollection, reference->collection) : std::nullopt;
      if (!collection) {
        return std::unexpected(EngineError{fmt::format("core {}: no collection", fourcc_display(unit)), kNoCollectionSite});
      }
      const std::vector<std::uint16_t> flags = colour_table_flags(*collection);
      if (needs_colour_remap(*core, flags, context.players.colours[static_cast<std::size_t>(player)])) {
        engine_random(rng, kColourRemapSite);
        remap = true;
      }
    }
  }
  const ColourOwnerState state{static_cast<std::uint16_t>(player), remap ? kRemap : kNoRemap};
  engine.colour_owner_cache[{unit, player}] = ColourOwner{player, state.state};
  return state;
}

EngineResult<UnitPaletteResolution> resolve_unit_palette_entry(const MapLoadContext& context, EngineWorld& engine,
                                                               common::TagId unit, std::uint16_t palette_flags,
                                                               std::uint16_t team, EngineRng rng) {
  const bool exists = source_of(context).fetch(kClassUnit, unit).has_value();
  UnitPaletteResolution out;
  if ((palette_flags & 0x10) != 0) {
    out.owner = 0;
    out.team = context.players.slots.empty() ? kNone : static_cast<std::uint16_t>(std::int16_t{context.players.slots[0].team});
    out.unit_exists = exists ? 1 : 0;
    if (exists) engine.colour_owner_cache[{unit, 0}] = ColourOwner{static_cast<std::int16_t>(kNone), 0};
    return out;
  }
  if (team == kNone) return out;
  out.team = team;
  const auto team_index = static_cast<std::int16_t>(team);
  for (const std::uint64_t player : players_of_team(context.players, IndexRange{0, context.players.slots.size()}, team_index)) {
    const auto p = static_cast<std::int16_t>(player);
    const auto colours = unit_colour_owner(context, engine, unit, p, rng);
    if (!colours) return std::unexpected(colours.error());
    if (team < context.players.teams.size() && context.players.teams[team].captain == p) {
      out.owner = static_cast<std::uint16_t>(p);
      const bool no_unit = colours->state == kNoUnit;
      out.unit_exists = no_unit ? 0 : 1;
      if ((palette_flags & 0x01) != 0 && context.settings.game_type == 13) continue;
      out.colour_remap = no_unit ? 0 : colours->state;
      out.colour_owner = no_unit ? kNone : colours->colour_owner;
    }
  }
  return out;
}

EngineResult<std::uint64_t> monster_definition_for(MapLoadContext& context, EngineWorld& engine, common::TagId mons) {
  if (const std::uint64_t* known = context.definition_index.find(mons)) return *known;
  const SimTagSource& source = source_of(context);
  const auto tag = source.fetch(kClassMonster, mons);
  if (!tag) return std::unexpected(EngineError{fmt::format("mons {} missing", fourcc_display(mons)), kMonsMissingSite});
  auto definition = read_monster_definition(mons, *tag);
  if (!definition) return std::unexpected(EngineError{definition.error().reason, kMonsMissingSite});
  fill_object_fields(*definition, source);
  if (const auto list = read_tag_ref(*tag, 428)) {
    if (const auto text = source.fetch(TagId("stli"), *list)) definition->name_count = string_list_names(*text);
  }
  const TagId collection = read_tag_id(*tag, 4);
  const auto idle = common::be_or_zero<std::int16_t>(*tag, 8);
  const bool in_palette = context.mesh != nullptr && std::ranges::any_of(context.mesh->marker_palette, [&](const tag::MarkerPaletteEntry& e) {
    if (e.marker_type != static_cast<std::uint16_t>(tag::kUnitMarkerType)) return false;
    const auto unit = source.fetch(kClassUnit, e.tag_id);
    return unit && unit->size() >= 4 && read_tag_id(*unit, 0) == mons;
  });
  if (!in_palette) {
    const CollectionFirstMons* first = engine.collection_first_mons.find(collection);
    if (first != nullptr && static_cast<std::int16_t>(first->idle) != idle) {
      const bool named = context.mesh != nullptr && std::ranges::any_of(context.mesh->marker_palette, [&](const tag::MarkerPaletteEntry& e) {
        const auto unit = source.fetch(kClassUnit, e.tag_id);
        return e.marker_type == static_cast<std::uint16_t>(tag::kUnitMarkerType) && unit && unit->size() >= 4 &&
               read_tag_id(*unit, 0) == first->mons;
      });
      if (!named || !postprocess_order_free(context, collection, mons, *tag)) {
        return std::unexpected(EngineError{
            fmt::format("collection {} equalized by mons {} (idle {}) and {} (idle {}): the order of the mons "
                        "postprocess is not modelled",
                        fourcc_display(collection), fourcc_display(first->mons), static_cast<std::int16_t>(first->idle),
                        fourcc_display(mons), idle),
            kEqualizedSite});
      }
    }
    if (auto loaded = load_model_sequences(engine, source, collection); !loaded) return std::unexpected(loaded.error());
    SequenceTable* table = engine.sequence_tables.find(collection);
    if (table == nullptr) common::broken_invariant("loaded");
    if (auto done = mons_sequence_postprocess(*tag, *table); !done) {
      return std::unexpected(
          EngineError{fmt::format("mons {}: {}", fourcc_display(mons), done.error().reason), done.error().site});
    }
    engine.collection_first_mons.try_emplace(collection, CollectionFirstMons{mons, static_cast<std::uint16_t>(idle)});
  }
  const std::uint64_t index = engine.definitions.size();
  engine.definitions.push_back(std::move(*definition));
  context.definition_index.insert_or_assign(mons, index);
  return index;
}

EngineResult<void> preload_referenced_units(MapLoadContext& context, EngineWorld& engine, EngineRng rng) {
  const SimTagSource& source = source_of(context);
  const std::vector<ArtifactTag> artifacts = engine.tag_tables.artifacts;
  for (const ArtifactTag& artifact : artifacts) {
    const std::uint32_t flags = common::be_or_zero<std::uint32_t>(artifact.bytes, 0);
    const auto named = read_tag_ref(artifact.bytes, 152);
    if ((flags & 0x4u) == 0 || !named) continue;
    const bool unit = (flags & 0x80000u) != 0 && context.settings.gameplay_version > 1720;
    if (!unit) {
      if (source.fetch(kClassMonster, *named)) {
        if (auto d = monster_definition_for(context, engine, *named); !d) return std::unexpected(d.error());
      }
      continue;
    }
    const auto unit_tag = source.fetch(kClassUnit, *named);
    if (!unit_tag || unit_tag->size() < 8) continue;
    const TagId mons = read_tag_id(*unit_tag, 0);
    const TagId core_id = read_tag_id(*unit_tag, 4);
    if (const auto core = source.fetch(kClassCore, core_id)) {
      if (const auto reference = tag::collection_reference_read(*core)) {
        if (auto loaded = load_model_sequences(engine, source, reference->collection); !loaded) {
          return std::unexpected(loaded.error());
        }
        note_collection_core(engine, reference->collection, core_id);
        engine.unit_collections.insert_or_assign(*named, UnitCollection{mons, core_id, reference->collection});
      }
    }
    find_or_add_entry(engine.statistics, named->be(), false, 0);
    for (std::size_t player = 0; player < context.players.slots.size(); ++player) {
      const auto p = static_cast<std::int16_t>(player);
      if (auto colours = unit_colour_owner(context, engine, *named, p, rng); !colours) return std::unexpected(colours.error());
      find_or_add_owner_entry(engine.statistics, named->be(), p);
    }
    if (source.fetch(kClassMonster, mons)) {
      if (auto d = monster_definition_for(context, engine, mons); !d) return std::unexpected(d.error());
    }
  }
  return {};
}

EngineResult<void> place_unit_marker(MapLoadContext& context, EngineWorld& engine, const tag::MeshMarker& marker,
                                     EngineRng rng) {
  if (context.mesh == nullptr) common::broken_invariant("place_unit_marker without a mesh");
  const tag::MarkerPaletteEntry* entry = palette_entry_of_kind(*context.mesh, marker);
  if (entry == nullptr) return {};
  const auto palette_index = static_cast<std::uint64_t>(marker.palette_index);
  if (palette_index >= context.unit_resolutions.size()) {
    return std::unexpected(EngineError{"unit palette entry not resolved", kNotResolvedSite});
  }
  const UnitPaletteResolution resolution = context.unit_resolutions[palette_index];
  std::uint16_t owner = resolution.owner;
  const auto overridden = engine.marker_owner_overrides.find(marker.identifier);
  if (overridden != engine.marker_owner_overrides.end() && static_cast<std::uint16_t>(overridden->second) != kNone) {
    owner = static_cast<std::uint16_t>(overridden->second);
  }
  if (owner == kNone) return {};
  if (owner >= context.players.slots.size()) {
    return std::unexpected(EngineError{fmt::format("palette owner {} is not a player", owner), kOwnerNotPlayerSite});
  }
  const auto acting = acting_owner(context, owner, resolution.team);
  if (!acting) return {};
  owner = *acting;
  const SimTagSource& source = source_of(context);
  TagId unit = entry->tag_id;
  std::uint16_t colour_owner = resolution.colour_owner;
  std::uint8_t remap = resolution.colour_remap;
  std::uint8_t exists = resolution.unit_exists;
  if (owner != resolution.owner) {
    const auto colours = unit_colour_owner(context, engine, unit, static_cast<std::int16_t>(owner), rng);
    if (!colours) return std::unexpected(colours.error());
    const bool no_unit = colours->state == kNoUnit;
    colour_owner = no_unit ? kNone : colours->colour_owner;
    remap = no_unit ? 0 : colours->state;
    exists = no_unit ? 0 : 1;
  }
  const bool marker_off = (marker.flags & 0x1u) != 0;
  if (marker_off && (entry->flags & 0x08) == 0) return {};
  const auto compatible = palette_compatible_with_game_scoring(context, *entry, kUnitPaletteSite);
  if (!compatible) return std::unexpected(compatible.error());
  if (!*compatible || resolution.team == kNone || exists == 0) return {};
  auto unit_tag = source.fetch(kClassUnit, unit);
  if (!unit_tag) return {};
  std::uint16_t statistics = context.statistics_owner_override.value_or(resolution.owner);
  std::uint16_t recompute = 1;

  std::optional<TakenVeteran> veteran;
  const bool wants_veteran = (entry->flags & 0x04) != 0 || ((entry->flags & 0x08) != 0 && marker_off);
  if (wants_veteran && engine.named_entries_flag == 1 && !engine.named_entries.empty() && unit_tag->size() >= 4) {
    const std::uint16_t row = placement_row(engine, palette_index, owner, statistics, unit);
    const std::int16_t player = row == kNone ? -1 : engine.statistics.entries[row].owner;
    veteran = take_veteran(engine.named_entries, engine.named_entries_flag, unit, read_tag_id(*unit_tag, 0), player,
                           context.players.slots, source);
    if (!veteran && (entry->flags & 0x08) != 0) return {};
    if (veteran && veteran->initializer.unit_tag != unit) {
      const TagId other = veteran->initializer.unit_tag;
      const auto other_resolution = resolve_unit_palette_entry(context, engine, other, entry->flags, resolution.team, rng);
      if (!other_resolution) return std::unexpected(other_resolution.error());
      if (other_resolution->owner != kNone) {
        if (other_resolution->unit_exists == 0) {
          engine.named_entries[veteran->index].used = 0;
          return {};
        }
        const auto other_tag = source.fetch(kClassUnit, other);
        PlacementRequest placement;
        placement.state = other_tag && other_tag->size() >= 4 ? 1 : 0;
        placement.kind_id = placement.state == 1 ? read_tag_id(*other_tag, 0).be() : 0;
        placement.unit_id = other.be();
        placement.palette_flags = entry->flags;
        placement.team = static_cast<std::int16_t>(resolution.team);
        statistics = static_cast<std::uint16_t>(
            entry_for_placement(engine.statistics, placement, context.players, static_cast<std::int16_t>(context.settings.game_type)));
        colour_owner = other_resolution->colour_owner;
        remap = other_resolution->colour_remap;
        recompute = 0;
      }
      unit = other;
    }
  }
  if (context.settings.difficulty < static_cast<std::int16_t>(marker.minimum_difficulty)) {
    if (veteran) engine.named_entries[veteran->index].used = 0;
    return {};
  }
  unit_tag = source.fetch(kClassUnit, unit);
  if (!unit_tag) return {};
  if (unit_tag->size() < 8) {
    return std::unexpected(EngineError{fmt::format("unit {} too short", fourcc_display(unit)), kUnitShortSite});
  }
  const TagId mons = read_tag_id(*unit_tag, 0);
  const TagId core = read_tag_id(*unit_tag, 4);
  const auto definition = monster_definition_for(context, engine, mons);
  if (!definition) return std::unexpected(definition.error());
  std::int32_t height = marker.height;
  if ((engine.definitions[*definition].flags & 0x1000000u) != 0) {
    height = drop_height(marker.height, surface_height_at(engine, marker.x, marker.y, HeightKind::Surface));
  }
  const auto slot = take_free_monster_slot(engine);
  if (!slot) return {};

  UnitPlacementRequest request;
  request.recompute_row = recompute;
  request.statistics = statistics;
  request.unit_code = unit.be();
  request.palette_index = palette_index;
  request.slot = slot->index;
  request.creation_draw_count = rng.total();
  request.definition_index = *definition;
  request.veteran = veteran ? &veteran->initializer : nullptr;
  request.x = marker.x;
  request.y = marker.y;
  request.height = height;
  request.marker_flags = marker.flags;
  request.mons_tag = mons;
  request.core_tag = core;
  request.unit_tag = unit;
  request.colour_owner = colour_owner;
  request.colour_remap = remap;
  request.monster_id = marker.identifier;
  request.facing = common::be_or_zero<std::int16_t>(marker.extra, 24);
  request.palette_flags = entry->flags;
  request.owner = owner;
  request.team = resolution.team;
  request.mark_unit_marker = 1;
  if (auto made = initialize_placed_monster(context, engine, request, rng); !made) return std::unexpected(made.error());

  if ((marker.flags & 0x4u) == 0) {
    if ((marker.flags & 0x8u) != 0) {
      if (auto removed = remove_monster(engine, slot->index, rng, 0); !removed) return std::unexpected(removed.error());
    }
    return {};
  }
  if ((marker.flags & 0x8u) != 0) {
    context.warnings.push_back(
        EngineError{fmt::format("new_monster: marker {} has flags 4 and 8", marker.identifier), kFlagsFourAndEightSite});
  }
  const auto point = std::ranges::find_if(engine.unit_marker_points,
                                          [&](const UnitMarkerPoint& p) { return p.marker_id == marker.identifier; });
  if (point != engine.unit_marker_points.end()) point->flag = 0;
  if (auto effects = start_monster_effects(engine, slot->index, std::nullopt, rng); !effects) context.warnings.push_back(effects.error());
  return {};
}

EngineResult<CreatedUnit> create_unit_for_player(MapLoadContext& context, EngineWorld& engine, common::TagId unit,
                                                 std::uint16_t colour_owner, std::uint8_t colour_remap,
                                                 std::uint16_t player, std::uint32_t extra_flags,
                                                 std::uint32_t extra_flags2, const UnitPoint& point, EngineRng rng) {
  const SimTagSource& source = source_of(context);
  const auto unit_tag = source.fetch(kClassUnit, unit);
  if (!unit_tag || unit_tag->size() < 8) {
    return std::unexpected(EngineError{fmt::format("unit {} missing", fourcc_display(unit)), kUnitMissingSite});
  }
  const TagId mons = read_tag_id(*unit_tag, 0);
  const TagId core = read_tag_id(*unit_tag, 4);
  const auto definition = monster_definition_for(context, engine, mons);
  if (!definition) return std::unexpected(definition.error());
  const auto slot = take_free_monster_slot(engine);
  if (!slot) return CreatedUnit{};
  if (player >= context.players.slots.size()) {
    return std::unexpected(EngineError{fmt::format("player {} missing", player), kPlayerMissingSite});
  }
  GameStatistics& statistics = engine.statistics;
  const auto owner = static_cast<std::int16_t>(player);
  const auto live = std::ranges::find_if(statistics.entries, [&](const StatisticsEntry& e) {
    return e.owner == owner && e.unit_id == unit.be() && e.free == 0;
  });
  std::int16_t row = 0;
  if (live != statistics.entries.end()) {
    row = static_cast<std::int16_t>(live - statistics.entries.begin());
  } else {
    find_or_add_entry(statistics, unit.be(), true, mons.be());
    row = find_or_add_owner_entry(statistics, unit.be(), owner);
  }

  UnitPlacementRequest request;
  request.statistics = static_cast<std::uint16_t>(row);
  request.unit_code = unit.be();
  request.slot = slot->index;
  request.creation_draw_count = rng.total();
  request.definition_index = *definition;
  request.x = point.x;
  request.y = point.y;
  request.height = point.height;
  request.mons_tag = mons;
  request.core_tag = core;
  request.unit_tag = unit;
  request.colour_owner = colour_owner;
  request.colour_remap = colour_remap;
  request.extra_flags_present = 1;
  request.extra_flags = extra_flags;
  request.extra_flags2 = extra_flags2;
  request.monster_id = slot->id;
  request.facing = point.facing;
  request.owner = player;
  request.team = static_cast<std::uint16_t>(std::int16_t{context.players.slots[player].team});
  if (auto made = initialize_placed_monster(context, engine, request, rng); !made) return std::unexpected(made.error());

  Monster& monster = engine.monsters[slot->index];
  const MonsterDefinition& made_definition = engine.definitions[*definition];
  bool aloft = false;
  if ((made_definition.flags & 0x8u) == 0 && monster.altitude > 0) {
    const std::int32_t key = sequence_key_point_height(monster.body, sequence_table_entry(engine, monster.body.collection_id));
    if (monster.altitude > 2 * key) {
      aloft = true;
    } else {
      monster.body.height -= monster.altitude;
      monster.altitude = 0;
    }
  }
  if (!aloft) {
    const auto type = terrain_type_at(engine.terrain.get(), monster.x, monster.y);
    if (type && ((monster.terrain_mask >> *type) & 1u) != 0) return CreatedUnit{slot->index};
  }
  const std::int32_t version = context.settings.gameplay_version;
  MonsterStatistic statistic;
  statistic.monster = slot->index;
  statistic.value = static_cast<std::int16_t>(monster.body.vitality);
  statistic.killed = 1;
  statistic.hit_flags = version > 1695 ? (monster.flags2 & 0x2800u) : 0;
  statistic.no_team_credit = version > 1695 ? (monster.flags2 & 0x1000u) : 0;
  statistic.credit_attacker = 1;
  record_monster_statistic(engine, statistic);
  if (auto effects = start_monster_effects(engine, slot->index, std::nullopt, rng); !effects) return std::unexpected(effects.error());
  return CreatedUnit{};
}

EngineResult<UnitPlacementRow> unit_placement_row(MapLoadContext& context, EngineWorld& engine, common::TagId unit,
                                                  const UnitPaletteResolution& resolution) {
  const auto unit_tag = source_of(context).fetch(kClassUnit, unit);
  if (!unit_tag || resolution.unit_exists != 1 || unit_tag->size() < 8) {
    return std::unexpected(
        EngineError{fmt::format("unit placement: palette {} has no row", fourcc_display(unit)), kNoRowSite});
  }
  const auto definition = monster_definition_for(context, engine, read_tag_id(*unit_tag, 0));
  if (!definition) return std::unexpected(definition.error());
  const MonsterDefinition& d = engine.definitions[*definition];
  const std::int16_t value = d.raw.size() >= 504 ? static_cast<std::int16_t>(definition_tag_be16(d, 502)) : 0;
  return UnitPlacementRow{unit.be(), resolution.colour_owner, value};
}

std::optional<std::string> unit_name(const SimTagSource& source, common::TagId mons, std::uint8_t name_index) {
  if ((name_index & 0x80) != 0) return std::nullopt;
  const auto tag = source.fetch(kClassMonster, mons);
  if (!tag || tag->size() < 432) return std::nullopt;
  const auto list = source.fetch(TagId("stli"), read_tag_id(*tag, 428));
  if (!list) return std::nullopt;
  const auto line_end = [](std::uint8_t b) { return b == 0 || b == '\r'; };
  auto at = list->begin();
  for (std::uint8_t skipped = 0; skipped < name_index; ++skipped) {
    at = std::find_if(at, list->end(), line_end);
    if (at == list->end()) return std::nullopt;
    ++at;
  }
  const auto end = std::find_if(at, list->end(), line_end);
  return std::string(at, end);
}

TeamSet atrp_team_set(std::optional<std::span<const tag::MapAction>> actions, std::int16_t game_type) {
  TeamSet out;
  if (!actions) return out;
  for (const tag::MapAction& action : *actions) {
    if (action.type != TagId("atrp").be() || action.id == 0) continue;
    for (const tag::MapActionParameter& parameter : action.parameters) {
      const auto declared = static_cast<std::int16_t>(parameter.count);
      if (parameter.type != 5 || declared < 2 || parameter.values.empty() || parameter.values[0] != game_type) continue;
      const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(declared), parameter.values.size());
      for (std::size_t i = 1; i < end; ++i) {
        const std::int32_t v = parameter.values[i];
        if (v < 0 || v >= 16 || (out.mask & (1u << v)) != 0) continue;
        out.mask |= 1u << v;
        ++out.count;
      }
    }
  }
  return out;
}

}  // namespace tamarack::sim
