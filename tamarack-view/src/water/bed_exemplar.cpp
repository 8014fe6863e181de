#include "tamarack/view/water/bed_exemplar.hpp"

#include <algorithm>
#include <cmath>

#include "tamarack/view/water/bed_raster.hpp"

namespace tamarack::view {
namespace {

constexpr std::size_t kExemplarMargin = 40;
constexpr std::size_t kExemplarCap = 3000;

struct ExemplarMasks {
  std::vector<std::uint8_t> strict;
  std::vector<std::uint8_t> saturated;
  std::vector<std::uint8_t> loose;
};

ExemplarMasks exemplar_masks(std::span<const BedColour> blurred, std::size_t w, std::size_t h,
                             std::span<const std::uint8_t> exclusion) {
  ExemplarMasks masks;
  const std::size_t n = w * h;
  masks.strict.assign(n, 0);
  masks.saturated.assign(n, 0);
  masks.loose.assign(n, 0);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      const BedColour& c = blurred[i];
      const float luma = (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2];
      const float hi = std::max({c[0], c[1], c[2]});
      const float lo = std::min({c[0], c[1], c[2]});
      const float saturation = (hi - lo) / std::max(hi, 1.0f);
      masks.saturated[i] = saturation > 0.42f ? 1 : 0;
      const bool usable = exclusion[i] == 0 && x >= kExemplarMargin && x + kExemplarMargin < w &&
                          y >= kExemplarMargin && y + kExemplarMargin < h;
      if (!usable) continue;
      masks.strict[i] = saturation < 0.33f && luma >= 90.0f && luma <= 170.0f && c[0] <= c[1] + 4.0f ? 1 : 0;
      masks.loose[i] = luma >= 70.0f && luma <= 190.0f && saturation <= 0.42f ? 1 : 0;
    }
  }
  return masks;
}

}  // namespace

namespace {

float exemplar_luma(const BedColour& p) { return (0.3f * p[0] + 0.59f * p[1]) + 0.11f * p[2]; }

// The deviation of 16 block sums, shared by the direct form and the cached one.
float exemplar_block_spread(const std::array<float, 16>& sums) {
  float total = 0.0f;
  for (const float s : sums) total += s;
  const float mean = total * 0.0625f;
  float variance = 0.0f;
  for (const float s : sums) variance += (s - mean) * (s - mean);
  variance *= 0.0625f;
  return std::sqrt(variance) * 0.015625f;
}

// Windows lie on a 4-pixel grid and their 8 x 8 blocks on the same grid, so each block's luma
// sum (added row by row, as the direct form does) is computed once and shared by the windows
// that overlap it.
class ExemplarBlockSums {
 public:
  ExemplarBlockSums(std::span<const BedColour> colours, std::size_t w, std::size_t h)
      : colours_(colours), w_(w), columns_(w / 4 + 1), sums_(columns_ * (h / 4 + 1), 0.0f), done_(sums_.size(), 0) {}

  float deviation(std::size_t x, std::size_t y) {
    std::array<float, 16> sums{};
    for (std::size_t b = 0; b < 16; ++b) sums[b] = block(x + (b % 4) * 8, y + (b / 4) * 8);
    return exemplar_block_spread(sums);
  }

 private:
  float block(std::size_t x, std::size_t y) {
    const std::size_t key = (y / 4) * columns_ + x / 4;
    if (done_[key] == 0) {
      float sum = 0.0f;
      for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 8; ++c) sum += exemplar_luma(colours_[(y + r) * w_ + x + c]);
      }
      sums_[key] = sum;
      done_[key] = 1;
    }
    return sums_[key];
  }

  std::span<const BedColour> colours_;
  std::size_t w_;
  std::size_t columns_;
  std::vector<float> sums_;
  std::vector<std::uint8_t> done_;
};

}  // namespace

float block_deviation(std::span<const BedColour> colours, std::size_t w, std::size_t x, std::size_t y) {
  std::array<float, 16> sums{};
  for (std::size_t r = 0; r < kExemplarSide; ++r) {
    for (std::size_t c = 0; c < kExemplarSide; ++c) sums[(r / 8) * 4 + c / 8] += exemplar_luma(colours[(y + r) * w + x + c]);
  }
  return exemplar_block_spread(sums);
}

ExemplarLibrary select_exemplars(std::span<const BedColour> colours, std::uint32_t w, std::uint32_t h,
                                 std::span<const std::uint8_t> exclusion, BedRng& rng) {
  ExemplarLibrary library;
  if (w < 112 || h < 112) return library;
  std::vector<BedColour> blurred(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(std::size_t{w} * h));
  gaussian_blur_rgb(blurred, w, h, 2.0f);
  const ExemplarMasks masks = exemplar_masks(blurred, w, h, exclusion);
  const SummedAreaTable strict = summed_area_table(masks.strict, w, h);
  const SummedAreaTable saturated = summed_area_table(masks.saturated, w, h);
  const SummedAreaTable loose = summed_area_table(masks.loose, w, h);

  struct Tier {
    const SummedAreaTable* table;
    bool ring;
  };
  const std::array<Tier, 3> tiers{{{&strict, true}, {&strict, false}, {&loose, false}}};
  std::vector<std::pair<std::size_t, std::size_t>> windows;
  std::uint8_t tier_used = 0;
  for (std::size_t t = 0; t < tiers.size() && tier_used == 0; ++t) {
    windows.clear();
    for (std::int64_t y = 0; y + 32 <= h; y += 4) {
      for (std::int64_t x = 0; x + 32 <= w; x += 4) {
        if (window_count(*tiers[t].table, x, y, x + 32, y + 32) < 820) continue;
        if (tiers[t].ring) {
          const std::uint32_t ring =
              window_count(saturated, x - 24, y - 24, x + 56, y + 56) - window_count(saturated, x, y, x + 32, y + 32);
          if (ring <= 1612) continue;
        }
        windows.emplace_back(static_cast<std::size_t>(y), static_cast<std::size_t>(x));
      }
    }
    if (windows.size() >= 64) tier_used = static_cast<std::uint8_t>(t + 1);
  }
  if (tier_used == 0) return library;

  std::vector<float> values(windows.size());
  ExemplarBlockSums blocks(colours, w, h);
  for (std::size_t i = 0; i < windows.size(); ++i) values[i] = blocks.deviation(windows[i].second, windows[i].first);
  const float median = interpolated_median(values);
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (values[i] <= median) kept.push_back(windows[i]);
  }
  if (kept.size() > kExemplarCap) {
    std::vector<std::size_t> scratch;
    std::vector<std::size_t> picks;
    sample_indices(rng, kept.size(), kExemplarCap, scratch, picks);
    std::sort(picks.begin(), picks.end());
    std::vector<std::pair<std::size_t, std::size_t>> chosen;
    chosen.reserve(picks.size());
    for (const std::size_t p : picks) chosen.push_back(kept[p]);
    kept = std::move(chosen);
  }
  library.patches.reserve(kept.size() * kExemplarPixels);
  for (const auto& [row, column] : kept) {
    for (std::size_t r = 0; r < kExemplarSide; ++r) {
      for (std::size_t c = 0; c < kExemplarSide; ++c) {
        const BedColour& p = colours[(row + r) * w + column + c];
        BedRgb8 byte{};
        for (std::size_t k = 0; k < 3; ++k) byte[k] = static_cast<std::uint8_t>(std::clamp(p[k], 0.0f, 255.0f));
        library.patches.push_back(byte);
      }
    }
  }
  library.positions = std::move(kept);
  library.tier = tier_used;
  return library;
}

}  // namespace tamarack::view
