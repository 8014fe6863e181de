#include "tamarack/sim/formation_layouts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/math/float_convert.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_neg_i32;
using math::wrap_sub_i32;

std::int32_t layout_cos(std::uint16_t angle) noexcept { return trig_table().cosine[trig_index(angle)]; }
std::int32_t layout_sin(std::uint16_t angle) noexcept { return trig_table().sine[trig_index(angle)]; }

// The place at lateral offset `lat` across the facing (c, s) from the row origin (accx, accy),
// both in 2.14 units.
FormationPlace lateral_place(std::int32_t accx, std::int32_t accy, std::int32_t lat, std::int32_t c, std::int32_t s,
                             std::int32_t anchor_x, std::int32_t anchor_y, std::uint16_t facing) noexcept {
  return FormationPlace{wrap_add_i32(wrap_sub_i32(accx, wrap_mul_i32(lat, s)) >> 14, anchor_x),
                        wrap_add_i32(wrap_add_i32(wrap_mul_i32(lat, c), accy) >> 14, anchor_y), facing};
}

void rows_layout(std::int32_t row, std::int32_t spacing, std::int32_t anchor_x, std::int32_t anchor_y,
                 std::uint16_t facing, std::int32_t count, std::vector<FormationPlace>& places) {
  if (row < 1) return;
  const std::int32_t c = layout_cos(facing);
  const std::int32_t s = layout_sin(facing);
  const std::int32_t step_x = wrap_mul_i32(c, -spacing);
  const std::int32_t step_y = wrap_mul_i32(-spacing, s);
  std::int32_t acc_x = 0;
  std::int32_t acc_y = 0;
  std::int32_t remaining = count;
  std::int32_t previous = 0;
  do {
    const std::int32_t n = std::min(row, remaining);
    const std::int32_t half = wrap_mul_i32(n - 1, spacing);
    for (std::int32_t k = 0; k < n; ++k) {
      const std::int32_t lat = wrap_sub_i32(wrap_mul_i32(k, spacing), half / 2);
      places.push_back(lateral_place(acc_x, acc_y, lat, c, s, anchor_x, anchor_y, facing));
    }
    acc_x = wrap_add_i32(acc_x, step_x);
    acc_y = wrap_add_i32(acc_y, step_y);
    previous = remaining;
    remaining = previous - row;
  } while (remaining != 0 && row <= previous);
}

// Odd rows (counted 0, -1, -2, ...) hold one more member and sit half a spacing across.
void staggered_layout(std::int32_t row, std::int32_t spacing, std::uint16_t options, std::int32_t anchor_x,
                      std::int32_t anchor_y, std::uint16_t facing, std::int32_t count,
                      std::vector<FormationPlace>& places) {
  if (row < 1) return;
  constexpr std::uint16_t kPairNotShifted = 0x20;
  const std::int32_t c = layout_cos(facing);
  const std::int32_t s = layout_sin(facing);
  const std::int32_t half = spacing / 2;
  std::int32_t r = 0;
  std::int32_t remaining = count;
  std::int32_t previous = 0;
  std::int32_t row_length = 0;
  do {
    const bool odd_row = (r & 1) != 0;
    row_length = row + (odd_row ? 1 : 0);
    const std::int32_t depth = wrap_mul_i32(r, spacing);
    const std::int32_t acc_x = wrap_mul_i32(depth, c);
    const std::int32_t acc_y = wrap_mul_i32(depth, s);
    const std::int32_t n = std::min(row_length, remaining);
    const std::int32_t off = odd_row && (n & 1) == 0 ? half : 0;
    const std::int32_t adj = n == 2 && (options & kPairNotShifted) != 0 ? 0 : off;
    std::int32_t lat = wrap_sub_i32(wrap_mul_i32(1 - n, half), adj);
    for (std::int32_t k = 0; k < n; ++k) {
      places.push_back(lateral_place(acc_x, acc_y, lat, c, s, anchor_x, anchor_y, facing));
      lat = wrap_add_i32(lat, spacing);
    }
    r -= 1;
    previous = remaining;
    remaining = previous - row_length;
  } while (remaining != 0 && row_length <= previous);
}

// Random places at least `spacing` apart, from a generator of the layout's own seeded by the
// anchor; the twelfth try is taken whatever it lands on.
void scatter_layout(std::int32_t spacing, std::int32_t anchor_x, std::int32_t anchor_y, std::uint16_t facing,
                    std::int32_t count, std::vector<FormationPlace>& places) {
  constexpr int kTries = 12;
  const auto step = [](std::uint32_t v) { return v * 1664525u + 1013904223u; };
  const auto root = static_cast<std::int32_t>(rounded_root(static_cast<std::uint64_t>(count)));
  const auto side = static_cast<std::uint32_t>(wrap_mul_i32(root + 2, spacing));
  const std::int32_t half_side = static_cast<std::int32_t>(side) >> 1;
  const std::int32_t closest = wrap_mul_i32(spacing, spacing);
  std::uint32_t seed = static_cast<std::uint32_t>(anchor_x ^ anchor_y);
  places.push_back(FormationPlace{anchor_x, anchor_y, facing});
  for (std::int32_t i = 1; i < count; ++i) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      const std::uint32_t first = step(seed);
      seed = step(first);
      if (side == 0) {
        x = wrap_add_i32(static_cast<std::int32_t>(first), anchor_x);
        y = wrap_add_i32(static_cast<std::int32_t>(seed), anchor_y);
      } else {
        x = wrap_sub_i32(wrap_add_i32(static_cast<std::int32_t>(first % side), anchor_x), half_side);
        y = wrap_sub_i32(wrap_add_i32(static_cast<std::int32_t>(seed % side), anchor_y), half_side);
      }
      if (attempt == kTries) break;
      const bool crowded = std::any_of(places.begin(), places.end(), [&](const FormationPlace& p) {
        const std::int32_t dx = wrap_sub_i32(x, p.x);
        const std::int32_t dy = wrap_sub_i32(y, p.y);
        return wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy)) < closest;
      });
      if (!crowded) break;
    }
    places.push_back(FormationPlace{x, y, facing});
  }
}

void wedge_layout(const FormationDefinition& d, std::int32_t gameplay_version, std::int32_t anchor_x,
                  std::int32_t anchor_y, std::uint16_t facing, std::int32_t count, std::vector<FormationPlace>& places) {
  constexpr std::int32_t kWedgeCentredFrom = 1721;
  const std::int32_t gap = d[15];
  const std::int32_t step = d[16];
  const std::int32_t depth = d[17];
  const std::int32_t c = layout_cos(facing);
  const std::int32_t s = layout_sin(facing);
  const std::int32_t odd = count & 1;
  const std::int32_t front_gap = odd != 0 ? 0 : gap;
  const std::int32_t ranks = (count >> 1) + odd;
  // Old games shifted the whole wedge along y only.
  const std::int32_t y0 = gameplay_version < kWedgeCentredFrom
                              ? wrap_add_i32(wrap_mul_i32(wrap_mul_i32(ranks >> 1, depth), s) >> 14, anchor_y)
                              : anchor_y;
  for (std::int32_t j = 0; j < ranks;) {
    if (odd != 0 && j == 0) {
      places.push_back(FormationPlace{anchor_x, y0, facing});
      j = 1;
      continue;
    }
    const std::int32_t lat = wrap_add_i32(wrap_mul_i32(j, step), front_gap);
    const std::int32_t back = wrap_mul_i32(depth, j);
    const std::int32_t ax = wrap_mul_i32(wrap_neg_i32(back), c);
    const std::int32_t ay = wrap_mul_i32(wrap_neg_i32(back), s);
    places.push_back(lateral_place(ax, ay, lat, c, s, anchor_x, y0, facing));
    places.push_back(FormationPlace{wrap_add_i32(wrap_add_i32(wrap_mul_i32(lat, s), ax) >> 14, anchor_x),
                                    wrap_add_i32(wrap_sub_i32(ay, wrap_mul_i32(lat, c)) >> 14, y0), facing});
    j += 1;
  }
}

void circle_layout(std::int32_t spacing, std::int32_t anchor_x, std::int32_t anchor_y, std::uint16_t facing,
                   std::int32_t count, std::vector<FormationPlace>& places) {
  const float circumference = static_cast<float>(wrap_mul_i32(spacing, count));
  const std::int32_t radius = math::saturate_i32(circumference / 6.2831855f);
  for (std::int32_t i = 0; i < count; ++i) {
    const auto theta = static_cast<std::uint16_t>(facing + static_cast<std::uint32_t>(wrap_mul_i32(i, 65536) / count));
    places.push_back(FormationPlace{wrap_add_i32(anchor_x, wrap_mul_i32(layout_cos(theta), radius) >> 14),
                                    wrap_add_i32(anchor_y, wrap_mul_i32(layout_sin(theta), radius) >> 14), theta});
  }
}

// The square block's row length: the smallest r with r × r at least count.
std::int32_t block_row_length(std::int32_t count) {
  const auto r = static_cast<std::int32_t>(rounded_root(static_cast<std::uint64_t>(count)));
  return std::int64_t{r} * r < count ? r + 1 : r;
}

}  // namespace

EngineResult<void> arc_formation_layout(std::int16_t min_radius, std::int16_t spacing, std::int32_t gameplay_version,
                                        std::int32_t arc_angle, std::int32_t anchor_x, std::int32_t anchor_y,
                                        std::uint16_t facing, std::int32_t count, std::vector<FormationPlace>& places) {
  constexpr std::int32_t kArcsFrom = 1301;
  if (gameplay_version < kArcsFrom) {
    return std::unexpected(EngineError{"arc formation for gameplay <= game_options::GAMEPLAY_1_3", kArcOldGameplaySite});
  }
  if (arc_angle == 0) return std::unexpected(EngineError{"arc formation: division by zero", kArcZeroAngleSite});
  const std::int64_t span = std::int64_t{spacing} * (std::int64_t{count} - 1) * 65536;
  const std::int64_t radius = std::max<std::int64_t>(min_radius, span / (std::int64_t{6} * arc_angle));
  const auto six_radius = static_cast<std::int64_t>(static_cast<std::uint64_t>(radius) * 6u);
  if (six_radius == 0) return std::unexpected(EngineError{"arc formation: radius 0", kArcZeroRadiusSite});
  const std::int64_t covered = span / six_radius;
  const auto start = static_cast<std::uint16_t>(facing - static_cast<std::uint16_t>(covered >> 1));
  const std::int64_t c = layout_cos(facing);
  const std::int64_t s = layout_sin(facing);
  const auto centre_x = static_cast<std::int32_t>((c * radius) >> 14);
  const auto centre_y = static_cast<std::int32_t>((s * radius) >> 14);
  const std::int64_t steps = std::int64_t{count} - 1;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int64_t a = steps == 0 ? 0 : (k * covered) / steps;
    const auto theta = static_cast<std::uint16_t>(start + static_cast<std::uint16_t>(a));
    const auto dx = static_cast<std::int32_t>((layout_cos(theta) * radius) >> 14);
    const auto dy = static_cast<std::int32_t>((layout_sin(theta) * radius) >> 14);
    places.push_back(FormationPlace{wrap_sub_i32(wrap_add_i32(anchor_x, centre_x), dx),
                                    wrap_sub_i32(wrap_add_i32(anchor_y, centre_y), dy), theta});
  }
  return {};
}

EngineResult<std::vector<FormationPlace>> formation_layout(const FormationDefinition& definition,
                                                           std::int32_t gameplay_version,
                                                           std::uint16_t game_option_flags, std::uint16_t kind,
                                                           std::int32_t anchor_x, std::int32_t anchor_y,
                                                           std::uint16_t facing, std::int32_t count) {
  std::vector<FormationPlace> places;
  if (count < 1) return places;
  if (count == 1) {
    places.push_back(FormationPlace{anchor_x, anchor_y, facing});
    return places;
  }
  if (kind == 12 || kind > 13) {
    return std::unexpected(
        EngineError{fmt::format("formation {} outside the shape table [0x85fa60]", kind), kFormationOutsideTableSite});
  }
  places.reserve(static_cast<std::size_t>(count));
  const FormationDefinition& d = definition;
  switch (kind) {
    case 1: rows_layout(d[2], d[3], anchor_x, anchor_y, facing, count, places); break;
    case 2: rows_layout(d[4], d[5], anchor_x, anchor_y, facing, count, places); break;
    case 3: staggered_layout(d[6], d[7], game_option_flags, anchor_x, anchor_y, facing, count, places); break;
    case 4: rows_layout(block_row_length(count), d[8], anchor_x, anchor_y, facing, count, places); break;
    case 5: scatter_layout(d[9], anchor_x, anchor_y, facing, count, places); break;
    case 6:
    case 7: {
      const std::int32_t angle = kind == 6 ? d[13] : d[14];
      auto arc = arc_formation_layout(d[11], d[12], gameplay_version, angle, anchor_x, anchor_y, facing, count, places);
      if (!arc) return std::unexpected(std::move(arc.error()));
      break;
    }
    case 8: wedge_layout(d, gameplay_version, anchor_x, anchor_y, facing, count, places); break;
    case 9: circle_layout(d[18], anchor_x, anchor_y, facing, count, places); break;
    default: rows_layout(d[0], d[1], anchor_x, anchor_y, facing, count, places); break;  // 0, 10, 11, 13
  }
  return places;
}

}  // namespace tamarack::sim
