#include "tamarack/render/image_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tamarack::render {

namespace {

// The source pixels and normalised weights of every destination pixel along one axis.
struct Taps {
  std::vector<std::uint32_t> first;   // first source pixel of each destination pixel
  std::vector<std::uint32_t> count;   // how many follow
  std::vector<std::size_t> offset;    // where its weights start in `weights`
  std::vector<float> weights;
};

Taps triangle_taps(std::uint32_t source, std::uint32_t destination) {
  Taps taps;
  taps.first.resize(destination);
  taps.count.resize(destination);
  taps.offset.resize(destination);
  const double ratio = static_cast<double>(source) / destination;
  const double spread = std::max(ratio, 1.0);  // the kernel widens when shrinking
  for (std::uint32_t d = 0; d < destination; ++d) {
    const double centre = (d + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - spread));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + spread));
    const std::uint32_t first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(lo, 0, source - 1));
    const std::uint32_t last = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hi, 0, source - 1));
    taps.offset[d] = taps.weights.size();
    taps.first[d] = first;
    double total = 0.0;
    for (std::uint32_t s = first; s <= last; ++s) {
      const double w = std::max(0.0, 1.0 - std::abs((s + 0.5 - centre) / spread));
      taps.weights.push_back(static_cast<float>(w));
      total += w;
    }
    // The source pixel under the centre is always within reach, so the total is above 0.
    taps.count[d] = last - first + 1;
    for (std::uint32_t i = 0; i < taps.count[d]; ++i) {
      float& w = taps.weights[taps.offset[d] + i];
      w = static_cast<float>(w / total);
    }
  }
  return taps;
}

}  // namespace

RgbaImage resize_rgba_image(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
  RgbaImage out;
  out.width = std::max<std::uint32_t>(width, 1);
  out.height = std::max<std::uint32_t>(height, 1);
  out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  if (source.width == 0 || source.height == 0) return out;

  const std::uint32_t sw = source.width;
  const std::uint32_t sh = source.height;
  const auto texel = [&](std::uint32_t x, std::uint32_t y, int c) -> float {
    const std::size_t i = (std::size_t{y} * sw + x) * 4 + static_cast<std::size_t>(c);
    return i < source.rgba.size() ? source.rgba[i] : 0.0f;
  };

  // Across first, into floats of destination width × source height, then down.
  const Taps across = triangle_taps(sw, out.width);
  std::vector<float> rows(std::size_t{out.width} * sh * 4, 0.0f);
  for (std::uint32_t y = 0; y < sh; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      float* dst = &rows[(std::size_t{y} * out.width + x) * 4];
      for (std::uint32_t i = 0; i < across.count[x]; ++i) {
        const float w = across.weights[across.offset[x] + i];
        for (int c = 0; c < 4; ++c) dst[c] += w * texel(across.first[x] + i, y, c);
      }
    }
  }
  const Taps down = triangle_taps(sh, out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (std::uint32_t i = 0; i < down.count[y]; ++i) {
        const float w = down.weights[down.offset[y] + i];
        const float* src = &rows[(std::size_t{down.first[y] + i} * out.width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += w * src[c];
      }
      std::uint8_t* dst = &out.rgba[(std::size_t{y} * out.width + x) * 4];
      for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
    }
  }
  return out;
}

}  // namespace tamarack::render
