#pragma once
// The lossless predictive picture codec of detail textures ("varnek"): three 8-bit channels per
// pixel, each pixel coded as three Rice-coded residuals against a prediction from decoded
// neighbours, with one Rice parameter per channel for every 8 x 8 block. One channel (the
// primary) is predicted directly, the other two as differences from it.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"

namespace tamarack::tag {

using common::CommonResult;

// Reads the codec's bit stream: 32-bit little-endian words, each consumed from its top bit down;
// bytes past the end read as zero. Every read looks at the 64 bits from the current position on,
// which one 8-byte load of the current word and the next gives: there is no buffer to refill.
// Inline: the decoder reads three codes per pixel.
class DetailBitReader {
 public:
  explicit DetailBitReader(common::Bytes data) noexcept
      : data_(data), whole_pairs_end_(data.size() >= 8 ? data.size() - 7 : 0) {}

  // An n-bit field (n from 0 to 32). A field split across two words takes its low bits from the
  // end of the first word and its high bits from the start of the next.
  [[gnu::always_inline]] std::uint32_t read_bits(unsigned n) noexcept {
    if (n == 0) return 0;
    if (n > 32) n = 32;
    const std::uint32_t value = field(window() >> (64 - n), n, words_left());
    position_ += n;
    return value;
  }

  // The count of one-bits before the next zero-bit; the zero-bit is consumed.
  [[gnu::always_inline]] std::uint64_t read_unary() noexcept {
    std::uint64_t ones = 0;
    for (;;) {
      // The bits past those in the window read as zeros, so a run cannot pass them unseen.
      const unsigned valid = 64 - in_word();
      const auto run = static_cast<unsigned>(std::countl_one(window()));
      if (run < valid) {
        position_ += run + 1;
        return ones + run;
      }
      ones += valid;
      position_ += valid;
    }
  }

  // One residual code with Rice parameter k from 0 to 6: the unary prefix and the k-bit field
  // from one window when both lie in it (all but runs of some 30 one-bits), without branches.
  [[gnu::always_inline]] std::uint32_t read_rice_code(unsigned k) noexcept {
    const std::uint64_t bits = window();
    const auto ones = static_cast<unsigned>(std::countl_one(bits));
    if (ones + 1 + k <= 64 - in_word()) [[likely]] {
      // Two shifts each, as the prefix can fill the whole window when k is 0 (the field is then
      // empty and reads as 0).
      const std::uint64_t top = ((bits << ones) << 1) >> 1 >> (63 - k);
      position_ += ones + 1;
      const std::uint32_t low = field(top, k, words_left());
      position_ += k;
      return (std::uint32_t{ones} << k) + low;
    }
    const std::uint64_t q = read_unary();
    const std::uint32_t b = read_bits(k);
    return static_cast<std::uint32_t>(q << k) + b;
  }

  // The low bytes of three residual codes read in turn with parameters k[0], k[1] and k[2]: from
  // one window when the three lie in it, as they do but for long prefixes, else code by code.
  [[gnu::always_inline]] std::array<std::uint8_t, 3> read_rice_bytes(const std::uint8_t* k) noexcept {
    const std::uint64_t bits = window();
    const unsigned boundary = words_left();  // where the next word starts in the window
    unsigned used = 0;
    const std::uint8_t r0 = code_in_window(bits, k[0], boundary, used);
    const std::uint8_t r1 = code_in_window(bits, k[1], boundary, used);
    const std::uint8_t r2 = code_in_window(bits, k[2], boundary, used);
    // The last code must end inside the window, before its last bit (a prefix counted up to
    // there may have run on).
    if (used < 64 - in_word()) [[likely]] {
      position_ += used;
      return {r0, r1, r2};
    }
    std::array<std::uint8_t, 3> out{};
    for (unsigned j = 0; j < 3; ++j) out[j] = static_cast<std::uint8_t>(k[j] >= 7 ? 0 : read_rice_code(k[j]));
    return out;
  }

  // Bits consumed so far.
  std::uint64_t position() const noexcept { return position_; }

 private:
  unsigned in_word() const noexcept { return static_cast<unsigned>(position_ & 31); }
  unsigned words_left() const noexcept { return 32 - in_word(); }

  // The 64 bits from the current position on, in reading order, zeros past the stream's end.
  [[gnu::always_inline]] std::uint64_t window() const noexcept {
    const std::uint64_t at = (position_ >> 5) * 4;
    std::uint64_t pair = 0;  // the current word in the low half, the next in the high half
    if (at < whole_pairs_end_) [[likely]] {
      std::memcpy(&pair, data_.data() + at, 8);
      if constexpr (std::endian::native == std::endian::big) pair = std::byteswap(pair);
    } else {
      for (std::uint64_t i = at; i < at + 8 && i < data_.size(); ++i) pair |= std::uint64_t{data_[i]} << (8 * (i - at));
    }
    return std::rotl(pair, 32) << in_word();
  }

  // The low byte of the code with parameter n (7: none) that starts `used` bits into the window
  // `bits`, whose next word starts at `boundary`; moves `used` past it. Shift counts are masked
  // so that a code running past the window (which the caller finds) stays defined.
  [[gnu::always_inline]] static std::uint8_t code_in_window(std::uint64_t bits, unsigned n, unsigned boundary,
                                                            unsigned& used) noexcept {
    if (n >= 7) return 0;
    const auto ones = static_cast<unsigned>(std::countl_zero(~(bits << (used & 63)) | 1));
    const unsigned start = used + ones + 1;  // of the field
    const std::uint64_t top = ((bits << ((start - 1) & 63)) << 1) >> 1 >> (63 - n);
    // A field across the boundary takes its low bits from before it.
    const int past = static_cast<int>(start + n) - static_cast<int>(boundary);
    const unsigned next = past > 0 && past < static_cast<int>(n) ? static_cast<unsigned>(past) : 0;
    used = start + n;
    return static_cast<std::uint8_t>((ones << n) + ((top >> next) | ((top & ((std::uint64_t{1} << next) - 1)) << (n - next))));
  }

  // The value of an n-bit field (0 to 32 bits) read in order as `top`, with `left` bits left in
  // its first word: the bits past those are its high bits.
  [[gnu::always_inline]] static std::uint32_t field(std::uint64_t top, unsigned n, unsigned left) noexcept {
    const unsigned next = n > left ? n - left : 0;  // bits from the next word
    return static_cast<std::uint32_t>((top >> next) | ((top & ((std::uint64_t{1} << next) - 1)) << (n - next)));
  }

  common::Bytes data_;
  std::uint64_t whole_pairs_end_;  // byte offsets below it have 8 bytes of the stream from them
  std::uint64_t position_ = 0;
};

struct DetailImage {
  std::vector<std::uint8_t> pixels;  // width x height x 3, row-major from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t primary = 0;    // the channel predicted directly
  std::uint64_t bits_read = 0;  // header included
};

// The value of one residual code with Rice parameter k (0 to 7; 7 codes the value 0 in no bits),
// wrapping at 32 bits: only its low 8 bits matter.
[[gnu::always_inline]] inline std::uint32_t read_rice(DetailBitReader& reader, unsigned k) noexcept {
  if (k >= 7) return 0;
  return reader.read_rice_code(k);
}

// Decodes the pixel at byte index `target` from the single neighbour at byte index `source`
// with primary channel m (the edges of the picture, where only one neighbour is known).
void detail_codec_edge(std::span<std::uint8_t> pixels, std::size_t target, std::size_t source, std::uint8_t r0,
                       std::uint8_t r1, std::uint8_t r2, unsigned m) noexcept;

// "varnek: stream shorter than its header", "varnek: empty image {} x {}" or
// "varnek: primary channel 3 (undefined in the engine)"; a damaged stream otherwise still gives a
// picture.
CommonResult<DetailImage> detail_codec_decode(common::Bytes bytes);

}  // namespace tamarack::tag
