#pragma once
// Field positions of the collection tag and the decode steps the collection sources share.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::tag::collection_layout {

// Header fields.
inline constexpr std::uint64_t kFlags = 0;
inline constexpr std::uint64_t kHeader6 = 6;
inline constexpr std::uint64_t kPaletteFromTable = 64;
inline constexpr std::uint64_t kColourTableOffset = 68;
inline constexpr std::uint64_t kHueChangeCount = 80;
inline constexpr std::uint64_t kHueChangeOffset = 84;
inline constexpr std::uint64_t kBitmapCount = 96;
inline constexpr std::uint64_t kBitmapOffset = 100;
inline constexpr std::uint64_t kFrameCount = 112;
inline constexpr std::uint64_t kFrameOffset = 116;
inline constexpr std::uint64_t kSequenceCount = 128;
inline constexpr std::uint64_t kSequenceOffset = 132;
inline constexpr std::uint64_t kCompanionCount = 144;
inline constexpr std::uint64_t kCompanionOffset = 148;

// Record sizes.
inline constexpr std::uint64_t kBitmapReferenceSize = 128;
inline constexpr std::uint64_t kBitmapBlockHeaderSize = 48;
inline constexpr std::uint64_t kFrameRecordSize = 64;
inline constexpr std::uint64_t kCompanionRecordSize = 32;
inline constexpr std::uint64_t kSequenceReferenceSize = 128;
inline constexpr std::uint64_t kSequenceHeaderSize = 64;
inline constexpr std::uint64_t kFrameEntryFixedSize = 46;
inline constexpr std::uint64_t kHueChangeSize = 128;
inline constexpr std::uint64_t kColourEntriesStart = 32;  // within the colour table section
// The light readers need the header through the sequence table fields.
inline constexpr std::uint64_t kLightHeaderSize = 136;

inline std::int16_t i16_at(common::Bytes b, std::uint64_t at) noexcept { return common::be_or_zero<std::int16_t>(b, at); }
inline std::uint16_t u16_at(common::Bytes b, std::uint64_t at) noexcept { return common::be_or_zero<std::uint16_t>(b, at); }
inline std::int32_t i32_at(common::Bytes b, std::uint64_t at) noexcept { return common::be_or_zero<std::int32_t>(b, at); }
inline std::uint32_t u32_at(common::Bytes b, std::uint64_t at) noexcept { return common::be_or_zero<std::uint32_t>(b, at); }

// A fixed name field, read up to its first zero byte; the part past the tag's end reads as absent.
inline std::string name_at(common::Bytes b, std::uint64_t at, std::size_t length) {
  if (at >= b.size()) return {};
  return common::mac_roman_field(b.subspan(static_cast<std::size_t>(at)), length);
}

// A signed count or offset read with a floor of 0.
inline std::uint64_t non_negative(std::int64_t v) noexcept { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

inline common::CommonError tag_error(std::string message) { return common::CommonError::tag_parse(std::move(message)); }

// One frame record as the full decode keeps it.
struct FrameRecord {
  std::uint32_t flags = 0;
  bool valid = false;          // the record names a bitmap
  std::uint64_t bitmap = 0;    // after clone resolution
  bool unresolved = false;     // names a bitmap at or past the reference count
  std::int16_t x = 0;
  std::int16_t y = 0;
};

std::vector<FrameCompanion> read_frame_companions(common::Bytes bytes);
std::vector<FrameRecord> read_frame_table(common::Bytes bytes);
// Claims each referenced bitmap for its first frame and clones it for other registration points.
CommonResult<void> resolve_frame_clones(std::vector<FrameRecord>& frames, std::size_t reference_count,
                                        CollectionTag& tag);
CommonResult<void> decode_sequences(common::Bytes bytes, const std::vector<FrameRecord>& frames, CollectionTag& tag);

std::vector<std::uint64_t> read_colour_table(common::Bytes bytes);

// Sets every entry of a 16-bit plane to the "not written" value 0xFF00.
void fill_unwritten16(std::span<std::uint16_t> plane);

// Where the raw reader finds a bitmap's block (its end cut at the tag's end) and what its head
// says. Two bitmaps with the same start and end decode to the same pixels.
struct RawBitmapBlock {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t data_start = 0;  // after the row table; at most `end`
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int32_t bytes_per_row = 0;
  std::uint16_t flags = 0;

  std::uint64_t pixel_count() const noexcept { return std::uint64_t{width} * height; }
  common::Bytes data(common::Bytes bytes) const noexcept {
    return bytes.subspan(static_cast<std::size_t>(data_start), static_cast<std::size_t>(end - data_start));
  }
};
// Nothing when raw_bitmap_pixels would give nothing.
std::optional<RawBitmapBlock> raw_bitmap_block(common::Bytes bytes, std::size_t bitmap_index);

inline constexpr std::size_t kBitmapRecordBytes = 3;
// The walk of decode_bitmap_pixels_opt written as three bytes a pixel: 1, the colour index
// (the low byte) and, with `levels`, the transparency level in bits 8..11 of the pixel (an 8-bit
// pixel v counting as 0xFF00 | v), else 0. Unwritten pixels are left as they are. `out` must
// hold width x height records (else nothing is written, false).
bool decode_bitmap_pixel_records(common::Bytes data, std::uint32_t width, std::uint32_t height,
                                 std::int32_t bytes_per_row, std::uint16_t flags, bool levels,
                                 std::span<std::uint8_t> out);
std::vector<HueChange> read_hue_changes(common::Bytes bytes);

// A colour in 16-bit HSV: hue in 1/65,536 turns, saturation and value out of 65,535.
struct Hsv16 {
  std::uint16_t hue = 0;
  std::uint16_t sat = 0;
  std::uint16_t val = 0;
};
// Computed in floating point and truncated to 16 bits, as the hue-change recolouring wants it.
Hsv16 rgb_to_hsv16(std::uint16_t red, std::uint16_t green, std::uint16_t blue);
// The low 16 bits of a value truncated toward zero (a hue of a full turn becomes 0).
std::uint16_t low16(double v);

}  // namespace tamarack::tag::collection_layout
