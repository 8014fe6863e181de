#include "tamarack/tag/kel/shading.hpp"

#include <gtest/gtest.h>

#include "../decode_test_support.hpp"
#include <fmt/core.h>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::tag {
namespace {

using testing::ByteBuilder;

TEST(KelShadingTable, LevelsDarkenThePaletteInEqualSteps) {
  const std::vector<Rgb16> palette = {{65535, 1, 1000}, {0x8000, 255, 65534}};
  const ShadingTable table = decode_kel_shading_table(palette, 256);
  EXPECT_EQ(table.levels, 256u);
  ASSERT_EQ(table.entries.size(), 256u * 256u);
  const auto at = [&](std::size_t level, std::size_t index) { return table.entries[level * 256 + index]; };
  for (std::size_t level : {0u, 1u, 127u, 128u, 200u, 255u}) {
    // 65535 x l / 255 is exactly 257 x l; 1 rounds up to 1 from level 128 on.
    EXPECT_EQ(at(level, 0)[0], 257 * level) << level;
    EXPECT_EQ(at(level, 0)[1], level >= 128 ? 1 : 0) << level;
  }
  EXPECT_EQ(at(255, 1), palette[1]);
  EXPECT_EQ(at(0, 1), (Rgb16{0, 0, 0}));
  // (1000 x 100 + 127) / 255 = 392.6: truncated after the rounding half step.
  EXPECT_EQ(at(100, 0)[2], 392);
  // Indices past the palette stay black at every level.
  EXPECT_EQ(at(255, 2), (Rgb16{0, 0, 0}));
  EXPECT_EQ(at(255, 255), (Rgb16{0, 0, 0}));
}

TEST(KelShadingTable, ZeroAndOneLevel) {
  const std::vector<Rgb16> palette = {{1, 2, 3}, {4, 5, 6}};
  const ShadingTable none = decode_kel_shading_table(palette, 0);
  EXPECT_EQ(none.levels, 0u);
  EXPECT_TRUE(none.entries.empty());
  const ShadingTable one = decode_kel_shading_table(palette, 1);
  ASSERT_EQ(one.entries.size(), 256u);
  EXPECT_EQ(one.entries[1], (Rgb16{4, 5, 6}));
  EXPECT_EQ(one.entries[2], (Rgb16{0, 0, 0}));
  // More than 256 palette colours: only the first 256 are used.
  const std::vector<Rgb16> long_palette(300, Rgb16{9, 9, 9});
  const ShadingTable two = decode_kel_shading_table(long_palette, 2);
  ASSERT_EQ(two.entries.size(), 512u);
  EXPECT_EQ(two.entries[256 + 255], (Rgb16{9, 9, 9}));
}

TEST(LocalLight, DecodesBothForms) {
  ByteBuilder b;
  b.u32(0x01020304);
  for (std::uint16_t i = 0; i < 8; ++i) b.u16(static_cast<std::uint16_t>(0x100 + i));
  for (std::uint16_t i = 0; i < 8; ++i) b.u16(static_cast<std::uint16_t>(0x200 + i));
  for (std::uint16_t i = 0; i < 4; ++i) b.u16(static_cast<std::uint16_t>(0x300 + i));
  b.u16(0xAAAA).u16(0xBBBB);
  auto short_form = decode_local_light(b.bytes());
  ASSERT_TRUE(short_form) << short_form.error();
  EXPECT_EQ(short_form->word_0, 0x01020304u);
  EXPECT_EQ(short_form->words_4[3], 0x103);
  EXPECT_EQ(short_form->words_20[7], 0x207);
  EXPECT_EQ(short_form->words_36[0], 0x300);
  EXPECT_EQ(short_form->word_44, 0xAAAA);
  EXPECT_EQ(short_form->word_46, 0xBBBB);
  EXPECT_EQ(short_form->tail, std::nullopt);

  b.u32(7).u32(8).u32(0xFFFFFFFF);
  auto long_form = decode_local_light(b.bytes());
  ASSERT_TRUE(long_form) << long_form.error();
  EXPECT_EQ(long_form->tail, (std::array<std::uint32_t, 3>{7, 8, 0xFFFFFFFF}));
  LocalLight without_tail = *long_form;
  without_tail.tail.reset();
  EXPECT_EQ(without_tail, *short_form);
}

TEST(LocalLight, OtherSizesFail) {
  for (std::size_t size : {0u, 47u, 49u, 52u, 59u, 61u}) {
    EXPECT_EQ(error_text(decode_local_light(std::vector<std::uint8_t>(size))),
              parse_error(fmt::format("loli tag unexpected size: {} bytes (expected 48 or 60)", size)));
  }
}

}  // namespace
}  // namespace tamarack::tag
