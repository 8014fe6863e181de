// Marks: footprints, tile bins, the shade painter (scalar, vector and checked paths) and the
// shadow strength of an object's height.

#include <gtest/gtest.h>

#include <cstdlib>

#include "landscape_support.hpp"
#include "tamarack/view/landscape.hpp"

namespace tamarack::view {
namespace {

using testing::mark;
using testing::stamp;

// Paints one mark into a buffer filled with `fill` and returns it.
std::vector<std::uint8_t> painted(const LandscapeMark& m, PixelRect buffer, std::uint8_t fill) {
  std::vector<std::uint8_t> shade(std::size_t{buffer.width} * buffer.height, fill);
  std::vector<std::int16_t> acc;
  paint_landscape_mark(m, shade, buffer, acc);
  return shade;
}

TEST(LandscapeMarks, StampsPaintedIntoSmallShadeBuffers) {
  const auto full = stamp({255});
  struct Case {
    const char* what;
    LandscapeMark mark;
    PixelRect buffer;
    std::uint8_t fill;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      // v = 254, h = 63 * 254, value = (63 * 63 * 254) >> 12 = 246.
      {"full darken drops to the floor of 64", mark(MarkKind::Darken, 0, 0, 1, 1, full), {0, 0, 1, 1}, 200, {64}},
      {"darken never raises a dark pixel", mark(MarkKind::Darken, 0, 0, 1, 1, full), {0, 0, 1, 1}, 50, {50}},
      {"lighten stops at 255", mark(MarkKind::Lighten, 0, 0, 1, 1, full), {0, 0, 1, 1}, 100, {255}},
      {"lighten adds 246 at most", mark(MarkKind::Lighten, 0, 0, 1, 1, full), {0, 0, 1, 1}, 5, {251}},
      // Half intensity: v = (255 * 32768) >> 16 = 127; value = (3969 * 127) >> 12 = 123;
      // t = ((255 - 123) * 200) >> 8 = 103.
      {"half intensity darkens to 103", mark(MarkKind::Darken, 0, 0, 1, 1, full, 32768), {0, 0, 1, 1}, 200, {103}},
      // fx = 32: cell 0 gets 31 * 254 of h, value = (63 * 7874) >> 12 = 121; cell 1 of a
      // [255, 0] stamp gets 32 * 254, value = 125.
      {"a horizontal fraction shifts the stamp right", mark(MarkKind::Lighten, 32, 0, 2, 1, stamp({255, 0})),
       {0, 0, 2, 1}, 0, {121, 125}},
      {"darken skips cells whose own sample is 0", mark(MarkKind::Darken, 32, 0, 2, 1, stamp({255, 0})),
       {0, 0, 2, 1}, 200, {104, 200}},  // t = (134 * 200) >> 8
      // fy = 16: row 0 gets (47 * 16002) >> 12 = 183, row 1 (16 * 16002) >> 12 = 62.
      {"a vertical fraction shifts the stamp down", mark(MarkKind::Lighten, 0, 16, 1, 2, stamp({255, 0})),
       {0, 0, 1, 2}, 0, {183, 62}},
      {"min lowers to the sample and ignores position fractions",
       mark(MarkKind::Min, 64 + 63, 63, 2, 2, stamp({10, 200, 30, 5}), 0), {0, 0, 3, 2}, 100, {100, 10, 100, 100, 30, 5}},
      {"min reads 0 past the stamp's bytes", mark(MarkKind::Min, 0, 0, 2, 2, stamp({10, 200, 30})), {0, 0, 2, 2}, 100,
       {10, 100, 30, 0}},
      {"x of -64 starts at the second stamp column", mark(MarkKind::Min, -64, 0, 2, 1, stamp({10, 20})), {0, 0, 3, 1},
       100, {20, 100, 100}},
      {"the buffer's own position offsets the cells", mark(MarkKind::Min, 5 * 64, 7 * 64, 1, 1, stamp({9})),
       {4, 7, 2, 1}, 100, {100, 9}},
      {"intensity 0 paints nothing", mark(MarkKind::Darken, 0, 0, 1, 1, full, 0), {0, 0, 1, 1}, 200, {200}},
      {"a mark outside the buffer paints nothing", mark(MarkKind::Min, 64 * 9, 0, 1, 1, stamp({0})), {0, 0, 4, 1}, 100,
       {100, 100, 100, 100}},
      {"a zero-size mark paints nothing", mark(MarkKind::Min, 0, 0, 0, 1, stamp({0})), {0, 0, 1, 1}, 100, {100}},
      {"another kind byte paints as darken", mark(static_cast<MarkKind>(7), 0, 0, 1, 1, full), {0, 0, 1, 1}, 200, {64}},
      // A negative stride reads every sample through the checks: row 1 starts before the bytes.
      {"a negative stride reads outside as 0", mark(MarkKind::Min, 0, 0, 2, 2, stamp({1, 2, 3, 4}), 0, -2),
       {0, 0, 2, 2}, 100, {1, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(painted(c.mark, c.buffer, c.fill), c.want);
  }
}

TEST(LandscapeMarks, FootprintsClipToTheLandscape) {
  const auto px = stamp({1});
  struct Case {
    LandscapeMark mark;
    std::optional<PixelRect> want;
  };
  const Case cases[] = {
      {mark(MarkKind::Min, 0, 0, 1, 1, px), PixelRect{0, 0, 1, 1}},
      {mark(MarkKind::Min, 63, 63, 1, 1, px), PixelRect{0, 0, 1, 1}},
      {mark(MarkKind::Min, -64, 0, 2, 3, px), PixelRect{0, 0, 1, 3}},
      {mark(MarkKind::Min, 64 * 14, 64 * 15, 4, 4, px), PixelRect{14, 15, 2, 1}},
      {mark(MarkKind::Min, -128, 0, 2, 1, px), std::nullopt},
      {mark(MarkKind::Min, 64 * 16, 0, 1, 1, px), std::nullopt},
      {mark(MarkKind::Min, 0, 0, -3, 1, px), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mark_footprint(c.mark, 16, 16), c.want) << c.mark.x << "," << c.mark.y;
}

TEST(LandscapeMarks, EqualityComparesStampsByContent) {
  LandscapeMark a = mark(MarkKind::Darken, 10, 20, 2, 1, stamp({1, 2}));
  LandscapeMark b = a;
  b.pixels = stamp({1, 2});
  EXPECT_EQ(a, b);
  b.pixels = stamp({1, 3});
  EXPECT_NE(a, b);
  b = a;
  b.intensity = 1;
  EXPECT_NE(a, b);
  b = a;
  b.pixels = stamp({1, 2, 0});
  EXPECT_NE(a, b);
}

TEST(LandscapeMarks, BinsHoldActiveMarksPerTile) {
  const auto px = stamp(std::vector<std::uint8_t>(100 * 100, 9));
  std::vector<LandscapeMark> marks = {
      mark(MarkKind::Darken, 0, 0, 10, 10, px),              // 0: tile (0, 0)
      mark(MarkKind::Darken, 60 * 64, 0, 10, 10, px),        // 1: tiles (0, 0) and (1, 0)
      mark(MarkKind::Darken, 0, 0, 10, 10, px, 0),           // 2: intensity 0, inactive
      mark(MarkKind::Min, 70 * 64, 70 * 64, 5, 5, px, 0),    // 3: Min is active at intensity 0
      mark(MarkKind::Lighten, 200 * 64, 0, 5, 5, px),        // 4: outside the 128 x 128 landscape
      mark(MarkKind::Lighten, 100 * 64, 100 * 64, 40, 40, px),  // 5: tiles (1, 1), (2, 1), (1, 2), (2, 2)
  };
  MarkBins bins;
  bin_landscape_marks(bins, marks, 128, 128, std::nullopt);
  ASSERT_EQ(bins.items.size(), 6u);
  EXPECT_EQ(bins.columns, 3u);
  EXPECT_EQ(bins.starts.size(), 3u * 3u + 2u);
  EXPECT_TRUE(bins.has_lighten);
  const bool active[] = {true, true, false, true, false, true};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(bins.items[i].active, active[i]) << i;
  EXPECT_EQ(bins.items[5].width, 28u);  // clipped at the right edge

  std::vector<std::uint32_t> out;
  struct Query {
    PixelRect rect;
    std::vector<std::uint32_t> want;
  };
  const Query queries[] = {
      {{0, 0, 64, 64}, {0, 1}},
      {{64, 0, 10, 10}, {1}},
      {{0, 0, 128, 128}, {0, 1, 3, 5}},
      {{65, 65, 64, 63}, {3, 5}},
      {{20, 20, 5, 5}, {}},
      {{0, 0, 0, 5}, {}},
  };
  for (const Query& q : queries) {
    query_mark_bins(bins, q.rect, out);
    EXPECT_EQ(out, q.want) << q.rect.x << "," << q.rect.y << " " << q.rect.width << "x" << q.rect.height;
  }
}

TEST(LandscapeMarks, BinningStopsAtTheEndKindAndHonoursTheFilter) {
  const auto px = stamp({1});
  std::vector<LandscapeMark> marks = {mark(MarkKind::Darken, 0, 0, 1, 1, px), mark(MarkKind::Lighten, 64 * 3, 0, 1, 1, px),
                                      mark(MarkKind::End, 0, 0, 1, 1, px), mark(MarkKind::Darken, 0, 0, 1, 1, px)};
  MarkBins bins;
  bin_landscape_marks(bins, marks, 8, 8, std::nullopt);
  EXPECT_EQ(bins.items.size(), 2u);
  bin_landscape_marks(bins, marks, 8, 8, PixelRect{0, 0, 2, 2});
  ASSERT_EQ(bins.items.size(), 2u);
  EXPECT_TRUE(bins.items[0].active);
  EXPECT_FALSE(bins.items[1].active);
  EXPECT_FALSE(bins.has_lighten);
  bin_landscape_marks(bins, {}, 8, 8, std::nullopt);
  EXPECT_TRUE(bins.contents.empty());
  std::vector<std::uint32_t> out{7};
  query_mark_bins(bins, {0, 0, 8, 8}, out);
  EXPECT_TRUE(out.empty());
}

TEST(LandscapeMarks, ShadowStrengthOfHeight) {
  struct Case {
    std::int32_t height;
    bool fast;
    std::uint8_t modulation;
    std::int16_t phase;
    std::optional<ShadowStrength> want;
  };
  const Case cases[] = {
      {0, false, 0, 0, ShadowStrength{65279, 0}},
      {1023, true, 0, 0, ShadowStrength{63, 0}},
      {1024, true, 0, 0, std::nullopt},
      {3072, false, 0, 0, std::nullopt},
      {-512, false, 0, 0, std::nullopt},
      // 1536 * 65536 / 3072 = 32768; spread = (32768 * 1536) >> 16 = 768; base 32768.
      {1536, false, 0, 0, ShadowStrength{32640, 768}},
      // Below the ground: 65536 - (256 * 65536 >> 9) = 32768.
      {-256, false, 0, 0, ShadowStrength{32640, 0}},
      // q = 65279 >> 8 = 254.
      {0, false, 1, 0x1234, ShadowStrength{static_cast<std::uint16_t>(254 * ~0x12), 0}},
      {0, false, 2, 0x1234, ShadowStrength{254 * 0x12, 0}},
      {0, false, 2, -256, ShadowStrength{static_cast<std::uint16_t>(-254), 0}},
      {0, false, 5, 0x1000, ShadowStrength{static_cast<std::uint16_t>(254 * (255 - ((65535 - 0x800) >> 8))), 0}},
      {0, false, 6, 0x1000, ShadowStrength{static_cast<std::uint16_t>(254 * ((((0x800) + 32767) >> 8) ^ 255)), 0}},
      {0, false, 3, 0x1000, ShadowStrength{65279, 0}},
      // Far outside the 16-bit range the shadow has long faded.
      {100000, false, 0, 0, std::nullopt},
      {-100000, false, 0, 0, std::nullopt},
      {INT32_MIN, true, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shadow_mark_intensity(c.height, c.fast, c.modulation, c.phase), c.want)
        << c.height << " fast " << c.fast << " modulation " << int{c.modulation};
  }
}

// The painting rule cell by cell, straight from its definition.
std::vector<std::uint8_t> reference_paint(const LandscapeMark& m, PixelRect b, std::vector<std::uint8_t> shade) {
  const auto bytes = m.bytes();
  const std::int64_t px = m.x >> 6, py = m.y >> 6, fx = m.x & 63, fy = m.y & 63;
  const auto sample = [&](std::int64_t r, std::int64_t c) -> std::int64_t {
    const std::int64_t i = r * m.stride + c;
    return r < 0 || c < 0 || i < 0 || i >= static_cast<std::int64_t>(bytes.size()) ? 0 : bytes[static_cast<std::size_t>(i)];
  };
  const auto v = [&](std::int64_t r, std::int64_t c) { return (sample(r, c) * m.intensity) >> 16; };
  const auto h = [&](std::int64_t r, std::int64_t c) { return (63 - fx) * v(r, c) + fx * v(r, c - 1); };
  for (std::int64_t r = 0; r < m.height; ++r) {
    for (std::int64_t c = 0; c < m.width; ++c) {
      const std::int64_t x = px + c - b.x, y = py + r - b.y;
      if (x < 0 || y < 0 || x >= b.width || y >= b.height) continue;
      std::uint8_t& cell = shade[static_cast<std::size_t>(y * b.width + x)];
      if (m.kind == MarkKind::Min) {
        cell = static_cast<std::uint8_t>(std::min<std::int64_t>(cell, sample(r, c)));
        continue;
      }
      if (m.intensity == 0) continue;
      const std::int64_t value = (fy * h(r - 1, c) + (63 - fy) * h(r, c)) >> 12;
      if (m.kind == MarkKind::Lighten) {
        cell = static_cast<std::uint8_t>(std::min<std::int64_t>(cell + value, 255));
      } else if (v(r, c) != 0) {
        std::int64_t t = ((255 - value) * cell) >> 8;
        if (t < 65) t = 64;
        cell = static_cast<std::uint8_t>(std::min<std::int64_t>(cell, t));
      }
    }
  }
  return shade;
}

// Random stamps over random buffers: the vector path, the scalar path and the checked path all
// give the rule's bytes.
TEST(LandscapeMarks, EveryPathPaintsTheRule) {
  testing::TestRng rng(1234);
  const auto pick = [&](int lo, int hi) { return rng.pick(lo, hi); };
  const bool had_avx2 = set_landscape_avx2(true);
  for (int round = 0; round < 3000; ++round) {
    const auto w = static_cast<std::int16_t>(pick(1, 40));
    const auto h = static_cast<std::int16_t>(pick(1, 12));
    auto stride = static_cast<std::int16_t>(w + pick(0, 3));
    std::size_t length = static_cast<std::size_t>(stride) * h;
    if (pick(0, 5) == 0) length -= static_cast<std::size_t>(pick(0, static_cast<int>(length)));  // short stamps
    if (pick(0, 20) == 0) stride = static_cast<std::int16_t>(-stride);
    std::vector<std::uint8_t> pixels(length);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(pick(0, 3) == 0 ? 0 : pick(0, 255));
    const MarkKind kinds[] = {MarkKind::Darken, MarkKind::Lighten, MarkKind::Min};
    LandscapeMark m = mark(kinds[pick(0, 2)], pick(-30 * 64, 60 * 64), pick(-10 * 64, 20 * 64), w, h,
                           stamp(std::move(pixels)), static_cast<std::uint16_t>(pick(0, 3) == 0 ? 65535 : pick(0, 65535)),
                           stride);
    const PixelRect b{static_cast<std::uint32_t>(pick(0, 20)), static_cast<std::uint32_t>(pick(0, 8)),
                      static_cast<std::uint32_t>(pick(1, 40)), static_cast<std::uint32_t>(pick(1, 12))};
    std::vector<std::uint8_t> shade(std::size_t{b.width} * b.height);
    for (auto& s : shade) s = static_cast<std::uint8_t>(pick(0, 255));
    const auto want = reference_paint(m, b, shade);
    for (const bool vector : {true, false}) {
      set_landscape_avx2(vector);
      std::vector<std::uint8_t> got = shade;
      std::vector<std::int16_t> acc;
      paint_landscape_mark(m, got, b, acc);
      ASSERT_EQ(got, want) << "round " << round << " vector " << vector;
    }
  }
  set_landscape_avx2(had_avx2);
}

}  // namespace
}  // namespace tamarack::view
