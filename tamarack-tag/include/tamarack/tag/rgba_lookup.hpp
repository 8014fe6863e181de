#pragma once
// Indexed pixels to RGBA bytes through lookups built once per palette, on the widest vector
// instructions the processor has (found when first asked); every instruction set gives the same
// bytes. Colours are u32 values whose bytes, lowest first, are red, green, blue and alpha.

#include <array>
#include <cstdint>
#include <span>

namespace tamarack::tag {

// The instruction sets a conversion can run on. Without byte permutes over a 256-entry table,
// vectors only help by storing: AVX2 gathers ran no faster than the scalar loop where measured,
// and 16-byte stores of four looked-up colours beat both.
enum class PixelIsa : std::uint8_t {
  Scalar,
  Sse2,        // four table loads joined in a register, one 16-byte store (every x86-64)
  Avx512Vbmi,  // byte-plane table lookups, 64 pixels a step
};

// The widest set this processor (and its operating system) supports.
PixelIsa pixel_isa_best() noexcept;
bool pixel_isa_supported(PixelIsa isa) noexcept;

// The colours of the 256 values of an 8-bit pixel, with entry 0 chosen per conversion.
class Rgba8Lookup {
 public:
  explicit Rgba8Lookup(std::span<const std::uint32_t, 256> colours) noexcept;

  // The colour of `index`, `zero` standing for entry 0.
  std::uint32_t colour(std::uint8_t index, std::uint32_t zero) const noexcept {
    return index == 0 ? zero : colours_[index];
  }
  // indices.size() pixels of 4 bytes to `out`, which must hold them; no other byte is written.
  void convert(std::span<const std::uint8_t> indices, std::uint32_t zero, std::uint8_t* out,
               PixelIsa isa = pixel_isa_best()) const noexcept;

 private:
  alignas(64) std::array<std::uint8_t, 1024> planes_{};  // red, green, blue and alpha of each entry
  alignas(64) std::array<std::uint32_t, 256> colours_{};
};

// The RGBA colour of every 16-bit pixel value one palette can give: the low byte is a colour
// index (0, and indices past the palette, are black), bits 8 to 11 a transparency level, 0 opaque
// to 15 clear; alpha a = (15 - level) x 17 and the colour is premultiplied as c x (a + 1) >> 8.
// Building it costs about as much as converting one 64 x 64 bitmap: converters of many bitmaps
// that share a palette build it once.
class Rgba16Lookup {
 public:
  explicit Rgba16Lookup(std::span<const std::uint32_t> palette) noexcept;

  std::uint32_t operator()(std::uint16_t pixel) const noexcept { return table_[pixel & 0x0FFFu]; }
  // pixels.size() pixels of 4 bytes to `out`, which must hold them; no other byte is written.
  void convert(std::span<const std::uint16_t> pixels, std::uint8_t* out, PixelIsa isa = pixel_isa_best()) const noexcept;

 private:
  alignas(64) std::array<std::uint8_t, 768> planes_{};  // red, green and blue of each index
  std::array<std::uint32_t, 4096> table_{};
};

}  // namespace tamarack::tag
