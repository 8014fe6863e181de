#include "tamarack/sim/world_geometry.hpp"

#include <algorithm>
#include <limits>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/math/wrapping.hpp"
#include <fmt/format.h>

#include "tamarack/sim/model_ground.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

std::int16_t keep16(std::int32_t v) {
  return static_cast<std::int16_t>(v);
}

std::int32_t product(std::int16_t p, std::int16_t q) {
  return (std::int32_t{p} * q) / 512;
}

}  // namespace

std::int32_t rounded_distance(std::int32_t dx, std::int32_t dy) {
  const auto wide = [](std::int32_t v) { return static_cast<std::uint64_t>(std::int64_t{v} * v); };
  return static_cast<std::int32_t>(rounded_root(wide(dx) + wide(dy)));
}

std::int32_t clamp_to_map(std::int32_t value, std::int32_t cells) noexcept {
  const std::int64_t last = std::int64_t{cells} * 512 - 1;
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(value, last)));
}

CentreAndExtent monsters_centre_and_extent(const EngineWorld& engine, std::span<const std::uint64_t> monsters) {
  if (monsters.empty()) return {-1, -1, -std::numeric_limits<std::int32_t>::max()};
  std::int32_t sum_x = 0;
  std::int32_t sum_y = 0;
  for (const std::uint64_t i : monsters) {
    sum_x = wrap_add_i32(sum_x, engine.monsters.at(i).x);
    sum_y = wrap_add_i32(sum_y, engine.monsters.at(i).y);
  }
  const auto count = static_cast<std::int32_t>(monsters.size());
  const CentreAndExtent centre{sum_x / count, sum_y / count, 0};
  std::int32_t extent = std::numeric_limits<std::int32_t>::min();
  for (const std::uint64_t i : monsters) {
    const Monster& m = engine.monsters.at(i);
    extent = std::max({extent, wrap_sub_i32(centre.x, m.x), wrap_sub_i32(m.x, centre.x), wrap_sub_i32(centre.y, m.y),
                       wrap_sub_i32(m.y, centre.y)});
  }
  return {centre.x, centre.y, extent};
}

std::uint64_t launch_solution(const WorldPoint& launcher, const WorldPoint& second, const WorldPoint& target,
                              std::uint32_t flags, std::int16_t a, std::int16_t b, std::int16_t gravity) {
  const std::int32_t r = rounded_distance(wrap_sub_i32(target.x, launcher.x), wrap_sub_i32(target.y, launcher.y));
  if ((flags & 0x8000u) != 0 && wrap_sub_i32(target.z, launcher.z) <= -769 && r < 2048) {
    return std::uint64_t{static_cast<std::uint16_t>(target.x)} << 16 | kLaunchDrop;
  }
  const auto u = static_cast<std::uint16_t>(math::sim_arctan2(wrap_sub_i32(launcher.z, target.z), r));
  const std::uint32_t half = u / 2u;
  const auto with_angle = [half](std::uint16_t kind) { return std::uint64_t{half} << 16 | kind; };
  const std::int32_t distance = rounded_distance(wrap_sub_i32(target.x, second.x), wrap_sub_i32(target.y, second.y));
  const std::size_t index = ((half + 32u) >> 6) & 1023u;
  const std::int32_t c = math::trig_tables().cosine[index];
  const std::int32_t s = math::trig_tables().sine[index];
  if (c == 0) return with_angle(kLaunchNone);
  const std::int32_t h = wrap_mul_i32(distance, s);
  if (gravity == 0) return with_angle(kLaunchNone);
  const std::int32_t drop = wrap_sub_i32(target.z, wrap_add_i32(math::trunc_div_i32(h, c), second.z));
  if (drop >= 0) return with_angle(kLaunchNone);
  // A divisor of -1 wraps rather than traps.
  const std::int32_t t_squared = math::trunc_div_i32(wrap_mul_i32(2, drop), gravity);
  // Falling upwards has no real flight time: no arc rather than the root of a negative number.
  if (t_squared < 0) return with_angle(kLaunchNone);
  const auto t = static_cast<std::int32_t>(rounded_root(static_cast<std::uint64_t>(t_squared)));
  const std::int32_t ct = wrap_mul_i32(c, t);
  if (ct == 0) return with_angle(kLaunchInstant);
  const std::int32_t speed = math::trunc_div_i32(math::wrap_shl_i32(distance, 14), ct);
  const std::int32_t limit = keep16(math::asr_i32(wrap_mul_i32(a, b), 8));
  if (speed < math::asr_i32(wrap_mul_i32(limit, 25), 8) || limit < speed) return with_angle(kLaunchNone);
  return with_angle(kLaunchArc) | std::uint64_t{static_cast<std::uint16_t>(t)} << 32 |
         std::uint64_t{static_cast<std::uint16_t>(speed)} << 48;
}

Orientation fixed_point_inverse(const Orientation& m) {
  const auto at = [&m](int row, int col) { return m[static_cast<std::size_t>(row * 3 + col)]; };
  // cofactor(r, c) from the 2 × 2 minor of the other rows and columns, in cyclic order.
  Orientation cofactors{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (r + 1) % 3;
      const int r2 = (r + 2) % 3;
      const int c1 = (c + 1) % 3;
      const int c2 = (c + 2) % 3;
      cofactors[static_cast<std::size_t>(r * 3 + c)] =
          keep16(product(at(r1, c1), at(r2, c2)) - product(at(r1, c2), at(r2, c1)));
    }
  }
  const std::int16_t det =
      keep16(product(at(0, 0), cofactors[0]) + product(at(0, 1), cofactors[1]) + product(at(0, 2), cofactors[2]));
  Orientation inverse{};
  if (det == 0) return inverse;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      inverse[static_cast<std::size_t>(r * 3 + c)] = keep16((std::int32_t{cofactors[static_cast<std::size_t>(c * 3 + r)]} * 512) / det);
    }
  }
  return inverse;
}

EngineResult<void> apply_model_orientation(EngineWorld& engine, std::int16_t model_id) {
  if (model_id < 0 || static_cast<std::size_t>(model_id) >= engine.model_records.size()) {
    return std::unexpected(EngineError{fmt::format("no record of model {}", model_id), 248});
  }
  ModelRecord& model = engine.model_records[static_cast<std::size_t>(model_id)];
  Orientation basis = model_orientation(model.turn_words[0], model.turn_words[1]);
  if (model.scale_word == 512) {
    Orientation transpose{};
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < 3; ++c) transpose[r * 3 + c] = basis[c * 3 + r];
    }
    model.orientation = basis;
    model.inverse_orientation = transpose;
  } else {
    for (std::int16_t& v : basis) v = keep16(math::asr_i32(wrap_mul_i32(model.scale_word, v), 9));
    model.orientation = basis;
    model.inverse_orientation = fixed_point_inverse(basis);
  }
  engine.terrain_changed = 1;
  return {};
}

}  // namespace tamarack::sim
