// The detail-texture codec: bit reader, Rice codes, soft median prediction and the pixel walk.

#include "tamarack/tag/detail_codec.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/core.h>

namespace tamarack::tag {

namespace {

constexpr unsigned kSizeBits = 12;
constexpr unsigned kPrimaryBits = 2;
constexpr unsigned kParameterBits = 3;
constexpr unsigned kBlockShift = 3;  // 8 x 8 pixel blocks

common::CommonError codec_error(std::string message) { return common::CommonError::tag_parse(std::move(message)); }

// The signed residual a code byte stands for: 0, 1, 2, 3, 4 mean 0, -1, 1, -2, 2.
constexpr int zigzag(std::uint8_t r) noexcept { return (r >> 1) ^ -(r & 1); }

// The median edge detector with the chosen neighbour weighted 7/8 instead of taken alone, on
// plain values and on signed channel differences alike (>> 3 rounds toward minus infinity).
// All three outcomes are computed and one is picked with masks: on grainy ground textures
// branches would mispredict about as often as not, and the compiler turns plain selections here
// into branches.
constexpr int soft_median(int a, int b, int c) noexcept {
  const int lo = a < b ? a : b;
  const int hi = a < b ? b : a;
  const int below = -static_cast<int>(c <= lo);  // all ones when c is at or below both
  const int above = -static_cast<int>(c >= hi);  // all ones when c is at or above both (wins)
  const int plane = a + b - c;
  const int with_below = plane ^ ((plane ^ ((lo + 7 * hi) >> 3)) & below);
  return with_below ^ ((with_below ^ ((hi + 7 * lo) >> 3)) & above);
}

constexpr std::uint8_t low_byte(int v) noexcept { return static_cast<std::uint8_t>(v); }

// The channels of residuals r1 and r2 for primary channel m.
constexpr unsigned second_channel(unsigned m) noexcept { return (m + 2) % 3; }
constexpr unsigned third_channel(unsigned m) noexcept { return (m + 1) % 3; }

struct Residuals {
  std::uint8_t r0, r1, r2;
};

[[gnu::always_inline]] inline Residuals read_pixel_codes(DetailBitReader& reader, const std::uint8_t* k) noexcept {
  const auto r = reader.read_rice_bytes(k);
  return {r[0], r[1], r[2]};
}

#if defined(__SSE2__)

// The interior rule on 16-bit lanes, the three channels at once in role order: lane 0 the
// primary channel M, lane 1 channel (M + 2) % 3, lane 2 channel (M + 1) % 3. Vectors hold either
// channel values or, "transformed", (primary, primary - lane 1, primary - lane 2): the values the
// three soft medians take.
template <unsigned M>
struct RoleLanes {
  static constexpr unsigned C1 = second_channel(M);
  static constexpr unsigned C2 = third_channel(M);
  // pshuflw orders: memory channel order to role order, and back (the role lane of channel c).
  static constexpr unsigned role_of(unsigned channel) noexcept { return channel == M ? 0 : channel == C1 ? 1 : 2; }
  static constexpr int kToRoles = static_cast<int>(M | (C1 << 2) | (C2 << 4) | (3u << 6));
  static constexpr int kToMemory = static_cast<int>(role_of(0) | (role_of(1) << 2) | (role_of(2) << 4) | (3u << 6));
};

// Lanes 1 and 2 cleared: with lane 0 broadcast, a vector less this is its transform.
inline __m128i other_lanes() noexcept { return _mm_setr_epi16(0, -1, -1, 0, 0, 0, 0, 0); }

inline __m128i transformed(__m128i values) noexcept {
  return _mm_sub_epi16(_mm_shufflelo_epi16(values, 0), _mm_and_si128(values, other_lanes()));
}

// soft_median on each lane, with masks.
inline __m128i soft_medians(__m128i a, __m128i b, __m128i c) noexcept {
  const __m128i lo = _mm_min_epi16(a, b);
  const __m128i hi = _mm_max_epi16(a, b);
  const __m128i plane = _mm_sub_epi16(_mm_add_epi16(a, b), c);
  const __m128i toward_high = _mm_srai_epi16(_mm_add_epi16(lo, _mm_sub_epi16(_mm_slli_epi16(hi, 3), hi)), 3);
  const __m128i toward_low = _mm_srai_epi16(_mm_add_epi16(hi, _mm_sub_epi16(_mm_slli_epi16(lo, 3), lo)), 3);
  const __m128i above_lo = _mm_cmpgt_epi16(c, lo);
  const __m128i below_hi = _mm_cmpgt_epi16(hi, c);
  // c at or above both gives toward_low, at or below both toward_high (both only when a, b and c
  // are equal, and then the two are equal too), else the plane.
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(plane, _mm_and_si128(above_lo, below_hi)),
                                   _mm_andnot_si128(below_hi, toward_low)),
                      _mm_andnot_si128(above_lo, toward_high));
}

// Three bytes at p as 16-bit lanes in role order (the load takes a fourth byte, unused).
template <unsigned M>
inline __m128i load_pixel(const std::uint8_t* p) noexcept {
  std::uint32_t bytes;
  std::memcpy(&bytes, p, 4);
  const __m128i lanes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), _mm_setzero_si128());
  return _mm_shufflelo_epi16(lanes, RoleLanes<M>::kToRoles);
}

#endif

// One row's pixels from x = 1 on, by the interior rule: the primary channel M from the W, N and
// NW neighbours, the other two as differences from it. M is a template argument and the left
// and upper-left neighbours ride along in registers: this loop is the decoder's time.
template <unsigned M>
void decode_interior_row(DetailBitReader& shared_reader, const std::uint8_t* row_parameters, std::uint8_t* row,
                         const std::uint8_t* above, std::size_t width) noexcept {
  // A local copy: byte stores may alias anything, so the reader's state would otherwise be
  // reloaded from memory after every pixel.
  DetailBitReader reader = shared_reader;
#if defined(__SSE2__)
  // Every pixel of the row above has a byte after it (this row follows), and so has this row's
  // first pixel when the row has a second: four-byte loads stay inside the picture. Stores write
  // three bytes.
  if (width < 2) return;
  const __m128i low_bytes = _mm_set1_epi16(0xFF);
  const __m128i one = _mm_set1_epi16(1);
  __m128i west = transformed(load_pixel<M>(row));
  __m128i north_west = transformed(load_pixel<M>(above));
  for (std::size_t x = 1; x < width; ++x) {
    const Residuals r = read_pixel_codes(reader, row_parameters + (x >> kBlockShift) * 3);
    const __m128i north = transformed(load_pixel<M>(above + 3 * x));
    const __m128i codes = _mm_unpacklo_epi8(
        _mm_cvtsi32_si128(static_cast<int>(r.r0 | (std::uint32_t{r.r1} << 8) | (std::uint32_t{r.r2} << 16))),
        _mm_setzero_si128());
    // zigzag: (r >> 1) ^ -(r & 1)
    const __m128i signed_codes =
        _mm_xor_si128(_mm_srli_epi16(codes, 1), _mm_sub_epi16(_mm_setzero_si128(), _mm_and_si128(codes, one)));
    // Primary = prediction - z0; channel j = primary - prediction_j + z_j.
    const __m128i rest = _mm_sub_epi16(signed_codes, soft_medians(west, north, north_west));
    const __m128i primary = _mm_shufflelo_epi16(_mm_sub_epi16(_mm_setzero_si128(), rest), 0);
    const __m128i values = _mm_and_si128(_mm_add_epi16(primary, _mm_and_si128(rest, other_lanes())), low_bytes);
    const auto out = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_packus_epi16(_mm_shufflelo_epi16(values, RoleLanes<M>::kToMemory), _mm_setzero_si128())));
    std::memcpy(row + 3 * x, &out, 3);
    west = transformed(values);
    north_west = north;
  }
#else
  constexpr unsigned C1 = second_channel(M);
  constexpr unsigned C2 = third_channel(M);
  int wm = row[M], w1 = row[C1], w2 = row[C2];
  int nwm = above[M], nw1 = above[C1], nw2 = above[C2];
  for (std::size_t x = 1; x < width; ++x) {
    const Residuals r = read_pixel_codes(reader, row_parameters + (x >> kBlockShift) * 3);
    const std::uint8_t* n = above + 3 * x;
    const int nm = n[M], n1 = n[C1], n2 = n[C2];
    const int primary = low_byte(low_byte(soft_median(wm, nm, nwm)) - zigzag(r.r0));
    const int v1 = low_byte(primary - soft_median(wm - w1, nm - n1, nwm - nw1) + zigzag(r.r1));
    const int v2 = low_byte(primary - soft_median(wm - w2, nm - n2, nwm - nw2) + zigzag(r.r2));
    std::uint8_t* out = row + 3 * x;
    out[M] = static_cast<std::uint8_t>(primary);
    out[C1] = static_cast<std::uint8_t>(v1);
    out[C2] = static_cast<std::uint8_t>(v2);
    wm = primary, w1 = v1, w2 = v2;
    nwm = nm, nw1 = n1, nw2 = n2;
  }
#endif
  shared_reader = reader;
}

}  // namespace

void detail_codec_edge(std::span<std::uint8_t> pixels, std::size_t target, std::size_t source, std::uint8_t r0,
                       std::uint8_t r1, std::uint8_t r2, unsigned m) noexcept {
  if (!common::range_fits(pixels.size(), target, 3) || !common::range_fits(pixels.size(), source, 3)) return;
  m %= 3;
  const std::uint8_t* from = pixels.data() + source;
  std::uint8_t* to = pixels.data() + target;
  const int z0 = zigzag(r0);
  const std::uint8_t primary = low_byte(from[m] - z0);
  const std::uint8_t second = low_byte(from[second_channel(m)] + zigzag(r1) - z0);
  const std::uint8_t third = low_byte(from[third_channel(m)] + zigzag(r2) - z0);
  to[m] = primary;
  to[second_channel(m)] = second;
  to[third_channel(m)] = third;
}

CommonResult<DetailImage> detail_codec_decode(common::Bytes bytes) {
  if (bytes.size() < 4) return std::unexpected(codec_error("varnek: stream shorter than its header"));
  DetailBitReader reader(bytes);
  const std::uint32_t width = reader.read_bits(kSizeBits);
  const std::uint32_t height = reader.read_bits(kSizeBits);
  const std::uint32_t m = reader.read_bits(kPrimaryBits);
  if (width == 0 || height == 0) {
    return std::unexpected(codec_error(fmt::format("varnek: empty image {} x {}", width, height)));
  }
  if (m == 3) return std::unexpected(codec_error("varnek: primary channel 3 (undefined in the engine)"));

  const std::size_t blocks_x = (width + 7) >> kBlockShift;
  const std::size_t blocks_y = (height + 7) >> kBlockShift;
  std::vector<std::uint8_t> parameters(blocks_x * blocks_y * 3);
  for (std::uint8_t& k : parameters) k = static_cast<std::uint8_t>(reader.read_bits(kParameterBits));

  DetailImage image;
  image.width = width;
  image.height = height;
  image.primary = static_cast<std::uint8_t>(m);
  const std::size_t stride = std::size_t{width} * 3;
  image.pixels.assign(stride * height, 0);
  std::uint8_t* px = image.pixels.data();
  const std::span<std::uint8_t> plane(image.pixels);

  // The first pixel is stored as it is; the top row predicts from the left with channel 0 as
  // primary, whatever the header says.
  const Residuals first = read_pixel_codes(reader, parameters.data());
  px[0] = first.r0;
  px[1] = first.r1;
  px[2] = first.r2;
  for (std::size_t x = 1; x < width; ++x) {
    const Residuals r = read_pixel_codes(reader, parameters.data() + (x >> kBlockShift) * 3);
    detail_codec_edge(plane, 3 * x, 3 * (x - 1), r.r0, r.r1, r.r2, 0);
  }

  for (std::size_t y = 1; y < height; ++y) {
    const std::uint8_t* row_parameters = parameters.data() + (y >> kBlockShift) * blocks_x * 3;
    const std::size_t row = y * stride;
    const Residuals left = read_pixel_codes(reader, row_parameters);
    detail_codec_edge(plane, row, row - stride, left.r0, left.r1, left.r2, m);
    switch (m) {
      case 0:
        decode_interior_row<0>(reader, row_parameters, px + row, px + row - stride, width);
        break;
      case 1:
        decode_interior_row<1>(reader, row_parameters, px + row, px + row - stride, width);
        break;
      default:
        decode_interior_row<2>(reader, row_parameters, px + row, px + row - stride, width);
        break;
    }
  }
  image.bits_read = reader.position();
  return image;
}

}  // namespace tamarack::tag
