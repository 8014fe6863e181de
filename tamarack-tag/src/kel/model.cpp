// First-game geometry and model tags.

#include "tamarack/tag/kel/model.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "tamarack/tag/kel/tag_check.hpp"

namespace tamarack::tag {

namespace {

using common::Bytes;
using common::CommonResult;

constexpr std::uint64_t kKelGeometryHeaderSize = 96;
constexpr std::uint64_t kKelModelHeaderSize = 64;
// The base geometry header keeps the first-game header's bytes up to here; the rest is zero.
constexpr std::size_t kConvertedHeaderCarried = 88;

std::uint16_t kel_u16_at(Bytes b, std::uint64_t at) { return common::be_or_zero<std::uint16_t>(b, at); }
std::uint32_t kel_u32_at(Bytes b, std::uint64_t at) { return common::be_or_zero<std::uint32_t>(b, at); }

struct Section {
  const char* kind;
  std::uint64_t position;  // of the offset and size fields
  std::uint64_t count_at;  // of the u16 record count
  std::uint64_t record_size;
};

constexpr Section kGeometrySections[] = {
    {"geom materials", 28, 8, kGeometrySurfaceSize},
    {"geom vertices", 40, 10, kGeometryVertexSize},
    {"geom surfaces", 52, 12, kGeometryPolygonSize},
    {"geom draw-after words", 64, 14, 2},
};
constexpr Section kModelSections[] = {
    {"mode vertex flags", 16, 10, 4},
    {"mode permutations", 28, 12, kModelFrameSize},
    {"mode cells", 40, 14, 8},
};
constexpr std::uint64_t kCellSize = 8;

// The checks every first-game model tag starts with: the version, the header's length, the data
// bounds it states, then each section against the data. Returns the data size.
CommonResult<std::uint64_t> check_layout(Bytes bytes, std::string_view kind, std::uint16_t version,
                                         std::uint16_t known_version, std::uint64_t header_size,
                                         std::uint64_t data_fields_at, std::span<const Section> sections) {
  const std::uint64_t n = bytes.size();
  if (version != known_version) {
    return std::unexpected(kel_tag_error(kind, fmt::format("version {}, this reader knows {}", version, known_version)));
  }
  if (n < header_size) return std::unexpected(kel_tag_error(kind, fmt::format("{} bytes, the header is {}", n, header_size)));
  const std::uint64_t data_offset = kel_u32_at(bytes, data_fields_at);
  const std::uint64_t data_size = kel_u32_at(bytes, data_fields_at + 4);
  if (data_offset != header_size || n != data_size + header_size) {
    return std::unexpected(
        kel_tag_error(kind, fmt::format("data at {:#x}, {:#x} bytes, in a {:#x}-byte tag", data_offset, data_size, n)));
  }
  for (const Section& s : sections) {
    auto checked = kel_table_check(s.kind, bytes, s.position, kel_u16_at(bytes, s.count_at), s.record_size, data_size);
    if (!checked) return std::unexpected(checked.error());
  }
  return data_size;
}

}  // namespace

CommonResult<Geometry> decode_kel_geometry(Bytes bytes, std::uint16_t version) {
  auto checked = check_layout(bytes, "geom", version, kKelGeometryVersion, kKelGeometryHeaderSize, 76, kGeometrySections);
  if (!checked) return std::unexpected(checked.error());

  // The base layout: the same header values and section offsets, a 128-byte header.
  std::vector<std::uint8_t> converted(kGeometryHeaderSize + (bytes.size() - kKelGeometryHeaderSize), 0);
  std::copy_n(bytes.begin(), kConvertedHeaderCarried, converted.begin());
  std::copy(bytes.begin() + kKelGeometryHeaderSize, bytes.end(), converted.begin() + kGeometryHeaderSize);
  auto geometry = geometry_decode(converted);
  if (!geometry) return std::unexpected(geometry.error());

  const std::uint16_t vertex_count = kel_u16_at(bytes, 10);
  if (geometry->vertices.size() != vertex_count || geometry->polygons.size() != kel_u16_at(bytes, 12)) {
    return std::unexpected(kel_tag_error("geom", "records not read"));
  }
  for (std::size_t k = 0; k < geometry->polygons.size(); ++k) {
    const GeometryPolygon& polygon = geometry->polygons[k];
    for (std::size_t corner = 0; corner < 3; ++corner) {
      const std::uint16_t vertex = polygon.corner_vertex(corner);
      if (vertex >= vertex_count) {
        return std::unexpected(kel_tag_error("geom", fmt::format("surface {} names vertex {}", k, vertex)));
      }
    }
    // A negative material means none.
    const auto material = static_cast<std::int16_t>(polygon.value_26);
    if (material >= 0 && static_cast<std::size_t>(material) >= geometry->surfaces.size()) {
      return std::unexpected(kel_tag_error("geom", fmt::format("surface {} names material {}", k, material)));
    }
  }
  return geometry;
}

CommonResult<KelModel> decode_kel_model(Bytes bytes, std::uint16_t version) {
  auto checked = check_layout(bytes, "mode", version, kKelModelVersion, kKelModelHeaderSize, 52, kModelSections);
  if (!checked) return std::unexpected(checked.error());
  // With the data at 64 the base decoder's frame table position lands on the permutations.
  auto model = model_decode(bytes);
  if (!model) return std::unexpected(model.error());
  if (model->frames.size() != kel_u16_at(bytes, 12)) return std::unexpected(kel_tag_error("mode", "permutations not read"));

  KelModel out;
  const std::uint16_t cell_count = kel_u16_at(bytes, 14);
  common::BeCursor in(bytes, kKelModelHeaderSize + std::uint64_t{kel_u32_at(bytes, 40)});
  out.cells.reserve(cell_count);
  for (std::uint16_t i = 0; i < cell_count; ++i) {
    KelModelCell cell;
    cell.value_0 = in.u16();
    cell.value_1 = in.u16();
    cell.value_2 = in.u16();
    in.skip(kCellSize - 6);
    out.cells.push_back(cell);
  }
  out.model = std::move(*model);
  return out;
}

}  // namespace tamarack::tag
