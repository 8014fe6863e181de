// Height-grid vertex projection.

#include "tamarack/tag/vertex_projection.hpp"

#include <cmath>

namespace tamarack::tag {

std::array<float, 3> mesh_vertex_project(const Matrix4& m, std::span<const GridVertex> vertices,
                                         const GridVertex& origin, std::uint16_t index) {
  constexpr float kUnit = 512.0f;
  constexpr float kEpsilon = 1e-6f;
  float pa = 0.0f, pb = 0.0f, pc = 0.0f;
  if (index < vertices.size()) {
    const GridVertex& v = vertices[index];
    pa = static_cast<float>(v.a - origin.a) / kUnit;
    pb = static_cast<float>(v.b - origin.b) / kUnit;
    pc = static_cast<float>(v.c - origin.c) / kUnit;
  }
  std::array<float, 4> p{};
  for (std::size_t row = 0; row < 4; ++row) {
    p[row] = m[row] * pb + m[4 + row] * pc + m[8 + row] * pa + m[12 + row];
  }
  const float w = p[3];
  if (std::fabs(w) > kEpsilon && std::fabs(w - 1.0f) > kEpsilon) return {p[0] / w, p[1] / w, p[2] / w};
  return {p[0], p[1], p[2]};
}

}  // namespace tamarack::tag
