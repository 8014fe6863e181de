#include "tamarack/tag/g3/txst.hpp"

#include <string_view>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/tag/jpeg.hpp"

namespace tamarack::tag {

using common::BeCursor;
using common::Bytes;
using common::CommonError;
using common::CommonResult;

namespace {

constexpr std::uint64_t kStackEntryBytes = 12;
constexpr std::uint64_t kLayerRecordBytes = 28;

using Pixels = std::vector<std::uint8_t>;

CommonError txst_error(std::string message) { return CommonError::tag_parse(std::move(message)); }

std::uint64_t pixel_count(const TxstLayer& layer) { return std::uint64_t{layer.width} * layer.height; }

// Comes before the format is looked at, so that no buffer is ever sized past 4096 x 4096.
std::optional<CommonError> check_dimensions(const TxstLayer& layer) {
  if (layer.width <= kTxstMaxDimension && layer.height <= kTxstMaxDimension) return std::nullopt;
  return txst_error(fmt::format("txst dimensions {}x{} exceed maximum {}x{}", layer.width, layer.height,
                                kTxstMaxDimension, kTxstMaxDimension));
}

CommonError unsupported(const TxstLayer& layer) {
  return txst_error(fmt::format("unsupported txst format 0x{:04x}", layer.format.code));
}

// The first width x height x channels payload bytes; extra bytes are ignored.
CommonResult<Bytes> raw_pixels(const TxstLayer& layer, std::uint64_t channels, std::string_view name) {
  const std::uint64_t needed = pixel_count(layer) * channels;
  if (layer.payload.size() < needed) {
    return std::unexpected(txst_error(fmt::format("txst {} payload too short: {} < {}", name, layer.payload.size(), needed)));
  }
  return Bytes(layer.payload).first(static_cast<std::size_t>(needed));
}

bool has_size(const DecodedJpeg& image, const TxstLayer& layer, std::uint64_t channels) {
  return image.width == layer.width && image.height == layer.height &&
         image.pixels.size() == pixel_count(layer) * channels;
}

// A JPEG payload that must decode to exactly the layer's size.
CommonResult<DecodedJpeg> layer_jpeg(Bytes bytes, const TxstLayer& layer, JpegLayout layout, std::uint64_t channels,
                                     std::string_view name) {
  auto image = jpeg_decode(bytes, layout);
  if (!image) return image;
  if (!has_size(*image, layer, channels)) {
    return std::unexpected(txst_error(fmt::format("txst {} size mismatch: decoded {}x{} != {}x{}", name, image->width,
                                                  image->height, layer.width, layer.height)));
  }
  return image;
}

Pixels expand_to_rgba(Bytes pixels, std::size_t channels) {
  const std::size_t count = pixels.size() / channels;
  Pixels out(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* in = pixels.data() + i * channels;
    std::uint8_t* px = out.data() + i * 4;
    if (channels == 1) {
      px[0] = px[1] = px[2] = in[0];
    } else {
      px[0] = in[0];
      px[1] = in[1];
      px[2] = in[2];
    }
    px[3] = 255;
  }
  return out;
}

Pixels first_channel(Bytes pixels, std::size_t channels) {
  Pixels out(pixels.size() / channels);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pixels[i * channels];
  return out;
}

// A 3-byte length L, an L-byte colour JPEG, then the alpha plane's JPEG in all remaining bytes.
CommonResult<Pixels> decode_jpeg_rgba(const TxstLayer& layer) {
  const Bytes payload(layer.payload);
  const std::uint64_t total = payload.size();
  if (total <= 2) return std::unexpected(txst_error("txst JpegRgba payload too short for length prefix"));
  const std::uint64_t rgb_length = (std::uint64_t{payload[0]} << 16) | (std::uint64_t{payload[1]} << 8) | payload[2];
  // The alpha JPEG may not be empty.
  if (rgb_length + 3 >= total) {
    return std::unexpected(txst_error(fmt::format("txst JpegRgba RGB slice out of bounds: {} in {}", rgb_length, total)));
  }
  auto rgb = jpeg_decode(payload.subspan(3, static_cast<std::size_t>(rgb_length)), JpegLayout::Rgb);
  if (!rgb) return std::unexpected(std::move(rgb.error()));
  auto alpha = jpeg_decode(payload.subspan(static_cast<std::size_t>(3 + rgb_length)), JpegLayout::Luma);
  if (!alpha) return std::unexpected(std::move(alpha.error()));
  if (!has_size(*rgb, layer, 3) || !has_size(*alpha, layer, 1)) {
    return std::unexpected(txst_error(fmt::format("txst JpegRgba size mismatch: rgb={}x{} alpha={}x{} expected={}x{}",
                                                  rgb->width, rgb->height, alpha->width, alpha->height, layer.width,
                                                  layer.height)));
  }
  Pixels out = expand_to_rgba(rgb->pixels, 3);
  for (std::size_t i = 0; i < alpha->pixels.size(); ++i) out[i * 4 + 3] = alpha->pixels[i];
  return out;
}

CommonResult<Pixels> from_raw(const TxstLayer& layer, std::size_t channels, std::string_view name, bool mask) {
  auto pixels = raw_pixels(layer, channels, name);
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  if (mask) return first_channel(*pixels, channels);
  if (channels == 4) return Pixels(pixels->begin(), pixels->end());
  return expand_to_rgba(*pixels, channels);
}

// RGBA pixels, or with `mask` one byte a pixel: the value of one-channel layers, else red.
CommonResult<Pixels> decode_layer(const TxstLayer& layer, bool mask) {
  if (auto error = check_dimensions(layer)) return std::unexpected(std::move(*error));
  switch (layer.format.kind) {
    case TxstFormat::Raw8:
      return from_raw(layer, 1, "Raw8", mask);
    case TxstFormat::RawRgb24:
      return from_raw(layer, 3, "RawRgb24", mask);
    case TxstFormat::RawRgba32:
      return from_raw(layer, 4, "RawRgba32", mask);
    case TxstFormat::Jpeg8: {
      auto image = layer_jpeg(layer.payload, layer, JpegLayout::Luma, 1, "Jpeg8");
      if (!image) return std::unexpected(std::move(image.error()));
      return mask ? std::move(image->pixels) : expand_to_rgba(image->pixels, 1);
    }
    case TxstFormat::JpegRgb: {
      const std::uint64_t channels = mask ? 3 : 4;
      auto image = layer_jpeg(layer.payload, layer, mask ? JpegLayout::Rgb : JpegLayout::Rgba, channels, "JpegRgb");
      if (!image) return std::unexpected(std::move(image.error()));
      return mask ? first_channel(image->pixels, 3) : std::move(image->pixels);
    }
    case TxstFormat::JpegRgba: {
      auto image = decode_jpeg_rgba(layer);
      if (!image || !mask) return image;
      return first_channel(*image, 4);
    }
    case TxstFormat::Unknown:
      break;
  }
  return std::unexpected(unsupported(layer));
}

}  // namespace

CommonResult<TextureStack> texture_stack_decode(Bytes bytes) {
  const std::uint64_t length = bytes.size();
  if (length < 2) return std::unexpected(txst_error(fmt::format("txst tag too short: {} bytes", length)));
  BeCursor header(bytes);
  const std::uint16_t stack_count = header.u16();
  const std::uint64_t table_end = std::uint64_t{stack_count} * kStackEntryBytes + 4;
  if (length < table_end) {
    return std::unexpected(txst_error(fmt::format("txst stack table truncated: need {}, got {}", table_end, length)));
  }

  // Layers may share payload bytes, and each gets its own copy: the total is capped so that a
  // small tag cannot ask for huge copies.
  std::uint64_t total = 0;
  const std::uint64_t cap = 2 * length;
  TextureStack texture;
  texture.stacks.reserve(stack_count);
  for (std::uint16_t i = 0; i < stack_count; ++i) {
    BeCursor entry(bytes, 4 + i * kStackEntryBytes);
    const std::uint64_t offset = entry.u32();
    const std::uint64_t size = entry.u32();
    TxstStack stack;
    stack.flags = entry.u16();
    const auto stack_bytes = common::sub_bytes(bytes, offset, size);
    if (!stack_bytes) {
      return std::unexpected(
          txst_error(fmt::format("txst stack {} out of bounds: {}..{} of {}", i, offset, offset + size, length)));
    }
    if (size < 2) return std::unexpected(txst_error(fmt::format("txst stack {} header truncated", i)));
    const std::uint16_t layer_count = common::be_or_zero<std::uint16_t>(*stack_bytes, 0);
    const std::uint64_t records_end = std::uint64_t{layer_count} * kLayerRecordBytes + 4;
    if (size < records_end) {
      return std::unexpected(
          txst_error(fmt::format("txst stack {} headers truncated: need {}, got {}", i, records_end, size)));
    }
    stack.layers.reserve(layer_count);
    for (std::uint16_t j = 0; j < layer_count; ++j) {
      BeCursor record(*stack_bytes, 4 + j * kLayerRecordBytes);
      const std::uint64_t payload_offset = record.u32();
      const std::uint64_t payload_length = record.u32();
      TxstLayer layer;
      layer.format = TxstFormat::from_code(record.u16());
      layer.flags = record.u16();
      layer.width = record.u16();
      layer.height = record.u16();
      for (auto& word : layer.meta) word = record.u32();
      const auto payload = common::sub_bytes(*stack_bytes, payload_offset, payload_length);
      if (!payload) {
        return std::unexpected(txst_error(fmt::format("txst stack {} tex {} out of bounds: {}..{} of {}", i, j,
                                                      payload_offset, payload_offset + payload_length, size)));
      }
      if (payload_length + kLayerRecordBytes > UINT64_MAX - total) {
        return std::unexpected(txst_error("txst total payload size overflow"));
      }
      total += kLayerRecordBytes + payload_length;
      if (total > cap) {
        return std::unexpected(txst_error(fmt::format("txst aliased payload bytes {} exceed cap {}", total, cap)));
      }
      layer.payload.assign(payload->begin(), payload->end());
      stack.layers.push_back(std::move(layer));
    }
    texture.stacks.push_back(std::move(stack));
  }
  return texture;
}

CommonResult<Pixels> texture_stack_decode_image(const TxstLayer& layer) { return decode_layer(layer, false); }

CommonResult<Pixels> texture_stack_decode_mask(const TxstLayer& layer) { return decode_layer(layer, true); }

}  // namespace tamarack::tag
