// Cell light from the baked shading: blocks and their sampling, the sRGB table, channel means,
// the texels against sums worked here, the skipped cases (short shading tables included), and
// the log lines.

#include "tamarack/render/water/cells.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "log_capture.hpp"

namespace tamarack::render::water {
namespace {

TEST(WaterCellBlocks, BlocksAndSampling) {
  struct Case {
    std::uint32_t i, j, w, h, wp, hp;
    WaterCellBlock block;
  };
  const Case cases[] = {
      {0, 0, 4, 2, 10, 2, {0, 2, 0, 1, 1}},     // narrower than 4 pixels: every pixel
      {3, 1, 4, 2, 10, 2, {7, 10, 1, 2, 1}},
      {1, 0, 2, 1, 20, 5, {10, 20, 0, 5, 2}},   // a quarter of the width
      {2, 2, 3, 3, 3, 3, {2, 3, 2, 3, 1}},      // one pixel a cell
      {0, 0, 1, 1, 17, 1, {0, 17, 0, 1, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(water_cell_block(c.i, c.j, c.w, c.h, c.wp, c.hp), c.block) << c.i << "," << c.j << " of " << c.w;
  }
}

float srgb_reference(int v) {
  const double f = v / 255.0;
  return static_cast<float>(f <= 0.04045 ? f / 12.92 : std::pow((f + 0.055) / 1.055, 2.4));
}

TEST(WaterCellBlocks, SrgbTableAndChannelMeans) {
  const auto table = srgb_decode_table(0, 255);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table.front(), 0.0f);
  EXPECT_FLOAT_EQ(table.back(), 1.0f);
  EXPECT_FLOAT_EQ(table[10], 10.0f / 255.0f / 12.92f);  // the linear branch
  EXPECT_FLOAT_EQ(table[11], srgb_reference(11));
  EXPECT_EQ(srgb_decode_table(200, 202), (std::vector<float>{table[200], table[201], table[202]}));

  const std::vector<std::uint8_t> rgba{255, 0, 10, 1, 0, 0, 20, 3};
  const auto means = channel_means(rgba, 0, 4, 2);
  ASSERT_EQ(means.size(), 4u);
  EXPECT_FLOAT_EQ(means[0], 255.0f / 2.0f / 127.5f);
  EXPECT_FLOAT_EQ(means[1], 0.0f);
  EXPECT_FALSE(std::signbit(means[1]));
  EXPECT_FLOAT_EQ(means[2], 30.0f / 2.0f / 127.5f);
  EXPECT_EQ(channel_means(rgba, 1, 3, 1).size(), 2u);
}

// Shading tables of `levels` levels: entry (level, index) = (level, index, 255 − level).
std::vector<std::uint8_t> shading_tables(std::size_t bytes) {
  std::vector<std::uint8_t> t(bytes);
  for (std::size_t k = 0; k < bytes; ++k) {
    const std::size_t level = k / 768;
    const std::size_t channel = k % 3;
    const std::size_t index = (k % 768) / 3;
    t[k] = static_cast<std::uint8_t>(channel == 0 ? level : channel == 1 ? index : 255 - level);
  }
  return t;
}

TEST(WaterCellLight, TexelsAgainstLinearSums) {
  // Two cells of 4 × 2 pixels each.
  const std::vector<std::uint8_t> colour{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<std::uint8_t> shade(16, 127);
  for (std::size_t p = 0; p < 16; ++p) {
    if (p % 8 >= 4) shade[p] = static_cast<std::uint8_t>(200 + p);  // the second cell is brighter in red
  }
  const auto tables = shading_tables(256 * 768);
  const WaterCellsLandscape landscape{8, 2, colour, shade, tables};
  const auto texels = build_water_cell_light(2, 1, landscape, 32768);  // reference level 127
  ASSERT_TRUE(texels.has_value());
  ASSERT_EQ(texels->size(), 8u);
  // The first cell is lit at the reference level: 128 in every channel.
  EXPECT_EQ((std::vector<std::uint8_t>(texels->begin(), texels->begin() + 4)), (std::vector<std::uint8_t>{128, 128, 128, 255}));
  double red = 0.0;
  double red_ref = 0.0;
  double blue = 0.0;
  double blue_ref = 0.0;
  for (std::size_t p = 0; p < 16; ++p) {
    if (p % 8 < 4) continue;
    red += srgb_reference(shade[p]);
    red_ref += srgb_reference(127);
    blue += srgb_reference(255 - shade[p]);
    blue_ref += srgb_reference(128);
  }
  EXPECT_EQ((*texels)[4], static_cast<std::uint8_t>(std::min(std::round(red / red_ref * 127.5), 255.0)));
  EXPECT_EQ((*texels)[5], 128);
  EXPECT_EQ((*texels)[6], static_cast<std::uint8_t>(std::round(blue / blue_ref * 127.5)));
  EXPECT_EQ((*texels)[7], 255);
  // Full reference light uses level 255, whose red is 255: the first cell is darker.
  const auto full = build_water_cell_light(2, 1, landscape, 65536);
  ASSERT_TRUE(full.has_value());
  EXPECT_LT((*full)[0], 128);
  // A dark reference (red 0 at level 0) gives 128 for that channel.
  const auto dark = build_water_cell_light(2, 1, landscape, 0);
  ASSERT_TRUE(dark.has_value());
  EXPECT_EQ((*dark)[0], 128);
  EXPECT_EQ((*dark)[4], 128);
}

TEST(WaterCellLight, SkippedWhenInputsFallShort) {
  const std::vector<std::uint8_t> colour(16, 0);
  const std::vector<std::uint8_t> low_shade(16, 80);
  std::vector<std::uint8_t> index_86(16, 0);
  index_86[5] = 86;
  const std::vector<std::uint8_t> shade_85(16, 85);
  std::vector<std::uint8_t> shade_90(16, 80);
  shade_90[3] = 90;
  const auto full = shading_tables(256 * 768);
  const auto short_tables = shading_tables(65536);  // 85 levels and a third
  const std::vector<std::uint8_t> few(15, 0);
  struct Case {
    const char* name;
    std::uint32_t cells_wide, cells_high;
    WaterCellsLandscape landscape;
    std::uint32_t reference_light;
    bool built;
  };
  const std::uint32_t level_80 = 80u * 65536u / 255u + 1;
  const Case cases[] = {
      {"full tables", 2, 1, {8, 2, colour, low_shade, full}, 65536, true},
      {"short tables, levels inside", 2, 1, {8, 2, colour, low_shade, short_tables}, level_80, true},
      {"short tables, full reference level", 2, 1, {8, 2, colour, low_shade, short_tables}, 65536, false},
      {"short tables, a pixel's level past the end", 2, 1, {8, 2, colour, shade_90, short_tables}, level_80, false},
      {"short tables, level 85 index 86 past the end", 2, 1,
       {8, 2, index_86, shade_85, short_tables}, level_80, false},
      {"tables under 65536 bytes", 2, 1, {8, 2, colour, low_shade, std::span(full).first(65535)}, level_80, false},
      {"no cells", 0, 1, {8, 2, colour, low_shade, full}, 65536, false},
      {"landscape narrower than the grid", 9, 1, {8, 2, colour, low_shade, full}, 65536, false},
      {"short colour plane", 2, 1, {8, 2, few, low_shade, full}, 65536, false},
      {"short shade plane", 2, 1, {8, 2, colour, few, full}, 65536, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_water_cell_light(c.cells_wide, c.cells_high, c.landscape, c.reference_light).has_value(), c.built)
        << c.name;
  }
}

TEST(WaterCellLight, LogsMeansUnderTheWaterAndOnTheShore) {
  // 6 × 1 cells: water at column 0; columns 1 and 2 are shore, the rest too far.
  std::vector<tag::MeshCell> cells(6);
  cells[0].values[2] = 0x1000;
  std::vector<std::uint8_t> texels;
  for (std::uint8_t v : {255, 51, 102, 0, 0, 0}) texels.insert(texels.end(), {v, 128, 0, 255});
  testing::LogCapture capture;
  log_water_cell_light(texels, cells, 6, 1);
  const auto lines = capture.lines("tamarack_render::water::cells");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "tamarack_render::water::cells --water enhanced: mean light on the cells from the baked shading "
                      "[0.533, 1.004, 0.000]");
  EXPECT_EQ(lines[1], "tamarack_render::water::cells --water enhanced: baked light under the water [2.000, 1.004, "
                      "0.000] (1 cells), on the dry shore within 2 cells [0.600, 1.004, 0.000] (2 cells)");
}

// A map of w × h cells over one RGBA pixel per cell, with the given water cells: (index, depth
// in 512ths of a cell, colour).
struct PondCell {
  std::uint32_t index;
  std::int16_t depth;
  std::array<std::uint8_t, 3> colour;
};

std::vector<std::uint8_t> map_colours(std::uint32_t w, std::uint32_t h, std::vector<PondCell> water, double radius) {
  std::vector<tag::MeshCell> cells(std::uint64_t{w} * h);
  std::vector<std::uint8_t> image(cells.size() * 4, 7);  // dry pixels must not count
  for (const auto& c : water) {
    cells[c.index].values[0] = 100;
    cells[c.index].values[2] = 0x800;
    cells[c.index].values[4] = static_cast<std::uint16_t>(100 + c.depth);
    std::copy(c.colour.begin(), c.colour.end(), image.begin() + c.index * 4);
  }
  auto texels = build_water_map_colours(cells, w, h, image, w, h, radius);
  EXPECT_TRUE(texels.has_value());
  return texels.value_or(std::vector<std::uint8_t>{});
}

std::vector<std::uint8_t> rgba_row(std::initializer_list<std::array<std::uint8_t, 3>> colours) {
  std::vector<std::uint8_t> out;
  for (const auto& c : colours) out.insert(out.end(), {c[0], c[1], c[2], 255});
  return out;
}

TEST(WaterMapColours, WeightedWindowsAndFilling) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::vector<PondCell> water;
    double radius;
    std::vector<std::uint8_t> texels;
  };
  const std::array<std::uint8_t, 3> red{100, 0, 0};
  const std::array<std::uint8_t, 3> green{0, 200, 0};
  const Case cases[] = {
      // depth 1 weighs 1, depth 0.5 weighs 0.25; a radius below 1 is a 3 × 3 window
      {"weights", 3, 1, {{0, 512, red}, {2, 256, green}}, 0.0, rgba_row({red, {80, 40, 0}, green})},
      // 2.5 rounds to 3: every cell sees both
      {"radius 2.5", 5, 1, {{0, 512, red}, {4, 256, green}}, 2.5,
       rgba_row({red, {80, 40, 0}, {80, 40, 0}, {80, 40, 0}, green})},
      // shallower than 0.02 cells and media below ground both weigh 0.02²
      {"shallow", 3, 1, {{0, 5, red}, {2, -512, green}}, 1.0, rgba_row({red, {50, 100, 0}, green})},
      // the middle texel is equally near both: the lower column wins
      {"row tie", 5, 1, {{0, 512, red}, {4, 512, green}}, 1.0, rgba_row({red, red, red, green, green})},
      // the middle row is equally near both: the lower row wins
      {"column tie", 1, 5, {{0, 512, red}, {4, 512, green}}, 1.0, rgba_row({red, red, red, green, green})},
      // rows without water nearby copy the nearest coloured row, after the row fill
      {"far rows", 3, 4, {{0, 512, red}}, 1.0,
       rgba_row({red, red, red, red, red, red, red, red, red, red, red, red})},
      // no water: everything stays empty
      {"dry", 2, 1, {}, 1.0, std::vector<std::uint8_t>(8, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(map_colours(c.w, c.h, c.water, c.radius), c.texels) << c.name;
}

TEST(WaterMapColours, SampledBlockAndSkippedInputs) {
  // One cell over 8 × 1 pixels: every second pixel is sampled (0, 20, 40, 60 → 30).
  std::vector<tag::MeshCell> cells(1);
  cells[0].values[2] = 0x1000;
  cells[0].values[4] = 512;
  std::vector<std::uint8_t> image;
  for (std::uint8_t x = 0; x < 8; ++x) image.insert(image.end(), {static_cast<std::uint8_t>(x * 10), 9, 0, 0});
  EXPECT_EQ(build_water_map_colours(cells, 1, 1, image, 8, 1, 1.0), rgba_row({{30, 9, 0}}));
  // short colour image, landscape narrower or lower than the grid
  EXPECT_FALSE(build_water_map_colours(cells, 1, 1, std::span(image).first(31), 8, 1, 1.0));
  std::vector<tag::MeshCell> two(2);
  EXPECT_FALSE(build_water_map_colours(two, 2, 1, image, 1, 8, 1.0));
  EXPECT_FALSE(build_water_map_colours(two, 1, 2, image, 8, 1, 1.0));
}

TEST(WaterLightDirection, AcceptedFitFallbackOrOff) {
  const view::LightFit good{100, {0.6f, 0.8f, 0.0f}, 0.9f, 5.0f};
  const char* fitted =
      "--water enhanced: light fitted to the baked shading: render-space direction [{}] (elevation {} deg, map azimuth "
      "{} deg), R2 {}, shading spread {} levels, {} dry cells: {}";
  struct Case {
    const char* name;
    std::optional<view::LightFit> fit;
    std::optional<std::array<double, 2>> fallback;
    std::optional<std::array<float, 3>> direction;
    std::string message;
  };
  const std::string shared = "poor fit or flat shading: the shared direction [-0.866, 0.500, 0.000] (light_fallback)";
  const std::string off = "poor fit or flat shading, directional highlights off";
  const std::array<float, 3> fallback_dir{static_cast<float>(-std::cos(std::numbers::pi / 6)), 0.5f, 0.0f};
  auto with = [](view::LightFit f, auto change) {
    change(f);
    return f;
  };
  const Case cases[] = {
      {"accepted", good, std::nullopt, good.direction,
       fmt::format(fmt::runtime(fitted), "0.600, 0.800, 0.000", "53.1", "180.0", "0.900", "5.0", 100,
                   "the fitted direction")},
      {"flat shading", with(good, [](auto& f) { f.r_squared = 0.99f, f.spread = 1.5f; }), std::array{30.0, 0.0},
       fallback_dir,
       fmt::format(fmt::runtime(fitted), "0.600, 0.800, 0.000", "53.1", "180.0", "0.990", "1.5", 100, shared)},
      {"poor R2", with(good, [](auto& f) { f.r_squared = 0.4f; }), std::array{30.0, 0.0}, fallback_dir,
       fmt::format(fmt::runtime(fitted), "0.600, 0.800, 0.000", "53.1", "180.0", "0.400", "5.0", 100, shared)},
      {"below the horizon", with(good, [](auto& f) { f.direction = {0.0f, -0.1f, 0.5f}; }), std::nullopt,
       std::nullopt,
       fmt::format(fmt::runtime(fitted), "0.000, -0.100, 0.500", "-5.7", "90.0", "0.900", "5.0", 100, off)},
      {"no fit", std::nullopt, std::nullopt, std::nullopt,
       "--water enhanced: no light fit (too few dry cells): " + off},
  };
  for (const auto& c : cases) {
    const auto choice = choose_water_light(c.fit, 0.5, c.fallback);
    EXPECT_EQ(choice.message, c.message) << c.name;
    ASSERT_EQ(choice.direction.has_value(), c.direction.has_value()) << c.name;
    if (c.direction) {
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR((*choice.direction)[k], (*c.direction)[k], 1e-6f) << c.name;
    }
  }
  // azimuth 90 points along increasing rows (+z)
  const auto rows = choose_water_light(std::nullopt, 0.5, std::array{0.0, 90.0});
  ASSERT_TRUE(rows.direction);
  EXPECT_NEAR((*rows.direction)[2], 1.0f, 1e-6f);
  EXPECT_NEAR((*rows.direction)[0], 0.0f, 1e-6f);
}

TEST(WaterCellsAboveHalf, ColumnsAndRowsOfTheRange) {
  const std::vector<std::array<float, 4>> cells{
      {0, 0, 0, 0.9f}, {0, 0, 0, 0.5f}, {0, 0, 0, 0.51f}, {0, 0, 0, 1.0f}, {0, 0, 0, -1.0f}, {0, 0, 0, 0.75f}};
  using Pairs = std::vector<std::array<std::uint32_t, 2>>;
  EXPECT_EQ(water_cells_above_half(cells, 0, 6, 2), (Pairs{{0, 0}, {0, 1}, {1, 1}, {1, 2}}));
  EXPECT_EQ(water_cells_above_half(cells, 2, 4, 3), (Pairs{{2, 0}, {0, 1}}));
  EXPECT_TRUE(water_cells_above_half(cells, 1, 2, 3).empty());
  EXPECT_DEATH(water_cells_above_half(cells, 0, 6, 0), "zero width");
  EXPECT_DEATH(water_cells_above_half(cells, 0, 7, 2), "past the cells");
}

}  // namespace
}  // namespace tamarack::render::water
