#pragma once
// Small landscapes and marks for the landscape tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tamarack/view/landscape.hpp"

namespace tamarack::view::testing {

// A shading table whose entry e reduces to the bytes (e & 255, e >> 8, 0x12): a painted pixel
// shows its colour index in red and its painted shade in green.
inline std::vector<Rgb16> probe_table(std::size_t levels = 256) {
  std::vector<Rgb16> table(levels * 256);
  for (std::size_t e = 0; e < table.size(); ++e) {
    table[e] = {static_cast<std::uint16_t>((e & 255) << 8 | 0x7F), static_cast<std::uint16_t>((e >> 8) << 8 | 0xFF), 0x1234};
  }
  return table;
}

inline tag::LandscapeCollection collection(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> colour,
                                           std::vector<std::uint8_t> shade, std::vector<Rgb16> palette = {}) {
  tag::LandscapeCollection c;
  c.width = width;
  c.height = height;
  c.pixels = std::move(colour);
  c.shading = std::move(shade);
  c.colours = std::move(palette);
  return c;
}

// Every pixel with colour `colour` and shade `shade`.
inline Landscape flat_landscape(std::uint32_t width, std::uint32_t height, std::uint8_t colour, std::uint8_t shade) {
  const std::size_t n = std::size_t{width} * height;
  return landscape_colour_table(collection(width, height, std::vector<std::uint8_t>(n, colour), std::vector<std::uint8_t>(n, shade)),
                                probe_table());
}

inline MarkPixels stamp(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

inline LandscapeMark mark(MarkKind kind, std::int32_t x, std::int32_t y, std::int16_t width, std::int16_t height,
                          MarkPixels pixels, std::uint16_t intensity = 65535,
                          std::optional<std::int16_t> stride = std::nullopt) {
  LandscapeMark m;
  m.kind = kind;
  m.x = x;
  m.y = y;
  m.width = width;
  m.height = height;
  m.stride = stride.value_or(width);
  m.intensity = intensity;
  m.pixels = std::move(pixels);
  return m;
}

// A small deterministic generator for randomised tests (xorshift64*).
class TestRng {
 public:
  explicit TestRng(std::uint64_t seed) : state_(seed | 1) {}
  std::uint32_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
  }
  // Uniform enough in [lo, hi].
  int pick(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }

 private:
  std::uint64_t state_;
};

// The painted shade byte of each pixel of an RGBA picture from probe_table.
inline std::vector<std::uint8_t> green_of(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 1; i < rgba.size(); i += 4) out.push_back(rgba[i]);
  return out;
}

}  // namespace tamarack::view::testing
