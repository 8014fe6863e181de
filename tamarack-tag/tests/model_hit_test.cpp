#include "tamarack/tag/model_hit.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tamarack::tag {
namespace {

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
// facing_basis of these angles is the 2.9 identity.
constexpr std::uint16_t kIdentityA = 0x4000;
constexpr std::uint16_t kIdentityB = 0xC000;

Basis identity_basis() { return {512, 0, 0, 0, 512, 0, 0, 0, 512}; }

// A triangle in the plane z = height facing up, wound so that points inside pass the edge tests.
HitTriangle floor_triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::int32_t height = 0) {
  return {-16384 * height, 0, {0, 0, 16384}, {a, b, c}};
}

// Two triangles covering the square [0, 4000] x [0, 4000] at z = 100.
ModelHitMesh floor_mesh() {
  ModelHitMesh mesh;
  mesh.vertices = {{0, 0, 100}, {0, 4000, 100}, {4000, 0, 100}, {4000, 4000, 100}};
  mesh.triangles = {floor_triangle(0, 1, 2, 100), floor_triangle(1, 3, 2, 100)};
  mesh.corner_a = {0, 0, 0};
  mesh.corner_b = {4000, 4000, 200};
  return mesh;
}

ModelHitBox box_with(Point32 lo, Point32 hi) {
  ModelHitBox box;
  box.corner_a = lo;
  box.corner_b = hi;
  box.basis = identity_basis();
  box.basis_t = identity_basis();
  return box;
}

TEST(FacingMatrix, ExactRowsForQuarterTurnsAndBetween) {
  struct Case {
    std::uint16_t a, b;
    Basis expected;
  };
  const Case cases[] = {
      {0, 0, {0, 0, -16384, -16384, 0, 0, 0, 16384, 0}},
      {0x4000, 0, {16384, 0, 0, 0, 0, -16384, 0, 16384, 0}},
      {0x8000, 0, {0, 0, 16384, 16384, 0, 0, 0, 16384, 0}},
      {0xC000, 0x4000, {-16384, 0, 0, 0, 16384, 0, 0, 0, -16384}},
      // 45 degrees: cos and sin truncate 11585.24 to 11585.
      {0x2000, 0, {11585, 0, -11585, -11585, 0, -11585, 0, 16384, 0}},
      // Negative products shift toward minus infinity: -72626365 >> 14 is -4433.
      {0x6000, 0x1000, {11585, 4432, 10702, 11585, -4433, -10703, 0, 15136, -6269}},
      {0x1234, 0x0567, {7078, -1954, -14646, -14775, -936, -7016, 0, 16240, -2166}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(facing_matrix(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;
  }
}

TEST(FacingBasis, RebuildsTheMiddleColumnAndScalesTo2_9) {
  struct Case {
    std::uint16_t a, b;
    Basis expected;
  };
  const Case cases[] = {
      // Not the identity: the transforms multiply.
      {0, 0, {0, 0, -512, -512, 0, 0, 0, 512, 0}},
      {kIdentityA, kIdentityB, {512, 0, 0, 0, 512, 0, 0, 0, 512}},
      // The cross product gives 16383, not 16384, so the middle column ends at 511.
      {0x2000, 0, {362, 0, -363, -363, 0, -363, 0, 511, 0}},
      {0x6000, 0x1000, {362, 138, 334, 362, -139, -335, 0, 472, -196}},
      {0x1234, 0x0567, {221, -62, -458, -462, -30, -220, 0, 507, -68}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(facing_basis(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;
  }
}

TEST(BasisFromAxes, ColumnsAreUCrossAndW) {
  EXPECT_EQ(basis_from_axes({16384, 0, 0}, {0, 0, 16384}), (Basis{16384, 0, 0, 0, 16384, 0, 0, 0, 16384}));
  EXPECT_EQ(basis_from_axes({0, 16384, 0}, {0, 0, 16384}), (Basis{0, -16384, 0, 16384, 0, 0, 0, 0, 16384}));
  // 6 >> 14 is 0 but -26 >> 14 is -1.
  EXPECT_EQ(basis_from_axes({3, 5, 7}, {11, 13, 17}), (Basis{3, 0, 11, 5, -1, 13, 7, 0, 17}));
}

TEST(ModelHitOrientedBox, CornersRotateAboutThePivot) {
  ModelHitMesh mesh;
  mesh.corner_a = {-100, -50, 0};
  mesh.corner_b = {100, 50, 80};
  mesh.pivot = {0, 0, 10};
  const ModelHitBox box = model_hit_oriented_box({1000, 2000, 300}, 0x2000, 0, mesh);
  EXPECT_EQ(box.origin, (Point32{1000, 2000, 300}));
  EXPECT_EQ(box.basis, facing_basis(0x2000, 0));
  EXPECT_EQ(box.basis_t, (Basis{362, -363, 0, 0, 0, 511, -363, -363, 0}));
  EXPECT_EQ(box.corner_a, (Point32{964, 1990, 406}));
  EXPECT_EQ(box.corner_b, (Point32{1035, 2069, 193}));

  const ModelHitBox unrotated = model_hit_oriented_box({1000, 2000, 300}, kIdentityA, kIdentityB, mesh);
  EXPECT_EQ(unrotated.corner_a, (Point32{900, 1950, 290}));
  EXPECT_EQ(unrotated.corner_b, (Point32{1100, 2050, 370}));
}

TEST(ModelHitOrientedBox, RotatedCornerKeepsSixteenBits) {
  ModelHitMesh mesh;
  mesh.corner_b = {32767, 0, 0};
  mesh.pivot = {-32768, 0, 0};
  // 65535 from the pivot: kept to 16 bits it is -1.
  EXPECT_EQ(model_hit_oriented_box({10, 20, 30}, kIdentityA, kIdentityB, mesh).corner_b, (Point32{9, 20, 30}));
  // facing_basis(0, 0) sends x to -z: -65535 kept to 16 bits is 1.
  EXPECT_EQ(model_hit_oriented_box({10, 20, 30}, 0, 0, mesh).corner_b, (Point32{10, 20, 31}));
}

TEST(ModelHitTransforms, WorldToLocalAndBack) {
  const ModelHitBox box = model_hit_oriented_box({1000, 2000, 300}, 0, 0, ModelHitMesh{});
  // facing_basis(0, 0) maps local (x, y, z) to world (-y, z, -x).
  EXPECT_EQ(model_hit_world_to_local({1000, 2000, 300}, {1, 2, 3}, {1010, 2020, 330}, box.basis_t),
            (Point16{-29, -8, 23}));
  EXPECT_EQ(model_hit_local_to_world({1000, 2000, 300}, {1, 2, 3}, {-29, -8, 23}, box.basis), (Point32{1010, 2020, 330}));

  // At 45 degrees the shifts round toward minus infinity, so the round trip drifts.
  const Basis m = facing_basis(0x2000, 0);
  const ModelHitBox turned = model_hit_oriented_box({1000, 2000, 300}, 0x2000, 0, ModelHitMesh{});
  const Point16 local = model_hit_world_to_local({1000, 2000, 300}, {1, 2, 3}, {1010, 2020, 330}, turned.basis_t);
  EXPECT_EQ(local, (Point16{-14, -27, 22}));
  EXPECT_EQ(model_hit_local_to_world({1000, 2000, 300}, {1, 2, 3}, local, m), (Point32{1009, 2018, 331}));
}

TEST(ModelHitTransforms, LanesWrapToSixteenBits) {
  // 100000 from the origin wraps to -31072 with or without the identity shortcut.
  EXPECT_EQ(model_hit_world_to_local({0, 0, 0}, {0, 0, 0}, {100000, 0, 0}, identity_basis()), (Point16{-31072, 0, 0}));
  EXPECT_EQ(model_hit_world_to_local({0, 0, 0}, {5, 0, 0}, {32767, 0, 0}, identity_basis()), (Point16{-32764, 0, 0}));
  // q - p is 65535 in 32 bits; its rotated component is sign-extended from 16 bits.
  EXPECT_EQ(model_hit_local_to_world({100, 0, 0}, {-32768, 0, 0}, {32767, 0, 0}, identity_basis()), (Point32{99, 0, 0}));
}

TEST(SegmentBoxOverlap, SlabTestCases) {
  const ModelHitBox box = box_with({0, 0, 0}, {100, 100, 100});
  struct Case {
    const char* what;
    Point32 start, end;
    bool expected;
  };
  const Case cases[] = {
      {"through along x", {-50, 50, 50}, {150, 50, 50}, true},
      {"above, not moving in z", {-50, 50, 150}, {150, 50, 150}, false},
      {"inside, still on two axes", {50, 50, 50}, {60, 50, 50}, true},
      {"inside, not moving at all", {50, 50, 50}, {50, 50, 50}, true},
      {"on the face, not moving", {100, 100, 100}, {100, 100, 100}, true},
      {"stops short", {-50, 50, 50}, {-10, 50, 50}, false},
      {"ends on the face", {-50, 50, 50}, {0, 50, 50}, true},
      {"moving down into it", {150, 50, 50}, {50, 50, 50}, true},
      {"moving down, away", {-10, 50, 50}, {-60, 50, 50}, false},
      {"diagonal through a corner", {-10, -10, -10}, {10, 10, 10}, true},
      {"diagonal past a corner", {-10, 120, 50}, {120, -10, 50}, true},
      {"diagonal outside a corner", {-60, 100, 50}, {0, 160, 50}, false},
      // A move of exactly 65536 has no low 16 bits: it counts as not moving.
      {"move of 65536 counts as still", {50, 50, 50}, {65586, 50, 50}, true},
      {"move of 65536 outside", {-50, 50, 50}, {65486, 50, 50}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(segment_box_overlap(box, c.start, c.end), c.expected) << c.what;
}

TEST(SegmentBoxOverlap, PlaneDistanceScalingAndDivisionCases) {
  struct Case {
    const char* what;
    Point32 lo, hi;
    std::int32_t start, end;  // on x; y and z sit inside without moving
    bool expected;
  };
  const Case cases[] = {
      // +32768 is not scaled: it enters as 0x80000000, the dividend of -32768, so the segment
      // that stops a whole unit short still passes.
      {"distance +32768 enters as -32768", {32768, 0, 0}, {40000, 10, 10}, 0, 32767, true},
      {"distance +32769 is scaled and misses", {32769, 0, 0}, {40000, 10, 10}, 0, 32767, false},
      // Unscaled, -32769 would wrap to +32767 and enter far past the exit at 10.
      {"distance -32769 is scaled", {-32769, 0, 0}, {10, 10, 10}, 0, 300, true},
      // Scaled by 256, a move under 256 leaves a divisor of 0: no entry, and an exit that
      // changes nothing.
      {"scaled divisor 0 as entry", {40000, 0, 0}, {50000, 10, 10}, 0, 100, false},
      {"scaled divisor 0 as exit", {-100, 0, 0}, {40000, 10, 10}, 0, 100, true},
      // 0x80000000 / -1 gives 0x80000000 (an exit below the entry) instead of trapping.
      {"0x80000000 by -1", {32768, 0, 0}, {32768, 10, 10}, 0, -1, false},
  };
  for (const Case& c : cases) {
    const ModelHitBox box = box_with(c.lo, c.hi);
    EXPECT_EQ(segment_box_overlap(box, {c.start, 5, 5}, {c.end, 5, 5}), c.expected) << c.what;
  }
}

TEST(TrianglePlaneCrossing, ParameterInFiveTwelfths) {
  const HitTriangle plane10 = floor_triangle(0, 1, 2, 10);
  const HitTriangle plane0 = floor_triangle(0, 1, 2, 0);
  struct Case {
    const char* what;
    const HitTriangle& triangle;
    Point16 start, end;
    PlaneCrossing expected;
  };
  const Case cases[] = {
      {"halfway", plane10, {0, 0, 20}, {0, 0, 0}, {true, 256}},
      {"upward", plane10, {0, 0, 0}, {0, 0, 20}, {true, 256}},
      {"at the end", plane10, {0, 0, 20}, {0, 0, 10}, {true, 512}},
      {"starts on the plane", plane10, {0, 0, 10}, {0, 0, 0}, {true, 0}},
      {"both on the plane", plane10, {0, 0, 10}, {5, 5, 10}, {false, 0}},
      {"same side", plane10, {0, 0, 20}, {0, 0, 11}, {false, 0}},
      {"truncating division", plane0, {0, 0, 7}, {0, 0, -4}, {true, 325}},
      // |g| above 0x400000: both terms lose 8 bits first.
      {"far start is scaled", plane0, {0, 0, 300}, {0, 0, -100}, {true, 384}},
      // g = -0x400000 is not scaled: -g * 512 wraps to -2^31 and t comes out negative.
      {"g of exactly -0x400000", plane0, {0, 0, -256}, {0, 0, 100}, {false, -368}},
  };
  for (const Case& c : cases) {
    const Point32 v{c.end[0] - c.start[0], c.end[1] - c.start[1], c.end[2] - c.start[2]};
    EXPECT_EQ(triangle_plane_crossing(c.triangle, c.start, c.end, v), c.expected) << c.what;
  }
}

TEST(TrianglePlaneCrossing, OverflowingQuotientIsNoCrossing) {
  // g = 2^30 is scaled to -g / 256 = -2^22, times 512 = -2^31; k = -300 scales to -1.
  const HitTriangle triangle{0x40000000, 0, {16384, 16384, 300}, {0, 1, 2}};
  EXPECT_EQ(triangle_plane_crossing(triangle, {0, 0, 0}, {-32768, -32768, 0}, {0, 0, -1}),
            (PlaneCrossing{false, kMin32}));
}

TEST(PointInHitTriangle, BothModes) {
  ModelHitMesh mesh;
  mesh.vertices = {{0, 0, 0}, {0, 4000, 0}, {4000, 0, 0}, {0, 20000, 0}, {20000, 0, 0}, {0, 8200, 0}, {8200, 0, 0}};
  const HitTriangle small = floor_triangle(0, 1, 2);
  const HitTriangle large = floor_triangle(0, 3, 4);
  const HitTriangle medium = floor_triangle(0, 5, 6);
  struct Case {
    const char* what;
    const HitTriangle& triangle;
    Point16 point;
    bool mode0, mode1;
  };
  const Case cases[] = {
      {"inside", small, {1000, 1000, 0}, true, true},
      {"outside", small, {-1000, 1000, 0}, false, false},
      {"on an edge", small, {2000, 0, 0}, true, true},
      {"past the far edge", small, {3000, 3000, 0}, false, false},
      // Mode 1 keeps the cross product's 1e8 >> 9 to 16 bits, which turns it negative.
      {"large triangle", large, {5000, 5000, 0}, true, false},
      // 20500000 >> 9 = 40039 does not fit 16 bits: kept to them it is negative.
      {"medium triangle", medium, {2500, 2500, 0}, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(point_in_hit_triangle(0, c.point, c.triangle, mesh), c.mode0) << c.what;
    EXPECT_EQ(point_in_hit_triangle(1, c.point, c.triangle, mesh), c.mode1) << c.what;
    EXPECT_EQ(point_in_hit_triangle(-7, c.point, c.triangle, mesh), c.mode1) << c.what;
  }
  // Vertex indices past the list read as the origin.
  const HitTriangle dangling = floor_triangle(9, 1, 2);
  EXPECT_TRUE(point_in_hit_triangle(0, {1000, 1000, 0}, dangling, mesh));
  const HitTriangle degenerate = floor_triangle(9, 10, 11);
  EXPECT_TRUE(point_in_hit_triangle(0, {1000, 1000, 0}, degenerate, mesh));
}

TEST(ModelHitNearestTriangle, EarliestCrossingWinsAndTiesKeepTheFirst) {
  ModelHitMesh mesh = floor_mesh();
  mesh.vertices.push_back({0, 0, 50});
  mesh.vertices.push_back({0, 4000, 50});
  mesh.vertices.push_back({4000, 0, 50});
  const HitTriangle high_again = floor_triangle(0, 1, 2, 100);
  const HitTriangle lower = floor_triangle(4, 5, 6, 50);
  HitTriangle pass_through = floor_triangle(0, 1, 2, 150);
  pass_through.flags = kPolygonPassThrough;
  mesh.triangles = {lower, mesh.triangles[0], high_again, pass_through};

  std::int32_t best = std::numeric_limits<std::int32_t>::max();
  const NearestTriangle hit = model_hit_nearest_triangle(mesh, {1000, 1000, 200}, {1000, 1000, 0}, 0, best);
  EXPECT_EQ(hit, (NearestTriangle{true, 1, {1000, 1000, 100}}));
  EXPECT_EQ(best, 256);

  // A caller's best t below every crossing: nothing is found and the bound stays.
  best = 200;
  EXPECT_FALSE(model_hit_nearest_triangle(mesh, {1000, 1000, 200}, {1000, 1000, 0}, 0, best).found);
  EXPECT_EQ(best, 200);

  // Upward the lower triangle comes first.
  best = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(model_hit_nearest_triangle(mesh, {1000, 1000, 0}, {1000, 1000, 200}, 0, best),
            (NearestTriangle{true, 0, {1000, 1000, 50}}));
  EXPECT_EQ(best, 128);
}

TEST(ModelHitNearestTriangle, HitPointUsesTheShiftedParameter) {
  ModelHitMesh mesh;
  mesh.vertices = {{-100, -100, 0}, {-100, 100, 0}, {100, -100, 0}};
  mesh.triangles = {floor_triangle(0, 1, 2)};
  std::int32_t best = std::numeric_limits<std::int32_t>::max();
  // t = 325: 7 + ((325 * -11) >> 9) = 7 - 7; x: 3 + ((325 * -5) >> 9) = 3 - 4.
  EXPECT_EQ(model_hit_nearest_triangle(mesh, {3, 0, 7}, {-2, 0, -4}, 0, best), (NearestTriangle{true, 0, {-1, 0, 0}}));
  EXPECT_EQ(best, 325);
}

TEST(ModelHitProbe, HitsTheFloorOfAnUnrotatedModel) {
  const ModelHitMesh mesh = floor_mesh();
  const ModelHitBox box = model_hit_oriented_box({10000, 20000, 0}, kIdentityA, kIdentityB, mesh);
  const auto hit = model_hit_probe(box, mesh, {11000, 21000, 500}, {11000, 21000, -500}, 0, 64);
  ASSERT_TRUE(hit);
  // A flat floor is not pushed; the hit lands one unit above z = 100 through the t rounding.
  EXPECT_EQ(*hit, (ModelHit{0, {11000, 21000, 101}, {0, 0, 16384}}));
  // Over the 8192-unit height probe t truncates to 249 of 512: steps of 16 units.
  EXPECT_EQ(model_hit_height_at(box, mesh, 13000, 23000, 0), 112);
  EXPECT_EQ(model_hit_height_at(box, mesh, 15000, 21000, 0), kModelHitNoHeight);
  EXPECT_FALSE(model_hit_probe(box, mesh, {11000, 21000, 500}, {11000, 21000, 300}, 0, 0));
  EXPECT_FALSE(model_hit_probe(box, mesh, {9000, 21000, 500}, {9000, 21000, -500}, 0, 0));
}

TEST(ModelHitProbe, RotatedModelAndPushOffSteepTriangles) {
  // A wall in the plane x = 100 of the model, facing +x.
  ModelHitMesh mesh;
  mesh.vertices = {{100, -1000, -1000}, {100, -1000, 1000}, {100, 1000, -1000}};
  mesh.triangles = {{-100 * 16384, 0, {16384, 0, 0}, {0, 1, 2}}};
  mesh.corner_a = {0, -1000, -1000};
  mesh.corner_b = {200, 1000, 1000};
  // facing_basis(0, 0) maps local (x, y, z) to world (-y, z, -x): the wall is the world plane
  // z = -100 and its normal points down.
  const ModelHitBox box = model_hit_oriented_box({0, 0, 0}, 0, 0, mesh);
  EXPECT_EQ(box.corner_a, (Point32{1000, -1000, 0}));
  EXPECT_EQ(box.corner_b, (Point32{-1000, 1000, -200}));

  const auto plain = model_hit_probe(box, mesh, {0, -10, -300}, {0, -10, 100}, 0, 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (ModelHit{0, {0, -10, -100}, {0, 0, -16384}}));
  // The world normal's z is below 16184, so a push moves the model-frame point along +x (the
  // world's -z).
  const auto pushed = model_hit_probe(box, mesh, {0, -10, -300}, {0, -10, 100}, 0, 64);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(*pushed, (ModelHit{0, {0, -10, -164}, {0, 0, -16384}}));
  // Past the hypotenuse of the wall triangle: no hit.
  EXPECT_FALSE(model_hit_probe(box, mesh, {0, 10, -300}, {0, 10, 100}, 0, 0));
}

TEST(ModelHitRefineContact, BisectsToTheLastFreeCandidate) {
  const ModelHitMesh mesh = floor_mesh();
  const ModelHitBox box = model_hit_oriented_box({0, 0, 0}, kIdentityA, kIdentityB, mesh);
  const PreviousHit previous{1, 511, {1000, 1000, 101}};
  EXPECT_EQ(model_hit_refine_contact(box, mesh, previous, {1000, 1000, 500}, {1000, 1000, -500}, 0),
            (ModelHit{1, {1000, 1000, 101}, {0, 0, 16384}}));
  // The previous t bounds the search: nothing past 0 (t = 0) is tried beyond the start.
  EXPECT_EQ(model_hit_refine_contact(box, mesh, {1, 0, {1000, 1000, 101}}, {1000, 1000, 500}, {1000, 1000, -500}, 0),
            (ModelHit{1, {1000, 1000, 500}, {0, 0, 16384}}));
  // t = -1: no search; the end stays.
  EXPECT_EQ(model_hit_refine_contact(box, mesh, {1, -1, {1000, 1000, 101}}, {1000, 1000, 500}, {1000, 1000, -500}, 0),
            (ModelHit{1, {1000, 1000, -500}, {0, 0, 16384}}));
}

TEST(ModelHitRefineContact, PushesOffASteepWall) {
  ModelHitMesh mesh;
  mesh.vertices = {{50, -100, -100}, {50, -100, 100}, {50, 100, -100}};
  mesh.triangles = {{-50 * 16384, 0, {16384, 0, 0}, {0, 1, 2}}};
  const ModelHitBox box = model_hit_oriented_box({0, 0, 0}, kIdentityA, kIdentityB, mesh);
  const PreviousHit previous{0, 511, {0, 0, 0}};
  struct Case {
    std::int32_t push;
    Point32 expected;
  };
  // Without a push the last free candidate is x = (200 * 127) >> 9 = 49.
  for (const Case& c : {Case{0, {49, 0, 0}}, Case{100, {149, 0, 0}}, Case{-100, {-51, 0, 0}}}) {
    EXPECT_EQ(model_hit_refine_contact(box, mesh, previous, {0, 0, 0}, {200, 0, 0}, c.push),
              (ModelHit{0, c.expected, {16384, 0, 0}}))
        << c.push;
  }
}

TEST(ModelHitMesh, OneTrianglePerPolygonFromTheGeometry) {
  Geometry geometry;
  geometry.vertices = {{1, 2, 3}, {4, 5, 6}};
  GeometryPolygon polygon;
  polygon.flags = 0x41;
  polygon.normal = {1, -2, 3};
  polygon.plane_offset = -77;
  polygon.corners = {{{9, 9, 1, 9}, {9, 9, 0, 9}, {9, 9, 7, 9}}};
  geometry.polygons = {polygon, GeometryPolygon{}};
  geometry.corner_a = {-1, -1, -1};
  geometry.corner_b = {2, 2, 2};
  geometry.pivot = {0, 1, 0};
  const SimGeometry sim = geometry_for_simulation(geometry);
  EXPECT_EQ(sim.vertices, geometry.vertices);
  ASSERT_EQ(sim.triangles.size(), 2u);
  EXPECT_EQ(sim.triangles[0], (SimPolygon{-77, 0x41, {1, -2, 3}, {1, 0, 7}}));
  EXPECT_EQ(sim.corner_a, geometry.corner_a);
  EXPECT_EQ(sim.corner_b, geometry.corner_b);
  EXPECT_EQ(sim.pivot, geometry.pivot);
}

}  // namespace
}  // namespace tamarack::tag
