#pragma once
// Turns a model point into a pixel position on the screen, for the world view's shadow and rig code.

#include <array>
#include <cstdint>
#include <functional>

namespace tamarack::client {

struct ProjectedPoint {
  float x = 0.0F, y = 0.0F;
  friend bool operator==(const ProjectedPoint&, const ProjectedPoint&) = default;
};

struct ModelPointContext {
  // The point's world position (x, y, z) for an index; the world view's model lookup fills it in,
  // over the model, its index tables and vertex source.
  std::function<std::array<float, 3>(std::uint32_t)> model_point;
  // Column-major: four columns of four, the translation in the fourth.
  std::array<float, 16> view_projection{};
  float width = 0.0F, height = 0.0F;
};

// Pixels with y growing downwards. The homogeneous divide happens only when w is clearly neither
// 0 nor 1, so affine matrices and degenerate points pass through undivided.
ProjectedPoint project_model_point(const ModelPointContext& context, std::uint32_t point_index);

}  // namespace tamarack::client
