// The Darken and Lighten mark painter on 256-bit vectors: eight columns of 32-bit lanes at a
// time, the same integer steps as the scalar loop. Only this function is compiled for AVX2, so
// nothing of it leaks into code that runs on processors without it.

#include <immintrin.h>

#include <cstdint>

#include "landscape_paint.hpp"

namespace tamarack::view::detail {

bool cpu_has_avx2() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

#if defined(__x86_64__) || defined(__i386__)

__attribute__((target("avx2"))) void paint_stamp_avx2(const StampPaint& a) noexcept {
  start_stamp_rows(a);
  const __m256i intensity = _mm256_set1_epi32(static_cast<std::int32_t>(a.intensity));
  const __m256i weight_here = _mm256_set1_epi32(63 - a.fx);
  const __m256i weight_left = _mm256_set1_epi32(a.fx);
  const __m256i weight_above = _mm256_set1_epi32(a.fy);
  const __m256i weight_row = _mm256_set1_epi32(63 - a.fy);
  const __m256i shift_in = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
  const __m256i full = _mm256_set1_epi32(255);
  const __m256i floor_test = _mm256_set1_epi32(65);
  const __m256i floor_value = _mm256_set1_epi32(64);
  const __m256i zero = _mm256_setzero_si256();
  for (std::int32_t r = a.r0; r < a.r1; ++r) {
    const std::uint8_t* samples = a.pixels + (r * a.stride + a.c0);
    std::uint8_t* cells = a.shade + (a.base + r * a.row + a.c0);
    std::int32_t left = stamp_left_value(a, r);
    std::int32_t c = a.c0;
    for (; c + 8 <= a.c1; c += 8) {
      const __m256i p = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + (c - a.c0))));
      const __m256i v = _mm256_srli_epi32(_mm256_mullo_epi32(p, intensity), 16);
      const __m256i v_left =
          _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, shift_in), _mm256_set1_epi32(left), 0x01);
      left = _mm256_extract_epi32(v, 7);
      const __m256i h = _mm256_add_epi32(_mm256_mullo_epi32(v, weight_here), _mm256_mullo_epi32(v_left, weight_left));
      std::int16_t* acc = a.acc + (c - a.c0);
      const __m256i h_above = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc)));
      const __m256i value = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(h_above, weight_above), _mm256_mullo_epi32(h, weight_row)), 12);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(acc),
                       _mm_packs_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1)));
      const __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cells + (c - a.c0))));
      __m256i painted;
      if (a.lighten) {
        painted = _mm256_min_epi32(_mm256_add_epi32(b, value), full);
      } else {
        __m256i t = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(full, value), b), 8);
        t = _mm256_blendv_epi8(t, floor_value, _mm256_cmpgt_epi32(floor_test, t));
        painted = _mm256_blendv_epi8(_mm256_min_epi32(b, t), b, _mm256_cmpeq_epi32(v, zero));
      }
      const __m128i words =
          _mm_packus_epi32(_mm256_castsi256_si128(painted), _mm256_extracti128_si256(painted, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cells + (c - a.c0)), _mm_packus_epi16(words, words));
    }
    paint_stamp_columns_from(a, r, c, left);
  }
}

namespace {

__attribute__((target("avx2"))) inline void store_entries(const int* entries, __m128i indices16, std::uint8_t* out) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_i32gather_epi32(entries, _mm256_cvtepu16_epi32(indices16), 4));
}

}  // namespace

__attribute__((target("avx2"))) void convert_row_avx2(const std::uint8_t* shade, const std::uint8_t* colour,
                                                      const std::uint32_t* table, std::uint8_t* out,
                                                      std::size_t count) noexcept {
  const int* entries = reinterpret_cast<const int*>(table);
  std::size_t k = 0;
  // 32 pixels a step, four gathers in flight: interleaving colour and shade bytes gives the
  // 16-bit entry numbers directly (unpack works within 128-bit halves, hence the order).
  for (; k + 32 <= count; k += 32) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shade + k));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colour + k));
    const __m256i low = _mm256_unpacklo_epi8(c, s);   // pixels 0-7 and 16-23
    const __m256i high = _mm256_unpackhi_epi8(c, s);  // pixels 8-15 and 24-31
    std::uint8_t* o = out + 4 * k;
    store_entries(entries, _mm256_castsi256_si128(low), o);
    store_entries(entries, _mm256_castsi256_si128(high), o + 32);
    store_entries(entries, _mm256_extracti128_si256(low, 1), o + 64);
    store_entries(entries, _mm256_extracti128_si256(high, 1), o + 96);
  }
  for (; k + 8 <= count; k += 8) {
    const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shade + k));
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colour + k));
    store_entries(entries, _mm_unpacklo_epi8(c, s), out + 4 * k);
  }
  convert_row_scalar(shade + k, colour + k, table, out + 4 * k, count - k);
}

#else

void convert_row_avx2(const std::uint8_t* shade, const std::uint8_t* colour, const std::uint32_t* table,
                      std::uint8_t* out, std::size_t count) noexcept {
  convert_row_scalar(shade, colour, table, out, count);
}

void paint_stamp_avx2(const StampPaint& a) noexcept {
  start_stamp_rows(a);
  for (std::int32_t r = a.r0; r < a.r1; ++r) paint_stamp_columns_from(a, r, a.c0, stamp_left_value(a, r));
}

#endif

}  // namespace tamarack::view::detail
