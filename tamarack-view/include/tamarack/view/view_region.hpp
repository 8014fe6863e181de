#pragma once
// Which map cells the camera can see.
//
// World points are classified against the screen with an integer projector (a basis quantised to
// 1/16384, 32-bit products), so the same inputs give the same cells on every machine. The
// camera's footprint on the ground is a convex hull rasterised into per-row column spans over a
// bounded window of the map, then tightened by per-cell visibility tests and widened by a
// safety margin. The first game's maps use a bounded flood fill over a 32 × 32 window instead.
//
// World units: x and y span the ground, 512 to a cell (a cell index is the coordinate shifted
// right arithmetically by 9), z is height.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tamarack::view {

struct ScreenCamera {
  std::array<float, 4> frustum{};  // slopes at unit depth: top, left, bottom, right (left < 0)
  std::int32_t centre_x = 0;       // projection centre, pixels
  std::int32_t centre_y = 0;
  std::int32_t viewport_width = 0;
  std::int32_t viewport_height = 0;  // less the client's top and bottom insets
  std::array<float, 3> position{};   // world units
  std::array<float, 9> basis{};      // rows: A screen right, B screen up, C backward
  float focal = 0.0f;                // pixels per unit of lateral offset at unit depth
};

struct CameraProjector {
  const ScreenCamera* camera = nullptr;
  std::array<std::int32_t, 3> origin{};
  std::array<std::int32_t, 9> basis_rows{};  // basis × 16384 rounded half away from zero
};

// Edge code of a projected point.
using ScreenCode = std::uint16_t;
namespace screen_code {
inline constexpr ScreenCode left = 0x0001;    // x ≤ 0
inline constexpr ScreenCode right = 0x0004;   // x ≥ viewport width
inline constexpr ScreenCode top = 0x0010;     // y ≤ the caller's top limit
inline constexpr ScreenCode bottom = 0x0040;  // y ≥ viewport height
inline constexpr ScreenCode outside = 0x0100;  // behind, or off the 16-bit screen range
inline constexpr ScreenCode in_front = 0x0600;  // always set
}  // namespace screen_code

struct ScreenPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t depth = 0;  // (C·d) >> 14, negative in front of the camera
  friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};

using CellPoint = std::pair<std::int32_t, std::int32_t>;
using ColumnSpan = std::pair<std::int16_t, std::int16_t>;  // (first, last); (32767, -32768) when empty

inline constexpr ColumnSpan empty_span{32767, -32768};

struct ViewRegionParams {
  std::function<std::array<float, 3>(std::int32_t column, std::int32_t row)> cell_point;
  std::function<bool(std::int32_t column, std::int32_t row)> always_visible;
  std::function<bool(std::int32_t column, std::int32_t row)> near_cell;  // read only with far_stretch
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t ground_height = 0;
  bool compact = false;      // the 64-cell window instead of the 256-cell one
  bool far_stretch = false;  // far corners pushed out; near_cell and the raised top limit
};

struct ViewRegion {
  std::vector<CellPoint> hull;     // in cells
  std::vector<ColumnSpan> spans;   // one per window row
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  std::int32_t min_row = 32767;
  std::int32_t max_row = -32768;
  std::int32_t min_col = 32767;
  std::int32_t max_col = -32768;
};

struct RowSpans {
  std::vector<ColumnSpan> spans;      // rows first_row..last_row
  std::vector<ColumnSpan> raw_spans;  // the region's spans before refinement
  std::int32_t first_row = 0;
  std::int32_t last_row = 0;
  std::int32_t bottom_row = 0;
};

CameraProjector build_camera_projector(const ScreenCamera& camera) noexcept;
ScreenCode classify_screen_point(const CameraProjector& projector, const std::array<float, 3>& point,
                                 std::int32_t top_limit, bool lenient) noexcept;
std::optional<ScreenPosition> project_to_screen(const CameraProjector& projector,
                                                const std::array<float, 3>& point) noexcept;

// (A·sx + B·sy - C) × scale per component.
std::array<float, 3> screen_ray(const ScreenCamera& camera, float sx, float sy, float scale) noexcept;
// Where the ray through the frustum fraction (fx, fy) meets the ground plane, within 360 cells.
CellPoint ground_point_at(const ScreenCamera& camera, float fx, float fy, std::int32_t ground_height,
                          float stretch) noexcept;
CellPoint ground_point(const ScreenCamera& camera, float fx, float fy, std::int32_t ground_height) noexcept;
// Convex hull by Graham scan in 64-bit arithmetic, from the lowest point in order of decreasing
// angle; empty for fewer than three non-collinear points.
std::vector<CellPoint> ground_hull(std::span<const CellPoint> points);

ViewRegion compute_view_region(const ScreenCamera& camera, const ViewRegionParams& params);
bool cell_visible(const ViewRegionParams& params, const CameraProjector& projector, std::int32_t top_limit,
                  std::int32_t column, std::int32_t row);
using CellPredicate = std::function<bool(std::int32_t column, std::int32_t row)>;
RowSpans refine_row_spans(const ViewRegion& region, const CellPredicate& visible);
RowSpans view_row_spans(const ScreenCamera& camera, const ViewRegionParams& params);

// The first game's bounded flood fill over a 32 × 32 window ahead of the camera. heading is the
// camera's 16-bit horizontal direction; the tables hold the x and y of the unit vector of each of
// 1024 headings in 1/16384.
RowSpans flood_visible_rows(const ScreenCamera& camera, std::uint16_t heading, std::int32_t columns,
                            std::int32_t rows, std::span<const std::int16_t, 1024> x_table,
                            std::span<const std::int16_t, 1024> y_table,
                            const std::function<std::array<float, 3>(std::int32_t column, std::int32_t row)>& cell_point);

// Fixed-point camera-space operations on a ScreenCamera; they agree bit for bit with the
// projector above.
std::array<std::int32_t, 3> camera_space_point(const ScreenCamera& camera, const std::array<float, 3>& point) noexcept;
std::optional<std::pair<std::int32_t, std::int32_t>> project_point_on_screen(const ScreenCamera& camera,
                                                                             const std::array<float, 3>& point) noexcept;
ScreenCode classify_point_for_camera(const ScreenCamera& camera, const std::array<float, 3>& point,
                                     std::int32_t top_limit, bool lenient) noexcept;

}  // namespace tamarack::view
