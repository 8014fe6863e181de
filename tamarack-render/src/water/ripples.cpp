#include "tamarack/render/water/ripples.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tamarack/common/log.hpp"

#include "water_ripples_fs_ripple.h"
#include "water_ripples_vs_ripple.h"

namespace tamarack::render::water {

namespace {

constexpr std::string_view kRippleLogTarget = "tamarack_render::water::ripples";
constexpr float kStepSeconds = 1.0f / 60.0f;
constexpr float kCourantCap = 0.45f;

bool vertex_has_water(const view::WaterGridVertex& v) { return v.wet > 0.5f && v.water > v.floor; }

std::span<const std::uint8_t> uniform_bytes(const RippleUniforms& u) {
  return {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)};
}

// The grid point of a render-space position.
std::array<float, 2> grid_point(const RippleGridMapping& m, float x, float z) {
  return {(m.origin_x - x) / m.cell_size, (z + m.origin_z) / m.cell_size};
}

// True when the disturbance lies over a water vertex and not far above its surface.
bool disturbs_water(const WaterRipples& r, const RippleDisturbance& d) {
  const auto [col, row] = grid_point(r.mapping, d.x, d.z);
  // Written so that NaN fails too.
  if (!(col >= 0.0f && row >= 0.0f)) return false;
  if (!(col <= static_cast<float>(r.grid_width - 1) && row <= static_cast<float>(r.grid_height - 1))) return false;
  const auto c = static_cast<std::size_t>(std::lround(col));
  const auto w = static_cast<std::size_t>(std::lround(row));
  const view::WaterGridVertex& v = r.floor[w * r.grid_width + c];
  return vertex_has_water(v) && d.y <= v.water + 0.25f * r.mapping.cell_size;
}

void file_disturbance(WaterRipples& r, const RippleDisturbance& d) {
  for (RippleDisturbance& p : r.pending) {
    const float dx = p.x - d.x;
    const float dz = p.z - d.z;
    const float reach = std::min(p.radius, d.radius) * 0.5f * r.mapping.cell_size;
    if (std::sqrt(dx * dx + dz * dz) < reach) {
      p.amount += d.amount;
      p.x = d.x;
      p.y = d.y;
      p.z = d.z;
      return;
    }
  }
  if (r.pending.size() < kRippleMaxPending) r.pending.push_back(d);
}

}  // namespace

std::optional<RippleRegion> ripple_region(std::span<const view::WaterGridVertex> floor, std::uint32_t grid_width,
                                          std::uint32_t grid_height) {
  if (grid_width == 0 || grid_height == 0) return std::nullopt;
  const std::uint64_t count = static_cast<std::uint64_t>(grid_width) * grid_height;
  if (floor.size() < count) return std::nullopt;
  std::uint32_t min_col = grid_width, max_col = 0, min_row = grid_height, max_row = 0;
  bool any = false;
  for (std::uint32_t row = 0; row < grid_height; ++row) {
    for (std::uint32_t col = 0; col < grid_width; ++col) {
      if (!vertex_has_water(floor[static_cast<std::size_t>(row) * grid_width + col])) continue;
      any = true;
      min_col = std::min(min_col, col);
      max_col = std::max(max_col, col);
      min_row = std::min(min_row, row);
      max_row = std::max(max_row, row);
    }
  }
  if (!any) return std::nullopt;
  RippleRegion r;
  r.col0 = min_col > 0 ? min_col - 1 : 0;
  r.col1 = std::min(max_col + 1, grid_width - 1);
  r.row0 = min_row > 0 ? min_row - 1 : 0;
  r.row1 = std::min(max_row + 1, grid_height - 1);
  const std::uint32_t span_x = std::max(r.col1 - r.col0, 1u);
  const std::uint32_t span_y = std::max(r.row1 - r.row0, 1u);
  const std::uint32_t n = std::max(span_x, span_y);
  r.texels_per_cell = n <= 1024 ? std::min(1024u / n, 8u) : 1u;
  r.width = span_x * r.texels_per_cell;
  r.height = span_y * r.texels_per_cell;
  return r;
}

std::array<float, 4> ripple_wave_constants(const RippleGridMapping& mapping, double meters_per_cell,
                                           std::uint32_t texels_per_cell, double damping) {
  const double metres_per_unit = meters_per_cell / static_cast<double>(mapping.cell_size);
  const double metres_per_texel = meters_per_cell / static_cast<double>(texels_per_cell);
  double courant = 9.81 * metres_per_unit * (1.0 / 60.0) * (1.0 / 60.0) / (metres_per_texel * metres_per_texel);
  // A scale that is not a positive number leaves the water still rather than spreading NaN.
  if (!std::isfinite(courant) || !(courant > 0.0)) courant = 0.0;
  const double kept = std::pow(1.0 - std::clamp(std::isnan(damping) ? 0.0 : damping, 0.0, 1.0), 1.0 / 60.0);
  return {static_cast<float>(courant), kCourantCap, static_cast<float>(kept), 0.0f};
}

std::optional<WaterRipples> create_water_ripples(gpu::Device& device, gpu::Queue& queue,
                                                 const gpu::TextureView& floor_view, std::uint32_t grid_width,
                                                 std::uint32_t grid_height,
                                                 std::span<const view::WaterGridVertex> floor,
                                                 const RippleGridMapping& mapping, double meters_per_cell,
                                                 double ripple_strength, double ripple_damping) {
  const std::optional<RippleRegion> region = ripple_region(floor, grid_width, grid_height);
  if (!region) return std::nullopt;
  common::log::info(kRippleLogTarget,
                    "--water enhanced ripples: cells {}..{} x {}..{}, {} texels per cell, {} x {} texels", region->col0,
                    region->col1, region->row0, region->row1, region->texels_per_cell, region->width, region->height);

  WaterRipples r;
  r.region = *region;
  const char* names[2] = {"Water Ripples A", "Water Ripples B"};
  for (std::size_t i = 0; i < 2; ++i) {
    gpu::TextureDescriptor t;
    t.label = names[i];
    t.size = {region->width, region->height, 1};
    t.format = gpu::TextureFormat::Rg16Float;
    t.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
    r.textures[i] = device.create_texture(t);
    r.views[i] = r.textures[i].create_view();
  }
  r.uniforms.region = {static_cast<float>(region->col0), static_cast<float>(region->row0),
                       static_cast<float>(region->texels_per_cell), 0.0f};
  r.uniforms.wave = ripple_wave_constants(mapping, meters_per_cell, region->texels_per_cell, ripple_damping);
  for (auto& buffer : r.uniform_buffers) {
    buffer = device.create_buffer_init(
        {"Water Ripple Uniforms", sizeof(RippleUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst},
        uniform_bytes(r.uniforms));
  }
  using gpu::BindGroupLayoutEntry;
  r.layout = device.create_bind_group_layout(
      {"Water Ripple Layout",
       {BindGroupLayoutEntry::uniform(0, gpu::ShaderStage::Fragment),
        BindGroupLayoutEntry::sampled_texture(1, gpu::ShaderStage::Fragment, gpu::TextureSampleType::UnfilterableFloat),
        BindGroupLayoutEntry::sampled_texture(2, gpu::ShaderStage::Fragment, gpu::TextureSampleType::UnfilterableFloat)}});
  for (std::size_t state = 0; state < 2; ++state) {
    for (std::size_t buffer = 0; buffer < 2; ++buffer) {
      r.bind_groups[2 * state + buffer] = device.create_bind_group(
          {"Water Ripple Bind Group",
           r.layout,
           {{0, gpu::BufferBinding{r.uniform_buffers[buffer], 0, std::nullopt}}, {1, r.views[state]}, {2, floor_view}}});
    }
  }
  const gpu::ShaderModule module =
      device.create_shader_module({"Water Ripples WGSL", {water_ripples_vs_ripple, water_ripples_fs_ripple}, {}});
  gpu::RenderPipelineDescriptor d;
  d.label = "Water Ripple Pipeline";
  d.layout = device.create_pipeline_layout({"Water Ripple Pipeline Layout", {r.layout}});
  d.vertex = {module, "vs_ripple", {}, {}};
  d.primitive = {gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw, gpu::CullMode::None};
  d.multisample = {1, 0xFFFFFFFFu, false};
  d.fragment = gpu::FragmentState{
      module, "fs_ripple", {}, {gpu::ColorTargetState{gpu::TextureFormat::Rg16Float, std::nullopt, gpu::ColorWrite::All}}};
  r.pipeline = device.create_render_pipeline(d);
  (void)queue;  // the buffers are made with their contents; the textures start at zero

  r.grid_width = grid_width;
  r.grid_height = grid_height;
  r.mapping = mapping;
  r.strength = static_cast<float>(ripple_strength);
  r.floor.assign(floor.begin(), floor.begin() + static_cast<std::ptrdiff_t>(grid_width) * grid_height);
  return r;
}

std::uint32_t plan_water_ripple_steps(WaterRipples& r, float dt, std::span<const RippleDisturbance> disturbances) {
  if (!disturbances.empty() && common::log::enabled(common::log::Level::Trace, kRippleLogTarget)) {
    const std::size_t wet = static_cast<std::size_t>(
        std::count_if(disturbances.begin(), disturbances.end(), [&](const auto& d) { return disturbs_water(r, d); }));
    const RippleDisturbance& e = disturbances.front();
    common::log::trace(kRippleLogTarget, "water ripples: {} offered, {} in the water, e.g. ({}, {}, {}) amount {} radius {}",
                       disturbances.size(), wet, e.x, e.y, e.z, e.amount, e.radius);
  }
  for (const RippleDisturbance& d : disturbances) {
    if (disturbs_water(r, d)) file_disturbance(r, d);
  }

  const float elapsed = std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
  r.accumulator = std::min(elapsed + r.accumulator, kRippleMaxStepsPerFrame * kStepSeconds);
  const auto steps = static_cast<std::uint32_t>(std::floor(60.0f * r.accumulator));
  if (steps == 0) return 0;
  r.accumulator -= static_cast<float>(steps) / 60.0f;

  std::stable_sort(r.pending.begin(), r.pending.end(),
                   [](const RippleDisturbance& a, const RippleDisturbance& b) { return std::abs(a.amount) > std::abs(b.amount); });
  const std::size_t used = std::min(r.pending.size(), kRippleMaxPerStep);
  r.uniforms.disturbances = {};
  for (std::size_t i = 0; i < used; ++i) {
    const RippleDisturbance& d = r.pending[i];
    const auto [col, row] = grid_point(r.mapping, d.x, d.z);
    r.uniforms.disturbances[i] = {col, row, d.amount * r.strength, d.radius};
  }
  r.uniforms.count = {static_cast<std::uint32_t>(used), 0, 0, 0};
  if (!r.pending.empty()) {
    common::log::debug(kRippleLogTarget, "water ripples: {} disturbances, {} steps", r.pending.size(), steps);
  }
  r.pending.clear();
  return steps;
}

void step_water_ripples(WaterRipples& r, gpu::Queue& queue, gpu::CommandEncoder& encoder, float dt,
                        std::span<const RippleDisturbance> disturbances) {
  const std::uint32_t steps = plan_water_ripple_steps(r, dt, disturbances);
  if (steps == 0) return;
  queue.write_buffer(r.uniform_buffers[0], 0, uniform_bytes(r.uniforms));
  for (std::uint32_t i = 0; i < steps; ++i) {
    gpu::RenderPassColorAttachment target;
    target.view = r.views[1 - r.state];
    target.load = gpu::LoadOp::Clear;
    target.store = gpu::StoreOp::Store;
    target.clear_value = {0.0, 0.0, 0.0, 0.0};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({"Water Ripple Step", {target}, std::nullopt});
    pass.set_pipeline(r.pipeline);
    pass.set_bind_group(0, r.bind_groups[2 * r.state + (i == 0 ? 0 : 1)]);
    pass.draw(3, 1, 0, 0);
    pass.end();
    r.state ^= 1u;
  }
}

const gpu::TextureView& current_ripple_view(const WaterRipples& r) { return r.views[r.state]; }

}  // namespace tamarack::render::water
