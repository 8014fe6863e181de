#include "tamarack/tag/detail_codec.hpp"

#include <gtest/gtest.h>

#include "decode_test_support.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/detail_codec_encoder.hpp"

namespace tamarack::tag {
namespace {

using testing::ByteBuilder;
using testing::DetailBitWriter;
using testing::detail_codec_encode;

// A picture with smooth gradients, hard edges and noise, so every prediction branch and large
// residuals occur.
std::vector<std::uint8_t> test_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
  std::uint32_t state = seed;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      const std::uint32_t noise = (state >> 16) & 0xFF;
      std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 9 + y * 3 + (noise & 7));
      p[1] = static_cast<std::uint8_t>((x / 5 + y / 3) % 2 != 0 ? 240 - y : 10 + x);
      p[2] = static_cast<std::uint8_t>((x + y) % 13 == 0 ? noise : 128 - x + y);
    }
  }
  return pixels;
}

// A stream's header and block parameters, written field by field.
DetailBitWriter stream_start(std::uint32_t width, std::uint32_t height, unsigned primary,
                             std::initializer_list<unsigned> parameters) {
  DetailBitWriter w;
  w.field(width, 12);
  w.field(height, 12);
  w.field(primary, 2);
  for (unsigned k : parameters) w.field(k, 3);
  return w;
}

TEST(DetailCodec, DecodesWhatTheEncoderWrote) {
  struct Case {
    std::uint32_t width, height;
    unsigned primary;
  };
  // Partial blocks at the right and bottom, single rows and columns, all three primaries.
  for (const Case c : {Case{19, 11, 0}, Case{19, 11, 1}, Case{19, 11, 2}, Case{1, 1, 1}, Case{13, 1, 2},
                       Case{1, 17, 2}, Case{2, 2, 0}, Case{64, 33, 1}}) {
    const auto pixels = test_picture(c.width, c.height, c.width * 31 + c.primary);
    const auto encoded = detail_codec_encode(c.width, c.height, c.primary, pixels);
    auto image = detail_codec_decode(encoded.bytes);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->primary, c.primary);
    EXPECT_EQ(image->pixels, pixels) << c.width << "x" << c.height << " m=" << c.primary;
    EXPECT_EQ(image->bits_read, encoded.bits);
  }
}

TEST(DetailCodec, FixedRiceParametersIncludingEveryWidth) {
  // Each block uses parameters 0..6 in turn, so every field width straddles words somewhere.
  const std::uint32_t width = 24, height = 16;
  const auto pixels = test_picture(width, height, 7);
  std::vector<std::uint8_t> parameters(3 * 3 * 2);
  for (std::size_t i = 0; i < parameters.size(); ++i) parameters[i] = static_cast<std::uint8_t>(i % 7);
  const auto encoded = detail_codec_encode(width, height, 1, pixels, parameters);
  auto image = detail_codec_decode(encoded.bytes);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, pixels);
  EXPECT_EQ(image->bits_read, encoded.bits);
}

TEST(DetailCodec, HeaderErrorsInOrder) {
  // Width in bits 31-20 of the first little-endian word, height in 19-8, primary in 7-6.
  const auto header = [](std::uint32_t w, std::uint32_t h, std::uint32_t m) {
    return ByteBuilder().u32le((w << 20) | (h << 8) | (m << 6)).bytes();
  };
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {{}, "varnek: stream shorter than its header"},
      {{1, 2, 3}, "varnek: stream shorter than its header"},
      {header(0, 16, 3), "varnek: empty image 0 x 16"},
      {header(5, 0, 0), "varnek: empty image 5 x 0"},
      {header(4, 4, 3), "varnek: primary channel 3 (undefined in the engine)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(detail_codec_decode(c.bytes)), parse_error(c.message)) << c.message;
  }
}

TEST(DetailCodec, FourByteStreamReadsZeroBitsAfterTheHeader) {
  // 2 x 2: all parameters read 0, every code is a single zero-bit (value 0), so all pixels are
  // black: 26 header bits, 9 table bits and 12 one-bit codes.
  auto image = detail_codec_decode(ByteBuilder().u32le((2u << 20) | (2u << 8)).bytes());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, std::vector<std::uint8_t>(12, 0));
  EXPECT_EQ(image->bits_read, 26u + 9u + 12u);
}

TEST(DetailCodec, OnePixelWithParameterSevenReadsNoCode) {
  DetailBitWriter w = stream_start(1, 1, 0, {7, 7, 7});
  w.field(0xFFFF, 16);  // would be codes, but parameter 7 reads nothing
  auto image = detail_codec_decode(w.bytes());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(image->bits_read, 35u);
}

TEST(DetailCodec, FirstPixelTakesItsCodesAsTheyAre) {
  DetailBitWriter w = stream_start(1, 1, 2, {0, 3, 6});
  w.rice(5, 0);
  w.rice(200, 3);
  w.rice(255, 6);
  auto image = detail_codec_decode(w.bytes());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{5, 200, 255}));
  EXPECT_EQ(image->bits_read, w.position());
}

TEST(DetailCodec, RiceCodes) {
  struct Case {
    std::vector<unsigned> bits;
    unsigned k;
    std::uint32_t value;
  };
  const Case cases[] = {
      {{0}, 0, 0},
      {{1, 0}, 0, 1},
      {{1, 1, 0}, 0, 2},
      {{1, 0, 1, 0}, 2, 6},     // q 1, b 2
      {{0, 1, 1, 1}, 3, 7},     // q 0, b 7
      {{1, 0, 1}, 7, 0},        // parameter 7 reads nothing
  };
  for (const Case& c : cases) {
    DetailBitWriter w;
    for (unsigned b : c.bits) w.bit(b);
    const auto bytes = w.bytes();
    DetailBitReader reader(bytes);
    EXPECT_EQ(read_rice(reader, c.k), c.value);
    EXPECT_EQ(reader.position(), c.k == 7 ? 0u : c.bits.size());
  }
}

TEST(DetailCodec, LongUnaryPrefixWrapsModulo256) {
  // q = 300 with k = 0 is the value 300; as a residual byte it is 44, the signed 22.
  DetailBitWriter w;
  w.unary(300);
  const auto bytes = w.bytes();
  DetailBitReader reader(bytes);
  const std::uint32_t value = read_rice(reader, 0);
  EXPECT_EQ(value, 300u);
  EXPECT_EQ(static_cast<std::uint8_t>(value), 44);
  EXPECT_EQ(reader.position(), 301u);

  // Through the decoder: a 2 x 1 picture whose second pixel's primary residual is 300.
  DetailBitWriter p = stream_start(2, 1, 0, {0, 0, 0});
  p.rice(100, 0);
  p.rice(0, 0);
  p.rice(0, 0);
  p.unary(300);  // 44 is the signed 22: channel 0 = 100 - 22
  p.rice(0, 0);
  p.rice(0, 0);
  auto image = detail_codec_decode(p.bytes());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{100, 0, 0, 78, 234, 234}));
}

TEST(DetailCodec, FieldAcrossTwoWordsTakesItsLowBitsFirst) {
  // Bits 62-63 (the lowest two of word 1) are 1, 0 and bit 64 (the top of word 2) is 1: the
  // 3-bit field at 62 is 0b10 + 1 x 4 = 6, not 0b101.
  const auto bytes = ByteBuilder().u32le(0).u32le(0b10).u32le(0x80000000u).bytes();
  DetailBitReader reader(bytes);
  EXPECT_EQ(reader.read_bits(32), 0u);
  EXPECT_EQ(reader.read_bits(30), 0u);
  EXPECT_EQ(reader.read_bits(3), 6u);
  EXPECT_EQ(reader.position(), 65u);
  // A whole word read at a word boundary, then bits past the end read as zero.
  const auto word = ByteBuilder().u32le(0xDEADBEEFu).bytes();
  DetailBitReader whole(word);
  EXPECT_EQ(whole.read_bits(32), 0xDEADBEEFu);
  EXPECT_EQ(whole.read_bits(12), 0u);
}

TEST(DetailCodec, EdgeRuleChannelRoles) {
  // Neighbour (10, 20, 30); residual codes r0 = 3 (-2), r1 = 4 (+2), r2 = 1 (-1).
  struct Case {
    unsigned m;
    std::array<std::uint8_t, 3> expected;
  };
  // Primary m = n_m + 2; channel (m + 2) % 3 takes r1: n + 2 + 2; channel (m + 1) % 3 takes r2:
  // n - 1 + 2.
  const Case cases[] = {
      {0, {12, 21, 34}},
      {1, {14, 22, 31}},
      {2, {11, 24, 32}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels{10, 20, 30, 0, 0, 0};
    detail_codec_edge(pixels, 3, 0, 3, 4, 1, c.m);
    EXPECT_EQ((std::array<std::uint8_t, 3>{pixels[3], pixels[4], pixels[5]}), c.expected) << "m=" << c.m;
  }
  // Indices past the buffer write nothing.
  std::vector<std::uint8_t> small{1, 2, 3};
  detail_codec_edge(small, 3, 0, 0, 0, 0, 0);
  EXPECT_EQ(small, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(DetailCodec, TopRowUsesChannelZeroWhateverThePrimary) {
  // With m = 2 the top row treats channel 0 as primary, the left column channel 2.
  DetailBitWriter w = stream_start(2, 2, 2, {0, 0, 0});
  for (std::uint32_t v : {10u, 20u, 30u}) w.rice(v, 0);  // pixel (0, 0)
  for (std::uint32_t v : {3u, 4u, 1u}) w.rice(v, 0);     // pixel (1, 0): primary 0
  for (std::uint32_t v : {3u, 4u, 1u}) w.rice(v, 0);     // pixel (0, 1): primary 2
  for (int i = 0; i < 3; ++i) w.rice(0, 0);
  auto image = detail_codec_decode(w.bytes());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((std::vector<std::uint8_t>(image->pixels.begin() + 3, image->pixels.begin() + 9)),
            (std::vector<std::uint8_t>{12, 21, 34, 11, 24, 32}));
}

TEST(DetailCodec, InteriorPredictionRoundsTowardMinusInfinity) {
  // W = (0, 9, 0), N = (0, 0, 0), NW = (0, 0, 0), m = 0, all residuals 0. Channel 1's difference
  // prediction is S(-9, 0, 0) = (0 + 7 x -9) >> 3 = -8 (not -7), so it becomes 0 - (-8) = 8.
  DetailBitWriter w = stream_start(2, 2, 0, {0, 0, 0});
  for (int i = 0; i < 6; ++i) w.rice(0, 0);                 // (0, 0) and (1, 0) black
  for (std::uint32_t v : {0u, 0u, 18u}) w.rice(v, 0);     // (0, 1): channel 1 = 0 + 9
  for (int i = 0; i < 3; ++i) w.rice(0, 0);
  auto image = detail_codec_decode(w.bytes());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((std::vector<std::uint8_t>(image->pixels.begin() + 6, image->pixels.end())),
            (std::vector<std::uint8_t>{0, 9, 0, 0, 8, 0}));
}

TEST(DetailCodec, DamagedStreamsStillDecodeOrFailCleanly) {
  const auto pixels = test_picture(12, 9, 3);
  const auto encoded = detail_codec_encode(12, 9, 2, pixels);
  testing::for_each_corruption(encoded.bytes, [](std::span<const std::uint8_t> bytes) {
    auto image = detail_codec_decode(bytes);
    if (image) {
      EXPECT_EQ(image->pixels.size(), std::size_t{image->width} * image->height * 3);
    } else {
      EXPECT_EQ(image.error().kind(), common::CommonError::Kind::TagParse);
    }
  });
}

}  // namespace
}  // namespace tamarack::tag
