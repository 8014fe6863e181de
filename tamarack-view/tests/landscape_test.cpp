// The landscape picture: the colour table, RGBA conversion, the whole-image paints, and the
// change tracking (mark-list differences, merging, commits, the incremental repaint).

#include "tamarack/view/landscape.hpp"

#include <gtest/gtest.h>

#include "landscape_support.hpp"

namespace tamarack::view {
namespace {

using testing::collection;
using testing::flat_landscape;
using testing::green_of;
using testing::mark;
using testing::probe_table;
using testing::stamp;

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::size_t i) {
  return {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
}

TEST(LandscapeImage, ColourTableEntriesAreShadeTimes256PlusColour) {
  // Two pixels of palette index 7: one at shade 0, one at 255; and palette index 0.
  const Landscape l = landscape_colour_table(collection(3, 1, {7, 7, 0}, {0, 255, 9}), probe_table());
  ASSERT_EQ(l.colours_rgba.size(), 65536u);
  EXPECT_EQ(l.colours_rgba[65280 + 7], 0xFF12FF07u);
  EXPECT_EQ(l.colours_rgb.size(), 3u * 65536u);
  const auto rgba = paint_landscape_marks_stored(l, {});
  EXPECT_EQ(pixel(rgba, 0), (std::array<std::uint8_t, 4>{7, 0, 0x12, 255}));
  EXPECT_EQ(pixel(rgba, 1), (std::array<std::uint8_t, 4>{7, 255, 0x12, 255}));
  EXPECT_EQ(pixel(rgba, 2), (std::array<std::uint8_t, 4>{0, 9, 0x12, 255}));  // index 0 is opaque too
}

TEST(LandscapeImage, ATableOfOtherSizeReadsItsRgbEntries) {
  // 128 shade levels: shades 0..127 read their entries, brighter ones have none and show black.
  const Landscape l = landscape_colour_table(collection(3, 1, {5, 5, 5}, {1, 127, 128}), probe_table(128));
  EXPECT_EQ(l.colours_rgba.size(), 32768u);
  const auto rgba = paint_landscape_marks_stored(l, {});
  EXPECT_EQ(pixel(rgba, 0), (std::array<std::uint8_t, 4>{5, 1, 0x12, 255}));
  EXPECT_EQ(pixel(rgba, 1), (std::array<std::uint8_t, 4>{5, 127, 0x12, 255}));
  EXPECT_EQ(pixel(rgba, 2), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(LandscapeImage, BuiltFromTheCollectionAndItsShading) {
  tag::LandscapeCollection c = collection(2, 1, {1, 2}, {255, 0}, {{0, 0, 0}, {0xFF00, 0x8000, 0x0100}, {1, 2, 3}});
  std::array<std::uint8_t, 256> remap{};
  remap[1] = 2;
  c.remap = remap;
  tag::LandscapeShadingParams shading;
  shading.split = 0x8000;
  shading.light_colour = {0xFFFF, 0xFFFF, 0xFFFF};
  const Landscape l = build_landscape_image(c, shading);
  EXPECT_EQ(l.colours_rgb, tag::landscape_colours_rgb8(tag::landscape_shading_table(256, c.colours, 3, shading)));
  EXPECT_EQ(l.palette_count, 3u);
  EXPECT_EQ(l.palette[1], (Rgb16{0xFF00, 0x8000, 0x0100}));
  EXPECT_EQ(l.palette[200], (Rgb16{}));
  ASSERT_TRUE(l.remap);
  EXPECT_EQ((*l.remap)[1], 2);
  EXPECT_FALSE(l.blend);
  EXPECT_TRUE(l.stored_shade.empty());
  EXPECT_EQ(l.dirty_count, 0u);
}

TEST(LandscapeImage, ConversionWritesThePartIntoStridedRows) {
  const Landscape l = landscape_colour_table(collection(4, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, std::vector<std::uint8_t>(12, 0)),
                                             probe_table());
  // The shade buffer covers columns 1..3 of rows 1..2; the part is columns 2..3 of row 2.
  const std::vector<std::uint8_t> shade = {10, 11, 12, 20, 21, 22};
  std::vector<std::uint8_t> out(2 * 12, 0xEE);
  landscape_to_rgba(l, {1, 1, 3, 2}, {2, 2, 2, 1}, shade, out, 12);
  EXPECT_EQ(pixel(out, 0), (std::array<std::uint8_t, 4>{10, 21, 0x12, 255}));
  EXPECT_EQ(pixel(out, 1), (std::array<std::uint8_t, 4>{11, 22, 0x12, 255}));
  EXPECT_EQ(pixel(out, 2), (std::array<std::uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));  // between rows: untouched
}

TEST(LandscapeImage, EveryPixelOfAPartReadsItsOwnEntry) {
  // Widths around the 16-pixel blocks of the conversion, at offsets that leave them unaligned.
  testing::TestRng rng(77);
  const std::uint32_t w = 75, h = 9;
  std::vector<std::uint8_t> colour(w * h), shade(w * h);
  for (auto& c : colour) c = static_cast<std::uint8_t>(rng.next());
  for (auto& s : shade) s = static_cast<std::uint8_t>(rng.next());
  const Landscape l = landscape_colour_table(collection(w, h, colour, shade), probe_table());
  for (const PixelRect part : {PixelRect{0, 0, 75, 9}, PixelRect{3, 2, 41, 5}, PixelRect{70, 8, 5, 1},
                               PixelRect{1, 1, 32, 1}, PixelRect{2, 0, 16, 3}, PixelRect{5, 4, 15, 2}}) {
    std::vector<std::uint8_t> out(std::size_t{part.width} * part.height * 4);
    landscape_to_rgba(l, {0, 0, w, h}, part, shade, out, std::size_t{part.width} * 4);
    for (std::uint32_t j = 0; j < part.height; ++j) {
      for (std::uint32_t k = 0; k < part.width; ++k) {
        const std::size_t at = std::size_t{part.y + j} * w + part.x + k;
        ASSERT_EQ(pixel(out, j * part.width + k), (std::array<std::uint8_t, 4>{colour[at], shade[at], 0x12, 255}))
            << part.x << "," << part.y << " " << part.width << ": " << k << "," << j;
      }
    }
  }
}

TEST(LandscapeImage, PaintsMarksDarkeningFirstThenLight) {
  Landscape l = flat_landscape(4, 1, 3, 200);
  const auto full = stamp({255});
  // A quarter-strength stamp of 255 has value (3969 * 63) >> 12 = 61. Listed last = painted
  // first: the Darken takes 200 to (194 * 200) >> 8 = 151, then the Min lowers pixel 1 to 150
  // (the other order would give 113); the Lighten comes after all darkening.
  const std::vector<LandscapeMark> marks = {
      mark(MarkKind::Lighten, 0, 0, 1, 1, full, 16384),
      mark(MarkKind::Min, 64, 0, 1, 1, stamp({150})),
      mark(MarkKind::Darken, 0, 0, 2, 1, stamp({255, 255}), 16384),
  };
  const auto rgba = paint_landscape_marks_stored(l, marks);
  EXPECT_EQ(green_of(rgba), (std::vector<std::uint8_t>{212, 150, 200, 200}));
}

TEST(LandscapeImage, WholeImagePaintsAndWhatTheyKeep) {
  Landscape l = flat_landscape(8, 8, 4, 100);
  const std::vector<LandscapeMark> marks = {mark(MarkKind::Min, 64 * 2, 64 * 3, 1, 1, stamp({7}))};
  // No marks: the base planes converted.
  EXPECT_EQ(green_of(paint_landscape_marks_stored(l, {})), std::vector<std::uint8_t>(64, 100));

  const auto stored = paint_landscape_marks_stored(l, marks);
  const auto part = render_landscape_rect(l, {2, 3, 2, 2}, marks);
  EXPECT_EQ(green_of(part), (std::vector<std::uint8_t>{7, 100, 100, 100}));
  EXPECT_TRUE(render_landscape_rect(l, {2, 3, 0, 2}, marks).empty());
  EXPECT_TRUE(l.stored_shade.empty());
  EXPECT_TRUE(l.work.shade_rect.empty());

  // Pixel edits before the first full paint set no dirty bits; afterwards they do, and a full
  // paint clears them.
  l.stored_shade.assign(64, 0);
  l.dirty_bits = {0x5};
  l.dirty_count = 2;
  const auto full = paint_landscape_marks(l, marks);
  EXPECT_EQ(full, stored);
  EXPECT_EQ(l.stored_shade.size(), 64u);
  EXPECT_EQ(l.stored_shade[3 * 8 + 2], 7);
  EXPECT_EQ(l.dirty_bits, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(l.dirty_count, 0u);
  EXPECT_EQ(l.work.shade_rect.size(), 64u);  // the work state went back into the landscape
  EXPECT_TRUE(l.work.rgba.empty());
}

// ---- change tracking ----

struct DiffCase {
  const char* what;
  std::vector<LandscapeMark> before;
  std::vector<LandscapeMark> after;
  std::vector<PixelRect> want;
};

TEST(LandscapeTracking, MarkListDifferences) {
  const auto px = stamp({9, 9, 9, 9});
  const LandscapeMark a = mark(MarkKind::Darken, 0, 0, 2, 2, px);
  const LandscapeMark b = mark(MarkKind::Darken, 64 * 10, 0, 2, 2, px);
  const LandscapeMark c = mark(MarkKind::Darken, 64 * 20, 64 * 5, 2, 2, px);
  LandscapeMark b_twin = b;
  b_twin.pixels = stamp({9, 9, 9, 9});  // equal by content
  LandscapeMark b_weaker = b;
  b_weaker.intensity = 100;
  const LandscapeMark outside = mark(MarkKind::Darken, 64 * 500, 0, 2, 2, px);
  const PixelRect fa{0, 0, 2, 2}, fb{10, 0, 2, 2}, fc{20, 5, 2, 2};
  const DiffCase cases[] = {
      {"identical lists", {a, b, c}, {a, b_twin, c}, {}},
      {"appended at the end", {a, b}, {a, b, c}, {fc}},
      {"removed from the middle", {a, b, c}, {a, c}, {fb}},
      {"changed in the middle", {a, b, c}, {a, b_weaker, c}, {fb, fb}},
      {"swapped", {a, b}, {b, a}, {fa, fb, fb, fa}},
      {"moved out of order among others", {a, b, c}, {c, a, b_weaker}, {fa, fb, fc, fc, fa, fb}},
      {"one matched in order, one new", {a, c}, {b, a, c}, {fb}},
      {"outside the landscape", {a}, {a, outside}, {}},
      {"from nothing", {}, {a, b}, {fa, fb}},
      {"to nothing", {a, b}, {}, {fa, fb}},
      {"a repeated mark", {a, a}, {a, a, a}, {fa}},
  };
  MarkDiffScratch scratch;
  for (const DiffCase& k : cases) {
    std::vector<PixelRect> out = {PixelRect{99, 99, 1, 1}};  // appended to, never replaced
    diff_landscape_marks(k.before, k.after, 64, 64, scratch, out);
    std::vector<PixelRect> want = {PixelRect{99, 99, 1, 1}};
    want.insert(want.end(), k.want.begin(), k.want.end());
    EXPECT_EQ(out, want) << k.what;
  }
}

TEST(LandscapeTracking, MergingNeighbours) {
  struct Case {
    const char* what;
    std::vector<PixelRect> rects;
    std::vector<PixelRect> want;
  };
  const Case cases[] = {
      {"stacked with a gap of 2 rows", {{0, 12, 10, 10}, {0, 0, 10, 10}}, {{0, 0, 10, 22}}},
      {"a gap of 10 rows is not below the bottom + 4", {{0, 0, 10, 10}, {0, 20, 10, 10}}, {{0, 0, 10, 10}, {0, 20, 10, 10}}},
      {"empty ones are dropped", {{5, 5, 0, 3}, {1, 1, 2, 0}, {3, 3, 1, 1}}, {{3, 3, 1, 1}}},
      {"side by side", {{10, 0, 5, 5}, {0, 0, 10, 5}}, {{0, 0, 15, 5}}},
      {"the union would waste too much", {{0, 0, 10, 10}, {30, 2, 10, 10}}, {{0, 0, 10, 10}, {30, 2, 10, 10}}},
      // Exactly 96 spare pixels: union 10 x 79 = 790 = 100 + 9 x 66 + 96.
      {"the waste limit is inclusive", {{0, 0, 10, 10}, {0, 13, 9, 66}}, {{0, 0, 10, 79}}},
      {"one pixel more is refused", {{0, 0, 10, 10}, {0, 13, 9, 67}}, {{0, 0, 10, 10}, {0, 13, 9, 67}}},
      {"absorbed ones are skipped and the grown one looks on",
       {{0, 0, 10, 10}, {0, 10, 10, 10}, {0, 20, 10, 10}, {50, 50, 1, 1}},
       {{0, 0, 10, 30}, {50, 50, 1, 1}}},
      {"contained", {{0, 0, 10, 10}, {2, 2, 3, 3}}, {{0, 0, 10, 10}}},
  };
  for (const Case& k : cases) {
    std::vector<PixelRect> rects = k.rects;
    merge_changed_rects(rects);
    EXPECT_EQ(rects, k.want) << k.what;
  }
}

TEST(LandscapeTracking, BoundingBox) {
  EXPECT_EQ(rects_bounding_box({}), std::nullopt);
  const std::vector<PixelRect> rects = {{5, 6, 2, 2}, {1, 9, 1, 4}, {3, 3, 1, 1}};
  EXPECT_EQ(rects_bounding_box(rects), (PixelRect{1, 3, 6, 10}));
}

TEST(LandscapeTracking, Commits) {
  Landscape l = flat_landscape(8, 4, 1, 50);
  std::vector<std::uint8_t> same(6, 50);
  // Before the first full paint the whole rectangle counts and nothing is stored.
  EXPECT_EQ(commit_shade_rect(l, {1, 1, 3, 2}, same), (PixelRect{1, 1, 3, 2}));
  EXPECT_TRUE(l.stored_shade.empty());

  paint_landscape_marks(l, {});
  EXPECT_EQ(commit_shade_rect(l, {1, 1, 3, 2}, same), std::nullopt);
  EXPECT_EQ(commit_shade_rect(l, {1, 1, 3, 0}, {}), std::nullopt);

  std::vector<std::uint8_t> changed = same;
  changed[0] = 9;  // (1, 1)
  changed[5] = 8;  // (3, 2)
  EXPECT_EQ(commit_shade_rect(l, {1, 1, 3, 2}, changed), (PixelRect{1, 1, 3, 2}));
  EXPECT_EQ(l.stored_shade[1 * 8 + 1], 9);
  EXPECT_EQ(l.stored_shade[2 * 8 + 3], 8);
  EXPECT_EQ(commit_shade_rect(l, {1, 1, 3, 2}, changed), std::nullopt);  // now stored

  // One dirty bit reports its single pixel even where the shade is unchanged.
  l.dirty_bits.assign(1, 0);
  l.dirty_bits[0] |= std::uint64_t{1} << (2 * 8 + 2);
  l.dirty_bits[0] |= std::uint64_t{1} << 63;  // outside the rectangle: stays
  l.dirty_count = 2;
  EXPECT_EQ(commit_shade_rect(l, {1, 1, 3, 2}, changed), (PixelRect{2, 2, 1, 1}));
  EXPECT_EQ(l.dirty_count, 1u);
  EXPECT_EQ(l.dirty_bits[0], std::uint64_t{1} << 63);

  // A differing byte and a dirty bit on different rows: the report spans both.
  changed[1] = 7;  // (2, 1)
  l.dirty_bits[0] |= std::uint64_t{1} << (2 * 8 + 3);
  ++l.dirty_count;
  EXPECT_EQ(commit_shade_rect(l, {1, 1, 3, 2}, changed), (PixelRect{2, 1, 2, 2}));
  // Bits past the end of the bit array count as clear.
  l.dirty_bits.clear();
  l.dirty_count = 1;
  EXPECT_EQ(commit_shade_rect(l, {1, 1, 3, 2}, changed), std::nullopt);
}

// Collects the sink's writes into a picture of the whole landscape, through rows padded to 256
// bytes as the texture upload does.
class PictureSink : public LandscapeSink {
 public:
  explicit PictureSink(const Landscape& l, std::vector<std::uint8_t> start)
      : width_(l.width), picture(std::move(start)) {}

  void changed(const PixelRect& rect, const LandscapeRectWriter& writer) override {
    rects.push_back(rect);
    const std::size_t stride = (std::size_t{rect.width} * 4 + 255) / 256 * 256;
    rows_.assign(stride * rect.height, 0);
    writer.write(rows_, stride);
    for (std::uint32_t j = 0; j < rect.height; ++j) {
      std::copy_n(rows_.begin() + static_cast<std::ptrdiff_t>(j * stride), std::size_t{rect.width} * 4,
                  picture.begin() + static_cast<std::ptrdiff_t>((std::size_t{rect.y + j} * width_ + rect.x) * 4));
    }
  }

  std::uint32_t width_;
  std::vector<std::uint8_t> picture;
  std::vector<PixelRect> rects;

 private:
  std::vector<std::uint8_t> rows_;
};

TEST(LandscapeTracking, AnEmptyPendingListRepaintsNothing) {
  Landscape l = flat_landscape(8, 8, 1, 50);
  paint_landscape_marks(l, {});
  l.work.primary_list = {1, 2, 3};
  PictureSink sink(l, {});
  std::vector<PixelRect> pending = {{1, 1, 0, 4}};
  repaint_landscape_rects(l, pending, {}, nullptr, sink);
  EXPECT_TRUE(sink.rects.empty());
  EXPECT_EQ(l.work.primary_list, (std::vector<std::uint32_t>{1, 2, 3}));
}

// Secondary marks: listed by the caller's own bins.
class Secondary : public SecondaryMarkSource {
 public:
  explicit Secondary(std::vector<LandscapeMark> marks, std::uint32_t width, std::uint32_t height)
      : marks_(std::move(marks)) {
    bin_landscape_marks(bins_, marks_, width, height, std::nullopt);
  }
  const MarkBins& bins() const override { return bins_; }
  LandscapeMark mark(std::uint32_t index) const override { return marks_[index]; }

 private:
  std::vector<LandscapeMark> marks_;
  MarkBins bins_;
};

TEST(LandscapeTracking, RepaintPaintsSecondaryMarksBetweenPrimaryDarkeningAndLight) {
  Landscape l = flat_landscape(8, 8, 1, 200);
  const auto full = stamp({255});
  paint_landscape_marks(l, {});
  PictureSink sink(l, paint_landscape_marks_stored(l, {}));
  const std::vector<LandscapeMark> primary = {mark(MarkKind::Lighten, 0, 0, 1, 1, full, 16384),  // +61
                                              mark(MarkKind::Min, 64, 0, 1, 1, stamp({90}))};
  // Secondary: a Min of 80 on pixel 0 (after the primary darkening, before any light) and a
  // Lighten on pixel 1 (after the primary light).
  const Secondary secondary({mark(MarkKind::Min, 0, 0, 1, 1, stamp({80})), mark(MarkKind::Lighten, 64, 0, 1, 1, full, 16384)},
                            8, 8);
  std::vector<PixelRect> pending = {{0, 0, 2, 1}};
  repaint_landscape_rects(l, pending, primary, &secondary, sink);
  EXPECT_TRUE(pending.empty());
  ASSERT_EQ(sink.rects, (std::vector<PixelRect>{{0, 0, 2, 1}}));
  EXPECT_EQ(sink.picture[1], 141);      // min(200, 80) + 61
  EXPECT_EQ(sink.picture[4 + 1], 151);  // min(200, 90) + 61
  EXPECT_EQ(l.stored_shade[0], 141);
  EXPECT_EQ(l.stored_shade[1], 151);
}

// Random frames of mark changes and pixel edits: the picture the sink assembles always equals a
// full paint of the current marks.
void run_oracle(std::uint64_t seed) {
  testing::TestRng rng(seed);
  const auto pick = [&](int lo, int hi) { return rng.pick(lo, hi); };
  const std::uint32_t size = 256;
  std::vector<std::uint8_t> colour(size * size), shade(size * size);
  for (auto& c : colour) c = static_cast<std::uint8_t>(pick(0, 15));
  for (auto& s : shade) s = static_cast<std::uint8_t>(pick(30, 255));
  std::vector<Rgb16> palette(16);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {static_cast<std::uint16_t>(i * 4000), static_cast<std::uint16_t>(65535 - i * 3000),
                  static_cast<std::uint16_t>((i * 7919) & 0xFFFF)};
  }
  tag::LandscapeCollection c = testing::collection(size, size, colour, shade, palette);
  std::array<std::uint8_t, 256> remap{};
  for (std::size_t i = 0; i < 256; ++i) remap[i] = static_cast<std::uint8_t>((i + 3) % 16);
  c.remap = remap;
  Landscape l = landscape_colour_table(c, probe_table());

  std::vector<MarkPixels> stamps;
  for (int i = 0; i < 6; ++i) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pick(1, 30 * 30)));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(pick(0, 255));
    stamps.push_back(stamp(std::move(bytes)));
  }
  const auto random_mark = [&] {
    const MarkKind kinds[] = {MarkKind::Darken, MarkKind::Darken, MarkKind::Lighten, MarkKind::Min};
    const auto w = static_cast<std::int16_t>(pick(1, 30));
    return mark(kinds[pick(0, 3)], pick(-20 * 64, 260 * 64), pick(-20 * 64, 260 * 64), w,
                static_cast<std::int16_t>(pick(1, 30)), stamps[static_cast<std::size_t>(pick(0, 5))],
                static_cast<std::uint16_t>(pick(0, 65535)), static_cast<std::int16_t>(w + pick(-1, 2)));
  };
  std::vector<LandscapeMark> marks(20);
  for (auto& m : marks) m = random_mark();

  PictureSink sink(l, paint_landscape_marks(l, marks));
  MarkDiffScratch scratch;
  std::vector<PixelRect> pending;
  const LandscapeRandom random = [&] { return rng.next(); };
  StainBitmap stain;
  stain.width = 5;
  stain.height = 4;
  stain.origin_x = 2;
  stain.origin_y = 1;
  stain.indices = {0, 1, 2, 3, 0, 4, 5, 6, 7, 8, 0, 0, 9, 9, 9, 1, 2, 3, 4, 0};
  stain.companion = {0, 10, 255, 90, 3, 0, 0, 0};
  ColourRemap stain_remap{};
  for (std::size_t i = 0; i < 256; ++i) stain_remap[i] = static_cast<std::uint8_t>(i % 16);
  const PixelProtect protect = [](std::int32_t x, std::int32_t y) { return (x + y) % 7 == 0; };

  for (int frame = 0; frame < 60; ++frame) {
    std::vector<LandscapeMark> next = marks;
    for (int edits = pick(0, 4); edits > 0; --edits) {
      switch (pick(0, 5)) {
        case 0: next.insert(next.begin() + pick(0, static_cast<int>(next.size())), random_mark()); break;
        case 1:
          if (!next.empty()) next.erase(next.begin() + pick(0, static_cast<int>(next.size()) - 1));
          break;
        case 2:
          if (next.size() > 1) std::swap(next[static_cast<std::size_t>(pick(0, static_cast<int>(next.size()) - 1))], next.back());
          break;
        case 3:
          if (!next.empty()) next[static_cast<std::size_t>(pick(0, static_cast<int>(next.size()) - 1))].x += pick(-100, 100);
          break;
        case 4:
          if (!next.empty()) next[static_cast<std::size_t>(pick(0, static_cast<int>(next.size()) - 1))].intensity ^= 0x1111;
          break;
        default: break;
      }
    }
    diff_landscape_marks(marks, next, size, size, scratch, pending);
    for (int edits = pick(0, 3); edits > 0; --edits) {
      const std::int32_t x = pick(-10 * 64, 270 * 64), y = pick(-10 * 64, 270 * 64);
      std::optional<PixelRect> touched;
      switch (pick(0, 2)) {
        case 0: touched = stamp_sprite_on_landscape(l, stain, stain_remap, x, y, pick(0, 1) == 1, pick(0, 1) == 1, protect); break;
        case 1: touched = remap_landscape_pixel(l, x, y, protect, random); break;
        default: touched = darken_landscape_pixel_80(l, x, y, random); break;
      }
      if (touched) pending.push_back(*touched);
    }
    marks = std::move(next);
    repaint_landscape_rects(l, pending, marks, nullptr, sink);
    ASSERT_EQ(sink.picture, paint_landscape_marks_stored(l, marks)) << "frame " << frame;
  }
}

void run_oracles(bool avx2) {
  const bool had = set_landscape_avx2(avx2);
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    run_oracle(seed);
  }
  set_landscape_avx2(had);
}

TEST(LandscapeTracking, IncrementalRepaintMatchesAFullPaint) { run_oracles(true); }
TEST(LandscapeTracking, IncrementalRepaintMatchesAFullPaintWithoutAvx2) { run_oracles(false); }

}  // namespace
}  // namespace tamarack::view
