#pragma once
// Shared pieces of the interface tests (overlays, scaling, menus, fades, canvas): a GPU fixture
// with a capture of the render log, frame helpers and reference maths.

#include "gpu_fixture.hpp"
#include "log_capture.hpp"
#include "tamarack/render/render_trace.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tamarack::render::testing {

using Rgba = std::array<int, 4>;

// A picture of width × height whose pixel (x, y) is colour(x, y).
template <typename F>
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height, F colour) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgba c = colour(x, y);
      for (const int v : c) out.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return out;
}

inline std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, Rgba colour) {
  return picture(width, height, [&](std::uint32_t, std::uint32_t) { return colour; });
}

// IEEE half to float.
inline float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1Fu;
  const std::uint32_t mantissa = h & 0x3FFu;
  if (exponent == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

class InterfaceTest : public gpu::testing::GpuTest {
 protected:
  // Lines logged under `target` since the test began, without the target.
  std::vector<std::string> logged(const std::string& target) {
    std::vector<std::string> out;
    for (const auto& line : log_.lines(target)) out.push_back(line.substr(target.size() + 1));
    return out;
  }

  gpu::CommandEncoder encoder(std::string_view label = "Frame") { return device.create_command_encoder(label); }
  // Submits and waits, as a frame's read-back does: the frames of a test never overlap on the GPU.
  void submit(gpu::CommandEncoder& e) {
    queue.submit(e.finish());
    device.poll(true);
  }

  // A target cleared to `colour` (0..255 values; a float format takes them divided by 255).
  gpu::Texture cleared(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format, Rgba colour) {
    gpu::Texture t = target(width, height, format);
    gpu::CommandEncoder e = encoder("Clear");
    gpu::RenderPassEncoder pass = e.begin_render_pass(
        {"Clear", {gpu::RenderPassColorAttachment{t.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store,
                                                  {colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0, colour[3] / 255.0}}}, {}});
    pass.end();
    submit(e);
    return t;
  }

  LogCapture log_;
};

}  // namespace tamarack::render::testing
