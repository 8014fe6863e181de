#include "tamarack/view/water/bed_quilt.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace tamarack::view {
namespace {

constexpr std::size_t kTileStep = 24;
constexpr std::size_t kMaxCandidates = 300;

BedColour quilt_colour(const BedRgb8& c) {
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
}

float quilt_error(const BedRgb8& a, const BedColour& b) {
  float sum = 0.0f;
  for (std::size_t k = 0; k < 3; ++k) {
    const float d = static_cast<float>(a[k]) - b[k];
    sum += d * d;
  }
  return sum;
}

}  // namespace

std::vector<std::size_t> tile_positions(std::size_t n) {
  std::vector<std::size_t> origins;
  if (n < kExemplarSide) return origins;
  for (std::size_t o = 0; o + kExemplarSide <= n; o += kTileStep) origins.push_back(o);
  if (origins.back() != n - kExemplarSide) origins.push_back(n - kExemplarSide);
  return origins;
}

std::vector<BedColour> patch_quadrant_means(std::span<const BedRgb8> patches) {
  const std::size_t count = patches.size() / kExemplarPixels;
  std::vector<BedColour> means(count * 4);
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t q = 0; q < 4; ++q) {
      BedColour sum{};
      for (std::size_t r = 0; r < 16; ++r) {
        for (std::size_t c = 0; c < 16; ++c) {
          const BedRgb8& px = patches[p * kExemplarPixels + ((q / 2) * 16 + r) * 32 + (q % 2) * 16 + c];
          for (std::size_t k = 0; k < 3; ++k) sum[k] += static_cast<float>(px[k]);
        }
      }
      for (std::size_t k = 0; k < 3; ++k) means[p * 4 + q][k] = sum[k] * (1.0f / 256.0f);
    }
  }
  return means;
}

float candidate_cost(std::span<const BedRgb8> patch, std::span<const BedColour, 4> patch_means, const QuiltTile& tile) {
  float guide_term = 0.0f;
  for (std::size_t q = 0; q < 4; ++q) {
    for (std::size_t k = 0; k < 3; ++k) {
      const float d = patch_means[q][k] - tile.guide_means[q][k];
      guide_term += d * d;
    }
  }
  guide_term *= 0.25f;
  if (tile.filled_offsets.empty()) return guide_term;
  float overlap = 0.0f;
  for (const std::uint16_t o : tile.filled_offsets) overlap += quilt_error(patch[o], tile.canvas[o]);
  overlap /= static_cast<float>(tile.filled_offsets.size());
  return 0.75f * overlap + 0.25f * guide_term;
}

std::array<std::uint8_t, 256> min_error_cut(const std::array<float, 256>& grid) {
  std::array<float, 256> cost = grid;
  std::array<std::int8_t, 256> step{};
  for (std::size_t i = 1; i < 32; ++i) {
    for (std::size_t x = 0; x < 8; ++x) {
      std::size_t best = x > 0 ? x - 1 : x;
      for (std::size_t c = best + 1; c <= std::min<std::size_t>(x + 1, 7); ++c) {
        if (cost[(i - 1) * 8 + c] < cost[(i - 1) * 8 + best]) best = c;
      }
      cost[i * 8 + x] += cost[(i - 1) * 8 + best];
      step[i * 8 + x] = static_cast<std::int8_t>(static_cast<std::int64_t>(best) - static_cast<std::int64_t>(x));
    }
  }
  std::size_t x = 0;
  for (std::size_t c = 1; c < 8; ++c) {
    if (cost[31 * 8 + c] < cost[31 * 8 + x]) x = c;
  }
  std::array<std::uint8_t, 256> mask{};
  for (std::size_t i = 32; i-- > 0;) {
    for (std::size_t c = 0; c < 8; ++c) mask[i * 8 + c] = c >= x ? 1 : 0;
    x = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(x) + step[i * 8 + x], 0, 7));
  }
  return mask;
}

std::vector<BedColour> quilt_bed_texture(std::span<const BedRgb8> patches, std::span<const std::uint8_t> need_mask,
                                         std::size_t w, std::size_t h, BedRng& rng, std::span<const BedColour> guide) {
  std::vector<BedColour> canvas(w * h, BedColour{});
  const std::size_t patch_count = patches.size() / kExemplarPixels;
  if (patch_count == 0 || w < kExemplarSide || h < kExemplarSide) return canvas;
  const std::vector<BedColour> quadrants = patch_quadrant_means(patches);
  const std::vector<std::size_t> rows = tile_positions(h);
  const std::vector<std::size_t> columns = tile_positions(w);

  std::vector<std::uint8_t> filled(w * h, 0);
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> placed;
  QuiltTile tile;
  std::array<std::uint8_t, kExemplarPixels> tile_filled{};
  std::array<float, kExemplarPixels> error{};
  std::array<std::uint8_t, kExemplarPixels> tile_mask{};
  std::array<float, 256> band{};
  std::vector<std::size_t> scratch;
  std::vector<std::size_t> candidates;
  std::vector<float> costs;
  std::vector<std::size_t> near_best;

  for (const std::size_t ty : rows) {
    for (const std::size_t tx : columns) {
      bool needed = false;
      for (std::size_t r = 0; r < 32 && !needed; ++r) {
        for (std::size_t c = 0; c < 32; ++c) {
          if (need_mask[(ty + r) * w + tx + c] != 0) {
            needed = true;
            break;
          }
        }
      }
      if (!needed) continue;

      sample_indices(rng, patch_count, std::min(patch_count, kMaxCandidates), scratch, candidates);
      const auto neighbour = [&](std::int64_t dy, std::int64_t dx) {
        const std::int64_t y = static_cast<std::int64_t>(ty) + dy;
        const std::int64_t x = static_cast<std::int64_t>(tx) + dx;
        if (y < 0 || x < 0) return;
        const auto found = placed.find({static_cast<std::size_t>(y), static_cast<std::size_t>(x)});
        if (found == placed.end()) return;
        std::erase(candidates, found->second);
      };
      neighbour(-24, 0);
      neighbour(0, -24);
      neighbour(-24, -24);
      neighbour(-24, 24);
      if (candidates.empty()) candidates.assign(1, 0);

      tile.filled_offsets.clear();
      for (std::size_t r = 0; r < 32; ++r) {
        for (std::size_t c = 0; c < 32; ++c) {
          const std::size_t p = (ty + r) * w + tx + c;
          const std::size_t o = r * 32 + c;
          tile_filled[o] = filled[p];
          tile.canvas[o] = canvas[p];
          if (filled[p] != 0) tile.filled_offsets.push_back(static_cast<std::uint16_t>(o));
        }
      }
      const bool overlap = !tile.filled_offsets.empty();
      for (std::size_t q = 0; q < 4; ++q) {
        BedColour sum{};
        for (std::size_t r = 0; r < 16; ++r) {
          for (std::size_t c = 0; c < 16; ++c) {
            const BedColour& g = guide[(ty + (q / 2) * 16 + r) * w + tx + (q % 2) * 16 + c];
            for (std::size_t k = 0; k < 3; ++k) sum[k] += g[k];
          }
        }
        for (std::size_t k = 0; k < 3; ++k) tile.guide_means[q][k] = sum[k] * (1.0f / 256.0f);
      }

      costs.resize(candidates.size());
      float best = std::numeric_limits<float>::infinity();
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::size_t p = candidates[i];
        costs[i] = candidate_cost(patches.subspan(p * kExemplarPixels, kExemplarPixels),
                                  std::span<const BedColour, 4>(quadrants.data() + p * 4, 4), tile);
        if (costs[i] < best) best = costs[i];
      }
      const float threshold = best * 1.15f + 0.001f;
      near_best.clear();
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (costs[i] <= threshold) near_best.push_back(candidates[i]);
      }
      const auto pick = static_cast<std::size_t>(next_below(rng, near_best.size()));
      // Only NaN costs everywhere leave the list empty; the first candidate stands in.
      const std::size_t chosen = near_best.empty() ? candidates.front() : near_best[pick];
      const std::span<const BedRgb8> patch = patches.subspan(chosen * kExemplarPixels, kExemplarPixels);

      tile_mask.fill(1);
      if (overlap) {
        for (std::size_t o = 0; o < kExemplarPixels; ++o) error[o] = quilt_error(patch[o], tile.canvas[o]);
        bool left = false;
        bool top = false;
        for (std::size_t r = 0; r < 32; ++r) {
          for (std::size_t c = 0; c < 32; ++c) {
            if (tile_filled[r * 32 + c] == 0) continue;
            left = left || c < 8;
            top = top || r < 8;
          }
        }
        if (tx != 0 && left) {
          for (std::size_t r = 0; r < 32; ++r) {
            for (std::size_t c = 0; c < 8; ++c) band[r * 8 + c] = tile_filled[r * 32 + c] != 0 ? error[r * 32 + c] : 0.0f;
          }
          const auto cut = min_error_cut(band);
          for (std::size_t r = 0; r < 32; ++r) {
            for (std::size_t c = 0; c < 8; ++c) tile_mask[r * 32 + c] &= cut[r * 8 + c];
          }
        }
        if (ty != 0 && top) {
          for (std::size_t c = 0; c < 32; ++c) {
            for (std::size_t r = 0; r < 8; ++r) band[c * 8 + r] = tile_filled[r * 32 + c] != 0 ? error[r * 32 + c] : 0.0f;
          }
          const auto cut = min_error_cut(band);
          for (std::size_t c = 0; c < 32; ++c) {
            for (std::size_t r = 0; r < 8; ++r) tile_mask[r * 32 + c] &= cut[c * 8 + r];
          }
        }
      }
      for (std::size_t r = 0; r < 32; ++r) {
        for (std::size_t c = 0; c < 32; ++c) {
          const std::size_t o = r * 32 + c;
          if (tile_filled[o] != 0 && tile_mask[o] == 0) continue;
          const std::size_t p = (ty + r) * w + tx + c;
          canvas[p] = quilt_colour(patch[o]);
          filled[p] = 1;
        }
      }
      placed[{ty, tx}] = chosen;
    }
  }
  return canvas;
}

}  // namespace tamarack::view
