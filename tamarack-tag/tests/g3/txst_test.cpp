#include "tamarack/tag/g3/txst.hpp"

#include <gtest/gtest.h>

#include "../jpeg_encode.hpp"
#include "../result_text.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"

namespace tamarack::tag {
namespace {

using testing::ByteBuilder;

struct LayerSpec {
  std::vector<std::uint8_t> payload;
  std::uint16_t code = 0x0100;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t flags = 0;
  std::array<std::uint32_t, 3> meta{};
};

struct StackSpec {
  std::vector<LayerSpec> layers;
  std::uint16_t flags = 0;
};

// One stack's bytes: layer count, records, then the payloads back to back.
std::vector<std::uint8_t> stack_bytes(const StackSpec& stack) {
  ByteBuilder b;
  b.u16(static_cast<std::uint16_t>(stack.layers.size())).u16(0xEEEE);
  std::uint32_t offset = static_cast<std::uint32_t>(4 + 28 * stack.layers.size());
  for (const auto& l : stack.layers) {
    b.u32(offset).u32(static_cast<std::uint32_t>(l.payload.size())).u16(l.code).u16(l.flags).u16(l.width).u16(l.height);
    for (auto m : l.meta) b.u32(m);
    offset += static_cast<std::uint32_t>(l.payload.size());
  }
  for (const auto& l : stack.layers) b.raw(l.payload);
  return std::move(b).bytes();
}

std::vector<std::uint8_t> txst_tag(const std::vector<StackSpec>& stacks) {
  std::vector<std::vector<std::uint8_t>> bodies;
  for (const auto& s : stacks) bodies.push_back(stack_bytes(s));
  ByteBuilder b;
  b.u16(static_cast<std::uint16_t>(stacks.size())).u16(0xDDDD);
  std::uint32_t offset = static_cast<std::uint32_t>(4 + 12 * stacks.size());
  for (std::size_t i = 0; i < stacks.size(); ++i) {
    b.u32(offset).u32(static_cast<std::uint32_t>(bodies[i].size())).u16(stacks[i].flags).u16(0xCCCC);
    offset += static_cast<std::uint32_t>(bodies[i].size());
  }
  for (const auto& body : bodies) b.raw(body);
  return std::move(b).bytes();
}

TxstLayer layer_of(std::uint16_t code, std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t> payload) {
  TxstLayer layer;
  layer.format = TxstFormat::from_code(code);
  layer.width = width;
  layer.height = height;
  layer.payload = std::move(payload);
  return layer;
}

TEST(TxstDecode, StacksLayersAndCarriedFields) {
  const auto tag = txst_tag({
      {{{{1, 2, 3, 4}, 0x0100, 2, 2, 0x0300, {1, 2, 3}}, {{9, 9, 9}, 0x0a02, 1, 1}}, 1},
      {{}, 0},
  });
  auto texture = texture_stack_decode(tag);
  ASSERT_TRUE(texture) << texture.error().to_string();
  ASSERT_EQ(texture->stacks.size(), 2u);
  const auto& s0 = texture->stacks[0];
  EXPECT_EQ(s0.flags, 1);
  ASSERT_EQ(s0.layers.size(), 2u);
  EXPECT_EQ(s0.layers[0].payload, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(s0.layers[0].format, (TxstFormat{TxstFormat::Raw8, 0x0100}));
  EXPECT_EQ(s0.layers[0].flags, 0x0300);
  EXPECT_EQ(s0.layers[0].width, 2);
  EXPECT_EQ(s0.layers[0].height, 2);
  EXPECT_EQ(s0.layers[0].meta, (std::array<std::uint32_t, 3>{1, 2, 3}));
  // Unknown formats decode; only their pixels fail.
  EXPECT_EQ(s0.layers[1].format, (TxstFormat{TxstFormat::Unknown, 0x0a02}));
  EXPECT_TRUE(texture->stacks[1].layers.empty());
}

TEST(TxstDecode, FormatCodes) {
  const std::pair<std::uint16_t, TxstFormat::Kind> codes[] = {
      {0x0100, TxstFormat::Raw8},      {0x0101, TxstFormat::Jpeg8},     {0x0300, TxstFormat::RawRgb24},
      {0x0301, TxstFormat::JpegRgb},   {0x0400, TxstFormat::RawRgba32}, {0x0401, TxstFormat::JpegRgba},
      {0x0200, TxstFormat::Unknown},   {0x0001, TxstFormat::Unknown},
  };
  for (const auto& [code, kind] : codes) EXPECT_EQ(TxstFormat::from_code(code).kind, kind) << code;
}

TEST(TxstDecode, BoundsAreInclusiveAndPayloadsMayAlias) {
  // A 4-byte tag with no stacks; a stack of size 4 with no layers ending exactly at the tag's end.
  EXPECT_TRUE(texture_stack_decode(ByteBuilder().u16(0).u16(0).bytes()));
  auto empty_stack = texture_stack_decode(ByteBuilder().u16(1).u16(0).u32(16).u32(4).u32(0).u32(0).bytes());
  ASSERT_TRUE(empty_stack);
  EXPECT_TRUE(empty_stack->stacks[0].layers.empty());

  // Two layers naming the same payload, the payload ending exactly at the stack's end; the
  // stack table and the stack overlap nothing else. Each layer owns its copy.
  ByteBuilder b;
  b.u16(1).u16(0).u32(16).u32(4 + 2 * 28 + 3).u32(0);
  b.u16(2).u16(0);
  for (int i = 0; i < 2; ++i) b.u32(60).u32(3).u16(0x0100).u16(0).u16(3).u16(1).zeros(12);
  b.raw({7, 8, 9});
  auto aliased = texture_stack_decode(b.bytes());
  ASSERT_TRUE(aliased) << aliased.error().to_string();
  EXPECT_EQ(aliased->stacks[0].layers[0].payload, (std::vector<std::uint8_t>{7, 8, 9}));
  EXPECT_EQ(aliased->stacks[0].layers[1].payload, aliased->stacks[0].layers[0].payload);
}

TEST(TxstDecode, FailuresInTheirOrder) {
  auto one_stack = [](std::uint32_t offset, std::uint32_t size) {
    return ByteBuilder().u16(1).u16(0).u32(offset).u32(size).u32(0);
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"1 byte", {0x00}, "txst tag too short: 1 bytes"},
      {"2-byte empty", {0, 0}, "txst stack table truncated: need 4, got 2"},
      {"3-byte empty", {0, 0, 0}, "txst stack table truncated: need 4, got 3"},
      {"table", ByteBuilder().u16(2).zeros(14).bytes(), "txst stack table truncated: need 28, got 16"},
      {"stack past end", one_stack(16, 1).bytes(), "txst stack 0 out of bounds: 16..17 of 16"},
      {"huge stack", one_stack(0xFFFFFFFF, 0xFFFFFFFF).bytes(), "txst stack 0 out of bounds: 4294967295..8589934590 of 16"},
      {"stack of 1", one_stack(15, 1).bytes(), "txst stack 0 header truncated"},
      {"stack of 2", one_stack(14, 2).bytes(), "txst stack 0 headers truncated: need 4, got 2"},
      {"records", one_stack(16, 30).u16(1).zeros(28).bytes(), "txst stack 0 headers truncated: need 32, got 30"},
      {"payload", one_stack(16, 33).u16(1).u16(0).u32(30).u32(4).zeros(20).zeros(1).bytes(),
       "txst stack 0 tex 0 out of bounds: 30..34 of 33"},
      {"huge payload", one_stack(16, 32).u16(1).u16(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF).zeros(20).bytes(),
       "txst stack 0 tex 0 out of bounds: 4294967295..8589934590 of 32"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_text(texture_stack_decode(c.bytes)), tag_parse_text(c.message)) << c.what;
}

TEST(TxstDecode, AliasedPayloadCapSpansAllStacks) {
  // Stack k names the same 100 payload bytes from L layers; the total adds 28 + 100 a layer.
  auto tag_with = [](std::uint16_t stacks, std::uint16_t layers) {
    ByteBuilder b;
    b.u16(stacks).u16(0);
    const std::uint32_t stack_offset = 4 + 12u * stacks;
    const std::uint32_t stack_size = 4 + 28u * layers + 100;
    for (std::uint16_t s = 0; s < stacks; ++s) b.u32(stack_offset).u32(stack_size).u32(0);  // all stacks alias too
    b.u16(layers).u16(0);
    for (std::uint16_t l = 0; l < layers; ++l) b.u32(4 + 28u * layers).u32(100).u16(0x0100).zeros(18);
    b.fill(0x42, 100);
    return std::move(b).bytes();
  };
  // One stack of 2 layers: length 4+12+4+56+100 = 176, cap 352, total 256.
  EXPECT_TRUE(texture_stack_decode(tag_with(1, 2)));
  // One stack of 3: length 204, cap 408, total 384 passes; 4 layers: length 232, cap 464, total 512.
  EXPECT_TRUE(texture_stack_decode(tag_with(1, 3)));
  EXPECT_EQ(result_text(texture_stack_decode(tag_with(1, 4))),
            tag_parse_text("txst aliased payload bytes 512 exceed cap 464"));
  // Two stacks alias one body of 2 layers: each alone stays under the cap, but the total runs on
  // across stacks (length 188, cap 376: 128, 256, then 384 at the second stack's first layer).
  EXPECT_EQ(result_text(texture_stack_decode(tag_with(2, 2))),
            tag_parse_text("txst aliased payload bytes 384 exceed cap 376"));
}

TEST(TxstPixels, RawLayers) {
  struct Case {
    std::uint16_t code;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> mask;
  };
  const Case cases[] = {
      {0x0100, {10, 20, 99}, {10, 10, 10, 255, 20, 20, 20, 255}, {10, 20}},
      {0x0300, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 255, 4, 5, 6, 255}, {1, 4}},
      {0x0400, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 5}},
  };
  for (const auto& c : cases) {
    const auto layer = layer_of(c.code, 2, 1, c.payload);
    auto image = texture_stack_decode_image(layer);
    ASSERT_TRUE(image) << image.error().to_string();
    EXPECT_EQ(*image, c.image) << c.code;
    auto mask = texture_stack_decode_mask(layer);
    ASSERT_TRUE(mask);
    EXPECT_EQ(*mask, c.mask) << c.code;
    // A zero-sized layer decodes to nothing.
    auto empty = texture_stack_decode_image(layer_of(c.code, 0, 7, {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
  }
}

TEST(TxstPixels, SizeAndFormatFailures) {
  struct Case {
    TxstLayer layer;
    std::string message;
  };
  const Case cases[] = {
      {layer_of(0x0100, 2, 2, {1, 2, 3}), "txst Raw8 payload too short: 3 < 4"},
      {layer_of(0x0300, 2, 2, std::vector<std::uint8_t>(11)), "txst RawRgb24 payload too short: 11 < 12"},
      {layer_of(0x0400, 2, 2, std::vector<std::uint8_t>(15)), "txst RawRgba32 payload too short: 15 < 16"},
      {layer_of(0x0a02, 1, 1, {}), "unsupported txst format 0x0a02"},
      {layer_of(0x0a02, 4097, 1, {}), "txst dimensions 4097x1 exceed maximum 4096x4096"},
      {layer_of(0x0400, 1, 65535, {}), "txst dimensions 1x65535 exceed maximum 4096x4096"},
      {layer_of(0x0401, 1, 1, {0, 0}), "txst JpegRgba payload too short for length prefix"},
      {layer_of(0x0401, 1, 1, {0, 0, 7, 0, 0, 0, 0, 0, 0, 0}), "txst JpegRgba RGB slice out of bounds: 7 in 10"},
      {layer_of(0x0401, 1, 1, {0xFF, 0, 0, 0}), "txst JpegRgba RGB slice out of bounds: 16711680 in 4"},
      {layer_of(0x0101, 1, 1, {0xFF, 0xD8}), "jpeg decode failed: Premature end of JPEG file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_text(texture_stack_decode_image(c.layer)), tag_parse_text(c.message));
    EXPECT_EQ(result_text(texture_stack_decode_mask(c.layer)), tag_parse_text(c.message));
  }
  // 4096 itself passes the size check (and then fails on the payload).
  EXPECT_EQ(result_text(texture_stack_decode_mask(layer_of(0x0100, 4096, 1, {}))),
            tag_parse_text("txst Raw8 payload too short: 0 < 4096"));
}

// The JpegRgba payload: 3-byte length, colour JPEG, alpha JPEG.
std::vector<std::uint8_t> jpeg_rgba_payload(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& alpha) {
  return ByteBuilder().u8(static_cast<std::uint8_t>(rgb.size() >> 16)).u16(static_cast<std::uint16_t>(rgb.size())).raw(rgb).raw(alpha).bytes();
}

TEST(TxstPixels, JpegLayers) {
  constexpr std::uint16_t kW = 16;
  constexpr std::uint16_t kH = 8;
  const auto colour = test::ramp_jpeg(kW, kH, 3);
  const auto gray = test::ramp_jpeg(kW, kH, 1);
  const auto colour_pixels = test::ramp_picture(kW, kH, 3);
  const auto gray_pixels = test::ramp_picture(kW, kH, 1);
  // The alpha plane falls where red rises, so that the two cannot be mistaken for each other.
  auto alpha_pixels = gray_pixels;
  for (auto& v : alpha_pixels) v = static_cast<std::uint8_t>(255 - v);
  const auto alpha = test::encode_jpeg(alpha_pixels, kW, kH, 1);
  auto near = [](int a, int b) { return std::abs(a - b) <= 24; };

  auto jpeg8 = texture_stack_decode_image(layer_of(0x0101, kW, kH, gray));
  ASSERT_TRUE(jpeg8) << jpeg8.error().to_string();
  ASSERT_EQ(jpeg8->size(), std::size_t{kW} * kH * 4);
  for (std::size_t i = 0; i < gray_pixels.size(); ++i) {
    EXPECT_TRUE(near((*jpeg8)[4 * i], gray_pixels[i])) << i;
    EXPECT_EQ((*jpeg8)[4 * i + 1], (*jpeg8)[4 * i]);
    EXPECT_EQ((*jpeg8)[4 * i + 3], 255);
  }

  auto rgb = texture_stack_decode_image(layer_of(0x0301, kW, kH, colour));
  ASSERT_TRUE(rgb);
  auto rgb_mask = texture_stack_decode_mask(layer_of(0x0301, kW, kH, colour));
  ASSERT_TRUE(rgb_mask);
  ASSERT_EQ(rgb_mask->size(), std::size_t{kW} * kH);
  for (std::size_t i = 0; i < rgb_mask->size(); ++i) {
    EXPECT_TRUE(near((*rgb)[4 * i + 1], colour_pixels[3 * i + 1])) << i;
    EXPECT_EQ((*rgb)[4 * i + 3], 255);
    EXPECT_EQ((*rgb_mask)[i], (*rgb)[4 * i]);
  }

  // Colour from the first JPEG, alpha from the second; the mask is the red channel.
  const auto both = layer_of(0x0401, kW, kH, jpeg_rgba_payload(colour, alpha));
  auto rgba = texture_stack_decode_image(both);
  ASSERT_TRUE(rgba) << rgba.error().to_string();
  auto rgba_mask = texture_stack_decode_mask(both);
  ASSERT_TRUE(rgba_mask);
  for (std::size_t i = 0; i < gray_pixels.size(); ++i) {
    EXPECT_TRUE(near((*rgba)[4 * i], colour_pixels[3 * i])) << i;
    EXPECT_TRUE(near((*rgba)[4 * i + 2], colour_pixels[3 * i + 2])) << i;
    EXPECT_TRUE(near((*rgba)[4 * i + 3], alpha_pixels[i])) << i;
    EXPECT_EQ((*rgba_mask)[i], (*rgba)[4 * i]);
  }
}

TEST(TxstPixels, JpegSizeMismatches) {
  const auto small_colour = test::ramp_jpeg(8, 8, 3);
  const auto small_gray = test::ramp_jpeg(8, 8, 1);
  const auto wide_gray = test::ramp_jpeg(16, 8, 1);
  struct Case {
    TxstLayer layer;
    std::string message;
  };
  const Case cases[] = {
      {layer_of(0x0101, 16, 8, small_gray), "txst Jpeg8 size mismatch: decoded 8x8 != 16x8"},
      {layer_of(0x0301, 8, 9, small_colour), "txst JpegRgb size mismatch: decoded 8x8 != 8x9"},
      {layer_of(0x0401, 8, 8, jpeg_rgba_payload(small_colour, wide_gray)),
       "txst JpegRgba size mismatch: rgb=8x8 alpha=16x8 expected=8x8"},
      {layer_of(0x0401, 8, 8, jpeg_rgba_payload(small_colour, {0xFF, 0xD8, 0xFF})),
       "jpeg decode failed: Premature end of JPEG file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_text(texture_stack_decode_image(c.layer)), tag_parse_text(c.message));
    EXPECT_EQ(result_text(texture_stack_decode_mask(c.layer)), tag_parse_text(c.message));
  }
}

TEST(TxstDecode, CorruptedInputNeverCrashes) {
  const auto tag = txst_tag({
      {{{{1, 2, 3, 4}, 0x0100, 2, 2}, {{5, 6, 7, 8, 9, 10}, 0x0300, 1, 2}}, 1},
      {{{{0, 0, 1, 0xAA, 0xBB}, 0x0401, 1, 1}}, 0},
  });
  std::size_t decoded = 0;
  testing::for_each_corruption(tag, [&](std::span<const std::uint8_t> bytes) {
    auto texture = texture_stack_decode(bytes);
    if (!texture) return;
    ++decoded;
    std::uint64_t copied = 0;
    for (const auto& stack : texture->stacks) {
      for (const auto& layer : stack.layers) {
        copied += layer.payload.size();
        (void)texture_stack_decode_image(layer);
        (void)texture_stack_decode_mask(layer);
      }
    }
    EXPECT_LE(copied, 2 * bytes.size());
  });
  EXPECT_GT(decoded, 0u);
}

}  // namespace
}  // namespace tamarack::tag
