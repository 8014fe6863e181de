#include "tamarack/sim/move_marker_action.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

constexpr std::int32_t kMoveMarkerGround = 100;

// A flat world of size × size cells at ground height 100, with nothing on it.
struct MoveMarkerWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 9;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({10});

  explicit MoveMarkerWorld(std::int32_t size = 16) {
    Terrain& t = engine.terrain.mut();
    t.width = size;
    t.height = size;
    const auto cells = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    t.cell_words.assign(cells, 0);
    t.model_owners.assign(cells, -1);
    t.heights.assign(cells + static_cast<std::size_t>(size) + 1, HeightPair{kMoveMarkerGround, kMoveMarkerGround});
    t.vertex_flags.assign(t.heights.size(), 0);
    engine.definitions.emplace_back();
  }

  Monster& add_monster(std::uint16_t id, std::int32_t x, std::int32_t y) {
    Monster m;
    m.id = id;
    m.index = engine.monsters.size();
    m.x = x;
    m.y = y;
    engine.monsters.push_back(m);
    return engine.monsters.back();
  }

  void block(std::int32_t cx, std::int32_t cy) {
    Terrain& t = engine.terrain.mut();
    t.model_owners[static_cast<std::size_t>(cy * t.width + cx)] = 0;
  }

  EngineResult<MapActionResult> run(std::vector<MapActionParam> params) {
    actions.actions[0].params = std::move(params);
    MapActionContext c{engine, EngineRng(state, counts, total), 0};
    return update_move_marker_action(actions, 0, c);
  }
};

SpatialGroup move_marker_summary(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t count) {
  SpatialGroup g;
  g.is_lead = 1;
  g.lead.team = team;
  g.lead.x = x;
  g.lead.y = y;
  g.lead.monster_count = count;
  return g;
}

TEST(FreeCellSearch, RingsInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> blocked;
    std::int32_t x;
    std::int32_t y;
    FreeCell expected;
  };
  const auto centre = [](std::int32_t c) { return c * 512 + 256; };
  const Case cases[] = {
      {"its own cell", {}, 2 * 512 + 7, 2 * 512 + 9, {true, centre(2), centre(2)}},
      {"left column, then right, row by row", {{2, 2}, {1, 1}}, 2 * 512, 2 * 512, {true, centre(3), centre(1)}},
      {"then the top and bottom rows, column by column",
       {{2, 2}, {1, 1}, {1, 2}, {1, 3}, {3, 1}, {3, 2}, {3, 3}},
       2 * 512,
       2 * 512,
       {true, centre(2), centre(1)}},
      {"clamped at the corner", {{0, 0}}, -5000, -5000, {true, centre(1), centre(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoveMarkerWorld w(8);
    for (const auto& [cx, cy] : c.blocked) w.block(cx, cy);
    const auto found = find_free_cell_near(w.engine, c.x, c.y);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, c.expected);
  }
}

TEST(FreeCellSearch, TheLastRingDoesNotCountAndAFullMapFindsNothing) {
  MoveMarkerWorld w(64);
  for (std::int32_t cy = 0; cy < 64; ++cy) {
    for (std::int32_t cx = 0; cx < 64; ++cx) {
      if (!(cx == 11 && cy == 30)) w.block(cx, cy);
    }
  }
  const auto last_ring = find_free_cell_near(w.engine, 30 * 512, 30 * 512);
  ASSERT_TRUE(last_ring);
  EXPECT_EQ(*last_ring, (FreeCell{false, 11 * 512 + 256, 30 * 512 + 256}));

  w.block(11, 30);
  const auto none = find_free_cell_near(w.engine, 30 * 512, 30 * 512);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->found);
}

TEST(FreeCellSearch, BlockedCellsAreClampedIntoTheGrid) {
  MoveMarkerWorld w(8);
  w.block(7, 0);
  for (const auto& [cx, cy, blocked] : std::vector<std::tuple<std::int32_t, std::int32_t, bool>>{
           {7, 0, true}, {100, -3, true}, {6, 0, false}, {-1, -1, false}}) {
    SCOPED_TRACE(cx);
    const auto result = cell_is_blocked(w.engine, cx, cy);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, blocked);
  }
}

TEST(TranslateMonster, MovesWithStampHeightAndTerrainContact) {
  // Terrain type 5 is the only one the monster may stand on; the nibbles around cells (3, 4)
  // and (4, 4) decide the contact byte by the parity of the cell.
  struct Case {
    const char* name;
    std::int32_t version;
    std::int32_t x;
    std::int32_t y;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"odd cell", 1831, 3 * 512 + 10, 4 * 512 + 10, 0x71},
      {"even cell", 1831, 4 * 512 + 10, 4 * 512 + 10, 0x52},
      {"before 1831 the byte stays", 1830, 3 * 512 + 10, 4 * 512 + 10, 0xAA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoveMarkerWorld w(8);
    Terrain& t = w.engine.terrain.mut();
    const auto set = [&](std::int32_t cx, std::int32_t cy, std::uint16_t word) {
      t.cell_words[static_cast<std::size_t>(cy * 8 + cx)] = word;
    };
    set(3, 4, 0x50);
    set(3, 3, 0x05);
    set(2, 4, 0x05);
    set(3, 5, 0x50);
    set(4, 4, 0x05);
    set(4, 3, 0x50);
    set(4, 5, 0x05);
    set(5, 4, 0x05);
    w.engine.gameplay_version = c.version;
    w.engine.spatial_grid.active = 1;
    Monster& m = w.add_monster(1, 10, 10);
    m.terrain_mask = 1u << 5;
    m.ground_passability = 0xAA;
    w.engine.monster_motion_records.resize(1);
    w.engine.monster_motion_records[0].emplace();
    w.engine.monster_motion_records[0]->passability = 0xAA;
    const std::uint64_t stamp = w.engine.object_id_counter;
    translate_monster(w.engine, 0, c.x - 10, c.y - 10);
    const Monster& moved = w.engine.monsters[0];
    EXPECT_EQ(moved.x, c.x);
    EXPECT_EQ(moved.y, c.y);
    EXPECT_EQ(moved.body.height, kMoveMarkerGround);
    EXPECT_EQ(moved.creation_stamp, stamp + 0x10000);
    EXPECT_EQ(w.engine.object_id_counter, stamp + 0x10000);
    EXPECT_EQ(w.engine.spatial_grid.active, 0);
    EXPECT_EQ(moved.ground_passability, c.expected);
    EXPECT_EQ(w.engine.monster_motion_records[0]->x, c.x);
    EXPECT_EQ(w.engine.monster_motion_records[0]->passability, c.expected);
  }
}

TEST(PlaceMonsterAs, TakesTheModelsPlacePoseAndEngineValues) {
  for (const std::int32_t version : {1720, 1721}) {
    SCOPED_TRACE(version);
    MoveMarkerWorld w;
    w.engine.gameplay_version = version;
    w.add_monster(1, 0, 0);
    Monster& model = w.add_monster(2, 700, 900);
    model.facing = 0x1234;
    model.ground_passability = 0x33;
    model.body.height = 55;
    model.body.motion_value_a = 0x00050007;
    model.body.motion_value_b = 9;
    model.body.collection_id = common::TagId("coll");
    model.body.scale = 300;
    model.body.sequence_index = 4;
    model.body.frame = 6;
    model.body.tick_phase = 2;
    model.body.ticks_per_frame = 3;
    model.body.view = 5;
    model.body.mode = 8;
    model.body.vitality = 11;
    w.engine.monster_motion_records.resize(1);
    w.engine.monster_motion_records[0].emplace();

    place_monster_as(w.engine, 0, 1);
    const Monster& m = w.engine.monsters[0];
    EXPECT_EQ(std::pair(m.x, m.y), std::pair(700, 900));
    EXPECT_EQ(m.facing, 0x1234);
    EXPECT_EQ(m.ground_passability, 0x33);
    EXPECT_EQ(m.body.height, 55);
    EXPECT_EQ(m.body.motion_value_a, 0x00050007);
    EXPECT_EQ(m.body.collection_id, common::TagId("coll"));
    EXPECT_EQ(m.body.scale, 300);
    EXPECT_EQ(m.body.sequence_index, 4);
    EXPECT_EQ(m.body.frame, 6);
    EXPECT_EQ(m.body.mode, 8);
    EXPECT_EQ(m.body.view, version < 1721 ? 5 : 0);
    EXPECT_EQ(m.body.vitality, 0);  // not part of the pose
    EXPECT_EQ(m.creation_stamp, w.engine.object_id_counter);
    // The movement record: place, contact, placement values and the model's frame bytes.
    const MovementModel& record = *w.engine.monster_motion_records[0];
    EXPECT_EQ(std::pair(record.x, record.y), std::pair(700, 900));
    EXPECT_EQ(record.passability, 0x33);
    EXPECT_EQ(record.velocity_x, 7);
    EXPECT_EQ(record.velocity_y, 5);
    EXPECT_EQ(record.velocity_z, 9);
    EXPECT_EQ(record.frame_counter, 2);
    EXPECT_EQ(record.frame_length, 3);
    // The attack-AI list grew with a fresh model record: its values are the defaults.
    ASSERT_EQ(w.engine.attack_ai_records.size(), 2u);
    EXPECT_EQ(w.engine.attack_ai_records[0].engine_index, -1);
  }
}

TEST(PlaceMonsterAs, HandsOverEngineValuesAndClearsTheModelsLowBits) {
  MoveMarkerWorld w;
  w.add_monster(1, 0, 0);
  w.add_monster(2, 50, 50);
  w.engine.attack_ai_records.resize(2);
  AttackAiState& r = w.engine.attack_ai_records[1];
  r.engine_point = PathPoint{4, 5};
  r.engine_words = AttackEngineWords{1, 2, 3};
  r.engine_index = 17;
  r.target_data = 0x1111222233334444;
  w.engine.monster_motion_records.resize(2);
  w.engine.monster_motion_records[0].emplace();
  w.engine.monster_motion_records[1].emplace();
  w.engine.monster_motion_records[1]->frame_counter = 12;
  w.engine.monster_motion_records[1]->frame_length = 13;

  place_monster_as(w.engine, 0, 1);
  const AttackAiState& own = w.engine.attack_ai_records[0];
  EXPECT_EQ(own.engine_point, (PathPoint{4, 5}));
  EXPECT_EQ(own.engine_words, (AttackEngineWords{1, 2, 3}));
  EXPECT_EQ(own.engine_index, 17);
  EXPECT_EQ(own.target_data, 0x1111222233334444u);
  EXPECT_EQ(w.engine.attack_ai_records[1].target_data, 0x1111222233330000u);
  EXPECT_EQ(w.engine.monster_motion_records[0]->frame_counter, 12);
  EXPECT_EQ(w.engine.monster_motion_records[0]->frame_length, 13);
}

// Unit marker 5 on the map's markers and in the marker positions.
void move_marker_add_unit_marker(MoveMarkerWorld& w) {
  w.engine.map_data = common::CowPtr<MapData>::make();
  tag::MeshMarker marker;
  marker.marker_type = tag::kUnitMarkerType;
  marker.identifier = 5;
  marker.x = 1;
  marker.y = 2;
  tag::MeshMarker other = marker;
  other.marker_type = 1;
  w.engine.map_data.mut().mesh.markers = {other, marker};
  w.engine.marker_positions[5] = MarkerPosition{1, 2, 3, 4, 5};
}

TEST(MoveMarkerAction, TeamModeWithoutAUsableSummaryMovesNothing) {
  for (const std::int16_t count : {std::int16_t{0}, std::int16_t{-3}}) {
    MoveMarkerWorld w;
    move_marker_add_unit_marker(w);
    w.engine.spatial_groups = {move_marker_summary(1, 3000, 3000, count), move_marker_summary(2, 3000, 3000, 5)};
    const auto result = w.run({param("subj", kParamMonster, {5}), param("team", kParamInt, {1})});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, kMapActionResultSucceeded);
    EXPECT_EQ(w.engine.map_data->mesh.markers[1].x, 1);
    EXPECT_EQ(w.engine.marker_positions[5].x, 1);
  }
}

TEST(MoveMarkerAction, TeamModeMovesMarkersToTheLargestSummary) {
  MoveMarkerWorld w;
  move_marker_add_unit_marker(w);
  const auto shared = w.engine.map_data;
  SpatialGroup unused = move_marker_summary(1, 100, 100, 50);
  unused.is_lead = 0;
  w.engine.spatial_groups = {unused, move_marker_summary(1, 5000, 5000, 2), move_marker_summary(1, 2000, 2000, 4),
                             move_marker_summary(1, 7000, 7000, 4)};
  w.block(3, 3);  // the summary's own cell: the next free one is (2, 2)
  const auto result = w.run({param("subj", kParamMonster, {5, 9}), param("team", kParamInt, {1})});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  const tag::MeshMarker& moved = w.engine.map_data->mesh.markers[1];
  EXPECT_EQ(std::pair(moved.x, moved.y), std::pair(1280, 1280));
  EXPECT_EQ(moved.height, kMoveMarkerGround);
  // Facing the summary from the new place.
  EXPECT_EQ(common::be_or_zero<std::uint16_t>(common::Bytes(moved.extra.data(), moved.extra.size()), 24), 0x2000);
  EXPECT_EQ(w.engine.marker_positions[5].x, 1280);
  EXPECT_EQ(w.engine.marker_positions[5].z, 3);
  // The shared copy the view holds is not changed.
  EXPECT_EQ(shared->mesh.markers[1].x, 1);
  EXPECT_EQ(w.engine.map_data->mesh.markers[0].x, 1);
}

TEST(MoveMarkerAction, AFreeCellOnlyInTheLastRingIsNotUsed) {
  MoveMarkerWorld w(64);
  move_marker_add_unit_marker(w);
  for (std::int32_t cy = 0; cy < 64; ++cy) {
    for (std::int32_t cx = 0; cx < 64; ++cx) {
      if (!(cx == 11 && cy == 30)) w.block(cx, cy);
    }
  }
  w.engine.spatial_groups = {move_marker_summary(1, 30 * 512 + 40, 30 * 512 + 50, 3)};
  ASSERT_TRUE(w.run({param("subj", kParamMonster, {5}), param("team", kParamInt, {1})}));
  const tag::MeshMarker& moved = w.engine.map_data->mesh.markers[1];
  EXPECT_EQ(std::pair(moved.x, moved.y), std::pair(30 * 512 + 40, 30 * 512 + 50));
  EXPECT_EQ(common::be_or_zero<std::uint16_t>(common::Bytes(moved.extra.data(), moved.extra.size()), 24), 0x4000);
}

TEST(MoveMarkerAction, DestinationModeKeepsTheGroupsShape) {
  MoveMarkerWorld w;
  w.add_monster(1, 1000, 1000);
  w.add_monster(2, 1200, 1100);
  w.add_monster(3, 1100, 1301);
  w.add_monster(4, 10, 10);
  const std::uint64_t stamp = w.engine.object_id_counter;
  const auto result =
      w.run({param("subj", kParamMonster, {1, 2, 0, 3, 77}), param("dest", kParamPoint2d, {3000, 4000})});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  // Centroid (1100, 1133): every unit moves by (1900, 2867).
  EXPECT_EQ(std::pair(w.engine.monsters[0].x, w.engine.monsters[0].y), std::pair(2900, 3867));
  EXPECT_EQ(std::pair(w.engine.monsters[1].x, w.engine.monsters[1].y), std::pair(3100, 3967));
  EXPECT_EQ(std::pair(w.engine.monsters[2].x, w.engine.monsters[2].y), std::pair(3000, 4168));
  EXPECT_EQ(std::pair(w.engine.monsters[3].x, w.engine.monsters[3].y), std::pair(10, 10));
  EXPECT_EQ(w.engine.object_id_counter, stamp + 3u * 0x10000);
}

TEST(MoveMarkerAction, TargetModeMovesAsManyAsTheShorterList) {
  MoveMarkerWorld w;
  w.add_monster(1, 0, 0);
  w.add_monster(2, 0, 0);
  w.add_monster(3, 0, 0);
  w.add_monster(4, 400, 500);
  w.add_monster(5, 600, 700);
  const auto result = w.run({param("subj", kParamMonster, {1, 2, 3}), param("targ", kParamMonster, {4, 5})});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  EXPECT_EQ(std::pair(w.engine.monsters[0].x, w.engine.monsters[0].y), std::pair(400, 500));
  EXPECT_EQ(std::pair(w.engine.monsters[1].x, w.engine.monsters[1].y), std::pair(600, 700));
  EXPECT_EQ(std::pair(w.engine.monsters[2].x, w.engine.monsters[2].y), std::pair(0, 0));
}

TEST(MoveMarkerAction, NoSubjectsSucceedsAtOnce) {
  MoveMarkerWorld w;
  w.add_monster(1, 0, 0);
  const auto result = w.run({param("dest", kParamPoint2d, {3000, 4000})});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  EXPECT_EQ(w.engine.monsters[0].x, 0);
}

TEST(MoveMarkerAction, TheTypeDispatchReachesIt) {
  MoveMarkerWorld w;
  w.add_monster(1, 0, 0);
  w.add_monster(2, 300, 400);
  w.actions.actions[0].type_code = common::FourCC("moma").be();
  w.actions.actions[0].params = {param("subj", kParamMonster, {1}), param("targ", kParamMonster, {2})};
  MapActionContext c{w.engine, EngineRng(w.state, w.counts, w.total), 0};
  const auto result = dispatch_map_action(w.actions, 0, c);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  EXPECT_EQ(w.engine.monsters[0].x, 300);
}

}  // namespace
}  // namespace tamarack::sim
