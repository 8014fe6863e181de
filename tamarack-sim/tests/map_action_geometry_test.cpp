#include "tamarack/sim/map_action_geometry.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tamarack::sim {
namespace {

struct PolygonCase {
  const char* name;
  std::vector<std::int32_t> xy;
  bool closed;
  std::int32_t x;
  std::int32_t y;
  bool inside;
};

TEST(MapActionPolygon, PointsAgainstEdges) {
  // A square walked so that its inside is on the non-negative side of every edge.
  const std::vector<std::int32_t> square = {0, 0, 0, 100, 100, 100, 100, 0};
  const PolygonCase cases[] = {
      {"inside the closed square", square, true, 50, 50, true},
      {"outside past the closing edge", square, true, 50, -1, false},
      {"the open square ignores the closing edge", square, false, 50, -1, true},
      {"on an edge", square, true, 0, 50, true},
      {"no vertex", {}, true, 7, 7, true},
      {"one vertex, closed: a zero edge", {5, 5}, true, -900, 900, true},
      {"two vertices open: one side only", {0, 0, 0, 100}, false, 10, 50, true},
      {"two vertices open: the other side", {0, 0, 0, 100}, false, -10, 50, false},
      {"two vertices closed: only the line", {0, 0, 0, 100}, true, 10, 50, false},
      {"two vertices closed: on the line", {0, 0, 0, 100}, true, 0, 50, true},
  };
  for (const PolygonCase& c : cases) {
    EXPECT_EQ(point_in_map_polygon(c.xy, c.closed, c.x, c.y), c.inside) << c.name;
  }
}

TEST(MapActionPolygon, LongVectorsAreScaledBeforeTheProduct) {
  // 70000 * 70000 would wrap negative; scaled by 512 the product stays small and positive.
  const std::vector<std::int32_t> edge = {0, 0, 0, 70000};
  EXPECT_TRUE(point_in_map_polygon(edge, false, 70000, 0));
  EXPECT_FALSE(point_in_map_polygon(edge, false, -70000, 0));
  // A short vector keeps its low bits: 511 stays 511 instead of becoming 0.
  std::int32_t x = 511;
  std::int32_t y = -32767;
  scale_polygon_vector(x, y);
  EXPECT_EQ(x, 511);
  EXPECT_EQ(y, -32767);
  y = -32768;
  scale_polygon_vector(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -64);
}

}  // namespace
}  // namespace tamarack::sim
