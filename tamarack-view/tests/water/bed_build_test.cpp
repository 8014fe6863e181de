// The whole water bed build on synthetic maps: a textured land with a painted river.

#include "tamarack/view/water/bed.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "water_mesh_support.hpp"

namespace tamarack::view {
namespace {

using testing::TestNoise;
using testing::water_test_at;
using testing::water_test_cell;
using testing::water_test_mesh;

constexpr std::uint32_t kSide = 256;
constexpr std::uint32_t kRiverStart = 100;
constexpr std::uint32_t kRiverEnd = 141;  // exclusive

tag::Rgb16 rgb16(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {static_cast<std::uint16_t>(r << 8 | 0x7F), static_cast<std::uint16_t>(g << 8), static_cast<std::uint16_t>(b << 8)};
}

// Colours: 0..2 pale green-grey land, 3 river blue, 4 white strokes, 5 a second blue.
struct RiverMap {
  tag::LandscapeCollection bitmap;
  tag::Mesh mesh;
  WaterSpans spans;
};

RiverMap river_map(bool textured_river = false) {
  RiverMap map;
  map.bitmap.width = kSide;
  map.bitmap.height = kSide;
  map.bitmap.colours = {rgb16(140, 145, 120), rgb16(150, 156, 130), rgb16(128, 134, 110),
                        rgb16(40, 70, 150),   rgb16(235, 235, 235), rgb16(70, 110, 200)};
  map.bitmap.pixels.assign(kSide * kSide, 0);
  TestNoise noise{2024};
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint8_t c = static_cast<std::uint8_t>(noise.next() % 3);
      if (x >= kRiverStart && x < kRiverEnd) c = textured_river ? static_cast<std::uint8_t>(3 + 2 * (noise.next() % 2)) : 3;
      map.bitmap.pixels[y * kSide + x] = c;
    }
  }
  if (!textured_river) {
    // Short foam strokes, 40 pixels in all.
    for (std::uint32_t y = 30; y < 50; ++y) map.bitmap.pixels[y * kSide + 110] = 4;
    for (std::uint32_t y = 150; y < 170; ++y) map.bitmap.pixels[y * kSide + 128] = 4;
  }
  map.mesh = water_test_mesh(kSide / 8, kSide / 8, water_test_cell(0));
  for (std::uint32_t j = 0; j < kSide / 8; ++j) {
    for (std::uint32_t i = kRiverStart / 8; i < (kRiverEnd + 7) / 8; ++i) {
      water_test_at(map.mesh, i, j) = water_test_cell(-200, 0x0900, static_cast<std::int16_t>(100 + 60 * (i % 4)), 0);
    }
  }
  map.spans.width = kSide;
  map.spans.height = kSide;
  map.spans.rows.assign(kSide, {kRiverStart - 1, kRiverEnd - 1});
  return map;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

TEST(WaterBedBuild, RepaintsThePaintedRiver) {
  const RiverMap map = river_map();
  const auto bed = build_water_bed(map.bitmap, map.mesh, map.spans, kWaterBedSeed);
  ASSERT_TRUE(bed.has_value()) << to_string(bed.error());
  const BedReport& r = bed->report;
  const std::size_t river = (kRiverEnd - kRiverStart) * kSide;
  EXPECT_EQ(r.water_indices, 1u);  // the blue; the 40 white pixels are too few for a water colour
  EXPECT_EQ(r.coverage_px, river);
  EXPECT_EQ(r.paint_px, river);    // the strokes lie inside the paint
  EXPECT_EQ(r.region_px, river);
  EXPECT_EQ(r.tier, 2);            // no strongly coloured ground for the ring test
  EXPECT_EQ(r.allowed, 3u);
  EXPECT_EQ(r.bed_indices, 3u);    // three green window colours: fewer than 8, so all window colours
  EXPECT_GT(r.windows, 63u);
  EXPECT_LE(r.windows, 3000u);

  std::size_t changed = 0;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const std::size_t i = y * kSide + x;
      const std::uint8_t before = map.bitmap.pixels[i];
      const std::uint8_t after = bed->pixels[i];
      changed += before != after ? 1 : 0;
      if (x >= kRiverStart && x < kRiverEnd) {
        EXPECT_LE(after, 2) << x << "," << y;  // every river pixel takes a land colour
      } else if (x + 48 < kRiverStart || x >= kRiverEnd + 48) {
        ASSERT_EQ(after, before) << x << "," << y;  // outside the working box
      }
    }
  }
  EXPECT_EQ(r.changed_px, changed);
  EXPECT_GE(r.changed_px, river);
  EXPECT_EQ(to_string(r).substr(0, 30), "BedReport { water_indices: 1, ");

  // The same inputs and seed give the same bytes; the hash pins them across builds.
  const auto again = build_water_bed(map.bitmap, map.mesh, map.spans, kWaterBedSeed);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->pixels, bed->pixels);
  EXPECT_EQ(again->report, bed->report);
  EXPECT_EQ(fnv1a(bed->pixels), 0xb35de7ec3433fa6aull) << std::hex << fnv1a(bed->pixels);
  const auto other_seed = build_water_bed(map.bitmap, map.mesh, map.spans, 855);
  ASSERT_TRUE(other_seed.has_value());
  EXPECT_NE(other_seed->pixels, bed->pixels);
}

TEST(WaterBedBuild, EachReasonForNoBed) {
  {
    RiverMap map = river_map();
    map.mesh.cell_height = kSide / 8 + 1;
    EXPECT_EQ(build_water_bed(map.bitmap, map.mesh, map.spans, 1), std::unexpected(NoBedReason{NoBedReason::Kind::Size}));
    map = river_map();
    map.bitmap.pixels.pop_back();
    EXPECT_EQ(build_water_bed(map.bitmap, map.mesh, map.spans, 1).error().kind, NoBedReason::Kind::Size);
  }
  {
    RiverMap map = river_map();
    map.spans.rows.clear();
    EXPECT_EQ(build_water_bed(map.bitmap, map.mesh, map.spans, 1).error().kind, NoBedReason::Kind::NoPaint);
  }
  {
    const RiverMap map = river_map(true);
    const auto result = build_water_bed(map.bitmap, map.mesh, map.spans, 1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, NoBedReason::Kind::RealBed);
    EXPECT_GE(result.error().ratio, 0.9f);
    EXPECT_EQ(to_string(result.error()).substr(0, 8), "RealBed(");
  }
  {
    RiverMap map = river_map();
    // Saturated red land gives no window of bed-like ground.
    for (std::size_t k = 0; k < 3; ++k) map.bitmap.colours[k] = rgb16(static_cast<std::uint8_t>(200 + 10 * k), 20, 10);
    EXPECT_EQ(build_water_bed(map.bitmap, map.mesh, map.spans, 1).error().kind, NoBedReason::Kind::NoLibrary);
  }
}

TEST(WaterBedBuild, ReasonsPrintInDebugForm) {
  struct Case {
    NoBedReason reason;
    const char* text;
  };
  for (const Case& c : {Case{{NoBedReason::Kind::Size}, "Size"}, Case{{NoBedReason::Kind::NoPaint}, "NoPaint"},
                        Case{{NoBedReason::Kind::NoLibrary}, "NoLibrary"},
                        Case{{NoBedReason::Kind::RealBed, 1.02f}, "RealBed(1.02)"},
                        Case{{NoBedReason::Kind::RealBed, 1.0f}, "RealBed(1.0)"},
                        Case{{NoBedReason::Kind::RealBed, 250000000.0f}, "RealBed(250000000.0)"},
                        Case{{NoBedReason::Kind::RealBed, 0.9f}, "RealBed(0.9)"}}) {
    EXPECT_EQ(to_string(c.reason), c.text);
  }
  EXPECT_EQ(to_string(BedReport{1, 2, 3, 4, 5, 6, 2, 7, 8}),
            "BedReport { water_indices: 1, paint_px: 2, region_px: 3, coverage_px: 4, changed_px: 5, windows: 6, "
            "tier: 2, allowed: 7, bed_indices: 8 }");
}

}  // namespace
}  // namespace tamarack::view
