// Resampling RGBA pictures with the triangle kernel.

#include "tamarack/render/image_resize.hpp"

#include <gtest/gtest.h>

namespace tamarack::render::testing {
namespace {

// One row of grey opaque pixels.
RgbaImage row(std::vector<std::uint8_t> greys) {
  RgbaImage image{static_cast<std::uint32_t>(greys.size()), 1, {}};
  for (const std::uint8_t g : greys) image.rgba.insert(image.rgba.end(), {g, g, g, 255});
  return image;
}

std::vector<int> greys(const RgbaImage& image) {
  std::vector<int> out;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) out.push_back(image.rgba[i]);
  return out;
}

TEST(ResizeRgbaImage, TriangleKernelAcrossAndDown) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> source;
    std::uint32_t width;
    std::vector<int> out;
  };
  const Case cases[] = {
      {"same size", {3, 80, 255, 7}, 4, {3, 80, 255, 7}},
      {"doubled", {0, 255}, 4, {0, 64, 191, 255}},
      {"halved: the kernel widens", {0, 0, 255, 255}, 2, {36, 219}},
      {"one pixel stays flat", {90}, 5, {90, 90, 90, 90, 90}},
      {"to one pixel: the mean", {0, 100, 200}, 1, {100}},
  };
  for (const Case& c : cases) {
    const RgbaImage out = resize_rgba_image(row(c.source), c.width, 1);
    EXPECT_EQ(out.width, c.width) << c.name;
    EXPECT_EQ(greys(out), c.out) << c.name;
  }
  // Down the columns by the same rule; alpha is filtered on its own.
  const RgbaImage column{1, 2, {0, 0, 0, 0, 255, 255, 255, 255}};
  const RgbaImage tall = resize_rgba_image(column, 1, 4);
  EXPECT_EQ(tall.rgba, (std::vector<std::uint8_t>{0, 0, 0, 0, 64, 64, 64, 64, 191, 191, 191, 191, 255, 255, 255, 255}));
}

TEST(ResizeRgbaImage, ZeroSizesAndShortSources) {
  const RgbaImage one = resize_rgba_image(row({5, 6}), 0, 0);
  EXPECT_EQ(one.width, 1u);
  EXPECT_EQ(one.height, 1u);
  EXPECT_EQ(one.rgba.size(), 4u);
  const RgbaImage empty = resize_rgba_image(RgbaImage{}, 3, 2);
  EXPECT_EQ(empty.rgba, std::vector<std::uint8_t>(24, 0));
  // Bytes the source lacks read as 0.
  const RgbaImage short_source{2, 1, {200, 200, 200, 200}};
  EXPECT_EQ(resize_rgba_image(short_source, 2, 1).rgba, (std::vector<std::uint8_t>{200, 200, 200, 200, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tamarack::render::testing
