#pragma once
// A small encoder for the detail-texture codec, for tests and benchmarks: it writes the bit
// stream the decoder reads (little-endian words filled from their top bit, fields split across
// two words with their low bits first), computes the residuals of a picture from the same
// predictions and picks the cheapest Rice parameter per block and channel.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tamarack::testing {

class DetailBitWriter {
 public:
  void bit(unsigned b) {
    const std::uint64_t word = position_ / 32;
    if (word >= words_.size()) words_.push_back(0);
    if (b != 0) words_[word] |= 1u << (31 - position_ % 32);
    ++position_;
  }
  // An n-bit field. When only k < n bits are left in the current word, they take the field's
  // low k bits and the next word starts with its high n - k bits.
  void field(std::uint32_t value, unsigned n) {
    const unsigned left = 32 - static_cast<unsigned>(position_ % 32);
    if (n <= left) {
      for (unsigned i = n; i-- > 0;) bit((value >> i) & 1u);
      return;
    }
    for (unsigned i = left; i-- > 0;) bit((value >> i) & 1u);
    for (unsigned i = n; i-- > left;) bit((value >> i) & 1u);
  }
  void unary(std::uint32_t ones) {
    for (std::uint32_t i = 0; i < ones; ++i) bit(1);
    bit(0);
  }
  // Parameter 7 writes nothing (the value must then be 0).
  void rice(std::uint32_t value, unsigned k) {
    if (k == 7) return;
    unary(value >> k);
    if (k > 0) field(value & ((1u << k) - 1), k);
  }

  std::uint64_t position() const { return position_; }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words_) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    return out;
  }

 private:
  std::vector<std::uint32_t> words_;
  std::uint64_t position_ = 0;
};

struct DetailEncoded {
  std::vector<std::uint8_t> bytes;
  std::uint64_t bits = 0;  // bits written, header included
};

// The code byte of a signed residual: 0, -1, 1, -2, 2 become 0, 1, 2, 3, 4.
inline std::uint8_t detail_zigzag_code(int z) {
  const int s = static_cast<std::int8_t>(static_cast<std::uint8_t>(z));  // to -128..127
  return static_cast<std::uint8_t>(s >= 0 ? 2 * s : -2 * s - 1);
}

// The prediction from the left (a), upper (b) and upper-left (c) neighbour.
inline int detail_predict(int a, int b, int c) {
  const int lo = a < b ? a : b;
  const int hi = a < b ? b : a;
  if (c >= hi) return a < b ? (b + 7 * a) >> 3 : (a + 7 * b) >> 3;
  if (c <= lo) return a < b ? (a + 7 * b) >> 3 : (b + 7 * a) >> 3;
  return a + b - c;
}

// Encodes an RGB picture (width x height x 3 bytes). `parameters`, when given, fixes every
// block's three Rice parameters (blocks row by row); otherwise each is the cheapest one.
inline DetailEncoded detail_codec_encode(std::uint32_t width, std::uint32_t height, unsigned primary,
                                         const std::vector<std::uint8_t>& pixels,
                                         const std::optional<std::vector<std::uint8_t>>& parameters = std::nullopt) {
  const auto at = [&](std::uint32_t x, std::uint32_t y, unsigned c) -> int { return pixels[(y * width + x) * 3 + c]; };
  // Residual codes, three per pixel, in decoding order.
  std::vector<std::array<std::uint8_t, 3>> codes(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      auto& r = codes[y * width + x];
      if (x == 0 && y == 0) {
        r = {static_cast<std::uint8_t>(at(0, 0, 0)), static_cast<std::uint8_t>(at(0, 0, 1)),
             static_cast<std::uint8_t>(at(0, 0, 2))};
        continue;
      }
      const unsigned m = y == 0 ? 0 : primary;
      const unsigned c1 = (m + 2) % 3;
      const unsigned c2 = (m + 1) % 3;
      if (x == 0 || y == 0) {
        // One neighbour: the left one on the top row, the upper one on the left column.
        const std::uint32_t nx = y == 0 ? x - 1 : x;
        const std::uint32_t ny = y == 0 ? y : y - 1;
        const int z0 = at(nx, ny, m) - at(x, y, m);
        r = {detail_zigzag_code(z0), detail_zigzag_code(at(x, y, c1) - at(nx, ny, c1) + z0),
             detail_zigzag_code(at(x, y, c2) - at(nx, ny, c2) + z0)};
        continue;
      }
      const int predicted = detail_predict(at(x - 1, y, m), at(x, y - 1, m), at(x - 1, y - 1, m)) & 0xFF;
      const int value = at(x, y, m);
      const auto difference = [&](unsigned c) {
        return detail_predict(at(x - 1, y, m) - at(x - 1, y, c), at(x, y - 1, m) - at(x, y - 1, c),
                              at(x - 1, y - 1, m) - at(x - 1, y - 1, c));
      };
      r = {detail_zigzag_code(predicted - value), detail_zigzag_code(at(x, y, c1) - value + difference(c1)),
           detail_zigzag_code(at(x, y, c2) - value + difference(c2))};
    }
  }

  const std::uint32_t blocks_x = (width + 7) / 8;
  const std::uint32_t blocks_y = (height + 7) / 8;
  std::vector<std::uint8_t> k(std::size_t{blocks_x} * blocks_y * 3);
  if (parameters) {
    k = *parameters;
  } else {
    for (std::uint32_t by = 0; by < blocks_y; ++by) {
      for (std::uint32_t bx = 0; bx < blocks_x; ++bx) {
        for (unsigned j = 0; j < 3; ++j) {
          std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
          bool all_zero = true;
          for (unsigned candidate = 0; candidate < 7; ++candidate) {
            std::uint64_t cost = 0;
            for (std::uint32_t y = by * 8; y < height && y < by * 8 + 8; ++y) {
              for (std::uint32_t x = bx * 8; x < width && x < bx * 8 + 8; ++x) {
                const std::uint32_t v = codes[y * width + x][j];
                all_zero = all_zero && v == 0;
                cost += (v >> candidate) + 1 + candidate;
              }
            }
            if (cost < best) {
              best = cost;
              k[(by * blocks_x + bx) * 3 + j] = static_cast<std::uint8_t>(candidate);
            }
          }
          if (all_zero) k[(by * blocks_x + bx) * 3 + j] = 7;
        }
      }
    }
  }

  DetailBitWriter out;
  out.field(width, 12);
  out.field(height, 12);
  out.field(primary, 2);
  for (std::uint8_t p : k) out.field(p, 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t block = (std::size_t{y} / 8 * blocks_x + x / 8) * 3;
      for (unsigned j = 0; j < 3; ++j) out.rice(codes[y * width + x][j], k[block + j]);
    }
  }
  return {out.bytes(), out.position()};
}

}  // namespace tamarack::testing
