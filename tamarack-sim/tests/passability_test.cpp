#include "tamarack/sim/passability.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "tamarack/sim/monster_upkeep.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

// 5 × 5 cells; cell (c, r) has the types c (bits 4-7) and 8 + r (bits 0-3).
std::vector<std::uint16_t> numbered_cells() {
  std::vector<std::uint16_t> cells;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) cells.push_back(static_cast<std::uint16_t>((c << 4) | (8 + r)));
  }
  return cells;
}

TEST(LocalPassability, WhichCellAndNibbleEachBitReads) {
  const std::vector<std::uint16_t> cells = numbered_cells();
  const TerrainTypeGrid grid{cells, 5, 5};
  struct Case {
    const char* name;
    std::int32_t x;
    std::int32_t y;
    unsigned type;
    std::uint8_t bits;
  };
  const Case cases[] = {
      // Cell (2, 2), equal parity: above and below read the other nibbles than at odd parity.
      {"here, above", 2 * 512 + 5, 2 * 512 + 5, 2, 0x11},
      {"here, left", 2 * 512 + 5, 2 * 512 + 5, 10, 0x22},
      {"below", 2 * 512 + 5, 2 * 512 + 5, 11, 0x40},
      {"right", 2 * 512 + 5, 2 * 512 + 5, 3, 0x80},
      // Cell (3, 2), odd parity.
      {"above at odd parity", 3 * 512, 2 * 512, 9, 0x10},
      {"here and below at odd parity", 3 * 512, 2 * 512, 3, 0x41},
      // Negative coordinates read column and row 1; the parity is the unclamped cell's.
      {"negative: here and below", -1, 0, 1, 0x41},
      {"negative: above", -1, 0, 8, 0x10},
      // The last column and row read column and row 3.
      {"last: here and above", 4 * 512 + 100, 4 * 512 + 100, 3, 0x11},
      {"last: below", 4 * 512 + 100, 4 * 512 + 100, 12, 0x40},
      {"last: right", 4 * 512 + 100, 4 * 512 + 100, 4, 0x80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_passability(grid, static_cast<std::uint16_t>(1u << c.type), c.x, c.y), c.bits) << c.name;
  }
  EXPECT_EQ(local_passability(grid, 0, 1000, 1000), 0);
  EXPECT_EQ(local_passability(grid, 0xFFFF, 1000, 1000), 0xF3);
}

TEST(LocalPassability, OneCellAlongXFlipsTheParity) {
  // Every cell: type 1 in bits 0-3, type 2 in bits 4-7.
  const std::vector<std::uint16_t> cells(25, 0x0021);
  const TerrainTypeGrid grid{cells, 5, 5};
  const std::uint16_t high = 1u << 2;
  const std::uint16_t low = 1u << 1;
  EXPECT_EQ(local_passability(grid, high, 2 * 512, 2 * 512) & 0x50, 0x10);
  EXPECT_EQ(local_passability(grid, high, 3 * 512, 2 * 512) & 0x50, 0x40);
  EXPECT_EQ(local_passability(grid, low, 2 * 512, 2 * 512) & 0x50, 0x40);
  EXPECT_EQ(local_passability(grid, low, 3 * 512, 2 * 512) & 0x50, 0x10);
}

TEST(LocalPassability, CellsOutsideATinyGridReadAsZero) {
  const std::vector<std::uint16_t> ones(4, 0x0011);
  EXPECT_EQ(local_passability(TerrainTypeGrid{ones, 2, 2}, 0x0002, 0, 0), 0x33);
  EXPECT_EQ(local_passability(TerrainTypeGrid{ones, 2, 2}, 0x0001, 0, 0), 0xC0);
  EXPECT_EQ(local_passability(TerrainTypeGrid{ones, 1, 1}, 0x0002, 0, 0), 0);
  EXPECT_EQ(local_passability(TerrainTypeGrid{{}, 0, 0}, 0x0001, 0, 0), 0xF3);
  EXPECT_EQ(local_passability(TerrainTypeGrid{{}, 0, 0}, 0x0002, 1 << 30, -(1 << 30)), 0);
  // A grid that states more cells than it holds.
  EXPECT_EQ(local_passability(TerrainTypeGrid{ones, 3, 3}, 0x0002, 512, 512), 0x30);
}

EngineWorld world_with_monsters(std::initializer_list<std::pair<std::int32_t, std::int32_t>> positions) {
  EngineWorld e = empty_engine_world();
  Terrain& t = e.terrain.mut();
  t.width = 4;
  t.height = 4;
  t.cell_words.assign(16, 0x0011);
  for (const auto& [x, y] : positions) {
    Monster m;
    m.x = x;
    m.y = y;
    m.terrain_mask = 0x0002;
    e.monsters.push_back(m);
  }
  return e;
}

TEST(RefreshMonsterPassability, TheCellsAroundOneCell) {
  EngineWorld e = world_with_monsters({{1023, 0}, {1024, 0}, {0, 1023}, {600, 1024}, {-5, 10}});
  refresh_monster_passability(e, 0, 0);
  EXPECT_EQ(e.passability_changes, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(e.monsters[0].ground_passability, 0xF3);
  EXPECT_EQ(e.monsters[0].flags, kMonsterPassabilityRecomputed);
  EXPECT_EQ(e.monsters[1].flags, 0u);
  EXPECT_EQ(e.monsters[1].ground_passability, 0);
  EXPECT_EQ(e.monsters[4].flags, 0u);  // cell -1 lies outside the window

  EngineWorld edge = world_with_monsters({{3 * 512, 3 * 512}, {2 * 512, 2 * 512}, {512, 512}});
  refresh_monster_passability(edge, 9, 9);  // clamped to the last column and row
  EXPECT_EQ(edge.passability_changes, (std::vector<std::uint64_t>{0}));

  EngineWorld far_left = world_with_monsters({{0, 0}, {512, 0}});
  refresh_monster_passability(far_left, -7, 0);  // only column 0
  EXPECT_EQ(far_left.passability_changes, (std::vector<std::uint64_t>{0}));
}

TEST(AmbientSetters, ActOnDeerOnly) {
  EngineWorld e = world_with_monsters({{0, 0}, {0, 0}});
  e.monsters[0].behaviour = MonsterBehaviour{kAmbientDeer, 77, 0, -1, 100, 200};
  e.monsters[1].behaviour = MonsterBehaviour{0, 0, -1, 300, 400, 0};  // a chicken
  const EngineWorld before = e;

  set_monster_ambient_hold(e, 0, 90);
  EXPECT_EQ(e.monsters[0].behaviour, (MonsterBehaviour{kAmbientDeer, 77, 1, 90, 100, 200}));
  set_monster_ambient_target(e, 0, 5000, 6000, 45);
  EXPECT_EQ(e.monsters[0].behaviour, (MonsterBehaviour{kAmbientDeer, 77, 0, 45, 5000, 6000}));

  set_monster_ambient_hold(e, 1, 90);
  set_monster_ambient_target(e, 1, 1, 2, 3);
  set_monster_ambient_hold(e, 2, 90);
  set_monster_ambient_target(e, 99, 1, 2, 3);
  EXPECT_EQ(e.monsters[1], before.monsters[1]);
  EXPECT_EQ(e.monsters.size(), 2u);
}

// A map of width × height cells of one word.
common::CowPtr<Terrain> flat_map(std::int32_t width, std::int32_t height, std::uint16_t word = 0) {
  Terrain t;
  t.width = width;
  t.height = height;
  t.cell_words.assign(static_cast<std::size_t>(width * height), word);
  t.model_owners.assign(static_cast<std::size_t>(width * height), -1);
  return common::CowPtr<Terrain>(std::move(t));
}

std::uint16_t word_at(const common::CowPtr<Terrain>& map, std::int32_t cx, std::int32_t cy) {
  return map->cell_words.at(static_cast<std::size_t>(cx + cy * map->width));
}

TEST(TerrainTypeAt, TriangleByParityAndOffsets) {
  // Triangle A (low nibble) 3, B (high nibble) 9 everywhere.
  const auto map = flat_map(4, 4, 0x0093);
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::uint8_t type;
  };
  for (const Case& c : {Case{100, 50, 3}, Case{50, 100, 9}, Case{700, 300, 9}, Case{700, 400, 3}, Case{600, 0, 9},
                        Case{1023, 0, 9}, Case{-5, 100000, 3}, Case{100000, -5, 9}}) {
    EXPECT_EQ(terrain_type_at(*map, c.x, c.y), c.type) << c.x << ", " << c.y;
  }
  EXPECT_EQ(terrain_type_at(static_cast<const Terrain*>(nullptr), 0, 0), std::nullopt);
  EXPECT_EQ(terrain_type_at(map.get(), 50, 100), std::optional<std::uint64_t>{9});
}

TEST(NeighbourMask, TinyMapsReadCellsOutsideAsZero) {
  const auto map = flat_map(2, 2, 0x0011);
  EXPECT_EQ(neighbour_mask(*map, 0x0002, 100, 100), 0x33);
  // Word 0 outside the map is of type 0: blocked when type 0 is.
  EXPECT_EQ(neighbour_mask(*map, 0x0003, 100, 100), 0xF3);
  const auto larger = flat_map(3, 3, 0x0011);
  EXPECT_EQ(neighbour_mask(*larger, 0x0002, 100, 100), 0xF3);
}

TEST(CellBlocked, EitherTriangleClamped) {
  auto map = flat_map(3, 3, 0x0010);
  EXPECT_TRUE(cell_blocked(*map, 1u << 1, 1, 1));
  EXPECT_TRUE(cell_blocked(*map, 1u << 0, -4, 9));
  EXPECT_FALSE(cell_blocked(*map, 1u << 2, 1, 1));
  EXPECT_FALSE(cell_blocked(*flat_map(0, 0), 0xFFFF, 0, 0));
}

TEST(ModelCellBox, OnlyObstructingModelCells) {
  auto map = flat_map(4, 3, 0x00E0);
  map.mut().model_owners[1 + 4 * 1] = 5;
  map.mut().model_owners[3 + 4 * 2] = 6;
  map.mut().model_owners[0] = 7;
  map.mut().cell_words[0] = 0x00D0;  // type 13: not obstructing
  EXPECT_EQ(model_cell_box(*map, 1, 1, 10), (PassabilityRect{502, 502, 1034, 1034}));
  // The last column and row keep their far edge at the last cell's start.
  EXPECT_EQ(model_cell_box(*map, 3, 2, 0), (PassabilityRect{1536, 1024, 1536, 1024}));
  EXPECT_EQ(model_cell_box(*map, 0, 0, 10), std::nullopt);
  EXPECT_EQ(model_cell_box(*map, 2, 1, 10), std::nullopt);
  EXPECT_EQ(model_cell_box(*map, 4, 1, 10), std::nullopt);
}

TEST(BlockDisc, RangesCornersAndVoidCells) {
  struct Case {
    const char* name;
    std::int32_t x;
    std::int32_t y;
    std::int32_t r;
    std::vector<std::pair<std::int32_t, std::int32_t>> marked;
  };
  const Case cases[] = {
      {"small radius marks its whole range", 1000, 1000, 200, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
      {"at a cell centre one cell", 768, 768, 200, {{1, 1}}},
      {"no corner near enough", 1280, 1280, 300, {}},
      {"every corner of the centre cell", 1280, 1280, 400,
       {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
      {"clamped into the map", -100, -100, 150, {{0, 0}}},
      {"radius taken as i16", 1280, 1280, 0x10000 + 100, {{2, 2}}},
  };
  for (const Case& c : cases) {
    auto map = flat_map(6, 6, 0x0811);
    const auto shared = map;
    const auto written = block_disc(map, c.x, c.y, c.r);
    std::vector<std::pair<std::int32_t, std::int32_t>> marked;
    for (std::int32_t cy = 0; cy < 6; ++cy) {
      for (std::int32_t cx = 0; cx < 6; ++cx) {
        if (word_at(map, cx, cy) != 0x0811) {
          EXPECT_EQ(word_at(map, cx, cy), 0x08EE) << c.name;
          marked.emplace_back(cx, cy);
        }
      }
    }
    EXPECT_EQ(marked, c.marked) << c.name;
    EXPECT_EQ(word_at(shared, 1, 1), 0x0811) << c.name;  // the other holder keeps its record
    if ((static_cast<std::int16_t>(c.r)) < 256) {
      ASSERT_TRUE(written) << c.name;
      EXPECT_EQ(written->word, 0x08EE) << c.name;
    } else {
      EXPECT_FALSE(written) << c.name;
    }
  }
  auto voided = flat_map(4, 4, 0x4011);
  const auto written = block_disc(voided, 1000, 1000, 200);
  EXPECT_EQ(written, (CellWrite{5, 0x4011}));
  EXPECT_EQ(word_at(voided, 2, 2), 0x4011);
}

TEST(MarkSquare, GivesBackTypeSixAndTheWidenedArea) {
  auto map = flat_map(10, 10, 0x02EE);
  map.mut().cell_words[5 + 10 * 5] = 0x40EE;
  EXPECT_EQ(mark_square(map, 2600, 2600, 100), (CellSpan{1, 8, 1, 8}));
  EXPECT_EQ(word_at(map, 4, 4), 0x0266);
  EXPECT_EQ(word_at(map, 5, 5), 0x40EE);
  EXPECT_EQ(word_at(map, 6, 6), 0x02EE);
  EXPECT_EQ(mark_square(map, 100, 4900, 100), (CellSpan{0, 3, 6, 9}));
}

TEST(SetTerrainAtPoints, ModesAndTypes) {
  struct Case {
    std::uint16_t mode;
    bool set_type;
    std::uint16_t before;
    std::uint16_t after;
  };
  for (const Case& c : {Case{0, false, 0x4811, 0x0811}, Case{2, false, 0x4811, 0x4811}, Case{1, false, 0x0811, 0x4811},
                        Case{2, true, 0x4811, 0x4855}, Case{0, true, 0x4A11, 0x0A55}}) {
    auto map = flat_map(3, 3, c.before);
    const std::vector<TerrainPoint> points{{600, 600}, {-1, 0}, {700, 700}, {2000, 0}};
    EXPECT_EQ(set_terrain_at_points(map, points, c.mode, c.set_type, 5),
              (std::vector<GridCell>{{1, 1}, {1, 1}}));
    EXPECT_EQ(word_at(map, 1, 1), c.after) << c.mode << c.set_type;
    EXPECT_EQ(word_at(map, 0, 0), c.before);
  }
}

TEST(LineCells, RowsColumnsAndCorners) {
  using Cells = std::vector<GridCell>;
  EXPECT_EQ(line_cells(100, 100, 1600, 300), (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(line_cells(100, 1600, 100, 100), (Cells{{0, 3}, {0, 2}, {0, 1}, {0, 0}}));
  EXPECT_EQ(line_cells(100, 100, 1600, 700), (Cells{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}}));
  EXPECT_EQ(line_cells(1600, 700, 100, 100), (Cells{{3, 1}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}));
  EXPECT_EQ(line_cells(100, 100, 700, 1600), (Cells{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}}));
  EXPECT_EQ(line_cells(5, 5, 5, 5), (Cells{{0, 0}}));
}

TEST(MarkLine, RewritesTheLowByteEvenOfVoidCells) {
  auto map = flat_map(4, 4, 0x0811);
  map.mut().cell_words[1] = 0x4811;
  EXPECT_TRUE(mark_line(map, 100, 100, 1600, 100, true).empty());
  EXPECT_EQ(word_at(map, 1, 0), 0x48EE);
  EXPECT_EQ(word_at(map, 3, 0), 0x08EE);
  EXPECT_EQ(mark_line(map, 100, 100, 100, 2600, false).size(), 6u);  // past the map: listed, not written
  EXPECT_EQ(word_at(map, 0, 3), 0x0866);
  EXPECT_EQ(word_at(map, 0, 0), 0x0866);
}

TEST(ClipSegmentToBox, EntriesAndEdges) {
  const PassabilityRect box{1000, 1000, 2000, 2000};
  EXPECT_EQ(clip_segment_to_box(box, 0, 1500, 1500, 1500), (SegmentEntry{999, 1500, 0}));
  EXPECT_EQ(clip_segment_to_box(box, 1500, 0, 1500, 1500), (SegmentEntry{1500, 999, 1}));
  EXPECT_EQ(clip_segment_to_box(box, 1500, 1500, 1600, 1600), (SegmentEntry{1500, 1500, -1}));
  EXPECT_EQ(clip_segment_to_box(box, 0, 0, 500, 500), std::nullopt);
  EXPECT_EQ(clip_segment_to_box(box, 5, 5, 5, 5), std::nullopt);
  EXPECT_EQ(clip_segment_to_box(box, 500, 0, 500, 1500), std::nullopt);
  // Far edges: n and d are divided by 256 first.
  EXPECT_EQ(clip_segment_to_box(PassabilityRect{100000, 0, 100100, 100}, 0, 50, 30000, 50), std::nullopt);
  // -32768 × 0x10000 / -1 stays -2^31: the segment misses.
  EXPECT_EQ(clip_segment_to_box(PassabilityRect{-32768, 0, 100, 100}, 0, 50, -1, 50), std::nullopt);
  EXPECT_EQ(clip_segment_to_box(PassabilityRect{-32768, 0, 100, 100}, 0, 50, -2, 50), (SegmentEntry{0, 50, -1}));
}

struct ScriptedCheck final : TerrainObjectCheck {
  EngineResult<ObjectCheckAnswer> answer;
  std::vector<std::array<std::int32_t, 2>> asked;
  EngineResult<ObjectCheckAnswer> check(std::int32_t tx, std::int32_t ty) override {
    asked.push_back({tx, ty});
    return answer;
  }
};

constexpr std::uint16_t kType14 = 1u << 14;

TEST(MoveAgainstTerrain, NoStepAndMapEdges) {
  const auto map = flat_map(8, 8);
  MoverRecord mover;
  mover.neighbour_mask = 0x5A;
  EXPECT_EQ(move_against_terrain(*map, mover, 1200, 1200, 0, 0, nullptr).value(), (TerrainStep{{}, 1200, 1200, 0, false, 0, 0}));
  EXPECT_EQ(mover.neighbour_mask, 0x5A);
  EXPECT_EQ(move_against_terrain(*map, mover, 1200, 1200, -500, 10, nullptr).value(),
            (TerrainStep{{}, 992, 1210, kStepClamped | kStepCellChanged, false, 256, 0}));
  EXPECT_EQ(move_against_terrain(*map, mover, 3000, 3000, 200, 0, nullptr).value(),
            (TerrainStep{{}, 3103, 3000, kStepClamped | kStepCellChanged, false, 256, 0}));
  EXPECT_EQ(move_against_terrain(*map, mover, 3000, 3000, 102, 0, nullptr)->flags & kStepClamped, 0u);  // 3102
}

TEST(MoveAgainstTerrain, ObjectCheck) {
  const auto map = flat_map(8, 8);
  MoverRecord mover;
  ScriptedCheck check;
  check.answer = ObjectCheckAnswer{0x100, true, std::nullopt, {7, 8}, 9};
  EXPECT_EQ(move_against_terrain(*map, mover, 1200, 1200, 50, 0, &check).value(),
            (TerrainStep{{7, 8}, 1200, 1200, 0x100, false, 0, 9}));
  EXPECT_EQ(check.asked, (std::vector<std::array<std::int32_t, 2>>{{1250, 1200}}));
  check.answer = ObjectCheckAnswer{0, false, std::array<std::int32_t, 2>{1300, 1300}, {}, 0};
  EXPECT_EQ(move_against_terrain(*map, mover, 1200, 1200, 50, 0, &check)->x, 1300);
  check.answer = std::unexpected(EngineError{"check failed", 77});
  const auto failed = move_against_terrain(*map, mover, 1200, 1200, 50, 0, &check);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().reason, "check failed");
  EXPECT_EQ(failed.error().site, 77u);
}

TEST(MoveAgainstTerrain, ObstructingModelCells) {
  auto map = flat_map(8, 8);
  map.mut().model_owners[3 + 8 * 2] = 1;
  map.mut().cell_words[3 + 8 * 2] = 0x00EE;
  MoverRecord mover;
  mover.blocked_types = kType14;
  const auto unknown = move_against_terrain(*map, mover, 1300, 1300, 200, 0, nullptr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().reason, "object radius (+0x20) unknown next to an obstructing model cell");
  EXPECT_EQ(unknown.error().site, kUnknownRadiusCode);
  mover.ignores_model_cells = 1;
  EXPECT_EQ(move_against_terrain(*map, mover, 1300, 1300, 200, 0, nullptr)->x, 1500);
  mover.ignores_model_cells = 0;
  mover.radius_known = 1;
  mover.radius = 64;
  // Entering the grown box through its vertical edge turns the step along y, its length kept.
  EXPECT_EQ(move_against_terrain(*map, mover, 1300, 1300, 200, 0, nullptr).value(),
            (TerrainStep{{}, 1300, 1100, kStepBlocked, false, 256, 0}));
  // Far from the box nothing happens.
  EXPECT_EQ(move_against_terrain(*map, mover, 1100, 1300, 100, 0, nullptr)->flags, 0u);
}

TEST(MoveAgainstTerrain, BlockedNeighbours) {
  auto map = flat_map(8, 8);
  for (std::int32_t row = 0; row < 8; ++row) map.mut().cell_words[3 + 8 * row] = 0x00EE;
  MoverRecord mover;
  mover.blocked_types = kType14;
  mover.neighbour_mask = neighbour_mask(*map, kType14, 1400, 1300);
  ASSERT_EQ(mover.neighbour_mask, 0x80);
  // Sideways into the blocked column: x cancelled.
  EXPECT_EQ(move_against_terrain(*map, mover, 1400, 1300, 200, 30, nullptr).value(),
            (TerrainStep{{}, 1400, 1330, kStepBlocked, false, 256, 0}));
  // With a stale mask the neighbour test refuses the step.
  mover.neighbour_mask = 0;
  EXPECT_EQ(move_against_terrain(*map, mover, 1400, 1300, 200, 30, nullptr).value(),
            (TerrainStep{{}, 1400, 1300, kStepBlocked, false, 256, 0}));
  // Blocked and flag 0x04 from the check: the unit stays without progress.
  mover.neighbour_mask = 0x80;
  ScriptedCheck check;
  check.answer = ObjectCheckAnswer{0x04, false, std::nullopt, {}, 0};
  EXPECT_EQ(move_against_terrain(*map, mover, 1400, 1300, 200, 30, &check).value(),
            (TerrainStep{{}, 1400, 1300, kStepBlocked | 0x04, false, 0, 0}));
}

TEST(MoveAgainstTerrain, FinalTestSlidesOrSticks) {
  // Cell (2, 2) (even): triangle A (fx >= fy) blocked, B open.
  auto map = flat_map(8, 8);
  map.mut().cell_words[2 + 8 * 2] = 0x000E;
  MoverRecord mover;
  mover.blocked_types = kType14;
  mover.neighbour_mask = 0;
  // The vertical part alone is free.
  EXPECT_EQ(move_against_terrain(*map, mover, 1124, 1324, 250, -100, nullptr).value(),
            (TerrainStep{{}, 1124, 1224, kStepBlocked, false, 256, 0}));
  // Neither part is free: stuck at the start.
  EXPECT_EQ(move_against_terrain(*map, mover, 1124, 1324, 300, -250, nullptr).value(),
            (TerrainStep{{}, 1124, 1324, kStepBlocked, true, 256, 0}));
  // Starting on a blocked triangle the target stands.
  EXPECT_EQ(move_against_terrain(*map, mover, 1424, 1074, 10, 0, nullptr)->x, 1434);
}

TEST(MoveAgainstTerrain, DiagonalPutsThePointBack) {
  // The stored mask says the start cell's triangle A is blocked.
  auto map = flat_map(8, 8);
  MoverRecord mover;
  mover.blocked_types = kType14;
  mover.neighbour_mask = 0x02;
  // Cell (2, 2) is even: (1124, 1324) lies on side B, (1374, 1224) on side A.
  EXPECT_EQ(move_against_terrain(*map, mover, 1124, 1324, 250, -100, nullptr).value(),
            (TerrainStep{{}, 1024 + 200, 1224 + 1, kStepBlocked, false, 256, 0}));
  mover.slide_on_diagonal = 1;
  EXPECT_EQ(move_against_terrain(*map, mover, 1124, 1324, 250, -100, nullptr).value(),
            (TerrainStep{{}, 1024 + 200, 1224, kStepBlocked, false, 256, 0}));
}

TEST(MoveAgainstTerrain, CellChangeRecomputesTheMask) {
  auto map = flat_map(8, 8);
  map.mut().cell_words[3 + 8 * 2] = 0x00EE;
  MoverRecord mover;
  mover.blocked_types = kType14;
  const auto step = move_against_terrain(*map, mover, 1400, 1000, 200, 0, nullptr);
  EXPECT_EQ(step->flags, kStepCellChanged);
  EXPECT_EQ(mover.neighbour_mask, 0x40);
}

TEST(BuildPassabilityMap, WordsFromTheThirdMeshWord) {
  std::vector<tag::MeshCell> cells(2);
  cells[0].values = {10, 1, 0x0821, 3, 20, 5};
  cells[1].values = {0xFFFF, 0, 0x4000, 0, 7, 0};
  const Terrain map = build_passability_map(cells, 2, 1);
  EXPECT_EQ(map.cell_words, (std::vector<std::uint16_t>{0x0821, 0x4000}));
  EXPECT_EQ(map.model_owners, (std::vector<std::int16_t>{-1, -1}));
  EXPECT_EQ(map.width, 2);
  EXPECT_EQ(map.height, 1);
  const auto vertices = build_height_vertices(cells);
  ASSERT_EQ(vertices.size(), 2u);
  EXPECT_EQ(vertices[0].height_word, 10);
  EXPECT_EQ(vertices[0].flags, 20);
  EXPECT_EQ(vertices[1].height_word, 0xFFFF);
}

}  // namespace
}  // namespace tamarack::sim
