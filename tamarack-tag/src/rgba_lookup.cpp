#include "tamarack/tag/rgba_lookup.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tamarack::tag {
namespace {

constexpr std::uint8_t channel(std::uint32_t colour, unsigned which) noexcept {
  return static_cast<std::uint8_t>(colour >> (8 * which));
}

void store_colour(std::uint8_t* out, std::uint32_t colour) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &colour, 4);
  } else {
    for (unsigned c = 0; c < 4; ++c) out[c] = channel(colour, c);
  }
}

#if defined(__x86_64__)

// Four colours of `table` picked by the bytes (or words, masked by `mask`) in `in`, at out.
template <typename Index>
inline void store_four(std::uint8_t* out, const std::uint32_t* table, const Index* in, unsigned mask) noexcept {
  const __m128i first = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(table[in[0] & mask])),
                                           _mm_cvtsi32_si128(static_cast<int>(table[in[1] & mask])));
  const __m128i second = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(table[in[2] & mask])),
                                            _mm_cvtsi32_si128(static_cast<int>(table[in[3] & mask])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(first, second));
}

#endif

// Four pixels a step when `kFour` (a place for x86-64's 16-byte stores), one at a time after.
template <bool kFour>
void convert8_table(std::span<const std::uint8_t> in, const std::uint32_t* colours, std::uint32_t zero,
                    std::uint8_t* out) noexcept {
  // A copy with this conversion's entry 0 costs less than a choice per pixel.
  std::array<std::uint32_t, 256> table;
  std::copy_n(colours, table.size(), table.begin());
  table[0] = zero;
  std::size_t i = 0;
#if defined(__x86_64__)
  if constexpr (kFour) {
    for (; i + 4 <= in.size(); i += 4) store_four(out + 4 * i, table.data(), in.data() + i, 0xFFu);
  }
#endif
  for (; i < in.size(); ++i) store_colour(out + 4 * i, table[in[i]]);
}

template <bool kFour>
void convert16_table(std::span<const std::uint16_t> in, const std::uint32_t* table, std::uint8_t* out) noexcept {
  std::size_t i = 0;
#if defined(__x86_64__)
  if constexpr (kFour) {
    for (; i + 4 <= in.size(); i += 4) store_four(out + 4 * i, table, in.data() + i, 0x0FFFu);
  }
#endif
  for (; i < in.size(); ++i) store_colour(out + 4 * i, table[in[i] & 0x0FFFu]);
}

#if defined(__x86_64__)

// 64 pixels a step: each channel is a 256-entry byte table held in four registers, looked up
// with two-table byte permutes, and the four channel vectors are interleaved into RGBA. The
// interleave works within 128-bit lanes, so the pixels are first permuted into the order that
// makes it come out in order: lane L, group k of a vector holds pixels 16k + 4L to 16k + 4L + 3.
constexpr std::array<std::uint8_t, 64> kLaneOrder = [] {
  std::array<std::uint8_t, 64> order{};
  for (unsigned lane = 0; lane < 4; ++lane) {
    for (unsigned group = 0; group < 4; ++group) {
      for (unsigned j = 0; j < 4; ++j) order[16 * lane + 4 * group + j] = static_cast<std::uint8_t>(16 * group + 4 * lane + j);
    }
  }
  return order;
}();

// The same order picking the low (index) and high (level) bytes of 64 16-bit pixels held in two
// registers.
constexpr std::array<std::uint8_t, 64> kLowBytes = [] {
  std::array<std::uint8_t, 64> picks{};
  for (std::size_t p = 0; p < 64; ++p) picks[p] = static_cast<std::uint8_t>(2 * kLaneOrder[p]);
  return picks;
}();
constexpr std::array<std::uint8_t, 64> kHighBytes = [] {
  std::array<std::uint8_t, 64> picks{};
  for (std::size_t p = 0; p < 64; ++p) picks[p] = static_cast<std::uint8_t>(2 * kLaneOrder[p] + 1);
  return picks;
}();

// Alpha of each transparency level.
constexpr std::array<std::uint8_t, 64> kLevelAlpha = [] {
  std::array<std::uint8_t, 64> alpha{};
  for (unsigned level = 0; level < 16; ++level) alpha[level] = static_cast<std::uint8_t>((15 - level) * 17);
  return alpha;
}();

#define TAMARACK_VBMI [[gnu::target("avx512f,avx512bw,avx512vbmi")]]

// g++ 12 takes the "undefined" pass-through register of the permute intrinsics for an
// uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// On leaving a kernel: registers 16 to 31 keep the upper state dirty through a vzeroupper,
// which makes the plain SSE code that runs next several times slower (a palette lookup's build
// took four times as long), so they are cleared first and the vzeroupper comes last.
TAMARACK_VBMI inline void clean_upper_state() noexcept {
  asm volatile(
      "vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t"
      "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t"
      "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t"
      "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t"
      "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t"
      "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t"
      "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t"
      "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31\n\t"
      "vzeroupper" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
            "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
            "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

struct PlaneRegs {
  __m512i low_a, low_b, high_a, high_b;  // entries 0-63, 64-127, 128-191, 192-255
};

TAMARACK_VBMI inline PlaneRegs load_plane(const std::uint8_t* plane) noexcept {
  return {_mm512_loadu_si512(plane), _mm512_loadu_si512(plane + 64), _mm512_loadu_si512(plane + 128),
          _mm512_loadu_si512(plane + 192)};
}

TAMARACK_VBMI inline __m512i look_up(__m512i index, const PlaneRegs& plane) noexcept {
  // Bits 0 to 6 pick one of 128 entries of a register pair; bit 7 picks the pair.
  const __m512i low = _mm512_permutex2var_epi8(plane.low_a, index, plane.low_b);
  const __m512i high = _mm512_permutex2var_epi8(plane.high_a, index, plane.high_b);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// Pixel p of the lane-ordered channel vectors to RGBA bytes at out + 4p, pixels below `count`.
TAMARACK_VBMI inline void store_rgba(std::uint8_t* out, __m512i red, __m512i green, __m512i blue, __m512i alpha,
                                     unsigned count) noexcept {
  const __m512i red_green_low = _mm512_unpacklo_epi8(red, green);
  const __m512i red_green_high = _mm512_unpackhi_epi8(red, green);
  const __m512i blue_alpha_low = _mm512_unpacklo_epi8(blue, alpha);
  const __m512i blue_alpha_high = _mm512_unpackhi_epi8(blue, alpha);
  const __m512i groups[4] = {
      _mm512_unpacklo_epi16(red_green_low, blue_alpha_low), _mm512_unpackhi_epi16(red_green_low, blue_alpha_low),
      _mm512_unpacklo_epi16(red_green_high, blue_alpha_high), _mm512_unpackhi_epi16(red_green_high, blue_alpha_high)};
  if (count == 64) {
    for (unsigned k = 0; k < 4; ++k) _mm512_storeu_si512(out + 64 * k, groups[k]);
    return;
  }
  for (unsigned k = 0; k < 4 && 16 * k < count; ++k) {
    const unsigned in_group = std::min(count - 16 * k, 16u);
    const auto mask = static_cast<__mmask16>((1u << in_group) - 1);
    _mm512_mask_storeu_epi32(out + 64 * k, mask, groups[k]);
  }
}

TAMARACK_VBMI void convert8_avx512(std::span<const std::uint8_t> in, const std::uint8_t* planes, std::uint32_t zero,
                                   std::uint8_t* out) noexcept {
  PlaneRegs red = load_plane(planes);
  PlaneRegs green = load_plane(planes + 256);
  PlaneRegs blue = load_plane(planes + 512);
  PlaneRegs alpha = load_plane(planes + 768);
  // Entry 0 is this conversion's.
  red.low_a = _mm512_mask_set1_epi8(red.low_a, 1, static_cast<char>(channel(zero, 0)));
  green.low_a = _mm512_mask_set1_epi8(green.low_a, 1, static_cast<char>(channel(zero, 1)));
  blue.low_a = _mm512_mask_set1_epi8(blue.low_a, 1, static_cast<char>(channel(zero, 2)));
  alpha.low_a = _mm512_mask_set1_epi8(alpha.low_a, 1, static_cast<char>(channel(zero, 3)));
  const __m512i order = _mm512_loadu_si512(kLaneOrder.data());
  for (std::size_t i = 0; i < in.size(); i += 64) {
    const auto count = static_cast<unsigned>(std::min<std::size_t>(in.size() - i, 64));
    const __mmask64 present = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    const __m512i index = _mm512_permutexvar_epi8(order, _mm512_maskz_loadu_epi8(present, in.data() + i));
    store_rgba(out + 4 * i, look_up(index, red), look_up(index, green), look_up(index, blue), look_up(index, alpha),
               count);
  }
  clean_upper_state();
}

// c x (a + 1) >> 8 for each byte, as the high half of (c << 8) x (a + 1) in 16-bit lanes: the
// even bytes of a lane and the odd bytes are scaled apart, with no byte shuffles.
TAMARACK_VBMI inline __m512i premultiply(__m512i colour, __m512i factor_even, __m512i factor_odd) noexcept {
  const __m512i even = _mm512_mulhi_epu16(_mm512_slli_epi16(colour, 8), factor_even);
  const __m512i odd = _mm512_mulhi_epu16(_mm512_and_si512(colour, _mm512_set1_epi16(static_cast<short>(0xFF00))), factor_odd);
  return _mm512_or_si512(even, _mm512_slli_epi16(odd, 8));
}

TAMARACK_VBMI void convert16_avx512(std::span<const std::uint16_t> in, const std::uint8_t* planes,
                                    std::uint8_t* out) noexcept {
  const PlaneRegs red = load_plane(planes);
  const PlaneRegs green = load_plane(planes + 256);
  const PlaneRegs blue = load_plane(planes + 512);
  const __m512i low_bytes = _mm512_loadu_si512(kLowBytes.data());
  const __m512i high_bytes = _mm512_loadu_si512(kHighBytes.data());
  const __m512i level_alpha = _mm512_loadu_si512(kLevelAlpha.data());
  const __m512i level_bits = _mm512_set1_epi8(0x0F);
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i low_byte = _mm512_set1_epi16(0x00FF);
  for (std::size_t i = 0; i < in.size(); i += 64) {
    const auto count = static_cast<unsigned>(std::min<std::size_t>(in.size() - i, 64));
    const auto first = static_cast<__mmask32>(count >= 32 ? ~0u : (1u << count) - 1);
    const auto second = static_cast<__mmask32>(count == 64 ? ~0u : count > 32 ? (1u << (count - 32)) - 1 : 0u);
    const __m512i words_a = _mm512_maskz_loadu_epi16(first, in.data() + i);
    const __m512i words_b = _mm512_maskz_loadu_epi16(second, in.data() + i + 32);
    const __m512i index = _mm512_permutex2var_epi8(words_a, low_bytes, words_b);
    const __m512i level = _mm512_and_si512(_mm512_permutex2var_epi8(words_a, high_bytes, words_b), level_bits);
    const __m512i alpha = _mm512_permutexvar_epi8(level, level_alpha);
    const __m512i factor_even = _mm512_add_epi16(_mm512_and_si512(alpha, low_byte), one);
    const __m512i factor_odd = _mm512_add_epi16(_mm512_srli_epi16(alpha, 8), one);
    store_rgba(out + 4 * i, premultiply(look_up(index, red), factor_even, factor_odd),
               premultiply(look_up(index, green), factor_even, factor_odd),
               premultiply(look_up(index, blue), factor_even, factor_odd), alpha, count);
  }
  clean_upper_state();
}

#pragma GCC diagnostic pop
#undef TAMARACK_VBMI

PixelIsa detect_best() noexcept {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) return PixelIsa::Avx512Vbmi;
  return PixelIsa::Sse2;
}

#else

PixelIsa detect_best() noexcept { return PixelIsa::Scalar; }

#endif

}  // namespace

PixelIsa pixel_isa_best() noexcept {
  static const PixelIsa best = detect_best();
  return best;
}

bool pixel_isa_supported(PixelIsa isa) noexcept {
  switch (isa) {
    case PixelIsa::Scalar:
      return true;
#if defined(__x86_64__)
    case PixelIsa::Sse2:
      return true;
#endif
    default:
      return isa == pixel_isa_best();
  }
}

Rgba8Lookup::Rgba8Lookup(std::span<const std::uint32_t, 256> colours) noexcept {
  std::copy(colours.begin(), colours.end(), colours_.begin());
  for (std::size_t v = 0; v < 256; ++v) {
    for (unsigned c = 0; c < 4; ++c) planes_[256 * c + v] = channel(colours[v], c);
  }
}

void Rgba8Lookup::convert(std::span<const std::uint8_t> indices, std::uint32_t zero, std::uint8_t* out,
                          PixelIsa isa) const noexcept {
  if (!pixel_isa_supported(isa)) isa = PixelIsa::Scalar;
  switch (isa) {
#if defined(__x86_64__)
    case PixelIsa::Avx512Vbmi:
      convert8_avx512(indices, planes_.data(), zero, out);
      return;
    case PixelIsa::Sse2:
      convert8_table<true>(indices, colours_.data(), zero, out);
      return;
#endif
    default:
      convert8_table<false>(indices, colours_.data(), zero, out);
      return;
  }
}

Rgba16Lookup::Rgba16Lookup(std::span<const std::uint32_t> palette) noexcept {
  // Red, green and blue spread into 16-bit lanes of one word, so a single multiply scales all
  // three by (alpha + 1) without carries (255 x 256 fits a lane).
  std::array<std::uint64_t, 256> spread{};
  const std::size_t known = std::min<std::size_t>(palette.size(), 256);
  for (std::size_t v = 1; v < known; ++v) {
    const std::uint32_t c = palette[v];
    spread[v] = std::uint64_t{channel(c, 0)} | (std::uint64_t{channel(c, 1)} << 16) | (std::uint64_t{channel(c, 2)} << 32);
    for (unsigned k = 0; k < 3; ++k) planes_[256 * k + v] = channel(c, k);
  }
  for (std::uint32_t level = 0; level < 16; ++level) {
    const std::uint32_t alpha = (15u - level) * 17u;
    for (std::uint32_t index = 0; index < 256; ++index) {
      const std::uint64_t scaled = spread[index] * (alpha + 1);
      const auto rgb = static_cast<std::uint32_t>(((scaled >> 8) & 0xFFu) | ((scaled >> 16) & 0xFF00u) |
                                                  ((scaled >> 24) & 0xFF0000u));
      table_[level * 256 + index] = rgb | (alpha << 24);
    }
  }
}

void Rgba16Lookup::convert(std::span<const std::uint16_t> pixels, std::uint8_t* out, PixelIsa isa) const noexcept {
  if (!pixel_isa_supported(isa)) isa = PixelIsa::Scalar;
  switch (isa) {
#if defined(__x86_64__)
    case PixelIsa::Avx512Vbmi:
      convert16_avx512(pixels, planes_.data(), out);
      return;
    case PixelIsa::Sse2:
      convert16_table<true>(pixels, table_.data(), out);
      return;
#endif
    default:
      convert16_table<false>(pixels, table_.data(), out);
      return;
  }
}

}  // namespace tamarack::tag
