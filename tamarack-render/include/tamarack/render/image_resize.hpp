#pragma once
// Resampling of RGBA pictures on the processor: pictures too large for the device are shrunk
// before upload, and the landscape, model and detail textures are fitted to their sizes.

#include <cstdint>
#include <vector>

namespace tamarack::render {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4 bytes, top row first

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// A new picture of width × height (0 counts as 1) resampled with a triangle (bilinear) kernel,
// widened when shrinking so that every source pixel counts. The channels are filtered alike and
// independently. Bytes the source lacks read as 0; a source of no pixels gives transparent black.
RgbaImage resize_rgba_image(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace tamarack::render
