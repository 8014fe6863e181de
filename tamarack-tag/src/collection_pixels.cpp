// The bitmap pixel codec: plain rows and per-row runs, 8-bit indices or 16-bit pixels.

#include <algorithm>
#include <bit>
#include <cstring>

#include "collection_layout.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::tag {

using common::Bytes;

namespace {

using collection_layout::i16_at;

inline std::uint16_t load_be16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>((std::uint16_t{p[0]} << 8) | p[1]);
}

// Walks the pixel data in storage order and hands the sink every run of consecutive pixels of
// one row that the data holds: sink(first plane entry, first pixel's bytes, pixel count).
// Plane entries are always below width x height.
template <typename Sink>
void walk_pixels(Bytes data, std::uint32_t width, std::uint32_t height, std::int32_t bytes_per_row,
                 std::uint16_t flags, Sink&& sink) {
  const std::uint64_t length = data.size();
  const std::uint64_t w = width;
  const std::uint64_t bpp = (flags & bitmap_flag::kPixels16) != 0 ? 2 : 1;
  if ((flags & bitmap_flag::kRowRuns) == 0) {
    if (width == 0 || height == 0) return;
    const std::uint64_t stride = bytes_per_row >= 1 ? static_cast<std::uint64_t>(bytes_per_row) : w * bpp;
    for (std::uint64_t r = 0; r < height && r * stride < length; ++r) {
      const std::uint64_t row = r * stride;
      const std::uint64_t fit = std::min(w, (length - row) / bpp);
      if (fit != 0) sink(r * w, data.data() + row, fit);
    }
    return;
  }
  const bool pad_odd = bpp == 1 && (flags & bitmap_flag::kPaddedRuns) != 0;
  std::uint64_t c = 0;
  for (std::uint64_t r = 0; r < height && c + 4 <= length; ++r) {
    const std::uint64_t runs = collection_layout::non_negative(i16_at(data, c));
    const std::uint64_t count = collection_layout::non_negative(i16_at(data, c + 2));
    const std::uint64_t table = c + 4;
    if (runs > 0 && table + 4 * runs <= length) {
      std::uint64_t p = table + 4 * runs;
      for (std::uint64_t i = 0; i < runs; ++i) {
        const std::uint64_t start = collection_layout::non_negative(i16_at(data, table + 4 * i));
        // Columns past the width are cut without consuming their pixels.
        const std::uint64_t end = std::min(collection_layout::non_negative(i16_at(data, table + 4 * i + 2)), w);
        if (start >= end) continue;
        const std::uint64_t want = end - start;
        const std::uint64_t fit = std::min(want, (length - p) / bpp);
        if (fit != 0) sink(r * w + start, data.data() + p, fit);
        p += fit * bpp;
        // Once one pixel does not fit, none of the later ones can.
        if (fit < want) break;
      }
    }
    // Rows are laid out by their declared pixel count, whatever the runs consumed.
    c = table + 4 * runs + count * bpp + ((pad_odd && (count & 1) != 0) ? 1 : 0);
  }
}

// Stores a run of big-endian 16-bit pixels and their low bytes. Four pixels at a time through
// one 64-bit word where the host is little-endian: the decode of 16-bit collections is on the
// map-load path.
void store_wide_run(std::uint16_t* out16, std::uint8_t* out8, const std::uint8_t* src, std::uint64_t n,
                    std::uint8_t zero_index) {
  const auto low_or = [zero_index](std::uint8_t low) { return low != 0 ? low : zero_index; };
  std::uint64_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    for (; k + 4 <= n; k += 4) {
      std::uint64_t word = 0;
      std::memcpy(&word, src + 2 * k, 8);
      const std::uint64_t swapped = ((word & kLowBytes) << 8) | ((word >> 8) & kLowBytes);
      std::memcpy(out16 + k, &swapped, 8);
      // The four low bytes side by side, each zero one replaced by the zero index.
      std::uint64_t low = (word >> 8) & kLowBytes;
      low = (low | (low >> 8)) & 0x0000FFFF0000FFFFull;
      auto lows = static_cast<std::uint32_t>(low | (low >> 16));
      const std::uint32_t zero = ~(((lows & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | lows) & 0x80808080u;
      lows |= (zero >> 7) * zero_index;
      std::memcpy(out8 + k, &lows, 4);
    }
  }
  for (; k < n; ++k) {
    const std::uint16_t v = load_be16(src + 2 * k);
    out16[k] = v;
    out8[k] = low_or(static_cast<std::uint8_t>(v));
  }
}

}  // namespace

void collection_layout::fill_unwritten16(std::span<std::uint16_t> plane) {
  // Whole 64-bit words of the pattern: a plain element loop is not vectorised at -O2.
  std::uint64_t pattern = 0;
  const std::uint16_t lanes[4] = {0xFF00, 0xFF00, 0xFF00, 0xFF00};
  std::memcpy(&pattern, lanes, 8);
  std::size_t i = 0;
  for (; i + 4 <= plane.size(); i += 4) std::memcpy(plane.data() + i, &pattern, 8);
  for (; i < plane.size(); ++i) plane[i] = 0xFF00;
}

bool decode_bitmap_pixels(Bytes data, std::uint32_t width, std::uint32_t height, std::int32_t bytes_per_row,
                          std::uint16_t flags, BitmapPlanes planes) {
  const std::uint64_t count = std::uint64_t{width} * height;
  const bool wide = (flags & bitmap_flag::kPixels16) != 0;
  if (planes.pixels.size() < count || (wide && planes.pixels16.size() < count)) return false;
  std::uint8_t* const out8 = planes.pixels.data();
  if (!wide) {
    walk_pixels(data, width, height, bytes_per_row, flags,
                [out8](std::uint64_t at, const std::uint8_t* src, std::uint64_t n) { std::memcpy(out8 + at, src, n); });
    return true;
  }
  // A zero colour index stays 0 only where it can mean transparency: plain rows flagged
  // transparent. Elsewhere it is kept distinct from "not written" as 1.
  const std::uint8_t zero_index =
      ((flags & bitmap_flag::kRowRuns) != 0 || (flags & bitmap_flag::kTransparent) == 0) ? 1 : 0;
  std::uint16_t* const out16 = planes.pixels16.data();
  walk_pixels(data, width, height, bytes_per_row, flags,
              [out8, out16, zero_index](std::uint64_t at, const std::uint8_t* src, std::uint64_t n) {
                store_wide_run(out16 + at, out8 + at, src, n, zero_index);
              });
  return true;
}

bool decode_bitmap_pixels_opt(Bytes data, std::uint32_t width, std::uint32_t height, std::int32_t bytes_per_row,
                              std::uint16_t flags, std::span<std::optional<std::uint16_t>> out) {
  const std::uint64_t count = std::uint64_t{width} * height;
  if (out.size() < count) return false;
  const bool wide = (flags & bitmap_flag::kPixels16) != 0;
  walk_pixels(data, width, height, bytes_per_row, flags,
              [&out, wide](std::uint64_t at, const std::uint8_t* src, std::uint64_t n) {
                for (std::uint64_t k = 0; k < n; ++k) {
                  out[at + k] = wide ? load_be16(src + 2 * k) : static_cast<std::uint16_t>(0xFF00u | src[k]);
                }
              });
  return true;
}

bool collection_layout::decode_bitmap_pixel_records(Bytes data, std::uint32_t width, std::uint32_t height,
                                                    std::int32_t bytes_per_row, std::uint16_t flags, bool levels,
                                                    std::span<std::uint8_t> out) {
  const std::uint64_t count = std::uint64_t{width} * height;
  if (out.size() / kBitmapRecordBytes < count) return false;
  const bool wide = (flags & bitmap_flag::kPixels16) != 0;
  std::uint8_t* const records = out.data();
  walk_pixels(data, width, height, bytes_per_row, flags,
              [records, wide, levels](std::uint64_t at, const std::uint8_t* src, std::uint64_t n) {
                std::uint8_t* r = records + at * kBitmapRecordBytes;
                for (std::uint64_t k = 0; k < n; ++k, r += kBitmapRecordBytes) {
                  const std::uint16_t v = wide ? load_be16(src + 2 * k) : static_cast<std::uint16_t>(0xFF00u | src[k]);
                  r[0] = 1;
                  r[1] = static_cast<std::uint8_t>(v);
                  r[2] = levels ? static_cast<std::uint8_t>((v >> 8) & 0x0F) : 0;
                }
              });
  return true;
}

}  // namespace tamarack::tag
