#pragma once
// The lossless predictive picture codec of detail textures ("varnek"): three 8-bit channels per
// pixel, each pixel coded as three Rice-coded residuals against a prediction from decoded
// neighbours, with one Rice parameter per channel for every 8 x 8 block. One channel (the
// primary) is predicted directly, the other two as differences from it.

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"

namespace tamarack::tag {

using common::CommonResult;

// Reads the codec's bit stream: 32-bit little-endian words, each consumed from its top bit down;
// bytes past the end read as zero. Inline: the decoder reads three codes per pixel.
class DetailBitReader {
 public:
  explicit DetailBitReader(common::Bytes data) noexcept : data_(data) {}

  // An n-bit field (n from 0 to 32). A field split across two words takes its low bits from the
  // end of the first word and its high bits from the start of the next.
  [[gnu::always_inline]] std::uint32_t read_bits(unsigned n) noexcept {
    if (n == 0) return 0;
    if (n > 32) n = 32;
    position_ += n;
    if (n <= available_) return take(n);
    const unsigned low_count = available_;
    const std::uint32_t low = low_count == 0 ? 0 : take(low_count);
    load_word();
    return low + (take(n - low_count) << low_count);
  }

  // The count of one-bits before the next zero-bit; the zero-bit is consumed.
  [[gnu::always_inline]] std::uint64_t read_unary() noexcept {
    std::uint64_t ones = 0;
    for (;;) {
      if (available_ == 0) load_word();
      // The unread bits are left-aligned with zeros below them, so the run cannot pass them.
      const auto run = static_cast<unsigned>(std::countl_one(buffer_));
      if (run < available_) {
        position_ += run + 1;
        take(run + 1);
        return ones + run;
      }
      ones += available_;
      position_ += available_;
      available_ = 0;
      buffer_ = 0;
    }
  }

  // Bits consumed so far.
  std::uint64_t position() const noexcept { return position_; }

 private:
  [[gnu::always_inline]] std::uint32_t take(unsigned count) noexcept {
    const std::uint32_t v = buffer_ >> (32 - count);
    buffer_ = count >= 32 ? 0 : buffer_ << count;
    available_ -= count;
    return v;
  }

  void load_word() noexcept {
    std::uint32_t word = 0;
    if (common::range_fits(data_.size(), next_word_, 4)) {
      word = common::le_or_zero<std::uint32_t>(data_, next_word_);
    } else {
      for (std::uint64_t at = next_word_; at < next_word_ + 4 && at < data_.size(); ++at) {
        word |= std::uint32_t{data_[static_cast<std::size_t>(at)]} << (8 * (at - next_word_));
      }
    }
    next_word_ += 4;
    buffer_ = word;
    available_ = 32;
  }

  common::Bytes data_;
  std::uint64_t next_word_ = 0;  // byte position of the next word to load
  std::uint64_t position_ = 0;
  std::uint32_t buffer_ = 0;  // unread bits of the current word, left-aligned
  unsigned available_ = 0;    // how many bits of buffer_ are unread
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
  const std::uint64_t q = reader.read_unary();
  const std::uint32_t b = reader.read_bits(k);
  return static_cast<std::uint32_t>(q << k) + b;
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
