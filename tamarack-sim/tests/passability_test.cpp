#include "tamarack/sim/passability.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/sim/monster_upkeep.hpp"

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

}  // namespace
}  // namespace tamarack::sim
