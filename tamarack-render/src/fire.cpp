#include "tamarack/render/fire.hpp"

#include "tamarack/render/pipeline.hpp"
#include "tamarack/render/render_trace.hpp"
#include "tamarack/view/billboard.hpp"
#include "screen_pass.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fire_fs_distort.h"
#include "fire_fs_ember.h"
#include "fire_post_fs_composite.h"
#include "fire_post_fs_kawase_down.h"
#include "fire_post_fs_kawase_up.h"
#include "fire_post_fs_prefilter.h"
#include "fire_post_vs_fullscreen.h"
#include "fire_vs_distort.h"
#include "fire_vs_ember.h"

namespace tamarack::render {

namespace {

using gpu::ShaderStage;

constexpr gpu::TextureFormat kHdrFormat = gpu::TextureFormat::Rgba16Float;
constexpr std::uint64_t kEmberBufferSize = std::uint64_t{kMaxFireEmbers} * sizeof(EmberInput);
constexpr std::uint64_t kDistortionBufferSize = std::uint64_t{kMaxFireDistortions} * sizeof(DistortInput);
constexpr float kBloomStrength = 0.4f;

gpu::BlendState additive_blend() {
  const gpu::BlendComponent c{gpu::BlendFactor::One, gpu::BlendFactor::One, gpu::BlendOperation::Add};
  return {c, c};
}

// Colour adds up; alpha is the last level's weight.
gpu::BlendState upsample_blend() {
  return {{gpu::BlendFactor::One, gpu::BlendFactor::One, gpu::BlendOperation::Add},
          {gpu::BlendFactor::One, gpu::BlendFactor::Zero, gpu::BlendOperation::Add}};
}

gpu::VertexBufferLayout instance_layout(std::uint64_t stride, std::uint32_t attributes) {
  gpu::VertexBufferLayout layout{stride, gpu::VertexStepMode::Instance, {}};
  for (std::uint32_t i = 0; i < attributes; ++i) {
    layout.attributes.push_back({gpu::VertexFormat::Float32x4, std::uint64_t{16} * i, i});
  }
  return layout;
}

gpu::RenderPipeline fire_pipeline(gpu::Device& device, std::string label, const gpu::PipelineLayout& layout,
                                  const gpu::ShaderModule& module, std::string vertex_entry, std::string fragment_entry,
                                  gpu::ColorTargetState target, std::vector<gpu::VertexBufferLayout> buffers,
                                  std::vector<gpu::ConstantEntry> constants = {}) {
  gpu::RenderPipelineDescriptor d;
  d.label = std::move(label);
  d.layout = layout;
  d.vertex = {module, std::move(vertex_entry), {}, std::move(buffers)};
  d.primitive = {gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw, gpu::CullMode::None};
  d.fragment = gpu::FragmentState{module, std::move(fragment_entry), std::move(constants), {target}};
  return device.create_render_pipeline(d);
}

std::vector<gpu::BindGroupLayoutEntry> post_entries() {
  return {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Fragment),
          gpu::BindGroupLayoutEntry::sampled_texture(1, ShaderStage::Fragment),
          gpu::BindGroupLayoutEntry::sampler_entry(2, ShaderStage::Fragment),
          gpu::BindGroupLayoutEntry::sampled_texture(3, ShaderStage::Fragment)};
}

gpu::Extent3d half_extent(gpu::Extent3d e) { return {std::max(e.width / 2, 1u), std::max(e.height / 2, 1u), 1}; }

float inverse(std::uint32_t size) { return 1.0f / static_cast<float>(size); }

// A post bind group with its own parameter block, written once.
gpu::BindGroup post_bind_group(gpu::Device& device, const FireRenderer& r, std::string label,
                               const gpu::BindGroupLayout& layout, const BloomPassParams& params,
                               std::vector<gpu::BindGroupEntry> textures) {
  std::array<std::uint8_t, sizeof(BloomPassParams)> bytes{};
  std::memcpy(bytes.data(), &params, sizeof params);
  const gpu::Buffer buffer =
      device.create_buffer_init({label, sizeof(BloomPassParams), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}, bytes);
  std::vector<gpu::BindGroupEntry> entries{{0, gpu::BufferBinding{buffer}}, {2, r.linear_sampler}};
  for (auto& e : textures) entries.push_back(std::move(e));
  return device.create_bind_group({std::move(label), layout, std::move(entries)});
}

gpu::Texture target_texture(gpu::Device& device, std::string label, gpu::Extent3d size) {
  return device.create_texture({std::move(label), size, 1, 1, kHdrFormat,
                                gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
}

void fullscreen_pass(gpu::CommandEncoder& encoder, std::string label, const gpu::TextureView& target, gpu::LoadOp load,
                     const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group) {
  gpu::RenderPassEncoder pass = begin_traced_pass(
      encoder, {std::move(label), {gpu::RenderPassColorAttachment{target, load, gpu::StoreOp::Store, {}}}, {}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3, 1, 0, 0);
  pass.end();
}

// Six vertices for each of `count` instances, the scene at group 0 and the fire uniforms and
// depth at group 1.
void draw_quads(gpu::RenderPassEncoder& pass, const gpu::RenderPipeline& pipeline, const gpu::BindGroup& scene,
                const gpu::BindGroup& depth, const gpu::Buffer& instances, std::uint32_t count) {
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, scene);
  pass.set_bind_group(1, depth);
  pass.set_vertex_buffer(0, instances);
  pass.draw(6, count, 0, 0);
}

const gpu::BindGroup& depth_bind_group(const FireRenderer& r, gpu::Device& device, const gpu::TextureView& depth_view) {
  FireDepthCache& cache = *r.depth_cache;
  std::lock_guard lock(cache.mutex);
  if (!cache.bind_group || !(cache.view == depth_view)) {
    cache.bind_group = device.create_bind_group({"Fire Depth Bind Group",
                                                 r.uniform_depth_layout,
                                                 {{0, gpu::BufferBinding{r.uniform_buffer}}, {1, depth_view}}});
    cache.view = depth_view;
  }
  return cache.bind_group;
}

// Whether the output can be copied into the scene copy: the whole frame, in the targets' format.
bool scene_copy_possible(const FireRenderer& r, const gpu::Texture* output) {
  if (output == nullptr || !*output) return false;
  const gpu::Extent3d size = output->size();
  return gpu::has_all(output->usage(), gpu::TextureUsage::CopySrc) && output->format() == r.target_format &&
         size.width == r.target_width && size.height == r.target_height;
}

}  // namespace

FireUniforms fire_frame_uniforms(float time_seconds, float near_plane, float far_plane) {
  const float range = std::max(far_plane - near_plane, 0.001f);
  return {{time_seconds, far_plane / range, near_plane * far_plane / range, kBloomStrength}, {0.32f, 0.54f, 1.0f, 2.25f}};
}

bool is_fire_sprite(std::uint32_t flags) noexcept {
  return (flags & kFireFlagAny) != 0 && (flags & kFireExcludedFlags) == 0;
}

FireRenderer create_fire_pipelines(gpu::Device& device, const SceneTargetFormats& formats,
                                   const gpu::BindGroupLayout& scene_layout) {
  FireRenderer r;
  r.color_format = formats.color;
  r.depth_format = formats.depth;
  r.encode_srgb = !gpu::is_srgb_format(formats.color);

  r.uniform_buffer = device.create_buffer(
      {"Fire Uniform Buffer", sizeof(FireUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  r.ember_buffer = device.create_buffer(
      {"Fire Ember Instance Buffer", kEmberBufferSize, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  r.distortion_buffer = device.create_buffer(
      {"Fire Distortion Instance Buffer", kDistortionBufferSize, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});

  r.empty_layout = device.create_bind_group_layout({"Fire Empty Group 2 Layout", {}});
  r.empty_group = device.create_bind_group({"Fire Empty Group 2", r.empty_layout, {}});
  r.uniform_depth_layout = device.create_bind_group_layout(
      {"Fire Uniform & Depth Layout",
       {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Vertex | ShaderStage::Fragment),
        gpu::BindGroupLayoutEntry::sampled_texture(1, ShaderStage::Fragment, gpu::TextureSampleType::Depth)}});
  r.post_layout = device.create_bind_group_layout({"Fire Post Layout", post_entries()});
  std::vector<gpu::BindGroupLayoutEntry> composite = post_entries();
  composite.push_back(gpu::BindGroupLayoutEntry::sampled_texture(4, ShaderStage::Fragment));
  composite.push_back(gpu::BindGroupLayoutEntry::sampled_texture(5, ShaderStage::Fragment));
  r.composite_layout = device.create_bind_group_layout({"Fire Composite Layout", std::move(composite)});
  r.linear_sampler = device.create_sampler(clamped_sampler("Fire Linear Sampler", gpu::FilterMode::Linear));

  r.embers_module = device.create_shader_module({"Fire Embers Shader", {fire_vs_ember, fire_fs_ember}, {}});
  r.distort_module = device.create_shader_module({"Fire Distort Shader", {fire_vs_distort, fire_fs_distort}, {}});
  r.post_module = device.create_shader_module(
      {"Fire Post Shader",
       {fire_post_vs_fullscreen, fire_post_fs_prefilter, fire_post_fs_kawase_down, fire_post_fs_kawase_up,
        fire_post_fs_composite},
       {}});

  const gpu::PipelineLayout ember_layout =
      device.create_pipeline_layout({"Fire Ember Pipeline Layout", {scene_layout, r.uniform_depth_layout}});
  const gpu::ColorTargetState hdr_target{kHdrFormat, premultiplied_blend(), gpu::ColorWrite::All};
  r.ember_pipeline = fire_pipeline(device, "Fire Ember Pipeline", ember_layout, r.embers_module, "vs_ember", "fs_ember",
                                   hdr_target, {instance_layout(sizeof(EmberInput), 3)});
  r.distortion_pipeline =
      fire_pipeline(device, "Fire Distortion Pipeline", ember_layout, r.distort_module, "vs_distort", "fs_distort",
                    {kHdrFormat, additive_blend(), gpu::ColorWrite::All}, {instance_layout(sizeof(DistortInput), 2)});

  const gpu::PipelineLayout post_layout = device.create_pipeline_layout({"Fire Post Pipeline Layout", {r.post_layout}});
  r.prefilter_pipeline = fire_pipeline(device, "Fire Bloom Prefilter", post_layout, r.post_module, "vs_fullscreen",
                                       "fs_prefilter", {kHdrFormat, std::nullopt, gpu::ColorWrite::All}, {});
  r.downsample_pipeline = fire_pipeline(device, "Fire Bloom Downsample", post_layout, r.post_module, "vs_fullscreen",
                                        "fs_kawase_down", {kHdrFormat, std::nullopt, gpu::ColorWrite::All}, {});
  r.upsample_pipeline = fire_pipeline(device, "Fire Bloom Upsample", post_layout, r.post_module, "vs_fullscreen",
                                      "fs_kawase_up", {kHdrFormat, upsample_blend(), gpu::ColorWrite::All}, {});
  const gpu::PipelineLayout composite_layout =
      device.create_pipeline_layout({"Fire Composite Pipeline Layout", {r.composite_layout}});
  std::vector<gpu::ConstantEntry> constants;
  if (r.encode_srgb) constants.push_back({"FIRE_ENCODE_SRGB", 1.0});
  r.composite_pipeline =
      fire_pipeline(device, "Fire HDR Composite", composite_layout, r.post_module, "vs_fullscreen", "fs_composite",
                    {formats.color, premultiplied_blend(), gpu::ColorWrite::All}, {}, std::move(constants));
  return r;
}

bool create_fire_targets(FireRenderer& r, gpu::Device& device, std::uint32_t width, std::uint32_t height,
                         std::optional<gpu::TextureFormat> format) {
  const std::uint32_t largest = std::max<std::uint32_t>(device.limits().max_texture_dimension_2d, 1);
  const std::uint32_t w = std::clamp<std::uint32_t>(width, 1, largest);
  const std::uint32_t h = std::clamp<std::uint32_t>(height, 1, largest);
  const gpu::TextureFormat f = format.value_or(r.color_format);
  if (r.targets && w == r.target_width && h == r.target_height && f == r.target_format) return false;

  FireTargets t;
  const gpu::Extent3d full{w, h, 1};
  t.hdr_color = target_texture(device, "Fire HDR Color", full);
  t.hdr_view = t.hdr_color.create_view();
  t.distortion = target_texture(device, "Fire Distortion Half-Res", half_extent(full));
  t.distortion_view = t.distortion.create_view();
  std::vector<gpu::TextureFormat> view_formats;
  if (f != r.color_format) view_formats.push_back(r.color_format);
  t.scene_copy = device.create_texture({"Fire Scene Copy", full, 1, 1, f,
                                        gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding, view_formats});
  gpu::TextureViewDescriptor copy_view;
  copy_view.format = r.color_format;
  t.scene_copy_view = t.scene_copy.create_view(copy_view);
  gpu::Extent3d level = half_extent(full);
  for (std::uint32_t i = 0; i < kFireBloomLevels; ++i) {
    t.bloom[i] = target_texture(device, "Fire Bloom Mip " + std::to_string(i), level);
    t.bloom_views[i] = t.bloom[i].create_view();
    level = half_extent(level);
  }

  const auto texel = [](const gpu::Texture& source, float spread, float weight) {
    const gpu::Extent3d s = source.size();
    return std::array<float, 4>{inverse(s.width), inverse(s.height), spread, weight};
  };
  const auto reads = [](const gpu::TextureView& view) {
    return std::vector<gpu::BindGroupEntry>{{1, view}, {3, view}};
  };
  t.prefilter = post_bind_group(device, r, "Fire Prefilter BG", r.post_layout,
                                {texel(t.hdr_color, 1.0f, 0.72f), {0.28f, 0, 0, 0}}, reads(t.hdr_view));
  for (std::uint32_t i = 0; i < 3; ++i) {
    t.down[i] = post_bind_group(device, r, "Fire Down " + std::to_string(i) + "->" + std::to_string(i + 1), r.post_layout,
                                {texel(t.bloom[i], 1.0f, 1.0f), {}}, reads(t.bloom_views[i]));
  }
  // Up i reads level 3 − i into level 2 − i.
  constexpr std::array<float, 3> kUpWeights{0.70f, 0.76f, 0.80f};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t from = 3 - i;
    t.up[i] = post_bind_group(device, r, "Fire Up " + std::to_string(from) + "->" + std::to_string(from - 1),
                              r.post_layout, {texel(t.bloom[from], 0.92f, kUpWeights[i]), {}}, reads(t.bloom_views[from]));
  }
  const auto composite = [&](std::string label, float copy, float distort) {
    return post_bind_group(device, r, std::move(label), r.composite_layout,
                           {texel(t.hdr_color, 1.0f, 1.0f), {copy, kBloomStrength, distort, 0.0f}},
                           {{1, t.hdr_view}, {3, t.bloom_views[0]}, {4, t.distortion_view}, {5, t.scene_copy_view}});
  };
  t.composite_distort = composite("Fire Composite BG (Distort)", 1.0f, 1.0f);
  t.composite_copy = composite("Fire Composite BG (Copy)", 1.0f, 0.0f);
  t.composite = composite("Fire Composite BG", 0.0f, 0.0f);

  r.targets = std::move(t);
  r.target_width = w;
  r.target_height = h;
  r.target_format = f;
  return true;
}

void upload_fire_frame(FireRenderer& r, gpu::Queue& queue, const FireUniforms& uniforms,
                       std::span<const EmberInput> embers, std::span<const DistortInput> distortions) {
  traced_write_buffer(queue, r.uniform_buffer, 0, bytes_of(uniforms));
  r.ember_count = static_cast<std::uint32_t>(std::min<std::size_t>(embers.size(), kMaxFireEmbers));
  if (r.ember_count > 0) {
    traced_write_buffer(queue, r.ember_buffer, 0,
                        {reinterpret_cast<const std::uint8_t*>(embers.data()), r.ember_count * sizeof(EmberInput)});
  }
  r.distortion_count = static_cast<std::uint32_t>(std::min<std::size_t>(distortions.size(), kMaxFireDistortions));
  if (r.distortion_count > 0) {
    traced_write_buffer(
        queue, r.distortion_buffer, 0,
        {reinterpret_cast<const std::uint8_t*>(distortions.data()), r.distortion_count * sizeof(DistortInput)});
  }
}

std::pair<std::uint32_t, std::uint32_t> fire_sprite_span(std::span<const view::BillboardInstance> instances,
                                                         std::uint32_t first, std::uint32_t end) {
  const std::uint32_t stop = static_cast<std::uint32_t>(std::min<std::size_t>(end, instances.size()));
  std::uint32_t lo = 0, hi = 0;
  bool found = false;
  for (std::uint32_t i = first; i < stop; ++i) {
    if (!is_fire_sprite(instances[i].flags)) continue;
    if (!found) lo = i;
    found = true;
    hi = i + 1;
  }
  return {lo, hi};
}

void record_fire_bloom(const FireRenderer& r, gpu::CommandEncoder& encoder) {
  const FireTargets& t = *r.targets;
  fullscreen_pass(encoder, "Fire Bloom Prefilter", t.bloom_views[0], gpu::LoadOp::Clear, r.prefilter_pipeline,
                  t.prefilter);
  for (std::uint32_t i = 0; i < 3; ++i) {
    fullscreen_pass(encoder, "Fire Bloom Downsample", t.bloom_views[i + 1], gpu::LoadOp::Clear, r.downsample_pipeline,
                    t.down[i]);
  }
  for (std::uint32_t i = 0; i < 3; ++i) {
    fullscreen_pass(encoder, "Fire Bloom Upsample", t.bloom_views[2 - i], gpu::LoadOp::Load, r.upsample_pipeline,
                    t.up[i]);
  }
}

void record_fire_composite(const FireRenderer& r, gpu::CommandEncoder& encoder, const gpu::TextureView& output,
                           FireComposite mode) {
  const FireTargets& t = *r.targets;
  const gpu::BindGroup& group = mode == FireComposite::Distort ? t.composite_distort
                                : mode == FireComposite::Copy  ? t.composite_copy
                                                               : t.composite;
  fullscreen_pass(encoder, "Fire HDR Composite", output, gpu::LoadOp::Load, r.composite_pipeline, group);
}

FireComposite record_fire_passes(const FireRenderer& r, gpu::Device& device, gpu::CommandEncoder& encoder,
                                 const FireFrame& frame, const FireSprites& sprites) {
  if (!r.targets) return FireComposite::None;
  const FireTargets& t = *r.targets;
  const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::size_t>(sprites.end, sprites.instances.size()));
  const auto [fire_first, fire_end] = fire_sprite_span(sprites.instances, sprites.first, end);
  const bool any_fire = fire_first < fire_end;
  if (!any_fire && r.ember_count == 0 && r.distortion_count == 0) return FireComposite::None;

  // The foreground depth stamp and the fire sprite draws need the sprite pipelines, which are
  // built on the billboard shader; until it lands they are left out.

  const gpu::BindGroup& depth_group = depth_bind_group(r, device, frame.scene_depth_view);
  {
    gpu::RenderPassEncoder pass = begin_traced_pass(
        encoder, {"Fire HDR Pass",
                  {gpu::RenderPassColorAttachment{t.hdr_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 0}}},
                  {}});
    if (r.ember_count > 0) {
      draw_quads(pass, r.ember_pipeline, frame.scene_bind_group, depth_group, r.ember_buffer, r.ember_count);
    }
    pass.end();
  }

  FireComposite mode = FireComposite::Plain;
  if (scene_copy_possible(r, frame.output_texture) && (r.distortion_count > 0 || r.encode_srgb)) {
    encoder.copy_texture_to_texture({*frame.output_texture}, {t.scene_copy}, {r.target_width, r.target_height, 1});
    mode = FireComposite::Copy;
    if (r.distortion_count > 0) {
      gpu::RenderPassEncoder pass = begin_traced_pass(
          encoder,
          {"Fire Distortion Pass",
           {gpu::RenderPassColorAttachment{t.distortion_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 0}}},
           {}});
      draw_quads(pass, r.distortion_pipeline, frame.scene_bind_group, depth_group, r.distortion_buffer,
                 r.distortion_count);
      pass.end();
      mode = FireComposite::Distort;
    }
  }

  record_fire_bloom(r, encoder);
  record_fire_composite(r, encoder, frame.output_view, mode);
  return mode;
}

}  // namespace tamarack::render
