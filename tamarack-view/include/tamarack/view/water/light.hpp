#pragma once
// The enhanced water's light direction, fitted to the shading baked into the map's landscape
// picture: ambient plus one directional term, least squares over the dry land cells.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/tag/mesh.hpp"

namespace tamarack::view {

struct LightFit {
  std::uint64_t samples = 0;
  std::array<float, 3> direction{};  // render space, unit length (zero when the fit has no slope term)
  float r_squared = 0.0f;
  float spread = 0.0f;  // standard deviation of the sampled shading, in levels
};

// Absent for a picture smaller than its stated size or than the map, a map of 2 cells or fewer
// in either direction, 15 or fewer usable cells, or a singular system.
std::optional<LightFit> fit_water_light(const tag::Mesh& mesh, std::span<const std::uint8_t> shading,
                                        std::uint32_t width, std::uint32_t height);

// Gaussian elimination with partial pivoting (the last of equal maxima); absent when a pivot's
// magnitude is below 1e-12.
std::optional<std::array<double, 4>> solve_4x4(std::array<std::array<double, 4>, 4> matrix,
                                               std::array<double, 4> rhs);

}  // namespace tamarack::view
