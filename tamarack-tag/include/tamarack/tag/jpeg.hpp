#pragma once
// JPEG (JFIF) pictures inside tags: `jpeg` tags, texture-stack layers and ground-sprite masks all
// go through jpeg_decode, which bounds the picture at 4096 x 4096.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/error.hpp"

namespace tamarack::tag {

struct GrspSlot;

enum class JpegLayout : std::uint8_t {
  Rgb,   // 3 bytes a pixel
  Rgba,  // 4 bytes a pixel, A = 255
  Luma,  // 1 byte a pixel
};

struct DecodedJpeg {
  // Row-major from the top row, channels interleaved in the requested layout.
  std::vector<std::uint8_t> pixels;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

struct JpegTag {
  // The whole tag: a JPEG stream starting with its start-of-image marker.
  std::vector<std::uint8_t> bytes;
};

inline constexpr std::uint32_t kJpegMaxDimension = 4096;

// Fails with "jpeg decode failed: {decoder's message}" or "jpeg missing dimensions".
common::CommonResult<DecodedJpeg> jpeg_decode(std::span<const std::uint8_t> bytes, JpegLayout layout);

// Checks only the start-of-image marker: "jpeg tag missing SOI marker (len={})".
common::CommonResult<JpegTag> jpeg_tag_read(std::span<const std::uint8_t> bytes);

common::CommonResult<DecodedJpeg> jpeg_tag_decode_rgba(const JpegTag& tag);

// None when the slot has no mask; else the mask as luminance.
common::CommonResult<std::optional<DecodedJpeg>> grsp_slot_mask_decode(const GrspSlot& slot);

}  // namespace tamarack::tag
