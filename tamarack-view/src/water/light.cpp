#include "tamarack/view/water/light.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tamarack::view {
namespace {

constexpr std::uint16_t kNotDryLand = 0x0800 | 0x1000;

struct LightSample {
  std::array<double, 4> basis;  // 1, normal x, y, z
  double shading;
};

}  // namespace

std::optional<std::array<double, 4>> solve_4x4(std::array<std::array<double, 4>, 4> matrix,
                                               std::array<double, 4> rhs) {
  for (std::size_t k = 0; k < 4; ++k) {
    std::size_t pivot = k;
    double largest = std::fabs(matrix[k][k]);
    for (std::size_t r = k + 1; r < 4; ++r) {
      if (std::fabs(matrix[r][k]) >= largest) {
        largest = std::fabs(matrix[r][k]);
        pivot = r;
      }
    }
    if (!(largest >= 1e-12)) return std::nullopt;
    std::swap(matrix[k], matrix[pivot]);
    std::swap(rhs[k], rhs[pivot]);
    for (std::size_t r = k + 1; r < 4; ++r) {
      const double factor = matrix[r][k] / matrix[k][k];
      for (std::size_t c = k; c < 4; ++c) matrix[r][c] -= factor * matrix[k][c];
      rhs[r] -= factor * rhs[k];
    }
  }
  std::array<double, 4> x{};
  for (std::size_t k = 4; k-- > 0;) {
    double sum = rhs[k];
    for (std::size_t c = k + 1; c < 4; ++c) sum -= matrix[k][c] * x[c];
    x[k] = sum / matrix[k][k];
  }
  return x;
}

std::optional<LightFit> fit_water_light(const tag::Mesh& mesh, std::span<const std::uint8_t> shading,
                                        std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = mesh.cell_width;
  const std::uint64_t h = mesh.cell_height;
  const std::uint64_t p = width;
  const std::uint64_t q = height;
  if (shading.size() < p * q || w <= 2 || h <= 2 || p < w || q < h) return std::nullopt;

  const auto cell = [&](std::uint64_t column, std::uint64_t row) -> const tag::MeshCell* {
    const std::uint64_t index = row * w + column;
    return index < mesh.cells.size() ? &mesh.cells[index] : nullptr;
  };
  std::vector<LightSample> samples;
  for (std::uint64_t r = 1; r + 2 <= h; ++r) {
    for (std::uint64_t i = 1; i + 2 <= w; ++i) {
      const std::array<const tag::MeshCell*, 4> four{cell(i, r), cell(i + 1, r), cell(i, r + 1), cell(i + 1, r + 1)};
      const bool usable = std::all_of(four.begin(), four.end(), [](const tag::MeshCell* c) {
        return c != nullptr && (c->flags() & kNotDryLand) == 0;
      });
      if (!usable) continue;
      const std::uint64_t x0 = p * i / w;
      const std::uint64_t x1 = std::max(x0 + 1, p * (i + 1) / w);
      const std::uint64_t y0 = q * r / h;
      const std::uint64_t y1 = std::max(y0 + 1, q * (r + 1) / h);
      const std::uint64_t step = (x1 - x0) / 4 + ((x1 - x0) < 4 ? 1 : 0);
      std::uint64_t sum = 0;
      std::uint64_t count = 0;
      for (std::uint64_t y = y0; y < y1; y += step) {
        for (std::uint64_t x = x0; x < x1; x += step) {
          sum += shading[y * p + x];
          ++count;
        }
      }
      if (count == 0) continue;
      const double a = static_cast<double>(four[0]->first_height()) / 512.0;
      const double b = static_cast<double>(four[1]->first_height()) / 512.0;
      const double c = static_cast<double>(four[2]->first_height()) / 512.0;
      const double d = static_cast<double>(four[3]->first_height()) / 512.0;
      const double g_r = (c + d - a - b) / 2.0;
      const double g_c = (b + d - a - c) / 2.0;
      const double n = std::sqrt(g_r * g_r + g_c * g_c + 1.0);
      samples.push_back({{1.0, g_c / n, 1.0 / n, -g_r / n}, static_cast<double>(sum) / static_cast<double>(count)});
    }
  }
  if (samples.size() <= 15) return std::nullopt;

  const auto count = static_cast<double>(samples.size());
  std::array<std::array<double, 4>, 4> normal{};
  std::array<double, 4> rhs{};
  for (const LightSample& s : samples) {
    for (std::size_t r = 0; r < 4; ++r) {
      for (std::size_t c = 0; c < 4; ++c) normal[r][c] += s.basis[r] * s.basis[c];
      rhs[r] += s.basis[r] * s.shading;
    }
  }
  // A small ridge on the slope terms keeps a flat map solvable.
  for (std::size_t k = 1; k < 4; ++k) normal[k][k] += 1e-6 * count;
  const auto k = solve_4x4(normal, rhs);
  if (!k) return std::nullopt;

  const double length = std::max(std::sqrt((*k)[1] * (*k)[1] + (*k)[2] * (*k)[2] + (*k)[3] * (*k)[3]), 1e-12);
  LightFit fit;
  fit.samples = samples.size();
  for (std::size_t a = 0; a < 3; ++a) fit.direction[a] = static_cast<float>((*k)[a + 1] / length);
  double mean = 0.0;
  for (const LightSample& s : samples) mean += s.shading;
  mean /= count;
  double residual = 0.0;
  double total = 0.0;
  for (const LightSample& s : samples) {
    const double predicted =
        (*k)[0] + (*k)[1] * s.basis[1] + (*k)[2] * s.basis[2] + (*k)[3] * s.basis[3];
    residual += (s.shading - predicted) * (s.shading - predicted);
    total += (s.shading - mean) * (s.shading - mean);
  }
  fit.r_squared = total > 0.0 ? static_cast<float>(1.0 - residual / total) : 0.0f;
  fit.spread = static_cast<float>(std::sqrt(total / count));
  return fit;
}

}  // namespace tamarack::view
