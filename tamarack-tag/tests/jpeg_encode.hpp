#pragma once
// Test fixtures: small JPEG streams compressed with libjpeg, and the pictures they were made from.

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <cstdint>
#include <vector>

namespace tamarack::tag::test {

// A smooth picture (so that the compression error stays small): red rises left to right, green
// top to bottom, blue is fixed. Gray pictures use the red ramp.
inline std::vector<std::uint8_t> ramp_picture(int width, int height, int components) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width * height * components));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto r = static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
      const auto g = static_cast<std::uint8_t>(height > 1 ? y * 255 / (height - 1) : 0);
      pixels.push_back(r);
      if (components == 3) {
        pixels.push_back(g);
        pixels.push_back(96);
      }
    }
  }
  return pixels;
}

// Compresses `pixels` (1 or 3 components a pixel, row-major). `scan_per_component` stores a
// sequential picture as one scan for each component, which a decoder must buffer whole.
inline std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint8_t>& pixels, int width, int height,
                                             int components, bool progressive = false, int quality = 95,
                                             bool scan_per_component = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  std::vector<jpeg_scan_info> scans;
  if (scan_per_component) {
    for (int c = 0; c < components; ++c) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = c;
      scan.Se = 63;
      scans.push_back(scan);
    }
    cinfo.scan_info = scans.data();
    cinfo.num_scans = components;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row = const_cast<JSAMPLE*>(pixels.data() + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

inline std::vector<std::uint8_t> ramp_jpeg(int width, int height, int components, bool progressive = false) {
  return encode_jpeg(ramp_picture(width, height, components), width, height, components, progressive);
}

}  // namespace tamarack::tag::test
