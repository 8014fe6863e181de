#include "tamarack/render/water/cells.hpp"

#include "tamarack/render/water/resources.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"

namespace tamarack::render::water {
namespace {

constexpr std::string_view kCellsLogTarget = "tamarack_render::water::cells";
constexpr std::uint64_t kShadeLevelBytes = 768;

float srgb_decode(std::uint32_t v) {
  const double f = static_cast<double>(v) / 255.0;
  return static_cast<float>(f <= 0.04045 ? f / 12.92 : std::pow((f + 0.055) / 1.055, 2.4));
}

std::string cells_triple(const std::array<double, 3>& values) {
  return fmt::format("[{:.3f}, {:.3f}, {:.3f}]", values[0], values[1], values[2]);
}

}  // namespace

WaterCellBlock water_cell_block(std::uint32_t i, std::uint32_t j, std::uint32_t cells_wide, std::uint32_t cells_high,
                                std::uint32_t pixels_wide, std::uint32_t pixels_high) {
  WaterCellBlock block;
  block.x0 = static_cast<std::uint32_t>(std::uint64_t{i} * pixels_wide / cells_wide);
  block.x1 = std::max(static_cast<std::uint32_t>(std::uint64_t{i + 1} * pixels_wide / cells_wide), block.x0 + 1);
  block.y0 = static_cast<std::uint32_t>(std::uint64_t{j} * pixels_high / cells_high);
  block.y1 = std::max(static_cast<std::uint32_t>(std::uint64_t{j + 1} * pixels_high / cells_high), block.y0 + 1);
  block.step = std::max((block.x1 - block.x0) / 4, 1u);
  return block;
}

std::vector<float> srgb_decode_table(std::uint32_t first, std::uint32_t last) {
  std::vector<float> table;
  for (std::uint64_t v = first; v <= last; ++v) table.push_back(srgb_decode(static_cast<std::uint32_t>(v)));
  return table;
}

std::vector<float> channel_means(std::span<const std::uint8_t> rgba, std::uint32_t first, std::uint32_t end,
                                 std::uint64_t pixel_count) {
  std::vector<float> means;
  for (std::uint32_t c = first; c < end; ++c) {
    float sum = -0.0f;
    for (std::size_t i = c; i < rgba.size(); i += 4) sum += static_cast<float>(rgba[i]);
    means.push_back(sum / static_cast<float>(pixel_count) / 127.5f);
  }
  return means;
}

bool is_water_cell(const tag::MeshCell& cell) noexcept { return (cell.flags() & (0x800 | 0x1000)) != 0; }

std::optional<std::vector<std::uint8_t>> build_water_cell_light(std::uint32_t cells_wide, std::uint32_t cells_high,
                                                                 const WaterCellsLandscape& landscape,
                                                                 std::uint32_t reference_light) {
  const std::uint32_t wp = landscape.width;
  const std::uint32_t hp = landscape.height;
  const std::uint64_t pixels = std::uint64_t{wp} * hp;
  if (cells_wide == 0 || cells_high == 0 || wp < cells_wide || hp < cells_high || landscape.colour.size() < pixels ||
      landscape.shade.size() < pixels || landscape.shading_tables.size() < 65536) {
    return std::nullopt;
  }
  const std::uint64_t tables = landscape.shading_tables.size();
  const std::uint32_t reference_level = reference_light < 65536 ? reference_light * 255u / 65536u : 255u;
  const auto entry_fits = [&](std::uint64_t level, std::uint64_t index) {
    return level * kShadeLevelBytes + index * 3 + 3 <= tables;
  };
  // A short table from tag data must not be read past its end: every entry is checked first.
  for (std::uint32_t j = 0; j < cells_high; ++j) {
    for (std::uint32_t i = 0; i < cells_wide; ++i) {
      const WaterCellBlock b = water_cell_block(i, j, cells_wide, cells_high, wp, hp);
      for (std::uint32_t y = b.y0; y < b.y1; y += b.step) {
        for (std::uint32_t x = b.x0; x < b.x1; x += b.step) {
          const std::uint64_t p = std::uint64_t{y} * wp + x;
          if (!entry_fits(landscape.shade[p], landscape.colour[p]) || !entry_fits(reference_level, landscape.colour[p])) {
            return std::nullopt;
          }
        }
      }
    }
  }
  const auto linear = srgb_decode_table(0, 255);
  std::vector<std::uint8_t> texels(std::uint64_t{cells_wide} * cells_high * 4);
  for (std::uint32_t j = 0; j < cells_high; ++j) {
    for (std::uint32_t i = 0; i < cells_wide; ++i) {
      const WaterCellBlock b = water_cell_block(i, j, cells_wide, cells_high, wp, hp);
      std::array<double, 3> shaded{};
      std::array<double, 3> reference{};
      for (std::uint32_t y = b.y0; y < b.y1; y += b.step) {
        for (std::uint32_t x = b.x0; x < b.x1; x += b.step) {
          const std::uint64_t p = std::uint64_t{y} * wp + x;
          const std::uint64_t index = landscape.colour[p];
          const std::uint64_t at = landscape.shade[p] * kShadeLevelBytes + index * 3;
          const std::uint64_t ref = reference_level * kShadeLevelBytes + index * 3;
          for (std::size_t c = 0; c < 3; ++c) {
            shaded[c] += linear[landscape.shading_tables[at + c]];
            reference[c] += linear[landscape.shading_tables[ref + c]];
          }
        }
      }
      std::uint8_t* texel = texels.data() + (std::uint64_t{j} * cells_wide + i) * 4;
      for (std::size_t c = 0; c < 3; ++c) {
        texel[c] = reference[c] > 0.0001
                       ? static_cast<std::uint8_t>(std::clamp(std::round(shaded[c] / reference[c] * 0.5 * 255.0), 0.0, 255.0))
                       : 128;
      }
      texel[3] = 255;
    }
  }
  return texels;
}

std::optional<std::vector<std::uint8_t>> build_water_map_colours(std::span<const tag::MeshCell> cells,
                                                                  std::uint32_t cells_wide, std::uint32_t cells_high,
                                                                  std::span<const std::uint8_t> colour_image,
                                                                  std::uint32_t pixels_wide, std::uint32_t pixels_high,
                                                                  double color_radius) {
  const std::uint64_t count = std::uint64_t{cells_wide} * cells_high;
  if (colour_image.size() < std::uint64_t{pixels_wide} * pixels_high * 4 || pixels_wide < cells_wide ||
      pixels_high < cells_high || cells.size() < count) {
    return std::nullopt;
  }
  std::vector<std::array<double, 3>> colour(count);
  std::vector<double> weight(count, 0.0);
  for (std::uint32_t j = 0; j < cells_high; ++j) {
    for (std::uint32_t i = 0; i < cells_wide; ++i) {
      const std::uint64_t k = std::uint64_t{j} * cells_wide + i;
      if (!is_water_cell(cells[k])) continue;
      const WaterCellBlock b = water_cell_block(i, j, cells_wide, cells_high, pixels_wide, pixels_high);
      std::array<double, 3> sum{};
      std::uint64_t samples = 0;
      for (std::uint32_t y = b.y0; y < b.y1; y += b.step) {
        for (std::uint32_t x = b.x0; x < b.x1; x += b.step) {
          const std::uint64_t p = (std::uint64_t{y} * pixels_wide + x) * 4;
          for (std::size_t c = 0; c < 3; ++c) sum[c] += colour_image[p + c];
          ++samples;
        }
      }
      for (std::size_t c = 0; c < 3; ++c) colour[k][c] = sum[c] / static_cast<double>(samples);
      const double depth = (static_cast<double>(cells[k].second_height()) - cells[k].first_height()) / 512.0;
      const double w = std::max(depth, 0.02);
      weight[k] = w * w;
    }
  }
  const auto radius = static_cast<std::int64_t>(std::llround(std::max(color_radius, 1.0)));
  std::vector<std::uint8_t> texels(count * 4, 0);
  std::vector<bool> filled(count, false);
  for (std::int64_t j = 0; j < cells_high; ++j) {
    for (std::int64_t i = 0; i < cells_wide; ++i) {
      std::array<double, 3> sum{};
      double total = 0.0;
      for (std::int64_t y = std::max<std::int64_t>(j - radius, 0); y <= std::min<std::int64_t>(j + radius, cells_high - 1); ++y) {
        for (std::int64_t x = std::max<std::int64_t>(i - radius, 0); x <= std::min<std::int64_t>(i + radius, cells_wide - 1); ++x) {
          const auto k = static_cast<std::uint64_t>(y * cells_wide + x);
          if (weight[k] <= 0.0) continue;
          for (std::size_t c = 0; c < 3; ++c) sum[c] += weight[k] * colour[k][c];
          total += weight[k];
        }
      }
      if (total <= 0.0) continue;
      const auto k = static_cast<std::uint64_t>(j * cells_wide + i);
      for (std::size_t c = 0; c < 3; ++c) {
        texels[k * 4 + c] = static_cast<std::uint8_t>(std::min(std::round(sum[c] / total), 255.0));
      }
      texels[k * 4 + 3] = 255;
      filled[k] = true;
    }
  }
  // Each row first fills from its own nearest coloured texel; the lower column wins a tie.
  std::vector<bool> row_filled(cells_high, false);
  for (std::uint64_t j = 0; j < cells_high; ++j) {
    const std::uint64_t row = j * cells_wide;
    std::vector<std::uint8_t> source(texels.begin() + static_cast<std::ptrdiff_t>(row * 4),
                                     texels.begin() + static_cast<std::ptrdiff_t>((row + cells_wide) * 4));
    for (std::uint64_t i = 0; i < cells_wide; ++i) {
      if (filled[row + i]) {
        row_filled[j] = true;
        continue;
      }
      for (std::uint64_t d = 1; d < cells_wide; ++d) {
        std::optional<std::uint64_t> from;
        if (i >= d && filled[row + i - d]) {
          from = i - d;
        } else if (i + d < cells_wide && filled[row + i + d]) {
          from = i + d;
        }
        if (from) {
          std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(*from * 4), 4,
                      texels.begin() + static_cast<std::ptrdiff_t>((row + i) * 4));
          break;
        }
      }
    }
  }
  const std::vector<std::uint8_t> rows = texels;
  const std::uint64_t row_bytes = std::uint64_t{cells_wide} * 4;
  for (std::uint64_t j = 0; j < cells_high; ++j) {
    if (row_filled[j]) continue;
    for (std::uint64_t d = 1; d < cells_high; ++d) {
      std::optional<std::uint64_t> from;
      if (j >= d && row_filled[j - d]) {
        from = j - d;
      } else if (j + d < cells_high && row_filled[j + d]) {
        from = j + d;
      }
      if (from) {
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(*from * row_bytes), row_bytes,
                    texels.begin() + static_cast<std::ptrdiff_t>(j * row_bytes));
        break;
      }
    }
  }
  return texels;
}

WaterLightChoice choose_water_light(const std::optional<view::LightFit>& fit, double min_r2,
                                    const std::optional<std::array<double, 2>>& fallback) {
  constexpr double kDegrees = 180.0 / 3.14159265358979323846;
  WaterLightChoice choice;
  std::string words;
  if (fit && fit->r_squared >= min_r2 && fit->spread >= 2.0f && fit->direction[1] > 0.0f) {
    choice.direction = fit->direction;
    words = "the fitted direction";
  } else if (fallback) {
    const double e = (*fallback)[0] / kDegrees;
    const double a = (*fallback)[1] / kDegrees;
    const std::array<float, 3> d{static_cast<float>(-std::cos(a) * std::cos(e)), static_cast<float>(std::sin(e)),
                                 static_cast<float>(std::sin(a) * std::cos(e))};
    choice.direction = d;
    words = fmt::format("poor fit or flat shading: the shared direction [{:.3f}, {:.3f}, {:.3f}] (light_fallback)", d[0],
                        d[1], d[2]);
  } else {
    words = "poor fit or flat shading, directional highlights off";
  }
  if (fit) {
    const auto& d = fit->direction;
    const double elevation = std::asin(std::clamp(static_cast<double>(d[1]), -1.0, 1.0)) * kDegrees;
    const double azimuth = std::atan2(static_cast<double>(d[2]), -static_cast<double>(d[0])) * kDegrees;
    choice.message = fmt::format(
        "--water enhanced: light fitted to the baked shading: render-space direction [{:.3f}, {:.3f}, {:.3f}] "
        "(elevation {:.1f} deg, map azimuth {:.1f} deg), R2 {:.3f}, shading spread {:.1f} levels, {} dry cells: {}",
        d[0], d[1], d[2], elevation, azimuth, fit->r_squared, fit->spread, fit->samples, words);
  } else {
    choice.message = fmt::format("--water enhanced: no light fit (too few dry cells): {}", words);
  }
  return choice;
}

std::vector<std::array<std::uint32_t, 2>> water_cells_above_half(std::span<const std::array<float, 4>> cells,
                                                                 std::uint32_t first, std::uint32_t end,
                                                                 std::uint32_t width) {
  if (width == 0) common::broken_invariant("water cells above one half: a grid of zero width");
  if (end > cells.size()) common::broken_invariant("water cells above one half: a range past the cells");
  std::vector<std::array<std::uint32_t, 2>> out;
  for (std::uint32_t i = first; i < end; ++i) {
    if (cells[i][3] > 0.5f) out.push_back({i % width, i / width});
  }
  return out;
}

void log_water_cell_light(std::span<const std::uint8_t> texels, std::span<const tag::MeshCell> cells,
                          std::uint32_t cells_wide, std::uint32_t cells_high) {
  const std::uint64_t count = std::uint64_t{cells_wide} * cells_high;
  const auto means = channel_means(texels, 0, 3, count);
  common::log::info(kCellsLogTarget, "--water enhanced: mean light on the cells from the baked shading {}",
                    cells_triple({means[0], means[1], means[2]}));
  const auto water_at = [&](std::int64_t i, std::int64_t j) {
    if (i < 0 || j < 0 || i >= cells_wide || j >= cells_high) return false;
    const std::uint64_t k = static_cast<std::uint64_t>(j) * cells_wide + static_cast<std::uint64_t>(i);
    return k < cells.size() && is_water_cell(cells[k]);
  };
  std::array<double, 3> under{};
  std::array<double, 3> shore{};
  std::uint64_t under_count = 0;
  std::uint64_t shore_count = 0;
  for (std::int64_t j = 0; j < cells_high; ++j) {
    for (std::int64_t i = 0; i < cells_wide; ++i) {
      const std::uint8_t* texel = texels.data() + (static_cast<std::uint64_t>(j) * cells_wide + i) * 4;
      std::array<double, 3>* sum = nullptr;
      if (water_at(i, j)) {
        sum = &under;
        ++under_count;
      } else {
        bool near = false;
        for (std::int64_t dj = -2; dj <= 2 && !near; ++dj) {
          for (std::int64_t di = -2; di <= 2 && !near; ++di) near = water_at(i + di, j + dj);
        }
        if (near) {
          sum = &shore;
          ++shore_count;
        }
      }
      if (sum != nullptr) {
        for (std::size_t c = 0; c < 3; ++c) (*sum)[c] += texel[c] / 127.5;
      }
    }
  }
  for (std::size_t c = 0; c < 3; ++c) {
    under[c] /= static_cast<double>(std::max<std::uint64_t>(under_count, 1));
    shore[c] /= static_cast<double>(std::max<std::uint64_t>(shore_count, 1));
  }
  common::log::info(kCellsLogTarget,
                    "--water enhanced: baked light under the water {} ({} cells), on the dry shore within 2 cells {} "
                    "({} cells)",
                    cells_triple(under), under_count, cells_triple(shore), shore_count);
}

void build_water_cells_light(WaterShading& shading, gpu::Queue& queue, const tag::Mesh& mesh,
                             std::uint32_t reference_light, const WaterCellsLandscape& landscape,
                             std::span<const std::uint8_t> colour_pixels) {
  WaterUniforms& block = shading.uniforms;
  const WaterSettingCopies& settings = shading.settings;
  const std::uint32_t w = mesh.cell_width;
  const std::uint32_t h = mesh.cell_height;
  const auto write_cells = [&](const gpu::Texture& texture, std::span<const std::uint8_t> texels) {
    queue.write_texture({texture}, texels, {0, w * 4, h}, {w, h, 1});
  };
  if (settings.color_mode_map && w > 0 && h > 0) {
    if (auto colours = build_water_map_colours(mesh.cells, w, h, colour_pixels, landscape.width, landscape.height,
                                               settings.color_radius)) {
      write_cells(shading.map_colours, *colours);
      block.absorb[3] = 1.0f;
    }
  }
  if (auto light = build_water_cell_light(w, h, landscape, reference_light)) {
    write_cells(shading.cell_light, *light);
    log_water_cell_light(*light, mesh.cells, w, h);
  }
  if (!settings.light_direction_set) {
    const auto fit = view::fit_water_light(mesh, landscape.shade, landscape.width, landscape.height);
    const auto choice = choose_water_light(fit, settings.light_fit_min_r2, settings.light_fallback);
    common::log::info(kCellsLogTarget, "{}", choice.message);
    if (choice.direction) {
      block.light = {(*choice.direction)[0], (*choice.direction)[1], (*choice.direction)[2],
                     static_cast<float>(settings.specular)};
    } else {
      block.light[3] = 0.0f;
    }
  }
  write_water_uniforms(shading, queue);
}

}  // namespace tamarack::render::water
