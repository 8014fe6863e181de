#pragma once
// 8-bit RGBA images as the client saves them (screenshots, bug bundles): frames read back from
// the GPU made 8-bit, and PNG encoding.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "tamarack/render/image_resize.hpp"

namespace tamarack::client {

// Rows of width x 4 bytes, top row first, no padding.
using RgbaImage = render::RgbaImage;

// Pixels read back from a frame: 8-bit RGBA bytes, or 16-bit RGBA values (from 10-bit surfaces);
// rows without padding, top row first.
using FramePixels = std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>>;

struct FrameImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  FramePixels pixels;
};

// 8-bit RGBA of a frame: 16-bit values v become (v x 255 + 32767) / 65535. Errors: "empty
// screenshot dimensions" for a side of 0, "pixel buffer mismatch" for fewer than width x height
// x 4 values.
std::expected<RgbaImage, std::string> frame_rgba8(std::uint32_t width, std::uint32_t height,
                                                  const FramePixels& pixels);

// A PNG of 8-bit RGBA pixels. Errors: the encoder's message, or "image too large to encode" /
// "pixel buffer mismatch" for an image whose pixels don't match its size.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image);

}  // namespace tamarack::client
