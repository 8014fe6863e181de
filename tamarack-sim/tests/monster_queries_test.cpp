#include "tamarack/sim/monster_queries.hpp"

#include <gtest/gtest.h>

#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using Indices = std::vector<std::uint64_t>;
using Lookups = std::vector<std::optional<std::uint64_t>>;

struct MonsterSpec {
  std::uint16_t id;
  std::int16_t team;
  std::int32_t x;
  std::int32_t y;
  std::uint32_t flags = 0;
  std::uint32_t flags2 = 0;
  std::uint8_t motion_mode = 1;
};

// Index: id, team, cell.
//  0: 5, team 1, (0, 0)       1: free slot             2: 7, team 256, (1, 0)
//  3: 5 again, team 1, (0, 0) 4: 9, team 0, mode 13    5: 11, team 0, removed, (2, 1)
//  6: 12, team 1, flags2 0x4000, (0, 1)
EngineWorld sample_world() {
  EngineWorld engine = empty_engine_world();
  engine.definitions.resize(2);
  engine.definitions[1].monster_class = 5;
  const std::vector<MonsterSpec> specs = {
      {5, 1, 100, 100},    {0, 1, 100, 100},         {7, 256, 600, 100}, {5, 1, 200, 200},
      {9, 0, 100, 100, 0, 0, 13}, {11, 0, 1100, 700, kMonsterRemoved}, {12, 1, 300, 600, 0, 0x4000},
  };
  for (const MonsterSpec& s : specs) {
    Monster m;
    m.id = s.id;
    m.team = s.team;
    m.x = s.x;
    m.y = s.y;
    m.flags = s.flags;
    m.flags2 = s.flags2;
    m.motion_mode = s.motion_mode;
    m.creation_stamp = 0x10000u * (engine.monsters.size() + 1);
    engine.monsters.push_back(m);
  }
  return engine;
}

std::vector<UnitEntry> units(std::initializer_list<std::uint16_t> ids) {
  std::vector<UnitEntry> out;
  for (const std::uint16_t id : ids) out.push_back(UnitEntry{id, 0xBEEF});
  return out;
}

TEST(MonsterQueries, IdResolution) {
  const EngineWorld engine = sample_world();
  const auto list = units({0, 99, 5, 7, 5});
  const std::vector<std::uint16_t> bare = {0, 99, 5, 7, 5};
  EXPECT_EQ(find_monster_by_id(engine, 5), 0u);
  EXPECT_EQ(find_monster_by_id(engine, 0), std::nullopt);
  EXPECT_EQ(resolve_monster_ids(engine, list), (Indices{0, 2, 0}));
  EXPECT_EQ(resolve_bare_monster_ids(engine, bare), (Indices{0, 2, 0}));
  EXPECT_EQ(take_resolved_monster_ids(engine, units({5, 9})), (Indices{0, 4}));
  // First n counts every entry looked at.
  EXPECT_EQ(resolve_monster_ids_limited(engine, list, 3), (Indices{0}));
  EXPECT_EQ(filter_valid_monster_ids(engine, std::vector<std::uint16_t>{99, 5, 5}, 2), (Indices{0}));
  EXPECT_EQ(existing_monster_ids_limited(engine, bare, 4), (std::vector<std::uint32_t>{5, 7}));
  EXPECT_EQ(lookup_monster_ids_limited(engine, list, 4), (Lookups{std::nullopt, std::nullopt, 0, 2}));
  EXPECT_EQ(lookup_bare_monster_ids_limited(engine, bare, 9), (Lookups{std::nullopt, std::nullopt, 0, 2, 0}));
  EXPECT_TRUE(resolve_monster_ids(empty_engine_world(), list).empty());
}

TEST(MonsterQueries, LiveAndModeFilters) {
  const EngineWorld engine = sample_world();
  const auto list = units({9, 11, 7});
  EXPECT_EQ(resolve_live_monster_ids(engine, list), (Indices{4, 2}));
  EXPECT_EQ(take_live_monster_ids(engine, units({9, 11, 7})), (Indices{4, 2}));
  EXPECT_EQ(resolve_monster_ids_skip_mode_13(engine, list), (Indices{5, 2}));
}

TEST(MonsterQueries, TeamsCompareTheirLowByteOnlyInTheLimitedTeamQuery) {
  const EngineWorld engine = sample_world();
  EXPECT_EQ(monsters_of_team_limited(engine, 1, 1), (Indices{0}));
  EXPECT_EQ(monsters_of_team_limited(engine, 1, 400), (Indices{0, 3, 6}));
  EXPECT_EQ(monsters_of_team_limited(engine, 0, 400), (Indices{2, 4, 5}));  // team 256 counts as 0
  EXPECT_EQ(monster_ids_and_teams(engine, Indices{2, 1, 0}), (std::vector<IdAndTeam>{{7, 256}, {5, 1}}));
}

TEST(MonsterQueries, CellScans) {
  const EngineWorld engine = sample_world();
  EXPECT_EQ(monsters_in_cell(engine, 0, 7, 0, 0), (Indices{0, 3, 4}));
  EXPECT_EQ(monsters_in_cell(engine, 1, 4, 0, 0), (Indices{3}));
  EXPECT_EQ(monsters_in_cell(engine, 0, 99, 2, 1), (Indices{5}));

  // A window from column 1 of two columns: monster 2 is in its first column, monster 5 (column
  // 2, row 1) is past its one row.
  EXPECT_EQ(monsters_in_cell_window(engine, CellWindow{1, 0, 2, 1}),
            (std::vector<CellHit>{{0x30000, 0, 0, 2}}));
  EXPECT_EQ(monsters_in_cell_window(engine, CellWindow{0, 0, 1, 2}).size(), 4u);
  EXPECT_TRUE(monsters_in_cell_window(engine, CellWindow{2, 1, 0, 1}).empty());
  EXPECT_EQ(monsters_in_cell_window(engine, CellWindow{2, 1, 1, 1}), (std::vector<CellHit>{{0x60000, 0, 0, 5}}));

  // The rectangle keeps both bounds and leaves out the excluded index and bodies not in the world.
  EngineWorld world = sample_world();
  world.monsters[3].body.model_state = kModelStateNoBody;
  EXPECT_EQ(monsters_in_cell_rect_excluding(world, 0, CellRect{0, 0, 2, 1}),
            (std::vector<CellHit>{{0x30000, 0, 1, 2}, {0x50000, 0, 0, 4}, {0x60000, 1, 2, 5}, {0x70000, 1, 0, 6}}));
  EXPECT_EQ(monsters_in_cell_rect_excluding(world, 9, CellRect{1, 0, 1, 0}), (std::vector<CellHit>{{0x30000, 0, 1, 2}}));
}

TEST(MonsterQueries, CellCursorSources) {
  const EngineWorld engine = sample_world();
  const std::vector<std::uint16_t> list = {2, 0, 4, 3, 6};
  EXPECT_EQ(cell_monster_indices(engine, CellIndexList{list, 1, 0, 0}), (Indices{0, 4, 3}));
  EXPECT_EQ(cell_monster_indices(engine, CellIndexList{list, 0, 1, 0}), (Indices{2}));
  // Linked: 3 -> 0 -> 4 -> end.
  std::vector<std::uint16_t> next(7, 0xFFFF);
  next[3] = 0;
  next[0] = 4;
  EXPECT_EQ(cell_monster_indices(engine, LinkedCellList{3, next}), (Indices{3, 0, 4}));
  EXPECT_TRUE(cell_monster_indices(engine, LinkedCellList{0xFFFF, next}).empty());
}

TEST(MonsterQueries, TeamMonstersPlacedFromMarkers) {
  const EngineWorld engine = sample_world();
  tag::Mesh mesh;
  tag::MarkerPaletteEntry unit;
  unit.marker_type = 3;
  tag::MarkerPaletteEntry exempt = unit;
  exempt.flags = 0x10;
  mesh.marker_palette = {unit, exempt};
  const auto marker = [](std::int16_t type, std::uint16_t id, std::int16_t palette) {
    tag::MeshMarker m;
    m.marker_type = type;
    m.identifier = id;
    m.palette_index = palette;
    return m;
  };
  // Id 5 has its unit marker; id 12's first unit marker uses the exempt entry (a later one would
  // not count); id 9's only marker is of another kind.
  mesh.markers = {marker(1, 9, 0), marker(3, 5, 0), marker(3, 12, 1), marker(3, 12, 0)};
  EXPECT_EQ(team_monsters_with_unit_marker(engine, mesh, 0, 7, 1), (Indices{0, 3}));
  EXPECT_EQ(team_monsters_with_unit_marker(engine, mesh, 1, 7, 1), (Indices{3}));
  EXPECT_TRUE(team_monsters_with_unit_marker(engine, mesh, 0, 7, 0).empty());
}

TEST(MonsterQueries, FlaggedIdsAndFriendlinessPoints) {
  EngineWorld engine = sample_world();
  EXPECT_EQ(flagged_monster_ids(engine), (std::vector<std::uint16_t>{12}));
  engine.players_record.teams.resize(2);
  engine.monsters[0].body.object_flags = 0x400;
  engine.monsters[2].body.object_flags = 0x400;
  engine.monsters[3].body.object_flags = 0x400;
  engine.monsters[3].body.model_state = kModelStateNoSequence;
  engine.monsters[6].body.object_flags = 0x400;
  EXPECT_EQ(monster_points_with_friendliness(engine, 0),
            (std::vector<FriendlinessPoint>{{100, 100, 1}, {600, 100, 0}, {300, 600, 0}}));
}

// The fields of an attack-AI record the filters read.
struct AiRecord {
  std::uint32_t engine_value = 0;
  std::uint32_t unit_code = 0;
};

TEST(MonsterQueries, AttackAiFilters) {
  const EngineWorld engine = sample_world();
  // Records for monsters 0 to 3 only; monster 3's leaves it out of the AI's lists, and monster 6
  // has no record.
  const std::vector<AiRecord> records = {{0, 0x77}, {0, 0x77}, {0x08, 0x77}, {0x08, 0x77}};
  EXPECT_EQ(team_monster_ids_for_ai(std::span<const Monster>(engine.monsters), records, 1),
            (std::vector<std::uint16_t>{5, 12}));
  EXPECT_EQ(team_monster_ids_for_ai(std::span<const Monster>(engine.monsters), std::vector<AiRecord>{}, 1),
            (std::vector<std::uint16_t>{5, 5, 12}));
  EngineWorld no_team = sample_world();
  no_team.monsters[6].flags2 = 0x1000;
  EXPECT_EQ(team_monster_ids_for_ai(std::span<const Monster>(no_team.monsters), std::vector<AiRecord>{}, -1),
            (std::vector<std::uint16_t>{12}));
  EXPECT_EQ(monster_ids_with_ai_unit_tag(std::span<const Monster>(no_team.monsters), records, 0x77),
            (std::vector<std::uint16_t>{5}));
  // Without a record the unit tag word counts as 0.
  EXPECT_EQ(monster_ids_with_ai_unit_tag(std::span<const Monster>(no_team.monsters), records, 0),
            (std::vector<std::uint16_t>{9, 11}));
}

TEST(MonsterQueries, MapsOverIndices) {
  const EngineWorld engine = sample_world();
  EXPECT_EQ(monster_ids_of_command_units(engine, std::vector<CommandUnit>{{1}, {6}, {0}}),
            (std::vector<std::uint32_t>{12, 5}));
  EXPECT_EQ(monster_ids_limited(engine, Indices{2, 40, 1, 0}, 3), (std::vector<std::uint16_t>{7, 0}));
  EXPECT_EQ(monster_ids_of_indices(engine, Indices{6, 1}), (std::vector<std::uint32_t>{12, 0}));
  const Indices many(200, 2);
  EXPECT_EQ(monster_ids_capped(engine, many).size(), 126u);
  EXPECT_EQ(monster_indices_with_ids(engine, Indices{4, 2}), (std::vector<IndexAndId>{{4, 9}, {2, 7}}));
  EXPECT_EQ(monster_points(engine, Indices{5, 0}), (std::vector<PathPoint>{{1100, 700}, {100, 100}}));
  EXPECT_EQ(member_offsets_to_target(engine, std::vector<GroupMember>{{1, 2}, {0, 2}}, PathPoint{100, 100},
                                     PathPoint{5000, 6000}),
            (std::vector<PathPoint>{{5500, 6000}, {5000, 6000}}));
  const auto definitions = monster_definitions_of_indices(engine, Indices{0, 3});
  ASSERT_EQ(definitions.size(), 2u);
  EXPECT_EQ(definitions[0], &engine.definitions[0]);
}

TEST(MonsterQueries, SquaredDistancesWrapAndTrackTheLargest) {
  EngineWorld engine = sample_world();
  engine.monsters[0].x = 50'100;
  std::int32_t minimum = 0;
  EXPECT_EQ(monster_distances_squared(engine, Indices{2, 0}, PathPoint{100, 100}, minimum),
            (std::vector<std::int32_t>{250'000, -1'794'967'296}));
  // The wrapped value's negation is the largest positive; 250,000's is the smallest.
  EXPECT_EQ(minimum, -250'000);
}

}  // namespace
}  // namespace tamarack::sim
