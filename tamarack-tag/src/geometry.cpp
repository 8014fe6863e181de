#include "tamarack/tag/geometry.hpp"

#include <algorithm>
#include <optional>

#include "tamarack/common/mac_roman.hpp"
#include "tag_length.hpp"

namespace tamarack::tag {

using common::BeCursor;
using common::Bytes;
using common::CommonResult;

namespace {

constexpr std::size_t kSurfaceNameSize = 32;

Point16 point_at(BeCursor& in) {
  const std::int16_t x = in.i16();
  const std::int16_t y = in.i16();
  const std::int16_t z = in.i16();
  return {x, y, z};
}

Point16 point_at(Bytes bytes, std::uint64_t offset) {
  BeCursor in(bytes, offset);
  return point_at(in);
}

// The start of a section of `count` records of `size` bytes, when the whole section lies inside
// the tag; sections that do not fit read as empty.
std::optional<std::uint64_t> section_start(Bytes bytes, std::uint64_t offset_field, std::uint64_t count,
                                           std::uint64_t size) {
  const std::uint64_t start = kGeometryHeaderSize + common::be_or_zero<std::uint32_t>(bytes, offset_field);
  if (!common::range_fits(bytes.size(), start, count * size)) return std::nullopt;
  return start;
}

GeometrySurface read_surface(Bytes record) {
  GeometrySurface surface;
  surface.name = common::mac_roman_field(record, kSurfaceNameSize);
  surface.sequence_index = common::be_or_zero<std::int16_t>(record, 32);
  surface.value_34 = common::be_or_zero<std::uint16_t>(record, 34);
  return surface;
}

GeometryPolygon read_polygon(Bytes record) {
  BeCursor in(record);
  GeometryPolygon polygon;
  polygon.flags = in.u16();
  polygon.normal = point_at(in);
  polygon.plane_offset = in.i32();
  in.seek(24);
  polygon.value_24 = in.u16();
  polygon.value_26 = in.u16();
  for (auto& corner : polygon.corners) {
    for (auto& value : corner) value = in.u16();
  }
  in.seek(60);
  polygon.index_start = in.i16();
  return polygon;
}

}  // namespace

CommonResult<Geometry> geometry_decode(Bytes bytes) {
  if (auto error = below_minimum(bytes, kGeometryHeaderSize, "Geometry data")) return std::unexpected(std::move(*error));
  Geometry geometry;
  BeCursor head(bytes);
  geometry.header_word = head.u32();
  geometry.core = common::TagId::from_be(head.u32());
  geometry.surface_count = head.u16();
  geometry.vertex_count = head.u16();
  geometry.polygon_count = head.u16();
  geometry.index_count = head.u16();
  geometry.pivot = point_at(head);
  geometry.corner_a = point_at(bytes, 88);
  geometry.corner_b = point_at(bytes, 94);

  if (auto at = section_start(bytes, 64, geometry.index_count, 2)) {
    geometry.indices.resize(geometry.index_count);
    for (std::size_t i = 0; i < geometry.indices.size(); ++i) {
      geometry.indices[i] = common::be_or_zero<std::uint16_t>(bytes, *at + 2 * i);
    }
  }
  if (auto at = section_start(bytes, 28, geometry.surface_count, kGeometrySurfaceSize)) {
    geometry.surfaces.reserve(geometry.surface_count);
    for (std::size_t i = 0; i < geometry.surface_count; ++i) {
      geometry.surfaces.push_back(read_surface(bytes.subspan(*at + kGeometrySurfaceSize * i, kGeometrySurfaceSize)));
    }
  }
  if (auto at = section_start(bytes, 40, geometry.vertex_count, kGeometryVertexSize)) {
    geometry.vertices.reserve(geometry.vertex_count);
    for (std::size_t i = 0; i < geometry.vertex_count; ++i) {
      geometry.vertices.push_back(point_at(bytes, *at + kGeometryVertexSize * i));
    }
  }
  if (auto at = section_start(bytes, 52, geometry.polygon_count, kGeometryPolygonSize)) {
    geometry.polygons.reserve(geometry.polygon_count);
    for (std::size_t i = 0; i < geometry.polygon_count; ++i) {
      geometry.polygons.push_back(read_polygon(bytes.subspan(*at + kGeometryPolygonSize * i, kGeometryPolygonSize)));
    }
  }
  return geometry;
}

std::vector<std::uint16_t> geometry_polygon_indices(const Geometry& geometry, std::size_t polygon) {
  if (polygon >= geometry.polygons.size()) return {};
  const std::int16_t start = geometry.polygons[polygon].index_start;
  if (start < 0 || static_cast<std::size_t>(start) >= geometry.indices.size()) return {};
  const auto first = geometry.indices.begin() + start;
  return std::vector<std::uint16_t>(first, std::find(first, geometry.indices.end(), std::uint16_t{0xFFFF}));
}

}  // namespace tamarack::tag
