#include "tamarack/view/water/bed_blend.hpp"

#include <algorithm>

#include "tamarack/view/water/bed_exemplar.hpp"
#include "tamarack/view/water/bed_raster.hpp"

namespace tamarack::view {

std::vector<float> bed_shape(std::span<const std::uint8_t> region_b, std::span<const float> noise, std::uint32_t bw,
                             std::uint32_t bh) {
  const std::vector<float> inside = euclidean_distance(invert_mask(region_b), bw, bh);
  const std::vector<float> outside = euclidean_distance(region_b, bw, bh);
  std::vector<float> shape(inside.size());
  for (std::size_t i = 0; i < shape.size(); ++i) shape[i] = (inside[i] - outside[i] + 3.0f) + 2.0f * noise[i];
  return shape;
}

std::vector<std::uint8_t> core_mask(std::span<const float> shape, std::span<const std::uint8_t> rim_b) {
  std::vector<std::uint8_t> core(shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) core[i] = shape[i] > 0.0f && rim_b[i] == 0 ? 1 : 0;
  return core;
}

std::vector<float> blend_weights(std::span<const float> shape, std::span<const std::uint8_t> rim_b,
                                 std::span<const std::uint8_t> paint_b) {
  std::vector<float> weights(shape.size(), 0.0f);
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (rim_b[i] != 0) continue;
    const float c = std::clamp((shape[i] + 2.0f) * 0.25f, 0.0f, 1.0f);
    weights[i] = paint_b[i] != 0 ? (c > 0.75f ? c : 0.75f) : c;
  }
  return weights;
}

BedDepthColours bed_depth_colours(std::span<const BedRgb8> patches) {
  const std::size_t count = patches.size() / kExemplarPixels;
  std::vector<BedColour> means(count);
  for (std::size_t p = 0; p < count; ++p) {
    BedColour sum{};
    for (std::size_t i = 0; i < kExemplarPixels; ++i) {
      for (std::size_t k = 0; k < 3; ++k) sum[k] += static_cast<float>(patches[p * kExemplarPixels + i][k]);
    }
    for (std::size_t k = 0; k < 3; ++k) means[p][k] = sum[k] * (1.0f / 1024.0f);
  }
  const std::vector<float> luma = colour_luma(means);
  const float median = interpolated_median(luma);
  BedColour bright{};
  BedColour all{};
  std::size_t bright_count = 0;
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t k = 0; k < 3; ++k) all[k] += means[p][k];
    if (luma[p] >= median) {
      ++bright_count;
      for (std::size_t k = 0; k < 3; ++k) bright[k] += means[p][k];
    }
  }
  BedDepthColours colours;
  const auto bright_n = static_cast<float>(std::max<std::size_t>(bright_count, 1));
  const auto all_n = static_cast<float>(std::max<std::size_t>(count, 1));
  for (std::size_t k = 0; k < 3; ++k) {
    colours.shallow[k] = 1.04f * (bright[k] / bright_n);
    colours.deep[k] = 0.8f * (all[k] / all_n);
  }
  return colours;
}

std::vector<BedColour> depth_guide(const tag::Mesh& mesh, const BedBox& box, const BedDepthColours& colours) {
  const std::vector<float> depth = water_depth_field(mesh, box.x0, box.y0, box.width(), box.height());
  std::vector<BedColour> guide(depth.size());
  for (std::size_t i = 0; i < depth.size(); ++i) {
    const float t = std::clamp(depth[i] * 0.5f, 0.0f, 1.0f);
    const float s = t * t * (3.0f - 2.0f * t);
    for (std::size_t k = 0; k < 3; ++k) guide[i][k] = s * colours.deep[k] + (1.0f - s) * colours.shallow[k];
  }
  gaussian_blur_rgb(guide, box.width(), box.height(), 12.0f);
  return guide;
}

void correct_bed_texture(std::span<BedColour> texture, std::span<const BedColour> guide,
                         std::span<const std::uint8_t> need_mask, std::size_t bw, std::size_t bh) {
  std::vector<BedColour> g(guide.begin(), guide.end());
  std::vector<BedColour> s(texture.begin(), texture.end());
  gaussian_blur_rgb(g, bw, bh, 24.0f);
  gaussian_blur_rgb(s, bw, bh, 24.0f);
  for (std::size_t i = 0; i < texture.size(); ++i) {
    if (need_mask[i] == 0) continue;
    for (std::size_t k = 0; k < 3; ++k) texture[i][k] += 0.5f * (g[i][k] - s[i][k]);
  }
  std::vector<BedColour> base(texture.begin(), texture.end());
  gaussian_blur_rgb(base, bw, bh, 2.0f);
  for (std::size_t i = 0; i < texture.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      texture[i][k] = std::clamp((texture[i][k] - base[i][k]) * 0.75f + base[i][k], 0.0f, 255.0f);
    }
  }
}

}  // namespace tamarack::view
