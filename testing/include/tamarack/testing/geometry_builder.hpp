#pragma once
// Builds geometry tags (class `geom`) for tests: the 128-byte header, then the index list,
// surfaces, vertices and polygons, with every count and offset filled in. `Layout` tells where
// each section landed so a test can damage it afterwards.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::testing {

struct GeometryBuilder {
  static constexpr std::size_t kHeaderSize = 128;

  using Point = std::array<std::int16_t, 3>;

  struct Surface {
    std::string name;
    std::int16_t sequence = -1;
    std::uint16_t value_34 = 0;
  };

  struct Polygon {
    std::uint16_t flags = 0;
    Point normal{};
    std::int32_t plane_offset = 0;
    std::array<std::uint16_t, 3> vertices{};  // the third value of each corner
    std::int16_t index_start = -1;
    std::uint16_t value_24 = 0;
    std::uint16_t value_26 = 0;
    // The other three values of each corner.
    std::array<std::array<std::uint16_t, 3>, 3> corner_values{};
  };

  // Absolute positions of the sections in the built tag.
  struct Layout {
    std::size_t indices = 0;
    std::size_t surfaces = 0;
    std::size_t vertices = 0;
    std::size_t polygons = 0;
  };

  std::uint32_t header_word = 0;
  std::string core = "core";
  Point pivot{};
  Point corner_a{};
  Point corner_b{};
  std::vector<Surface> surfaces;
  std::vector<Point> vertices;
  std::vector<Polygon> polygons;
  std::vector<std::uint16_t> indices;

  std::vector<std::uint8_t> build(Layout* layout = nullptr) const {
    ByteBuilder out;
    out.u32(header_word).field(core, 4);
    out.u16(static_cast<std::uint16_t>(surfaces.size()))
        .u16(static_cast<std::uint16_t>(vertices.size()))
        .u16(static_cast<std::uint16_t>(polygons.size()))
        .u16(static_cast<std::uint16_t>(indices.size()));
    point(out, pivot);
    out.pad_to(88);
    point(out, corner_a);
    point(out, corner_b);
    out.pad_to(kHeaderSize);

    Layout at;
    at.indices = out.size();
    for (std::uint16_t v : indices) out.u16(v);
    at.surfaces = out.size();
    for (const Surface& s : surfaces) out.field(s.name, 32).i16(s.sequence).u16(s.value_34).zeros(28);
    at.vertices = out.size();
    for (const Point& v : vertices) point(out, v);
    at.polygons = out.size();
    for (const Polygon& p : polygons) {
      out.u16(p.flags);
      point(out, p.normal);
      out.i32(p.plane_offset).zeros(12).u16(p.value_24).u16(p.value_26);
      for (std::size_t c = 0; c < 3; ++c) {
        out.u16(p.corner_values[c][0]).u16(p.corner_values[c][1]).u16(p.vertices[c]).u16(p.corner_values[c][2]);
      }
      out.zeros(8).i16(p.index_start).zeros(2);
    }
    const auto offset_of = [](std::size_t absolute) { return static_cast<std::uint32_t>(absolute - kHeaderSize); };
    out.set_u32(28, offset_of(at.surfaces));
    out.set_u32(40, offset_of(at.vertices));
    out.set_u32(52, offset_of(at.polygons));
    out.set_u32(64, offset_of(at.indices));
    if (layout != nullptr) *layout = at;
    return std::move(out).bytes();
  }

 private:
  static void point(ByteBuilder& out, const Point& p) { out.i16(p[0]).i16(p[1]).i16(p[2]); }
};

}  // namespace tamarack::testing
