#include "tamarack/view/global_light.hpp"

#include <cmath>
#include <cstdint>

namespace tamarack::view {

namespace {

using Vec = std::array<float, 3>;

// A 16.16 direction as floats.
Vec fixed_direction(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
  const auto f = [](std::uint32_t v) { return static_cast<float>(static_cast<std::int32_t>(v)) / 65536.0f; };
  return {f(x), f(y), f(z)};
}

Vec unit_or(Vec v, Vec fallback) noexcept {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 1e-6f)) return fallback;
  return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace

GlobalLightUniform global_light_uniform(const tag::GlobalLight& light) noexcept {
  GlobalLightUniform u;
  // Each colour is red, green, blue and one unused word; colours 1 and 2 are the first eight
  // words, 3 and 4 the next eight.
  for (std::size_t colour = 0; colour < 4; ++colour) {
    const auto& words = colour < 2 ? light.words_a : light.words_b;
    for (std::size_t channel = 0; channel < 3; ++channel) {
      u.colours[colour * 3 + channel] = static_cast<float>(words[(colour % 2) * 4 + channel]) / 65535.0f;
    }
  }
  // Directions are world vectors, z up; render axes are (-x, z, y).
  const Vec key = fixed_direction(light.values[0], light.values[1], light.values[2]);
  const float up = key[2] > 0.0f ? 1.0f : -1.0f;
  u.key_direction = unit_or({-key[0] * up, key[2] * up, key[1] * up}, {0.0f, 1.0f, 0.0f});
  const Vec fill = fixed_direction(light.values[3], light.value_48, light.value_52);
  u.fill_direction = unit_or({fill[0], -fill[2], -fill[1]}, {0.0f, -1.0f, 0.0f});
  return u;
}

}  // namespace tamarack::view
