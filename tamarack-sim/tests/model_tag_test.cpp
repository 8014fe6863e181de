#include "tamarack/sim/model_tag.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::sim {
namespace {

using testing::ByteBuilder;

struct FieldCase {
  const char* name;
  std::size_t size;
  std::uint64_t offset;
  std::expected<std::uint16_t, std::string> u16;
  std::expected<std::uint32_t, std::string> u32;
};

TEST(ModelTagFields, ReadersCheckTheLengthFirst) {
  // Bytes 0x10, 0x11, 0x12, ... so every value shows where it was read.
  const std::vector<FieldCase> cases = {
      {"start", 8, 0, 0x1011, 0x10111213},
      {"u32 ends at the last byte", 8, 4, 0x1415, 0x14151617},
      {"u16 fits, u32 does not", 8, 6, 0x1617, std::unexpected("tag too short at 0x6")},
      {"one byte left", 8, 7, std::unexpected("tag too short at 0x7"), std::unexpected("tag too short at 0x7")},
      {"at the end", 8, 8, std::unexpected("tag too short at 0x8"), std::unexpected("tag too short at 0x8")},
      {"empty tag", 0, 0, std::unexpected("tag too short at 0x0"), std::unexpected("tag too short at 0x0")},
      {"offset that would wrap", 8, std::numeric_limits<std::uint64_t>::max() - 1,
       std::unexpected("tag too short at 0xfffffffffffffffe"), std::unexpected("tag too short at 0xfffffffffffffffe")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(c.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x10 + i);
    EXPECT_EQ(tag_u16_at(bytes, c.offset), c.u16);
    EXPECT_EQ(tag_u32_at(bytes, c.offset), c.u32);
  }
}

TEST(ModelTagFields, TripleNamesTheFirstValueThatDoesNotFit) {
  ByteBuilder b;
  b.u16(0xAAAA).i16(-2).i16(300).i16(-32768).u8(0x7F);
  EXPECT_EQ(tag_i16x3_at(b, 2), (ShapePoint{-2, 300, -32768}));
  EXPECT_EQ(tag_i16x3_at(b, 4).error(), "tag too short at 0x8");   // the third value is cut
  EXPECT_EQ(tag_i16x3_at(b, 6).error(), "tag too short at 0x8");   // the second
  EXPECT_EQ(tag_i16x3_at(b, 9).error(), "tag too short at 0x9");   // the first
  EXPECT_EQ(tag_i16x3_at(b, std::numeric_limits<std::uint64_t>::max()).error(),
            "tag too short at 0xffffffffffffffff");
}

// A 'mode' tag: a 56-byte header, then the anchors (8 bytes each) and the vertex words (4 bytes
// each, only the last byte's bit 0 matters) from `base`.
struct ModeLayout {
  std::uint16_t anchor_count = 0;
  std::uint16_t vertex_count = 0;
  std::vector<ModelAnchor> anchors;
  std::vector<std::uint8_t> vertex_last_bytes;
  std::uint16_t model_word = 0x1234;
  std::uint32_t base = 56;
};

std::vector<std::uint8_t> mode_tag(const ModeLayout& layout) {
  ByteBuilder b;
  b.pad_to(56);
  b.set_u16(10, layout.vertex_count);
  b.set_u16(12, layout.model_word);
  b.set_u16(14, layout.anchor_count);
  b.set_u32(16, static_cast<std::uint32_t>(8 * layout.anchors.size()));  // vertex words follow the anchors
  b.set_u32(40, 0);
  b.set_u32(52, layout.base);
  b.pad_to(layout.base);
  for (const auto& a : layout.anchors) b.u16(a.column).u16(a.row).i16(a.flags).u16(0xFFFF);
  for (const std::uint8_t last : layout.vertex_last_bytes) b.u8(0xEE).u8(0xEE).u8(0xEE).u8(last);
  return std::move(b).bytes();
}

// A 'geom' tag with its box corners, offset point and the per-vertex points from byte 228.
std::vector<std::uint8_t> geom_tag(std::size_t vertices) {
  ByteBuilder b;
  b.pad_to(16).i16(-100).i16(-200).i16(0);   // point_a at 16
  b.pad_to(40).u32(100);                      // vertex points at 100 + 128
  b.pad_to(88).i16(100).i16(200).i16(300);   // point_b at 88
  b.i16(7).i16(-8).i16(9);                    // point_c at 94
  b.pad_to(228);
  for (std::size_t j = 0; j < vertices; ++j) {
    const auto v = static_cast<std::int16_t>(j);
    b.i16(static_cast<std::int16_t>(512 * v)).i16(static_cast<std::int16_t>(-512 * v)).i16(static_cast<std::int16_t>(10 + v));
  }
  return std::move(b).bytes();
}

TEST(ReadModelShape, ReadsAnchorsMarkedPointsAndCorners) {
  const auto mode = mode_tag({.anchor_count = 2,
                              .vertex_count = 4,
                              .anchors = {{1, 2, 0x1}, {65535, 3, -1}},
                              .vertex_last_bytes = {0x01, 0x02, 0xFF, 0x00}});
  const auto shape = read_model_shape(mode, geom_tag(4));
  ASSERT_TRUE(shape) << shape.error();
  EXPECT_EQ(shape->anchors, (std::vector<ModelAnchor>{{1, 2, 0x1}, {65535, 3, -1}}));
  // Vertices 0 and 2 are marked; each takes the point at its own index.
  EXPECT_EQ(shape->marked_points, (std::vector<ShapePoint>{{0, 0, 10}, {1024, -1024, 12}}));
  EXPECT_EQ(shape->point_a, (ShapePoint{-100, -200, 0}));
  EXPECT_EQ(shape->point_b, (ShapePoint{100, 200, 300}));
  EXPECT_EQ(shape->point_c, (ShapePoint{7, -8, 9}));
  EXPECT_EQ(shape->model_word, 0x1234);
}

TEST(ReadModelShape, CountsWithTheHighBitSetReadNothing) {
  for (const std::uint16_t count : {std::uint16_t{0}, std::uint16_t{0x8000}, std::uint16_t{0x8002}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(count);
    // The anchors and words are there, so only the counts stop them being read.
    const auto mode = mode_tag({.anchor_count = count,
                                .vertex_count = count,
                                .anchors = {{1, 1, 1}, {2, 2, 2}},
                                .vertex_last_bytes = {0x01, 0x01}});
    const auto shape = read_model_shape(mode, geom_tag(2));
    ASSERT_TRUE(shape) << shape.error();
    EXPECT_TRUE(shape->anchors.empty());
    EXPECT_TRUE(shape->marked_points.empty());
  }
}

TEST(ReadModelShape, VertexWordEndingOnTheLastByteIsRead) {
  auto mode = mode_tag({.vertex_count = 2, .vertex_last_bytes = {0x00, 0x01}});
  const auto shape = read_model_shape(mode, geom_tag(2));
  ASSERT_TRUE(shape) << shape.error();
  EXPECT_EQ(shape->marked_points, (std::vector<ShapePoint>{{512, -512, 11}}));

  mode.pop_back();  // word 1 now ends one byte past the tag
  EXPECT_EQ(read_model_shape(mode, geom_tag(2)).error(), "mode vertex word 1 past the tag");
  mode = mode_tag({.vertex_count = 1});  // a base far past the tag fails at word 0, without wrapping
  mode[52] = mode[53] = mode[54] = mode[55] = 0xFF;
  EXPECT_EQ(read_model_shape(mode, geom_tag(1)).error(), "mode vertex word 0 past the tag");
}

TEST(ReadModelShape, ShortTagsFailAtTheFieldThatDoesNotFit) {
  const auto full_mode = mode_tag({.anchor_count = 1, .vertex_count = 1, .anchors = {{0, 0, 1}}, .vertex_last_bytes = {1}});
  const auto full_geom = geom_tag(1);
  struct Case {
    const char* name;
    std::size_t mode_size;
    std::size_t geom_size;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"mode without the anchor count", 15, full_geom.size(), "tag too short at 0xe"},
      {"mode without the base", 55, full_geom.size(), "tag too short at 0x34"},
      {"anchor flags cut", 61, full_geom.size(), "tag too short at 0x3c"},
      {"geom without the vertex offset", full_mode.size(), 43, "tag too short at 0x28"},
      {"marked point cut", full_mode.size(), 233, "tag too short at 0xe8"},
      {"marked point read before the corners", full_mode.size(), 44, "tag too short at 0xe4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mode = full_mode;
    mode.resize(c.mode_size);
    auto geom = full_geom;
    geom.resize(c.geom_size);
    const auto shape = read_model_shape(mode, geom);
    ASSERT_FALSE(shape);
    EXPECT_EQ(shape.error(), c.error);
  }
}

TEST(ReadModelShape, UnmarkedVerticesNeedNoGeometryPoints) {
  // Only marked vertices read the geometry, so a geometry without vertex points serves a model
  // with no marked vertex, and point_c is the last field it needs.
  const auto mode = mode_tag({.vertex_count = 3, .vertex_last_bytes = {0x00, 0x02, 0xFE}});
  auto geom = geom_tag(0);
  geom.resize(100);
  const auto shape = read_model_shape(mode, geom);
  ASSERT_TRUE(shape) << shape.error();
  EXPECT_TRUE(shape->marked_points.empty());
  geom.resize(99);
  EXPECT_EQ(read_model_shape(mode, geom).error(), "tag too short at 0x62");
  geom.resize(91);  // point_b's second value is cut
  EXPECT_EQ(read_model_shape(mode, geom).error(), "tag too short at 0x5a");
}

constexpr common::TagId kModelA("mA01");
constexpr common::TagId kModelB("mB02");
constexpr common::TagId kGeometry("gX01");

// An 'anim' tag: frame count, ticks per frame, and per frame its value word, model id and variant.
std::vector<std::uint8_t> anim_tag(const std::vector<std::pair<common::TagId, std::uint16_t>>& frames,
                                   std::uint16_t ticks = 3) {
  ByteBuilder b;
  b.u32(0).i16(static_cast<std::int16_t>(frames.size())).u16(ticks);
  for (const auto& [model, variant] : frames) b.u32(0x0BADF00D).u32(model.be()).u16(0xAAAA).u16(variant).u32(0);
  return std::move(b).bytes();
}

// A model tag naming `geometry`, with one solid anchor and vertex 0 marked.
std::vector<std::uint8_t> named_mode_tag(common::TagId geometry) {
  auto bytes = mode_tag({.anchor_count = 1, .vertex_count = 1, .anchors = {{4, 5, 1}}, .vertex_last_bytes = {1}});
  ByteBuilder b;
  b.raw(bytes).set_u32(4, geometry.be());
  return std::move(b).bytes();
}

// geom_tag(1) with two elements whose pair words are 0x11112222 and 0x33334444.
std::vector<std::uint8_t> geom_with_elements() {
  ByteBuilder b;
  b.raw(geom_tag(1)).pad_to(400).set_u16(12, 2).set_u32(52, 400 - 128);
  for (const std::uint32_t pair : {0x11112222U, 0x33334444U}) b.zeros(24).u32(pair).zeros(36);
  return std::move(b).bytes();
}

TEST(LoadModelAnimation, LoadsEveryFrameAndKeepsMissingModels) {
  MemoryTagSource tags;
  tags.add(kClassModel, kModelA, named_mode_tag(kGeometry));
  tags.add(kClassGeometry, kGeometry, geom_with_elements());
  const auto bytes = anim_tag({{kModelA, 7}, {kModelB, 9}, {kModelA, 0xFFFF}}, 5);
  const auto loaded = load_model_animation(bytes, tags);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->animation.ticks_per_frame, 5);
  ASSERT_EQ(loaded->frames.size(), 3U);

  const auto& first = loaded->frames[0];
  EXPECT_EQ(first.state, kFrameLoaded);
  EXPECT_EQ(first.model_id, kModelA);
  EXPECT_EQ(first.variant, 7);
  EXPECT_EQ(first.geometry_id, kGeometry);
  ASSERT_TRUE(first.shape && first.geometry && first.hit_shape && first.vertex_pairs);
  EXPECT_EQ(*first.shape, *read_model_shape(named_mode_tag(kGeometry), geom_with_elements()));
  EXPECT_EQ(first.shape->anchors, (std::vector<ModelAnchor>{{4, 5, 1}}));
  EXPECT_EQ(*first.vertex_pairs, (std::vector<std::array<std::uint16_t, 2>>{{0x1111, 0x2222}, {0x3333, 0x4444}}));
  EXPECT_EQ(*first.hit_shape, tag::model_hit_mesh(*first.geometry));

  const auto& missing = loaded->frames[1];
  EXPECT_EQ(missing.state, kFrameModelMissing);
  EXPECT_EQ(missing.model_id, kModelB);
  EXPECT_EQ(missing.variant, 9);
  EXPECT_FALSE(missing.geometry_id);
  EXPECT_FALSE(missing.shape || missing.geometry || missing.hit_shape || missing.vertex_pairs);

  EXPECT_EQ(loaded->frames[2].state, kFrameLoaded);
  EXPECT_EQ(loaded->frames[2].variant, 0xFFFF);
}

TEST(LoadModelAnimation, FailuresNameTheirTagAndSite) {
  const auto good_mode = named_mode_tag(kGeometry);
  auto short_shape = good_mode;
  short_shape.resize(15);
  auto no_geometry_id = good_mode;
  no_geometry_id.resize(7);
  const auto unmarked_mode = [] {
    ByteBuilder b;
    b.raw(mode_tag({})).set_u32(4, kGeometry.be());
    return std::move(b).bytes();
  }();
  auto short_geometry = geom_tag(0);
  short_geometry.resize(100);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> anim;
    std::optional<std::vector<std::uint8_t>> mode;
    std::optional<std::vector<std::uint8_t>> geom;
    EngineError error;
  };
  const std::vector<Case> cases = {
      {"animation too short", {0, 0, 0, 0}, good_mode, geom_with_elements(),
       {"anim: Model animation data too short: expected >= 8 bytes, got 4", 242}},
      {"geometry missing", anim_tag({{kModelA, 0}}), good_mode, std::nullopt, {"geom gX01 missing", 252}},
      {"model shape cut", anim_tag({{kModelA, 0}}), short_shape, geom_with_elements(),
       {"mode mA01: tag too short at 0xe", 252}},
      {"model too short to name its geometry", anim_tag({{kModelA, 0}}), no_geometry_id, geom_with_elements(),
       {"mode mA01: tag too short at 0x4", 252}},
      {"geometry that does not decode", anim_tag({{kModelA, 0}}), unmarked_mode, short_geometry,
       {"geom gX01: Geometry data too short: expected >= 128 bytes, got 100", 252}},
      {"a later frame fails the whole load", anim_tag({{kModelB, 0}, {kModelA, 0}}), good_mode, std::nullopt,
       {"geom gX01 missing", 252}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTagSource tags;
    if (c.mode) tags.add(kClassModel, kModelA, *c.mode);
    if (c.geom) tags.add(kClassGeometry, kGeometry, *c.geom);
    const auto loaded = load_model_animation(c.anim, tags);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.error);
  }
}

}  // namespace
}  // namespace tamarack::sim
