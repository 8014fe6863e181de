#pragma once
// Collection tags (class `.256`): the sprite art of one kind of object, interface element or
// landscape. A collection holds a 256-colour palette and colour table, bitmaps (8-bit colour
// indices or 16-bit pixels, plain rows or row runs), frames placing bitmaps at registration
// points, and sequences arranging frames into views. This module decodes them, recolours them
// through hue changes and `core` references, converts bitmaps to RGBA and answers the small
// raw readers the simulations and the view side use straight on the tag bytes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/tag/rgba_lookup.hpp"

namespace tamarack::tag {


using common::CommonResult;
using common::TagId;

// Sections are addressed relative to the end of this fixed header.
inline constexpr std::uint64_t kCollectionHeaderSize = 320;

// Bounds on what a damaged tag can make the decoder build.
inline constexpr std::uint64_t kMaxBitmapPixels = 0x1000000;      // 4096 x 4096
inline constexpr std::uint64_t kMaxCollectionPixels = 0x8000000;  // all bitmaps together
inline constexpr std::uint64_t kMaxFrameClones = 16384;
inline constexpr std::uint64_t kMaxSequenceSlots = 1000000;

// Bitmap flags (u16 in the bitmap block).
namespace bitmap_flag {
inline constexpr std::uint16_t kTransparent = 0x0002;
inline constexpr std::uint16_t kRowRuns = 0x0004;
inline constexpr std::uint16_t kNoTransparencyScan = 0x0008;
inline constexpr std::uint16_t kPixels16 = 0x0010;
inline constexpr std::uint16_t kDetailKey = 0x0020;
inline constexpr std::uint16_t kPaddedRuns = 0x0040;
inline constexpr std::uint16_t kGlow = 0x0800;
}  // namespace bitmap_flag

// Colours are u32 values whose bytes, lowest first, are red, green, blue and alpha, so a list of
// them is RGBA bytes in memory order.
constexpr std::uint32_t rgba_pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
  return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | (std::uint32_t{a} << 24);
}
constexpr std::uint8_t rgba_red(std::uint32_t c) noexcept { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t rgba_green(std::uint32_t c) noexcept { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t rgba_blue(std::uint32_t c) noexcept { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint8_t rgba_alpha(std::uint32_t c) noexcept { return static_cast<std::uint8_t>(c >> 24); }

// A 16-bit-per-channel colour: red, green, blue.
using Rgb16 = std::array<std::uint16_t, 3>;

// Colour-table entries pack red (bits 0..15), green (16..31), blue (32..47) and flags (48..63).
constexpr std::uint64_t colour_entry_pack(std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t flags) noexcept {
  return std::uint64_t{r} | (std::uint64_t{g} << 16) | (std::uint64_t{b} << 32) | (std::uint64_t{flags} << 48);
}
constexpr std::uint16_t colour_entry_red(std::uint64_t e) noexcept { return static_cast<std::uint16_t>(e); }
constexpr std::uint16_t colour_entry_green(std::uint64_t e) noexcept { return static_cast<std::uint16_t>(e >> 16); }
constexpr std::uint16_t colour_entry_blue(std::uint64_t e) noexcept { return static_cast<std::uint16_t>(e >> 32); }
constexpr std::uint16_t colour_entry_flags(std::uint64_t e) noexcept { return static_cast<std::uint16_t>(e >> 48); }

using SharedPixels8 = std::shared_ptr<const std::vector<std::uint8_t>>;
using SharedPixels16 = std::shared_ptr<const std::vector<std::uint16_t>>;

struct CollectionBitmap {
  std::string name;
  // Width x height colour indices, row-major; for 16-bit bitmaps the low bytes. Shared with the
  // clones of this bitmap.
  SharedPixels8 pixels;
  // Width x height 16-bit pixels for 16-bit bitmaps (unwritten entries 0xFF00); empty otherwise.
  SharedPixels16 pixels16;
  std::size_t index = 0;
  std::uint64_t data_offset = 0;  // absolute offset of the pixel data in the tag
  std::uint64_t data_length = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t origin_x = 0;
  std::int16_t origin_y = 0;
  std::uint16_t flags = 0;

  std::span<const std::uint8_t> pixel_bytes() const noexcept {
    return pixels ? std::span<const std::uint8_t>(*pixels) : std::span<const std::uint8_t>();
  }
  std::span<const std::uint16_t> pixel_words() const noexcept {
    return pixels16 ? std::span<const std::uint16_t>(*pixels16) : std::span<const std::uint16_t>();
  }
};

// Values are named by their offsets: nothing gives them a meaning beyond the bitmap index.
struct FrameCompanion {
  std::uint32_t value_0 = 0;
  std::uint32_t value_4 = 0;
  std::uint32_t value_8 = 0;
  std::uint16_t bitmap_index = 0;
};

struct CollectionSequence {
  std::string name;
  // One bitmap index per slot, view-major (slot of view v, frame f is v * frames + f); 0 where
  // the slot has no usable frame. An index may be at or past the bitmap count.
  std::vector<std::uint64_t> slot_bitmaps;
  // True where the slot's frame record names a bitmap at or past the reference count: that index
  // was never resolved, and must not be taken for a clone that happens to sit at that position.
  std::vector<bool> slot_unresolved;
  std::vector<std::uint16_t> frame_companions;  // one per frame
  std::size_t index = 0;                        // position in the reference table
  std::uint16_t scale_high = 0;
  std::uint16_t scale_low = 0;
  std::array<std::uint16_t, 4> key_words{};
  std::uint32_t key_z = 0;
  std::uint32_t flags = 0;
  std::int16_t scale_whole = 1;
  std::int16_t views = 0;
  std::int16_t frames = 0;
  std::int16_t ticks_per_frame = 1;
  std::uint16_t key_frame = 0;
  std::uint16_t loop_frame = 0;
};

struct HueChange {
  std::string name;
  // Bit (j mod 8) of byte j / 8 set when colour-table entry j belongs to this hue change.
  std::array<std::uint8_t, 32> colour_mask{};
  // The u16 at 64, 66, 100 and 102; the last is the reference hue.
  std::array<std::uint16_t, 4> words{};
  std::uint16_t flags = 0;  // bit 0: primary override colour, bit 1: secondary

  std::uint16_t reference_hue() const noexcept { return words[3]; }
  bool covers(std::size_t entry) const noexcept {
    return entry < 256 && ((colour_mask[entry / 8] >> (entry % 8)) & 1u) != 0;
  }
};

struct CollectionTag {
  std::vector<std::uint32_t> palette;  // 256 RGBA colours, or none
  // One per bitmap reference in table order, then the clones frames asked for.
  std::vector<CollectionBitmap> bitmaps;
  std::size_t bitmap_count = 0;
  std::vector<CollectionSequence> sequences;
  std::vector<FrameCompanion> frame_companions;
  std::vector<std::vector<std::uint32_t>> slot_frame_flags;  // per sequence, per slot
  std::vector<std::vector<bool>> slot_missing;               // per sequence, per slot
  std::vector<std::uint64_t> colour_table;                   // colour_entry_pack values
  std::vector<HueChange> hue_changes;
  std::int16_t header_6 = 1;
};

// ---- Decoding -------------------------------------------------------------------------------

CommonResult<CollectionTag> collection_decode(common::Bytes bytes);
// The same, also marking plain 8-bit bitmaps that contain colour index 0 as transparent.
CommonResult<CollectionTag> collection_decode_detect_transparency(common::Bytes bytes);

// The planes one bitmap decodes into: width x height entries each; `pixels16` only for 16-bit
// bitmaps.
struct BitmapPlanes {
  std::span<std::uint8_t> pixels;
  std::span<std::uint16_t> pixels16;
};

// Decodes one bitmap's pixel data (plain rows or row runs) into its planes. Entries the data
// does not reach are left as they are. Returns false, writing nothing, when a plane is too
// small for width x height.
bool decode_bitmap_pixels(common::Bytes data, std::uint32_t width, std::uint32_t height, std::int32_t bytes_per_row,
                          std::uint16_t flags, BitmapPlanes planes);

// The same walk, recording which pixels were written: 16-bit pixels as they are, 8-bit pixels v
// as 0xFF00 | v. `out` must hold width x height entries (else nothing is written, false).
bool decode_bitmap_pixels_opt(common::Bytes data, std::uint32_t width, std::uint32_t height, std::int32_t bytes_per_row,
                              std::uint16_t flags, std::span<std::optional<std::uint16_t>> out);

struct RawBitmapPixels {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::optional<std::uint16_t>> pixels;  // row-major, absent where not written
};

// Decodes bitmap `bitmap_index` straight from the tag bytes, or nothing when its reference or
// block is unusable.
std::optional<RawBitmapPixels> raw_bitmap_pixels(common::Bytes bytes, std::size_t bitmap_index);

// ---- Frames and sequences -------------------------------------------------------------------

// A sequence header as the simulations read it.
// `value_36` and `value_38` are named by their offsets: nothing gives them a meaning.
struct SequenceHeader {
  std::uint32_t flags = 0;
  std::uint16_t views = 0;
  std::uint16_t frames = 0;
  std::uint16_t ticks_per_frame = 0;
  std::uint16_t key_frame = 0;
  std::uint16_t loop_frame = 0;
  std::uint16_t value_36 = 0;
  std::uint16_t value_38 = 0;
  std::int16_t key_x = 0;
  std::int16_t key_y = 0;
  std::int16_t key_z = 0;
};

CommonResult<std::vector<SequenceHeader>> collection_sequences_decode(common::Bytes bytes);

struct SequenceSummary {
  std::string name;
  std::int16_t frames = 0;
  std::int16_t ticks_per_frame = 1;

  friend bool operator==(const SequenceSummary&, const SequenceSummary&) = default;
};
std::optional<SequenceSummary> sequence_summary(common::Bytes bytes, std::int32_t sequence);

struct FrameFootprint {
  std::uint16_t radius = 0;
  std::int16_t offset = 0;
  std::int16_t height = 0;

  friend bool operator==(const FrameFootprint&, const FrameFootprint&) = default;
};
// Per sequence, per frame; fails only with "collection truncated".
CommonResult<std::vector<std::vector<FrameFootprint>>> sequence_footprints(common::Bytes bytes);

// The bitmap of a slot (frame and view taken modulo the sequence's counts), or nothing.
const CollectionBitmap* collection_slot_bitmap(const CollectionTag& tag, std::size_t sequence, std::uint32_t view,
                                               std::uint32_t frame);
// The companion bitmap of frame `frame_counter` (modulo the frame count), or nothing.
const CollectionBitmap* collection_frame_companion(const CollectionTag& tag, std::size_t sequence,
                                                   std::uint32_t frame_counter);

struct RawSequenceFrame {
  std::int16_t bitmap_index = 0;
  std::uint16_t origin_x = 0;
  std::uint16_t origin_y = 0;

  friend bool operator==(const RawSequenceFrame&, const RawSequenceFrame&) = default;
};
std::optional<RawSequenceFrame> raw_sequence_frame(common::Bytes bytes, std::int32_t sequence, std::int32_t view,
                                                   std::int32_t frame);

// The colour swatch at column `column` of the first frame's bitmap: red | green << 16 |
// blue << 32 of its colour-table entry, or -1.
std::int64_t collection_frame_bitmap_index(common::Bytes bytes, const CollectionTag& tag, std::int32_t sequence,
                                           std::int32_t column);

struct FrameStepper {
  std::int32_t frame = 0;
  std::int32_t counter = 0;
  std::int32_t ticks_per_frame = 1;
  bool reverse = false;
};

// Event bits of step_sequence_frame.
inline constexpr std::uint32_t kFrameAdvanced = 0x1;
inline constexpr std::uint32_t kKeyFrameReached = 0x100;
inline constexpr std::uint32_t kSequenceWrapped = 0x10000;

// Advances the stepper by one tick; returns event bits (0 when the frame did not change).
std::uint32_t step_sequence_frame(FrameStepper& stepper, const CollectionSequence& sequence);

struct SequenceScaleAndKeyPoint {
  std::uint32_t scale = 0;
  std::int32_t key_x = 0;
  std::int32_t key_y = 0;
  std::int32_t key_z = 0;

  friend bool operator==(const SequenceScaleAndKeyPoint&, const SequenceScaleAndKeyPoint&) = default;
};
// Reads a sequence header slice; values past its end read as 0.
SequenceScaleAndKeyPoint sequence_scale_and_key_point(common::Bytes header);

// ---- Colours, references and palettes -------------------------------------------------------

struct RemapItem {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  std::uint16_t flags = 0;  // bit 0: rotate the hue the other way; bit 2: leave the colours alone

  friend bool operator==(const RemapItem&, const RemapItem&) = default;
};
inline constexpr std::uint16_t kRemapReverse = 0x1;
inline constexpr std::uint16_t kRemapKeep = 0x4;

// A `core` tag: a collection and its colourings.
struct CollectionReference {
  TagId collection;
  std::int16_t colourings = 0;
  std::vector<std::uint8_t> bytes;  // the whole tag, for remap_items_read
};

CommonResult<CollectionReference> collection_reference_decode(common::Bytes bytes);

struct CollectionReferenceHead {
  TagId collection;
  std::int16_t colourings = 0;
};
// Needs only six bytes.
CommonResult<CollectionReferenceHead> collection_reference_read(common::Bytes bytes);

// `count` remap items of colouring `colouring`; values past the end read as 0.
std::vector<RemapItem> remap_items_read(common::Bytes core_bytes, std::uint64_t colouring, std::size_t count);

// The items after the two override colours: base game and first game rules.
std::vector<RemapItem> effective_remap_items(const CollectionTag& tag, std::span<const RemapItem> items,
                                             const RemapItem& primary, const RemapItem& secondary);
std::vector<RemapItem> kel_effective_remap_items(const CollectionTag& tag, std::span<const RemapItem> items,
                                                 const RemapItem& primary, const RemapItem& secondary);

// The colour table with every hue change rotated toward its item's colour.
std::vector<Rgb16> remapped_colour_table(const CollectionTag& tag, std::span<const RemapItem> items);
// The palette with the remapped colour table written over it.
std::vector<std::uint32_t> collection_palette_rgba(const CollectionTag& tag, std::span<const RemapItem> items);
std::vector<std::uint32_t> collection_palette_rgba_remapped(const CollectionTag& tag, common::Bytes core_bytes,
                                                            std::uint64_t colouring);

struct ColourList {
  std::vector<std::uint32_t> colours;
  std::uint32_t first = 0;
};
// Up to 57 colours read from the first bitmap's pixels; nothing without a palette.
std::optional<ColourList> collection_colour_list(const CollectionTag& tag);

// RGBA bytes (width x height x 4) of one bitmap, zero where the bitmap has no pixel.
std::vector<std::uint8_t> bitmap_to_rgba(const CollectionBitmap& bitmap, std::span<const std::uint32_t> palette);
// Alpha from the brightness of the colour-table entry (bitmaps flagged kGlow).
std::vector<std::uint8_t> bitmap_to_rgba_glow(const CollectionBitmap& bitmap, std::span<const std::uint32_t> palette,
                                              std::span<const std::uint64_t> colour_table);
// 16-bit pixels with their transparency level, colours premultiplied.
std::vector<std::uint8_t> bitmap16_to_rgba(const CollectionBitmap& bitmap, std::span<const std::uint32_t> palette);

// The same through lookups built once per palette and shared by every bitmap that uses it (the
// sprite workers convert a collection's bitmaps this way): bitmap_rgba_lookup gives
// bitmap_to_rgba's colours, bitmap_rgba_glow_lookup bitmap_to_rgba_glow's.
Rgba8Lookup bitmap_rgba_lookup(std::span<const std::uint32_t> palette);
Rgba8Lookup bitmap_rgba_glow_lookup(std::span<const std::uint32_t> palette, std::span<const std::uint64_t> colour_table);
std::vector<std::uint8_t> bitmap_to_rgba(const CollectionBitmap& bitmap, const Rgba8Lookup& lookup);
std::vector<std::uint8_t> bitmap_to_rgba_glow(const CollectionBitmap& bitmap, const Rgba8Lookup& glow_lookup);
std::vector<std::uint8_t> bitmap16_to_rgba(const CollectionBitmap& bitmap, const Rgba16Lookup& lookup);

// The conversions into a caller's buffer of width x height x 4 bytes (an upload buffer, say):
// every byte is written once, the pixels the bitmap has converted and the rest zero. A buffer of
// another size is a broken invariant.
void bitmap_to_rgba_into(const CollectionBitmap& bitmap, const Rgba8Lookup& lookup, std::span<std::uint8_t> out);
void bitmap_to_rgba_glow_into(const CollectionBitmap& bitmap, const Rgba8Lookup& glow_lookup, std::span<std::uint8_t> out);
void bitmap16_to_rgba_into(const CollectionBitmap& bitmap, const Rgba16Lookup& lookup, std::span<std::uint8_t> out);

// The third game's global light tag (`glli`). Its values are named by their place in the tag:
// nothing gives them a meaning.
struct GlobalLight {
  std::array<std::uint16_t, 8> words_a{};
  std::array<std::uint16_t, 8> words_b{};
  std::array<std::uint32_t, 4> values{};
  std::uint32_t value_48 = 0;
  std::uint32_t value_52 = 0;
  std::optional<std::uint32_t> value_56;
};
CommonResult<GlobalLight> global_light_decode(common::Bytes bytes);

}  // namespace tamarack::tag
