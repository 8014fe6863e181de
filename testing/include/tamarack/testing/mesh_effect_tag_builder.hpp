#pragma once
// A 'meef' (mesh effect) tag with settable fields: 36 big-endian bytes, every other byte zero and
// the reference at 16 absent.

#include <cstdint>
#include <utility>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::testing {

struct MeshEffectTagFixture {
  bool inverted = false;              // bit 0 of the word at 4
  std::int16_t strength = 256;        // 8
  std::int16_t maximum_radius = 2048; // 10
  std::int16_t falloff = 256;         // 12, in 1/256
  std::int16_t growth = 512;          // 14, world units a tick
  std::int16_t start_radius = 0;      // 20

  std::vector<std::uint8_t> bytes() const {
    ByteBuilder b;
    b.u32(0).u16(inverted ? 1 : 0).u16(0).i16(strength).i16(maximum_radius).i16(falloff).i16(growth);
    b.u32(0xFFFFFFFF).i16(start_radius).pad_to(36);
    return std::move(b).bytes();
  }
};

}  // namespace tamarack::testing
