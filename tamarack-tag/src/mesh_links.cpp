#include "tamarack/tag/mesh_links.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/tag/kel/tag_check.hpp"
#include "tamarack/tag/tag_ref.hpp"

namespace tamarack::tag {
namespace {

using common::BeCursor;
using common::be_or_zero;
using common::Bytes;
using common::CommonError;
using common::CommonResult;

constexpr std::uint32_t kKelSubmeshCells = 16;
constexpr std::uint64_t kKelCellBytes = 8;
constexpr TagId kUnderscores = TagId("____");

CommonError kel_error(const std::string& message) { return kel_tag_error("mesh", message); }

MeshTagRef plain_ref_at(Bytes data, std::uint32_t offset) {
  const TagId id = TagId::from_bytes(data.data() + offset);
  return MeshTagRef{tag_ref_is_present(id), id};
}

struct KelSection {
  const char* name;
  std::uint64_t record_bytes;
  std::uint32_t count_at;  // count, offset and size follow each other
};

// The section's start when its stated size is its records' and they fit the tag.
CommonResult<std::uint64_t> kel_section(Bytes data, const KelSection& section) {
  const std::uint32_t count = be_or_zero<std::uint32_t>(data, section.count_at);
  const std::uint32_t offset = be_or_zero<std::uint32_t>(data, section.count_at + 4);
  const std::uint32_t size = be_or_zero<std::uint32_t>(data, section.count_at + 8);
  const std::uint64_t bytes = std::uint64_t{count} * section.record_bytes;
  if (size != bytes || bytes + offset + kMeshHeaderSize > data.size()) {
    return std::unexpected(kel_error(fmt::format("{}: {} entries, {} bytes at {} in a {}-byte tag", section.name, count,
                                                 size, offset, data.size())));
  }
  return std::uint64_t{kMeshHeaderSize} + offset;
}

template <typename Record, typename Read>
std::vector<Record> read_records(Bytes data, std::uint64_t start, std::uint64_t bytes, std::uint64_t record_bytes,
                                 Read read) {
  std::vector<Record> out;
  out.reserve(static_cast<std::size_t>(bytes / record_bytes));
  BeCursor in(data, start);
  for (std::uint64_t at = 0; at < bytes; at += record_bytes) out.push_back(read(in));
  return out;
}

KelMeshCell read_kel_cell(BeCursor& in) {
  KelMeshCell cell;
  cell.value_0 = in.u16();
  cell.value_2 = in.u16();
  cell.byte_4 = in.u8();
  cell.byte_5 = in.u8();
  cell.value_6 = in.u16();
  return cell;
}

}  // namespace

CommonResult<KelMesh> kel_mesh_decode(Bytes data) {
  const std::uint64_t length = data.size();
  if (length < kMeshHeaderSize) {
    return std::unexpected(kel_error(fmt::format("{} bytes, shorter than the header", length)));
  }
  KelMesh mesh;
  mesh.submesh_width = be_or_zero<std::uint16_t>(data, 8);
  mesh.submesh_height = be_or_zero<std::uint16_t>(data, 10);
  mesh.cell_width = std::uint32_t{mesh.submesh_width} * kKelSubmeshCells;
  mesh.cell_height = std::uint32_t{mesh.submesh_height} * kKelSubmeshCells;
  const std::uint64_t cell_bytes = std::uint64_t{mesh.cell_width} * mesh.cell_height * kKelCellBytes;
  const std::uint32_t cell_offset = be_or_zero<std::uint32_t>(data, 12);
  const std::uint32_t cell_size = be_or_zero<std::uint32_t>(data, 16);
  if (cell_size != cell_bytes || kMeshHeaderSize + std::uint64_t{cell_offset} + cell_bytes > length) {
    return std::unexpected(kel_error(fmt::format("cells: {} bytes at {}+{} in a {}-byte tag for {}x{} 8-byte cells",
                                                 cell_size, kMeshHeaderSize, cell_offset, length, mesh.cell_width,
                                                 mesh.cell_height)));
  }
  const auto palette_start = kel_section(data, {"marker palette", kMarkerPaletteEntryBytes, 36});
  if (!palette_start) return std::unexpected(palette_start.error());
  const auto markers_start = kel_section(data, {"markers", kMeshMarkerBytes, 52});
  if (!markers_start) return std::unexpected(markers_start.error());

  mesh.cells = read_records<KelMeshCell>(data, kMeshHeaderSize + std::uint64_t{cell_offset}, cell_bytes, kKelCellBytes,
                                         read_kel_cell);
  mesh.marker_palette =
      read_records<MarkerPaletteEntry>(data, *palette_start, std::uint64_t{be_or_zero<std::uint32_t>(data, 44)},
                                       kMarkerPaletteEntryBytes, marker_palette_entry_read);
  mesh.markers = read_records<MeshMarker>(data, *markers_start, std::uint64_t{be_or_zero<std::uint32_t>(data, 60)},
                                          kMeshMarkerBytes, mesh_marker_read);
  mesh.landscape_collection = TagId::from_bytes(data.data());
  mesh.value_128 = be_or_zero<std::uint32_t>(data, 128);
  for (std::size_t i = 0; i < kKelMeshRefOffsets.size(); ++i) mesh.tag_refs[i] = plain_ref_at(data, kKelMeshRefOffsets[i]);
  return mesh;
}

CommonResult<G3MeshHeader> g3_mesh_header_decode(Bytes data) {
  if (data.size() < kMeshHeaderSize) {
    return std::unexpected(CommonError::tag_parse(fmt::format("G3 mesh too short: {} < {}", data.size(), kMeshHeaderSize)));
  }
  G3MeshHeader header;
  for (std::size_t i = 0; i < header.camera_margins.size(); ++i) {
    header.camera_margins[i] = be_or_zero<std::uint16_t>(data, 116 + 2 * i);
  }
  header.flags = be_or_zero<std::uint32_t>(data, 76);
  header.starting_locations = be_or_zero<std::uint32_t>(data, 84);
  for (std::size_t i = 0; i < header.words_536.size(); ++i) header.words_536[i] = be_or_zero<std::uint32_t>(data, 536 + 4 * i);
  for (std::size_t i = 0; i < kG3MeshRefOffsets.size(); ++i) header.tag_refs[i] = plain_ref_at(data, kG3MeshRefOffsets[i]);
  for (std::size_t i = 0; i < kG3MeshUnderscoreRefOffsets.size(); ++i) {
    MeshTagRef& ref = header.underscore_refs[i];
    ref = plain_ref_at(data, kG3MeshUnderscoreRefOffsets[i]);
    ref.valid = ref.valid && ref.id != kUnderscores;
  }
  return header;
}

CommonResult<G3Mesh> g3_mesh_decode(Bytes data) {
  auto header = g3_mesh_header_decode(data);
  if (!header) return std::unexpected(header.error());
  auto mesh = mesh_decode(data);
  if (!mesh) return std::unexpected(mesh.error());
  return G3Mesh{std::move(*mesh), *header};
}

TagSetRefs mesh_tag_set_refs(const SessionTagSet& set, std::size_t plugin_index) {
  // A plugin names at most one dependency, so the rule for several plugins gives the same list.
  const std::size_t indices[] = {plugin_index};
  return plugins_tag_set_refs(set, indices);
}

TagSetRefs plugins_tag_set_refs(const SessionTagSet& set, std::span<const std::size_t> plugin_indices) {
  TagSetRefs refs{set.base_archives};
  for (const std::size_t index : plugin_indices) {
    if (index >= set.plugins.size()) continue;
    const SessionPlugin& plugin = set.plugins[index];
    for (const std::size_t dependency : plugin.dependencies) {
      if (dependency >= set.plugins.size()) common::broken_invariant("session plugin dependency out of range");
      const ArchiveRef& archive = set.plugins[dependency].archive;
      if (std::find(refs.archives.begin(), refs.archives.end(), archive) == refs.archives.end()) {
        refs.archives.push_back(archive);
      }
    }
    refs.archives.push_back(plugin.archive);
  }
  return refs;
}

}  // namespace tamarack::tag
