#pragma once
// The base game's map tag (`mesh`): a 1024-byte header, the cell grid, the marker palette and
// the markers, plus the optional span, level-of-detail and connector sections, each read by a
// small reader of its own so that only the user who needs a section pays for it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

// Section offsets in the header count from the end of the header.
inline constexpr std::uint32_t kMeshHeaderSize = 1024;
// Cells per submesh side.
inline constexpr std::uint32_t kMeshSubmeshCells = 32;
// Map units per cell (positions and heights share the unit).
inline constexpr std::int32_t kMeshUnitsPerCell = 512;
inline constexpr std::uint32_t kMeshCellBytes = 12;
inline constexpr std::uint32_t kMarkerPaletteEntryBytes = 32;
inline constexpr std::uint32_t kMeshMarkerBytes = 64;
inline constexpr std::uint32_t kMeshConnectorBytes = 64;

// Cell flags.
inline constexpr std::uint16_t kMeshCellVoid = 0x4000;
// Either bit makes the fixed-point height query (mode 0) take the second height.
inline constexpr std::uint16_t kMeshCellSecondHeight = 0x0800 | 0x1000;

// One grid cell: six 16-bit values, all kept; the accessors name the ones this component reads.
struct MeshCell {
  std::array<std::uint16_t, 6> values{};

  std::int16_t first_height() const noexcept { return static_cast<std::int16_t>(values[0]); }
  std::uint16_t flags() const noexcept { return values[2]; }
  std::int16_t second_height() const noexcept { return static_cast<std::int16_t>(values[4]); }

  friend bool operator==(const MeshCell&, const MeshCell&) = default;
};

struct MarkerPaletteEntry {
  std::uint16_t marker_type = 0;
  // Palette flags (0x10: a unit entry is exempt from the team filter).
  std::uint16_t flags = 0;
  // The tag the entry names (for unit markers the unit tag), as stored.
  common::TagId tag_id;
  // Bytes 8..31, as stored.
  std::array<std::uint8_t, 24> extra{};

  friend bool operator==(const MarkerPaletteEntry&, const MarkerPaletteEntry&) = default;
};

inline constexpr std::int16_t kUnitMarkerType = 3;

// `value_28` is named by its offset, as the map code reads it.
struct MeshMarker {
  // Marker flags (bit 0: the marker starts disabled).
  std::uint32_t flags = 0;
  std::int16_t marker_type = 0;
  // Negative: no palette entry.
  std::int16_t palette_index = 0;
  // The simulation matches units to their markers by this number.
  std::uint16_t identifier = 0;
  // Not placed when the game's difficulty is lower.
  std::uint16_t minimum_difficulty = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  // 0: on the surface.
  std::int32_t height = 0;
  std::uint16_t older_pair_first = 0;
  std::uint16_t older_pair_second = 0;
  std::uint16_t value_28 = 0;
  // Bytes 32..63, as stored; bytes 32..35 also hold the newer pair.
  std::array<std::uint8_t, 32> extra{};
  // The newer pair when either of its values is set, else the older one.
  std::uint16_t pair_first = 0;
  std::uint16_t pair_second = 0;

  friend bool operator==(const MeshMarker&, const MeshMarker&) = default;
};

// Header values carried for their users, named by their byte offset; each is 0 when the tag is
// too short to hold the whole field.
struct MeshHeaderValues {
  std::uint32_t value_108 = 0;
  std::uint32_t value_504 = 0;
  std::uint16_t value_496 = 0;
  std::uint16_t value_498 = 0;
  std::uint16_t value_500 = 0;
  std::uint16_t value_88 = 0;
  std::uint16_t value_90 = 0;
  std::uint16_t value_92 = 0;
  std::uint16_t value_94 = 0;
  std::uint16_t value_96 = 0;
  std::uint16_t value_100 = 0;
  std::uint16_t value_102 = 0;
  std::uint16_t value_104 = 0;

  friend bool operator==(const MeshHeaderValues&, const MeshHeaderValues&) = default;
};

// A tag id of the header kept with its printable-rule validity.
struct MeshTagRef {
  bool valid = false;
  common::TagId id;

  friend bool operator==(const MeshTagRef&, const MeshTagRef&) = default;
};

// `header_268` and `head8` are named by their place in the header: nothing gives them a meaning.
struct Mesh {
  // cell_width × cell_height cells in rows: column x of row y is entry y × cell_width + x.
  std::vector<MeshCell> cells;
  std::vector<MarkerPaletteEntry> marker_palette;
  std::vector<MeshMarker> markers;
  MeshHeaderValues header_values;
  std::uint32_t header_268 = 0;
  // The map's landscape collection (`.256`): the first four bytes of the header, as stored.
  common::TagId landscape_collection;
  std::array<std::uint8_t, 8> head8{};
  std::uint32_t cell_count = 0;
  std::uint32_t cell_offset = 0;
  std::uint32_t cell_size = 0;
  std::uint32_t palette_count = 0;
  std::uint32_t palette_offset = 0;
  std::uint32_t marker_count = 0;
  std::uint32_t marker_offset = 0;
  std::uint16_t submesh_w = 0;
  std::uint16_t submesh_h = 0;
  std::uint16_t cell_width = 0;
  std::uint16_t cell_height = 0;
  // The ids at 140, 144, 148, 152 and 156.
  std::array<MeshTagRef, 5> tag_refs{};
};

// Column crossings in 64-map-unit columns: a row's inside runs lie between its odd and even
// crossings. Values are the tag's signed 16-bit numbers, held wider so that a map wider than
// 4095 cells still closes its rows with its true width.
struct SpanMask {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::vector<std::int32_t>> rows;

  friend bool operator==(const SpanMask&, const SpanMask&) = default;
};

struct MeshLodGrid {
  std::vector<std::uint16_t> values;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  friend bool operator==(const MeshLodGrid&, const MeshLodGrid&) = default;
};

struct MeshConnectorList {
  std::vector<std::vector<std::uint16_t>> connectors;
  bool tag_valid = false;
  common::TagId tag_id;

  friend bool operator==(const MeshConnectorList&, const MeshConnectorList&) = default;
};

// The 32-byte palette entry and the 64-byte marker at the cursor; the first and third games'
// maps store theirs the same way.
MarkerPaletteEntry marker_palette_entry_read(common::BeCursor& in);
MeshMarker mesh_marker_read(common::BeCursor& in);

// The grid, palette and markers. Errors (TagParse): "Mesh tag data too short: expected >= 1024
// bytes, got {}", "mesh submesh_w {} overflows cell_width", "mesh submesh_h {} overflows
// cell_height", "mesh cells: {} bytes in a {}-byte tag, expected {} cells of {} bytes",
// "mesh cells: {} cells at 1024+{} exceed {}-byte tag". A palette or marker list that does not
// fit is read as empty.
common::CommonResult<Mesh> mesh_decode(std::span<const std::uint8_t> data);

// Never fails: without a usable span section every row is [width], so nothing is inside.
SpanMask mesh_span_mask(std::span<const std::uint8_t> data, std::uint16_t cell_width,
                        std::uint16_t cell_height);

// Absent when the section is missing or too small for the grid.
std::optional<MeshLodGrid> mesh_lod_grid(std::span<const std::uint8_t> data, std::uint16_t cell_width,
                                         std::uint16_t cell_height);

// Error (TagParse): "Mesh tag data too short for connector list: {}". A list that does not fit
// is empty.
common::CommonResult<MeshConnectorList> mesh_connector_list_decode(std::span<const std::uint8_t> data);

// The three 64-byte texts at 300, 364 and 428: each up to its first zero byte, absent when the
// tag does not hold the whole field or the field starts with a zero byte.
std::array<std::optional<std::vector<std::uint8_t>>, 3> mesh_header_texts(std::span<const std::uint8_t> data);

// Bit 0x00800000 of the header flags at 76; false for a tag shorter than 80 bytes.
bool mesh_flag_bit23(std::span<const std::uint8_t> data) noexcept;

}  // namespace tamarack::tag
