#include "tamarack/math/engine.hpp"

#include "tamarack/math/wrapping.hpp"

namespace tamarack::math {

std::int32_t sim_arctan2(std::int32_t dx, std::int32_t dy) noexcept {
  if (dx == 0) return dy >= 0 ? 0x4000 : -0x4000;
  const std::int32_t t = wrap_shl_i32(dy, 14);
  // trunc_div_i32 maps the one overflowing quotient (INT_MIN / -1) to INT_MIN, which then
  // falls into the quarter the signs of dy and q give, like every other quotient.
  const std::int32_t q = trunc_div_i32(t, dx);
  if (q == 0) return dx < 0 ? 0x8000 : 0;
  const int base = (dy <= 0 ? 512 : 0) + (q < 0 ? 256 : 0);

  const auto& table = trig_tables().tangent;
  // Smallest i in 1..255 with T[base + i] >= q; entries rise strictly within a quarter.
  int lo = 1;
  int hi = 256;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (table[base + mid] >= q) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  int index = lo;
  if (index < 256) {
    const std::int64_t below = std::int64_t{q} - table[base + index - 1];
    const std::int64_t above = std::int64_t{table[base + index]} - q;
    if (below < above) index -= 1;
  }
  return (base + index) * 64;
}

std::uint16_t math_arctan2(std::int32_t dx, std::int32_t dy) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(sim_arctan2(dx, dy)));
}



}  // namespace tamarack::math
