// Model surfaces: the surface records read from a geometry tag built from bytes, the category-2
// and translucent orders, the outside-region count, reflections in water, and the cell and
// surface queries. The views are simple on purpose: with identity view and model matrices a mesh
// vertex (a, b, c) has the view depth a (negative in front of the camera).

#include "tamarack/view/model_surfaces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tamarack/math/float_convert.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/testing/geometry_builder.hpp"

namespace tamarack::view {
namespace {

using tamarack::testing::GeometryBuilder;

constexpr float kSurfaceNan = std::numeric_limits<float>::quiet_NaN();

MeshSurface tri(std::array<std::uint16_t, 3> corners, std::uint32_t first_vertex, std::uint32_t material,
                std::uint16_t flags = 0, std::int32_t plane = 1) {
  MeshSurface s;
  s.corners = corners;
  s.first_vertex = first_vertex;
  s.material = material;
  s.flags = flags;
  s.plane_distance = plane;
  s.enabled = 1;
  return s;
}

// Three vertices per surface, all at depth a and map column offset b.
struct MeshMaker {
  ModelMesh mesh;
  std::uint32_t add(std::int16_t a, std::int16_t b, std::uint32_t material, std::uint16_t flags = 0,
                    std::int32_t plane = 1, std::array<std::int16_t, 3> as = {0, 0, 0}) {
    const auto first = static_cast<std::uint16_t>(mesh.vertices.size());
    for (int k = 0; k < 3; ++k) {
      mesh.vertices.push_back({static_cast<std::int16_t>(a + as[static_cast<std::size_t>(k)]), b,
                               static_cast<std::int16_t>(10 * k)});
    }
    mesh.surfaces.push_back(tri({first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2)},
                                3u * static_cast<std::uint32_t>(mesh.surfaces.size()), material, flags, plane));
    return static_cast<std::uint32_t>(mesh.surfaces.size() - 1);
  }
  std::shared_ptr<const ModelMesh> shared() const { return std::make_shared<ModelMesh>(mesh); }
};

// Region rows 15 (one row) with the span of columns 16..16: the cell of a vertex with a = −100
// (row (8192 − 100) >> 9 = 15) and b = 0 (column 8192 >> 9 = 16) on a 32 × 32-cell map.
RowSpans region_of_cell_16_15() {
  RowSpans r;
  r.first_row = 15;
  r.last_row = 16;
  r.spans = {{16, 17}};
  return r;
}

// ---- mesh surfaces ----

tag::Geometry sample_geometry() {
  GeometryBuilder b;
  b.pivot = {1, 2, 3};
  b.surfaces = {{"with sequence", 4, 1}, {"without", -1, 0}};
  b.vertices = {{0, 0, 0}, {512, 0, 0}, {0, 512, 0}};
  b.indices = {3, 7, 0xFFFF, 5, 0xFFFF};
  GeometryBuilder::Polygon p;
  p.flags = 0x0094;
  p.normal = {1, -2, 3};
  p.plane_offset = -77;
  p.vertices = {2, 1, 0};
  p.index_start = 0;
  p.value_24 = 0x4000;  // transparency word
  p.value_26 = 0;       // material 0
  b.polygons.push_back(p);
  p.index_start = 2;  // points at the −1
  p.value_26 = 1;     // material 1 has no sequence
  b.polygons.push_back(p);
  p.index_start = -1;
  p.value_26 = 0xFFFF;  // −1
  b.polygons.push_back(p);
  p.index_start = 3;
  p.value_26 = 2;  // past the materials
  b.polygons.push_back(p);
  p.index_start = 40;  // past the list
  b.polygons.push_back(p);
  auto decoded = tag::geometry_decode(b.build());
  EXPECT_TRUE(decoded.has_value());
  return decoded ? *decoded : tag::Geometry{};
}

TEST(ModelSurfaces, SurfacesCopyTheirPolygonAndReadDrawAfterRuns) {
  const tag::Geometry g = sample_geometry();
  const MeshSurface s = build_mesh_surface(g, 0, GpuPlacement{12, 3});
  EXPECT_EQ(s.draw_after, (std::vector<std::uint16_t>{3, 7}));
  EXPECT_EQ(s.plane_distance, -77);
  EXPECT_EQ(s.flags, 0x0094);
  EXPECT_EQ(s.normal, (MeshPoint{1, -2, 3}));
  EXPECT_EQ(s.transparency, 0x4000);
  EXPECT_EQ(s.corners, (std::array<std::uint16_t, 3>{2, 1, 0}));
  EXPECT_EQ(s.first_vertex, 12u);
  EXPECT_EQ(s.material, 3u);
  EXPECT_EQ(s.enabled, 1);

  const struct {
    std::size_t polygon;
    std::vector<std::uint16_t> draw_after;
    std::uint8_t enabled;
  } cases[] = {
      {1, {}, 0},   // run start at a −1; material without a sequence
      {2, {}, 0},   // no run; material −1
      {3, {5}, 0},  // material past the table
      {4, {}, 0},   // run start past the list
      {9, {}, 0},   // no such polygon
  };
  for (const auto& c : cases) {
    const MeshSurface got = build_mesh_surface(g, c.polygon, std::nullopt);
    EXPECT_EQ(got.draw_after, c.draw_after) << c.polygon;
    EXPECT_EQ(got.enabled, c.enabled) << c.polygon;
    EXPECT_EQ(got.first_vertex, 0u);
    EXPECT_EQ(got.material, 0u);
  }
}

TEST(ModelSurfaces, MeshTakesPlacementsWhileThereAreAnyAndKeepsTheOrigin) {
  const tag::Geometry g = sample_geometry();
  const std::vector<GpuPlacement> placements{{6, 1}, {0, 0}};
  const ModelMesh mesh = build_model_mesh(g, placements, 42);
  ASSERT_EQ(mesh.surfaces.size(), 5u);
  EXPECT_EQ(mesh.vertices, g.vertices);
  EXPECT_EQ(mesh.origin, (MeshPoint{1, 2, 3}));
  EXPECT_EQ(mesh.value, 42u);
  EXPECT_EQ(mesh.surfaces[0].first_vertex, 6u);
  EXPECT_EQ(mesh.surfaces[0].material, 1u);
  EXPECT_EQ(mesh.surfaces[4].first_vertex, 0u);

  const CompactMesh compact = compact_model_mesh(mesh);
  EXPECT_EQ(compact.vertices, mesh.vertices);
  EXPECT_EQ(compact.origin, mesh.origin);
  EXPECT_EQ(compact.value, 42u);
  ASSERT_EQ(compact.surfaces.size(), 5u);
  EXPECT_EQ(compact.surfaces[0], (CompactSurface{-77, 0x0094, {1, -2, 3}, {2, 1, 0}}));
}

TEST(ModelSurfaces, TexturedSurfacesNeedADrawableFrame) {
  tag::Geometry g;
  g.surfaces = {{"a", 0, 0}, {"b", 1, 0}, {"c", 5, 0}, {"d", -1, 0}};
  for (std::uint16_t material : {0, 1, 2, 3, 0xFFFF}) {
    tag::GeometryPolygon p;
    p.value_26 = material;
    g.polygons.push_back(p);
  }
  tag::CollectionTag c;
  c.bitmaps.resize(4);
  c.bitmap_count = 4;
  c.sequences.resize(2);
  c.sequences[0].views = 2;
  c.sequences[0].frames = 3;
  c.sequences[0].slot_bitmaps = {1, 0, 0, 9, 0, 0};  // view 1 names a bitmap past the count
  c.sequences[1].views = 1;
  c.sequences[1].frames = 0;  // no frames
  c.sequences[1].slot_bitmaps = {0};

  ModelMesh mesh;
  mesh.surfaces.resize(g.polygons.size());
  mark_textured_surfaces(mesh, g, c, nullptr);
  const auto enabled = [&] {
    std::vector<int> out;
    for (const MeshSurface& s : mesh.surfaces) out.push_back(s.enabled);
    return out;
  };
  EXPECT_EQ(enabled(), (std::vector<int>{1, 0, 0, 0, 0}));

  std::array<std::uint8_t, 58> table{};
  table[0] = 2;  // view 2 mod 2 = 0
  mark_textured_surfaces(mesh, g, c, &table);
  EXPECT_EQ(enabled()[0], 1);
  table[0] = 1;  // view 1: bitmap 9 is past the count
  mark_textured_surfaces(mesh, g, c, &table);
  EXPECT_EQ(enabled()[0], 0);
  table[0] = 255;  // hidden, although the sequence is valid
  mesh.surfaces[0].enabled = 1;
  mark_textured_surfaces(mesh, g, c, &table);
  EXPECT_EQ(enabled()[0], 0);
}

// ---- orders ----

TEST(ModelSurfaces, EmptyInputsGiveEmptyOrders) {
  const Mat4 view = identity_matrix();
  const SurfaceOrder c2 = build_category2_order({}, view, nullptr);
  EXPECT_TRUE(c2.indices.empty() && c2.runs.empty() && c2.depth_keys.empty() && c2.screen_boxes.empty());
  EXPECT_FALSE(c2.view_projection.has_value());
  const SurfaceOrder t = order_translucent_triangles({}, view, nullptr);
  EXPECT_TRUE(t.indices.empty() && t.runs.empty());
  const RowSpans region = region_of_cell_16_15();
  EXPECT_EQ(count_surfaces_outside_region({}, view, view, {&region, 16, 16}), (OutsideRegionCount{0, 0}));
}

TEST(ModelSurfaces, Category2OrderSortsByOrderValueThenBackToFront) {
  MeshMaker m;
  m.add(-100, 0, 0, surface_flag::category2);  // surface 0: order 5
  m.add(-50, 0, 1, surface_flag::category2);   // surface 1: order 1, nearer
  m.add(-200, 0, 0, surface_flag::category2);  // surface 2: order 5, farther
  m.add(-300, 0, 0);                           // ordinary surface: not in this order
  m.add(-400, 0, 0, surface_flag::category2, -1);  // seen from behind
  m.add(-400, 0, 0, surface_flag::category2 | surface_flag::two_sided, -1);  // two-sided
  m.add(40, 0, 0, surface_flag::category2);    // behind the camera: key not below 0
  const std::vector<std::uint32_t> order_values{5, 1};
  const std::vector<SurfaceInstance> instances{{m.shared(), order_values, identity_matrix()}};
  const SurfaceOrder order = build_category2_order(instances, identity_matrix(), nullptr);
  // Surface 1 (order 1), then order 5 farthest first: 5 (key −400), 2 (−200), 0 (−100).
  EXPECT_EQ(order.indices, (std::vector<std::uint32_t>{3, 4, 5, 15, 16, 17, 6, 7, 8, 0, 1, 2}));
  EXPECT_EQ(order.depth_keys, (std::vector<float>{50.0f / 512, 400.0f / 512, 200.0f / 512, 100.0f / 512}));
  EXPECT_EQ(order.runs, (std::vector<SurfaceRun>{{0, 1, 0, 3}, {0, 0, 3, 12}}));
  EXPECT_TRUE(order.screen_boxes.empty());
}

TEST(ModelSurfaces, InstancesWithoutCategory2OrSingularMatricesAreSkippedButCounted) {
  MeshMaker plain;
  plain.add(-100, 0, 0);
  MeshMaker c2;
  c2.add(-100, 0, 0, surface_flag::category2);
  Mat4 singular{};
  const std::vector<SurfaceInstance> instances{{plain.shared(), {}, identity_matrix()},
                                               {c2.shared(), {}, singular},
                                               {c2.shared(), {}, identity_matrix()}};
  const SurfaceOrder order = build_category2_order(instances, identity_matrix(), nullptr);
  EXPECT_EQ(order.runs, (std::vector<SurfaceRun>{{2, 0, 0, 3}}));
}

TEST(ModelSurfaces, RegionFilterNeedsAVertexInFrontAndInsideTheRegion) {
  MeshMaker m;
  m.add(-100, 0, 0, surface_flag::category2);             // in the region cell
  m.add(-20, 0, 0, surface_flag::category2);              // the cell, but only 20 units in front
  m.add(-100, 600, 0, surface_flag::category2);           // one column over
  m.add(-100, 600, 0, surface_flag::category2, 1, {0, 0, 0});
  m.mesh.vertices[9] = {-100, 0, 0};                      // ... unless one corner is in the cell
  const std::vector<SurfaceInstance> instances{{m.shared(), {}, identity_matrix()}};
  const RowSpans region = region_of_cell_16_15();
  const RegionFilter filter{&region, 16.0f, 16.0f};
  const SurfaceOrder filtered = build_category2_order(instances, identity_matrix(), &filter);
  EXPECT_EQ(filtered.indices, (std::vector<std::uint32_t>{0, 1, 2, 9, 10, 11}));
  const SurfaceOrder unfiltered = build_category2_order(instances, identity_matrix(), nullptr);
  EXPECT_EQ(unfiltered.indices.size(), 12u);
}

TEST(ModelSurfaces, DrawAfterPutsASurfaceOneUnitBehindTheOneItFollows) {
  MeshMaker m;
  m.add(-100, 0, 0, surface_flag::category2);
  m.add(-50, 0, 0, surface_flag::category2);
  m.mesh.surfaces[0].draw_after = {1, 7};  // 7 does not exist
  const std::vector<SurfaceInstance> instances{{m.shared(), {}, identity_matrix()}};
  const SurfaceOrder order = build_category2_order(instances, identity_matrix(), nullptr);
  EXPECT_EQ(order.indices, (std::vector<std::uint32_t>{3, 4, 5, 0, 1, 2}));
  EXPECT_EQ(order.depth_keys, (std::vector<float>{50.0f / 512, 49.0f / 512}));
}

TEST(ModelSurfaces, TranslucentOrderIsFarthestVertexFirstAndStable) {
  const auto t = [](std::uint32_t material, std::uint32_t first, std::array<float, 3> z) {
    TranslucentTriangle out;
    out.material = material;
    out.indices = {first, first + 1, first + 2};
    for (std::size_t k = 0; k < 3; ++k) out.positions[k] = {static_cast<float>(k), 0.0f, z[k]};
    return out;
  };
  const std::vector<TranslucentTriangle> a{t(0, 0, {-5, -5, -5}), t(0, 3, {-10, -10, -10}), t(1, 6, {-5, -5, -5})};
  const std::vector<TranslucentTriangle> b{t(2, 0, {-1, -20, -3}), t(2, 3, {-4, -4, kSurfaceNan})};
  const std::vector<TranslucentInstance> instances{{a, {}, identity_matrix()}, {{}, {}, identity_matrix()},
                                                   {b, {}, identity_matrix()}};
  const SurfaceOrder order = order_translucent_triangles(instances, identity_matrix(), nullptr);
  EXPECT_EQ(order.depth_keys, (std::vector<float>{20, 10, 5, 5, 4}));
  EXPECT_EQ(order.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 0, 1, 2, 6, 7, 8, 3, 4, 5}));
  EXPECT_EQ(order.runs, (std::vector<SurfaceRun>{{2, 2, 0, 3}, {0, 0, 3, 9}, {0, 1, 9, 12}, {2, 2, 12, 15}}));
  EXPECT_TRUE(order.screen_boxes.empty());
}

TEST(ModelSurfaces, LongListsSortLikeAStableSortOfTheKeys) {
  // Keys with many ties, negative ones, zeros of both signs and infinities.
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 16;
  };
  const float pool[] = {-0.0f, 0.0f, 1.5f, -2.25f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(), 7.0f};
  std::vector<TranslucentTriangle> tris(500);
  for (std::size_t i = 0; i < tris.size(); ++i) {
    const float z = -pool[next() % 8];
    tris[i].indices = {static_cast<std::uint32_t>(3 * i), 0, 0};
    tris[i].positions = {Vec3{0, 0, z}, Vec3{0, 0, z}, Vec3{0, 0, z}};
  }
  const std::vector<TranslucentInstance> instances{{tris, {}, identity_matrix()}};
  const SurfaceOrder order = order_translucent_triangles(instances, identity_matrix(), nullptr);

  std::vector<std::size_t> expected(tris.size());
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  // As the view's z row gives it: −(0·x + 0·y + z + 0), so both zeros become −0.
  const auto key = [&](std::size_t i) { return -(tris[i].positions[0].z + 0.0f); };
  std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
    return math::float_order_key(key(a)) > math::float_order_key(key(b));
  });
  ASSERT_EQ(order.indices.size(), 3 * tris.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(order.indices[3 * k], 3 * expected[k]) << k;
  }
}

TEST(ModelSurfaces, TranslucentOrderGivesScreenBoxesInTheSecondView) {
  // x, y kept, w = −z: points in front of the camera have w > 0.
  const Mat4 projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
  TranslucentTriangle in_front;
  in_front.positions = {Vec3{2, 4, -2}, Vec3{-1, 0, -1}, Vec3{1, 1, -1}};
  TranslucentTriangle touching_the_eye = in_front;
  touching_the_eye.positions[2] = {1, 1, 0};
  const std::vector<TranslucentTriangle> tris{in_front, touching_the_eye};
  const std::vector<TranslucentInstance> instances{{tris, {}, identity_matrix()}};
  const SurfaceOrder order = order_translucent_triangles(instances, identity_matrix(), &projection);
  ASSERT_EQ(order.screen_boxes.size(), 2u);
  EXPECT_EQ(order.screen_boxes[0], (TriangleScreenBox{-1, 0, 1, 2, 1}));
  EXPECT_EQ(order.screen_boxes[1].valid, 0u);
  ASSERT_TRUE(order.view_projection.has_value());
  EXPECT_EQ(*order.view_projection, projection);
}

TEST(ModelSurfaces, AReusedOrderEqualsAFreshOne) {
  const Mat4 projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
  std::vector<TranslucentTriangle> near_and_far(30);
  for (std::size_t i = 0; i < near_and_far.size(); ++i) {
    const float z = -static_cast<float>(i % 7) - 1.0f;
    near_and_far[i].material = static_cast<std::uint32_t>(i % 2);
    near_and_far[i].indices = {static_cast<std::uint32_t>(3 * i), static_cast<std::uint32_t>(3 * i + 1),
                               static_cast<std::uint32_t>(3 * i + 2)};
    near_and_far[i].positions = {Vec3{1, 0, z}, Vec3{0, 1, z}, Vec3{0, 0, z}};
  }
  const std::vector<TranslucentTriangle> few(near_and_far.begin(), near_and_far.begin() + 3);
  const std::vector<TranslucentInstance> many{{near_and_far, {}, identity_matrix()}, {few, {}, identity_matrix()}};
  const std::vector<TranslucentInstance> one{{few, {}, identity_matrix()}};

  SurfaceOrder reused;
  order_translucent_triangles(many, identity_matrix(), &projection, reused);
  const SurfaceOrder fresh_many = order_translucent_triangles(many, identity_matrix(), &projection);
  EXPECT_EQ(reused.indices, fresh_many.indices);
  EXPECT_EQ(reused.runs, fresh_many.runs);
  EXPECT_EQ(reused.depth_keys, fresh_many.depth_keys);
  EXPECT_EQ(reused.screen_boxes, fresh_many.screen_boxes);
  EXPECT_EQ(fresh_many.depth_keys.front(), 7.0f);
  EXPECT_EQ(fresh_many.depth_keys.back(), 1.0f);

  // A shorter list without a second view leaves nothing of the longer one behind.
  order_translucent_triangles(one, identity_matrix(), nullptr, reused);
  const SurfaceOrder fresh_one = order_translucent_triangles(one, identity_matrix(), nullptr);
  EXPECT_EQ(reused.indices, fresh_one.indices);
  EXPECT_EQ(reused.runs, fresh_one.runs);
  EXPECT_EQ(reused.depth_keys, fresh_one.depth_keys);
  EXPECT_TRUE(reused.screen_boxes.empty());
  EXPECT_FALSE(reused.view_projection.has_value());
}

TEST(ModelSurfaces, OutsideRegionCountSplitsReachableSurfaces) {
  MeshMaker m;
  m.add(-100, 0, 0);                              // inside the region: not counted
  m.add(-100, 100, 0);                            // outside, inside the clip volume
  m.add(-100, 1000, 0);                           // outside, every x > w
  m.add(-100, 1000, 0, surface_flag::category2);  // category 2: never counted
  m.add(-100, 1000, 0, 0, -1);                    // seen from behind
  m.add(-100, 1000, 0, surface_flag::two_sided, -1);  // two-sided: outside, culled
  m.mesh.surfaces.push_back(tri({0, 1, 2}, 0, 0));
  m.mesh.surfaces.back().enabled = 0;
  const std::vector<SurfaceInstance> instances{{m.shared(), {}, identity_matrix()}};
  const Mat4 flip_z{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  const RowSpans region = region_of_cell_16_15();
  EXPECT_EQ(count_surfaces_outside_region(instances, identity_matrix(), flip_z, {&region, 16.0f, 16.0f}),
            (OutsideRegionCount{3, 1}));
}

TEST(ModelSurfaces, DrawKeysPackTheirThreeFields) {
  EXPECT_EQ(pack_model_draw_key(0xAB, 5, 3), 0xABu | (5u << 8) | (3u << 22));
  EXPECT_EQ(pack_model_draw_key(0, std::nullopt, 0), 0x3FFFu << 8);
  EXPECT_EQ(pack_model_draw_key(0xFF, 0x12345, 0xFFFF), 0xFFu | (0x2345u << 8) | (0x7Fu << 22));
}

// ---- reflections ----

struct FlatWater final : WaterHeightSource {
  std::int32_t height = 512;
  mutable std::vector<std::pair<std::int32_t, std::int32_t>> asked;
  std::int32_t water_height(std::int32_t x, std::int32_t y) const override {
    asked.emplace_back(x, y);
    return height;
  }
};

std::vector<std::int16_t> ramp_table() {
  std::vector<std::int16_t> t(1024);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::int16_t>(i);
  return t;
}

TEST(ModelReflections, PointsAboveTheWaterWobbleAndPointsBelowDoNot) {
  FlatWater water;
  const std::vector<std::int16_t> table = ramp_table();
  ReflectionContext c;
  c.height_provider = &water;
  c.sine_table = table;
  c.wobble_amplitude = {100, -50, 0};
  c.wobble_frequency = {64, 128, 999};
  c.phase = 5;
  // m = (1000 >> 9)·377 + (2000 >> 9)·211 + 5 = 1015; x: table[(1015·64 + 32) >> 6] = 1015,
  // (100·1015) >> 14 = 6; y: (1015·128 + 32) >> 6 = 2030 → 1006, (−50·1006) >> 14 = −4.
  const ReflectedPoint above = reflect_point_in_water(1000.7f, 2000.2f, 900.0f, c);
  EXPECT_FLOAT_EQ(above.x, 1000.7f + 6.0f);
  EXPECT_FLOAT_EQ(above.y, 2000.2f - 4.0f);
  EXPECT_FLOAT_EQ(above.height, 124.0f);  // 512 − (900 − 512)
  EXPECT_FLOAT_EQ(above.water_height, 1.0f);
  EXPECT_EQ(water.asked.back(), (std::pair<std::int32_t, std::int32_t>{1000, 2000}));

  const ReflectedPoint below = reflect_point_in_water(1000.7f, 2000.2f, 400.0f, c);
  EXPECT_EQ(below, (ReflectedPoint{1000.7f, 2000.2f, 624.0f, 1.0f}));
  c.wobble_amplitude = {};
  EXPECT_EQ(reflect_point_in_water(1000.7f, 2000.2f, 900.0f, c), (ReflectedPoint{1000.7f, 2000.2f, 124.0f, 1.0f}));
}

TEST(ModelReflections, FacingTheMirroredCameraFadingAndBackToFront) {
  FlatWater water;  // the surface one world unit up
  const std::vector<std::int16_t> table = ramp_table();
  ReflectionContext c;
  c.height_provider = &water;
  c.sine_table = table;
  c.half_width = 16;
  c.half_height = 16;
  // The camera at height 10 is mirrored to −8: in mesh units (0, 0, −4096). A surface with
  // normal (0, 0, −1) and plane −1000 faces it; with (0, 0, 1) it does not.
  MeshMaker m;
  m.add(-512, 0, 0, 0, -1000);                          // 0: faces, distance 1
  m.add(-1024, 0, 0, 0, -1000);                         // 1: faces, distance 2
  m.add(-512, 0, 0, surface_flag::category2, -1000);    // 2: category 2, never reflected
  m.add(-512, 0, 0, 0, -1000);                          // 3: turned away
  m.add(-512, 0, 0, surface_flag::two_sided, -1000);    // 4: turned away but two-sided
  for (std::size_t s : {0, 1, 2, 4}) m.mesh.surfaces[s].normal = {0, 0, -1};
  m.mesh.surfaces[3].normal = {0, 0, 1};
  m.mesh.surfaces[1].transparency = 65535;
  std::vector<ModelVertex> gpu(15);
  for (std::size_t v = 0; v < gpu.size(); ++v) gpu[v].uv = {static_cast<float>(v), 0.5f};
  const std::vector<ReflectionInstance> instances{{m.shared(), identity_matrix(), gpu, 0}};
  const auto out = build_model_reflections(instances, identity_matrix(), {0, 10, 0}, c, nullptr);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].surface, 1u);  // farthest first
  EXPECT_FLOAT_EQ(out[0].distance, 2.0f);
  EXPECT_EQ(out[0].corners[0].alpha, 0.0f);  // fully transparent, still listed
  EXPECT_EQ(out[1].surface, 0u);
  EXPECT_EQ(out[2].surface, 4u);  // ties keep mesh order
  EXPECT_EQ(out[1].corners[0].alpha, 1.0f);  // (65534 >> 8) / 255
  // Vertex (−512, 0, 10·k) at height c = 10k is mirrored to 1024 − 10k (1/512 units).
  for (std::size_t k = 0; k < 3; ++k) {
    const ModelVertex& v = out[1].corners[k];
    EXPECT_FLOAT_EQ(v.position.x, 0.0f);
    EXPECT_FLOAT_EQ(v.position.y, (1024.0f - 10.0f * static_cast<float>(k)) / 512.0f);
    EXPECT_FLOAT_EQ(v.position.z, -1.0f);
    EXPECT_EQ(v.normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(v.uv, (Vec2{static_cast<float>(k), 0.5f}));
  }
  EXPECT_EQ(water.asked.front(), (std::pair<std::int32_t, std::int32_t>{8192, 8192}));
}

TEST(ModelReflections, FadeCombinesInstanceMediaAndSurfaceTransparency) {
  FlatWater water;
  ReflectionContext c;
  c.height_provider = &water;
  c.half_width = 16;
  c.half_height = 16;
  const struct {
    std::uint16_t fade;
    std::uint16_t media;
    std::uint16_t surface;
    float alpha;
  } cases[] = {
      {0, 0, 0, 1.0f},
      {32768, 0, 0, 127.0f / 255},  // (32767 · 65535) >> 16 = 32766
      {0, 65535, 0, 0.0f},
      {0, 0, 65535 - 1000, 3.0f / 255},  // min(65534, 1000) >> 8
  };
  for (const auto& k : cases) {
    MeshMaker m;
    m.add(-512, 0, 0, surface_flag::two_sided);
    m.mesh.surfaces[0].transparency = k.surface;
    c.media_transparency = k.media;
    const std::vector<ReflectionInstance> instances{{m.shared(), identity_matrix(), {}, k.fade}};
    const auto out = build_model_reflections(instances, identity_matrix(), {0, 10, 0}, c, nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].corners[2].alpha, k.alpha) << k.fade << " " << k.media << " " << k.surface;
    EXPECT_EQ(out[0].corners[2].uv, (Vec2{}));  // no GPU vertices: zeros
  }
}

// ---- queries ----

TEST(ModelQueries, RegionContainsCellOnItsRowsInAnySpan) {
  RowSpans r;
  r.first_row = 5;
  r.last_row = 7;
  r.spans = {{0, 3}, {10, 20}};
  EXPECT_TRUE(region_contains_cell(r, 12, 5));
  EXPECT_TRUE(region_contains_cell(r, 12, 6));
  EXPECT_FALSE(region_contains_cell(r, 12, 7));
  EXPECT_FALSE(region_contains_cell(r, 20, 5));
  EXPECT_TRUE(region_contains_cell(r, 0, 6));
  r.last_row = 5;
  EXPECT_FALSE(region_contains_cell(r, 1, 5));
}

TEST(ModelQueries, SurfaceDepthKeys) {
  const struct {
    std::uint16_t flags;
    std::array<float, 3> depths;
    float key;
  } cases[] = {
      {0x0094, {-10, -20, -30}, -906},  // nearest, −512, −384
      {0x0000, {-10, -20, -30}, -30},
      {0x0010, {-10, -20, -30}, -10},
      {0x0090, {-10, -20, -30}, -394},
      {0x0080, {-10, -20, -30}, -30},  // 0x80 alone lowers nothing
      {0x0004, {-10, -20, -30}, -542},
      {0x0000, {kSurfaceNan, -20, -30}, -30},
      {0x0010, {kSurfaceNan, -20, -30}, -20},
  };
  for (const auto& c : cases) EXPECT_EQ(surface_depth_key(c.flags, c.depths), c.key) << c.flags;
}

TEST(ModelQueries, DependenciesRaiseInOnePass) {
  std::vector<MeshSurface> surfaces(2);
  surfaces[0].draw_after = {1};
  std::vector<std::optional<float>> values{1.0f, 5.0f};
  order_after_dependencies(surfaces, values);
  EXPECT_EQ(values, (std::vector<std::optional<float>>{6.0f, 5.0f}));

  surfaces[0].draw_after = {};
  surfaces[1].draw_after = {0, 9};
  values = {1.0f, 5.0f};
  order_after_dependencies(surfaces, values);
  EXPECT_EQ(values, (std::vector<std::optional<float>>{1.0f, 5.0f}));

  // One pass: surface 0 is raised above 1 before 1 is raised above 2.
  surfaces.resize(3);
  surfaces[0].draw_after = {1};
  surfaces[1].draw_after = {2};
  values = {0.0f, 1.0f, 7.0f};
  order_after_dependencies(surfaces, values);
  EXPECT_EQ(values, (std::vector<std::optional<float>>{2.0f, 8.0f, 7.0f}));

  values = {std::nullopt, 1.0f, 7.0f};
  order_after_dependencies(surfaces, values);
  EXPECT_EQ(values, (std::vector<std::optional<float>>{std::nullopt, 8.0f, 7.0f}));
}

TEST(ModelQueries, BoxCellRects) {
  EXPECT_EQ(box_cell_rect({0, 0, 5}, {512, 1024, 5}), (CellRect{0, 0, 0, 1}));
  EXPECT_EQ(box_cell_rect({512, 1024, 0}, {0, 0, 0}), (CellRect{0, 0, 0, 1}));
  EXPECT_EQ(box_cell_rect({-1, 513, 0}, {1030.5f, 2000, 0}), (CellRect{-1, 1, 2, 3}));
  EXPECT_EQ(box_cell_rect({700, 800, 0}, {kSurfaceNan, kSurfaceNan, 0}), (CellRect{1, 1, 1, 1}));
}

TEST(ModelQueries, FlaggedCellsAndCategory2Meshes) {
  MeshMaker plain;
  plain.add(-100, 0, 0);
  MeshMaker c2;
  c2.add(-100, 0, 0, surface_flag::category2);
  EXPECT_FALSE(mesh_has_category2_surface(plain.mesh));
  EXPECT_TRUE(mesh_has_category2_surface(c2.mesh));

  std::vector<std::pair<std::int32_t, std::int32_t>> asked;
  const auto flags = [&](std::int32_t column, std::int32_t row) -> std::uint16_t {
    asked.emplace_back(column, row);
    return column == 3 && row == 2 ? 0x2001 : 0x0100;
  };
  EXPECT_TRUE(rect_touches_flagged_cell({2, 1, 3, 2}, flags, plain.mesh));
  EXPECT_EQ(asked, (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 1}, {3, 1}, {2, 2}, {3, 2}}));
  EXPECT_FALSE(rect_touches_flagged_cell({0, 0, 1, 1}, flags, plain.mesh));
  EXPECT_TRUE(rect_touches_flagged_cell({0, 0, 1, 1}, flags, c2.mesh));
}

TEST(ModelQueries, MediaFieldsNeedMoreThan97Bytes) {
  std::vector<std::uint8_t> tag(97, 0);
  EXPECT_FALSE(read_media_fields(tag).has_value());
  tag.resize(98);
  tag[88] = 0xFF;
  tag[89] = 0xFE;  // −2
  tag[91] = 1;
  tag[93] = 2;
  tag[95] = 3;
  tag[96] = 0x80;  // −32768
  const auto fields = read_media_fields(tag);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(*fields, (MediaFields{{1, 2, 3, -32768}, 1, -2}));
}

}  // namespace
}  // namespace tamarack::view
