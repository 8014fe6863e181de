#pragma once
// The first and third games' map tags, of the same family as the base game's (a 1024-byte header,
// cells, a marker palette and markers), and the archives a plugin's map must see when its tags
// are looked up.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/tag/mesh.hpp"
#include "tamarack/tag/session_tag_set.hpp"

namespace tamarack::tag {

// The first game's 8-byte cell, its values named by their offsets: their meaning is the map
// code's.
struct KelMeshCell {
  std::uint16_t value_0 = 0;
  std::uint16_t value_2 = 0;
  std::uint8_t byte_4 = 0;
  std::uint8_t byte_5 = 0;
  std::uint16_t value_6 = 0;

  friend bool operator==(const KelMeshCell&, const KelMeshCell&) = default;
};

// The header offsets of KelMesh::tag_refs.
inline constexpr std::array<std::uint32_t, 7> kKelMeshRefOffsets = {4, 124, 140, 144, 148, 152, 156};

// Tag references of these maps are present unless 0 or 0xFFFFFFFF (MeshTagRef::valid holds that).
// `value_128` is named by its offset: nothing gives it a meaning.
struct KelMesh {
  std::vector<KelMeshCell> cells;  // rows of cell_width cells
  std::vector<MarkerPaletteEntry> marker_palette;
  std::vector<MeshMarker> markers;
  // The map's landscape collection (`.256`): the first four bytes of the header, as stored.
  common::TagId landscape_collection;
  // The submesh counts × 16: a submesh is 16 × 16 cells.
  std::uint32_t cell_width = 0;
  std::uint32_t cell_height = 0;
  std::uint32_t value_128 = 0;
  std::uint16_t submesh_width = 0;
  std::uint16_t submesh_height = 0;
  std::array<MeshTagRef, 7> tag_refs{};

  friend bool operator==(const KelMesh&, const KelMesh&) = default;
};

// The header offsets of G3MeshHeader::tag_refs and underscore_refs.
inline constexpr std::array<std::uint32_t, 22> kG3MeshRefOffsets = {0,   4,   68,  80,  124, 140, 148, 152,
                                                                    156, 160, 176, 228, 492, 516, 524, 528,
                                                                    552, 556, 560, 564, 568, 572};
inline constexpr std::array<std::uint32_t, 3> kG3MeshUnderscoreRefOffsets = {580, 584, 588};

// `words_536` (the words at 536, 540, 544 and 548) are named by their offset: nothing gives them
// a meaning.
struct G3MeshHeader {
  // The camera's four edge margins, at 116, 118, 120 and 122.
  std::array<std::uint16_t, 4> camera_margins{};
  // The map's flags: the low 16 bits are the scoring types it supports.
  std::uint32_t flags = 0;
  std::uint32_t starting_locations = 0;
  std::array<std::uint32_t, 4> words_536{};
  std::array<MeshTagRef, 22> tag_refs{};
  // Also absent when the four bytes are "____".
  std::array<MeshTagRef, 3> underscore_refs{};

  // The map's wind tag (at 228).
  const MeshTagRef& wind() const noexcept { return tag_refs[11]; }

  friend bool operator==(const G3MeshHeader&, const G3MeshHeader&) = default;
};

struct G3Mesh {
  Mesh mesh;
  G3MeshHeader header;
};

// Every section is checked strictly: "KEL mesh: {} bytes, shorter than the header", "KEL mesh:
// cells: {} bytes at {}+{} in a {}-byte tag for {}x{} 8-byte cells", "KEL mesh: {section}: {}
// entries, {} bytes at {} in a {}-byte tag".
common::CommonResult<KelMesh> kel_mesh_decode(std::span<const std::uint8_t> data);
// "G3 mesh too short: {} < {}".
common::CommonResult<G3MeshHeader> g3_mesh_header_decode(std::span<const std::uint8_t> data);
// The header, then the base game's decoder on the same bytes.
common::CommonResult<G3Mesh> g3_mesh_decode(std::span<const std::uint8_t> data);

// The base archives, then the plugin's dependencies and the plugin; the base archives alone for
// an index past the plugins.
TagSetRefs mesh_tag_set_refs(const SessionTagSet& set, std::size_t plugin_index);
// The base archives, then for each plugin its dependencies not listed yet and the plugin itself
// (even when listed already); indices past the plugins are skipped.
TagSetRefs plugins_tag_set_refs(const SessionTagSet& set, std::span<const std::size_t> plugin_indices);

}  // namespace tamarack::tag
