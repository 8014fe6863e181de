#include "tamarack/render/rgba_expand.hpp"

namespace tamarack::render {
namespace {

template <typename Pixel>
std::vector<std::uint8_t> framed_rgba(std::size_t pixels, std::span<const std::uint8_t> before,
                                      std::span<const std::uint8_t> after, Pixel pixel) {
  std::vector<std::uint8_t> out;
  out.reserve(before.size() + pixels * 4 + after.size());
  out.insert(out.end(), before.begin(), before.end());
  for (std::size_t i = 0; i < pixels; ++i) {
    const auto [r, g, b, a] = pixel(i);
    out.insert(out.end(), {r, g, b, a});
  }
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

struct Rgba {
  std::uint8_t r, g, b, a;
};

}  // namespace

std::vector<std::uint8_t> rgb_to_rgba(std::span<const std::uint8_t> rgb, std::span<const std::uint8_t> before,
                                      std::span<const std::uint8_t> after) {
  return framed_rgba(rgb.size() / 3, before, after,
                     [&](std::size_t i) { return Rgba{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255}; });
}

std::vector<std::uint8_t> channel_to_rgba(std::span<const std::uint8_t> values, std::span<const std::uint8_t> before,
                                          std::span<const std::uint8_t> after) {
  return framed_rgba(values.size(), before, after, [&](std::size_t i) { return Rgba{255, values[i], 0, 255}; });
}

std::vector<std::uint8_t> argb_to_rgba(std::span<const std::uint32_t> words, std::span<const std::uint8_t> before,
                                       std::span<const std::uint8_t> after) {
  return framed_rgba(words.size(), before, after, [&](std::size_t i) {
    const std::uint32_t w = words[i];
    return Rgba{static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w),
                static_cast<std::uint8_t>(w >> 24)};
  });
}

}  // namespace tamarack::render
