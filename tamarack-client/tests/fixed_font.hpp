#pragma once
// A font for layout tests: every character from `first` to '~' advances 10 pixels and is a block
// of solid ink of the given size standing on the baseline (ascent 8, descent 2). The rules break
// lines after spaces.

#include <gtest/gtest.h>

#include <cstdint>

#include "tamarack/tag/font.hpp"
#include "tamarack/tag/text_layout.hpp"
#include "tamarack/testing/font_tag_builder.hpp"

namespace tamarack::client::test_support {

struct TenPixelFont {
  TenPixelFont(std::uint16_t first, std::int16_t ink_width, std::int16_t ink_height) {
    tamarack::testing::FontTagSpec glyph_set;
    for (std::uint16_t c = first; c < 127; ++c) {
      glyph_set.glyphs.push_back(tamarack::testing::solid_glyph(c, 10, ink_width, ink_height));
    }
    auto face = tag::font_decode(tamarack::testing::font_tag(glyph_set));
    EXPECT_TRUE(face.has_value());
    if (face) font.base = std::move(*face);
    rules.break_after_set = {' '};
  }
  tag::Font font;
  tag::FontSpec rules;
};

}  // namespace tamarack::client::test_support
