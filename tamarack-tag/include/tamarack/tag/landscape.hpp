#pragma once
// Landscape collections: a map's ground picture stored as a collection whose bitmaps are
// 256 x 256 blocks, a colour block and a shading block per submesh of the map's mesh. The decoder
// assembles them into two whole-map planes; the shading table gives each (level, colour) pair
// its blended colour.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::tag {

inline constexpr std::uint32_t kLandscapeBlockSize = 256;  // pixels per side of one section
inline constexpr std::uint32_t kLandscapeMaxSections = 4000;
inline constexpr std::uint64_t kLandscapeMaxSubmeshes = 2000;
inline constexpr std::uint32_t kLandscapeLevels = 256;

struct LandscapeCollection {
  std::vector<std::uint8_t> pixels;   // colour indices, width x height; 0 where no block
  std::vector<std::uint8_t> shading;  // shading levels, width x height; 255 where no block
  std::vector<Rgb16> colours;         // at most 256; their count is the size
  std::optional<std::array<std::uint8_t, 256>> remap;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct LandscapeShadingParams {
  std::uint32_t split = 0;  // 16.16 fraction of the level range where dark turns to light
  std::int16_t dark_intensity = 0;
  std::int16_t light_intensity = 0;
  Rgb16 dark_colour{};
  Rgb16 light_colour{};
};

CommonResult<LandscapeCollection> decode_landscape_collection(common::Bytes bytes, std::uint32_t submesh_width,
                                                              std::uint32_t submesh_height);

// Absolute offsets of the sections' pixel data.
std::vector<std::uint64_t> landscape_section_offsets(common::Bytes bytes, std::uint32_t section_count,
                                                     std::uint32_t table_offset);

// levels x 256 colours: entry level * 256 + colour index.
std::vector<Rgb16> landscape_shading_table(std::uint32_t levels, std::span<const Rgb16> colours, std::size_t colour_count,
                                           const LandscapeShadingParams& params);

// Three bytes (the high bytes) per colour.
std::vector<std::uint8_t> landscape_colours_rgb8(std::span<const Rgb16> colours);

}  // namespace tamarack::tag
