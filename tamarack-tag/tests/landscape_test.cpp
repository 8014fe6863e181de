#include "tamarack/tag/landscape.hpp"

#include <gtest/gtest.h>

#include "decode_test_support.hpp"
#include "tamarack/testing/collection_builder.hpp"

namespace tamarack::tag {

using common::Bytes;
namespace {

using testing::LandscapeBuilder;


// Section i holds (row + 2 x column + 16 x i) & 0xFF at each pixel, so every block and its
// orientation can be told apart.
std::vector<std::uint8_t> section(std::size_t i) {
  std::vector<std::uint8_t> block(65536);
  for (std::size_t row = 0; row < 256; ++row) {
    for (std::size_t col = 0; col < 256; ++col) block[row * 256 + col] = static_cast<std::uint8_t>(row + 2 * col + 16 * i);
  }
  return block;
}

LandscapeBuilder with_sections(std::size_t count) {
  LandscapeBuilder b;
  b.colour_count = 2;
  b.colours = {{0x1200, 0x3400, 0x5600}, {0xFFFF, 0x0001, 0x8000}};
  for (std::size_t i = 0; i < count; ++i) b.sections.push_back(section(i));
  return b;
}

TEST(Landscape, AssemblesSectionsIntoWholeMapPlanes) {
  // Six sections for a 2 x 2 mesh: submesh (1, 1) has none and keeps the fill values.
  auto built = with_sections(6);
  std::array<std::uint8_t, 256> remap{};
  remap[3] = 7;
  built.remap = remap;
  auto land = decode_landscape_collection(built.build(), 2, 2);
  ASSERT_TRUE(land) << land.error();
  EXPECT_EQ(land->width, 512u);
  EXPECT_EQ(land->height, 512u);
  ASSERT_EQ(land->pixels.size(), 512u * 512u);
  ASSERT_EQ(land->shading.size(), 512u * 512u);
  const auto at = [](const std::vector<std::uint8_t>& plane, std::size_t x, std::size_t y) { return plane[y * 512 + x]; };
  // Submesh k takes section 2k for colours and 2k + 1 for shading.
  struct Probe {
    std::size_t x, y, colour_section;
  };
  for (const Probe& p : {Probe{0, 0, 0}, Probe{255, 3, 0}, Probe{256 + 5, 7, 2}, Probe{9, 256 + 255, 4}}) {
    const std::size_t row = p.y % 256, col = p.x % 256;
    EXPECT_EQ(at(land->pixels, p.x, p.y), static_cast<std::uint8_t>(row + 2 * col + 16 * p.colour_section)) << p.x << "," << p.y;
    EXPECT_EQ(at(land->shading, p.x, p.y), static_cast<std::uint8_t>(row + 2 * col + 16 * (p.colour_section + 1)));
  }
  EXPECT_EQ(at(land->pixels, 256, 256), 0);
  EXPECT_EQ(at(land->pixels, 511, 511), 0);
  EXPECT_EQ(at(land->shading, 300, 400), 255);
  ASSERT_EQ(land->colours.size(), 2u);
  EXPECT_EQ(land->colours[1], (Rgb16{0xFFFF, 0x0001, 0x8000}));
  ASSERT_TRUE(land->remap);
  EXPECT_EQ((*land->remap)[3], 7);
}

TEST(Landscape, ChecksInOrder) {
  const auto good = with_sections(2).build();
  struct Case {
    const char* what;
    std::size_t length;  // the tag cut to this many bytes, 0 for all of it
    std::size_t at;
    std::uint32_t value;
    std::uint32_t w, h;
    const char* message;
  };
  const Case cases[] = {
      {"short", 1343, 0, 0, 1, 1, ".256 tag data too small: expected >= 1344 bytes, got 1343"},
      {"no sections", 1344, 96, 0, 1, 1, "Invalid section count in .256 tag"},
      {"too many sections", 0, 96, 4001, 1, 1, "Invalid section count in .256 tag"},
      {"section offset top bit", 0, 100, 0x80000000u, 1, 1, "Invalid section offset in .256 tag"},
      {"palette cut", 2399, 0, 0, 1, 1, "Palette offset exceeds file size"},
      {"submeshes", 0, 0, 0, 50, 41, "Invalid landscape submesh dimensions 50x41"},
      {"wide", 0, 0, 0, 0x1000000, 0, "Landscape width overflow for submesh_w=16777216"},
      {"tall", 0, 0, 0, 0, 0x1000000, "Landscape height overflow for submesh_h=16777216"},
      {"4000 sections", 0, 96, 4000, 1, 1, nullptr},
      {"flat", 0, 0, 0, 2000, 0, nullptr},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    if (c.at != 0) set_u32(bytes, c.at, c.value);
    if (c.length != 0) bytes.resize(c.length);
    EXPECT_EQ(error_text(decode_landscape_collection(bytes, c.w, c.h)), c.message ? parse_error(c.message) : "ok")
        << c.what;
  }
}

TEST(Landscape, ColoursAndRemapBounds) {
  auto built = with_sections(2);
  built.colour_count = 300;
  built.remap = std::array<std::uint8_t, 256>{};
  auto bytes = built.build();
  auto land = decode_landscape_collection(bytes, 1, 1);
  ASSERT_TRUE(land);
  EXPECT_EQ(land->colours.size(), 256u);
  EXPECT_TRUE(land->remap);

  // A remap table that would end past the tag, or an offset with its top bit set, is absent.
  for (const std::uint32_t offset : {static_cast<std::uint32_t>(bytes.size() - 320 - 255), 0x80000000u}) {
    auto moved = bytes;
    set_u32(moved, 180, offset);
    EXPECT_FALSE(decode_landscape_collection(moved, 1, 1)->remap) << offset;
  }
  auto absent = bytes;
  set_u32(absent, 176, 0);
  EXPECT_FALSE(decode_landscape_collection(absent, 1, 1)->remap);
}

TEST(Landscape, SectionOffsets) {
  const auto bytes = with_sections(3).build();
  const std::uint32_t table = common::be_or_zero<std::uint32_t>(bytes, 100);
  const auto offsets = landscape_section_offsets(bytes, 3, table);
  ASSERT_EQ(offsets.size(), 3u);
  // Each section's pixels begin 52 bytes into its data.
  EXPECT_EQ(offsets[1], 320 + common::be_or_zero<std::uint32_t>(bytes, 320 + table + 128 + 64) + 52);
  EXPECT_EQ(bytes[offsets[1] + 1], section(1)[1]);
  // Only as many as the table space allows.
  EXPECT_EQ(landscape_section_offsets(bytes, 4000, static_cast<std::uint32_t>(bytes.size() - 320 - 200)).size(), 1u);
  EXPECT_TRUE(landscape_section_offsets(bytes, 3, static_cast<std::uint32_t>(bytes.size())).empty());

  // A section whose block would end past the tag leaves its submesh at the fill values.
  auto cut = bytes;
  cut.resize(offsets[2] + 65535);
  auto land = decode_landscape_collection(cut, 2, 1);
  ASSERT_TRUE(land);
  EXPECT_EQ(land->pixels[256], 0);
  EXPECT_EQ(land->pixels[1], section(0)[1]);
}

TEST(Landscape, ShadingTable) {
  const std::vector<Rgb16> colours = {{0x8000, 0x1000, 0xFFFF}, {0x0100, 0x0200, 0x0300}};
  LandscapeShadingParams params;
  params.dark_intensity = 256;
  params.light_intensity = 128;
  params.dark_colour = {0, 0, 0};
  params.light_colour = {0xFFFF, 0xFFFF, 0xFFFF};

  // Split 0: level 0 is the base colours, every later level blends toward the light colour.
  auto table = landscape_shading_table(256, colours, 2, params);
  ASSERT_EQ(table.size(), 256u * 256u);
  EXPECT_EQ(table[0], colours[0]);
  EXPECT_EQ(table[1], colours[1]);
  EXPECT_EQ(table[2], (Rgb16{0, 0, 0}));  // past the colour count
  // Level 255 blends halfway: (0xFFFF x 128 + 0x8000 x 128) >> 8.
  EXPECT_EQ(table[255 * 256], (Rgb16{0xBFFF, 0x87FF, 0xFFFF}));
  // Level 1: h = 128 / 255 truncates to 0.
  EXPECT_EQ(table[256], colours[0]);

  // Split at half: level 0 fully dark (h = 256), the split level unchanged.
  params.split = 0x8000;
  table = landscape_shading_table(256, colours, 2, params);
  EXPECT_EQ(table[0], (Rgb16{0, 0, 0}));
  EXPECT_EQ(table[127 * 256], colours[0]);
  // The level after it: h = 128 / 128 = 1, so (0xFFFF + base x 255) >> 8.
  EXPECT_EQ(table[128 * 256], (Rgb16{0x807F, 0x10EF, 0xFFFF}));
  EXPECT_EQ(table[128 * 256 + 1], (Rgb16{0x01FE, 0x02FD, 0x03FC}));

  // Full-strength light saturates at 0xFFFF.
  params.split = 0;
  params.light_intensity = 256;
  table = landscape_shading_table(256, colours, 2, params);
  EXPECT_EQ(table[255 * 256], (Rgb16{0xFFFF, 0xFFFF, 0xFFFF}));
  // The count never reaches past the list given.
  EXPECT_EQ(landscape_shading_table(4, colours, 9, params).size(), 4u * 256u);
}

// Damaged landscapes fail cleanly or decode; the planes never grow past the mesh's size.
TEST(Landscape, SurvivesTruncatedAndBitFlippedTags) {
  auto built = with_sections(2);
  built.remap = std::array<std::uint8_t, 256>{};
  const auto original = built.build();
  const auto check = [](Bytes bytes) {
    auto land = decode_landscape_collection(bytes, 1, 1);
    if (!land) {
      EXPECT_EQ(land.error().kind(), common::CommonError::Kind::TagParse);
      return;
    }
    EXPECT_EQ(land->pixels.size(), 65536u);
    EXPECT_LE(land->colours.size(), 256u);
  };
  for (std::size_t length = 0; length < 2800; length += 7) check(Bytes(original.data(), length));
  std::uint32_t state = 0x9E3779B9;
  for (int round = 0; round < 300; ++round) {
    state = state * 1664525u + 1013904223u;
    auto damaged = original;
    // Counts, offsets and the section table.
    const std::size_t at = (state >> 8) % 2800;
    damaged[at < 320 ? at % 192 : at] ^= static_cast<std::uint8_t>(1u << (state % 8));
    check(damaged);
  }
}

TEST(Landscape, ColoursAsBytes) {
  const std::vector<Rgb16> colours = {{0x1234, 0xABCD, 0x00FF}, {0xFFFF, 0, 0x8000}};
  EXPECT_EQ(landscape_colours_rgb8(colours), (std::vector<std::uint8_t>{0x12, 0xAB, 0x00, 0xFF, 0x00, 0x80}));
}

}  // namespace
}  // namespace tamarack::tag
