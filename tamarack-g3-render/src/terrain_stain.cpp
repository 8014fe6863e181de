#include "tamarack/g3_render/terrain_stain.hpp"

#include <algorithm>
#include <optional>

namespace tamarack::g3_render {

namespace {

std::optional<PixelRect> clipped(const PixelRect& r, std::uint32_t width, std::uint32_t height) noexcept {
  if (r.empty() || r.x >= width || r.y >= height) return std::nullopt;
  const auto right = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{r.x} + r.width, width));
  const auto bottom = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{r.y} + r.height, height));
  return PixelRect{r.x, r.y, right - r.x, bottom - r.y};
}

PixelRect united(const PixelRect& a, const PixelRect& b) noexcept {
  if (a.empty()) return b;
  const std::uint32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const std::uint32_t right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

}  // namespace

void coalesce_stain_rects(StainUploadState& state, std::span<const PixelRect> changes, std::uint32_t width,
                          std::uint32_t height) {
  state.regions.clear();
  if (width == 0 || height == 0) return;
  std::size_t kept = 0;
  PixelRect only;
  for (const PixelRect& r : changes) {
    if (const auto c = clipped(r, width, height)) {
      only = *c;
      ++kept;
    }
  }
  if (kept == 0) return;
  if (kept == 1) {
    state.regions.push_back(only);
    return;
  }
  const std::uint32_t columns = (width + kStainTile - 1) / kStainTile;
  const std::uint32_t rows = (height + kStainTile - 1) / kStainTile;
  if (state.tile_columns != columns || state.tiles.size() != std::size_t{columns} * rows) {
    state.tiles.assign(std::size_t{columns} * rows, PixelRect{});
    state.tile_columns = columns;
  } else {
    for (const std::uint32_t t : state.touched) state.tiles[t] = PixelRect{};
  }
  state.touched.clear();
  for (const PixelRect& r : changes) {
    const auto c = clipped(r, width, height);
    if (!c) continue;
    for (std::uint32_t ty = c->y / kStainTile; ty <= (c->y + c->height - 1) / kStainTile; ++ty) {
      for (std::uint32_t tx = c->x / kStainTile; tx <= (c->x + c->width - 1) / kStainTile; ++tx) {
        const std::uint32_t left = std::max(c->x, tx * kStainTile);
        const std::uint32_t top = std::max(c->y, ty * kStainTile);
        const std::uint32_t right = std::min(c->x + c->width, (tx + 1) * kStainTile);
        const std::uint32_t bottom = std::min(c->y + c->height, (ty + 1) * kStainTile);
        const std::uint32_t t = ty * columns + tx;
        if (state.tiles[t].empty()) state.touched.push_back(t);
        state.tiles[t] = united(state.tiles[t], {left, top, right - left, bottom - top});
      }
    }
  }
  // Tile row, then tile column: the tile numbers' own order.
  std::sort(state.touched.begin(), state.touched.end());
  for (const std::uint32_t t : state.touched) state.regions.push_back(state.tiles[t]);
}

void copy_stain_rect(const StainImage& image, const PixelRect& region, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const auto c = clipped(region, image.width, image.height);
  if (!c || image.rgba.size() / 4 / image.width < image.height) return;
  bytes.reserve(std::size_t{c->width} * c->height * 4);
  for (std::uint32_t j = 0; j < c->height; ++j) {
    const auto row = image.rgba.subspan((std::size_t{c->y + j} * image.width + c->x) * 4, std::size_t{c->width} * 4);
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
}

void upload_stain_regions(StainUploadState& state, const StainImage& image, std::span<const PixelRect> changes,
                          const render::LandscapeTexture& texture, render::gpu::Queue& queue) {
  coalesce_stain_rects(state, changes, image.width, image.height);
  for (const PixelRect& region : state.regions) {
    copy_stain_rect(image, region, state.scratch);
    if (!state.scratch.empty()) render::write_landscape_region(texture, queue, region, state.scratch);
  }
}

}  // namespace tamarack::g3_render
