#include "tamarack/tag/model.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/tag/collection.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/collection_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "decode_test_support.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::ByteBuilder;
using testing::CollectionBuilder;

// A model header naming geometry "geo1" with `frames` frames at table position a + b, followed
// by `whole` frames whose value_0 is 100 + i and whose selections count up from i.
std::vector<std::uint8_t> model_bytes(std::uint16_t frames, std::uint32_t a, std::uint32_t b, std::size_t whole) {
  ByteBuilder out;
  out.u32(0xA0A0A0A0).text("geo1").u32(0x08080808).u16(frames).u16(0x1414).pad_to(28).u32(a).pad_to(52).u32(b).pad_to(64);
  if (whole > 0) out.pad_to(static_cast<std::size_t>(a) + b);
  for (std::size_t i = 0; i < whole; ++i) {
    out.u16(static_cast<std::uint16_t>(100 + i));
    for (std::size_t s = 0; s < kModelFrameSelections; ++s) out.u8(static_cast<std::uint8_t>(i + s));
    out.zeros(4);
  }
  return std::move(out).bytes();
}

std::vector<std::uint8_t> prefix(std::vector<std::uint8_t> bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

TEST(ModelDecode, ReadsHeaderAndFramesFromTheSummedTablePosition) {
  const auto bytes = model_bytes(2, 40, 60, 2);
  const auto model = model_decode(bytes);
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->header_word, 0xA0A0A0A0u);
  EXPECT_EQ(model->geometry, TagId("geo1"));
  EXPECT_EQ(model->value_8, 0x08080808u);
  EXPECT_EQ(model->frame_count, 2);
  EXPECT_EQ(model->value_14, 0x1414);
  EXPECT_EQ(model->frame_table_a, 40u);
  EXPECT_EQ(model->frame_table_b, 60u);
  EXPECT_EQ(model->bytes, bytes);
  ASSERT_EQ(model->frames.size(), 2u);
  EXPECT_EQ(model->frames[1].value_0, 101);
  EXPECT_EQ(model->frames[1].selections[0], 1);
  EXPECT_EQ(model->frames[1].selections[57], 58);
}

TEST(ModelDecode, FramesStopAtTheFirstThatDoesNotFit) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t frames;
  };
  auto cut = model_bytes(3, 64, 0, 3);
  cut.pop_back();
  const Case cases[] = {
      {"count above the frames held", model_bytes(5, 64, 0, 3), 3},
      {"last frame one byte short", cut, 2},
      {"count below the frames held", model_bytes(1, 64, 0, 3), 1},
      {"table position past the end", model_bytes(2, 0xFFFFFFFF, 0xFFFFFFFF, 0), 0},
      {"under 64 bytes", prefix(model_bytes(1, 0, 0, 1), 63), 0},
  };
  for (const Case& c : cases) {
    const auto model = model_decode(c.bytes);
    ASSERT_TRUE(model) << c.what;
    EXPECT_EQ(model->frames.size(), c.frames) << c.what;
  }
}

TEST(ModelDecode, ShorterThanTheHeaderFails) {
  EXPECT_EQ(error_text(model_decode(std::vector<std::uint8_t>(15, 0))),
            parse_error("Model data too short: expected >= 16 bytes, got 15"));
  const auto sixteen = model_decode(prefix(model_bytes(4, 0, 0, 0), 16));
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->frame_count, 4);
  EXPECT_TRUE(sixteen->frames.empty());
}

TEST(ModelDecode, DamagedTagsNeverCrash) {
  testing::for_each_corruption(model_bytes(2, 64, 0, 2), [](std::span<const std::uint8_t> bytes) {
    const auto model = model_decode(bytes);
    if (!model) {
      EXPECT_EQ(model.error().message().rfind("Model data too short", 0), 0u);
    }
  });
}

// Four 1x1 bitmaps placed by frames 0-3 at (0, 0); frame 6 places bitmap 0 elsewhere, which makes
// a clone at index 4, while frame 4 names bitmap 4 (past the references: never resolved) and
// frame 5 names no bitmap.
CollectionTag surface_collection() {
  CollectionBuilder b;
  for (int i = 0; i < 4; ++i) b.add_bitmap(CollectionBuilder::plain8("b", 1, 1, {1}));
  for (std::int16_t i = 0; i < 4; ++i) b.add_frame({.bitmap = i});
  b.add_frame({.bitmap = 4});
  b.add_frame({.bitmap = -1});
  b.add_frame({.bitmap = 0, .x = 5, .y = 5});
  CollectionBuilder::Sequence s0{.name = "three views", .views = 3, .frames = 1};
  s0.records = {{0, 1, 2}};
  CollectionBuilder::Sequence s1{.name = "two views", .views = 2, .frames = 3, .ticks_per_frame = 5};
  s1.records = {{0, 2}, {1, 2}, {0, 2}};
  CollectionBuilder::Sequence s2{.name = "no views", .views = 0, .frames = 2};
  CollectionBuilder::Sequence s3{.name = "unresolved", .views = 1, .frames = 1};
  s3.records = {{4}};
  CollectionBuilder::Sequence s4{.name = "unresolved first", .views = 1, .frames = 2};
  s4.records = {{4}, {1}};
  CollectionBuilder::Sequence s5{.name = "missing first", .views = 1, .frames = 2, .ticks_per_frame = 0};
  s5.records = {{5}, {1}};
  for (const auto& s : {s0, s1, s2, s3, s4, s5}) b.add_sequence(s);
  auto tag = collection_decode(b.build());
  if (!tag) throw std::runtime_error(tag.error().to_string());
  return std::move(*tag);
}

Geometry surface_geometry() {
  Geometry g;
  for (std::int16_t s : {0, 1, 2, 3, -1, 9, 4, 5}) g.surfaces.push_back({"s", s, 0});
  return g;
}

ModelFrame frame_selecting(std::size_t surface, std::uint8_t view) {
  ModelFrame f;
  f.selections[surface] = view;
  return f;
}

TEST(SurfaceBitmap, PicksTheSelectedViewOfTheSurfaceSequence) {
  const CollectionTag collection = surface_collection();
  ASSERT_EQ(collection.bitmaps.size(), 5u);  // the clone exists at index 4
  const Geometry geometry = surface_geometry();
  struct Case {
    const char* what;
    std::size_t surface;
    std::optional<std::uint8_t> view;
    SurfaceBitmap expected;
  };
  const Case cases[] = {
      {"no frame: view 0", 0, std::nullopt, {true, 0}},
      {"view 2", 0, 2, {true, 2}},
      {"7 on three views is view 1", 0, 7, {true, 1}},
      {"255 hides the surface", 0, 255, {false, 0}},
      {"view 1 starts at slot 3", 1, 1, {true, 2}},
      {"sequence without views", 2, 0, {false, 2}},
      {"unresolved slot is not the clone", 3, std::nullopt, {false, 0}},
      {"surface without a sequence", 4, 0, {false, 0}},
      {"sequence past the collection", 5, 3, {true, 9}},
      {"surface past the list", 8, std::nullopt, {false, 0}},
  };
  for (const Case& c : cases) {
    const ModelFrame frame = frame_selecting(c.surface < kModelFrameSelections ? c.surface : 0, c.view.value_or(0));
    EXPECT_EQ(surface_bitmap(geometry, c.surface, collection, c.view ? &frame : nullptr), c.expected) << c.what;
  }
}

TEST(SurfaceBitmap, SurfacesPastTheSelectionsUseViewZero) {
  const CollectionTag collection = surface_collection();
  Geometry geometry;
  geometry.surfaces.assign(60, GeometrySurface{"s", 0, 0});
  ModelFrame frame;
  frame.selections.fill(2);
  EXPECT_EQ(surface_bitmap(geometry, 57, collection, &frame), (SurfaceBitmap{true, 2}));
  EXPECT_EQ(surface_bitmap(geometry, 58, collection, &frame), (SurfaceBitmap{true, 0}));
  EXPECT_EQ(surface_bitmap(geometry, 59, collection, &frame), (SurfaceBitmap{true, 0}));
}

TEST(SurfaceAnimation, ListsTheBitmapsOfTheSelectedView) {
  const CollectionTag collection = surface_collection();
  const Geometry geometry = surface_geometry();
  struct Case {
    const char* what;
    std::size_t surface;
    std::uint8_t view;
    std::optional<SurfaceAnimation> expected;
  };
  const Case cases[] = {
      {"view 0 changes", 1, 0, SurfaceAnimation{{0, 1, 0}, 5}},
      {"view 3 is view 1, which never changes", 1, 3, std::nullopt},
      {"one frame", 0, 0, std::nullopt},
      {"no views", 2, 0, std::nullopt},
      {"an unresolved slot is skipped, leaving one", 6, 0, std::nullopt},
      {"a missing slot counts as bitmap 0", 7, 0, SurfaceAnimation{{0, 1}, 1}},
      {"hidden", 1, 255, std::nullopt},
      {"sequence past the collection", 5, 0, std::nullopt},
      {"surface past the list", 8, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const ModelFrame frame = frame_selecting(c.surface < kModelFrameSelections ? c.surface : 0, c.view);
    EXPECT_EQ(surface_animation(geometry, c.surface, collection, &frame), c.expected) << c.what;
  }
}

TEST(SurfaceAnimation, GeometryIsAnimatedWhenAnySurfaceIs) {
  const CollectionTag collection = surface_collection();
  Geometry geometry;
  geometry.surfaces = {{"still", 0, 0}, {"moving", 1, 0}};
  EXPECT_TRUE(geometry_has_animated_surface(geometry, collection, nullptr));
  const ModelFrame still = frame_selecting(1, 1);
  EXPECT_FALSE(geometry_has_animated_surface(geometry, collection, &still));
  geometry.surfaces.pop_back();
  EXPECT_FALSE(geometry_has_animated_surface(geometry, collection, nullptr));
}

}  // namespace
}  // namespace tamarack::tag
