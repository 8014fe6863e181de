#include "tamarack/view/water/bed_blur.hpp"

#include <algorithm>
#include <cmath>

namespace tamarack::view {
namespace {

// One running-sum pass shared by the scalar and the colour lines.
template <typename Element, typename Add, typename Scale>
void running_box(std::span<Element> data, RasterLine line, std::uint32_t r, std::span<Element> scratch, Add add,
                 Scale scale_by) {
  const std::size_t n = line.count;
  if (n == 0) return;
  for (std::size_t i = 0; i < n; ++i) scratch[i] = data[line.start + i * line.stride];
  const auto at = [&](std::int64_t j) {
    return scratch[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, static_cast<std::int64_t>(n) - 1))];
  };
  const std::int64_t radius = r;
  Element sum{};
  for (std::int64_t j = -radius; j <= radius; ++j) add(sum, at(j), Element{});
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  for (std::size_t i = 0; i < n; ++i) {
    data[line.start + i * line.stride] = scale_by(sum, scale);
    const auto ii = static_cast<std::int64_t>(i);
    // Away from the ends the clamp changes nothing; skipping it there keeps the same values.
    if (ii >= radius && i + r + 1 < n) {
      add(sum, scratch[i + r + 1], scratch[i - r]);
    } else {
      add(sum, at(ii + radius + 1), at(ii - radius));
    }
  }
}

void blur_scalar_raster(std::span<float> raster, std::size_t w, std::size_t h, float sigma, std::span<float> scratch) {
  for (const std::uint32_t r : box_radii(sigma)) {
    if (r == 0) continue;
    for (std::size_t y = 0; y < h; ++y) box_blur_line(raster, {y * w, 1, w}, r, scratch);
    for (std::size_t x = 0; x < w; ++x) box_blur_line(raster, {x, w, h}, r, scratch);
  }
}

}  // namespace

void box_blur_line(std::span<float> raster, RasterLine line, std::uint32_t r, std::span<float> scratch) {
  running_box<float>(
      raster, line, r, scratch, [](float& sum, float in, float out) { sum += in - out; },
      [](float sum, float scale) { return scale * sum; });
}

void box_blur_rgb_line(std::span<BedColour> image, RasterLine line, std::uint32_t r, std::span<BedColour> scratch) {
  running_box<BedColour>(
      image, line, r, scratch,
      [](BedColour& sum, const BedColour& in, const BedColour& out) {
        for (std::size_t c = 0; c < 3; ++c) sum[c] += in[c] - out[c];
      },
      [](const BedColour& sum, float scale) { return BedColour{scale * sum[0], scale * sum[1], scale * sum[2]}; });
}

std::array<std::uint32_t, 3> box_radii(float sigma) {
  const float sigma2 = sigma * sigma;
  const float ideal = std::sqrt(12.0f * sigma2 / 3.0f + 1.0f);
  auto wl = static_cast<std::int64_t>(std::floor(ideal));
  if (wl % 2 == 0) wl -= 1;
  const std::int64_t wu = wl + 2;
  const auto wlf = static_cast<float>(wl);
  const float m = std::round((12.0f * sigma2 - 3.0f * wlf * wlf - 12.0f * wlf - 9.0f) / (-4.0f * wlf - 4.0f));
  std::array<std::uint32_t, 3> radii{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::int64_t width = static_cast<float>(i) < m ? wl : wu;
    radii[i] = width >= 3 ? static_cast<std::uint32_t>((width - 1) / 2) : 0;
  }
  return radii;
}

void gaussian_blur_rgb(std::span<BedColour> image, std::size_t w, std::size_t h, float sigma) {
  std::vector<BedColour> scratch(std::max(w, h));
  // Columns are blurred in strips copied out of the image so that each pass reads contiguous
  // memory; every column still goes through the same line blur.
  constexpr std::size_t kStrip = 16;
  std::vector<BedColour> strip(h * kStrip);
  for (const std::uint32_t r : box_radii(sigma)) {
    if (r == 0) continue;
    for (std::size_t y = 0; y < h; ++y) box_blur_rgb_line(image, {y * w, 1, w}, r, scratch);
    for (std::size_t x0 = 0; x0 < w; x0 += kStrip) {
      const std::size_t n = std::min(kStrip, w - x0);
      for (std::size_t y = 0; y < h; ++y) {
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(y * w + x0), n, strip.begin() + static_cast<std::ptrdiff_t>(y * n));
      }
      for (std::size_t c = 0; c < n; ++c) box_blur_rgb_line(strip, {c, n, h}, r, scratch);
      for (std::size_t y = 0; y < h; ++y) {
        std::copy_n(strip.begin() + static_cast<std::ptrdiff_t>(y * n), n, image.begin() + static_cast<std::ptrdiff_t>(y * w + x0));
      }
    }
  }
}

std::vector<float> noise_field(std::size_t w, std::size_t h, BedRng& rng) {
  const std::size_t n = w * h;
  std::vector<float> out(n, 0.0f);
  std::vector<float> p(n);
  std::vector<float> scratch(std::max(w, h));
  struct Octave {
    float sigma;
    float weight;
  };
  for (const Octave octave : {Octave{3.0f, 0.6f}, Octave{8.0f, 0.4f}}) {
    for (std::size_t i = 0; i < n; ++i) {
      const float u1 = next_unit(rng);
      const float u2 = next_unit(rng);
      p[i] = std::cos(6.2831855f * u2) * std::sqrt(-2.0f * std::log(u1));
    }
    blur_scalar_raster(p, w, h, octave.sigma, scratch);
    float sum = 0.0f;
    for (const float v : p) sum += v;
    const float mean = sum / static_cast<float>(n);
    float squares = 0.0f;
    for (const float v : p) squares += (v - mean) * (v - mean);
    const float dev = std::max(std::sqrt(squares / static_cast<float>(n)), 1e-6f);
    for (std::size_t i = 0; i < n; ++i) out[i] += p[i] * octave.weight / dev;
  }
  return out;
}

}  // namespace tamarack::view
