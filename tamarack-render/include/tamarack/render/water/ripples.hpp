#pragma once
// Interactive ripples: the 2D wave equation on a heightfield over the map's water, stepped on the
// GPU 60 times a second at the shallow-water speed of the local depth. Ping-pong textures hold
// (height now, height a step before); what moves in the water disturbs it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/view/water/grid.hpp"

namespace tamarack::render::water {

inline constexpr std::size_t kRippleMaxPending = 128;
inline constexpr std::size_t kRippleMaxPerStep = 32;
inline constexpr std::uint32_t kRippleMaxStepsPerFrame = 4;

// One disturbance of a frame: the render-space position of what disturbs the water, the height
// it adds (render units, before the strength setting) and its radius in cells.
struct RippleDisturbance {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float amount = 0.0f;
  float radius = 0.0f;
};

// The step shader's uniform block.
struct RippleUniforms {
  std::array<float, 4> region{};  // column and row of texel (0, 0)'s corner, texels per cell, 0
  std::array<float, 4> wave{};    // Courant number squared per unit depth, its cap, kept share, 0
  std::array<std::uint32_t, 4> count{};
  std::array<std::array<float, 4>, kRippleMaxPerStep> disturbances{};  // column, row, height, radius
};
static_assert(sizeof(RippleUniforms) == 560, "the step shader reads 35 vectors");

// The simulated part of the grid: the water vertices' bounding box widened by one vertex.
struct RippleRegion {
  std::uint32_t col0 = 0;
  std::uint32_t col1 = 0;
  std::uint32_t row0 = 0;
  std::uint32_t row1 = 0;
  std::uint32_t texels_per_cell = 0;
  std::uint32_t width = 0;   // texels
  std::uint32_t height = 0;  // texels
};

// The render-space to grid mapping of the water shader: column = (origin_x − x) / cell_size,
// row = (z + origin_z) / cell_size.
struct RippleGridMapping {
  float origin_x = 0.0f;
  float origin_z = 0.0f;
  float cell_size = 1.0f;
};

// Nothing when the grid is empty or no vertex has water. `floor` holds width × height vertices.
std::optional<RippleRegion> ripple_region(std::span<const view::WaterGridVertex> floor, std::uint32_t grid_width,
                                          std::uint32_t grid_height);

// wave.x, wave.y, wave.z of the block.
std::array<float, 4> ripple_wave_constants(const RippleGridMapping& mapping, double meters_per_cell,
                                           std::uint32_t texels_per_cell, double damping);

struct WaterRipples {
  std::vector<RippleDisturbance> pending;
  std::array<gpu::Texture, 2> textures;  // "Water Ripples A", "Water Ripples B"
  std::array<gpu::TextureView, 2> views;
  std::array<gpu::Buffer, 2> uniform_buffers;  // buffer 1 keeps no disturbances
  gpu::BindGroupLayout layout;                 // "Water Ripple Layout"
  std::array<gpu::BindGroup, 4> bind_groups;   // 2 × state + (0 first step, 1 later steps)
  gpu::RenderPipeline pipeline;                // "Water Ripple Pipeline"
  RippleUniforms uniforms;
  RippleRegion region;
  std::uint32_t state = 0;  // 0: A holds the newest heights, 1: B
  std::uint32_t grid_width = 0;
  std::uint32_t grid_height = 0;
  float accumulator = 0.0f;  // seconds not yet stepped
  RippleGridMapping mapping;
  float strength = 0.0f;
  std::vector<view::WaterGridVertex> floor;  // per grid vertex, to test disturbances
};

std::optional<WaterRipples> create_water_ripples(gpu::Device& device, gpu::Queue& queue,
                                                 const gpu::TextureView& floor_view, std::uint32_t grid_width,
                                                 std::uint32_t grid_height,
                                                 std::span<const view::WaterGridVertex> floor,
                                                 const RippleGridMapping& mapping, double meters_per_cell,
                                                 double ripple_strength, double ripple_damping);

// Takes the frame's disturbances and records this frame's steps ("Water Ripple Step" passes).
void step_water_ripples(WaterRipples& ripples, gpu::Queue& queue, gpu::CommandEncoder& encoder, float dt,
                        std::span<const RippleDisturbance> disturbances);

// The CPU half of a frame's step: files the disturbances, advances the clock and, when steps are
// due, fills the uniform image and clears the pending list. Returns how many steps to run.
std::uint32_t plan_water_ripple_steps(WaterRipples& ripples, float dt, std::span<const RippleDisturbance> disturbances);

// The view holding the newest heights.
const gpu::TextureView& current_ripple_view(const WaterRipples& ripples);

}  // namespace tamarack::render::water
