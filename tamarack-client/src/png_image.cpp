#include "tamarack/client/png_image.hpp"

#include <png.h>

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

}  // namespace

std::expected<RgbaImage, std::string> frame_rgba8(std::uint32_t width, std::uint32_t height,
                                                  const FramePixels& pixels) {
  if (width == 0 || height == 0) return std::unexpected("empty screenshot dimensions");
  RgbaImage image{width, height, {}};
  if (const auto* eight = std::get_if<std::vector<std::uint8_t>>(&pixels)) {
    image.rgba = *eight;
  } else {
    const auto& sixteen = std::get<std::vector<std::uint16_t>>(pixels);
    image.rgba.resize(sixteen.size());
    for (std::size_t i = 0; i < sixteen.size(); ++i) {
      image.rgba[i] = static_cast<std::uint8_t>((std::uint32_t{sixteen[i]} * 255 + 32767) / 65535);
    }
  }
  const std::uint64_t texels = std::uint64_t{width} * height;
  if (image.rgba.empty() || texels > UINT64_MAX / 4 || image.rgba.size() < texels * 4) {
    return std::unexpected("pixel buffer mismatch");
  }
  return image;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF) {
    return std::unexpected("image too large to encode");
  }
  const std::uint64_t row_bytes = std::uint64_t{image.width} * 4;
  if (image.rgba.size() < row_bytes * image.height) return std::unexpected("pixel buffer mismatch");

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
    png_write_row(png, image.rgba.data() + row_bytes * y);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(out.bytes);
}

}  // namespace tamarack::client
