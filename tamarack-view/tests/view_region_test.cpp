// The view region: screen classification, ground points, the hull against a brute-force hull,
// the window and its spans, refinement against a brute-force classification of every cell, the
// first game's flood fill, and the fixed-point operations on the screen camera.

#include "tamarack/view/view_region.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "tamarack/math/engine.hpp"

namespace tamarack::view {
namespace {

// A camera at `position` looking straight down (-z): screen right is +x, screen up is +y.
ScreenCamera looking_down(std::array<float, 3> position) {
  ScreenCamera c;
  c.frustum = {0.5f, -0.5f, -0.5f, 0.5f};
  c.centre_x = 320;
  c.centre_y = 240;
  c.viewport_width = 640;
  c.viewport_height = 480;
  c.position = position;
  c.basis = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  c.focal = 100.0f;
  return c;
}

// Looking along +y, level: screen right +x, screen up +z.
ScreenCamera looking_north(std::array<float, 3> position) {
  ScreenCamera c = looking_down(position);
  c.frustum = {0.1f, -0.5f, -0.1f, 0.5f};
  c.basis = {1, 0, 0, 0, 0, 1, 0, -1, 0};
  return c;
}

// A small deterministic generator for the randomised tables.
struct Xorshift {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  std::int32_t range(std::int32_t lo, std::int32_t hi) { return lo + static_cast<std::int32_t>(next() % (hi - lo + 1)); }
};

TEST(ViewRegion, ProjectorTruncatesTheOriginAndRoundsTheBasis) {
  ScreenCamera c = looking_down({2.9f, -2.9f, std::nanf("")});
  c.basis = {0.70710677f, 0.5f / 16384, -0.5f / 16384, 3e9f, 0, 0, 0, 0, 1};
  const CameraProjector p = build_camera_projector(c);
  EXPECT_EQ(p.origin, (std::array<std::int32_t, 3>{2, -2, 0}));
  EXPECT_EQ(p.basis_rows[0], 11585);
  EXPECT_EQ(p.basis_rows[1], 1);   // half away from zero
  EXPECT_EQ(p.basis_rows[2], -1);
  EXPECT_EQ(p.basis_rows[3], INT32_MAX);
}

TEST(ViewRegion, ClassifiesPointsAgainstTheScreenEdgesInclusively) {
  const ScreenCamera c = looking_down({0, 0, 1000});
  const CameraProjector p = build_camera_projector(c);
  const struct {
    std::array<float, 3> point;
    std::int32_t top_limit;
    bool lenient;
    ScreenCode code;
  } cases[] = {
      {{0, 0, 0}, 0, false, 0x0600},
      {{3200, 0, 0}, 0, false, 0x0604},      // x = 640: on the right edge
      {{3190, 0, 0}, 0, false, 0x0600},
      {{-3200, 0, 0}, 0, false, 0x0601},     // x = 0
      {{0, 2400, 0}, 0, false, 0x0610},      // y = 0: at the top limit
      {{0, 2400, 0}, -48, false, 0x0600},    // a raised top limit
      {{0, 2880, 0}, -48, false, 0x0610},    // y = -48
      {{0, -2400, 0}, 0, false, 0x0640},     // y = 480
      {{-4000, 4000, 0}, 0, false, 0x0611},
      {{-4000, 4000, 0}, 0, true, 0x0600},   // lenient drops the edge bits
      {{0, 0, 2000}, 0, false, 0x0700},      // behind
      {{0, 0, 1000}, 0, true, 0x0700},       // depth 0
  };
  for (const auto& k : cases) {
    EXPECT_EQ(classify_screen_point(p, k.point, k.top_limit, k.lenient), k.code)
        << k.point[0] << "," << k.point[1] << "," << k.point[2];
    EXPECT_EQ(classify_point_for_camera(c, k.point, k.top_limit, k.lenient), k.code);
  }
  EXPECT_EQ(project_to_screen(p, {100, 200, 0}), (ScreenPosition{330, 220, -1000}));
  // Off the 16-bit screen range (x = 320 + 3250 × 10).
  ScreenCamera zoomed = c;
  zoomed.focal = 10000.0f;
  const CameraProjector zp = build_camera_projector(zoomed);
  EXPECT_EQ(classify_screen_point(zp, {3250, 0, 0}, 0, true), 0x0700);
  EXPECT_EQ(classify_screen_point(zp, {3240, 0, 0}, 0, true), 0x0600);
  EXPECT_FALSE(project_to_screen(zp, {3250, 0, 0}).has_value());
  EXPECT_FALSE(project_to_screen(p, {0, 0, 2000}).has_value());
}

TEST(ViewRegion, FixedPointCameraOperationsAgreeWithTheProjector) {
  Xorshift rng{12345};
  for (int trial = 0; trial < 300; ++trial) {
    ScreenCamera c = looking_down({static_cast<float>(rng.range(-5000, 5000)), static_cast<float>(rng.range(-5000, 5000)),
                                   static_cast<float>(rng.range(100, 9000))});
    const float a = static_cast<float>(rng.range(0, 628)) / 100.0f;
    const float b = static_cast<float>(rng.range(0, 157)) / 100.0f;
    // Right, up and backward rows of a camera turned by a and tilted by b.
    c.basis = {std::cos(a), std::sin(a), 0,
               -std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b),
               std::sin(a) * std::sin(b), -std::cos(a) * std::sin(b), std::cos(b)};
    const std::array<float, 3> point{static_cast<float>(rng.range(-20000, 20000)),
                                     static_cast<float>(rng.range(-20000, 20000)),
                                     static_cast<float>(rng.range(-500, 500)) + 0.5f};
    const CameraProjector p = build_camera_projector(c);
    const auto camera_space = camera_space_point(c, point);
    // The same products in 64 bits: no wrap at these sizes.
    std::array<std::int64_t, 3> want{};
    for (int row = 0; row < 3; ++row) {
      std::int64_t sum = 0;
      for (int k = 0; k < 3; ++k) {
        sum += std::int64_t{p.basis_rows[row * 3 + k]} *
               (static_cast<std::int64_t>(point[k]) - static_cast<std::int64_t>(c.position[k]));
      }
      want[row] = sum >> 14;
    }
    EXPECT_EQ(camera_space, (std::array<std::int32_t, 3>{static_cast<std::int32_t>(want[0]),
                                                          static_cast<std::int32_t>(want[1]),
                                                          static_cast<std::int32_t>(want[2])}));
    const auto on_screen = project_point_on_screen(c, point);
    const auto projected = project_to_screen(p, point);
    ASSERT_EQ(on_screen.has_value(), projected.has_value());
    if (projected) {
      EXPECT_EQ(on_screen->first, projected->x);
      EXPECT_EQ(on_screen->second, projected->y);
      EXPECT_EQ(projected->depth, camera_space[2]);
    }
    EXPECT_EQ(classify_point_for_camera(c, point, -7, false), classify_screen_point(p, point, -7, false));
  }
}

TEST(ViewRegion, GroundPointsMeetTheGroundOrUseTheFullRay) {
  // 5760 high: the rays meet the ground at 1/32 of their length.
  const ScreenCamera down = looking_down({1000, 2000, 5760});
  EXPECT_EQ(ground_point(down, 0, 0, 0), (CellPoint{1000 - 2880, 2000 + 2880}));  // top left
  EXPECT_EQ(ground_point(down, 1, 1, 0), (CellPoint{1000 + 2880, 2000 - 2880}));  // bottom right
  EXPECT_EQ(ground_point_at(down, 1, 0, 0, 1.75f), (CellPoint{1000 + 5040, 2000 + 5040}));
  EXPECT_EQ(ground_point(down, 0.5f, 0.5f, 1024), (CellPoint{1000, 2000}));
  // Too high to reach the ground within 360 cells: the full-length ray.
  const ScreenCamera high = looking_down({0, 0, 200000});
  EXPECT_EQ(ground_point(high, 1, 1, 0), (CellPoint{92160, -92160}));
  // A level camera: rays above the horizon never meet the ground.
  const ScreenCamera level = looking_north({0, 0, 512});
  EXPECT_EQ(ground_point(level, 0, 0, 0), (CellPoint{-92160, 184320}));
  EXPECT_EQ(screen_ray(level, 0.25f, -0.1f, 2.0f), (std::array<float, 3>{0.5f, 2.0f, -0.2f}));
}

// Brute force: the strictly extreme points, clockwise from the lowest (then leftmost) point.
std::vector<CellPoint> brute_force_hull(std::vector<CellPoint> points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const auto cross = [](CellPoint o, CellPoint a, CellPoint b) {
    return std::int64_t{a.first - o.first} * (b.second - o.second) -
           std::int64_t{a.second - o.second} * (b.first - o.first);
  };
  const auto on_segment = [&](CellPoint p, CellPoint a, CellPoint b) {
    return cross(a, b, p) == 0 && std::min(a.first, b.first) <= p.first && p.first <= std::max(a.first, b.first) &&
           std::min(a.second, b.second) <= p.second && p.second <= std::max(a.second, b.second);
  };
  const auto in_triangle = [&](CellPoint p, CellPoint a, CellPoint b, CellPoint c) {
    const auto d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
  };
  std::vector<CellPoint> extreme;
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    bool inside = false;
    for (std::size_t a = 0; a < n && !inside; ++a) {
      for (std::size_t b = a + 1; b < n && !inside; ++b) {
        if (a == i || b == i) continue;
        if (on_segment(points[i], points[a], points[b])) inside = true;
        for (std::size_t c = b + 1; c < n && !inside; ++c) {
          if (c != i && cross(points[a], points[b], points[c]) != 0 &&
              in_triangle(points[i], points[a], points[b], points[c])) {
            inside = true;
          }
        }
      }
    }
    if (!inside) extreme.push_back(points[i]);
  }
  if (extreme.size() < 3) return {};
  const CellPoint pivot = *std::min_element(extreme.begin(), extreme.end(), [](CellPoint a, CellPoint b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  std::sort(extreme.begin(), extreme.end(), [&](CellPoint a, CellPoint b) {
    if (a == pivot || b == pivot) return a == pivot && b != pivot;
    return std::atan2(a.second - pivot.second, a.first - pivot.first) >
           std::atan2(b.second - pivot.second, b.first - pivot.first);
  });
  return extreme;
}

TEST(ViewRegion, HullMatchesABruteForceHull) {
  Xorshift rng{777};
  for (int trial = 0; trial < 400; ++trial) {
    const int count = rng.range(2, 20);
    const int spread = rng.range(1, 6);  // small grids give many collinear and repeated points
    std::vector<CellPoint> points;
    for (int i = 0; i < count; ++i) points.emplace_back(rng.range(-spread, spread) * 1000, rng.range(-spread, spread) * 1000);
    EXPECT_EQ(ground_hull(points), brute_force_hull(points)) << "trial " << trial;
  }
  const std::vector<CellPoint> collinear{{0, 0}, {5, 5}, {2, 2}};
  EXPECT_TRUE(ground_hull(collinear).empty());
  EXPECT_TRUE(ground_hull(std::vector<CellPoint>{{1, 1}}).empty());
}

ViewRegionParams map_params(std::int32_t columns, std::int32_t rows) {
  ViewRegionParams p;
  p.cell_point = [](std::int32_t column, std::int32_t row) {
    return std::array<float, 3>{static_cast<float>(column * 512 + 256), static_cast<float>(row * 512 + 256), 0.0f};
  };
  p.columns = columns;
  p.rows = rows;
  return p;
}

TEST(ViewRegion, LookingStraightDownGivesTheSquareFootprint) {
  // Camera cell (128, 128) of a 256 × 256 map; ground corners 5 cells out, squares of 3 about them.
  const ScreenCamera c = looking_down({128 * 512 + 256, 128 * 512 + 256, 5120});
  const ViewRegion r = compute_view_region(c, map_params(256, 256));
  // From the lowest point in order of decreasing angle.
  EXPECT_EQ(r.hull, (std::vector<CellPoint>{{120, 120}, {120, 136}, {136, 136}, {136, 120}}));
  EXPECT_EQ(r.x0, 120);
  EXPECT_EQ(r.y0, 120);
  EXPECT_EQ(r.width, 17u);
  EXPECT_EQ(r.height, 17u);
  EXPECT_EQ(r.x1, 135);
  EXPECT_EQ(r.y1, 135);
  EXPECT_EQ(r.min_row, 120);
  EXPECT_EQ(r.max_row, 136);
  EXPECT_EQ(r.min_col, 120);
  EXPECT_EQ(r.max_col, 135);
  ASSERT_EQ(r.spans.size(), 17u);
  for (const ColumnSpan& s : r.spans) EXPECT_EQ(s, (ColumnSpan{120, 135}));
}

TEST(ViewRegion, WindowStartsOnEvenCellsAndStaysInsideItsLimits) {
  // Camera cell 129: the hull starts at the odd cell 121, the window at 120.
  const ScreenCamera c = looking_down({129 * 512 + 256, 129 * 512 + 256, 5120});
  const ViewRegion r = compute_view_region(c, map_params(256, 256));
  EXPECT_EQ(r.x0, 120);
  EXPECT_EQ(r.y0, 120);
  EXPECT_EQ(r.width, 18u);
  // A row at or past rows - 1 is never written.
  const ViewRegion edge = compute_view_region(c, map_params(256, 133));
  EXPECT_EQ(edge.max_row, 131);
  // A wide view is cut to 256 cells, or 64 when compact.
  const ScreenCamera wide = looking_down({512 * 512, 512 * 512, 150000});
  ViewRegionParams params = map_params(1024, 1024);
  const ViewRegion big = compute_view_region(wide, params);
  EXPECT_EQ(big.width, 256u);
  EXPECT_EQ(big.height, 256u);
  params.compact = true;
  const ViewRegion small = compute_view_region(wide, params);
  EXPECT_EQ(small.width, 64u);
  EXPECT_EQ(small.height, 64u);
  EXPECT_EQ(small.x0 % 2, 0);
  EXPECT_LE(small.x0, 512);
  EXPECT_GE(small.x0 + 63, 512);
}

TEST(ViewRegion, FarCentroidIsPulledTowardsTheCamera) {
  // A level camera looking along +y: its far corners lie 360 cells ahead.
  const ScreenCamera c = looking_north({300 * 512 + 256, 100 * 512 + 256, 51200});
  const ViewRegion r = compute_view_region(c, map_params(1024, 1024));
  ASSERT_FALSE(r.spans.empty());
  // Without the pull the window would centre about 240 cells ahead; with it, 126.
  EXPECT_GE(r.y0, 96);
  EXPECT_LE(r.y0, 98);
  EXPECT_EQ(r.height, 256u);
}

TEST(ViewRegion, WindowMissingTheMapIsEmpty) {
  const ScreenCamera c = looking_down({1000 * 512, 1000 * 512, 5120});
  const ViewRegion r = compute_view_region(c, map_params(256, 256));
  EXPECT_FALSE(r.hull.empty());
  EXPECT_TRUE(r.spans.empty());
  EXPECT_EQ(r.width, 0u);
  EXPECT_EQ(r.min_row, 32767);
  EXPECT_EQ(r.max_col, -32768);
  const RowSpans spans = view_row_spans(c, map_params(256, 256));
  EXPECT_TRUE(spans.spans.empty());
  EXPECT_TRUE(spans.raw_spans.empty());
  EXPECT_EQ(spans.first_row, 0);
}

TEST(ViewRegion, CellVisibilityIgnoresTheBottomEdgeAndHonoursTheCallbacks) {
  const ScreenCamera c = looking_down({0, 0, 1000});
  const CameraProjector p = build_camera_projector(c);
  std::array<float, 3> point{};
  int near_calls = 0;
  ViewRegionParams params;
  params.cell_point = [&](std::int32_t, std::int32_t) { return point; };
  params.near_cell = [&](std::int32_t column, std::int32_t) {
    ++near_calls;
    return column == 1;
  };
  params.always_visible = [](std::int32_t column, std::int32_t) { return column == 2; };
  point = {0, -2400, 0};  // on the bottom edge
  EXPECT_TRUE(cell_visible(params, p, 0, 0, 0));
  point = {0, 2600, 0};  // 20 pixels above the top
  EXPECT_FALSE(cell_visible(params, p, 0, 0, 0));
  EXPECT_TRUE(cell_visible(params, p, -48, 0, 0));
  point = {-4000, 0, 0};  // left of the screen
  EXPECT_FALSE(cell_visible(params, p, 0, 1, 0));
  EXPECT_EQ(near_calls, 0);  // read only with far_stretch
  params.far_stretch = true;
  EXPECT_TRUE(cell_visible(params, p, 0, 1, 0));  // lenient
  EXPECT_FALSE(cell_visible(params, p, 0, 0, 0));
  EXPECT_TRUE(cell_visible(params, p, 0, 2, 0));  // always visible
  point = {0, 0, 2000};
  EXPECT_FALSE(cell_visible(params, p, 0, 1, 0));  // behind stays invisible even when lenient
}

// Brute force over every cell of each row: the tight span, then the widening.
RowSpans brute_force_refine(const ViewRegion& region, const CellPredicate& visible) {
  RowSpans out;
  if (region.max_row < region.min_row) return out;
  const int n = region.max_row - region.min_row + 1;
  std::vector<std::pair<int, int>> tight(n, {32767, -32768});
  for (int j = 0; j < n; ++j) {
    const int row = region.min_row + j;
    const ColumnSpan raw = region.spans[row - region.y0];
    out.raw_spans.push_back(raw);
    for (int col = raw.first; col <= raw.second; ++col) {
      if (visible(col, row)) tight[j] = {std::min(tight[j].first, col), std::max(tight[j].second, col)};
    }
  }
  out.spans.assign(n, empty_span);
  for (int j = 0; j < n; ++j) {
    for (int k = std::max(j - 2, 0); k <= std::min(j + 2, n - 1); ++k) {
      if (tight[k].second < tight[k].first) continue;
      out.spans[j].first = static_cast<std::int16_t>(
          std::min<int>(out.spans[j].first, std::max(tight[k].first - 2, region.min_col)));
      out.spans[j].second = static_cast<std::int16_t>(
          std::max<int>(out.spans[j].second, std::min(tight[k].second + 2, region.max_col)));
    }
  }
  out.first_row = region.min_row;
  out.last_row = region.max_row;
  out.bottom_row = region.y1;
  return out;
}

void expect_same(const RowSpans& got, const RowSpans& want, const char* what) {
  EXPECT_EQ(got.spans, want.spans) << what;
  EXPECT_EQ(got.raw_spans, want.raw_spans) << what;
  EXPECT_EQ(got.first_row, want.first_row) << what;
  EXPECT_EQ(got.last_row, want.last_row) << what;
  EXPECT_EQ(got.bottom_row, want.bottom_row) << what;
}

TEST(ViewRegion, RefinementMatchesABruteForceClassificationOfEveryCell) {
  const ScreenCamera c = looking_down({128 * 512, 128 * 512, 40000});
  const ViewRegion region = compute_view_region(c, map_params(256, 256));
  ASSERT_GT(region.max_row - region.min_row, 50);
  Xorshift rng{99};
  for (int trial = 0; trial < 20; ++trial) {
    const std::uint32_t density = rng.next() % 100;
    const std::uint32_t salt = rng.next();
    const CellPredicate visible = [&](std::int32_t col, std::int32_t row) {
      std::uint32_t h = static_cast<std::uint32_t>(col) * 73856093u ^ static_cast<std::uint32_t>(row) * 19349663u ^ salt;
      h ^= h >> 13;
      h *= 0x5bd1e995u;
      return (h >> 7) % 1000 < density;  // sparse: most rows have few visible cells
    };
    expect_same(refine_row_spans(region, visible), brute_force_refine(region, visible), "random cells");
  }
  expect_same(refine_row_spans(region, [](std::int32_t, std::int32_t) { return false; }),
              brute_force_refine(region, [](std::int32_t, std::int32_t) { return false; }), "nothing visible");
}

TEST(ViewRegion, RowSpansOfATiltedViewCoverEveryVisibleCell) {
  // Looking north and down: a trapezoid on the ground.
  ScreenCamera c = looking_north({128 * 512, 60 * 512, 20 * 512});
  const float b = 0.6f;  // tilt down
  c.basis = {1, 0, 0, 0, std::sin(b), std::cos(b), 0, -std::cos(b), std::sin(b)};
  c.frustum = {0.4f, -0.6f, -0.4f, 0.6f};
  c.focal = 533.0f;
  ViewRegionParams params = map_params(256, 256);
  params.far_stretch = true;
  const RowSpans spans = view_row_spans(c, params);
  const ViewRegion region = compute_view_region(c, params);
  const CameraProjector projector = build_camera_projector(c);
  const std::int32_t top_limit = -(c.viewport_height / 10);
  expect_same(spans,
              brute_force_refine(region, [&](std::int32_t col, std::int32_t row) {
                return cell_visible(params, projector, top_limit, col, row);
              }),
              "tilted view");
  ASSERT_FALSE(spans.spans.empty());
  int visible_rows = 0;
  for (const ColumnSpan& s : spans.spans) visible_rows += s.first <= s.second ? 1 : 0;
  EXPECT_GT(visible_rows, 10);
}

// The first game's flood fill: cells in `visible` project to the screen centre, others behind.
struct FloodFixture {
  ScreenCamera camera = looking_down({40 * 1024 + 512, 40 * 1024 + 512, 100000});
  std::set<std::pair<int, int>> visible;
  int calls = 0;

  RowSpans run(std::uint16_t heading, std::int32_t columns, std::int32_t rows) {
    const auto& tables = math::trig_tables();
    return flood_visible_rows(camera, heading, columns, rows, tables.cosine, tables.sine,
                              [&](std::int32_t column, std::int32_t row) {
                                ++calls;
                                if (visible.count({column, row})) {
                                  return std::array<float, 3>{camera.position[0], camera.position[1], 0.0f};
                                }
                                return std::array<float, 3>{0.0f, 0.0f, 1e6f};
                              });
  }
};

// Row spans of every window cell within two cells of a visible cell.
std::vector<ColumnSpan> dilated_spans(const std::set<std::pair<int, int>>& visible, int origin_x, int origin_y,
                                      int first_row, int last_row) {
  std::vector<ColumnSpan> spans;
  for (int row = first_row; row <= last_row; ++row) {
    int lo = 32767, hi = -32768;
    for (int col = origin_x; col < origin_x + 32; ++col) {
      bool near = false;
      for (const auto& [vc, vr] : visible) near = near || (std::abs(vc - col) <= 2 && std::abs(vr - row) <= 2);
      if (near && row >= origin_y && row < origin_y + 32) {
        lo = std::min(lo, col);
        hi = std::max(hi, col);
      }
    }
    spans.emplace_back(static_cast<std::int16_t>(lo), static_cast<std::int16_t>(hi));
  }
  return spans;
}

TEST(FloodFill, ReachesTheVisibleCellsWithATwoCellMargin) {
  // Heading 0 (+x): the window origin is (39, 24) and the start cell (46, 40).
  const struct {
    int col0, col1, row0, row1;
  } cases[] = {
      {45, 48, 39, 41},  // a block around the start
      {39, 47, 39, 41},  // touching the window's left edge: no neighbour outside it
      {46, 46, 40, 40},  // the start alone
  };
  for (const auto& k : cases) {
    FloodFixture f;
    for (int col = k.col0; col <= k.col1; ++col) {
      for (int row = k.row0; row <= k.row1; ++row) f.visible.insert({col, row});
    }
    const RowSpans spans = f.run(0, 100, 100);
    EXPECT_EQ(spans.first_row, k.row0 - 2);
    EXPECT_EQ(spans.last_row, k.row1 + 2);
    EXPECT_EQ(spans.bottom_row, spans.last_row);
    EXPECT_TRUE(spans.raw_spans.empty());
    EXPECT_EQ(spans.spans, dilated_spans(f.visible, 39, 24, k.row0 - 2, k.row1 + 2)) << k.col0 << ".." << k.col1;
  }
}

TEST(FloodFill, SearchGivesUpAfterOneRingOfInvisibleCells) {
  FloodFixture f;
  const RowSpans spans = f.run(0, 100, 100);
  EXPECT_EQ(f.calls, 127);  // the 128th entry taken is not processed
  EXPECT_FALSE(spans.spans.empty());
  EXPECT_LE(spans.first_row, 40);
  EXPECT_GE(spans.last_row, 40);
}

TEST(FloodFill, NarrowMapMovesTheWindowPastItsOrigin) {
  FloodFixture f;
  f.camera.position = {5 * 1024 + 512, 40 * 1024 + 512, 100000};
  // columns 20 < 36: origin_x = 20 - 32 = -12, the start cell 11 ahead... at (11, 40).
  f.visible = {{10, 40}, {11, 40}, {12, 40}};
  const RowSpans spans = f.run(0, 20, 100);
  EXPECT_EQ(spans.first_row, 38);
  EXPECT_EQ(spans.spans, dilated_spans(f.visible, -12, 24, 38, 42));
  // Heading a quarter turn (+y) moves the window along the rows instead.
  FloodFixture g;
  g.visible = {{40, 46}};
  const RowSpans north = g.run(0x4000, 100, 100);
  EXPECT_EQ(north.first_row, 44);
  EXPECT_EQ(north.last_row, 48);
}

TEST(FloodFill, QueueFullStopsTheFill) {
  // Every other column visible: the invisible columns between are queued again and again as
  // margin cells, and the ring fills long before the window is covered.
  FloodFixture f;
  for (int col = 0; col < 100; col += 2) {
    for (int row = 0; row < 100; ++row) f.visible.insert({col, row});
  }
  f.visible.insert({46, 40});
  const RowSpans spans = f.run(0, 100, 100);
  EXPECT_LT(f.calls, 32 * 16);
  ASSERT_FALSE(spans.spans.empty());
  EXPECT_LE(spans.first_row, 40);
  EXPECT_GE(spans.last_row, 40);
  // Every visible column is all visible: without the limit the fill would cover the window.
  FloodFixture all;
  for (int col = 0; col < 100; ++col) {
    for (int row = 0; row < 100; ++row) all.visible.insert({col, row});
  }
  all.run(0, 100, 100);
  EXPECT_EQ(all.calls, 32 * 32);
}

}  // namespace
}  // namespace tamarack::view
