#include "tamarack/sim/connectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tamarack/sim/passability.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kConnectorTestCells = 16;
constexpr std::uint16_t kConnectorTestBlocked = 0x31EE;  // a high byte the give-back keeps

// A 16 × 16-cell world whose every cell carries a blocking code, with scenery objects at the
// given points.
struct ConnectorTestWorld {
  explicit ConnectorTestWorld(const std::vector<std::pair<std::int32_t, std::int32_t>>& objects) {
    Terrain& t = world.terrain.mut();
    t.width = kConnectorTestCells;
    t.height = kConnectorTestCells;
    t.cell_words.assign(kConnectorTestCells * kConnectorTestCells, kConnectorTestBlocked);
    for (const auto& [x, y] : objects) {
      SceneryObject o;
      o.x = x;
      o.y = y;
      world.objects.push_back(o);
    }
  }

  std::uint16_t cell(std::int32_t column, std::int32_t row) const {
    return world.terrain->cell_words[static_cast<std::size_t>(column + row * kConnectorTestCells)];
  }

  // The cells that hold plain ground, in row-major order.
  std::vector<GridCell> plain_cells() const {
    std::vector<GridCell> out;
    for (std::int32_t r = 0; r < kConnectorTestCells; ++r) {
      for (std::int32_t c = 0; c < kConnectorTestCells; ++c) {
        if ((cell(c, r) & 0xFF) == kConnectorPlainGround) out.push_back(GridCell{c, r});
      }
    }
    return out;
  }

  EngineWorld world = empty_engine_world();
};

ConnectorPost anchor(std::uint64_t object, std::int32_t x, std::int32_t y, std::uint8_t marked,
                     std::uint64_t kind = kConnectorAttached) {
  return ConnectorPost{kind, object, x, y, marked};
}

TEST(Connectors, AnchorsOnLiveObjectsFollowThem) {
  ConnectorTestWorld t({{1000, 1200}, {3000, 1200}});
  t.world.connectors.push_back(Connector{{anchor(0, 900, 900, 1), anchor(1, 2900, 900, 0)}});
  t.world.objects[0].x = 1100;
  update_connectors(t.world);
  const std::vector<ConnectorPost> expected{anchor(0, 1100, 1200, 1), anchor(1, 3000, 1200, 0)};
  EXPECT_EQ(t.world.connectors[0].posts, expected);
  EXPECT_TRUE(t.plain_cells().empty());
  EXPECT_EQ(t.world.terrain_changed, 0);
}

TEST(Connectors, AnchorsOfKindZeroOrOnMissingObjectsGoAtOnce) {
  ConnectorTestWorld t({{1000, 1000}});
  t.world.connectors.push_back(
      Connector{{anchor(0, 1000, 1000, 0), anchor(0, 1000, 1000, 0, 0), anchor(7, 1000, 1000, 0)}});
  update_connectors(t.world);
  EXPECT_EQ(t.world.connectors[0].posts, (std::vector<ConnectorPost>{anchor(0, 1000, 1000, 0)}));
  EXPECT_TRUE(t.plain_cells().empty());
}

TEST(Connectors, ALoneMarkedAnchorGivesItsOwnCellBackOnceAndTheConnectorStaysEmpty) {
  ConnectorTestWorld t({{2600, 3100}});
  t.world.objects[0].excluded = 1;
  t.world.connectors.push_back(Connector{{anchor(0, 2600, 3100, 1)}});
  update_connectors(t.world);
  ASSERT_EQ(t.world.connectors.size(), 1u);
  EXPECT_TRUE(t.world.connectors[0].posts.empty());
  EXPECT_EQ(t.plain_cells(), (std::vector<GridCell>{{5, 6}}));
  EXPECT_EQ(t.cell(5, 6), 0x3166);
  EXPECT_EQ(t.world.terrain_changed, 1);
}

TEST(Connectors, TwoNeighboursLostInOneTickGiveBackEachSegmentOnce) {
  // A closed chain a -> b -> c -> a with b and c gone: c goes first (segments b-c and c-a), then
  // b sees only a on either side (segment a-b); a stays, unmarked.
  ConnectorTestWorld t({{512 * 2 + 10, 512 * 2 + 10}, {512 * 8 + 10, 512 * 2 + 10}, {512 * 8 + 10, 512 * 9 + 10}});
  t.world.objects[1].excluded = 1;
  t.world.objects[2].excluded = 1;
  const auto& o = t.world.objects;
  t.world.connectors.push_back(
      Connector{{anchor(0, o[0].x, o[0].y, 1), anchor(1, o[1].x, o[1].y, 1), anchor(2, o[2].x, o[2].y, 1)}});
  update_connectors(t.world);
  EXPECT_EQ(t.world.connectors[0].posts, (std::vector<ConnectorPost>{anchor(0, o[0].x, o[0].y, 0)}));

  std::vector<GridCell> expected;
  for (const auto& [a, b] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 0}}) {
    for (const GridCell& c : line_cells(o[a].x, o[a].y, o[b].x, o[b].y)) expected.push_back(c);
  }
  std::sort(expected.begin(), expected.end(), [](const GridCell& a, const GridCell& b) {
    return std::pair(a.row, a.column) < std::pair(b.row, b.column);
  });
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(t.plain_cells(), expected);
  EXPECT_EQ(t.cell(7, 3), kConnectorTestBlocked);  // inside the triangle, under no segment
}

TEST(Connectors, AnUnmarkedSegmentKeepsItsCells) {
  ConnectorTestWorld t({{1000, 1000}, {6000, 1000}, {6000, 6000}});
  t.world.objects[1].excluded = 1;
  // a -> b unmarked, b -> c marked: only b-c comes back.
  t.world.connectors.push_back(
      Connector{{anchor(0, 1000, 1000, 0), anchor(1, 6000, 1000, 1), anchor(2, 6000, 6000, 0)}});
  update_connectors(t.world);
  std::vector<GridCell> expected = line_cells(6000, 1000, 6000, 6000);
  EXPECT_EQ(t.plain_cells(), expected);
}

TEST(Connectors, SegmentCellsOutsideTheGridAreClampedToItsEdge) {
  ConnectorTestWorld t({{-600, 1000}, {1000, 1000}});
  t.world.objects[0].excluded = 1;
  t.world.connectors.push_back(Connector{{anchor(0, -600, 1000, 1), anchor(1, 1000, 1000, 0)}});
  update_connectors(t.world);
  EXPECT_EQ(t.plain_cells(), (std::vector<GridCell>{{0, 1}, {1, 1}}));
}

TEST(Connectors, ASharedTerrainIsCopiedAndAnOwnOneChangedInPlace) {
  ConnectorTestWorld t({{1000, 1000}, {3000, 1000}});
  t.world.objects[1].excluded = 1;
  t.world.connectors.push_back(Connector{{anchor(0, 1000, 1000, 1), anchor(1, 3000, 1000, 0)}});
  const common::CowPtr<Terrain> other = t.world.terrain;
  update_connectors(t.world);
  EXPECT_NE(&*other, &*t.world.terrain);
  EXPECT_EQ(other->cell_words[1 + kConnectorTestCells], kConnectorTestBlocked);
  EXPECT_EQ(t.cell(1, 1) & 0xFF, kConnectorPlainGround);

  ConnectorTestWorld own({{1000, 1000}, {3000, 1000}});
  own.world.objects[1].excluded = 1;
  own.world.connectors.push_back(Connector{{anchor(0, 1000, 1000, 1), anchor(1, 3000, 1000, 0)}});
  const Terrain* before = &*own.world.terrain;
  update_connectors(own.world);
  EXPECT_EQ(before, &*own.world.terrain);
}

TEST(Connectors, MonstersNearAGivenBackCellAreRefreshed) {
  ConnectorTestWorld t({{1000, 1000}, {3000, 1000}});
  t.world.objects[1].excluded = 1;
  t.world.connectors.push_back(Connector{{anchor(0, 1000, 1000, 1), anchor(1, 3000, 1000, 0)}});
  // The segment covers cells (1, 1) to (5, 1); each cell refreshes the monsters within one cell.
  Monster two_rows_off;
  two_rows_off.x = 1100;
  two_rows_off.y = 1600;  // cell (2, 3)
  Monster beside;
  beside.x = 2100;
  beside.y = 1100;  // cell (4, 2): next to (3, 1), (4, 1) and (5, 1)
  Monster far;
  far.x = 7000;
  far.y = 7000;
  t.world.monsters = {two_rows_off, beside, far};
  update_connectors(t.world);
  EXPECT_EQ(t.world.passability_changes, (std::vector<std::uint64_t>{1, 1, 1}));
  EXPECT_NE(t.world.monsters[1].flags & kMonsterPassabilityRecomputed, 0u);
  EXPECT_EQ(t.world.monsters[0].flags & kMonsterPassabilityRecomputed, 0u);
  EXPECT_EQ(t.world.monsters[2].flags & kMonsterPassabilityRecomputed, 0u);
}

}  // namespace
}  // namespace tamarack::sim
