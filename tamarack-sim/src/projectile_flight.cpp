#include "tamarack/sim/projectile_flight.hpp"

#include <algorithm>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {

MarginMove keep_inside_margin(std::int32_t moved, std::int16_t velocity, std::int32_t size_cells) noexcept {
  MarginMove out{moved, velocity, false};
  if (moved < kFlightMargin) {
    out.position = kFlightMargin;
    out.reached = true;
  }
  const std::int32_t far = math::wrap_sub_i32(math::wrap_mul_i32(size_cells, 512), kFlightMargin);
  if (out.position >= far) {
    out.position = far - 1;
    out.reached = true;
  }
  if (out.reached) out.velocity = static_cast<std::int16_t>(-std::int32_t{velocity});
  return out;
}

std::size_t media_span(const MediaGrid& coverage, std::int32_t x, std::int32_t y) noexcept {
  if ((x | y) < 0) return 0;
  const std::int32_t cx = x >> 6;
  const std::int32_t cy = y >> 6;
  if (cx >= coverage.width || cy >= coverage.height || static_cast<std::size_t>(cy) >= coverage.rows.size()) return 0;
  const std::vector<std::uint16_t>& row = coverage.rows[static_cast<std::size_t>(cy)];
  if (row.empty() || std::int32_t{row[0]} >= cx) return 0;
  for (std::size_t k = 1; k < row.size(); ++k) {
    if (cx <= std::int32_t{row[k]}) return k;
  }
  return row.size();
}

std::uint8_t triangle_terrain_type(std::uint16_t word, std::int32_t x, std::int32_t y) noexcept {
  const std::int32_t fx = x & 0x1FF;
  const std::int32_t fy = y & 0x1FF;
  const bool upper = ((x ^ y) & 0x200) == 0 ? fx < fy : fy < 0x200 - fx;
  return static_cast<std::uint8_t>(upper ? word >> 8 : word & 0xFF);
}

FlightVector respond_to_surface(const FlightVector& velocity, const HemisphereDirection& normal,
                                std::int32_t elasticity, std::uint32_t contact) noexcept {
  std::int32_t e = elasticity;
  const std::int32_t nz = normal.z < 0 ? -std::int32_t{normal.z} : std::int32_t{normal.z};
  if (e < 192 && (contact & kContactShape) == 0 && nz < 0x800) e += ((0x800 - nz) * (192 - e)) >> 11;
  const std::array<std::int32_t, 3> n{normal.x, normal.y, normal.z};
  const std::int32_t dot = math::wrap_dot3_i32(n[0], n[1], n[2], velocity[0], velocity[1], velocity[2]) >> 14;
  FlightVector out{};
  for (std::size_t c = 0; c < 3; ++c) {
    const auto along = static_cast<std::int16_t>(
        math::wrap_sub_i32(velocity[c], math::wrap_mul_i32(n[c], dot) >> 13));
    out[c] = static_cast<std::int16_t>(math::wrap_mul_i32(along, e) >> 8);
  }
  return out;
}

std::uint16_t homing_heading(std::uint16_t heading, std::uint16_t aim, std::uint16_t limit) noexcept {
  const auto d = static_cast<std::int16_t>(static_cast<std::uint16_t>(aim - heading));
  const std::int32_t magnitude = d < 0 ? -std::int32_t{d} : std::int32_t{d};
  if (magnitude <= std::int32_t{limit}) return aim;
  return static_cast<std::uint16_t>(d > 0 ? heading + limit : heading - limit);
}

std::uint16_t stepped_trail_rate(std::uint16_t rate, std::int16_t step, std::uint16_t target) noexcept {
  const std::int32_t r = rate;
  const std::int32_t g = target;
  const std::int32_t s = step;
  return static_cast<std::uint16_t>(target < rate ? std::max(r - s, g) : std::min(r + s, g));
}

bool stain_in_reach(std::int32_t x, std::int32_t y, std::int32_t last_x, std::int32_t last_y) noexcept {
  return math::hypot_saturating(math::wrap_sub_i32(x, last_x), math::wrap_sub_i32(y, last_y)) <= 63;
}

bool step_chance(EngineRng rng, std::uint16_t threshold) {
  const std::uint32_t r = engine_random(rng, kStepChanceSite);
  return threshold == 0xFFFF || r < threshold;
}

// Completed by the flight code.
EngineResult<FlightStep> flight_step_projectile(SimWorld&, ProjectileRecord&, std::uint32_t) { return FlightStep{}; }

}  // namespace tamarack::sim
