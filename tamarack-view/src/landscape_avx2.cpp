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

#else

void paint_stamp_avx2(const StampPaint& a) noexcept {
  start_stamp_rows(a);
  for (std::int32_t r = a.r0; r < a.r1; ++r) paint_stamp_columns_from(a, r, a.c0, stamp_left_value(a, r));
}

#endif

}  // namespace tamarack::view::detail
