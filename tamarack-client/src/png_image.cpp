#include "tamarack/client/png_image.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>

namespace tamarack::client {
namespace {

struct PngWrite {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

extern "C" void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngWrite*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + length);
}

extern "C" void png_flush_nothing(png_structp /*png*/) {}

extern "C" void png_error_to_text(png_structp png, png_const_charp message) {
  auto* out = static_cast<PngWrite*>(png_get_error_ptr(png));
  out->error = message != nullptr ? message : "PNG encoding failed";
  png_longjmp(png, 1);
}

extern "C" void png_warning_dropped(png_structp /*png*/, png_const_charp /*message*/) {}

// The weights of the input samples that make one output sample, for every output sample.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `count` weights from `offset`
  std::vector<std::uint32_t> offset;
};

Taps triangle_taps(std::uint32_t in_size, std::uint32_t out_size) {
  Taps taps;
  const double ratio = static_cast<double>(in_size) / out_size;
  const double scale = std::max(ratio, 1.0);
  const double support = scale;
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double centre = (o + 0.5) * ratio;
    const auto low = static_cast<std::int64_t>(std::floor(centre - support));
    const auto high = static_cast<std::int64_t>(std::ceil(centre + support));
    const std::uint32_t from = static_cast<std::uint32_t>(std::clamp<std::int64_t>(low, 0, in_size - 1));
    const std::uint32_t to = static_cast<std::uint32_t>(std::clamp<std::int64_t>(high, 0, in_size - 1));
    taps.first.push_back(from);
    taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
    double sum = 0;
    const std::size_t start = taps.weights.size();
    for (std::uint32_t i = from; i <= to; ++i) {
      const double w = std::max(0.0, 1.0 - std::abs((i + 0.5 - centre) / scale));
      taps.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0) {
      // Cannot happen for a centre inside the input; keep the nearest sample anyway.
      taps.weights[start] = 1.0f;
      sum = 1.0;
    }
    for (std::size_t k = start; k < taps.weights.size(); ++k) taps.weights[k] = static_cast<float>(taps.weights[k] / sum);
    taps.count.push_back(to - from + 1);
  }
  return taps;
}

std::uint8_t filtered_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

}  // namespace

std::expected<RgbaImage, std::string> frame_rgba8(std::uint32_t width, std::uint32_t height,
                                                  const FramePixels& pixels) {
  if (width == 0 || height == 0) return std::unexpected("empty screenshot dimensions");
  RgbaImage image{width, height, {}};
  if (const auto* eight = std::get_if<std::vector<std::uint8_t>>(&pixels)) {
    image.pixels = *eight;
  } else {
    const auto& sixteen = std::get<std::vector<std::uint16_t>>(pixels);
    image.pixels.resize(sixteen.size());
    for (std::size_t i = 0; i < sixteen.size(); ++i) {
      image.pixels[i] = static_cast<std::uint8_t>((std::uint32_t{sixteen[i]} * 255 + 32767) / 65535);
    }
  }
  const std::uint64_t texels = std::uint64_t{width} * height;
  if (image.pixels.empty() || texels > UINT64_MAX / 4 || image.pixels.size() < texels * 4) {
    return std::unexpected("pixel buffer mismatch");
  }
  return image;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF) {
    return std::unexpected("image too large to encode");
  }
  const std::uint64_t row_bytes = std::uint64_t{image.width} * 4;
  if (image.pixels.size() < row_bytes * image.height) return std::unexpected("pixel buffer mismatch");

  PngWrite out;
  out.bytes.reserve(static_cast<std::size_t>(row_bytes * image.height / 2));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, &png_error_to_text, &png_warning_dropped);
  if (png == nullptr) return std::unexpected("PNG encoder unavailable");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected("PNG encoder unavailable");
  }
  // libpng reports errors by a long jump back here; nothing with a destructor lives between.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(out.error);
  }
  png_set_write_fn(png, &out, &png_write_bytes, &png_flush_nothing);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fast settings: a bundle is made on the main thread, and the size budget applies to the result.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + row_bytes * y);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(out.bytes);
}

RgbaImage resize_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t{image.width} * image.height * 4) {
    return out;
  }
  const Taps across = triangle_taps(image.width, width);
  const Taps down = triangle_taps(image.height, height);
  // Row by row: the input rows an output row needs are blended first, then that one row is
  // filtered across, so no image-sized intermediate is needed.
  const std::size_t in_floats = std::size_t{image.width} * 4;
  std::vector<float> blended(in_floats);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(blended.begin(), blended.end(), 0.0f);
    const float* w = down.weights.data() + down.offset[y];
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const std::uint8_t* from = image.pixels.data() + (std::size_t{down.first[y]} + k) * in_floats;
      const float weight = w[k];
      for (std::size_t i = 0; i < in_floats; ++i) blended[i] += weight * static_cast<float>(from[i]);
    }
    std::uint8_t* to = out.pixels.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      const float* tap = across.weights.data() + across.offset[x];
      const float* from = blended.data() + std::size_t{across.first[x]} * 4;
      for (std::uint32_t k = 0; k < across.count[x]; ++k) {
        for (int c = 0; c < 4; ++c) sum[c] += tap[k] * from[k * 4 + c];
      }
      for (int c = 0; c < 4; ++c) to[x * 4 + c] = filtered_byte(sum[c]);
    }
  }
  return out;
}

}  // namespace tamarack::client
