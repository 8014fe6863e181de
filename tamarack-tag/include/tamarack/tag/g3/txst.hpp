#pragma once
// Texture stacks (`txst`): the third game's image container. A tag holds stacks of layers, each
// layer raw or JPEG with one, three or four channels.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/common/error.hpp"

namespace tamarack::tag {

struct TxstFormat {
  enum Kind : std::uint8_t { Raw8, Jpeg8, RawRgb24, JpegRgb, RawRgba32, JpegRgba, Unknown };

  Kind kind = Unknown;
  // The code as read: the high byte is the channel count, the low byte the storage (0 raw, 1 JPEG).
  std::uint16_t code = 0;

  static constexpr TxstFormat from_code(std::uint16_t code) noexcept {
    switch (code) {
      case 0x0100: return {Raw8, code};
      case 0x0101: return {Jpeg8, code};
      case 0x0300: return {RawRgb24, code};
      case 0x0301: return {JpegRgb, code};
      case 0x0400: return {RawRgba32, code};
      case 0x0401: return {JpegRgba, code};
      default: return {Unknown, code};
    }
  }

  friend bool operator==(const TxstFormat&, const TxstFormat&) = default;
};

struct TxstLayer {
  // An owned copy: layers naming the same bytes each get their own.
  std::vector<std::uint8_t> payload;
  TxstFormat format;
  // High byte: the layer's use (base colour map, detail mask, ...), carried unread.
  std::uint16_t flags = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::array<std::uint32_t, 3> meta{};

  friend bool operator==(const TxstLayer&, const TxstLayer&) = default;
};

struct TxstStack {
  std::vector<TxstLayer> layers;
  std::uint16_t flags = 0;

  friend bool operator==(const TxstStack&, const TxstStack&) = default;
};

struct TextureStack {
  std::vector<TxstStack> stacks;

  friend bool operator==(const TextureStack&, const TextureStack&) = default;
};

inline constexpr std::uint32_t kTxstMaxDimension = 4096;

common::CommonResult<TextureStack> texture_stack_decode(std::span<const std::uint8_t> bytes);

// width x height x 4 bytes of RGBA.
common::CommonResult<std::vector<std::uint8_t>> texture_stack_decode_image(const TxstLayer& layer);

// width x height bytes: the value of one-channel layers, the red channel of the others.
common::CommonResult<std::vector<std::uint8_t>> texture_stack_decode_mask(const TxstLayer& layer);

}  // namespace tamarack::tag
