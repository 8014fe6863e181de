#include "tamarack/tag/mesh.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/tag/tag_ref.hpp"

namespace tamarack::tag {

namespace {

using common::BeCursor;
using common::be_or_zero;
using common::Bytes;
using common::CommonError;
using common::TagId;

constexpr std::uint32_t kSubmeshLimit = 2048;

// A section of `count` records of `record_bytes` at header-relative `offset`, or nothing when
// it runs past the end of the tag.
std::optional<std::uint64_t> section_start(Bytes data, std::uint32_t offset, std::uint64_t count,
                                           std::uint64_t record_bytes) {
  const std::uint64_t start = std::uint64_t{kMeshHeaderSize} + offset;
  if (!common::range_fits(data.size(), start, count * record_bytes)) return std::nullopt;
  return start;
}

MeshHeaderValues read_header_values(Bytes data) {
  MeshHeaderValues v;
  v.value_108 = be_or_zero<std::uint32_t>(data, 108);
  v.value_504 = be_or_zero<std::uint32_t>(data, 504);
  v.value_496 = be_or_zero<std::uint16_t>(data, 496);
  v.value_498 = be_or_zero<std::uint16_t>(data, 498);
  v.value_500 = be_or_zero<std::uint16_t>(data, 500);
  v.value_88 = be_or_zero<std::uint16_t>(data, 88);
  v.value_90 = be_or_zero<std::uint16_t>(data, 90);
  v.value_92 = be_or_zero<std::uint16_t>(data, 92);
  v.value_94 = be_or_zero<std::uint16_t>(data, 94);
  v.value_96 = be_or_zero<std::uint16_t>(data, 96);
  v.value_100 = be_or_zero<std::uint16_t>(data, 100);
  v.value_102 = be_or_zero<std::uint16_t>(data, 102);
  v.value_104 = be_or_zero<std::uint16_t>(data, 104);
  return v;
}

// Reads `count` records from `start`; the caller has checked that they fit.
template <typename Record, typename Read>
common::CommonResult<std::vector<Record>> read_records(Bytes data, std::uint64_t start, std::uint64_t count,
                                                       Read read) {
  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(count));
  BeCursor in(data, start);
  for (std::uint64_t i = 0; i < count; ++i) records.push_back(read(in));
  if (!in.ok()) return std::unexpected(CommonError::unexpected_eof());
  return records;
}

}  // namespace

MarkerPaletteEntry marker_palette_entry_read(BeCursor& in) {
  MarkerPaletteEntry entry;
  entry.marker_type = in.u16();
  entry.flags = in.u16();
  std::array<std::uint8_t, 4> id{};
  in.copy_to(id);
  entry.tag_id = TagId(id);
  in.copy_to(entry.extra);
  return entry;
}

MeshMarker mesh_marker_read(BeCursor& in) {
  MeshMarker marker;
  marker.flags = in.u32();
  marker.marker_type = in.i16();
  marker.palette_index = in.i16();
  marker.identifier = in.u16();
  marker.minimum_difficulty = in.u16();
  marker.x = in.i32();
  marker.y = in.i32();
  marker.height = in.i32();
  marker.older_pair_first = in.u16();
  marker.older_pair_second = in.u16();
  marker.value_28 = in.u16();
  in.skip(2);
  in.copy_to(marker.extra);
  const auto newer_first = static_cast<std::uint16_t>((marker.extra[0] << 8) | marker.extra[1]);
  const auto newer_second = static_cast<std::uint16_t>((marker.extra[2] << 8) | marker.extra[3]);
  // Older tags left the newer pair zero and kept the values at 24..27.
  if (newer_first != 0 || newer_second != 0) {
    marker.pair_first = newer_first;
    marker.pair_second = newer_second;
  } else {
    marker.pair_first = marker.older_pair_first;
    marker.pair_second = marker.older_pair_second;
  }
  return marker;
}

common::CommonResult<Mesh> mesh_decode(Bytes data) {
  const std::uint64_t length = data.size();
  if (length < kMeshHeaderSize) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("Mesh tag data too short: expected >= 1024 bytes, got {}", length)));
  }
  Mesh mesh;
  mesh.submesh_w = be_or_zero<std::uint16_t>(data, 8);
  mesh.submesh_h = be_or_zero<std::uint16_t>(data, 10);
  if (mesh.submesh_w >= kSubmeshLimit) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("mesh submesh_w {} overflows cell_width", mesh.submesh_w)));
  }
  if (mesh.submesh_h >= kSubmeshLimit) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("mesh submesh_h {} overflows cell_height", mesh.submesh_h)));
  }
  mesh.cell_width = static_cast<std::uint16_t>(mesh.submesh_w * kMeshSubmeshCells);
  mesh.cell_height = static_cast<std::uint16_t>(mesh.submesh_h * kMeshSubmeshCells);
  // At most 65504 × 65504, which still fits 32 bits.
  mesh.cell_count = std::uint32_t{mesh.cell_width} * std::uint32_t{mesh.cell_height};
  mesh.cell_offset = be_or_zero<std::uint32_t>(data, 12);
  mesh.cell_size = be_or_zero<std::uint32_t>(data, 16);
  mesh.palette_count = be_or_zero<std::uint32_t>(data, 36);
  mesh.palette_offset = be_or_zero<std::uint32_t>(data, 40);
  mesh.marker_count = be_or_zero<std::uint32_t>(data, 52);
  mesh.marker_offset = be_or_zero<std::uint32_t>(data, 56);
  for (std::size_t i = 0; i < mesh.tag_refs.size(); ++i) {
    const TagId id = tag_id_at(data, 140 + 4 * i);
    mesh.tag_refs[i] = MeshTagRef{tag_ref_is_valid(id), id};
  }

  const std::uint64_t cells_bytes = std::uint64_t{mesh.cell_count} * kMeshCellBytes;
  if (mesh.cell_size != 0 && mesh.cell_size != cells_bytes) {
    return std::unexpected(CommonError::tag_parse(fmt::format("mesh cells: {} bytes in a {}-byte tag, expected {} cells of {} bytes",
                                                              mesh.cell_size, length, mesh.cell_count, kMeshCellBytes)));
  }
  const auto cells_start = section_start(data, mesh.cell_offset, mesh.cell_count, kMeshCellBytes);
  if (!cells_start) {
    return std::unexpected(CommonError::tag_parse(fmt::format("mesh cells: {} cells at {}+{} exceed {}-byte tag", mesh.cell_count,
                                                              kMeshHeaderSize, mesh.cell_offset, length)));
  }

  mesh.cells.resize(mesh.cell_count);
  const std::uint8_t* p = data.data() + *cells_start;
  for (MeshCell& cell : mesh.cells) {
    for (std::uint16_t& value : cell.values) {
      value = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
      p += 2;
    }
  }

  if (const auto start = section_start(data, mesh.palette_offset, mesh.palette_count, kMarkerPaletteEntryBytes)) {
    auto palette = read_records<MarkerPaletteEntry>(data, *start, mesh.palette_count, marker_palette_entry_read);
    if (!palette) return std::unexpected(palette.error());
    mesh.marker_palette = std::move(*palette);
  }
  if (const auto start = section_start(data, mesh.marker_offset, mesh.marker_count, kMeshMarkerBytes)) {
    auto markers = read_records<MeshMarker>(data, *start, mesh.marker_count, mesh_marker_read);
    if (!markers) return std::unexpected(markers.error());
    mesh.markers = std::move(*markers);
  }

  mesh.header_values = read_header_values(data);
  mesh.header_268 = be_or_zero<std::uint32_t>(data, 268);
  mesh.landscape_collection = tag_id_at(data, 0);
  std::copy_n(data.begin(), mesh.head8.size(), mesh.head8.begin());
  return mesh;
}

SpanMask mesh_span_mask(Bytes data, std::uint16_t cell_width, std::uint16_t cell_height) {
  SpanMask mask;
  mask.width = std::int32_t{cell_width} * 8;
  mask.height = std::int32_t{cell_height} * 8;
  const auto row_count = static_cast<std::size_t>(mask.height);
  mask.rows.reserve(row_count);

  Bytes stream;
  if (data.size() >= 200) {
    const std::uint32_t offset = be_or_zero<std::uint32_t>(data, 192);
    const std::uint32_t size = be_or_zero<std::uint32_t>(data, 196);
    if (size != 0) {
      if (auto section = common::sub_bytes(data, std::uint64_t{kMeshHeaderSize} + offset, size)) {
        stream = section->first(section->size() / 2 * 2);
      }
    }
  }

  std::size_t pos = 0;
  for (std::size_t r = 0; r < row_count; ++r) {
    std::vector<std::int32_t> row;
    while (pos < stream.size()) {
      const auto value = static_cast<std::int16_t>((stream[pos] << 8) | stream[pos + 1]);
      pos += 2;
      row.push_back(value);
      if (value >= mask.width) break;
    }
    // Every row closes at the map's edge so that the inside test always sees an even count there.
    if (row.empty() || row.back() < mask.width) row.push_back(mask.width);
    mask.rows.push_back(std::move(row));
  }
  return mask;
}

std::optional<MeshLodGrid> mesh_lod_grid(Bytes data, std::uint16_t cell_width, std::uint16_t cell_height) {
  if (data.size() < 212) return std::nullopt;
  MeshLodGrid grid;
  grid.width = static_cast<std::uint16_t>(cell_width / 2);
  grid.height = static_cast<std::uint16_t>(cell_height / 2);
  const std::uint64_t n = std::uint64_t{grid.width} * grid.height;
  if (n == 0) return std::nullopt;
  const std::uint32_t offset = be_or_zero<std::uint32_t>(data, 204);
  const std::uint32_t size = be_or_zero<std::uint32_t>(data, 208);
  if (size < 2 * n) return std::nullopt;
  const auto section = common::sub_bytes(data, std::uint64_t{kMeshHeaderSize} + offset, 2 * n);
  if (!section) return std::nullopt;
  grid.values.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < grid.values.size(); ++i) {
    grid.values[i] = static_cast<std::uint16_t>(((*section)[2 * i] << 8) | (*section)[2 * i + 1]);
  }
  return grid;
}

common::CommonResult<MeshConnectorList> mesh_connector_list_decode(Bytes data) {
  if (data.size() < kMeshHeaderSize) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("Mesh tag data too short for connector list: {}", data.size())));
  }
  MeshConnectorList list;
  list.tag_id = tag_id_at(data, 72);
  list.tag_valid = tag_ref_is_present(list.tag_id);

  constexpr std::uint32_t kMaxConnectors = 4095;
  constexpr std::uint16_t kMaxValues = 31;
  const std::uint32_t count = be_or_zero<std::uint32_t>(data, 284);
  const std::uint32_t offset = be_or_zero<std::uint32_t>(data, 288);
  if (count == 0 || count > kMaxConnectors) return list;
  const auto start = section_start(data, offset, count, kMeshConnectorBytes);
  if (!start) return list;

  list.connectors.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The whole section fits, so every read below lies inside the tag.
    const std::uint64_t at = *start + i * kMeshConnectorBytes;
    std::uint16_t n = be_or_zero<std::uint16_t>(data, at + 62);
    // A set top bit marks an unused record.
    if ((n & 0x8000) != 0) n = 0;
    n = std::min(n, kMaxValues);
    std::vector<std::uint16_t> values(n);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = be_or_zero<std::uint16_t>(data, at + 2 * k);
    list.connectors.push_back(std::move(values));
  }
  return list;
}

std::array<std::optional<std::vector<std::uint8_t>>, 3> mesh_header_texts(Bytes data) {
  constexpr std::size_t kTextBytes = 64;
  std::array<std::optional<std::vector<std::uint8_t>>, 3> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto field = common::sub_bytes(data, 300 + kTextBytes * i, kTextBytes);
    if (!field || (*field)[0] == 0) continue;
    const auto end = std::find(field->begin(), field->end(), std::uint8_t{0});
    texts[i].emplace(field->begin(), end);
  }
  return texts;
}

bool mesh_flag_bit23(Bytes data) noexcept {
  if (data.size() < 80) return false;
  return (data[77] & 0x80) != 0;
}

}  // namespace tamarack::tag
