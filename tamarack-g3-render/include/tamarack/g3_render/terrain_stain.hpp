#pragma once
// The third game keeps its terrain stains in a picture the size of the terrain texture and
// sends only what changed: a frame's changed rectangles become upload regions (one rectangle as
// it is, several merged per 64 x 64 tile) whose texels are copied into the texture.

#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/render/pipeline.hpp"
#include "tamarack/view/landscape.hpp"

namespace tamarack::g3_render {

using view::PixelRect;

inline constexpr std::uint32_t kStainTile = 64;

// The stain picture: width x height RGBA8 texels, rows packed.
struct StainImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// Kept between frames so that its storage is reused.
struct StainUploadState {
  std::vector<PixelRect> regions;     // the current call's upload regions
  std::vector<std::uint8_t> scratch;  // one region's texels
  // The tile map: the box of each tile's parts (empty when untouched) and the touched tiles.
  std::vector<PixelRect> tiles;
  std::vector<std::uint32_t> touched;
  std::uint32_t tile_columns = 0;
};

// Fills state.regions from the changed rectangles, each clipped to the image first (empty ones
// and ones starting outside are dropped).
void coalesce_stain_rects(StainUploadState& state, std::span<const PixelRect> changes, std::uint32_t width,
                          std::uint32_t height);
// The region's rows of the image, clipped to it, 4 bytes a texel; empty when nothing is left.
void copy_stain_rect(const StainImage& image, const PixelRect& region, std::vector<std::uint8_t>& bytes);
// Writes the changed parts of the image into the terrain texture.
void upload_stain_regions(StainUploadState& state, const StainImage& image, std::span<const PixelRect> changes,
                          const render::LandscapeTexture& texture, render::gpu::Queue& queue);

}  // namespace tamarack::g3_render
