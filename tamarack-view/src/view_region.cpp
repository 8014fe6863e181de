#include "tamarack/view/view_region.hpp"

#include <algorithm>
#include <cmath>

#include "tamarack/math/float_convert.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::view {
namespace {

using math::asr_i32;
using math::saturate_i32;

struct Projected {
  std::int32_t depth = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool in_front = false;
  bool in_range = false;
};

std::int32_t row_dot(const std::array<std::int32_t, 9>& rows, int row, const std::array<std::int32_t, 3>& d) {
  const std::size_t base = static_cast<std::size_t>(row) * 3;
  return math::wrap_dot3_i32(rows[base], rows[base + 1], rows[base + 2], d[0], d[1], d[2]);
}

[[gnu::always_inline]] inline std::array<std::int32_t, 3> relative(const CameraProjector& p, const std::array<float, 3>& point) {
  return {math::wrap_sub_i32(saturate_i32(point[0]), p.origin[0]),
          math::wrap_sub_i32(saturate_i32(point[1]), p.origin[1]),
          math::wrap_sub_i32(saturate_i32(point[2]), p.origin[2])};
}

// The shared projection: depth, and for points in front the screen position.
[[gnu::always_inline]] inline Projected project(const CameraProjector& p, const std::array<float, 3>& point) {
  const auto d = relative(p, point);
  Projected out;
  out.depth = asr_i32(row_dot(p.basis_rows, 2, d), 14);
  if (out.depth >= 0) return out;
  out.in_front = true;
  const std::int32_t ax = asr_i32(row_dot(p.basis_rows, 0, d), 14);
  const std::int32_t by = asr_i32(row_dot(p.basis_rows, 1, d), 14);
  const float s = p.camera->focal / static_cast<float>(out.depth);
  out.x = saturate_i32(static_cast<float>(p.camera->centre_x) - static_cast<float>(ax) * s);
  out.y = saturate_i32(static_cast<float>(p.camera->centre_y) + static_cast<float>(by) * s);
  out.in_range = out.x >= -32768 && out.x <= 32767 && out.y >= -32768 && out.y <= 32767;
  return out;
}

struct WindowSettings {
  double max_centroid_distance;
  std::int64_t half_window;
  std::int64_t max_side;
};

constexpr ColumnSpan narrow_span(std::int64_t first, std::int64_t last) {
  return {static_cast<std::int16_t>(first), static_cast<std::int16_t>(last)};
}

}  // namespace

CameraProjector build_camera_projector(const ScreenCamera& camera) noexcept {
  CameraProjector p;
  p.camera = &camera;
  for (std::size_t i = 0; i < 3; ++i) p.origin[i] = saturate_i32(camera.position[i]);
  for (std::size_t i = 0; i < 9; ++i) p.basis_rows[i] = saturate_i32(std::round(camera.basis[i] * 16384.0f));
  return p;
}

ScreenCode classify_screen_point(const CameraProjector& projector, const std::array<float, 3>& point,
                                 std::int32_t top_limit, bool lenient) noexcept {
  const Projected q = project(projector, point);
  if (!q.in_front || !q.in_range) return screen_code::outside | screen_code::in_front;
  if (lenient) return screen_code::in_front;
  ScreenCode code = screen_code::in_front;
  if (q.x <= 0) code |= screen_code::left;
  if (q.x >= projector.camera->viewport_width) code |= screen_code::right;
  if (q.y <= top_limit) code |= screen_code::top;
  if (q.y >= projector.camera->viewport_height) code |= screen_code::bottom;
  return code;
}

std::optional<ScreenPosition> project_to_screen(const CameraProjector& projector,
                                                const std::array<float, 3>& point) noexcept {
  const Projected q = project(projector, point);
  if (!q.in_front || !q.in_range) return std::nullopt;
  return ScreenPosition{q.x, q.y, q.depth};
}

std::array<float, 3> screen_ray(const ScreenCamera& camera, float sx, float sy, float scale) noexcept {
  const auto& b = camera.basis;
  return {(b[0] * sx + b[3] * sy - b[6]) * scale, (b[1] * sx + b[4] * sy - b[7]) * scale,
          (b[2] * sx + b[5] * sy - b[8]) * scale};
}

CellPoint ground_point_at(const ScreenCamera& camera, float fx, float fy, std::int32_t ground_height,
                          float stretch) noexcept {
  const float top = camera.frustum[0];
  const float left = camera.frustum[1];
  const float bottom = camera.frustum[2];
  const float right = camera.frustum[3];
  const float sx = left + (right - left) * fx;
  const float sy = top + (bottom - top) * fy;
  auto dir = screen_ray(camera, sx, sy, 184320.0f);  // 360 cells
  if (!(dir[2] == 0.0f)) {
    const float t = (static_cast<float>(ground_height) - std::trunc(camera.position[2])) / dir[2];
    if (t > 0.0f && t < 1.0f) {
      dir[0] *= t * stretch;
      dir[1] *= t * stretch;
    }
  }
  return {saturate_i32(std::trunc(camera.position[0]) + dir[0]), saturate_i32(std::trunc(camera.position[1]) + dir[1])};
}

CellPoint ground_point(const ScreenCamera& camera, float fx, float fy, std::int32_t ground_height) noexcept {
  return ground_point_at(camera, fx, fy, ground_height, 1.0f);
}

std::vector<CellPoint> ground_hull(std::span<const CellPoint> input) {
  if (input.size() < 2) return {};
  struct P {
    std::int64_t x;
    std::int64_t y;
  };
  std::vector<P> pts;
  pts.reserve(input.size());
  for (const auto& [x, y] : input) pts.push_back({x, y});

  std::size_t pivot = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    if (pts[i].y < pts[pivot].y || (pts[i].y == pts[pivot].y && pts[i].x < pts[pivot].x)) pivot = i;
  }
  std::swap(pts[0], pts[pivot]);
  const P origin = pts[0];
  for (P& p : pts) p = {p.x - origin.x, p.y - origin.y};

  // 64-bit products; they wrap (rather than overflow) only for points 2^31 apart.
  using math::wrap_add_i64;
  using math::wrap_mul_i64;
  const auto cross = [](const P& h, const P& k) {
    return math::wrap_sub_i64(wrap_mul_i64(h.x, k.y), wrap_mul_i64(h.y, k.x));
  };
  const auto norm = [](const P& p) { return wrap_add_i64(wrap_mul_i64(p.x, p.x), wrap_mul_i64(p.y, p.y)); };
  // k goes before h: a larger angle about the pivot, or the same direction and farther.
  const auto before = [&](const P& k, const P& h) {
    const std::int64_t c = cross(h, k);
    if (c != 0) return c > 0;
    return norm(k) > norm(h);
  };
  for (std::size_t i = 1; i < pts.size(); ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < pts.size(); ++j) {
      if (before(pts[j], pts[best])) best = j;
    }
    std::swap(pts[i], pts[best]);
  }

  // Of points in one direction only the farthest (sorted first) survives.
  std::vector<P> kept{pts[0], pts[1]};
  for (std::size_t i = 2; i < pts.size(); ++i) {
    const P& h = kept.back();
    const P& k = pts[i];
    if (cross(h, k) != 0) kept.push_back(k);
  }
  if (kept.size() <= 2) return {};

  std::vector<P> stack{kept[0], kept[1]};
  for (std::size_t i = 2; i < kept.size(); ++i) {
    const P& p = kept[i];
    while (stack.size() >= 2) {
      const P& t = stack[stack.size() - 1];
      const P& s = stack[stack.size() - 2];
      const std::int64_t turn =
          wrap_add_i64(wrap_mul_i64(s.y - t.y, p.x - t.x), wrap_mul_i64(t.y - p.y, s.x - t.x));
      if (turn < 0) break;
      stack.pop_back();
    }
    stack.push_back(p);
  }
  std::vector<CellPoint> hull;
  hull.reserve(stack.size());
  for (const P& p : stack) {
    hull.emplace_back(static_cast<std::int32_t>(p.x + origin.x), static_cast<std::int32_t>(p.y + origin.y));
  }
  return hull;
}

ViewRegion compute_view_region(const ScreenCamera& camera, const ViewRegionParams& params) {
  const WindowSettings settings = params.compact ? WindowSettings{30.0, 32, 64} : WindowSettings{126.0, 128, 256};
  ViewRegion region;

  const std::int32_t px = saturate_i32(camera.position[0]);
  const std::int32_t py = saturate_i32(camera.position[1]);
  std::vector<CellPoint> points;
  points.reserve(20);
  const auto add_square = [&](std::int32_t x, std::int32_t y) {
    using math::wrap_add_i32;
    using math::wrap_sub_i32;
    points.emplace_back(wrap_sub_i32(x, 1536), wrap_sub_i32(y, 1536));
    points.emplace_back(wrap_add_i32(x, 1536), wrap_sub_i32(y, 1536));
    points.emplace_back(wrap_add_i32(x, 1536), wrap_add_i32(y, 1536));
    points.emplace_back(wrap_sub_i32(x, 1536), wrap_add_i32(y, 1536));
  };
  add_square(px, py);
  for (int i = 0; i < 4; ++i) {
    const float stretch = (i < 2 && params.far_stretch) ? 1.75f : 1.0f;
    const auto [gx, gy] = ground_point_at(camera, static_cast<float>(i & 1), static_cast<float>(i >> 1),
                                          params.ground_height, stretch);
    add_square(gx, gy);
  }
  region.hull = ground_hull(points);
  for (auto& [x, y] : region.hull) {
    x = asr_i32(x, 9);
    y = asr_i32(y, 9);
  }
  if (region.hull.empty()) return region;

  using math::wrap_add_i64;
  using math::wrap_mul_i64;
  const std::size_t n = region.hull.size();
  std::int64_t area2 = 0;
  std::int64_t sum_x = 0;
  std::int64_t sum_y = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t xi = region.hull[i].first;
    const std::int64_t yi = region.hull[i].second;
    const std::int64_t xj = region.hull[(i + 1) % n].first;
    const std::int64_t yj = region.hull[(i + 1) % n].second;
    const std::int64_t c = xi * yj - yi * xj;
    area2 = wrap_add_i64(area2, c);
    sum_x = wrap_add_i64(sum_x, wrap_mul_i64(c, xi + xj));
    sum_y = wrap_add_i64(sum_y, wrap_mul_i64(c, yi + yj));
  }
  if (area2 == 0) return region;
  std::int64_t cx = math::trunc_div_i64(sum_x, wrap_mul_i64(3, area2));
  std::int64_t cy = math::trunc_div_i64(sum_y, wrap_mul_i64(3, area2));

  // A centroid far from the camera is pulled back towards it.
  const std::int64_t mx = asr_i32(px, 9);
  const std::int64_t my = asr_i32(py, 9);
  const double ddx = static_cast<double>(cx - mx);
  const double ddy = static_cast<double>(cy - my);
  const float dist = static_cast<float>(std::sqrt(ddx * ddx + ddy * ddy));
  const float limit = static_cast<float>(settings.max_centroid_distance);
  if (dist > limit) {
    const float ratio = limit / dist;
    cx = saturate_i32(static_cast<float>(mx) + static_cast<float>(cx - mx) * ratio);
    cy = saturate_i32(static_cast<float>(my) + static_cast<float>(cy - my) * ratio);
  }

  std::int64_t min_x = INT64_MAX, max_x = INT64_MIN, min_y = INT64_MAX, max_y = INT64_MIN;
  for (const auto& [x, y] : region.hull) {
    min_x = std::min<std::int64_t>(min_x, x);
    max_x = std::max<std::int64_t>(max_x, x);
    min_y = std::min<std::int64_t>(min_y, y);
    max_y = std::max<std::int64_t>(max_y, y);
  }
  const std::int64_t g = settings.half_window;
  std::int64_t row_start = std::max(cy - g, min_y);
  std::int64_t row_end = std::min(cy + g, max_y);
  std::int64_t col_start = std::max(cx - g, min_x);
  std::int64_t col_end = std::min(cx + g, max_x);
  if (row_start >= row_end || col_start >= col_end) row_start = row_end = col_start = col_end = 0;
  row_start = std::max<std::int64_t>(row_start, 0);
  row_end = std::min<std::int64_t>(row_end, params.rows);
  col_start = std::max<std::int64_t>(col_start, 0);
  col_end = std::min<std::int64_t>(col_end, params.columns);
  if (row_start >= row_end || col_start >= col_end) return region;

  const std::int64_t x0 = col_start & ~std::int64_t{1};
  const std::int64_t y0 = row_start & ~std::int64_t{1};
  const std::int64_t width = std::min(col_end - x0 + 1, settings.max_side);
  const std::int64_t height = std::min(row_end - y0 + 1, settings.max_side);
  region.x0 = static_cast<std::int32_t>(x0);
  region.y0 = static_cast<std::int32_t>(y0);
  region.width = static_cast<std::uint32_t>(width);
  region.height = static_cast<std::uint32_t>(height);
  region.x1 = static_cast<std::int32_t>(x0 + width - 2);
  region.y1 = static_cast<std::int32_t>(y0 + height - 2);
  region.spans.assign(static_cast<std::size_t>(height), empty_span);

  const auto plot = [&](std::int64_t x, std::int64_t y) {
    if (!(y < static_cast<std::int64_t>(params.rows) - 1) || y - y0 < 0 || y - y0 >= height) return;
    const std::int64_t col = std::clamp<std::int64_t>(x, region.x0, region.x1);
    ColumnSpan& span = region.spans[static_cast<std::size_t>(y - y0)];
    span = narrow_span(std::min<std::int64_t>(span.first, col), std::max<std::int64_t>(span.second, col));
    region.min_row = static_cast<std::int32_t>(std::min<std::int64_t>(region.min_row, y));
    region.max_row = static_cast<std::int32_t>(std::max<std::int64_t>(region.max_row, y));
    region.min_col = static_cast<std::int32_t>(std::min<std::int64_t>(region.min_col, col));
    region.max_col = static_cast<std::int32_t>(std::max<std::int64_t>(region.max_col, col));
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t x = region.hull[i].first;
    std::int64_t y = region.hull[i].second;
    const std::int64_t xe = region.hull[(i + 1) % n].first;
    const std::int64_t ye = region.hull[(i + 1) % n].second;
    const std::int64_t dx = xe > x ? xe - x : x - xe;
    const std::int64_t dy = ye > y ? ye - y : y - ye;
    const std::int64_t sx = xe >= x ? 1 : -1;
    const std::int64_t sy = ye >= y ? 1 : -1;
    const bool x_major = dx >= dy;
    const std::int64_t major = x_major ? dx : dy;
    const std::int64_t minor = x_major ? dy : dx;
    std::int64_t error = 0;
    for (std::int64_t step = 0; step <= major; ++step) {
      plot(x, y);
      if (x_major) {
        x += sx;
      } else {
        y += sy;
      }
      error += minor;
      if (error >= major && major != 0) {
        error -= major;
        if (x_major) {
          y += sy;
        } else {
          x += sx;
        }
      }
    }
  }
  return region;
}

bool cell_visible(const ViewRegionParams& params, const CameraProjector& projector, std::int32_t top_limit,
                  std::int32_t column, std::int32_t row) {
  const bool lenient = params.far_stretch && params.near_cell && params.near_cell(column, row);
  if (params.always_visible && params.always_visible(column, row)) return true;
  // The bottom edge does not count: cells below the screen's bottom stay visible.
  constexpr ScreenCode kMask = screen_code::left | screen_code::right | screen_code::top | screen_code::outside;
  const ScreenCode code = classify_screen_point(projector, params.cell_point(column, row), top_limit, lenient);
  return (code & kMask) == 0;
}

namespace {

// The refinement over any predicate, so that view_row_spans calls its test directly.
template <typename Visible>
RowSpans refine_with(const ViewRegion& region, Visible&& visible) {
  RowSpans out;
  if (region.max_row < region.min_row || region.hull.empty()) return out;
  const std::size_t n = static_cast<std::size_t>(region.max_row - region.min_row) + 1;
  std::vector<ColumnSpan> tight(n, empty_span);
  out.raw_spans.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::int32_t r = region.min_row + static_cast<std::int32_t>(j);
    const ColumnSpan span = region.spans[static_cast<std::size_t>(r - region.y0)];
    out.raw_spans.push_back(span);
    const auto [f, l] = span;
    if (l < f) continue;
    std::int32_t first = f;
    while (first <= l && !visible(first, r)) ++first;
    if (first > l) continue;
    std::int32_t last = l;
    while (last > first && !visible(last, r)) --last;
    tight[j] = narrow_span(first, last);
  }
  out.spans.assign(n, empty_span);
  for (std::size_t j = 0; j < n; ++j) {
    const auto [a, b] = tight[j];
    if (b < a) continue;
    const std::int64_t widened_first = std::max<std::int64_t>(std::int64_t{a} - 2, region.min_col);
    const std::int64_t widened_last = std::min<std::int64_t>(std::int64_t{b} + 2, region.max_col);
    const std::size_t lo = j >= 2 ? j - 2 : 0;
    const std::size_t hi = std::min(j + 2, n - 1);
    for (std::size_t k = lo; k <= hi; ++k) {
      out.spans[k] = narrow_span(std::min<std::int64_t>(out.spans[k].first, widened_first),
                                 std::max<std::int64_t>(out.spans[k].second, widened_last));
    }
  }
  out.first_row = region.min_row;
  out.last_row = region.max_row;
  out.bottom_row = region.y1;
  return out;
}

}  // namespace

RowSpans refine_row_spans(const ViewRegion& region, const CellPredicate& visible) { return refine_with(region, visible); }

RowSpans view_row_spans(const ScreenCamera& camera, const ViewRegionParams& params) {
  const ViewRegion region = compute_view_region(camera, params);
  const CameraProjector projector = build_camera_projector(camera);
  // The top edge is raised by a tenth of the viewport height.
  const std::int32_t top_limit = params.far_stretch ? -(camera.viewport_height / 10) : 0;
  return refine_with(region, [&](std::int32_t column, std::int32_t row) {
    return cell_visible(params, projector, top_limit, column, row);
  });
}

RowSpans flood_visible_rows(const ScreenCamera& camera, std::uint16_t heading, std::int32_t columns,
                            std::int32_t rows, std::span<const std::int16_t, 1024> x_table,
                            std::span<const std::int16_t, 1024> y_table,
                            const std::function<std::array<float, 3>(std::int32_t, std::int32_t)>& cell_point) {
  constexpr int kSide = 32;
  constexpr std::uint32_t kRing = 128;
  const std::uint32_t ahead = ((std::uint32_t{heading} + 32u) >> 6) & 1023u;
  const std::uint32_t behind = ((std::uint32_t{heading} + 32800u) >> 6) & 1023u;
  const std::int32_t px = saturate_i32(camera.position[0]);
  const std::int32_t py = saturate_i32(camera.position[1]);

  // The window is centred about 15 cells ahead of the camera cell and kept inside the far edge.
  const auto window_origin = [](std::int32_t p, std::int16_t behind_component, std::int32_t size) {
    std::int32_t c = math::wrap_sub_i32(asr_i32(p, 10), asr_i32(std::int32_t{behind_component} * 15, 14));
    c = std::max(c, 16);
    return std::int64_t{size} >= std::int64_t{c} + 16 ? c - 16 : math::wrap_sub_i32(size, 32);
  };
  const std::int32_t origin_x = window_origin(px, x_table[behind], columns);
  const std::int32_t origin_y = window_origin(py, y_table[behind], rows);
  // The start is the cell 6 cells ahead of the camera.
  const auto start = [](std::int32_t p, std::int16_t ahead_component, std::int32_t origin) {
    const std::int32_t moved = math::wrap_add_i32(p, asr_i32(std::int32_t{ahead_component} * 6144, 14));
    return std::clamp(math::wrap_sub_i32(asr_i32(moved, 10), origin), 0, kSide - 1);
  };
  const std::int32_t sx = start(px, x_table[ahead], origin_x);
  const std::int32_t sy = start(py, y_table[ahead], origin_y);

  struct Entry {
    std::int32_t column;
    std::int32_t row;
    std::uint8_t margin;
  };
  std::array<std::uint32_t, kSide> visited{};
  std::array<std::array<std::int32_t, 2>, kSide> extents;
  extents.fill({32767, -32768});
  std::array<Entry, kRing> queue{};
  std::uint32_t read = 0;
  std::uint32_t write = 1;
  bool found = false;
  visited[static_cast<std::size_t>(sy)] |= 1u << sx;
  queue[0] = {sx, sy, 0};
  const CameraProjector projector = build_camera_projector(camera);
  constexpr std::array<std::array<int, 2>, 8> kNeighbours = {
      {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}}};
  constexpr ScreenCode kMask = screen_code::left | screen_code::right | screen_code::top | screen_code::bottom |
                               screen_code::outside;

  bool full = false;
  while (read != write && !full) {
    const Entry e = queue[read];
    if (++read == kRing) {
      if (!found) break;
      read = 0;
    }
    const std::int32_t k = math::wrap_add_i32(origin_x, e.column);
    const std::int32_t r = math::wrap_add_i32(origin_y, e.row);
    auto& extent = extents[static_cast<std::size_t>(e.row)];
    extent = {std::min(extent[0], k), std::max(extent[1], k)};
    const bool visible = (classify_screen_point(projector, cell_point(k, r), 0, false) & kMask) == 0;
    if (visible) found = true;
    if (!visible && found && e.margin) continue;
    const bool mark = visible || !found;
    const std::uint8_t margin = mark ? 0 : 1;
    for (const auto& [dc, dr] : kNeighbours) {
      const std::int32_t c = e.column + dc;
      const std::int32_t w = e.row + dr;
      if (c < 0 || c >= kSide || w < 0 || w >= kSide) continue;
      if (visited[static_cast<std::size_t>(w)] & (1u << c)) continue;
      queue[write] = {c, w, margin};
      write = (write + 1) % kRing;
      if (write == read) {
        full = true;  // the entry just written is never taken
        break;
      }
      if (mark) visited[static_cast<std::size_t>(w)] |= 1u << c;
    }
  }

  int first = -1;
  int last = -1;
  for (int row = 0; row < kSide; ++row) {
    if (extents[static_cast<std::size_t>(row)][1] >= 0) {
      if (first < 0) first = row;
      last = row;
    }
  }
  RowSpans out;
  if (first < 0) return out;
  for (int row = first; row <= last; ++row) {
    const auto [lo, hi] = extents[static_cast<std::size_t>(row)];
    out.spans.push_back(narrow_span(hi >= 0 ? lo : 0, hi > 0 ? hi : 0));
  }
  out.first_row = math::wrap_add_i32(origin_y, first);
  out.last_row = math::wrap_add_i32(origin_y, last);
  out.bottom_row = out.last_row;
  return out;
}

std::array<std::int32_t, 3> camera_space_point(const ScreenCamera& camera, const std::array<float, 3>& point) noexcept {
  const CameraProjector p = build_camera_projector(camera);
  const auto d = relative(p, point);
  return {asr_i32(row_dot(p.basis_rows, 0, d), 14), asr_i32(row_dot(p.basis_rows, 1, d), 14),
          asr_i32(row_dot(p.basis_rows, 2, d), 14)};
}

std::optional<std::pair<std::int32_t, std::int32_t>> project_point_on_screen(const ScreenCamera& camera,
                                                                             const std::array<float, 3>& point) noexcept {
  const auto projected = project_to_screen(build_camera_projector(camera), point);
  if (!projected) return std::nullopt;
  return std::pair{projected->x, projected->y};
}

ScreenCode classify_point_for_camera(const ScreenCamera& camera, const std::array<float, 3>& point,
                                     std::int32_t top_limit, bool lenient) noexcept {
  return classify_screen_point(build_camera_projector(camera), point, top_limit, lenient);
}

}  // namespace tamarack::view
