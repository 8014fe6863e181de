#include "tamarack/client/texture_stack_frame.hpp"

#include "tamarack/tag/tag_set.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

#include <gtest/gtest.h>

namespace tamarack::client {
namespace {

using common::FourCC;
using tamarack::testing::ByteBuilder;

struct Layer {
  std::uint16_t width = 0, height = 0;
};

// A txst tag of one-channel raw stacks (a stack without layers for a zero-size entry).
std::vector<std::uint8_t> txst_tag(const std::vector<std::vector<Layer>>& stacks) {
  std::vector<std::vector<std::uint8_t>> bodies;
  for (const auto& layers : stacks) {
    ByteBuilder b;
    b.u16(static_cast<std::uint16_t>(layers.size())).u16(0);
    auto offset = static_cast<std::uint32_t>(4 + 28 * layers.size());
    for (const Layer& l : layers) {
      const std::uint32_t size = std::uint32_t{l.width} * l.height;
      b.u32(offset).u32(size).u16(0x0100).u16(0).u16(l.width).u16(l.height).u32(0).u32(0).u32(0);
      offset += size;
    }
    for (const Layer& l : layers) b.raw(std::vector<std::uint8_t>(std::size_t{l.width} * l.height, 0x80));
    bodies.push_back(std::move(b).bytes());
  }
  ByteBuilder b;
  b.u16(static_cast<std::uint16_t>(stacks.size())).u16(0);
  auto offset = static_cast<std::uint32_t>(4 + 12 * stacks.size());
  for (const auto& body : bodies) {
    b.u32(offset).u32(static_cast<std::uint32_t>(body.size())).u16(0).u16(0);
    offset += static_cast<std::uint32_t>(body.size());
  }
  for (const auto& body : bodies) b.raw(body);
  return std::move(b).bytes();
}

struct Fixture {
  tamarack::testing::TempDir dir;
  tag::TagSet set;
  std::vector<TextureStackUpload> uploads;
  TextureStackLookup lookup;
  Fixture() {
    const auto path = dir.write(
        "lights", tamarack::testing::MonolithBuilder()
                      .tag({.type = "txst", .id = "glow", .data = txst_tag({{{2, 2}}, {{4, 16}}, {}, {{3, 0}}, {{1, 3}}})})
                      .tag({.type = "txst", .id = "bust", .data = {1, 2, 3}})
                      .bytes());
    set = tag::archives_open_paths({path.string()});
    lookup.archives = &set;
    lookup.uploads = &uploads;
  }
};

TEST(TextureStackFrame, SlotsAndShifts) {
  Fixture f;
  const struct {
    std::uint16_t frame;
    std::optional<TextureStackFrameSlot> slot;
  } cases[] = {
      {0, TextureStackFrameSlot{0, 0}},  // 2 << 0 reaches 2
      {1, TextureStackFrameSlot{1, 2}},  // 4 << 2 reaches 16
      {2, std::nullopt},                 // a frame without data
      {3, std::nullopt},                 // a 3 x 0 image holds no pixels
      {4, TextureStackFrameSlot{2, 2}},  // 1 << 2 reaches 3
      {5, std::nullopt},                 // past the frame count
      {0x8000, std::nullopt},
      {0, TextureStackFrameSlot{0, 0}},  // from the cache: nothing new queued
  };
  for (const auto& c : cases) EXPECT_EQ(texture_stack_frame_slot(f.lookup, FourCC("glow"), c.frame), c.slot) << c.frame;
  ASSERT_EQ(f.uploads.size(), 3U);
  EXPECT_EQ(f.uploads[1].width, 4);
  EXPECT_EQ(f.uploads[1].rgba.size(), 4U * 16U * 4U);
  EXPECT_EQ(f.lookup.slots.size(), 3U);  // the frames that gave nothing are not cached
}

TEST(TextureStackFrame, SizeShiftTable) {
  const struct {
    std::uint16_t first, second;
    std::uint8_t shift;
  } cases[] = {{0, 100, 0}, {0, 0, 0}, {7, 0, 0}, {1, 2, 1}, {1, 3, 2}, {1, 32768, 15}, {1, 32769, 16},
               {1, 65535, 16}, {2, 65535, 15}, {65535, 65535, 0}};
  for (const auto& c : cases) EXPECT_EQ(texture_stack_size_shift(c.first, c.second), c.shift) << c.first << " " << c.second;
}

TEST(TextureStackFrame, ShiftFromTheLayerSize) {
  const struct {
    std::uint16_t width, height;
    std::uint8_t shift;
  } cases[] = {{0, 100, 0}, {1, 1, 0}, {1, 2, 1}, {1, 4096, 12}, {2, 4095, 11}, {5, 4, 0}, {3, 7, 2}};
  for (const auto& c : cases) {
    tamarack::testing::TempDir dir;
    std::vector<TextureStackUpload> uploads;
    tag::TagSet set;
    const auto path = dir.write(
        "a", tamarack::testing::MonolithBuilder()
                 .tag({.type = "txst", .id = "size", .data = txst_tag({{{c.width, c.height}}})})
                 .bytes());
    set = tag::archives_open_paths({path.string()});
    TextureStackLookup lookup{{}, {}, &set, &uploads};
    const auto slot = texture_stack_frame_slot(lookup, FourCC("size"), 0);
    if (c.width == 0) {
      EXPECT_EQ(slot, std::nullopt);  // no pixels, no data: a zero width never reaches the shift
    } else {
      ASSERT_TRUE(slot) << c.width << "x" << c.height;
      EXPECT_EQ(slot->shift, c.shift) << c.width << "x" << c.height;
    }
  }
}

TEST(TextureStackFrame, AbsentAndBrokenTagsAreReadOnce) {
  Fixture f;
  EXPECT_EQ(texture_stack_frame_slot(f.lookup, FourCC("none"), 0), std::nullopt);
  EXPECT_EQ(texture_stack_frame_slot(f.lookup, FourCC("bust"), 0), std::nullopt);
  EXPECT_EQ(texture_stack_frame_slot(f.lookup, FourCC("glow"), 9), std::nullopt);
  EXPECT_EQ(f.lookup.stacks.size(), 3U);
  EXPECT_EQ(f.lookup.stacks.at(FourCC("none")), nullptr);
  EXPECT_EQ(f.lookup.stacks.at(FourCC("bust")), nullptr);
  // With the archives gone, the stack decoded before still serves its frames.
  f.lookup.archives = nullptr;
  EXPECT_EQ(texture_stack_frame_slot(f.lookup, FourCC("glow"), 1), (TextureStackFrameSlot{0, 2}));
}

}  // namespace
}  // namespace tamarack::client
