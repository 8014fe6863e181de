// Model geometry on the processor: polygon order, vertices (axes, normals, uv, alpha), submesh
// joins, texture slots, the surface state, translucent triangles and animated texture frames.

#include "tamarack/render/model.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/tag/model.hpp"

namespace tamarack::render {
namespace {

constexpr std::uint16_t kNone = 0x8000;

tag::GeometryPolygon polygon(std::uint16_t texture, std::uint16_t translucency = 0, std::uint16_t flags = 0) {
  tag::GeometryPolygon p;
  p.value_26 = texture;
  p.value_24 = translucency;
  p.flags = flags;
  p.normal = {0, 0, 16384};
  for (std::uint16_t k = 0; k < 3; ++k) p.corners[k] = {0, 0, k, 0};
  return p;
}

tag::Geometry model_with(std::vector<tag::GeometryPolygon> polygons, std::size_t textures = 8) {
  tag::Geometry g;
  g.vertices = {{0, 0, 0}, {512, 0, 0}, {0, 512, 0}};
  for (std::size_t t = 0; t < textures; ++t) g.surfaces.push_back({"t", static_cast<std::int16_t>(t + 10), 0});
  g.polygons = std::move(polygons);
  return g;
}

std::vector<std::uint16_t> textures_in_order(const ModelGeometry& g, const tag::Geometry& model) {
  std::vector<std::uint16_t> out;
  // The draw order is read back through each polygon's placement: polygon i sits at vertex
  // first_vertex.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> placed;
  for (std::size_t i = 0; i < model.polygons.size(); ++i) {
    placed.emplace_back(g.surfaces.surfaces[i].first_vertex, model.polygons[i].value_26);
  }
  std::sort(placed.begin(), placed.end());
  for (const auto& p : placed) out.push_back(p.second);
  return out;
}

TEST(ModelGeometry, PolygonsAreOrderedStablyByKindThenTexture) {
  const tag::Geometry model = model_with({polygon(5), polygon(1, 0x8000), polygon(kNone), polygon(2)});
  const ModelGeometry g = build_model_geometry(model, nullptr, nullptr, {}, false);
  EXPECT_EQ(textures_in_order(g, model), (std::vector<std::uint16_t>{kNone, 2, 5, 1}));
  ASSERT_EQ(g.submeshes.size(), 4u);
  EXPECT_FALSE(g.submeshes[0].slot.has_value());
  EXPECT_EQ(g.submeshes[1].slot, 12u);  // the table's slot of texture 2
  EXPECT_EQ(g.submeshes[2].slot, 15u);
  EXPECT_TRUE(g.submeshes[3].translucent);
  for (std::size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(g.submeshes[s].first_index, 3 * s);
    EXPECT_EQ(g.submeshes[s].index_count, 3u);
  }
  EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // Flag bit 3 goes last of all and is never translucent; ties keep the input order.
  const tag::Geometry flagged =
      model_with({polygon(3, 0x100, 0x8), polygon(4, 0x100), polygon(1), polygon(0, 0, 0x8), polygon(1)});
  const ModelGeometry f = build_model_geometry(flagged, nullptr, nullptr, {}, false);
  EXPECT_EQ(textures_in_order(f, flagged), (std::vector<std::uint16_t>{1, 1, 4, 0, 3}));
  ASSERT_EQ(f.submeshes.size(), 4u);  // 1 + 1 joined
  EXPECT_EQ(f.submeshes[0].index_count, 6u);
  EXPECT_TRUE(f.submeshes[3].flag_bit3);
  EXPECT_FALSE(f.submeshes[3].translucent);
}

TEST(ModelGeometry, VerticesMapAxesNormalsUvAndAlpha) {
  tag::Geometry model = model_with({});
  model.pivot = {512, 1024, -512};
  model.vertices = {{1024, 2048, 0}};
  tag::GeometryPolygon p = polygon(0, 0xFF00);  // transparency byte 255
  p.normal = {3, 4, 0};
  p.corners = {{{65535, 0, 0, 0}, {32768, 65535, 0, 0}, {0, 0, 7, 0}}};  // corner 2 names no point
  model.polygons = {p};
  const ModelGeometry g = build_model_geometry(model, nullptr, nullptr, {}, false);
  ASSERT_EQ(g.vertices.size(), 3u);
  // (y − oy, z − oz, x − ox) / 512.
  EXPECT_EQ(g.vertices[0].position, (view::Vec3{2, 1, 1}));
  EXPECT_EQ(g.vertices[2].position, (view::Vec3{-2, 1, -1}));  // the point (0, 0, 0)
  EXPECT_EQ(g.vertices[0].normal, (view::Vec3{0.8f, 0, 0.6f}));
  EXPECT_EQ(g.vertices[0].uv, (view::Vec2{1, 0}));
  EXPECT_FLOAT_EQ(g.vertices[1].uv.x, 32768.0f / 65535.0f);
  EXPECT_EQ(g.vertices[1].uv.y, 1.0f);
  EXPECT_EQ(g.vertices[0].alpha, 0.0f);
  EXPECT_TRUE(g.submeshes[0].translucent);

  model.polygons[0].normal = {0, 0, 0};
  model.polygons[0].value_24 = 0x4000;
  const ModelGeometry flat = build_model_geometry(model, nullptr, nullptr, {}, false);
  EXPECT_EQ(flat.vertices[0].normal, (view::Vec3{0, 1, 0}));
  EXPECT_FLOAT_EQ(flat.vertices[0].alpha, 191.0f / 255.0f);

  // Atlas rectangles by slot: texture 0 has slot 10.
  std::vector<AtlasRect> atlas(11);
  atlas[10] = {{0.5f, 0.25f}, {0.75f, 0.5f}};
  const ModelGeometry packed = build_model_geometry(model, nullptr, nullptr, atlas, false);
  EXPECT_EQ(packed.vertices[0].uv, (view::Vec2{0.75f, 0.25f}));
  atlas.resize(10);  // slot 10 past the rectangles: plain uv
  EXPECT_EQ(build_model_geometry(model, nullptr, nullptr, atlas, false).vertices[0].uv, (view::Vec2{1, 0}));
}

TEST(ModelGeometry, EmptyModelsGiveNothing) {
  const ModelGeometry g = build_model_geometry(tag::Geometry{}, nullptr, nullptr, {}, false);
  EXPECT_TRUE(g.vertices.empty() && g.indices.empty() && g.submeshes.empty() && g.surfaces.surfaces.empty());
}

TEST(ModelGeometry, SubmeshesJoinOnTextureAndKind) {
  tag::Geometry model = model_with({polygon(1), polygon(1), polygon(2), polygon(kNone), polygon(9)}, 3);
  model.surfaces[2].sequence_index = -1;  // texture 2 has no slot
  model.polygons[0].corners[1][3] = 1;    // a flagged corner does not count: texture 1 is valid
  model.polygons[4].corners[0][3] = 1;    // texture 9 is past the table: its corners count
  const ModelGeometry by_slot = build_model_geometry(model, nullptr, nullptr, {}, false);
  // Order: none, 1, 1, 2, 9 → submeshes: {none, no slot}, {1}, {2, no slot}, {9, flagged}.
  ASSERT_EQ(by_slot.submeshes.size(), 4u);
  EXPECT_EQ(by_slot.submeshes[1].index_count, 6u);
  EXPECT_FALSE(by_slot.submeshes[0].corner_flag);
  EXPECT_TRUE(by_slot.submeshes[3].corner_flag);
  EXPECT_FALSE(by_slot.submeshes[3].texture_index.has_value());
  EXPECT_EQ(by_slot.submeshes[2].texture_index, 2);

  // Without slots, textures 2 and none still differ by texture index, but join by slot.
  model.polygons = {polygon(kNone), polygon(2)};
  EXPECT_EQ(build_model_geometry(model, nullptr, nullptr, {}, false).submeshes.size(), 1u);
  EXPECT_EQ(build_model_geometry(model, nullptr, nullptr, {}, true).submeshes.size(), 2u);

  model.surfaces[1].value_34 = 1;  // the table's flag
  model.polygons = {polygon(1), polygon(0)};
  const ModelGeometry flagged = build_model_geometry(model, nullptr, nullptr, {}, false);
  EXPECT_FALSE(flagged.submeshes[0].corner_flag);
  EXPECT_TRUE(flagged.submeshes[1].corner_flag);
}

TEST(ModelGeometry, TextureSetsChooseSlotsAndTheSurfaceStateFollows) {
  tag::Geometry model = model_with({polygon(0), polygon(1), polygon(2)}, 3);
  model.surfaces[0].sequence_index = 0;
  model.surfaces[1].sequence_index = 1;
  model.surfaces[2].sequence_index = 7;  // past the sequences: the number itself is the slot
  tag::CollectionTag set;
  set.bitmaps.resize(12);
  set.bitmap_count = 12;
  set.sequences.resize(2);
  set.sequences[0].views = 2;
  set.sequences[0].frames = 1;
  set.sequences[0].slot_bitmaps = {3, 4};
  set.sequences[1].views = 1;
  set.sequences[1].frames = 1;
  set.sequences[1].slot_bitmaps = {20};  // past the bitmaps: still a slot, but not drawable
  const ModelGeometry g = build_model_geometry(model, &set, nullptr, {}, false);
  ASSERT_EQ(g.submeshes.size(), 3u);
  EXPECT_EQ(g.submeshes[0].slot, 3u);
  EXPECT_EQ(g.submeshes[1].slot, 20u);
  EXPECT_EQ(g.submeshes[2].slot, 7u);
  EXPECT_EQ(g.surfaces.surfaces[0].enabled, 1);
  EXPECT_EQ(g.surfaces.surfaces[1].enabled, 0);
  EXPECT_EQ(g.surfaces.surfaces[0].material, 0u);
  EXPECT_EQ(g.surfaces.surfaces[2].first_vertex, 6u);

  tag::ModelFrame frame;
  frame.selections[0] = 1;    // view 1
  frame.selections[1] = 255;  // hidden
  const ModelOverrides overrides{5, &frame};
  const ModelGeometry chosen = build_model_geometry(model, &set, &overrides, {}, false);
  ASSERT_EQ(chosen.submeshes.size(), 3u);
  EXPECT_EQ(chosen.submeshes[0].slot, 4u);             // view 1 of texture 0
  EXPECT_EQ(chosen.submeshes[1].slot, std::nullopt);  // texture 1 hidden
  EXPECT_EQ(chosen.surfaces.value, 5u);
  EXPECT_EQ(chosen.surfaces.surfaces[1].enabled, 0);
}

TEST(ModelGeometry, TranslucentTrianglesCarryTheirSubmesh) {
  std::vector<ModelVertex> vertices(6);
  for (std::size_t v = 0; v < vertices.size(); ++v) vertices[v].position = {static_cast<float>(v), 0, 0};
  std::vector<ModelSubmesh> submeshes(3);
  submeshes[0] = {std::nullopt, std::nullopt, nullptr, 0, 3, false, false, false};
  submeshes[1] = {std::nullopt, std::nullopt, nullptr, 3, 6, false, true, false};  // cut by the index list
  submeshes[2] = {std::nullopt, std::nullopt, nullptr, 0, 3, false, true, false};
  const std::vector<std::uint32_t> indices{0, 1, 2, 3, 4, 9, 5};
  const auto t = collect_translucent_triangles(vertices, indices, submeshes);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].material, 1u);
  EXPECT_EQ(t[0].indices, (std::array<std::uint32_t, 3>{3, 4, 9}));
  EXPECT_EQ(t[0].positions[2], (view::Vec3{}));  // vertex 9 does not exist
  EXPECT_EQ(t[0].positions[1], (view::Vec3{4, 0, 0}));
  EXPECT_EQ(t[1].material, 2u);
}

TEST(ModelGeometry, AnimatedFramesFollowTimeOffsetAndTextureIndex) {
  const auto frames = [](std::size_t n) {
    std::vector<AnimatedFrame> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({100 + i, nullptr});
    return out;
  };
  const struct {
    std::uint16_t texture_index;
    std::int32_t time;
    std::int64_t offset;
    std::uint64_t slot;
  } cases[] = {
      {0, 25, 0, 102},  {0, 40, 0, 100}, {5, 25, 0, 103}, {0, 25, -100, 100},
      {0, -5, 0, 100},  {0, 2147483647, 10, 100 + (2147483657ll / 10) % 4},
  };
  for (const auto& c : cases) {
    GpuModel model;
    model.submeshes.resize(1);
    model.surface_words = {0x00C0'0000u | (0x3FFFu << 8) | 0x12u};
    model.animated_surfaces = std::make_shared<const std::vector<AnimatedSurface>>(
        std::vector<AnimatedSurface>{{frames(4), 0, c.texture_index, 10}});
    EXPECT_TRUE(update_model_texture_frames(model, c.time, c.offset)) << c.time;
    EXPECT_EQ(model.submeshes[0].slot, c.slot) << c.time << " " << c.offset;
    EXPECT_EQ(model.surface_words[0], 0x00C0'0000u | (static_cast<std::uint32_t>(c.slot) << 8) | 0x12u);
    EXPECT_FALSE(update_model_texture_frames(model, c.time, c.offset));  // already showing it
  }
  GpuModel single;
  single.submeshes.resize(1);
  single.animated_surfaces = std::make_shared<const std::vector<AnimatedSurface>>(
      std::vector<AnimatedSurface>{{frames(1), 0, 0, 0}, {frames(3), 7, 0, 1}});  // the second names no submesh
  EXPECT_TRUE(update_model_texture_frames(single, 99, 0));
  EXPECT_EQ(single.submeshes[0].slot, 100u);
}

}  // namespace
}  // namespace tamarack::render
