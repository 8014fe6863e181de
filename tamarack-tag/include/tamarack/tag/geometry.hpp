#pragma once
// Geometry tags (`geom`): a 3D model's surfaces (each naming a sequence of the model's
// collection), its vertices, its polygons and a shared list of vertex indices, with the model's
// pivot and hit box. Sections are addressed relative to the end of the 128-byte header; a
// section that does not fit in the tag reads as empty.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

inline constexpr std::uint64_t kGeometryHeaderSize = 128;
inline constexpr std::uint64_t kGeometrySurfaceSize = 64;
inline constexpr std::uint64_t kGeometryVertexSize = 6;
inline constexpr std::uint64_t kGeometryPolygonSize = 64;

// Three signed 16-bit values x, y, z: model-frame points, corners and normals.
using Point16 = std::array<std::int16_t, 3>;

struct GeometrySurface {
  std::string name;
  std::int16_t sequence_index = -1;  // negative: the surface has no sequence
  std::uint16_t value_34 = 0;

  friend bool operator==(const GeometrySurface&, const GeometrySurface&) = default;
};

// Polygon flag: hit probes pass through the polygon.
inline constexpr std::uint16_t kPolygonPassThrough = 0x40;

struct GeometryPolygon {
  std::uint16_t flags = 0;
  Point16 normal{};  // 2.14 fixed point
  std::int32_t plane_offset = 0;
  std::uint16_t value_24 = 0;
  std::uint16_t value_26 = 0;
  // Three corners of four values each; the third value of a corner is its vertex index.
  std::array<std::array<std::uint16_t, 4>, 3> corners{};
  std::int16_t index_start = -1;  // first position in the index list; negative: none

  std::uint16_t corner_vertex(std::size_t corner) const noexcept { return corners[corner][2]; }

  friend bool operator==(const GeometryPolygon&, const GeometryPolygon&) = default;
};

struct Geometry {
  std::vector<GeometrySurface> surfaces;
  std::vector<Point16> vertices;
  std::vector<GeometryPolygon> polygons;
  std::vector<std::uint16_t> indices;
  std::uint32_t header_word = 0;
  common::TagId core;  // the model's collection reference, as stored
  Point16 pivot{};
  Point16 corner_a{};
  Point16 corner_b{};
  std::uint16_t surface_count = 0;
  std::uint16_t vertex_count = 0;
  std::uint16_t polygon_count = 0;
  std::uint16_t index_count = 0;

  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// "Geometry data too short: expected >= 128 bytes, got {}" below the header.
common::CommonResult<Geometry> geometry_decode(common::Bytes bytes);

// The vertex indices of a polygon: the index list from its start up to the first 0xFFFF or the
// end; empty for a polygon past the list, a negative start or a start past the list.
std::vector<std::uint16_t> geometry_polygon_indices(const Geometry& geometry, std::size_t polygon);

}  // namespace tamarack::tag
