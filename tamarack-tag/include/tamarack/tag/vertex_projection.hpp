#pragma once
// Projects one vertex of a height grid through a 4 x 4 matrix; the world view projects terrain
// points with it.

#include <array>
#include <cstdint>
#include <span>

namespace tamarack::tag {

// Three signed 16-bit values in record order; a grid's origin has the same form.
struct GridVertex {
  std::int16_t a = 0;
  std::int16_t b = 0;
  std::int16_t c = 0;
};

// 16 floats in four columns of four, column 0 first.
using Matrix4 = std::array<float, 16>;

// Vertex `index` (the origin itself when past the list) moved to the origin and scaled by 1/512,
// then transformed with column 0 taking the vertex's second value, column 1 its third and
// column 2 its first; x, y and z are divided by w unless w is about 0 or 1.
std::array<float, 3> mesh_vertex_project(const Matrix4& matrix, std::span<const GridVertex> vertices,
                                         const GridVertex& origin, std::uint16_t index);

}  // namespace tamarack::tag
