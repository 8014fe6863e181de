// Collection decoding: the header, the palette and the bitmaps; frames, sequences and colours
// follow in their own sources.

#include "tamarack/tag/collection.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/core.h>

#include "collection_layout.hpp"

namespace tamarack::tag {

using common::Bytes;

namespace {

using namespace collection_layout;

constexpr std::uint64_t kPaletteSpan = 2400;  // header + colour section head + 256 entries
constexpr std::uint64_t kGreyRampMinimum = 2048;

std::vector<std::uint32_t> build_palette(Bytes bytes) {
  const std::uint64_t n = bytes.size();
  const std::uint64_t table = u32_at(bytes, kColourTableOffset);
  std::uint64_t entries = 0;
  if (u32_at(bytes, kPaletteFromTable) != 0 && n >= table + kPaletteSpan) {
    entries = kCollectionHeaderSize + table + kColourEntriesStart;
  } else if (n >= kPaletteSpan) {
    entries = kCollectionHeaderSize + kColourEntriesStart;
  } else if (n >= kGreyRampMinimum) {
    std::vector<std::uint32_t> ramp(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      ramp[i] = rgba_pack(v, v, v, i == 0 ? 0 : 255);
    }
    return ramp;
  } else {
    return {};
  }
  std::vector<std::uint32_t> palette(256);
  for (std::uint64_t i = 0; i < 256; ++i) {
    const std::uint8_t* e = bytes.data() + entries + 8 * i;
    palette[i] = rgba_pack(e[0], e[2], e[4], i == 0 ? 0 : 255);
  }
  return palette;
}

// Whether any row of a plain 8-bit bitmap holds colour index 0.
bool rows_have_zero_byte(Bytes data, std::uint64_t width, std::uint64_t height, std::int32_t bytes_per_row) {
  const std::uint64_t stride = bytes_per_row >= 1 ? static_cast<std::uint64_t>(bytes_per_row) : width;
  for (std::uint64_t r = 0; r < height; ++r) {
    const std::uint64_t start = r * stride;
    if (start >= data.size()) continue;
    const std::uint64_t span = std::min(width, data.size() - start);
    const auto row = data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(span));
    if (std::find(row.begin(), row.end(), std::uint8_t{0}) != row.end()) return true;
  }
  return false;
}

struct BlockHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::int32_t bytes_per_row = 0;
  std::uint16_t flags = 0;

  std::uint64_t pixel_count() const noexcept { return width * height; }
  std::uint64_t bytes_per_pixel() const noexcept { return (flags & bitmap_flag::kPixels16) != 0 ? 2 : 1; }
};

BlockHeader read_block_header(Bytes bytes, std::uint64_t start) {
  return {non_negative(i16_at(bytes, start)), non_negative(i16_at(bytes, start + 2)), i16_at(bytes, start + 4),
          u16_at(bytes, start + 6)};
}

// Plain rows must carry at least width x height pixels after the 48-byte block head (the row
// table is not taken off); row-run data has no such minimum.
bool payload_truncated(const BlockHeader& block, std::uint64_t block_size) {
  if (block.pixel_count() == 0 || (block.flags & bitmap_flag::kRowRuns) != 0) return false;
  const std::uint64_t payload = block_size > kBitmapBlockHeaderSize ? block_size - kBitmapBlockHeaderSize : 0;
  return payload < block.pixel_count() * block.bytes_per_pixel();
}

// Where a usable bitmap reference's block lies, and its head.
struct BlockPlace {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  BlockHeader block;
};

class BitmapDecoder {
 public:
  BitmapDecoder(Bytes bytes, std::uint64_t table, bool detect_transparency)
      : bytes_(bytes), table_(table), detect_(detect_transparency) {}

  // The size limits and the payload rule, for every reference in order, before any pixel plane
  // is allocated: a tag that fails costs nothing but the scan.
  CommonResult<void> check(std::size_t count) const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto place = locate(i);
      if (!place) continue;
      const BlockHeader& block = place->block;
      const std::uint64_t pixels = block.pixel_count();
      if (pixels > kMaxBitmapPixels || total + pixels > kMaxCollectionPixels) {
        return std::unexpected(
            tag_error(fmt::format("Collection bitmap {} dimensions {}x{} exceed maximum", i, block.width, block.height)));
      }
      total += pixels;
      if (payload_truncated(block, place->end - place->start)) {
        return std::unexpected(tag_error(fmt::format("Collection bitmap {} uncompressed payload truncated for {}x{}", i,
                                                     block.width, block.height)));
      }
    }
    return {};
  }

  // Decodes a reference that check() has passed.
  CollectionBitmap decode(std::size_t i) {
    CollectionBitmap bitmap;
    bitmap.name = name_at(bytes_, reference(i), 32);
    bitmap.index = i;
    const auto place = locate(i);
    if (!place) return empty(std::move(bitmap));
    BlockHeader block = place->block;
    const std::uint64_t data_start = place->start + kBitmapBlockHeaderSize + 4 * block.height;
    const bool has_data = data_start <= place->end;
    const Bytes data = has_data ? bytes_.subspan(static_cast<std::size_t>(data_start),
                                                 static_cast<std::size_t>(place->end - data_start))
                                : Bytes{};
    constexpr std::uint16_t kNotScanned =
        bitmap_flag::kRowRuns | bitmap_flag::kNoTransparencyScan | bitmap_flag::kPixels16;
    if (detect_ && has_data && (block.flags & kNotScanned) == 0 &&
        rows_have_zero_byte(data, block.width, block.height, block.bytes_per_row)) {
      block.flags |= bitmap_flag::kTransparent;
    }

    bitmap.data_offset = data_start;
    bitmap.data_length = data.size();
    bitmap.width = static_cast<std::uint16_t>(block.width);
    bitmap.height = static_cast<std::uint16_t>(block.height);
    bitmap.origin_x = static_cast<std::int16_t>(block.width / 2);
    bitmap.origin_y = static_cast<std::int16_t>(block.height);
    bitmap.flags = block.flags;
    // References that name one block (the same start and end) decode to the same planes: the
    // block is decoded once and its planes shared, so that the cost follows the distinct blocks,
    // not the references.
    const std::pair key{place->start, place->end};
    if (const auto found = decoded_.find(key); found != decoded_.end()) {
      bitmap.pixels = found->second.first;
      bitmap.pixels16 = found->second.second;
      return bitmap;
    }
    decode_planes(block, data, bitmap);
    decoded_.emplace(key, std::pair{bitmap.pixels, bitmap.pixels16});
    return bitmap;
  }

 private:
  std::uint64_t reference(std::size_t i) const { return table_ + kBitmapReferenceSize * i; }

  // Nothing for an unusable reference (negative offset or size, block outside the tag).
  std::optional<BlockPlace> locate(std::size_t i) const {
    const std::uint64_t p = reference(i);
    const std::int32_t block_offset = i32_at(bytes_, p + 64);
    const std::int32_t block_size = i32_at(bytes_, p + 68);
    if (block_offset < 0 || block_size < 0) return std::nullopt;
    const std::uint64_t start = kCollectionHeaderSize + static_cast<std::uint64_t>(block_offset);
    const std::uint64_t end = start + static_cast<std::uint64_t>(block_size);
    if (bytes_.size() < start + kBitmapBlockHeaderSize || bytes_.size() < end) return std::nullopt;
    return BlockPlace{start, end, read_block_header(bytes_, start)};
  }

  CollectionBitmap empty(CollectionBitmap bitmap) {
    if (!empty8_) empty8_ = std::make_shared<const std::vector<std::uint8_t>>();
    bitmap.pixels = empty8_;
    bitmap.pixels16 = empty16();
    return bitmap;
  }

  const SharedPixels16& empty16() {
    if (!empty16_) empty16_ = std::make_shared<const std::vector<std::uint16_t>>();
    return empty16_;
  }

  void decode_planes(const BlockHeader& block, Bytes data, CollectionBitmap& bitmap) {
    const auto count = static_cast<std::size_t>(block.pixel_count());
    const auto w = static_cast<std::uint32_t>(block.width);
    const auto h = static_cast<std::uint32_t>(block.height);
    const bool plain = (block.flags & bitmap_flag::kRowRuns) == 0;
    if ((block.flags & bitmap_flag::kPixels16) != 0) {
      auto plane8 = std::make_shared<std::vector<std::uint8_t>>(count, 0);
      auto plane16 = std::make_shared<std::vector<std::uint16_t>>(count);
      // Plain rows stored back to back with all their data write every entry.
      const bool packed_rows = block.bytes_per_row <= 0 || static_cast<std::uint64_t>(block.bytes_per_row) == 2 * block.width;
      if (!(plain && packed_rows && data.size() >= 2 * std::uint64_t{count})) fill_unwritten16(*plane16);
      decode_bitmap_pixels(data, w, h, block.bytes_per_row, block.flags, {*plane8, *plane16});
      bitmap.pixels = std::move(plane8);
      bitmap.pixels16 = std::move(plane16);
      return;
    }
    bitmap.pixels16 = empty16();
    const bool packed_rows = block.bytes_per_row <= 0 || static_cast<std::uint64_t>(block.bytes_per_row) == block.width;
    if (plain && packed_rows && data.size() >= count) {
      // The common case: rows stored back to back, all present. One copy, no clearing.
      bitmap.pixels = std::make_shared<const std::vector<std::uint8_t>>(
          data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
      return;
    }
    auto plane8 = std::make_shared<std::vector<std::uint8_t>>(count, 0);
    decode_bitmap_pixels(data, w, h, block.bytes_per_row, block.flags, {*plane8, {}});
    bitmap.pixels = std::move(plane8);
  }

  Bytes bytes_;
  std::uint64_t table_;
  bool detect_;
  SharedPixels8 empty8_;
  SharedPixels16 empty16_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<SharedPixels8, SharedPixels16>> decoded_;
};

CommonResult<CollectionTag> decode_collection(Bytes bytes, bool detect_transparency) {
  const std::uint64_t n = bytes.size();
  if (n < kCollectionHeaderSize) {
    return std::unexpected(
        tag_error(fmt::format("Collection data too short: expected >= {} bytes, got {}", kCollectionHeaderSize, n)));
  }
  CollectionTag tag;
  tag.header_6 = std::max<std::int16_t>(i16_at(bytes, kHeader6), 1);
  tag.palette = build_palette(bytes);

  const std::int32_t count = i32_at(bytes, kBitmapCount);
  const std::int32_t offset = i32_at(bytes, kBitmapOffset);
  if (count < 0) return std::unexpected(tag_error("Collection has negative bitmap reference count"));
  if (offset < 0) return std::unexpected(tag_error("Collection has negative bitmap reference offset"));
  if (count == 0) return std::unexpected(tag_error("Collection has no bitmap references"));
  const std::uint64_t table = kCollectionHeaderSize + static_cast<std::uint64_t>(offset);
  if (table + kBitmapReferenceSize * static_cast<std::uint64_t>(count) > n) {
    return std::unexpected(tag_error("Collection bitmap reference table out of bounds"));
  }

  tag.frame_companions = read_frame_companions(bytes);
  std::vector<FrameRecord> frames = read_frame_table(bytes);

  const auto references = static_cast<std::size_t>(count);
  tag.bitmaps.reserve(references);
  BitmapDecoder decoder(bytes, table, detect_transparency);
  if (auto checked = decoder.check(references); !checked) return std::unexpected(std::move(checked.error()));
  for (std::size_t i = 0; i < references; ++i) tag.bitmaps.push_back(decoder.decode(i));
  tag.bitmap_count = tag.bitmaps.size();

  if (auto resolved = resolve_frame_clones(frames, references, tag); !resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  if (auto sequences = decode_sequences(bytes, frames, tag); !sequences) {
    return std::unexpected(std::move(sequences.error()));
  }
  tag.colour_table = read_colour_table(bytes);
  tag.hue_changes = read_hue_changes(bytes);
  return tag;
}

}  // namespace

CommonResult<CollectionTag> collection_decode(Bytes bytes) { return decode_collection(bytes, false); }

CommonResult<CollectionTag> collection_decode_detect_transparency(Bytes bytes) {
  return decode_collection(bytes, true);
}

std::optional<RawBitmapBlock> collection_layout::raw_bitmap_block(Bytes bytes, std::size_t bitmap_index) {
  const std::uint64_t n = bytes.size();
  const auto count = common::read_be<std::int32_t>(bytes, kBitmapCount);
  const auto offset = common::read_be<std::int32_t>(bytes, kBitmapOffset);
  if (!count || !offset || *count < 0 || *offset < 0) return std::nullopt;
  if (bitmap_index >= static_cast<std::uint64_t>(*count)) return std::nullopt;
  const std::uint64_t p =
      kCollectionHeaderSize + static_cast<std::uint64_t>(*offset) + kBitmapReferenceSize * bitmap_index;
  if (!common::range_fits(n, p, kBitmapReferenceSize)) return std::nullopt;
  const std::int32_t block_offset = i32_at(bytes, p + 64);
  const std::int32_t block_size = i32_at(bytes, p + 68);
  if (block_offset < 0 || block_size < 0) return std::nullopt;
  const std::uint64_t start = kCollectionHeaderSize + static_cast<std::uint64_t>(block_offset);
  if (!common::range_fits(n, start, 8)) return std::nullopt;
  const std::int16_t width = i16_at(bytes, start);
  const std::int16_t height = i16_at(bytes, start + 2);
  if (width < 0 || height < 0) return std::nullopt;
  const BlockHeader block = read_block_header(bytes, start);
  if (block.pixel_count() > kMaxBitmapPixels) return std::nullopt;
  // A block running past the tag is cut at its end rather than refused.
  const std::uint64_t end = std::min(start + static_cast<std::uint64_t>(block_size), n);
  const std::uint64_t data_start = start + kBitmapBlockHeaderSize + 4 * block.height;
  if (data_start > end) return std::nullopt;
  if (payload_truncated(block, end - start)) return std::nullopt;
  return RawBitmapBlock{start,
                        end,
                        data_start,
                        static_cast<std::uint16_t>(width),
                        static_cast<std::uint16_t>(height),
                        block.bytes_per_row,
                        block.flags};
}

std::optional<RawBitmapPixels> raw_bitmap_pixels(Bytes bytes, std::size_t bitmap_index) {
  const auto block = raw_bitmap_block(bytes, bitmap_index);
  if (!block) return std::nullopt;
  RawBitmapPixels out;
  out.width = block->width;
  out.height = block->height;
  out.pixels.resize(static_cast<std::size_t>(block->pixel_count()));
  decode_bitmap_pixels_opt(block->data(bytes), out.width, out.height, block->bytes_per_row, block->flags, out.pixels);
  return out;
}

}  // namespace tamarack::tag
