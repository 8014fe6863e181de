#pragma once
// The inner loops of the Darken and Lighten mark painter where the stamp covers every sample it
// reads, shared by the scalar and the AVX2 paths.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamarack::view::detail {

// Stamp sample (r, c) is pixels[r * stride + c]; buffer cell (r, c) is shade[base + r * row + c];
// acc[c - c0] holds h of the previous stamp row.
struct StampPaint {
  const std::uint8_t* pixels = nullptr;
  std::int64_t stride = 0;
  std::uint32_t intensity = 0;
  std::int32_t fx = 0;
  std::int32_t fy = 0;
  bool lighten = false;
  std::int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  std::uint8_t* shade = nullptr;
  std::int64_t base = 0;
  std::int64_t row = 0;
  std::int16_t* acc = nullptr;
};

// A row of the conversion through a 65536-entry table: out[4k..] = table[shade[k] << 8 | colour[k]].
inline void convert_row(const std::uint8_t* shade, const std::uint8_t* colour, const std::uint32_t* table,
                        std::uint8_t* out, std::size_t count) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  // The entry numbers of 16 pixels are formed in one vector (colour bytes low, shade bytes
  // high) and read back one by one: fewer loads a pixel than two byte reads, and faster than
  // gathering the entries, which most processors do one by one anyway.
  for (; k + 16 <= count; k += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shade + k));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + k));
    alignas(16) std::uint16_t entry[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(entry), _mm_unpacklo_epi8(c, s));
    _mm_store_si128(reinterpret_cast<__m128i*>(entry + 8), _mm_unpackhi_epi8(c, s));
#pragma GCC unroll 16
    for (std::size_t i = 0; i < 16; ++i) std::memcpy(out + 4 * (k + i), table + entry[i], 4);
  }
#endif
  for (; k < count; ++k) std::memcpy(out + 4 * k, table + (std::size_t{shade[k]} << 8 | colour[k]), 4);
}

inline std::int32_t stamp_value(const StampPaint& a, std::int32_t r, std::int32_t c) noexcept {
  return static_cast<std::int32_t>((std::uint32_t{a.pixels[r * a.stride + c]} * a.intensity) >> 16);
}

// h of row r0 - 1 (0 above the stamp) into the accumulator.
inline void start_stamp_rows(const StampPaint& a) noexcept {
  for (std::int32_t c = a.c0; c < a.c1; ++c) {
    std::int32_t h = 0;
    if (a.r0 > 0) {
      const std::int32_t left = c > 0 ? stamp_value(a, a.r0 - 1, c - 1) : 0;
      h = (63 - a.fx) * stamp_value(a, a.r0 - 1, c) + a.fx * left;
    }
    a.acc[c - a.c0] = static_cast<std::int16_t>(h);
  }
}

// Columns [from, c1) of row r, with `left` the sample value of column from - 1.
inline void paint_stamp_columns_from(const StampPaint& a, std::int32_t r, std::int32_t from, std::int32_t left) noexcept {
  std::uint8_t* cells = a.shade + (a.base + r * a.row + from);
  for (std::int32_t c = from; c < a.c1; ++c) {
    const std::int32_t v = stamp_value(a, r, c);
    const std::int32_t h = (63 - a.fx) * v + a.fx * left;
    const std::int32_t value = (a.fy * a.acc[c - a.c0] + (63 - a.fy) * h) >> 12;
    a.acc[c - a.c0] = static_cast<std::int16_t>(h);
    left = v;
    std::uint8_t& b = cells[c - from];
    if (a.lighten) {
      b = static_cast<std::uint8_t>(std::min(b + value, 255));
    } else if (v != 0) {
      std::int32_t t = ((255 - value) * b) >> 8;
      if (t < 65) t = 64;
      b = static_cast<std::uint8_t>(std::min<std::int32_t>(b, t));
    }
  }
}

inline std::int32_t stamp_left_value(const StampPaint& a, std::int32_t r) noexcept {
  return a.c0 > 0 ? stamp_value(a, r, a.c0 - 1) : 0;
}

inline void paint_stamp_scalar(const StampPaint& a) noexcept {
  start_stamp_rows(a);
  for (std::int32_t r = a.r0; r < a.r1; ++r) paint_stamp_columns_from(a, r, a.c0, stamp_left_value(a, r));
}

bool cpu_has_avx2() noexcept;
// The same painting, eight columns at a time; rows narrower than 8 columns go the scalar way.
void paint_stamp_avx2(const StampPaint& a) noexcept;

}  // namespace tamarack::view::detail
