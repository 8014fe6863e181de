#include "tamarack/tag/vertex_projection.hpp"

#include <gtest/gtest.h>

namespace tamarack::tag {
namespace {

constexpr Matrix4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

using Point = std::array<float, 3>;

TEST(VertexProjection, ColumnsTakeTheSecondThirdAndFirstValues) {
  const GridVertex vertices[] = {{512, 1024, 0}, {1024, 512, -1536}};
  EXPECT_EQ(mesh_vertex_project(kIdentity, vertices, {}, 0), (Point{2, 0, 1}));
  // Relative to the origin.
  EXPECT_EQ(mesh_vertex_project(kIdentity, vertices, {512, 0, 512}, 1), (Point{1, -4, 1}));
}

TEST(VertexProjection, IndexPastTheListProjectsTheOrigin) {
  Matrix4 m = kIdentity;
  m[12] = 3, m[13] = 4, m[14] = 5;  // translation
  const GridVertex vertices[] = {{512, 512, 512}};
  EXPECT_EQ(mesh_vertex_project(m, vertices, {100, 100, 100}, 1), (Point{3, 4, 5}));
  EXPECT_EQ(mesh_vertex_project(m, {}, {}, 0), (Point{3, 4, 5}));
}

TEST(VertexProjection, DividesByWUnlessItIsAboutZeroOrOne) {
  const GridVertex vertices[] = {{512, 1024, 1536}};  // pa 1, pb 2, pc 3
  struct Case {
    float w;
    Point expected;
  };
  // Column 3 sets w; the point before the division is (2, 3, 1).
  const Case cases[] = {
      {2.0f, {1.0f, 1.5f, 0.5f}},
      {-0.5f, {-4.0f, -6.0f, -2.0f}},
      {1.0f + 5e-7f, {2, 3, 1}},
      {5e-7f, {2, 3, 1}},
  };
  for (const Case& c : cases) {
    Matrix4 m = kIdentity;
    m[15] = c.w;
    EXPECT_EQ(mesh_vertex_project(m, vertices, {}, 0), c.expected) << c.w;
  }
  // w taken from the vertex through column 2's fourth row: pa = 1 adds 1 to w.
  Matrix4 perspective = kIdentity;
  perspective[11] = 1;
  EXPECT_EQ(mesh_vertex_project(perspective, vertices, {}, 0), (Point{1.0f, 1.5f, 0.5f}));
}

}  // namespace
}  // namespace tamarack::tag
