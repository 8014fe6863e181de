#include "tamarack/view/water/bed_raster.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "tamarack/common/invariant.hpp"

namespace tamarack::view {
namespace {

void require_bed_raster(std::size_t have, std::uint64_t need, const char* what) {
  if (have < need) common::broken_invariant(what);
}

// Rust-style total order key: negative floats (and negative NaN) flipped below the positives.
std::int32_t median_order_key(float value) noexcept {
  auto bits = std::bit_cast<std::int32_t>(value);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

}  // namespace

std::vector<std::uint32_t> city_block_distance(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return {};
  require_bed_raster(mask.size(), std::uint64_t{w} * h, "city-block distance mask shorter than its raster");
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::uint32_t> d;
  d.reserve(n);
  for (std::size_t k = 0; k < n; ++k) d.push_back(mask[k] != 0 ? 0 : kCityBlockUnset);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint32_t* row = d.data() + y * w;
    if (y == 0) {
      for (std::size_t x = 1; x < w; ++x) row[x] = std::min(row[x], row[x - 1] + 1);
      continue;
    }
    const std::uint32_t* up = row - w;
    row[0] = std::min(row[0], up[0] + 1);
    for (std::size_t x = 1; x < w; ++x) {
      row[x] = std::min(row[x], row[x - 1] + 1);
      row[x] = std::min(row[x], up[x] + 1);
    }
  }
  for (std::size_t y = h; y-- > 0;) {
    std::uint32_t* row = d.data() + y * w;
    for (std::size_t x = w; x-- > 0;) {
      if (x + 1 < w) row[x] = std::min(row[x], row[x + 1] + 1);
      if (y + 1 < h) row[x] = std::min(row[x], row[x + w] + 1);
    }
  }
  return d;
}

std::vector<std::uint8_t> interior_mask(std::span<const std::uint32_t> distance, std::uint32_t w, std::uint32_t h,
                                        std::uint32_t t, std::size_t start, std::size_t end) {
  if (end <= start) return {};
  require_bed_raster(distance.size(), end, "interior mask range past its distance raster");
  std::vector<std::uint8_t> out(end - start);
  for (std::size_t k = start; k < end; ++k) {
    const std::uint64_t x = k % w;
    const std::uint64_t y = k / w;
    const std::uint64_t border = std::min({x + 1, y + 1, std::uint64_t{w} - x, std::uint64_t{h} - y});
    out[k - start] = border > t && distance[k] > t ? 1 : 0;
  }
  return out;
}

std::vector<float> water_depth_field(const tag::Mesh& mesh, std::size_t x0, std::size_t y0, std::size_t width,
                                     std::size_t height) {
  const std::int64_t cw = std::max<std::int64_t>(mesh.cell_width, 1);
  const std::int64_t ch = std::max<std::int64_t>(mesh.cell_height, 1);
  const auto depth = [&](std::int64_t i, std::int64_t j) -> float {
    const auto index = static_cast<std::size_t>(j * cw + i);
    if (index >= mesh.cells.size()) return 0.0f;
    const tag::MeshCell& cell = mesh.cells[index];
    if ((cell.flags() & 0x1800) == 0) return 0.0f;
    const std::int32_t above = std::int32_t{cell.second_height()} - std::int32_t{cell.first_height()};
    return static_cast<float>(std::max(above, 0)) / 322.2f;
  };
  std::vector<float> out;
  out.reserve(width * height);
  for (std::size_t r = 0; r < height; ++r) {
    const float v = static_cast<float>(y0 + r) * 0.125f;
    const auto jf = static_cast<std::int64_t>(std::floor(v));
    const std::int64_t j0 = std::clamp<std::int64_t>(jf, 0, ch - 1);
    const std::int64_t j1 = std::clamp<std::int64_t>(jf + 1, 0, ch - 1);
    const float fv = v - std::trunc(v);
    for (std::size_t c = 0; c < width; ++c) {
      const float u = static_cast<float>(x0 + c) * 0.125f;
      const auto jfu = static_cast<std::int64_t>(std::floor(u));
      const std::int64_t i0 = std::clamp<std::int64_t>(jfu, 0, cw - 1);
      const std::int64_t i1 = std::clamp<std::int64_t>(jfu + 1, 0, cw - 1);
      const float fu = u - std::trunc(u);
      const float lower = (1.0f - fu) * depth(i0, j1) + fu * depth(i1, j1);
      const float upper = (1.0f - fu) * depth(i0, j0) + fu * depth(i1, j0);
      out.push_back(fv * lower + (1.0f - fv) * upper);
    }
  }
  return out;
}

SummedAreaTable summed_area_table(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h) {
  require_bed_raster(mask.size(), std::uint64_t{w} * h, "summed-area mask shorter than its raster");
  SummedAreaTable table;
  table.width = w;
  table.height = h;
  const std::size_t stride = std::size_t{w} + 1;
  table.sums.assign(stride * (std::size_t{h} + 1), 0);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint32_t run = 0;
    for (std::size_t x = 0; x < w; ++x) {
      run += mask[y * w + x] != 0 ? 1u : 0u;
      table.sums[(y + 1) * stride + x + 1] = run + table.sums[y * stride + x + 1];
    }
  }
  return table;
}

std::uint32_t window_count(const SummedAreaTable& table, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                           std::int64_t y1) {
  const std::int64_t w = table.width;
  const std::int64_t h = table.height;
  const std::size_t stride = static_cast<std::size_t>(w) + 1;
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return table.sums[static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, h)) * stride +
                      static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, w))];
  };
  // Wrapping arithmetic: the exact count comes out for any clamped corners.
  return at(x1, y1) + at(x0, y0) - at(x1, y0) - at(x0, y1);
}

float interpolated_median(std::span<const float> values) {
  if (values.empty()) return 0.0f;
  std::vector<float> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end(),
            [](float a, float b) { return median_order_key(a) < median_order_key(b); });
  const float a = static_cast<float>(sorted.size() - 1) * 0.5f;
  const auto lo = static_cast<std::size_t>(std::floor(a));
  const auto hi = static_cast<std::size_t>(std::ceil(a));
  return (a - static_cast<float>(lo)) * (sorted[hi] - sorted[lo]) + sorted[lo];
}

}  // namespace tamarack::view
