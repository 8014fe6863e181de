#include "tamarack/sim/unit_placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine_world_fixture.hpp"
#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_removal.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/veteran_records.hpp"
#include "tamarack/sim/visibility.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

// The fixture map's units placed from its markers: archers of team 1 (player 0 its captain),
// dwarves of team 2 (player 1).
struct Placement {
  explicit Placement(std::uint16_t units) : data(fixtures::idle_units_map(units)) {
    source = fixtures::fixture_source(data);
    auto decoded = tag::mesh_decode(data.mesh);
    if (!decoded) std::abort();
    mesh = std::move(*decoded);
    auto world = fixtures::fixture_engine_world(data);
    if (!world) std::abort();
    engine = std::move(*world);
    engine.monsters.clear();
    engine.monster_motion_records.clear();
    engine.attack_ai_records.clear();
    engine.definitions.clear();
    engine.definition_index.clear();
    fixtures::two_team_placement(context, mesh, source);
  }

  EngineResult<void> place_all() {
    if (auto resolved = fixtures::resolve_unit_palette(context, engine, engine_rng()); !resolved) return resolved;
    for (const tag::MeshMarker& marker : mesh.markers) {
      if (marker.marker_type != 3) continue;
      if (auto placed = place_unit_marker(context, engine, marker, engine_rng()); !placed) return placed;
    }
    return {};
  }
  EngineRng engine_rng() { return EngineRng(state, counts, total); }

  testing::SyntheticMapData data;
  MemoryTagSource source;
  tag::Mesh mesh;
  EngineWorld engine;
  MapLoadContext context;
  std::uint32_t state = 7;
  DrawCounts counts;
  std::uint64_t total = 0;
};

TEST(UnitPlacement, EveryMarkerPlacedForItsPlayerAlikeOnTwoRuns) {
  rng_trace_disable();
  std::vector<std::vector<RngTraceEntry>> traces;
  std::vector<std::vector<Monster>> placed;
  for (int run = 0; run < 2; ++run) {
    Placement p(12);
    rng_trace_enable();
    ASSERT_TRUE(p.place_all());
    traces.push_back(rng_trace_take());
    rng_trace_disable();
    ASSERT_EQ(p.engine.monsters.size(), 12u);
    for (std::uint16_t k = 0; k < 12; ++k) {
      const Monster& m = p.engine.monsters[k];
      EXPECT_EQ(m.id, k + 1);
      EXPECT_EQ(m.owner, k % 3 == 0 ? 1 : 0) << k;
      EXPECT_EQ(m.team, k % 3 == 0 ? 2 : 1) << k;
      EXPECT_EQ(m.x, 512 + 1200 * (k % 25));
    }
    EXPECT_EQ(p.engine.definitions.size(), 2u) << "one definition per 'mons' tag";
    placed.push_back(p.engine.monsters);
  }
  EXPECT_FALSE(traces[0].empty());
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(placed[0], placed[1]);
}

TEST(UnitPlacement, NothingPlacedBranches) {
  Placement p(3);
  ASSERT_TRUE(p.place_all());
  const std::size_t before = p.engine.monsters.size();
  tag::MeshMarker marker = p.mesh.markers[0];
  marker.palette_index = -1;
  EXPECT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  marker.palette_index = 7;  // no such entry of its kind
  EXPECT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  marker = p.mesh.markers[0];
  marker.minimum_difficulty = 2;
  EXPECT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  marker = p.mesh.markers[0];
  p.engine.marker_owner_overrides[marker.identifier] = -1;
  EXPECT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng())) << "0xFFFF keeps the palette owner";
  EXPECT_EQ(p.engine.monsters.size(), before + 1);
  p.context.unit_resolutions.clear();
  EXPECT_EQ(place_unit_marker(p.context, p.engine, marker, p.engine_rng()).error(),
            (EngineError{"unit palette entry not resolved", 272}));
}

// Palette entry flags on every unit entry, then the palette resolved as the map load does.
void resolve_with_flags(Placement& p, std::uint16_t flags) {
  for (tag::MarkerPaletteEntry& entry : p.mesh.marker_palette) {
    if (entry.marker_type == 3) entry.flags |= flags;
  }
  assign_placement_entries(p.engine.statistics, p.mesh.marker_palette, p.context.players,
                           static_cast<std::int16_t>(p.context.settings.game_type), p.source);
  for (const tag::MarkerPaletteEntry& entry : p.mesh.marker_palette) {
    if (entry.marker_type != 3) continue;
    auto resolved = resolve_unit_palette_entry(p.context, p.engine, entry.tag_id, entry.flags,
                                               common::be_or_zero<std::uint16_t>(entry.extra, 0), p.engine_rng());
    ASSERT_TRUE(resolved);
    p.context.unit_resolutions.push_back(*resolved);
  }
}

TEST(UnitPlacement, MarkerFlagsFourAndEight) {
  Placement p(1);
  resolve_with_flags(p, 0);
  p.engine.unit_marker_points = {UnitMarkerPoint{0, 0, 1, 0, 0}};
  tag::MeshMarker marker = p.mesh.markers[0];
  marker.flags = 0xC;
  ASSERT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  ASSERT_EQ(p.context.warnings.size(), 1u);
  EXPECT_EQ(p.context.warnings[0], (EngineError{"new_monster: marker 1 has flags 4 and 8", 225}));
  EXPECT_EQ(p.engine.unit_marker_points[0].flag, 0);
  ASSERT_EQ(p.engine.monsters.size(), 1u);
  EXPECT_EQ(p.engine.monsters[0].id, 0) << "a flag-4 marker's unit dies as the map loads";
  EXPECT_EQ(p.engine.monsters[0].deleted, 1);
  EXPECT_EQ(p.engine.monsters[0].flags & kMonsterRemoved, 0u) << "killed, not removed";
  marker.flags = 0x8;
  ASSERT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  ASSERT_EQ(p.engine.monsters.size(), 1u) << "the dead unit's slot is taken again";
  EXPECT_NE(p.engine.monsters[0].id, 0);
  EXPECT_NE(p.engine.monsters[0].flags & kMonsterRemoved, 0u) << "placed, then removed";
}

TEST(UnitPlacement, CreatedForAPlayerDuringPlay) {
  Placement p(0);
  p.context.defer_behaviours = 1;
  const auto created = create_unit_for_player(p.context, p.engine, TagId("unt0"), 0, 0, 1, 0, 0,
                                              UnitPoint{3000, 3000, 0, 0x100}, p.engine_rng());
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, CreatedUnit{});
  ASSERT_EQ(p.engine.monsters.size(), 1u);
  // The fixture's ground has no terrain the unit may stand on: counted as killed, it dies at once.
  EXPECT_EQ(p.engine.monsters[0].id, 0);
  EXPECT_EQ(p.engine.monsters[0].deleted, 1);
  EXPECT_EQ(p.engine.monsters[0].owner, 1);
  EXPECT_EQ(p.engine.monsters[0].team, 2);
  // Made aloft: it keeps its altitude and its height, and no ground is asked about.
  const auto aloft = create_unit_for_player(p.context, p.engine, TagId("unt0"), 0, 0, 1, 0, 0,
                                            UnitPoint{3000, 3000, 3000, 0}, p.engine_rng());
  ASSERT_TRUE(aloft);
  EXPECT_EQ(*aloft, CreatedUnit{});
  ASSERT_EQ(p.engine.monsters.size(), 1u) << "the dead unit's slot is taken again";
  EXPECT_GT(p.engine.monsters[0].altitude, 0);
  EXPECT_EQ(p.engine.monsters[0].body.height, 3000);
  EXPECT_EQ(create_unit_for_player(p.context, p.engine, TagId("none"), 0, 0, 1, 0, 0, UnitPoint{}, p.engine_rng()).error(),
            (EngineError{"unit none missing", 42}));
  EXPECT_EQ(create_unit_for_player(p.context, p.engine, TagId("unt0"), 0, 0, 5, 0, 0, UnitPoint{}, p.engine_rng()).error(),
            (EngineError{"player 5 missing", 40}));
}

TEST(UnitPlacement, GameTypeCompatibility) {
  MapLoadContext context;
  tag::MarkerPaletteEntry entry;
  const auto mask = [&](std::uint32_t m) {
    for (std::size_t i = 0; i < 4; ++i) entry.extra[2 + i] = static_cast<std::uint8_t>(m >> (24 - 8 * i));
  };
  mask(1u << 3);
  context.settings.game_mode = 0;
  context.settings.replay_state = 0;
  context.settings.game_type = 3;
  EXPECT_EQ(palette_compatible_with_game_scoring(context, entry, 271), true);
  context.settings.game_type = 4;
  EXPECT_EQ(palette_compatible_with_game_scoring(context, entry, 271), false);
  mask(0x200);
  context.settings.game_type = 14;
  EXPECT_EQ(palette_compatible_with_game_scoring(context, entry, 271), true);
  context.settings.game_type = 40;
  EXPECT_EQ(palette_compatible_with_game_scoring(context, entry, 271), false);
  context.settings.replay_state = 2;
  EXPECT_EQ(palette_compatible_with_game_scoring(context, entry, 407).error(),
            (EngineError{"palette_compatible_with_game_scoring in game mode 0 without a replay", 407}));
  context.settings.game_mode = 1;
  context.settings.player_flags = 0x80;
  EXPECT_EQ(palette_compatible_with_game_scoring(context, entry, 271), true);
}

TEST(UnitPlacement, ColourOwnersAreCachedButMissingUnitsAreNot) {
  Placement p(0);
  const auto first = unit_colour_owner(p.context, p.engine, TagId("unt0"), 1, p.engine_rng());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (ColourOwnerState{1, kNoRemap}));
  EXPECT_TRUE(p.engine.colour_owner_cache.contains({TagId("unt0"), 1}));
  EXPECT_EQ(unit_colour_owner(p.context, p.engine, TagId("gone"), 1, p.engine_rng())->state, kNoUnit);
  EXPECT_FALSE(p.engine.colour_owner_cache.contains({TagId("gone"), 1}));
}

TEST(UnitPlacement, UnitNamesFromTheStringList) {
  MemoryTagSource source;
  fixtures::Bytes mons(432, 0);
  fixtures::set_id(mons, 428, "nams");
  source.add(kClassMonster, TagId("mon0"), mons);
  source.add(TagId("stli"), TagId("nams"), {'A', '\r', 'B', '\n', 'C'});
  EXPECT_EQ(unit_name(source, TagId("mon0"), 0), "A");
  EXPECT_EQ(unit_name(source, TagId("mon0"), 1), "B\nC");
  EXPECT_EQ(unit_name(source, TagId("mon0"), 2), std::nullopt);
  EXPECT_EQ(unit_name(source, TagId("mon0"), 0x80), std::nullopt);
  EXPECT_EQ(unit_name(source, TagId("none"), 0), std::nullopt);
}

TEST(UnitPlacement, AtrpTeamSets) {
  EXPECT_EQ(atrp_team_set(std::nullopt, 3), TeamSet{});
  std::vector<tag::MapAction> actions(2);
  actions[0].type = TagId("atrp").be();
  actions[0].id = 1;
  tag::MapActionParameter teams;
  teams.type = 5;
  teams.values = {3, 1, 4, 1, 16, 7};
  teams.count = 5;
  tag::MapActionParameter other = teams;
  other.values[0] = 2;
  actions[0].parameters = {teams, other};
  actions[1] = actions[0];
  actions[1].id = 0;
  actions[1].parameters[0].values = {3, 9};
  EXPECT_EQ(atrp_team_set(actions, 3), (TeamSet{(1u << 1) | (1u << 4), 2}));
}

TEST(UnitPlacement, DropHeight) {
  EXPECT_EQ(drop_height(1000, 400), 1000);
  EXPECT_EQ(drop_height(900, 400), 2448);
  EXPECT_EQ(drop_height(913, 400), 913);
  EXPECT_EQ(drop_height(912, 400), 2448);
}

// The successful result of an operation during play (999 for a failure, which the test reports).
std::optional<std::uint64_t> ok(const EngineResult<std::optional<std::uint64_t>>& result) {
  EXPECT_TRUE(result) << (result ? "" : result.error().reason);
  return result ? *result : std::optional<std::uint64_t>{999};
}

// The fixture's map data after its load, as play keeps it.
MapData kept_map_data(Placement& p) {
  p.context.settings.gameplay_version = 1852;
  MapData data = build_map_data(p.context, p.engine.tag_tables);
  p.engine.players_record = p.context.players;
  p.engine.definition_index = std::move(p.context.definition_index);
  return data;
}

TEST(DuringPlay, AMarkersUnitPlacedAgainWhereItWasStored) {
  Placement p(3);
  ASSERT_TRUE(p.place_all());
  const MapData data = kept_map_data(p);
  const tag::MeshMarker marker = p.mesh.markers[1];
  p.engine.monsters[1].id = 0;  // its unit died
  p.engine.marker_positions[marker.identifier] = MarkerPosition{4000, 4100, 0, 0x200, 0};
  const auto placed = place_marker_unit(p.engine, data, marker, p.engine_rng());
  ASSERT_TRUE(placed);
  ASSERT_EQ(*placed, std::optional<std::uint64_t>{1}) << "the free slot";
  EXPECT_EQ(p.engine.monsters[1].id, marker.identifier);
  EXPECT_EQ(p.engine.monsters[1].x, 4000);
  EXPECT_EQ(p.engine.monsters[1].facing, 0x200);
  EXPECT_EQ(p.engine.marker_states[marker.identifier], 0);
  EXPECT_EQ(p.engine.definitions.size(), 2u) << "the definitions are found again";
  EXPECT_FALSE(p.engine.definition_index.empty()) << "the index came back";
  ASSERT_FALSE(p.engine.pending_behaviours.size() > 0);
  tag::MeshMarker unnamed = marker;
  unnamed.identifier = 0;
  EXPECT_EQ(ok(place_marker_unit(p.engine, data, unnamed, p.engine_rng())), std::nullopt);
}

TEST(DuringPlay, AUnitMadeAgainComesBackInSight) {
  // Flag 0x100 fades the new unit in (site 467); without it the unit only shows.
  for (const std::uint32_t fade : {0x100u, 0u}) {
    Placement p(3);
    ASSERT_TRUE(p.place_all());
    p.engine.map_data = common::CowPtr<MapData>(kept_map_data(p));
    MonsterMapRecord record;
    record.kind = 1;
    record.marker = p.mesh.markers[1];
    record.marker.flags |= kMarkerMadeAgain | fade;
    const std::uint16_t id = record.marker.identifier;
    const auto first = std::ranges::find_if(p.engine.monsters, [id](const Monster& m) { return m.id == id; });
    ASSERT_NE(first, p.engine.monsters.end());
    rng_trace_enable();
    rng_trace_take();
    EngineHookContext context{p.engine, nullptr, p.engine_rng(), nullptr,
                              static_cast<std::uint64_t>(first - p.engine.monsters.begin()), 5};
    const auto killed = kill_monster(context, record);
    std::vector<std::uint32_t> sites;
    for (const RngTraceEntry& entry : rng_trace_take()) sites.push_back(entry.site);
    rng_trace_disable();
    ASSERT_TRUE(killed) << killed.error().reason;
    ASSERT_EQ(p.engine.monsters_made_visible.size(), 1u) << fade;
    const Monster& again = p.engine.monsters[p.engine.monsters_made_visible[0]];
    EXPECT_EQ(again.id, id);
    const std::size_t same_id = static_cast<std::size_t>(
        std::ranges::count_if(p.engine.monsters, [id](const Monster& m) { return m.id == id; }));
    EXPECT_EQ(same_id, 1u) << "no second unit for the marker";
    EXPECT_EQ(std::ranges::count(sites, 467u), fade != 0 ? 1 : 0) << fade;
    EXPECT_EQ(again.removal, fade != 0 ? 1 : 0) << "a fading-in unit waits hidden";
  }
}

TEST(DuringPlay, UnitsFromFlyingObjects) {
  Placement p(0);
  ASSERT_TRUE(p.place_all());
  UnitCarrier carrier;
  carrier.player = 1;
  carrier.x = 3000;
  carrier.y = 3000;
  p.engine.gameplay_version = 1852;
  EXPECT_EQ(ok(spawn_unit_from_object(p.engine, TagId("unt0"), carrier, p.engine_rng())), std::nullopt)
      << "no colours cached for the player";
  p.engine.colour_owner_cache[{TagId("unt0"), 1}] = ColourOwner{1, 0};
  EXPECT_EQ(spawn_unit_from_object(p.engine, TagId("unt0"), carrier, p.engine_rng()).error(),
            (EngineError{"new_monster_at_location without the load's tags", 289}));
  p.engine.map_data = common::CowPtr<MapData>(kept_map_data(p));
  p.engine.gameplay_version = 1600;
  EXPECT_EQ(ok(spawn_unit_from_object(p.engine, TagId("unt0"), carrier, p.engine_rng())), std::nullopt);
  EXPECT_TRUE(p.engine.monsters.empty());
  p.engine.gameplay_version = 1852;
  EXPECT_EQ(ok(spawn_unit_from_object(p.engine, TagId("unt0"), carrier, p.engine_rng())), std::nullopt)
      << "made on passable ground";
  ASSERT_EQ(p.engine.monsters.size(), 1u);
  EXPECT_EQ(p.engine.monsters[0].owner, 1);
  EXPECT_TRUE(p.engine.pending_monsters.empty());
}

TEST(UnitPlacement, DefinitionsAreFoundOrNamedMissing) {
  Placement p(0);
  const auto first = monster_definition_for(p.context, p.engine, TagId("mon0"));
  ASSERT_TRUE(first);
  EXPECT_EQ(monster_definition_for(p.context, p.engine, TagId("mon0")), first) << "the index answers";
  EXPECT_EQ(p.engine.definitions.size(), 1u);
  EXPECT_EQ(monster_definition_for(p.context, p.engine, TagId("none")).error(), (EngineError{"mons none missing", 127}));
  p.source.add(kClassMonster, TagId("shrt"), fixtures::Bytes(100, 0));
  EXPECT_EQ(monster_definition_for(p.context, p.engine, TagId("shrt")).error().site, 127u);
}

TEST(UnitPlacement, PlacementRowsOfTheTradingTable) {
  Placement p(0);
  UnitPaletteResolution resolution;
  resolution.unit_exists = 1;
  resolution.colour_owner = 1;
  const auto row = unit_placement_row(p.context, p.engine, TagId("unt0"), resolution);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->unit_code, TagId("unt0").be());
  EXPECT_EQ(row->colour_owner, 1);
  resolution.unit_exists = 0;
  EXPECT_EQ(unit_placement_row(p.context, p.engine, TagId("unt0"), resolution).error(),
            (EngineError{"unit placement: palette unt0 has no row", 350}));
}

TEST(UnitPlacement, AnEntryWithoutTeamOrCaptainHasNoOwner) {
  Placement p(0);
  const auto none = resolve_unit_palette_entry(p.context, p.engine, TagId("unt0"), 0, 0xFFFF, p.engine_rng());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, UnitPaletteResolution{});
  p.context.players.teams[1].captain = 5;  // not a player of the team
  const auto uncaptained = resolve_unit_palette_entry(p.context, p.engine, TagId("unt0"), 0, 1, p.engine_rng());
  ASSERT_TRUE(uncaptained);
  EXPECT_EQ(uncaptained->owner, kNoPlayer);
  EXPECT_EQ(uncaptained->team, 1);
  const auto exempt = resolve_unit_palette_entry(p.context, p.engine, TagId("unt0"), 0x10, 2, p.engine_rng());
  ASSERT_TRUE(exempt);
  EXPECT_EQ(exempt->owner, 0);
  EXPECT_EQ(exempt->team, 1) << "player 0's team";
  EXPECT_EQ(exempt->unit_exists, 1);
}


VeteranEntry veteran(std::string_view unit, std::string_view mons, std::uint8_t experience) {
  MonsterInitializer initializer;
  initializer.name = "Hero";
  initializer.player_id = 0;
  initializer.unit_tag = fixtures::id_of(unit);
  initializer.monster_tag = fixtures::id_of(mons);
  initializer.experience = experience;
  initializer.field_8f_plus_one = static_cast<std::uint8_t>(experience + 1);
  initializer.name_index = 1;
  return VeteranEntry{initializer, 0};
}

TEST(UnitPlacement, AVeteranIsTakenByTheFirstMarkerOfItsUnitAndPlayer) {
  Placement p(3);  // marker 1 (a dwarf of player 1), markers 2 and 3 (archers of player 0)
  resolve_with_flags(p, 0x04);
  p.engine.named_entries = {veteran("unt0", "mon0", 5)};
  p.engine.named_entries_flag = 1;
  for (const tag::MeshMarker& marker : p.mesh.markers) {
    if (marker.marker_type == 3) {
      ASSERT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
    }
  }
  ASSERT_EQ(p.engine.monsters.size(), 3u);
  EXPECT_EQ(p.engine.named_entries[0].used, 1);
  EXPECT_EQ(attack_ai_state_mut(p.engine, 0).experience, 0) << "another team's unit";
  EXPECT_EQ(attack_ai_state_mut(p.engine, 1).experience, 5);
  EXPECT_EQ(attack_ai_state_mut(p.engine, 1).experience_next, 6);
  EXPECT_EQ(attack_ai_state_mut(p.engine, 1).name_index, 1);
  EXPECT_EQ(attack_ai_state_mut(p.engine, 2).experience, 0) << "the veteran serves one marker";
}

TEST(UnitPlacement, AVeteranOfAnotherUnitBringsItsOwnUnit) {
  Placement p(2);
  resolve_with_flags(p, 0x04);
  // Its kind matches the archer's 'mons' tag, but it was a dwarf.
  p.engine.named_entries = {veteran("unt1", "mon0", 3)};
  p.engine.named_entries_flag = 1;
  ASSERT_TRUE(place_unit_marker(p.context, p.engine, p.mesh.markers[1], p.engine_rng()));
  ASSERT_EQ(p.engine.monsters.size(), 1u);
  EXPECT_EQ(attack_ai_state_mut(p.engine, 0).unit_code, TagId("unt1").be());
  EXPECT_EQ(attack_ai_state_mut(p.engine, 0).experience, 3);
  EXPECT_EQ(p.engine.monsters[0].owner, 0) << "the archer's owner keeps it";
  EXPECT_EQ(p.engine.monsters[0].team, 1);
}

TEST(UnitPlacement, VeteranMarkersWithoutAVeteranOrBelowTheDifficulty) {
  Placement p(2);
  resolve_with_flags(p, 0x08);
  p.engine.named_entries = {veteran("unt0", "mon0", 5)};
  p.engine.named_entries_flag = 1;
  tag::MeshMarker marker = p.mesh.markers[1];
  marker.flags = 0x1;  // off: placed only for a veteran
  marker.minimum_difficulty = 2;
  ASSERT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  EXPECT_TRUE(p.engine.monsters.empty());
  EXPECT_EQ(p.engine.named_entries[0].used, 0) << "given back below the difficulty";
  marker.minimum_difficulty = 0;
  ASSERT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  ASSERT_EQ(p.engine.monsters.size(), 1u);
  EXPECT_EQ(p.engine.named_entries[0].used, 1);
  ASSERT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  EXPECT_EQ(p.engine.monsters.size(), 1u) << "no veteran left: nothing placed";
}

// An artifact tag that makes what its flags say out of the tag named at byte 152.
ArtifactTag artifact(std::string_view id, std::uint32_t flags, std::string_view named) {
  fixtures::Bytes bytes = fixtures::artifact_tag();
  fixtures::set_u32(bytes, 0, flags);
  fixtures::set_id(bytes, 152, named);
  return ArtifactTag{fixtures::id_of(id), bytes};
}

TEST(UnitPlacement, PreloadingTheUnitsAndMonstersArtifactsMake) {
  Placement p(0);
  p.source.add(kClassUnit, TagId("untb"), fixtures::unit_tag("mon1", "corX"));  // its core is missing
  p.source.add(kClassUnit, TagId("shrt"), fixtures::Bytes(7, 0));
  p.engine.tag_tables.artifacts = {
      artifact("art0", 0x0, "mon1"),         // makes nothing
      artifact("art1", 0x80004, "unt0"),     // a unit
      artifact("art2", 0x4, "mon1"),         // a monster
      artifact("art3", 0x80004, "shrt"),     // a unit tag too short
      artifact("art4", 0x80004, "untb"),
  };
  ASSERT_TRUE(preload_referenced_units(p.context, p.engine, p.engine_rng()));
  const UnitCollection* made = p.engine.unit_collections.find(TagId("unt0"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->mons, TagId("mon0"));
  EXPECT_EQ(made->core, TagId("cor0"));
  EXPECT_EQ(made->collection, TagId("col0"));
  EXPECT_EQ(p.engine.unit_collections.find(TagId("untb")), nullptr) << "no core, no collection";
  EXPECT_NE(p.context.definition_index.find(TagId("mon0")), nullptr);
  EXPECT_NE(p.context.definition_index.find(TagId("mon1")), nullptr);
  EXPECT_EQ(p.engine.definitions.size(), 2u);
  for (std::int16_t player : {0, 1}) {
    EXPECT_TRUE(p.engine.colour_owner_cache.contains({TagId("unt0"), player})) << player;
  }
  EXPECT_FALSE(p.engine.colour_owner_cache.contains({TagId("shrt"), 0}));
  EXPECT_TRUE(p.engine.sequence_tables.find(TagId("col0")) != nullptr);

  // At version 1720 and below the same artifact names a monster: there is no 'mons' tag "unt0".
  Placement old(0);
  old.context.settings.gameplay_version = 1720;
  old.engine.tag_tables.artifacts = {artifact("art1", 0x80004, "unt0")};
  ASSERT_TRUE(preload_referenced_units(old.context, old.engine, old.engine_rng()));
  EXPECT_EQ(old.engine.unit_collections.find(TagId("unt0")), nullptr);
  EXPECT_TRUE(old.engine.definitions.empty());
}

TEST(UnitPlacement, PreloadingStopsAtAMissingCollection) {
  Placement p(0);
  p.source.add(kClassCore, TagId("corM"), fixtures::core_tag("colM"));
  p.source.add(kClassUnit, TagId("untM"), fixtures::unit_tag("mon0", "corM"));
  p.engine.tag_tables.artifacts = {artifact("art1", 0x80004, "untM")};
  EXPECT_EQ(preload_referenced_units(p.context, p.engine, p.engine_rng()).error(),
            (EngineError{"collection colM missing", 72}));
}

// A 'mons' tag of the fixture's collection with its own idle value (byte 8).
void add_mons_with_idle(Placement& p, std::string_view id, std::int16_t idle) {
  fixtures::Bytes bytes = fixtures::monster_tag("col0", "obj0");
  fixtures::set_i16(bytes, 8, idle);
  p.source.add(kClassMonster, fixtures::id_of(id), bytes);
}

TEST(UnitPlacement, ACollectionEqualizedByTwoIdleValues) {
  Placement p(0);
  const auto idle = common::be_or_zero<std::int16_t>(fixtures::monster_tag("col0", "obj0"), 8);
  add_mons_with_idle(p, "mnsA", idle);
  add_mons_with_idle(p, "mnsB", idle);
  add_mons_with_idle(p, "mnsC", static_cast<std::int16_t>(idle + 1));
  ASSERT_TRUE(monster_definition_for(p.context, p.engine, TagId("mnsA")));
  const CollectionFirstMons* first = p.engine.collection_first_mons.find(TagId("col0"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->mons, TagId("mnsA"));
  EXPECT_TRUE(monster_definition_for(p.context, p.engine, TagId("mnsB"))) << "the same idle value";
  EXPECT_EQ(p.engine.collection_first_mons.find(TagId("col0"))->mons, TagId("mnsA")) << "the first is kept";
  EXPECT_EQ(monster_definition_for(p.context, p.engine, TagId("mnsC")).error(),
            (EngineError{fmt::format("collection col0 equalized by mons mnsA (idle {}) and mnsC (idle {}): the order "
                                     "of the mons postprocess is not modelled",
                                     idle, idle + 1),
                         126}));
  EXPECT_EQ(p.context.definition_index.find(TagId("mnsC")), nullptr);

  // When the first user is a palette unit's 'mons' tag and both orders leave the same table,
  // the definition is made.
  Placement named(0);
  add_mons_with_idle(named, "mnsC", static_cast<std::int16_t>(idle + 1));
  named.engine.collection_first_mons.try_emplace(TagId("col0"),
                                                 CollectionFirstMons{TagId("mon0"), static_cast<std::uint16_t>(idle)});
  EXPECT_TRUE(monster_definition_for(named.context, named.engine, TagId("mnsC")));
}


// A unit whose core asks for a remap against a collection with remap colour tables: one
// colouring of eight items, item 1 open to both colours; the collection flags both colours.
void add_remapped_unit(Placement& p) {
  fixtures::Bytes core(400, 0);
  fixtures::set_id(core, 0, "colR");
  fixtures::set_i16(core, 4, 1);
  for (std::size_t item = 0; item < 8; ++item) fixtures::set_i16(core, 8 + 8 * item + 6, item == 1 ? 0 : 0x4);
  fixtures::Bytes collection(320 + 2 * 128, 0);
  fixtures::set_u32(collection, 80, 2);
  fixtures::set_i16(collection, 320 + 128 + 104, 0x3);
  p.source.add(kClassCore, TagId("corR"), core);
  p.source.add(kClassCollection, TagId("colR"), collection);
  p.source.add(kClassUnit, TagId("untR"), fixtures::unit_tag("mon0", "corR"));
}

TEST(UnitPlacement, ColourRemapsDrawOncePerPlayerOfTheTeamAndAreCached) {
  Placement p(0);
  add_remapped_unit(p);
  // Team 1: players 0 (captain), 2 and 3; player 3 is no colour candidate.
  p.context.players.slots.resize(4);
  p.context.players.slots[2].team = 1;
  p.context.players.slots[3].team = 1;
  for (std::size_t player : {0, 1, 2}) p.context.players.slots[player].flags |= 0x01;
  p.context.players.colours.resize(4);
  rng_trace_disable();
  rng_trace_enable();
  const auto resolved = resolve_unit_palette_entry(p.context, p.engine, TagId("untR"), 0, 1, p.engine_rng());
  const std::vector<RngTraceEntry> trace = rng_trace_take();
  ASSERT_TRUE(resolved);
  ASSERT_EQ(trace.size(), 2u) << "players 0 and 2";
  EXPECT_EQ(trace[0].site, kColourRemapSite);
  EXPECT_EQ(trace[1].site, kColourRemapSite);
  EXPECT_EQ(resolved->owner, 0);
  EXPECT_EQ(resolved->colour_owner, 0);
  EXPECT_EQ(resolved->colour_remap, kRemap);
  EXPECT_EQ(p.engine.colour_owner_cache.at({TagId("untR"), 2}).remap, kRemap);
  EXPECT_EQ(p.engine.colour_owner_cache.at({TagId("untR"), 3}).remap, kNoRemap);

  const auto again = resolve_unit_palette_entry(p.context, p.engine, TagId("untR"), 0, 1, p.engine_rng());
  EXPECT_TRUE(rng_trace_take().empty()) << "cached";
  EXPECT_EQ(again, resolved);
  // A player whose colours keep both colours of the unit takes no remap and draws nothing.
  p.context.players.colours[1] = PlayerColours{Colour{0, 0, 0, 0x4}, Colour{0, 0, 0, 0x4}};
  EXPECT_EQ(unit_colour_owner(p.context, p.engine, TagId("untR"), 1, p.engine_rng()), (ColourOwnerState{1, kNoRemap}));
  EXPECT_TRUE(rng_trace_take().empty());
  rng_trace_disable();
}

TEST(UnitPlacement, AColourRemapWithoutItsCollectionFails) {
  Placement p(0);
  p.source.add(kClassCore, TagId("corQ"), fixtures::core_tag("colQ"));
  p.source.add(kClassUnit, TagId("untQ"), fixtures::unit_tag("mon0", "corQ"));
  p.context.players.slots[0].flags |= 0x01;
  p.context.players.colours.resize(2);
  EXPECT_EQ(unit_colour_owner(p.context, p.engine, TagId("untQ"), 0, p.engine_rng()).error(),
            (EngineError{"core untQ: no collection", 87}));
  EXPECT_FALSE(p.engine.colour_owner_cache.contains({TagId("untQ"), 0}));
}

}  // namespace
}  // namespace tamarack::sim
