// Pixel widening for uploads: each kind of pixel, the framing runs and a short tail.

#include "tamarack/render/rgba_expand.hpp"

#include <gtest/gtest.h>

namespace tamarack::render {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RgbaExpand, EachPixelKindWithFraming) {
  const Bytes before{9, 8};
  const Bytes after{7};
  const Bytes rgb{1, 2, 3, 4, 5, 6, 250};  // a trailing byte short of a pixel
  EXPECT_EQ(rgb_to_rgba(rgb), (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_EQ(rgb_to_rgba(rgb, before, after), (Bytes{9, 8, 1, 2, 3, 255, 4, 5, 6, 255, 7}));
  const Bytes channel{0, 128, 255};
  EXPECT_EQ(channel_to_rgba(channel), (Bytes{255, 0, 0, 255, 255, 128, 0, 255, 255, 255, 0, 255}));
  EXPECT_EQ(channel_to_rgba({}, before, after), (Bytes{9, 8, 7}));
  const std::vector<std::uint32_t> argb{0x80112233u, 0xFF000000u, 0x00FFFFFFu};
  EXPECT_EQ(argb_to_rgba(argb), (Bytes{0x11, 0x22, 0x33, 0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
  EXPECT_EQ(argb_to_rgba(std::span(argb).first(1), before, after), (Bytes{9, 8, 0x11, 0x22, 0x33, 0x80, 7}));
}

}  // namespace
}  // namespace tamarack::render
