#pragma once
// A third-game map's global lighting (`glli`) in the floating-point form of the renderer's
// lighting uniforms: four colours and the key and fill light directions in render axes.

#include <array>

#include "tamarack/tag/collection.hpp"

namespace tamarack::view {

struct GlobalLightUniform {
  // Red, green and blue of the shadow/ambient, sky/hemisphere, key and fill colours, 0..1.
  std::array<float, 12> colours{};
  std::array<float, 3> key_direction{};   // unit vector pointing up
  std::array<float, 3> fill_direction{};  // unit vector

  friend bool operator==(const GlobalLightUniform&, const GlobalLightUniform&) = default;
};

GlobalLightUniform global_light_uniform(const tag::GlobalLight& light) noexcept;

}  // namespace tamarack::view
