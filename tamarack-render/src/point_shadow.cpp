#include "tamarack/render/point_shadow.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/render/model.hpp"
#include "tamarack/render/pipeline.hpp"
#include "tamarack/tag/map_query.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/view/billboard.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <vector>

#include "point_shadow_fs_billboard.h"
#include "point_shadow_fs_billboard_multi.h"
#include "point_shadow_vs_billboard.h"
#include "point_shadow_vs_billboard_multi.h"
#include "point_shadow_vs_model.h"
#include "point_shadow_vs_terrain.h"

namespace tamarack::render {

PointLightShadowUniforms default_point_light_shadow_uniforms() {
  PointLightShadowUniforms u;
  u.atlas_info = {0, kShadowAtlasWidth, kShadowAtlasHeight, kShadowFaceSize};
  u.proj = {kShadowHorizontalScale, kShadowVerticalScale, 1.0f / static_cast<float>(kShadowAtlasWidth),
            1.0f / static_cast<float>(kShadowAtlasHeight)};
  for (auto& light : u.lights) {
    light.origin_near = {0.0f, 0.0f, 0.0f, kShadowNearPlane};
    light.far_bias_strength = {1.0f, kShadowDepthBias, 0.0f, 0.0f};
  }
  for (auto& entry : u.light_slots) entry = {kShadowNoSlot, kShadowNoSlot, kShadowNoSlot, kShadowNoSlot};
  return u;
}

gpu::SamplerDescriptor point_shadow_comparison_sampler(std::string label) {
  gpu::SamplerDescriptor d;
  d.label = std::move(label);
  d.mag_filter = gpu::FilterMode::Linear;
  d.min_filter = gpu::FilterMode::Linear;
  d.mipmap_filter = gpu::FilterMode::Nearest;
  d.lod_min_clamp = 0.0f;
  d.lod_max_clamp = 32.0f;
  d.compare = gpu::CompareFunction::LessEqual;
  d.anisotropy_clamp = 1;
  return d;
}

DefaultPointShadowResources create_default_point_shadow_resources(gpu::Device& device) {
  DefaultPointShadowResources r;
  const PointLightShadowUniforms block = default_point_light_shadow_uniforms();
  std::vector<std::uint8_t> bytes(sizeof(block));
  std::memcpy(bytes.data(), &block, sizeof(block));
  r.uniform_buffer = device.create_buffer_init(
      {"Default Point Shadow Uniform Buffer", 0, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}, bytes);
  gpu::TextureDescriptor depth;
  depth.label = "Default 1x1 Point Shadow Depth Texture";
  depth.size = {1, 1, 1};
  depth.format = gpu::TextureFormat::Depth32Float;
  depth.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
  r.depth_texture = device.create_texture(depth);
  r.depth_view = r.depth_texture.create_view();
  r.sampler = device.create_sampler(point_shadow_comparison_sampler("Default Point Shadow Sampler"));
  return r;
}

// ---- light selection and face projection ----

namespace {

constexpr const char* kAtlasNotAllocated = "PointLightShadowAtlas must be allocated before use";
constexpr const char* kPipelinesNotInitialised = "PointLightShadowAtlas pipelines must be initialized before use";
constexpr float kShadowSlotShareDistanceSquared = 0.25f;

struct ShadowCandidate {
  std::size_t index = 0;
  float score = 0.0f;
};

bool casts_point_shadow(const PointLight& light) {
  const auto& p = light.pos;
  const auto& c = light.color;
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]) ||
      !std::isfinite(c[3])) {
    return false;
  }
  // fmax skips a NaN component.
  return p[3] > 0.5f && c[3] > 0.0f && std::fmax(std::fmax(c[0], c[1]), c[2]) > 0.0f;
}

float shadow_distance_squared(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Forward and lateral axes of the four faces in the horizontal plane, as (x, z).
constexpr std::array<std::array<float, 4>, 4> kShadowFaceAxes{{
    {1.0f, 0.0f, 0.0f, 1.0f},    // +X, lateral +Z
    {-1.0f, 0.0f, 0.0f, -1.0f},  // −X, lateral −Z
    {0.0f, 1.0f, -1.0f, 0.0f},   // +Z, lateral −X
    {0.0f, -1.0f, 1.0f, 0.0f},   // −Z, lateral +X
}};

}  // namespace

PointShadowFrame select_shadow_lights(std::span<const PointLight> lights, std::size_t light_count,
                                      const std::array<float, 3>& focus, std::size_t max_shadowed,
                                      const ShadowGroundHeight& ground) {
  PointShadowFrame frame;
  if (light_count == 0 || max_shadowed == 0) return frame;

  const std::size_t walked = std::min({light_count, lights.size(), std::size_t{kShadowCandidateLights}});
  std::vector<ShadowCandidate> candidates;
  for (std::size_t i = 0; i < walked; ++i) {
    const PointLight& light = lights[i];
    if (!casts_point_shadow(light)) continue;
    const float d2 = shadow_distance_squared({light.pos[0], light.pos[1], light.pos[2]}, focus);
    candidates.push_back({i, light.pos[3] * light.color[3] / (1.0f + 0.015f * d2)});
  }
  // Highest first as a total order of floats; the stable sort keeps ties in index order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const ShadowCandidate& a, const ShadowCandidate& b) {
    return std::strong_order(a.score, b.score) > 0;
  });

  const std::size_t slots = std::min<std::size_t>(max_shadowed, kMaxShadowedLights);
  PointLightShadowUniforms& u = frame.uniforms;
  for (const ShadowCandidate& candidate : candidates) {
    const PointLight& light = lights[candidate.index];
    const float radius = light.pos[3];
    std::array<float, 3> origin{light.pos[0], light.pos[1], light.pos[2]};
    const float height = ground ? ground(origin[0], origin[2]) : std::nanf("");
    if (std::isfinite(height)) origin[1] = std::max(origin[1], height + kShadowGroundLift);
    const float far = std::max(radius, kShadowSmallestFar);
    std::uint32_t& slot_entry = u.light_slots[candidate.index / 4][candidate.index % 4];

    auto shared = std::find_if(frame.lights.begin(), frame.lights.end(), [&](const ShadowedLight& chosen) {
      return shadow_distance_squared(chosen.origin, origin) <= kShadowSlotShareDistanceSquared;
    });
    if (shared != frame.lights.end()) {
      slot_entry = static_cast<std::uint32_t>(shared->slot);
      if (far > shared->far) {
        shared->far = far;
        shared->radius = radius;
        u.lights[shared->slot].far_bias_strength[0] = far;
      }
    } else if (frame.lights.size() < slots) {
      const std::uint64_t s = frame.lights.size();
      frame.lights.push_back({s, candidate.index, origin, kShadowNearPlane, far, radius});
      u.lights[s].origin_near = {origin[0], origin[1], origin[2], kShadowNearPlane};
      u.lights[s].far_bias_strength = {far, kShadowDepthBias, 1.0f, 0.0f};
      slot_entry = static_cast<std::uint32_t>(s);
    }
  }
  frame.shadow_count = frame.lights.size();
  u.atlas_info[0] = static_cast<std::uint32_t>(frame.shadow_count);
  return frame;
}

ShadowGroundHeight mesh_shadow_ground_height(const tag::Mesh& mesh) {
  const float half_width = static_cast<float>(mesh.cell_width) / 2.0f;
  const float half_height = static_cast<float>(mesh.cell_height) / 2.0f;
  return [&mesh, half_width, half_height](float x, float z) {
    return tag::mesh_surface_height(mesh, half_width - x, half_height + z);
  };
}

PointShadowFaceUniforms point_shadow_face_uniforms(const ShadowedLight& light, std::uint32_t face) {
  if (face >= kShadowFacesPerLight) common::broken_invariant("point shadow face out of range");
  const float near = std::max(light.near, 0.05f);
  const float far = std::fmax(light.far, near + 0.25f);  // fmax takes the second for a NaN far
  const float p = far / (far - near);
  const auto& [fx, fz, lx, lz] = kShadowFaceAxes[face];
  const auto& o = light.origin;
  const float h = kShadowHorizontalScale, v = kShadowVerticalScale;
  const float forward_o = fx * o[0] + fz * o[2];
  const float lateral_o = lx * o[0] + lz * o[2];
  // Rows: x = lateral·d / 1.04, y = d.y / 1.75, z = P (forward·d − n), w = forward·d, d = w − o.
  const std::array<std::array<float, 4>, 4> rows{{
      {lx / h, 0.0f, lz / h, -lateral_o / h},
      {0.0f, 1.0f / v, 0.0f, -o[1] / v},
      {p * fx, 0.0f, p * fz, -p * (forward_o + near)},
      {fx, 0.0f, fz, -forward_o},
  }};
  PointShadowFaceUniforms f;
  for (std::size_t col = 0; col < 4; ++col) {
    for (std::size_t row = 0; row < 4; ++row) f.light_view_proj[col * 4 + row] = rows[row][col];
  }
  f.light_origin_radius = {o[0], o[1], o[2], light.far};
  f.params = {light.near, kShadowAlphaCutoff, light.near, 0.0f};
  return f;
}

// ---- depth pipelines ----

PointShadowPipelines create_point_shadow_pipelines(gpu::Device& device) {
  using gpu::ShaderStage;
  PointShadowPipelines p;
  p.face_layout = device.create_bind_group_layout(
      {"Point Shadow Face Bind Group Layout",
       {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Vertex | ShaderStage::Fragment, true,
                                           sizeof(PointShadowFaceUniforms))}});
  p.empty_layout = device.create_bind_group_layout({"Point Shadow Empty Group Layout", {}});
  p.empty_group = device.create_bind_group({"Point Shadow Empty Group", p.empty_layout, {}});
  p.model_uniform_layout = device.create_bind_group_layout(
      {"Model Uniform Bind Group Layout", {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Vertex | ShaderStage::Fragment)}});
  // Layouts of the same structure as the sprite atlas's, so its bind groups bind here.
  const gpu::BindGroupLayout billboard_texture_layout = create_billboard_texture_layout(device);
  const gpu::BindGroupLayout multi_shard_layout = create_multi_shard_texture_layout(device);
  const gpu::ShaderModule module = device.create_shader_module(
      {"Point Shadow Depth Shader",
       {point_shadow_vs_terrain, point_shadow_vs_model, point_shadow_vs_billboard, point_shadow_fs_billboard},
       {}});
  const gpu::ShaderModule multi_module = device.create_shader_module(
      {"Point Shadow Depth Multi-Shard Shader", {point_shadow_vs_billboard_multi, point_shadow_fs_billboard_multi}, {}});
  const gpu::PipelineLayout terrain_layout =
      device.create_pipeline_layout({"Point Shadow Terrain Depth Layout", {p.face_layout}});
  const gpu::PipelineLayout model_layout = device.create_pipeline_layout(
      {"Point Shadow Model Depth Layout", {p.face_layout, p.empty_layout, p.model_uniform_layout}});
  const gpu::PipelineLayout single_layout =
      device.create_pipeline_layout({"Point Shadow Billboard Single Depth Layout", {p.face_layout, billboard_texture_layout}});
  const gpu::PipelineLayout multi_layout =
      device.create_pipeline_layout({"Point Shadow Billboard Multi Depth Layout", {p.face_layout, multi_shard_layout}});

  const auto depth_pipeline = [&](std::string label, const gpu::PipelineLayout& layout, const gpu::ShaderModule& shader,
                                  std::string entry, gpu::VertexBufferLayout buffer, bool cut_out) {
    gpu::RenderPipelineDescriptor d;
    d.label = std::move(label);
    d.layout = layout;
    d.vertex = {shader, std::move(entry), {}, {std::move(buffer)}};
    d.primitive = {gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw, gpu::CullMode::None};
    // Terrain and models carry a bias against acne on the receivers; sprites stand upright
    // facing the light and need none.
    const gpu::DepthBiasState bias = cut_out ? gpu::DepthBiasState{} : gpu::DepthBiasState{2, 1.5f, 0.0f};
    d.depth_stencil = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::Less, bias};
    if (cut_out) d.fragment = gpu::FragmentState{shader, "fs_billboard", {}, {}};
    return device.create_render_pipeline(d);
  };
  // The 24-byte terrain vertex and the 36-byte model vertex; only the position is read, so only
  // the position is fed.
  const auto position_only = [](std::uint64_t stride) {
    return gpu::VertexBufferLayout{stride, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}};
  };
  p.terrain = depth_pipeline("Point Shadow Terrain Depth Pipeline", terrain_layout, module, "vs_terrain",
                             position_only(sizeof(TerrainVertex)), false);
  p.model = depth_pipeline("Point Shadow Model Depth Pipeline", model_layout, module, "vs_model", position_only(36), false);
  // The frame's sprite instances, one quad of six vertices each.
  const gpu::VertexBufferLayout instances{sizeof(view::BillboardInstance),
                                          gpu::VertexStepMode::Instance,
                                          {{gpu::VertexFormat::Float32x3, 0, 0},
                                           {gpu::VertexFormat::Uint32, 12, 1},
                                           {gpu::VertexFormat::Float32x2, 16, 2},
                                           {gpu::VertexFormat::Float32x2, 24, 3},
                                           {gpu::VertexFormat::Float32x2, 32, 4},
                                           {gpu::VertexFormat::Float32x4, 40, 5},
                                           {gpu::VertexFormat::Float32x2, 56, 6},
                                           {gpu::VertexFormat::Float32x4, 64, 7},
                                           {gpu::VertexFormat::Float32x4, 80, 8},
                                           {gpu::VertexFormat::Float32x4, 96, 9}}};
  p.billboard_single = depth_pipeline("Point Shadow Billboard Single Depth Pipeline", single_layout, module,
                                      "vs_billboard", instances, true);
  p.billboard_multi = depth_pipeline("Point Shadow Billboard Multi Depth Pipeline", multi_layout, multi_module,
                                     "vs_billboard", instances, true);
  return p;
}

const gpu::BindGroupLayout& point_shadow_face_layout(const PointShadowPipelinesHandle& pipelines) {
  const PointShadowPipelines* p = pipelines ? pipelines->get() : nullptr;
  if (p == nullptr) common::broken_invariant(kPipelinesNotInitialised);
  return p->face_layout;
}

// ---- the atlas ----

PointShadowResources create_point_shadow_resources(gpu::Device& device, const gpu::BindGroupLayout& face_layout) {
  PointShadowResources r;
  gpu::TextureDescriptor atlas;
  atlas.label = "Point Light Shadow Atlas";
  atlas.size = {kShadowAtlasWidth, kShadowAtlasHeight, 1};
  atlas.format = gpu::TextureFormat::Depth32Float;
  atlas.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
  r.texture = device.create_texture(atlas);
  r.view = r.texture.create_view();
  r.comparison_sampler = device.create_sampler(point_shadow_comparison_sampler("Point Light Shadow Comparison Sampler"));
  const PointLightShadowUniforms block = default_point_light_shadow_uniforms();
  r.uniform_buffer = device.create_buffer_init(
      {"Point Light Shadow Uniform Buffer", 0, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst},
      std::span(reinterpret_cast<const std::uint8_t*>(&block), sizeof(block)));
  const std::uint64_t alignment = std::max<std::uint64_t>(device.limits().min_uniform_buffer_offset_alignment, 1);
  r.face_stride = (sizeof(PointShadowFaceUniforms) + alignment - 1) / alignment * alignment;
  r.face_buffer = device.create_buffer({"Point Shadow Face Uniform Buffer",
                                        r.face_stride * kMaxShadowedLights * kShadowFacesPerLight,
                                        gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  r.face_bind_group = device.create_bind_group(
      {"Point Shadow Face Bind Group",
       face_layout,
       {{0, gpu::BufferBinding{r.face_buffer, 0, sizeof(PointShadowFaceUniforms)}}}});
  return r;
}

PointLightShadowAtlas create_point_shadow_atlas(PointShadowPipelinesHandle shared) {
  PointLightShadowAtlas atlas;
  atlas.pipelines = shared ? std::move(shared) : std::make_shared<WriteOnceSlot<PointShadowPipelines>>();
  atlas.resources = std::make_unique<WriteOnceSlot<PointShadowResources>>();
  atlas.face_cache = std::make_unique<PointShadowFaceCache>();
  atlas.uniform_cache = std::make_unique<PointShadowUniformCache>();
  atlas.scratch = std::make_unique<PointShadowScratch>();
  return atlas;
}

PointLightShadowAtlas create_allocated_point_shadow_atlas(gpu::Device& device) {
  PointLightShadowAtlas atlas = create_point_shadow_atlas();
  ensure_point_shadow_atlas(atlas, device);
  return atlas;
}

bool ensure_point_shadow_atlas(PointLightShadowAtlas& atlas, gpu::Device& device) {
  if (!atlas.pipelines) atlas.pipelines = std::make_shared<WriteOnceSlot<PointShadowPipelines>>();
  if (!atlas.resources) atlas.resources = std::make_unique<WriteOnceSlot<PointShadowResources>>();
  if (!atlas.face_cache) atlas.face_cache = std::make_unique<PointShadowFaceCache>();
  if (!atlas.uniform_cache) atlas.uniform_cache = std::make_unique<PointShadowUniformCache>();
  if (!atlas.scratch) atlas.scratch = std::make_unique<PointShadowScratch>();
  if (atlas.resources->get() != nullptr) return false;
  const PointShadowPipelines& pipelines =
      atlas.pipelines->get_or_fill([&] { return create_point_shadow_pipelines(device); });
  bool created = false;
  atlas.resources->get_or_fill([&] {
    created = true;
    return create_point_shadow_resources(device, pipelines.face_layout);
  });
  return created;
}

const PointShadowResources& point_shadow_resources(const PointLightShadowAtlas& atlas) {
  const PointShadowResources* r = atlas.resources ? atlas.resources->get() : nullptr;
  if (r == nullptr) common::broken_invariant(kAtlasNotAllocated);
  return *r;
}

const gpu::Buffer& point_shadow_uniform_buffer(const PointLightShadowAtlas& atlas) {
  return point_shadow_resources(atlas).uniform_buffer;
}

const gpu::TextureView& point_shadow_atlas_view(const PointLightShadowAtlas& atlas) {
  return point_shadow_resources(atlas).view;
}

const gpu::Sampler& point_shadow_atlas_sampler(const PointLightShadowAtlas& atlas) {
  return point_shadow_resources(atlas).comparison_sampler;
}

bool write_point_shadow_uniforms(const PointLightShadowAtlas& atlas, gpu::Queue& queue,
                                 const PointLightShadowUniforms& block) {
  if (!atlas.allocated()) return false;
  PointShadowUniformCache& cache = *atlas.uniform_cache;
  std::lock_guard lock(cache.mutex);
  if (std::memcmp(&cache.last, &block, sizeof(block)) == 0) return false;
  cache.last = block;
  queue.write_buffer(point_shadow_resources(atlas).uniform_buffer, 0,
                     std::span(reinterpret_cast<const std::uint8_t*>(&block), sizeof(block)));
  return true;
}

bool write_default_point_shadow_uniforms(const PointLightShadowAtlas& atlas, gpu::Queue& queue) {
  return write_point_shadow_uniforms(atlas, queue, default_point_light_shadow_uniforms());
}

bool prepare_point_shadow_frame(const PointLightShadowAtlas& atlas, gpu::Queue& queue, const PointShadowFrame& frame) {
  if (frame.shadow_count == 0) {
    write_default_point_shadow_uniforms(atlas, queue);
    return false;
  }
  const PointShadowResources& resources = point_shadow_resources(atlas);
  write_point_shadow_uniforms(atlas, queue, frame.uniforms);

  const std::size_t n = std::min<std::size_t>({frame.shadow_count, frame.lights.size(), kMaxShadowedLights});
  PointShadowFaceCache& cache = *atlas.face_cache;
  std::lock_guard lock(cache.mutex);
  const auto same_bits = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
  bool unchanged = cache.valid && cache.count == n;
  for (std::size_t i = 0; unchanged && i < n; ++i) {
    const PointShadowFaceCache::Entry& e = cache.entries[i];
    const ShadowedLight& light = frame.lights[i];
    unchanged = same_bits(e.origin[0], light.origin[0]) && same_bits(e.origin[1], light.origin[1]) &&
                same_bits(e.origin[2], light.origin[2]) && same_bits(e.near, light.near) && same_bits(e.far, light.far);
  }
  if (unchanged) return false;

  const std::uint64_t bytes = resources.face_stride * kShadowFacesPerLight * n;
  if (cache.staging.size() < bytes) cache.staging.resize(bytes, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const ShadowedLight& light = frame.lights[i];
    for (std::uint32_t face = 0; face < kShadowFacesPerLight; ++face) {
      const PointShadowFaceUniforms block = point_shadow_face_uniforms(light, face);
      std::memcpy(cache.staging.data() + (kShadowFacesPerLight * i + face) * resources.face_stride, &block,
                  sizeof(block));
    }
    cache.entries[i] = {true, light.origin, light.near, light.far};
  }
  for (std::size_t i = n; i < kMaxShadowedLights; ++i) cache.entries[i].present = false;
  cache.count = n;
  cache.valid = true;
  queue.write_buffer(resources.face_buffer, 0, std::span<const std::uint8_t>(cache.staging.data(), bytes));
  return true;
}

// ---- the atlas pass ----

gpu::RenderPassEncoder begin_point_shadow_pass(const PointLightShadowAtlas& atlas, gpu::CommandEncoder& encoder) {
  const PointShadowResources& resources = point_shadow_resources(atlas);
  return encoder.begin_render_pass(
      {"Point Light Shadow Atlas Pass",
       {},
       gpu::RenderPassDepthStencilAttachment{resources.view, gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f}});
}

void set_point_shadow_face_viewport(gpu::RenderPassEncoder& pass, std::uint64_t slot, std::uint32_t face) {
  const auto x = static_cast<std::uint32_t>(face * kShadowFaceSize);
  const auto y = static_cast<std::uint32_t>(slot * kShadowFaceSize);
  pass.set_viewport(static_cast<float>(x), static_cast<float>(y), static_cast<float>(kShadowFaceSize),
                    static_cast<float>(kShadowFaceSize), 0.0f, 1.0f);
  pass.set_scissor_rect(x, y, kShadowFaceSize, kShadowFaceSize);
}

std::uint32_t point_shadow_face_offset(const PointLightShadowAtlas& atlas, std::uint64_t slot, std::uint32_t face) {
  const PointShadowResources& resources = point_shadow_resources(atlas);
  return static_cast<std::uint32_t>((kShadowFacesPerLight * slot + face) * resources.face_stride);
}

const gpu::BindGroup& point_shadow_face_bind_group(const PointLightShadowAtlas& atlas) {
  return point_shadow_resources(atlas).face_bind_group;
}

// ---- culling and ranges ----

namespace {

// (forward, lateral) of an offset from the light for a face.
std::array<float, 2> shadow_face_axes(std::uint32_t face, float dx, float dz) {
  switch (face) {
    case 0: return {dx, dz};
    case 1: return {-dx, -dz};
    case 2: return {dz, -dx};
    default: return {-dz, dx};
  }
}

// Appends [start, end), merging it into the last range when contiguous.
void append_shadow_range(std::vector<IndexRange>& out, std::uint32_t start, std::uint32_t end) {
  if (!out.empty() && out.back().end == start) {
    out.back().end = end;
  } else {
    out.push_back({start, end});
  }
}

std::size_t used_shadow_slots(const PointShadowFrame& frame) {
  return std::min<std::size_t>({frame.shadow_count, frame.lights.size(), kMaxShadowedLights});
}

void bind_shadow_face(const PointLightShadowAtlas& atlas, gpu::RenderPassEncoder& pass, std::uint64_t slot,
                      std::uint32_t face) {
  set_point_shadow_face_viewport(pass, slot, face);
  const std::uint32_t offset = point_shadow_face_offset(atlas, slot, face);
  pass.set_bind_group(0, point_shadow_face_bind_group(atlas), std::span(&offset, 1));
}

}  // namespace

bool point_shadow_tile_in_face(const ShadowedLight& light, std::uint32_t face, const ShadowTile& tile) {
  const float x = light.origin[0], z = light.origin[2], near = light.near, far = light.far;
  const auto clamp_reach = [far](float v) { return std::isnan(far) ? v : std::max(0.0f, std::min(v, far)); };
  const auto across_z = [&](float reach) { return !(tile.max_z < z - reach || z + reach < tile.min_z); };
  const auto across_x = [&](float reach) { return !(tile.max_x < x - reach || x + reach < tile.min_x); };
  switch (face) {
    case 0:
      if (x + near > tile.max_x || tile.min_x > x + far) return false;
      return across_z(kShadowHorizontalScale * clamp_reach(tile.max_x - x));
    case 1:
      if (tile.min_x > x - near || x - far > tile.max_x) return false;
      return across_z(kShadowHorizontalScale * clamp_reach(x - tile.min_x));
    case 2:
      if (z + near > tile.max_z || tile.min_z > z + far) return false;
      return across_x(kShadowHorizontalScale * clamp_reach(tile.max_z - z));
    default:
      if (tile.min_z > z - near || z - far > tile.max_z) return false;
      return across_x(kShadowHorizontalScale * clamp_reach(z - tile.min_z));
  }
}

bool point_shadow_model_reaches_light(const ShadowedLight& light, const ModelBounds& bounds) {
  const float reach = std::max(bounds.radius, 0.0f) + light.far;
  return shadow_distance_squared(bounds.center, light.origin) <= reach * reach;
}

bool point_shadow_model_in_face(const ShadowedLight& light, std::uint32_t face, const ModelBounds& bounds) {
  const float dx = bounds.center[0] - light.origin[0];
  const float dy = bounds.center[1] - light.origin[1];
  const float dz = bounds.center[2] - light.origin[2];
  const float r = std::max(bounds.radius, 0.0f);
  const auto [forward, lateral] = shadow_face_axes(face, dx, dz);
  // The constants are the distances to the slanted side planes: √(1 + 1.04²) and √(1 + 1.75²).
  return !(light.near > forward + r || forward - r > light.far ||
           std::fabs(lateral) > kShadowHorizontalScale * forward + 1.4427751f * r ||
           std::fabs(dy) > kShadowVerticalScale * forward + 2.0155644f * r);
}

void point_shadow_terrain_face_ranges(const ShadowedLight& light, std::uint32_t face, std::span<const ShadowTile> tiles,
                                      std::vector<IndexRange>& out) {
  out.clear();
  for (const ShadowTile& tile : tiles) {
    if (tile.index_count == 0 || !point_shadow_tile_in_face(light, face, tile)) continue;
    append_shadow_range(out, tile.first_index, tile.first_index + tile.index_count);
  }
}

void point_shadow_model_ranges(const GpuModel& model, std::vector<IndexRange>& out) {
  out.clear();
  if (model.submeshes.empty()) {
    out.push_back({0, model.index_count});
    return;
  }
  for (const ModelSubmesh& submesh : model.submeshes) {
    if (submesh.index_count == 0 || submesh.translucent || submesh.flag_bit3) continue;
    append_shadow_range(out, submesh.first_index, submesh.first_index + submesh.index_count);
  }
}

void point_shadow_billboard_runs(std::span<const view::BillboardInstance> instances, std::uint32_t first,
                                 std::uint32_t end, std::size_t main_shards, bool has_secondary,
                                 std::uint32_t secondary_mask, std::vector<PointShadowBillboardRun>& out) {
  out.clear();
  const auto stop = static_cast<std::uint32_t>(std::min<std::size_t>(end, instances.size()));
  const std::uint32_t start = std::min(first, stop);
  const auto range = instances.subspan(start, stop - start);
  if (!has_secondary && main_shards <= 1) {
    if (std::any_of(range.begin(), range.end(), [](const view::BillboardInstance& b) { return is_shadow_caster(b); })) {
      out.push_back({false, 0, start, stop});
    }
    return;
  }
  for (std::uint32_t i = start; i < stop; ++i) {
    const view::BillboardInstance& instance = instances[i];
    if (!is_shadow_caster(instance)) continue;
    const bool secondary = has_secondary && (instance.flags & secondary_mask) != 0;
    const std::uint32_t key = (instance.flags >> 22) & kAtlasShardMask;
    if (!out.empty() && out.back().end == i && out.back().secondary == secondary && out.back().key == key) {
      out.back().end = i + 1;
    } else {
      out.push_back({secondary, key, i, i + 1});
    }
  }
}

const gpu::BindGroup& point_shadow_billboard_bind_group(const PointShadowBillboardRun& run, const SpriteAtlas& atlas,
                                                        const SpriteAtlas* secondary) {
  return shard_bind_group(run.secondary && secondary != nullptr ? *secondary : atlas, run.key);
}

// ---- recording ----

void draw_terrain_shadow_depth(const PointLightShadowAtlas& atlas, gpu::RenderPassEncoder& pass,
                               const PointShadowFrame& frame, const TerrainGrid& terrain) {
  const std::size_t n = used_shadow_slots(frame);
  if (terrain.index_count == 0 || n == 0) return;
  point_shadow_resources(atlas);
  if (terrain.shadow_tiles.empty()) {
    pass.set_index_buffer(terrain.index_buffer, gpu::IndexFormat::Uint32);
    for (std::size_t s = 0; s < n; ++s) {
      for (std::uint32_t face = 0; face < kShadowFacesPerLight; ++face) {
        bind_shadow_face(atlas, pass, s, face);
        pass.draw_indexed(terrain.index_count);
      }
    }
    return;
  }
  pass.set_index_buffer(terrain.shadow_index_buffer ? *terrain.shadow_index_buffer : terrain.index_buffer,
                        gpu::IndexFormat::Uint32);
  // The terrain's own list when the pass runs outside the atlas's scratch lock.
  std::vector<IndexRange> ranges;
  for (std::size_t s = 0; s < n; ++s) {
    for (std::uint32_t face = 0; face < kShadowFacesPerLight; ++face) {
      point_shadow_terrain_face_ranges(frame.lights[s], face, terrain.shadow_tiles, ranges);
      if (ranges.empty()) continue;
      bind_shadow_face(atlas, pass, s, face);
      for (const IndexRange& r : ranges) pass.draw_indexed(r.end - r.start, 1, r.start);
    }
  }
}

void render_point_shadow_atlas(PointLightShadowAtlas& atlas, gpu::Device* device, gpu::Queue& queue,
                               gpu::CommandEncoder& encoder, const PointShadowFrame& frame,
                               const PointShadowCasters& casters) {
  if (frame.shadow_count == 0) {
    write_default_point_shadow_uniforms(atlas, queue);
    return;
  }
  if (device != nullptr) ensure_point_shadow_atlas(atlas, *device);
  point_shadow_resources(atlas);
  const PointShadowPipelines* pipelines = atlas.pipelines ? atlas.pipelines->get() : nullptr;
  if (pipelines == nullptr) common::broken_invariant(kPipelinesNotInitialised);
  prepare_point_shadow_frame(atlas, queue, frame);
  const std::size_t n = used_shadow_slots(frame);
  if (frame.lights.empty()) return;

  PointShadowScratch& scratch = *atlas.scratch;
  std::lock_guard lock(scratch.mutex);
  scratch.billboard_runs.clear();
  scratch.multi_shard_runs.clear();
  const PointShadowBillboards& sprites = casters.billboards;
  if (sprites.atlas != nullptr && sprites.instance_buffer != nullptr) {
    const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(sprites.end, sprites.instances.size()));
    const std::uint32_t first = std::min(sprites.first, end);
    const bool one_texture = sprites.secondary == nullptr && sprites.atlas->shards.size() <= 1;
    if (first < end && !one_texture && device != nullptr && sprites.shard_cache != nullptr) {
      collect_shadow_caster_batches(*sprites.shard_cache, *device, *sprites.atlas, sprites.secondary,
                                    sprites.secondary_flag_mask, sprites.instances, first, end,
                                    scratch.multi_shard_runs);
    } else if (first < end) {
      point_shadow_billboard_runs(sprites.instances, first, end, sprites.atlas->shards.size(),
                                  sprites.secondary != nullptr, sprites.secondary_flag_mask, scratch.billboard_runs);
    }
  }
  gpu::RenderPassEncoder pass = begin_point_shadow_pass(atlas, encoder);

  if (casters.terrain != nullptr && casters.terrain->index_count > 0) {
    pass.set_pipeline(pipelines->terrain);
    pass.set_vertex_buffer(0, casters.terrain->vertex_buffer);
    draw_terrain_shadow_depth(atlas, pass, frame, *casters.terrain);
  }

  const std::span<const ModelDraw> models = casters.models;
  const bool use_bounds = casters.model_bounds && casters.model_bounds->size() == models.size();
  bool model_state = false;
  for (std::size_t s = 0; s < n && !models.empty(); ++s) {
    const ShadowedLight& light = frame.lights[s];
    scratch.visible_models.clear();
    for (std::size_t i = 0; i < models.size(); ++i) {
      if (models[i].model == nullptr || models[i].model->index_count == 0) continue;
      if (use_bounds && !point_shadow_model_reaches_light(light, (*casters.model_bounds)[i])) continue;
      scratch.visible_models.push_back(static_cast<std::uint32_t>(i));
    }
    if (scratch.visible_models.empty()) continue;
    for (std::uint32_t face = 0; face < kShadowFacesPerLight; ++face) {
      bool face_bound = false;
      for (const std::uint32_t i : scratch.visible_models) {
        if (use_bounds && !point_shadow_model_in_face(light, face, (*casters.model_bounds)[i])) continue;
        const ModelDraw& draw = models[i];
        if (!model_state) {
          pass.set_pipeline(pipelines->model);
          pass.set_bind_group(1, pipelines->empty_group);
          model_state = true;
        }
        if (!face_bound) {
          bind_shadow_face(atlas, pass, s, face);
          face_bound = true;
        }
        if (draw.uniforms == nullptr) common::broken_invariant("a shadow-casting model draw has no uniforms");
        pass.set_bind_group(2, *draw.uniforms);
        pass.set_vertex_buffer(0, draw.model->vertex_buffer);
        pass.set_index_buffer(draw.model->index_buffer, gpu::IndexFormat::Uint32);
        point_shadow_model_ranges(*draw.model, scratch.ranges);
        for (const IndexRange& r : scratch.ranges) pass.draw_indexed(r.end - r.start, 1, r.start);
      }
    }
  }

  // Every run on every face: the depth shader culls what a face cannot see.
  const bool multi = !scratch.multi_shard_runs.empty();
  if (multi || !scratch.billboard_runs.empty()) {
    pass.set_pipeline(multi ? pipelines->billboard_multi : pipelines->billboard_single);
    pass.set_vertex_buffer(0, *sprites.instance_buffer);
    for (std::size_t s = 0; s < n; ++s) {
      for (std::uint32_t face = 0; face < kShadowFacesPerLight; ++face) {
        bind_shadow_face(atlas, pass, s, face);
        if (multi) {
          for (const AtlasRun& run : scratch.multi_shard_runs) draw_instance_run(pass, run.bind_group, run.first, run.end);
        } else {
          for (const PointShadowBillboardRun& run : scratch.billboard_runs) {
            draw_instance_run(pass, point_shadow_billboard_bind_group(run, *sprites.atlas, sprites.secondary),
                              run.first, run.end);
          }
        }
      }
    }
  }
  pass.end();
  scratch.multi_shard_runs.clear();
}

}  // namespace tamarack::render
