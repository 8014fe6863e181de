// Detail collections: decoding and limits, collection bitmap keys, matching, and the pixel
// decoders of the three encodings.

#include "tamarack/tag/detail_collection.hpp"

#include <algorithm>
#include <map>
#include <cstdint>
#include <unordered_map>

#include <fmt/core.h>
#include <zlib.h>

#include "collection_layout.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/common/mac_roman.hpp"

namespace tamarack::tag {

using common::Bytes;

namespace {

namespace layout = collection_layout;

// Header fields.
constexpr std::uint64_t kFlagsAt = 0;
constexpr std::uint64_t kBitmapCountAt = 8;
constexpr std::uint64_t kBitmapTableAt = 12;
constexpr std::uint64_t kBitmapTableSizeAt = 16;
constexpr std::uint64_t kHueChangeCountAt = 52;
constexpr std::uint64_t kHueChangeTableAt = 56;
constexpr std::uint64_t kHueChangeTableSizeAt = 60;

constexpr std::uint64_t kReferenceSize = 128;
using collection_layout::kHueChangeSize;
constexpr std::size_t kBlendMaskEntries = 16;

// Payload block fields.
constexpr std::uint64_t kPayloadMinimum = 52;
constexpr std::uint64_t kRowTableAt = 48;
constexpr std::uint16_t kPayloadNoRowTable = 0x0020;
constexpr std::uint16_t kPayloadExtendedEncoding = 0x4000;
constexpr std::uint32_t kMaxSide = 4096;
constexpr std::uint16_t kMaxExtendedCode = 3;
constexpr std::int32_t kExtendedEncodings[] = {-1, kDetailCompressed, kDetailBgra32, kDetailRgb24};

// Hue-change flag bits.
constexpr std::uint16_t kHueOverrides = 0x3;
constexpr std::uint16_t kHueBlend = 0x4;

constexpr std::uint16_t kSkipMatching = 0x1;

common::CommonError d256_error(std::string message) { return common::CommonError::tag_parse(std::move(message)); }

using layout::i16_at;
using layout::i32_at;
using layout::u16_at;
using layout::u32_at;

DetailBitmap read_reference(Bytes bytes, std::uint64_t at) {
  DetailBitmap d;
  d.name = common::mac_roman_field(bytes.subspan(static_cast<std::size_t>(at), 64), 64);
  d.payload_offset = u32_at(bytes, at + 64);
  d.payload_size = u32_at(bytes, at + 68);
  d.words_80 = {u16_at(bytes, at + 80), u16_at(bytes, at + 82)};
  d.match_checksum = u32_at(bytes, at + 84);
  d.source_x = u16_at(bytes, at + 88);
  d.source_y = u16_at(bytes, at + 90);
  d.detail_x = u16_at(bytes, at + 92);
  d.detail_y = u16_at(bytes, at + 94);
  d.scale = u32_at(bytes, at + 96);
  d.match_size = u32_at(bytes, at + 100);
  d.flags = u16_at(bytes, at + 104);
  return d;
}

// The stored stride rule of uncompressed pixels.
std::uint64_t row_stride(const DetailPayload& p, std::uint64_t bytes_per_pixel) {
  return p.bytes_per_row >= 1 ? static_cast<std::uint64_t>(p.bytes_per_row) : p.width * bytes_per_pixel;
}

// ---- Compressed pixels ----------------------------------------------------------------------

struct Rgb8 {
  int red = 0, green = 0, blue = 0;
};

Rgb8 hsv_to_rgb8(int h, int s, int v) {
  const std::uint32_t turn = static_cast<std::uint32_t>(h) * 394758u;
  const std::uint32_t sector = turn >> 24;
  std::uint32_t f = turn & 0xFFFFFFu;
  if (sector % 2 == 0) f = 0xFFFFFFu - f;
  const auto k = static_cast<int>((std::uint64_t{static_cast<std::uint32_t>(s)} * f) >> 24);
  const int x = v * (255 - k) >> 8;
  const int p = v * (255 - s) >> 8;
  switch (sector) {
    case 0:
      return {v, x, p};
    case 1:
      return {x, v, p};
    case 2:
      return {p, v, x};
    case 3:
      return {p, x, v};
    case 4:
      return {x, p, v};
    default:
      return {v, p, x};
  }
}

// An HSV colour (bytes s, v, h), first moved by hue change `mode` - 1 when that one is on.
Rgb8 hsv_colour(int s, int v, int h, unsigned mode, const HueChangeParams& params) {
  const HueChangeParam& e = params[mode - 1];  // modes are 3-bit: 1 to 7
  if ((e.mode & 1) != 0) {
    int scaled = (e.value_scale * v) >> 16;
    if ((e.mode & 2) != 0) scaled = v + (((scaled - v) * s) >> 8);
    v = scaled & 0xFF;
    s = (e.saturation_scale * s) >> 16;
    h = ((e.target_hue - e.hue_sign) + ((h - e.reference_hue) ^ e.hue_sign)) & 0xFF;
  }
  return hsv_to_rgb8(h, s, v);
}

// Reads one colour in mode m at `cursor`: 3 bytes, or 7 when the first byte is odd (a second
// colour and a blend weight follow). Bytes past the end read as 0.
Rgb8 detail_read_colour(Bytes data, std::uint64_t& cursor, unsigned m, const HueChangeParams& params) {
  const auto at = [&](std::uint64_t i) -> int { return i < data.size() ? data[static_cast<std::size_t>(i)] : 0; };
  const int b0 = at(cursor), b1 = at(cursor + 1), b2 = at(cursor + 2);
  const Rgb8 first = m == 0 ? Rgb8{b2, b1, b0} : hsv_colour(b0, b1, b2, m, params);
  if ((b0 & 1) == 0) {
    cursor += 3;
    return first;
  }
  const std::uint64_t blend_at = cursor + 6;
  const int b3 = at(cursor + 3), b4 = at(cursor + 4), b5 = at(cursor + 5), b6 = at(blend_at);
  cursor += 7;
  if (blend_at >= data.size()) return first;
  const auto second_mode = static_cast<unsigned>(b6 >> 5);
  const Rgb8 second = second_mode == 0 ? Rgb8{b5, b4, b3} : hsv_colour(b3, b4, b5, second_mode, params);
  const int w = (b6 & 31) * 4;
  const auto mix = [w](int c1, int c2) { return c1 + (((c2 - c1) * w) >> 8); };
  return {mix(first.red, second.red), mix(first.green, second.green), mix(first.blue, second.blue)};
}

void store(std::vector<std::uint8_t>& rgba, std::uint64_t pixel, Rgb8 c, int alpha) {
  std::uint8_t* out = rgba.data() + pixel * 4;
  out[0] = static_cast<std::uint8_t>(c.red);
  out[1] = static_cast<std::uint8_t>(c.green);
  out[2] = static_cast<std::uint8_t>(c.blue);
  out[3] = static_cast<std::uint8_t>(alpha);
}

// The compressed stream: counts of transparent or opaque pixels, and opcodes that store one
// pixel with a 5-bit alpha (premultiplied) and choose what the next count means.
void decode_compressed(Bytes data, std::uint64_t pixels, const HueChangeParams& params,
                       std::vector<std::uint8_t>& rgba) {
  std::uint64_t cursor = 0;
  std::uint64_t pixel = 0;
  unsigned state = 0;
  while (pixel < pixels && cursor < data.size()) {
    const unsigned b = data[static_cast<std::size_t>(cursor++)];
    const unsigned low = state & 31;
    if (low == 0 || low == 31) {
      if (b == 0) {
        state = 1;
        continue;
      }
      const std::uint64_t n = std::min<std::uint64_t>(b, pixels - pixel);
      if (low == 31) {
        for (std::uint64_t i = 0; i < n; ++i) store(rgba, pixel++, detail_read_colour(data, cursor, state >> 5, params), 255);
      } else {
        pixel += n;
      }
      state = 1;
      continue;
    }
    const unsigned alpha_code = b & 31;
    if (alpha_code != 0) {
      const Rgb8 c = detail_read_colour(data, cursor, b >> 5, params);
      const int a = static_cast<int>(alpha_code * 1053) >> 7;
      const auto premultiply = [a](int v) { return v * (a + 1) >> 8; };
      store(rgba, pixel, {premultiply(c.red), premultiply(c.green), premultiply(c.blue)}, a);
    }
    ++pixel;
    state = b;
  }
}

// CRC-32 (IEEE 802.3) without its final inversion: all ones for an empty range.
std::uint32_t crc32_register(Bytes data) {
  return ~static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size()));
}

}  // namespace

CommonResult<DetailPayload> detail_bitmap_payload(Bytes bytes, std::uint64_t offset, std::uint64_t size,
                                                  std::size_t index) {
  const std::uint64_t start = kDetailHeaderSize + offset;
  if (!common::range_fits(bytes.size(), start, size)) {
    return std::unexpected(d256_error(fmt::format("d256: bitmap {} data out of bounds", index)));
  }
  if (size < kPayloadMinimum) {
    return std::unexpected(d256_error(fmt::format("d256: bitmap {} shorter than header", index)));
  }
  DetailPayload p;
  p.width = u16_at(bytes, start);
  p.height = u16_at(bytes, start + 2);
  p.bytes_per_row = i16_at(bytes, start + 4);
  const std::uint16_t flags = u16_at(bytes, start + 6);
  if (p.width < 1 || p.width > kMaxSide || p.height < 1 || p.height > kMaxSide) {
    return std::unexpected(
        d256_error(fmt::format("d256: bitmap {} invalid dimensions {}x{}", index, p.width, p.height)));
  }
  const std::uint64_t header = (flags & kPayloadNoRowTable) != 0 ? kPayloadMinimum : kRowTableAt + 4 * p.height;
  if (size < header) return std::unexpected(d256_error(fmt::format("d256: bitmap {} missing payload", index)));
  const std::uint16_t code = u16_at(bytes, start + 16);
  if ((flags & kPayloadExtendedEncoding) != 0) {
    if (code > kMaxExtendedCode) {
      return std::unexpected(d256_error(fmt::format("d256: unsupported extended encoding {}", code)));
    }
    p.encoding = kExtendedEncodings[code];
  } else {
    p.encoding = code;
  }
  p.data_start = start + header;
  p.data_length = size - header;
  p.pixel_count = std::uint64_t{p.width} * p.height;
  if (p.encoding == kDetailBgra32 || p.encoding == kDetailRgb24) {
    const std::uint64_t bytes_per_pixel = p.encoding == kDetailBgra32 ? 4 : 3;
    // Sides are at most 4096 and the stride at most 32,767: no product here can overflow.
    const std::uint64_t needed = p.width * bytes_per_pixel + row_stride(p, bytes_per_pixel) * (p.height - 1);
    if (p.data_length < needed) {
      return std::unexpected(d256_error(
          fmt::format("d256: bitmap {} truncated payload ({} < {} bytes)", index, p.data_length, needed)));
    }
  } else if (p.encoding == kDetailCompressed) {
    // Two stream bytes can make at most 256 pixels (a count and a one-byte opcode run).
    const std::uint64_t reach = p.data_length / 2 * 256 + (p.data_length % 2 != 0 ? 255 : 0);
    if (p.data_length == 0 || reach < p.pixel_count) {
      return std::unexpected(d256_error(fmt::format("d256: bitmap {} compressed payload ({} bytes) too short for {}x{}",
                                                    index, p.data_length, p.width, p.height)));
    }
  } else {
    return std::unexpected(d256_error(fmt::format("d256: unsupported bitmap encoding {}", p.encoding)));
  }
  return p;
}

CommonResult<DetailCollection> decode_detail_collection(Bytes bytes) {
  if (bytes.size() < kDetailHeaderSize) return std::unexpected(d256_error("d256: tag shorter than 64-byte header"));
  const std::int32_t count = i32_at(bytes, kBitmapCountAt);
  if (count < 0 || count > kMaxDetailBitmaps) {
    return std::unexpected(d256_error(fmt::format("d256: invalid bitmap count {}", count)));
  }
  DetailCollection out;
  if (count != 0) {
    const std::int32_t offset = i32_at(bytes, kBitmapTableAt);
    const std::int32_t size = i32_at(bytes, kBitmapTableSizeAt);
    if (offset < 0 || size < 0) return std::unexpected(d256_error("d256: negative bitmap reference offset or size"));
    const std::uint64_t table_bytes = static_cast<std::uint64_t>(count) * kReferenceSize;
    const std::uint64_t table = kDetailHeaderSize + static_cast<std::uint64_t>(offset);
    if (static_cast<std::uint64_t>(size) < table_bytes || !common::range_fits(bytes.size(), table, table_bytes)) {
      return std::unexpected(d256_error("d256: bitmap reference table truncated"));
    }
    out.bitmaps.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(count); ++i) {
      out.bitmaps.push_back(read_reference(bytes, table + i * kReferenceSize));
    }
  }
  std::uint64_t pixels = 0;
  for (std::size_t i = 0; i < out.bitmaps.size(); ++i) {
    auto payload = detail_bitmap_payload(bytes, out.bitmaps[i].payload_offset, out.bitmaps[i].payload_size, i);
    if (!payload) return std::unexpected(payload.error());
    pixels += payload->pixel_count;
    if (pixels > kMaxDetailPixels) {
      return std::unexpected(d256_error(fmt::format("d256: bitmap {} exceeds maximum collection pixel budget", i)));
    }
  }

  const std::uint32_t flags = u32_at(bytes, kFlagsAt);
  const std::int32_t hue_count = i32_at(bytes, kHueChangeCountAt);
  const std::int32_t hue_offset = i32_at(bytes, kHueChangeTableAt);
  const std::int32_t hue_size = i32_at(bytes, kHueChangeTableSizeAt);
  // A table whose size does not match its count is ignored rather than refused.
  if ((flags & kDetailHueChanges) != 0 && hue_count > 0 && hue_offset >= 0 && hue_size > 0 &&
      static_cast<std::uint64_t>(hue_size) == static_cast<std::uint64_t>(hue_count) * kHueChangeSize) {
    const std::uint64_t table = kDetailHeaderSize + static_cast<std::uint64_t>(hue_offset);
    if (!common::range_fits(bytes.size(), table, static_cast<std::uint64_t>(hue_size))) {
      return std::unexpected(d256_error("d256: hue change table truncated"));
    }
    out.hue_changes.reserve(static_cast<std::size_t>(hue_count));
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(hue_count); ++i) {
      const std::uint64_t at = table + i * kHueChangeSize;
      DetailHueChange h;
      h.words = {u16_at(bytes, at + 64), u16_at(bytes, at + 66), u16_at(bytes, at + 100), u16_at(bytes, at + 102)};
      h.flags = u16_at(bytes, at + 104);
      if ((flags & kDetailOverrideBlend) != 0 && (h.flags & kHueOverrides) != 0) h.flags |= kHueBlend;
      out.hue_changes.push_back(h);
    }
  }
  for (std::size_t i = 0; i < out.hue_changes.size() && i < kBlendMaskEntries; ++i) {
    if ((out.hue_changes[i].flags & kHueBlend) != 0) out.blend_mask = static_cast<std::uint16_t>(out.blend_mask | (1u << i));
  }
  out.bytes = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  out.flags = flags & ~kDetailOverrideBlend;
  return out;
}

std::optional<std::vector<BitmapKey>> collection_bitmap_keys(Bytes collection) {
  const std::uint64_t n = collection.size();
  if (n < kCollectionHeaderSize) return std::nullopt;
  const std::int32_t count = i32_at(collection, layout::kBitmapCount);
  const std::int32_t offset = i32_at(collection, layout::kBitmapOffset);
  if (count <= 0 || offset < 0) return std::nullopt;
  const std::uint64_t table = kCollectionHeaderSize + static_cast<std::uint64_t>(offset);
  const auto used = static_cast<std::size_t>(std::min(count, kMaxDetailBitmaps));
  std::vector<BitmapKey> keys(used);
  // Many references may name one large block; checksum each distinct span once, or a damaged
  // collection costs references x block size.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> checksums;
  for (std::size_t i = 0; i < used; ++i) {
    const std::uint64_t reference = table + i * kReferenceSize;
    if (!common::range_fits(n, reference, 80)) continue;
    BitmapKey& key = keys[i];
    key.size = u32_at(collection, reference + 76);
    const std::int32_t block_offset = i32_at(collection, reference + 64);
    const std::int32_t block_size = i32_at(collection, reference + 68);
    const std::uint64_t block = kCollectionHeaderSize + static_cast<std::uint64_t>(block_offset);
    if (block_offset < 0 || block_size <= 0 || !common::range_fits(n, block, 8) ||
        !common::range_fits(n, block, static_cast<std::uint64_t>(block_size))) {
      continue;
    }
    const std::int16_t height = i16_at(collection, block + 2);
    const std::uint16_t flags = u16_at(collection, block + 6);
    const std::uint64_t header = (flags & kPayloadNoRowTable) != 0
                                     ? kPayloadMinimum
                                     : kRowTableAt + 4 * static_cast<std::uint64_t>(std::max<std::int16_t>(height, 0));
    if (static_cast<std::uint64_t>(block_size) < header) continue;
    const std::pair<std::uint64_t, std::uint64_t> span{block + header, static_cast<std::uint64_t>(block_size) - header};
    const auto [known, fresh] = checksums.try_emplace(span, 0);
    if (fresh) {
      known->second = crc32_register(
          collection.subspan(static_cast<std::size_t>(span.first), static_cast<std::size_t>(span.second)));
    }
    key.checksum = known->second;
  }
  return keys;
}

std::optional<DetailSet> build_detail_set(Bytes collection, std::span<const HueChange> hue_changes,
                                          std::span<const std::shared_ptr<const DetailCollection>> candidates) {
  auto keys = collection_bitmap_keys(collection);
  if (!keys) return std::nullopt;

  // A candidate that recolours must follow the collection's hue changes entry by entry.
  const auto fits = [&](const DetailCollection& d) {
    if ((d.flags & kDetailHueChanges) == 0) return true;
    if (d.hue_changes.size() != hue_changes.size()) return false;
    for (std::size_t i = 0; i < hue_changes.size(); ++i) {
      const auto& a = d.hue_changes[i].words;
      const auto& b = hue_changes[i].words;
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) return false;
    }
    return true;
  };
  const auto key_of = [](BitmapKey k) { return (std::uint64_t{k.checksum} << 32) | k.size; };
  // Only looked up, never iterated: the first entry for a key wins.
  std::unordered_map<std::uint64_t, DetailSlot> by_key;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!candidates[c] || !fits(*candidates[c])) continue;
    const auto& bitmaps = candidates[c]->bitmaps;
    for (std::size_t b = 0; b < bitmaps.size(); ++b) {
      if ((bitmaps[b].flags & kSkipMatching) != 0) continue;
      by_key.try_emplace(key_of({bitmaps[b].match_checksum, bitmaps[b].match_size}), DetailSlot{c, b});
    }
  }

  DetailSet set;
  set.slots.resize(keys->size());
  std::vector<std::size_t> renumbered(candidates.size(), SIZE_MAX);
  bool any = false;
  for (std::size_t i = 0; i < keys->size(); ++i) {
    const auto found = by_key.find(key_of((*keys)[i]));
    if (found == by_key.end()) continue;
    set.slots[i] = found->second;
    renumbered[found->second.detail] = 0;
    any = true;
  }
  if (!any) return std::nullopt;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (renumbered[c] == SIZE_MAX) continue;
    renumbered[c] = set.details.size();
    set.details.push_back(candidates[c]);
  }
  for (auto& slot : set.slots) {
    if (slot) slot->detail = renumbered[slot->detail];
  }
  return set;
}

bool detail_slot_present(const DetailSet& set, std::size_t bitmap) {
  if (bitmap >= set.slots.size() || !set.slots[bitmap]) return false;
  const DetailSlot& slot = *set.slots[bitmap];
  return slot.detail < set.details.size() && set.details[slot.detail] &&
         slot.bitmap < set.details[slot.detail]->bitmaps.size();
}

std::optional<DetailPixels> detail_slot_decode(const DetailSet& set, std::size_t bitmap,
                                               std::span<const HueChange> hue_changes,
                                               std::span<const RemapItem> remap_items) {
  if (!detail_slot_present(set, bitmap)) return std::nullopt;
  const DetailSlot& slot = *set.slots[bitmap];
  auto pixels = detail_bitmap_decode(*set.details[slot.detail], slot.bitmap, hue_changes, remap_items);
  if (!pixels) return std::nullopt;
  return std::move(*pixels);
}

HueChangeParams hue_change_params(std::uint16_t blend_mask, std::span<const HueChange> hue_changes,
                                  std::span<const RemapItem> remap_items) {
  HueChangeParams params{};
  const std::size_t n = std::min({hue_changes.size(), remap_items.size(), params.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const RemapItem& item = remap_items[i];
    const layout::Hsv16 target = layout::rgb_to_hsv16(item.red, item.green, item.blue);
    HueChangeParam& p = params[i];
    p.saturation_scale = target.sat;
    p.value_scale = target.val;
    p.target_hue = static_cast<std::uint8_t>(target.hue >> 8);
    if ((item.flags & kRemapKeep) != 0) {
      p.mode = 0;
    } else {
      p.mode = ((blend_mask >> i) & 1u) != 0 ? 3 : 1;
    }
    p.hue_sign = (item.flags & kRemapReverse) != 0 ? 0xFF : 0;
    p.reference_hue = static_cast<std::uint8_t>(hue_changes[i].reference_hue() >> 8);
  }
  return params;
}

CommonResult<DetailPixels> detail_bitmap_decode(const DetailCollection& detail, std::size_t index,
                                                std::span<const HueChange> hue_changes,
                                                std::span<const RemapItem> remap_items) {
  if (index >= detail.bitmaps.size()) {
    return std::unexpected(d256_error(fmt::format("d256: bitmap index {} out of range", index)));
  }
  const Bytes bytes = detail.bytes ? Bytes(*detail.bytes) : Bytes();
  const DetailBitmap& bitmap = detail.bitmaps[index];
  auto payload = detail_bitmap_payload(bytes, bitmap.payload_offset, bitmap.payload_size, index);
  if (!payload) return std::unexpected(payload.error());
  const DetailPayload& p = *payload;
  const Bytes data = bytes.subspan(static_cast<std::size_t>(p.data_start), static_cast<std::size_t>(p.data_length));

  DetailPixels out;
  out.width = p.width;
  out.height = p.height;
  out.rgba.assign(static_cast<std::size_t>(p.pixel_count * 4), 0);
  if (p.encoding == kDetailBgra32 || p.encoding == kDetailRgb24) {
    const bool bgra = p.encoding == kDetailBgra32;
    const std::uint64_t bytes_per_pixel = bgra ? 4 : 3;
    const std::uint64_t stride = row_stride(p, bytes_per_pixel);
    for (std::uint64_t y = 0; y < p.height; ++y) {
      for (std::uint64_t x = 0; x < p.width; ++x) {
        const std::uint64_t at = y * stride + x * bytes_per_pixel;
        if (!common::range_fits(data.size(), at, bytes_per_pixel)) continue;
        const std::uint8_t* in = data.data() + at;
        std::uint8_t* o = out.rgba.data() + (y * p.width + x) * 4;
        if (bgra) {
          o[0] = in[2], o[1] = in[1], o[2] = in[0], o[3] = in[3];
        } else {
          o[0] = in[0], o[1] = in[1], o[2] = in[2], o[3] = 255;
        }
      }
    }
  } else {
    decode_compressed(data, p.pixel_count, hue_change_params(detail.blend_mask, hue_changes, remap_items), out.rgba);
  }
  return out;
}

namespace {

std::int16_t clamp16(std::int64_t v) noexcept { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX)); }

// v * to / from rounded half away from zero (a size of 0 counts as 1), clamped to 16 bits.
std::int16_t scaled(std::int64_t v, std::int64_t to, std::int64_t from) noexcept {
  const std::int64_t den = from == 0 ? 1 : from;
  const std::int64_t num = v * to;
  const std::int64_t magnitude = ((num < 0 ? -num : num) * 2 + den) / (2 * den);
  return clamp16(num < 0 ? -magnitude : magnitude);
}

}  // namespace

DetailPoint world_to_texture_coords(const DetailBitmap& detail, std::int16_t x, std::int16_t y, std::uint16_t width,
                                    std::uint16_t height, std::uint16_t detail_width, std::uint16_t detail_height) {
  if (detail.scale != 0) {
    if (x == detail.source_x && y == detail.source_y) return {clamp16(detail.detail_x), clamp16(detail.detail_y)};
    const auto along = [&](std::int64_t v, std::int64_t source, std::int64_t target) {
      return (v - source) * 65536 / std::int64_t{detail.scale} + target;
    };
    return {clamp16(along(x, detail.source_x, detail.detail_x)), clamp16(along(y, detail.source_y, detail.detail_y))};
  }
  return {scaled(x, detail_width, width), scaled(y, detail_height, height)};
}

DetailPoint map_detail_point(const DetailSet& set, std::size_t entry, std::uint16_t source_width,
                             std::uint16_t source_height, std::int16_t x, std::int16_t y, std::uint16_t target_width,
                             std::uint16_t target_height) {
  if (entry < set.slots.size() && set.slots[entry]) {
    const DetailSlot& slot = *set.slots[entry];
    if (slot.detail >= set.details.size() || !set.details[slot.detail]) {
      common::broken_invariant("detail slot names a detail collection outside its set");
    }
    const DetailCollection& detail = *set.details[slot.detail];
    if (slot.bitmap < detail.bitmaps.size()) {
      return world_to_texture_coords(detail.bitmaps[slot.bitmap], x, y, source_width, source_height, target_width,
                                     target_height);
    }
  }
  return {scaled(x, target_width, source_width), scaled(y, target_height, source_height)};
}

}  // namespace tamarack::tag
