#include "tamarack/tag/rgba_lookup.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tamarack::tag {
namespace {

constexpr PixelIsa kIsas[] = {PixelIsa::Scalar, PixelIsa::Sse2, PixelIsa::Avx512Vbmi};

// Counts that end inside, at and just past the vector steps of every path.
constexpr std::size_t kCounts[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 100, 127, 128, 129, 4133};

class Random {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 32);
  }

 private:
  std::uint64_t state_ = 0x1234;
};

constexpr std::uint8_t kCanary = 0xA5;

// Converts into a buffer that starts `skew` bytes past an aligned start and has canary bytes
// around the output, and checks that nothing outside the output was written.
template <typename Convert>
std::vector<std::uint8_t> converted(std::size_t count, std::size_t skew, Convert convert) {
  std::vector<std::uint8_t> buffer(4 * count + skew + 128, kCanary);
  convert(buffer.data() + skew + 64);
  for (std::size_t i = 0; i < skew + 64; ++i) EXPECT_EQ(buffer[i], kCanary) << "before the output, byte " << i;
  for (std::size_t i = skew + 64 + 4 * count; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kCanary) << "after, byte " << i;
  return {buffer.begin() + static_cast<std::ptrdiff_t>(skew + 64),
          buffer.begin() + static_cast<std::ptrdiff_t>(skew + 64 + 4 * count)};
}

std::vector<std::uint8_t> rgba_of(const std::vector<std::uint32_t>& colours) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t c : colours) {
    for (unsigned k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(c >> (8 * k)));
  }
  return bytes;
}

TEST(RgbaLookup, TheBestInstructionSetIsSupported) {
  EXPECT_TRUE(pixel_isa_supported(PixelIsa::Scalar));
  EXPECT_TRUE(pixel_isa_supported(pixel_isa_best()));
}

// Every path gives the scalar path's bytes, which are the lookup's colours, for random indices,
// colours and entry-0 colours, at every tail length and output alignment.
TEST(RgbaLookup, EightBitPathsGiveTheSameBytes) {
  Random random;
  for (int round = 0; round < 3; ++round) {
    std::array<std::uint32_t, 256> colours{};
    for (auto& c : colours) c = random.next();
    const Rgba8Lookup lookup(colours);
    const std::uint32_t zero = round == 0 ? 0 : random.next();
    for (const std::size_t count : kCounts) {
      std::vector<std::uint8_t> indices(count);
      for (auto& v : indices) v = static_cast<std::uint8_t>(random.next() % (round == 2 ? 4 : 256));
      std::vector<std::uint32_t> expected(count);
      for (std::size_t i = 0; i < count; ++i) expected[i] = lookup.colour(indices[i], zero);
      for (const PixelIsa isa : kIsas) {
        if (!pixel_isa_supported(isa)) continue;
        const auto out = converted(count, count % 4, [&](std::uint8_t* to) { lookup.convert(indices, zero, to, isa); });
        EXPECT_EQ(out, rgba_of(expected)) << "isa " << static_cast<int>(isa) << ", " << count << " pixels";
      }
    }
  }
}

TEST(RgbaLookup, SixteenBitPathsGiveTheSameBytes) {
  Random random;
  // Palettes shorter than, as long as and longer than 256 entries.
  for (const std::size_t palette_size : {std::size_t{0}, std::size_t{5}, std::size_t{256}, std::size_t{300}}) {
    std::vector<std::uint32_t> palette(palette_size);
    for (auto& c : palette) c = random.next();
    const Rgba16Lookup lookup(palette);
    for (const std::size_t count : kCounts) {
      std::vector<std::uint16_t> pixels(count);
      for (auto& p : pixels) p = static_cast<std::uint16_t>(random.next());  // high bits past the level too
      std::vector<std::uint32_t> expected(count);
      for (std::size_t i = 0; i < count; ++i) expected[i] = lookup(pixels[i]);
      for (const PixelIsa isa : kIsas) {
        if (!pixel_isa_supported(isa)) continue;
        const auto out = converted(count, 3 - count % 4, [&](std::uint8_t* to) { lookup.convert(pixels, to, isa); });
        EXPECT_EQ(out, rgba_of(expected)) << "isa " << static_cast<int>(isa) << ", " << count << " pixels, palette "
                                          << palette_size;
      }
    }
  }
}

// The premultiplied colours are the rule's for every level, on every path.
TEST(RgbaLookup, SixteenBitColoursFollowTheLevelRule) {
  const std::vector<std::uint32_t> palette = {0xFFFFFFFF, 0x00FF8040, 0x80010203};
  const Rgba16Lookup lookup(palette);
  std::vector<std::uint16_t> pixels;
  std::vector<std::uint32_t> expected;
  for (std::uint32_t level = 0; level < 16; ++level) {
    for (std::uint32_t index = 0; index < 4; ++index) {
      pixels.push_back(static_cast<std::uint16_t>((level << 8) | index));
      const std::uint32_t a = (15 - level) * 17;
      const std::uint32_t c = index >= 1 && index < palette.size() ? palette[index] : 0;
      std::uint32_t colour = a << 24;
      for (unsigned k = 0; k < 3; ++k) colour |= (((c >> (8 * k)) & 0xFF) * (a + 1) >> 8) << (8 * k);
      expected.push_back(colour);
    }
  }
  for (const PixelIsa isa : kIsas) {
    if (!pixel_isa_supported(isa)) continue;
    std::vector<std::uint8_t> out(4 * pixels.size());
    lookup.convert(pixels, out.data(), isa);
    EXPECT_EQ(out, rgba_of(expected)) << "isa " << static_cast<int>(isa);
  }
}

}  // namespace
}  // namespace tamarack::tag
