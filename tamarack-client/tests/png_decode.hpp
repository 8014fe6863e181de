#pragma once
// PNG files read back in tests, as 8-bit RGBA.

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

#include "tamarack/client/png_image.hpp"

namespace tamarack::client::test_support {

inline RgbaImage finish_png_read(png_image& image) {
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_NE(png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr), 0) << image.message;
  return out;
}

inline RgbaImage decode_png(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()), 0) << image.message;
  return finish_png_read(image);
}

inline RgbaImage decode_png_file(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << path << ": " << image.message;
  return finish_png_read(image);
}

}  // namespace tamarack::client::test_support
