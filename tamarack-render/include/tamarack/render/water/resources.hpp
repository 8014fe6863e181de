#pragma once
// The enhanced water of one loaded map: `WaterShading` owns every GPU resource of the water draw
// (floor heights, cell colour and light, fetch, sub-band variance table, the three layer targets,
// the uniform block and its buffer, the bind groups and pipelines) and the optional ripples, wind
// waves and shelter worker. Made once per map, dropped with the map's world.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/conf/map_look_settings.hpp"
#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/pipeline.hpp"
#include "tamarack/render/water/bindings.hpp"
#include "tamarack/render/water/fft.hpp"
#include "tamarack/render/water/pipelines.hpp"
#include "tamarack/render/water/ripples.hpp"
#include "tamarack/render/water/shelter.hpp"
#include "tamarack/render/water/uniforms.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/view/water/grid.hpp"
#include "tamarack/view/water/wind_ripples.hpp"

namespace tamarack::render::water {

// The water's own copy of the terrain sorted by its relation to the water.
struct WaterGeometry {
  std::optional<gpu::Buffer> lowered_terrain;  // "Water Lowered Terrain": every vertex at its ground
  std::uint64_t lowered_bytes = 0;
  std::optional<gpu::Buffer> full_grid;  // "Water Full Grid Indices": media, near-water dry, other dry
  std::uint32_t media_end = 0;
  std::uint32_t near_end = 0;
  std::uint32_t full_total = 0;
  std::optional<gpu::Buffer> detail_near;  // "Water Detail Near Indices": media, then near-water dry
  std::uint32_t near_media_count = 0;
  std::uint32_t near_total = 0;
  bool full_grid_valid = false;
  std::uint64_t hash = 0;
};

// The frame clock and the gust patches' drift.
struct WaterClock {
  bool has_time = false;
  double previous = 0.0;  // game seconds
  double gust_speed = 0.0;
  double gust_patch = 0.001;  // gust_scale, at least 0.001
  std::array<double, 2> drift{};  // each in [0, 4096)
};

struct WaterSpectrumCache {
  bool valid = false;
  float wind_speed = 0.0f;
  float developed_peak = 0.0f;
  float amplitude = 0.0f;
};

// The settings later steps read.
struct WaterSettingCopies {
  double ripple_min_wavelength = 0.0;
  double color_radius = 0.0;
  double specular = 0.0;
  double light_fit_min_r2 = 0.0;
  std::optional<std::array<double, 2>> light_fallback;
  bool light_direction_set = false;
  bool physical = false;
  bool color_mode_map = false;
};

// The three screen-size layers (reflections, submerged colour, submerged height).
struct WaterLayers {
  std::array<gpu::Texture, 3> targets;  // "Water Layer"
  std::array<gpu::TextureView, 3> views;
  std::array<std::uint32_t, 2> size{};  // 0 × 0 until first sized
  // A second reference to the reflections target, kept only with `physical`: the layers are drawn
  // and follow the frame's size only when it is present.
  std::optional<gpu::Texture> handle;
};

struct WaterShading {
  std::uint32_t grid_width = 0;  // vertices: W + 1
  std::uint32_t grid_height = 0;
  gpu::TextureFormat color_format = gpu::TextureFormat::Rgba8UnormSrgb;
  gpu::Texture floor_heights;  // "Water Floor Heights"
  gpu::TextureView floor_view;
  gpu::Texture smooth_floor;  // "Water Smooth Floor Heights"
  gpu::TextureView smooth_floor_view;
  gpu::Sampler clamp_linear;  // "Water Clamp Linear Sampler"
  gpu::Texture map_colours;   // "Water Map Colours"
  gpu::TextureView map_colours_view;
  gpu::Texture cell_light;  // "Water Cell Light"
  gpu::TextureView cell_light_view;

  WaterUniforms uniforms;  // the CPU copy, written whole
  gpu::Buffer uniform_buffer;  // "Water Uniforms"

  std::optional<WaterRipples> ripples;
  gpu::Texture ripples_still;  // "Water Ripples Still"
  gpu::TextureView ripples_still_view;

  std::optional<WaterFft> fft;
  std::optional<gpu::Texture> waves_unused;  // "Water Waves Unused", only without wind ripples
  gpu::TextureView waves_view;               // 2D array
  gpu::Sampler wave_sampler;                 // "Water Wave Sampler"

  gpu::Texture fetch;  // "Water Fetch"
  gpu::TextureView fetch_view;
  gpu::Texture sub_band;  // "Water Sub-Band Variance LUT"
  gpu::TextureView sub_band_view;
  std::optional<WaterShelterState> shelter;

  WaterLayers layers;

  std::shared_ptr<WaterBindGroupResources> bind_resources;
  gpu::BindGroupLayout layout;  // "Water Bind Group Layout"
  std::array<gpu::BindGroup, 2> bind_groups;  // one per ripple ping-pong state

  std::optional<WaterPipelines> pipelines;
  std::optional<WaterCategory4Pipelines> category4;

  WaterGeometry geometry;
  WaterClock clock;
  std::optional<view::WindRippleState> wind;  // with wind ripples only
  WaterSpectrumCache spectrum;
  WaterSettingCopies settings;
  double meters_per_cell = 0.0;
  float cell_size = 1.0f;  // render units per cell
  MediaWobble wobble;
  std::uint32_t media_flags = 0;
};

inline constexpr std::uint32_t kWaterSubBandEntries = 256;

WaterSettingCopies water_setting_copies(const conf::WaterSettings& settings);

// What a map gives the water beyond its mesh: s, the media options, and the mesh's light colour.
struct WaterMapInputs {
  float cell_size = 1.0f;
  TerrainMediaOptions media;
  std::array<std::uint16_t, 3> light_color{};
};

// Creates every resource, uploads the floor heights, the initial fetch and the block, and starts
// the workers that the settings ask for. `billboard` supplies the layouts of the sprite pipelines
// drawn into the layers (with `physical`); the caller follows with the geometry build.
WaterShading create_water_resources(gpu::Device& device, gpu::Queue& queue, const TerrainPipelines& scene,
                                    const tag::Mesh& mesh, const WaterMapInputs& map,
                                    const conf::WaterSettings& settings, gpu::TextureFormat color_format,
                                    const WaterBillboardContext* billboard);

// The bed heights upsampled by 4 with Catmull-Rom weights, rows then columns, as half floats:
// (4·(width − 1) + 1) × (4·(height − 1) + 1) values, all zero when fewer than width · height
// texels are given.
std::vector<std::uint16_t> smooth_floor_heights(std::uint32_t width, std::uint32_t height,
                                                std::span<const view::WaterGridVertex> texels);

// Rewrites both floor textures from a fresh floor grid of the record's size; another size does
// nothing.
void upload_water_floor_heights(WaterShading& shading, gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
                                std::span<const view::WaterGridVertex> texels);

// The wobble phase of `tick`; the block is written only when it moved.
void update_water_time(WaterShading& shading, gpu::Queue& queue, std::uint32_t tick);

// The slope variance of the spectrum beyond the finest cascade: six midpoints in ln k over
// [118.27172, 4·k_hi]; 0 when that range is empty.
float sub_band_variance(float developed_peak, float k_hi, float amplitude);

// The 256 half-float entries of the sub-band variance table over fetches 0 … 256 m.
std::vector<std::uint16_t> sub_band_variance_table(float wind_speed, float developed_peak, float k_hi,
                                                   float amplitude);

// Writes the whole block to "Water Uniforms".
void write_water_uniforms(WaterShading& shading, gpu::Queue& queue);

// Rebuilds both bind groups from the shared resources.
void rebuild_water_bind_groups(WaterShading& shading, gpu::Device& device);

// The bind group of the ripple simulation's current state (state 0 without a simulation).
const gpu::BindGroup& current_water_bind_group(const WaterShading& shading);

}  // namespace tamarack::render::water
