#pragma once
// Puts a synthetic map's units straight into an engine world, for tick tests until map load
// builds worlds: the terrain from the mesh cells, per unit marker a monster standing idle at its
// marker (mode 1, stance 26) with its definition, its collection's sequence table, its movement
// model bound to it and its attack-AI record. Nothing is drawn.

#include <expected>
#include <string>
#include <utility>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_header.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim::fixtures {

inline common::TagId fixture_id(std::string_view text) {
  return common::TagId(std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
                                                   static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])});
}

inline MemoryTagSource fixture_source(const testing::SyntheticMapData& data) {
  MemoryTagSource source;
  for (const auto& t : data.tags) source.add(fixture_id(t.class_code), fixture_id(t.id), t.bytes);
  return source;
}

inline std::expected<EngineWorld, std::string> fixture_engine_world(const testing::SyntheticMapData& data,
                                                                    std::int32_t gameplay_version = kDefaultGameplayVersion) {
  const auto mesh = tag::mesh_decode(data.mesh);
  if (!mesh) return std::unexpected("mesh: " + mesh.error().to_string());
  const MemoryTagSource source = fixture_source(data);
  EngineWorld world = empty_engine_world();
  world.gameplay_version = gameplay_version;
  world.terrain = common::CowPtr<Terrain>(build_passability_map(mesh->cells, mesh->cell_width, mesh->cell_height));
  world.terrain_flags = common::CowPtr<TerrainFlags>(build_height_vertices(mesh->cells));
  world.grid_width = mesh->cell_width;
  world.grid_height = mesh->cell_height;

  std::vector<const tag::MarkerPaletteEntry*> units;
  for (const tag::MarkerPaletteEntry& entry : mesh->marker_palette) {
    if (entry.marker_type == static_cast<std::uint16_t>(tag::kUnitMarkerType)) units.push_back(&entry);
  }
  for (const tag::MeshMarker& marker : mesh->markers) {
    if (marker.marker_type != tag::kUnitMarkerType || marker.palette_index < 0 ||
        static_cast<std::size_t>(marker.palette_index) >= units.size()) {
      continue;
    }
    const tag::MarkerPaletteEntry& entry = *units[static_cast<std::size_t>(marker.palette_index)];
    const auto unit = source.fetch(kClassUnit, entry.tag_id);
    if (!unit || unit->size() < 8) return std::unexpected("unit " + common::fourcc_display(entry.tag_id) + " missing");
    const common::TagId mons_id = common::TagId::from_bytes(unit->data());
    const common::TagId core_id = common::TagId::from_bytes(unit->data() + 4);
    const auto core = source.fetch(kClassCore, core_id);
    if (!core || core->size() < 4) return std::unexpected("core " + common::fourcc_display(core_id) + " missing");
    const common::TagId collection = common::TagId::from_bytes(core->data());
    if (auto loaded = load_model_sequences(world, source, collection); !loaded) return std::unexpected(loaded.error().reason);
    const auto mons = source.fetch(kClassMonster, mons_id);
    if (!mons) return std::unexpected("mons " + common::fourcc_display(mons_id) + " missing");

    std::uint64_t definition_index = world.definitions.size();
    if (const std::uint64_t* known = world.definition_index.find(mons_id)) {
      definition_index = *known;
    } else {
      auto definition = read_monster_definition(mons_id, *mons);
      if (!definition) return std::unexpected(definition.error().reason);
      world.definitions.push_back(std::move(*definition));
      world.definition_index.insert_or_assign(mons_id, definition_index);
    }
    const auto header = movement_definition_from_mons(mons_id, *mons, sequence_table_entry(world, collection), gameplay_version);
    if (!header) return std::unexpected(header.error().reason);

    const std::uint64_t slot = world.monsters.size();
    const auto facing = common::be_or_zero<std::uint16_t>(marker.extra, 24);
    Monster m;
    m.index = slot;
    m.id = marker.identifier;
    m.definition_index = definition_index;
    m.x = marker.x;
    m.y = marker.y;
    m.facing = facing;
    m.team = common::be_or_zero<std::int16_t>(entry.extra, 0);
    m.speed = header->speed;
    m.terrain_mask = header->terrain_mask;
    m.body.collection_id = collection;
    m.body.scale = 256;
    m.body.kind = kBodyMonster;
    m.body.scoring_number = static_cast<std::uint16_t>(slot);
    world.monsters.push_back(m);

    MovementModel model = build_monster_record(*header, marker.x, marker.y, facing);
    model.binding = kBoundToMonster;
    model.monster_index = slot;
    world.monster_motion_records.emplace_back(std::move(model));
    attack_ai_state_mut(world, slot).charge =
        static_cast<std::int16_t>(definition_tag_be16(world.definitions[definition_index], 532));
  }
  return world;
}

// Makes the cell an obstructing model cell: the model stands there and both triangles are of
// type 14.
inline void obstructing_model_cell(EngineWorld& world, std::int32_t cx, std::int32_t cy, std::int16_t model = 0) {
  Terrain& terrain = world.terrain.mut();
  const auto at = static_cast<std::size_t>(cx) + static_cast<std::size_t>(cy) * static_cast<std::size_t>(terrain.width);
  terrain.model_owners.at(at) = model;
  terrain.cell_words.at(at) = static_cast<std::uint16_t>((terrain.cell_words[at] & 0xFF00u) | 0xEEu);
}

// Unit type k of a fixture map: its tags "unt<k>", "mon<k>", "cor<k>", "col<k>" and "obj<k>".
inline testing::SyntheticUnitType numbered_unit_type(char k) {
  testing::SyntheticUnitType type;
  const std::string digit(1, k);
  type.unit = "unt" + digit;
  type.mons = "mon" + digit;
  type.core = "cor" + digit;
  type.collection = "col" + digit;
  type.object = "obj" + digit;
  return type;
}

// `count` resting units (at most 625) on a 64 × 64-cell map, in rows of 25: every third a
// dwarf of team 2, the others archers of team 1 with a second rest stance; unit k stands at
// (512 + 1200 (k mod 25), 512 + 1800 (k / 25)) facing k × 0x1000.
inline testing::SyntheticMapData idle_units_map(std::uint16_t count) {
  testing::SyntheticMap map(2, 2);
  testing::SyntheticUnitType archer;
  archer.mons_fields.sequence_word(10, 1).sequence_word(11, 2).sequence_word(12, 3).speed(24);
  const testing::SyntheticUnitType dwarf = numbered_unit_type('1');
  const std::int16_t a = map.unit_type(archer, 1);
  const std::int16_t d = map.unit_type(dwarf, 2);
  for (std::uint16_t k = 0; k < count; ++k) {
    map.marker(testing::SyntheticMarker{3, k % 3 == 0 ? d : a, static_cast<std::uint16_t>(k + 1), 512 + 1200 * (k % 25),
                                         512 + 1800 * (k / 25), 0, static_cast<std::uint16_t>(k * 0x1000)});
  }
  return map.build();
}

// A load context for placing idle_units_map's units: played (mode 1 with flag 0x80, so every
// palette entry takes part), version 1852, player 0 the captain of team 1 and player 1 of team 2.
inline void two_team_placement(MapLoadContext& context, const tag::Mesh& mesh, const SimTagSource& source) {
  context.mesh = &mesh;
  context.tag_source = &source;
  context.settings.gameplay_version = 1852;
  context.settings.game_mode = 1;
  context.settings.player_flags = 0x80;
  context.players.slots.resize(2);
  context.players.slots[0].team = 1;
  context.players.slots[1].team = 2;
  context.players.teams = {TeamEntry{0, -1, 0, 0}, TeamEntry{0, 0, 1, 0}, TeamEntry{0, 1, 1, 0}};
}

// Resolves every unit palette entry of the context's mesh in palette order (the team from the
// entry's first extra word), as map load does before placing units.
inline EngineResult<void> resolve_unit_palette(MapLoadContext& context, EngineWorld& engine, EngineRng rng) {
  for (const tag::MarkerPaletteEntry& entry : context.mesh->marker_palette) {
    if (entry.marker_type != 3) continue;
    const auto team = common::be_or_zero<std::uint16_t>(entry.extra, 0);
    auto resolved = resolve_unit_palette_entry(context, engine, entry.tag_id, entry.flags, team, rng);
    if (!resolved) return std::unexpected(resolved.error());
    context.unit_resolutions.push_back(*resolved);
  }
  return {};
}

}  // namespace tamarack::sim::fixtures
