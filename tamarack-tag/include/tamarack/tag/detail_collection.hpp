#pragma once
// Detail collections (`d256`): high-resolution replacements for the bitmaps of ordinary
// collections. Each detail bitmap names the collection bitmap it replaces by a content key (a
// checksum of that bitmap's pixel data and its size), ties a point of the collection bitmap to a
// point of itself with a scale, and stores 32-bit or 24-bit colour or a compressed form whose
// colours can follow the collection's hue changes. Decoding checks every limit up front and
// keeps the tag bytes; a bitmap's pixels are decoded only when asked for.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::tag {

inline constexpr std::uint64_t kDetailHeaderSize = 64;
inline constexpr std::int32_t kMaxDetailBitmaps = 16384;
inline constexpr std::uint64_t kMaxDetailPixels = 0x8000000;  // all bitmaps of one tag together

// Detail collection flags (u32 at 0).
inline constexpr std::uint32_t kDetailHueChanges = 0x4;    // the hue-change table is present
inline constexpr std::uint32_t kDetailOverrideBlend = 0x2;  // override hue changes also blend

// Pixel encodings of a detail bitmap.
inline constexpr std::int32_t kDetailBgra32 = 11;
inline constexpr std::int32_t kDetailRgb24 = 12;
inline constexpr std::int32_t kDetailCompressed = 14;

// `words_80` (the 16-bit words at 80 and 82) are named by their offset: nothing gives them a
// meaning.
struct DetailBitmap {
  std::string name;
  std::uint32_t payload_offset = 0;  // from the end of the 64-byte header
  std::uint32_t payload_size = 0;
  std::array<std::uint16_t, 2> words_80{};
  std::uint32_t match_checksum = 0;  // key of the collection bitmap replaced
  std::uint16_t source_x = 0;        // reference point in the collection bitmap
  std::uint16_t source_y = 0;
  std::uint16_t detail_x = 0;  // the same point in the detail bitmap
  std::uint16_t detail_y = 0;
  std::uint32_t scale = 0;       // 16.16 collection pixels per detail pixel; 0: the size ratio
  std::uint32_t match_size = 0;  // the collection bitmap reference's u32 at 76
  std::uint16_t flags = 0;       // bit 0: not used for matching

  friend bool operator==(const DetailBitmap&, const DetailBitmap&) = default;
};

struct DetailHueChange {
  std::array<std::uint16_t, 4> words{};  // the u16 at 64, 66, 100 and 102
  std::uint16_t flags = 0;

  friend bool operator==(const DetailHueChange&, const DetailHueChange&) = default;
};

struct DetailCollection {
  std::vector<DetailBitmap> bitmaps;
  std::vector<DetailHueChange> hue_changes;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // the whole tag
  std::uint32_t flags = 0;                                 // without kDetailOverrideBlend
  std::uint16_t blend_mask = 0;  // bit i: hue change i (i < 16) has flag bit 2
};

// A validated payload block.
struct DetailPayload {
  std::uint64_t data_start = 0;  // absolute position of the pixel data in the tag
  std::uint64_t data_length = 0;
  std::uint64_t pixel_count = 0;
  std::int32_t encoding = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t bytes_per_row = 0;  // as stored; below 1 means width x bytes per pixel
};

// The content key of one collection bitmap.
struct BitmapKey {
  std::uint32_t checksum = 0;
  std::uint32_t size = 0;

  friend bool operator==(const BitmapKey&, const BitmapKey&) = default;
};

struct DetailSlot {
  std::size_t detail = 0;  // index into DetailSet::details
  std::size_t bitmap = 0;  // detail bitmap index

  friend bool operator==(const DetailSlot&, const DetailSlot&) = default;
};

struct DetailSet {
  std::vector<std::shared_ptr<const DetailCollection>> details;  // those some slot uses
  std::vector<std::optional<DetailSlot>> slots;                   // one per collection bitmap
};

// How one hue change recolours compressed detail pixels.
struct HueChangeParam {
  std::uint16_t saturation_scale = 0;
  std::uint16_t value_scale = 0;
  std::uint8_t mode = 0;  // 0 off, 1 on, 3 on with value blending
  std::uint8_t hue_sign = 0;  // 0 or 0xFF
  std::uint8_t reference_hue = 0;
  std::uint8_t target_hue = 0;

  friend bool operator==(const HueChangeParam&, const HueChangeParam&) = default;
};
using HueChangeParams = std::array<HueChangeParam, 8>;

struct DetailPixels {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> rgba;  // width x height x 4
};

struct DetailPoint {
  std::int16_t x = 0;
  std::int16_t y = 0;

  friend bool operator==(const DetailPoint&, const DetailPoint&) = default;
};

CommonResult<DetailCollection> decode_detail_collection(common::Bytes bytes);

// Checks the payload block at 64 + offset (`size` bytes) of bitmap `index`.
CommonResult<DetailPayload> detail_bitmap_payload(common::Bytes bytes, std::uint64_t offset, std::uint64_t size,
                                                  std::size_t index);

// One key per bitmap reference of a collection tag (at most 16,384), or nothing when the tag
// has no usable bitmap table. Unusable references and blocks give keys with checksum 0.
std::optional<std::vector<BitmapKey>> collection_bitmap_keys(common::Bytes collection);

// Maps a collection's bitmaps to detail bitmaps of the candidates (earlier candidates and
// earlier bitmaps win a shared key), or nothing when no bitmap has one.
std::optional<DetailSet> build_detail_set(common::Bytes collection, std::span<const HueChange> hue_changes,
                                          std::span<const std::shared_ptr<const DetailCollection>> candidates);

bool detail_slot_present(const DetailSet& set, std::size_t bitmap);
std::optional<DetailPixels> detail_slot_decode(const DetailSet& set, std::size_t bitmap,
                                               std::span<const HueChange> hue_changes,
                                               std::span<const RemapItem> remap_items);
CommonResult<DetailPixels> detail_bitmap_decode(const DetailCollection& detail, std::size_t index,
                                                std::span<const HueChange> hue_changes,
                                                std::span<const RemapItem> remap_items);

HueChangeParams hue_change_params(std::uint16_t blend_mask, std::span<const HueChange> hue_changes,
                                  std::span<const RemapItem> remap_items);

// A point of a collection bitmap (width x height) in the pixels of its detail bitmap
// (detail_width x detail_height), clamped to 16 bits.
DetailPoint world_to_texture_coords(const DetailBitmap& detail, std::int16_t x, std::int16_t y, std::uint16_t width,
                                    std::uint16_t height, std::uint16_t detail_width, std::uint16_t detail_height);

// A point of sprite `entry` (source pixels) on a picture of the target size: through the detail
// bitmap the set gives the sprite, else by the ratio of the sizes.
DetailPoint map_detail_point(const DetailSet& set, std::size_t entry, std::uint16_t source_width,
                             std::uint16_t source_height, std::int16_t x, std::int16_t y, std::uint16_t target_width,
                             std::uint16_t target_height);

}  // namespace tamarack::tag
