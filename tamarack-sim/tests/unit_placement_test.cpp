#include "tamarack/sim/unit_placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_world_fixture.hpp"
#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/ownership.hpp"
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
    for (const tag::MarkerPaletteEntry& entry : mesh.marker_palette) {
      if (entry.marker_type != 3) continue;
      const auto team = common::be_or_zero<std::uint16_t>(entry.extra, 0);
      auto resolved = resolve_unit_palette_entry(context, engine, entry.tag_id, entry.flags, team, engine_rng());
      if (!resolved) return std::unexpected(resolved.error());
      context.unit_resolutions.push_back(*resolved);
    }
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

TEST(UnitPlacement, MarkerFlagsFourAndEight) {
  Placement p(1);
  for (const tag::MarkerPaletteEntry& entry : p.mesh.marker_palette) {
    if (entry.marker_type != 3) continue;
    auto resolved = resolve_unit_palette_entry(p.context, p.engine, entry.tag_id, entry.flags,
                                               common::be_or_zero<std::uint16_t>(entry.extra, 0), p.engine_rng());
    ASSERT_TRUE(resolved);
    p.context.unit_resolutions.push_back(*resolved);
  }
  p.engine.unit_marker_points = {UnitMarkerPoint{0, 0, 1, 0, 0}};
  tag::MeshMarker marker = p.mesh.markers[0];
  marker.flags = 0xC;
  ASSERT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  ASSERT_EQ(p.context.warnings.size(), 1u);
  EXPECT_EQ(p.context.warnings[0], (EngineError{"new_monster: marker 1 has flags 4 and 8", 225}));
  EXPECT_EQ(p.engine.unit_marker_points[0].flag, 0);
  marker.flags = 0x8;
  ASSERT_TRUE(place_unit_marker(p.context, p.engine, marker, p.engine_rng()));
  EXPECT_NE(p.engine.monsters[1].flags & kMonsterRemoved, 0u) << "placed, then removed";
  EXPECT_EQ(p.engine.monsters[0].flags & kMonsterRemoved, 0u);
}

TEST(UnitPlacement, CreatedForAPlayerDuringPlay) {
  Placement p(0);
  p.context.defer_behaviours = 1;
  const auto created = create_unit_for_player(p.context, p.engine, TagId("unt0"), 0, 0, 1, 0, 0,
                                              UnitPoint{3000, 3000, 0, 0x100}, p.engine_rng());
  ASSERT_TRUE(created);
  ASSERT_EQ(p.engine.monsters.size(), 1u);
  EXPECT_EQ(p.engine.monsters[0].id, 0x8000);
  EXPECT_EQ(p.engine.monsters[0].owner, 1);
  EXPECT_EQ(p.engine.monsters[0].team, 2);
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

}  // namespace
}  // namespace tamarack::sim
