#pragma once
// The light on each map cell taken from the landscape's baked shading: per cell, the sampled
// pixels' shaded colours against their colours at the map's reference light, in linear light,
// as "Water Cell Light" texels (128 is the reference light); the sRGB table and channel means
// it uses, and its log lines.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/conf/map_look_settings.hpp"
#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/water/uniforms.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/view/water/light.hpp"

namespace tamarack::render::water {

// The landscape planes the cell light reads: one colour index and one shade level per pixel, and
// the shading tables (entry (level, index) at level × 768 + index × 3, red, green, blue).
struct WaterCellsLandscape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> colour;
  std::span<const std::uint8_t> shade;
  std::span<const std::uint8_t> shading_tables;
};

// The pixel block of cell (i, j): columns [x0, x1) and rows [y0, y1), sampled every `step`.
struct WaterCellBlock {
  std::uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0, step = 1;
  friend bool operator==(const WaterCellBlock&, const WaterCellBlock&) = default;
};

WaterCellBlock water_cell_block(std::uint32_t i, std::uint32_t j, std::uint32_t cells_wide, std::uint32_t cells_high,
                                std::uint32_t pixels_wide, std::uint32_t pixels_high);

// The sRGB transfer function of v/255 for every v of [first, last].
std::vector<float> srgb_decode_table(std::uint32_t first, std::uint32_t last);

// For each channel of [first, end): the sum of every fourth byte from that channel, over the
// pixel count, over 127.5.
std::vector<float> channel_means(std::span<const std::uint8_t> rgba, std::uint32_t first, std::uint32_t end,
                                 std::uint64_t pixel_count);

// Water cells: either media bit of the cell's flags.
bool is_water_cell(const tag::MeshCell& cell) noexcept;

// The RGBA texels of "Water Cell Light", one per cell; nothing when the step is skipped: no
// cells, a landscape smaller than the grid, short planes, or shading tables too short for the
// reference level or for any entry a sampled pixel reads.
std::optional<std::vector<std::uint8_t>> build_water_cell_light(std::uint32_t cells_wide, std::uint32_t cells_high,
                                                                 const WaterCellsLandscape& landscape,
                                                                 std::uint32_t reference_light);

// The RGBA texels of "Water Map Colours": each water cell's mean sampled colour, weighted by its
// depth squared (at least 0.02 cells) and averaged over the (2R + 1)² window of R =
// round(max(radius, 1)); empty texels then take the nearest coloured one of their row, and rows
// without any take the nearest coloured row (the lower one on a tie). Nothing when the colour
// image holds fewer than Wp·Hp·4 bytes or the landscape is smaller than the grid.
std::optional<std::vector<std::uint8_t>> build_water_map_colours(std::span<const tag::MeshCell> cells,
                                                                  std::uint32_t cells_wide, std::uint32_t cells_high,
                                                                  std::span<const std::uint8_t> colour_image,
                                                                  std::uint32_t pixels_wide, std::uint32_t pixels_high,
                                                                  double color_radius);

// The chosen direction toward the light (none turns the glint and wet sheen off) and the log line
// that explains it.
struct WaterLightChoice {
  std::optional<std::array<float, 3>> direction;
  std::string message;
};

// Takes an accepted fit (R² at least `min_r2`, spread at least 2 levels, above the horizon), else
// the fallback (elevation, map azimuth in degrees), else nothing.
WaterLightChoice choose_water_light(const std::optional<view::LightFit>& fit, double min_r2,
                                    const std::optional<std::array<double, 2>>& fallback);

// The cells of [first, end) whose fourth component exceeds one half, as (column, row) pairs.
std::vector<std::array<std::uint32_t, 2>> water_cells_above_half(std::span<const std::array<float, 4>> cells,
                                                                 std::uint32_t first, std::uint32_t end,
                                                                 std::uint32_t width);

// Logs the mean light on all cells, under the water and on the dry shore within two cells.
void log_water_cell_light(std::span<const std::uint8_t> texels, std::span<const tag::MeshCell> cells,
                          std::uint32_t cells_wide, std::uint32_t cells_high);

struct WaterShading;  // resources.hpp

// Derives the map colours (with `color_mode` "map"), the cell light with its log lines and, unless
// `light_direction` is set, the light direction from the baked shading; uploads what it computed
// to "Water Map Colours" and "Water Cell Light" and always ends by writing the whole block. Steps
// whose inputs fall short are skipped and leave their texture (and `absorb.w`) as they were.
// `reference_light` is the mesh's 16.16 light level.
void build_water_cells_light(WaterShading& shading, gpu::Queue& queue, const tag::Mesh& mesh,
                             std::uint32_t reference_light, const WaterCellsLandscape& landscape,
                             std::span<const std::uint8_t> colour_pixels);

}  // namespace tamarack::render::water
