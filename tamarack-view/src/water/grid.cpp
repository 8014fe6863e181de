#include "tamarack/view/water/grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tamarack/common/invariant.hpp"

namespace tamarack::view {
namespace {

constexpr std::uint16_t kWaterCellFlag = 0x0100;
constexpr std::uint32_t kChamferUnset = 0x3FFFFFFF;
constexpr double kSquaredUnset = 1e20;

struct WaterGridCells {
  const tag::Mesh& mesh;
  std::uint32_t width;
  std::uint32_t height;

  const tag::MeshCell* at(std::uint32_t column, std::uint32_t row) const noexcept {
    const std::size_t index = std::size_t{row} * width + column;
    return index < mesh.cells.size() ? &mesh.cells[index] : nullptr;
  }
  // Vertex positions past the last cell read the last cell.
  const tag::MeshCell* for_vertex(std::uint32_t i, std::uint32_t j) const noexcept {
    return at(std::min(i, width - 1), std::min(j, height - 1));
  }
};

std::int16_t media_index(const tag::MeshCell& cell) noexcept { return static_cast<std::int16_t>(cell.values[5]); }

bool is_water_cell(const tag::MeshCell* cell, std::uint32_t options) noexcept {
  if (cell == nullptr || (cell->flags() & kWaterCellFlag) == 0) return false;
  return (options & kWaterGridSkipMediaCells) == 0 || media_index(*cell) == -1;
}

void require_transform_mask(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height) {
  if (mask.size() < std::uint64_t{width} * height) common::broken_invariant("distance transform mask shorter than its grid");
}

std::uint32_t chamfer_add(std::uint32_t a, std::uint32_t b) noexcept {
  const std::uint32_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

// Lower envelope of the parabolas (q − p)² + f(p), evaluated in place over f[0..n).
void distance_1d(std::span<double> f, std::vector<std::size_t>& v, std::vector<double>& z, std::vector<double>& out) {
  const std::size_t n = f.size();
  if (n == 0) return;
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::size_t k = 0;
  v[0] = 0;
  z[0] = -inf;
  z[1] = inf;
  const auto meet = [&](std::size_t q, std::size_t p) {
    const double dq = static_cast<double>(q);
    const double dp = static_cast<double>(p);
    return ((f[q] + dq * dq) - (f[p] + dp * dp)) / (2.0 * dq - 2.0 * dp);
  };
  for (std::size_t q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    while (k > 0 && z[k] >= s) {
      --k;
      s = meet(q, v[k]);
    }
    if (k == 0 && z[0] >= s) {
      v[0] = q;
      z[0] = -inf;
      z[1] = inf;
    } else {
      ++k;
      v[k] = q;
      z[k] = s;
      z[k + 1] = inf;
    }
  }
  k = 0;
  for (std::size_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<double>(q)) ++k;
    const double d = static_cast<double>(q) - static_cast<double>(v[k]);
    out[q] = d * d + f[v[k]];
  }
  std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), f.begin());
}

}  // namespace

WaterGrid build_water_grid(const tag::Mesh& mesh, std::uint32_t options) {
  const std::uint32_t w = mesh.cell_width;
  const std::uint32_t h = mesh.cell_height;
  WaterGrid grid;
  if (w == 0 || h == 0) return grid;
  const WaterGridCells cells{mesh, w, h};
  grid.columns = w + 1;
  grid.rows = h + 1;
  grid.vertices.reserve(std::size_t{grid.columns} * grid.rows);
  for (std::uint32_t j = 0; j <= h; ++j) {
    for (std::uint32_t i = 0; i <= w; ++i) {
      const tag::MeshCell* own = cells.for_vertex(i, j);
      WaterGridVertex vertex;
      vertex.floor = own != nullptr ? static_cast<float>(own->first_height()) / 512.0f : 0.0f;
      if (is_water_cell(own, options)) {
        vertex.water = static_cast<float>(own->second_height()) / 512.0f;
        vertex.wet = 1.0f;
        vertex.coverage = 1.0f;
        grid.vertices.push_back(vertex);
        continue;
      }
      std::uint32_t nearest = std::numeric_limits<std::uint32_t>::max();
      std::int32_t highest = std::numeric_limits<std::int32_t>::min();
      const std::uint32_t j_end = std::min(j + 2, h);
      const std::uint32_t i_end = std::min(i + 2, w);
      for (std::uint32_t jj = j >= 2 ? j - 2 : 0; jj <= j_end; ++jj) {
        for (std::uint32_t ii = i >= 2 ? i - 2 : 0; ii <= i_end; ++ii) {
          const tag::MeshCell* cell = cells.for_vertex(ii, jj);
          if (!is_water_cell(cell, options)) continue;
          const std::int32_t di = static_cast<std::int32_t>(ii) - static_cast<std::int32_t>(i);
          const std::int32_t dj = static_cast<std::int32_t>(jj) - static_cast<std::int32_t>(j);
          nearest = std::min(nearest, static_cast<std::uint32_t>(di * di + dj * dj));
          highest = std::max(highest, std::int32_t{cell->second_height()});
        }
      }
      if (highest != std::numeric_limits<std::int32_t>::min()) {
        vertex.water = static_cast<float>(highest) / 512.0f;
        vertex.wet = 1.0f;
        const float fade = 1.0f - 0.5f * std::sqrt(static_cast<float>(nearest));
        vertex.coverage = std::min(1.0f, std::max(0.0f, fade)) * 0.9f;
      } else {
        vertex.water = vertex.floor;
      }
      grid.vertices.push_back(vertex);
    }
  }
  return grid;
}

std::vector<std::uint8_t> build_shore_distance_map(std::span<const WaterGridVertex> vertices, std::size_t vertex_count,
                                                   std::uint32_t vertices_per_row, std::uint32_t rows,
                                                   const tag::Mesh& mesh) {
  const std::size_t total = std::size_t{vertices_per_row} * rows;
  if (total == 0) return {};
  const std::size_t listed = std::min(vertex_count, vertices.size());
  const std::uint32_t w = mesh.cell_width;
  const std::uint32_t h = mesh.cell_height;
  const auto has_media = [&](std::int64_t column, std::int64_t row) {
    if (column < 0 || row < 0 || column >= w || row >= h) return false;
    const std::size_t index = static_cast<std::size_t>(row) * w + static_cast<std::size_t>(column);
    return index < mesh.cells.size() && media_index(mesh.cells[index]) >= 0;
  };
  std::vector<std::uint8_t> mask(total, 0);
  std::vector<std::uint8_t> dry(total, 0);
  for (std::size_t k = 0; k < total; ++k) {
    const auto column = static_cast<std::int64_t>(k % vertices_per_row);
    const auto row = static_cast<std::int64_t>(k / vertices_per_row);
    const bool wet = (k < listed && vertices[k].wet > 0.5f) || has_media(column, row) || has_media(column - 1, row) ||
                     has_media(column, row - 1) || has_media(column - 1, row - 1);
    mask[k] = wet ? 1 : 0;
    dry[k] = wet ? 0 : 1;
  }
  const ChamferGrid to_dry = chamfer_distance(dry, vertices_per_row, rows);
  const ChamferGrid to_wet = chamfer_distance(mask, vertices_per_row, rows);
  std::vector<std::uint8_t> bytes(total);
  for (std::size_t k = 0; k < total; ++k) {
    float s = 0.0f;
    if (mask[k] != 0) {
      s = static_cast<float>(std::min<std::uint32_t>(to_dry[k], 48)) / 3.0f;
    } else {
      s = -(static_cast<float>(std::min<std::uint32_t>(to_wet[k], 48)) / 3.0f);
    }
    const float value = std::round((s + 8.0f) * 0.0625f * 255.0f);
    bytes[k] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
  }
  return bytes;
}

ChamferGrid chamfer_distance(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height) {
  require_transform_mask(mask, width, height);
  const std::size_t w = width;
  const std::size_t h = height;
  ChamferGrid d(w * h);
  for (std::size_t k = 0; k < d.size(); ++k) d[k] = mask[k] != 0 ? 0 : kChamferUnset;
  const auto relax = [&](std::size_t k, std::size_t from, std::uint32_t step) {
    d[k] = std::min(d[k], chamfer_add(d[from], step));
  };
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t k = y * w + x;
      if (x > 0) relax(k, k - 1, 3);
      if (y > 0) {
        relax(k, k - w, 3);
        if (x > 0) relax(k, k - w - 1, 4);
        if (x + 1 < w) relax(k, k - w + 1, 4);
      }
    }
  }
  for (std::size_t y = h; y-- > 0;) {
    for (std::size_t x = w; x-- > 0;) {
      const std::size_t k = y * w + x;
      if (x + 1 < w) relax(k, k + 1, 3);
      if (y + 1 < h) {
        relax(k, k + w, 3);
        if (x + 1 < w) relax(k, k + w + 1, 4);
        if (x > 0) relax(k, k + w - 1, 4);
      }
    }
  }
  return d;
}

SquaredDistanceGrid squared_distance_transform(std::span<const std::uint8_t> mask, std::uint32_t width,
                                               std::uint32_t height) {
  if (width == 0 || height == 0) return {};
  require_transform_mask(mask, width, height);
  const std::size_t w = width;
  const std::size_t h = height;
  SquaredDistanceGrid grid(w * h);
  for (std::size_t k = 0; k < grid.size(); ++k) grid[k] = mask[k] != 0 ? 0.0 : kSquaredUnset;
  const std::size_t longest = std::max(w, h);
  std::vector<double> out(longest);
  std::vector<std::size_t> v(longest);
  std::vector<double> z(longest + 1);
  // Columns go through in strips: the strip's columns are gathered row by row into contiguous
  // scratch lines, transformed, and scattered back.
  constexpr std::size_t kStrip = 16;
  std::vector<double> strip(kStrip * h);
  for (std::size_t x0 = 0; x0 < w; x0 += kStrip) {
    const std::size_t n = std::min(kStrip, w - x0);
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t c = 0; c < n; ++c) strip[c * h + y] = grid[y * w + x0 + c];
    }
    for (std::size_t c = 0; c < n; ++c) distance_1d(std::span<double>(strip.data() + c * h, h), v, z, out);
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t c = 0; c < n; ++c) grid[y * w + x0 + c] = strip[c * h + y];
    }
  }
  for (std::size_t y = 0; y < h; ++y) distance_1d(std::span<double>(grid.data() + y * w, w), v, z, out);
  return grid;
}

std::vector<float> squared_distance_transform_f32(std::span<const std::uint8_t> mask, std::uint32_t width,
                                                  std::uint32_t height) {
  const SquaredDistanceGrid exact = squared_distance_transform(mask, width, height);
  std::vector<float> values(exact.size());
  for (std::size_t k = 0; k < exact.size(); ++k) values[k] = static_cast<float>(std::min(exact[k], 1e12));
  return values;
}

std::vector<std::uint8_t> initial_fetch_texels(std::span<const WaterGridVertex> vertices, std::uint32_t width,
                                               std::uint32_t height, const tag::Mesh& mesh) {
  const std::uint64_t count = std::uint64_t{width} * height;
  std::vector<std::uint8_t> covered(count, 0);
  for (std::uint32_t j = 0; j < height; ++j) {
    for (std::uint32_t i = 0; i < width; ++i) {
      const std::uint64_t v = std::uint64_t{j} * width + i;
      bool on = v < vertices.size() && vertices[v].wet > 0.5f;
      for (std::uint32_t dj = 0; dj < 2 && !on; ++dj) {
        for (std::uint32_t di = 0; di < 2 && !on; ++di) {
          if (i < di || j < dj) continue;
          const std::uint32_t ci = i - di;
          const std::uint32_t cj = j - dj;
          if (ci >= mesh.cell_width || cj >= mesh.cell_height) continue;
          const std::uint64_t c = std::uint64_t{cj} * mesh.cell_width + ci;
          on = c < mesh.cells.size() && media_index(mesh.cells[c]) >= 0;
        }
      }
      covered[v] = on ? 1 : 0;
    }
  }
  std::vector<std::uint8_t> uncovered(count);
  for (std::uint64_t v = 0; v < count; ++v) uncovered[v] = covered[v] != 0 ? 0 : 1;
  const ChamferGrid to_uncovered = chamfer_distance(uncovered, width, height);
  const ChamferGrid to_covered = chamfer_distance(covered, width, height);
  std::vector<std::uint8_t> texels(count * 4, 0);
  for (std::uint64_t v = 0; v < count; ++v) {
    const bool on = covered[v] != 0;
    const double d = static_cast<double>(std::min<std::uint32_t>(on ? to_uncovered[v] : to_covered[v], 48)) / 3.0;
    const double code = std::round(((on ? d : -d) + 8.0) * 0.0625 * 255.0);
    texels[v * 4] = 255;
    texels[v * 4 + 1] = static_cast<std::uint8_t>(std::clamp(code, 0.0, 255.0));
    texels[v * 4 + 3] = 255;
  }
  return texels;
}

}  // namespace tamarack::view
