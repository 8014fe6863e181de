#pragma once
// Shared pieces of the water GPU tests: float textures made from values, and any sampled texture
// read back as floats through a nearest blit into a half-float target.

#include "tamarack/render/water/fft.hpp"

#include "blit_readback.hpp"
#include "interface_support.hpp"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace tamarack::render::testing {

// A width × height texture of RGBA32F texels (fetched, not filtered).
inline gpu::Texture rgba32f_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::array<float, 4>>& texels, std::string label = "Floats") {
  gpu::Texture t = device.create_texture({std::move(label), {width, height, 1}, 1, 1, gpu::TextureFormat::Rgba32Float,
                                          gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
  std::vector<std::uint8_t> bytes(texels.size() * 16);
  std::memcpy(bytes.data(), texels.data(), bytes.size());
  device.queue().write_texture({t}, bytes, {0, width * 16, height}, {width, height, 1});
  return t;
}

// A width × height texture of RGBA16F texels (filterable).
inline gpu::Texture rgba16f_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::array<float, 4>>& texels, std::string label = "Halves",
                                    std::uint32_t layers = 1) {
  gpu::Texture t = device.create_texture({std::move(label), {width, height, layers}, 1, 1, gpu::TextureFormat::Rgba16Float,
                                          gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t layer = 0; layer < layers; ++layer) {
    for (const auto& texel : texels) {
      for (const float v : texel) {
        const std::uint16_t h = water::fft_half_bits(v);
        bytes.push_back(static_cast<std::uint8_t>(h & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(h >> 8));
      }
    }
  }
  device.queue().write_texture({t}, bytes, {0, width * 8, height}, {width, height, layers});
  return t;
}

// Texels of `view` as floats (four a texel, rows packed), through a nearest blit into halves.
inline std::vector<std::array<float, 4>> read_floats(gpu::Device& device, const gpu::TextureView& view,
                                                     std::uint32_t width, std::uint32_t height) {
  const std::vector<std::uint8_t> bytes = blit_read(device, view, width, height, gpu::TextureFormat::Rgba16Float);
  std::vector<std::array<float, 4>> out;
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    std::array<float, 4> texel{};
    for (std::size_t c = 0; c < 4; ++c) {
      texel[c] = half_to_float(static_cast<std::uint16_t>(bytes[i + 2 * c] | (bytes[i + 2 * c + 1] << 8)));
    }
    out.push_back(texel);
  }
  return out;
}

// A float rounded to the nearest half.
inline float to_half(float v) { return half_to_float(water::fft_half_bits(v)); }

}  // namespace tamarack::render::testing
