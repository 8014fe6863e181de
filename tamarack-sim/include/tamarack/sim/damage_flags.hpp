#pragma once
// Damage definition flags that both the explosion code and the hit on a monster read.

#include <cstdint>

namespace tamarack::sim {

inline constexpr std::uint16_t kDamageExpanding = 0x0002;
inline constexpr std::uint16_t kDamageArea = 0x1000;

}  // namespace tamarack::sim
