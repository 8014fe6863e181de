#pragma once
// The water shader's 400-byte uniform block (group 3, binding 0): 25 vectors of four f32 filled
// from the map's [water] settings, its size, wobble and light colour, the size of a cell in render
// space and whether the output surface is sRGB. The frame update rewrites the time-dependent parts.

#include <array>
#include <cstdint>

#include "tamarack/conf/map_look_settings.hpp"
#include "tamarack/render/gpu/types.hpp"
#include "tamarack/render/mesh.hpp"

namespace tamarack::render::water {

using WaterVec4 = std::array<float, 4>;

struct WaterUniforms {
  WaterVec4 grid{};
  WaterVec4 wobble{};
  WaterVec4 phase{};
  WaterVec4 absorb{};
  WaterVec4 water_color{};
  WaterVec4 surface{};
  WaterVec4 light{};
  WaterVec4 light_color{};
  WaterVec4 falloff{};
  WaterVec4 extinction{};
  WaterVec4 backscatter{};
  WaterVec4 particle{};
  WaterVec4 refraction{};
  WaterVec4 ripple{};
  WaterVec4 wet{};
  WaterVec4 fft{};
  std::array<WaterVec4, 3> cascades{};
  WaterVec4 gust{};
  WaterVec4 spectrum{};
  WaterVec4 fetch{};
  WaterVec4 glint{};
  WaterVec4 reflection{};
  WaterVec4 reflection_extra{};
};
static_assert(sizeof(WaterUniforms) == 400, "the shader reads 25 unpadded vectors");

// The map's size in cells and its light colour (65535 is full intensity).
struct WaterMapLook {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::array<std::uint16_t, 3> light_color{};
};

// Fills every component and logs the map's wobble at info level.
WaterUniforms fill_water_uniforms(const WaterMapLook& map, float cell_size, const MediaWobble& wobble,
                                  const conf::WaterSettings& settings, gpu::TextureFormat surface_format);

// The block as uploaded.
std::array<std::uint8_t, sizeof(WaterUniforms)> water_uniform_bytes(const WaterUniforms& block);

}  // namespace tamarack::render::water
