#include "tamarack/tag/detail_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>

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

// The bit-at-a-time reading of the stream rules, to hold the reader's 64-bit windows against.
class PlainBitReader {
 public:
  explicit PlainBitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  unsigned bit() {
    const std::uint64_t at = position_ / 32 * 4;
    std::uint32_t word = 0;
    for (std::uint64_t i = 0; i < 4; ++i) {
      if (at + i < bytes_.size()) word |= std::uint32_t{bytes_[at + i]} << (8 * i);
    }
    const unsigned b = (word >> (31 - position_ % 32)) & 1u;
    ++position_;
    return b;
  }
  std::uint32_t field(unsigned n) {
    const unsigned left = 32 - static_cast<unsigned>(position_ % 32);
    const unsigned first = std::min(n, left);
    std::uint32_t low = 0;
    for (unsigned i = 0; i < first; ++i) low = (low << 1) | bit();
    std::uint32_t high = 0;
    for (unsigned i = first; i < n; ++i) high = (high << 1) | bit();
    return n == first ? low : low + static_cast<std::uint32_t>(std::uint64_t{high} << first);
  }
  std::uint64_t unary() {
    std::uint64_t ones = 0;
    while (bit() != 0) ++ones;
    return ones;
  }
  std::uint64_t position() const { return position_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

// Random streams of every length up to 24 bytes, some mostly one-bits (long prefixes that leave
// a window), read with random mixes of fields, prefixes, codes and three-code pixels: values and
// positions match the plain reading, at word boundaries and past the stream's end alike.
TEST(DetailCodec, WindowedReaderMatchesBitByBitReading) {
  std::uint32_t state = 99;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  // A prefix that fills a whole window exactly: the code continues past it.
  const std::vector<std::uint8_t> ones(8, 0xFF);
  DetailBitReader filled(ones);
  const std::array<std::uint8_t, 3> first_only = {0, 7, 7};
  EXPECT_EQ(filled.read_rice_bytes(first_only.data()), (std::array<std::uint8_t, 3>{64, 0, 0}));
  EXPECT_EQ(filled.position(), 65u);

  for (int round = 0; round < 600; ++round) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(round % 25));
    const bool ones_heavy = round % 3 == 0;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(ones_heavy ? (next() | next() | 0x7Fu) : next());
    DetailBitReader reader(bytes);
    PlainBitReader plain(bytes);
    for (int op = 0; op < 40 && plain.position() < 8 * bytes.size() + 80; ++op) {
      switch (next() % 4) {
        case 0: {
          const unsigned n = next() % 33;
          ASSERT_EQ(reader.read_bits(n), plain.field(n)) << "field of " << n << " at " << plain.position();
          break;
        }
        case 1:
          ASSERT_EQ(reader.read_unary(), plain.unary());
          break;
        case 2: {
          const unsigned k = next() % 8;
          const std::uint32_t expected = k == 7 ? 0 : static_cast<std::uint32_t>((plain.unary() << k) + plain.field(k));
          ASSERT_EQ(read_rice(reader, k), expected) << "k " << k;
          break;
        }
        default: {
          const std::array<std::uint8_t, 3> k = {static_cast<std::uint8_t>(next() % 8), static_cast<std::uint8_t>(next() % 8),
                                                 static_cast<std::uint8_t>(next() % 8)};
          std::array<std::uint8_t, 3> expected{};
          for (unsigned j = 0; j < 3; ++j) {
            if (k[j] != 7) expected[j] = static_cast<std::uint8_t>((plain.unary() << k[j]) + plain.field(k[j]));
          }
          ASSERT_EQ(reader.read_rice_bytes(k.data()), expected);
          break;
        }
      }
      ASSERT_EQ(reader.position(), plain.position()) << "round " << round << ", operation " << op;
    }
  }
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
