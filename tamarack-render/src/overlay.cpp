#include "tamarack/render/overlay.hpp"

#include "tamarack/common/log.hpp"
#include "tamarack/render/image_resize.hpp"
#include "tamarack/render/render_trace.hpp"
#include "screen_pass.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "overlay_fs_main.h"
#include "overlay_fs_srgb.h"
#include "overlay_vs_main.h"

namespace tamarack::render {

namespace {

constexpr const char* kOverlayLog = "tamarack_render::overlay";
constexpr std::uint64_t kInstanceSize = sizeof(OverlayGpuInstance);

std::atomic<std::uint64_t> g_next_image_id{1};

std::optional<std::uint64_t> rgba_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;  // fits: both below 2^32
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4) return std::nullopt;
  return pixels * 4;
}

}  // namespace

OverlayInstanceKey overlay_instance_key(const OverlayInstance& instance) {
  OverlayInstanceKey key;
  if (instance.image != nullptr) {
    key.image_id = instance.image->id;
    key.image_generation = instance.image->generation.load(std::memory_order_acquire);
  }
  key.src = instance.src;
  key.dst = instance.dst;
  key.layer = instance.layer;
  key.tint = instance.tint;
  return key;
}

bool operator==(const OverlayInstance& a, const OverlayInstance& b) {
  return overlay_instance_key(a) == overlay_instance_key(b);
}

OverlayGpuInstance overlay_gpu_instance(const OverlayInstance& instance) {
  const float w = static_cast<float>(std::max<std::uint32_t>(instance.image != nullptr ? instance.image->width : 0, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(instance.image != nullptr ? instance.image->height : 0, 1));
  const OverlayRect& s = instance.src;
  const OverlayRect& d = instance.dst;
  // The right and bottom edges are sums in 32 bits, wrapping as the stored rectangle says.
  const auto right = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.x) + static_cast<std::uint32_t>(s.w));
  const auto bottom = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.y) + static_cast<std::uint32_t>(s.h));
  OverlayGpuInstance g;
  g.dst = {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.w), static_cast<float>(d.h)};
  g.uv = {static_cast<float>(s.x) / w, static_cast<float>(s.y) / h, static_cast<float>(right) / w,
          static_cast<float>(bottom) / h};
  for (int c = 0; c < 4; ++c) g.tint[c] = static_cast<float>(instance.tint[c]) / 255.0f;
  return g;
}

void overlay_draw_order(std::span<const OverlayInstance> instances, std::vector<std::uint64_t>& scratch,
                        std::vector<std::uint32_t>& order) {
  // Rank in the high half (keyed by key descending, then Last), submission index in the low
  // half: a total order, so an ordinary sort gives the stable result without working memory.
  scratch.clear();
  for (std::size_t i = 0; i < instances.size() && i <= std::numeric_limits<std::uint32_t>::max(); ++i) {
    const OverlayInstance& instance = instances[i];
    if (instance.image == nullptr) continue;
    const std::uint64_t rank = instance.layer.kind == OverlayLayer::Kind::Keyed
                                   ? static_cast<std::uint64_t>(32767 - std::int32_t{instance.layer.key})
                                   : 65536u;
    scratch.push_back(rank << 32 | i);
  }
  std::sort(scratch.begin(), scratch.end());
  order.clear();
  for (const std::uint64_t k : scratch) order.push_back(static_cast<std::uint32_t>(k & 0xFFFFFFFFu));
}

// ---- renderer ----

OverlayRenderer create_overlay_pipeline(gpu::Device& device, gpu::TextureFormat target_format) {
  using gpu::ShaderStage;
  auto shared = std::make_shared<OverlayPipelineObjects>();
  shared->format = target_format;
  shared->screen_layout = device.create_bind_group_layout(
      {"Overlay Screen Layout", {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Vertex, true, 16)}});
  shared->image_layout = device.create_bind_group_layout(
      {"Overlay Image Layout",
       {gpu::BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment),
        gpu::BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment)}});
  const gpu::ShaderModule module =
      device.create_shader_module({"Overlay WGSL Shader", {overlay_vs_main, overlay_fs_main, overlay_fs_srgb}, {}});
  const gpu::PipelineLayout layout =
      device.create_pipeline_layout({"Overlay Pipeline Layout", {shared->screen_layout, shared->image_layout}});

  const gpu::VertexBufferLayout instance{kInstanceSize,
                                         gpu::VertexStepMode::Instance,
                                         {{gpu::VertexFormat::Float32x4, 0, 0},
                                          {gpu::VertexFormat::Float32x4, 16, 1},
                                          {gpu::VertexFormat::Float32x4, 32, 2}}};
  shared->pipeline = screen_pipeline(device, "Overlay Pipeline", layout, module,
                                     gpu::is_srgb_format(target_format) ? "fs_srgb" : "fs_main",
                                     gpu::PrimitiveTopology::TriangleStrip,
                                     {target_format, gpu::BlendState::alpha_blending(), gpu::ColorWrite::All}, {}, {instance});
  shared->nearest_sampler = device.create_sampler(clamped_sampler("Overlay Sampler", gpu::FilterMode::Nearest));
  shared->linear_sampler = device.create_sampler(clamped_sampler("Overlay Linear Sampler", gpu::FilterMode::Linear));
  return new_overlay_renderer(device, std::move(shared));
}

OverlayRenderer new_overlay_renderer(gpu::Device& device, std::shared_ptr<const OverlayPipelineObjects> shared) {
  const std::uint32_t stride = uniform_slot_stride(device, 16);
  OverlayRenderer r{
      .shared = std::move(shared),
      .screen_ring = device.create_buffer({"Overlay Screen", std::uint64_t{stride} * kOverlayScreenSlots,
                                           gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
      .screen_stride = stride,
      .instances = GrowableBytes(device, kInstanceSize, kOverlayMinimumInstances, kOverlayMinimumInstances,
                                 gpu::BufferUsage::Vertex, "Overlay Instances"),
  };
  r.screen_bind_group = device.create_bind_group(
      {"Overlay Screen Bind Group", r.shared->screen_layout, {{0, gpu::BufferBinding{r.screen_ring, 0, 16}}}});
  return r;
}

OverlayRenderer clone_overlay_renderer(const OverlayRenderer& renderer, gpu::Device& device) {
  return new_overlay_renderer(device, renderer.shared);
}

// ---- images ----

std::shared_ptr<OverlayImage> create_overlay_image(const OverlayRenderer& renderer, gpu::Device& device,
                                                   gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba, bool linear) {
  const std::uint32_t largest = std::max<std::uint32_t>(device.limits().max_texture_dimension_2d, 1);
  RgbaImage resized;
  if (width != 0 && height != 0 && (width > largest || height > largest)) {
    const auto size = rgba_size(width, height);
    if (size && *size == rgba.size()) {
      const std::uint64_t longer = std::max(width, height);
      const auto fit = [&](std::uint32_t side) {
        return static_cast<std::uint32_t>(
            std::max<std::uint64_t>(1, std::min<std::uint64_t>(largest, std::uint64_t{side} * largest / longer)));
      };
      const std::uint32_t w = fit(width);
      const std::uint32_t h = fit(height);
      common::log::warn(kOverlayLog, "Clamping overlay image from {}x{} to {}x{} to fit max_texture_dimension_2d={}", width,
                        height, w, h, largest);
      resized = resize_rgba_image(RgbaImage{width, height, {rgba.begin(), rgba.end()}}, w, h);
      width = w;
      height = h;
      rgba = resized.rgba;
    } else {
      common::log::warn(kOverlayLog, "Invalid oversized overlay image {}x{} ({} B, max_dim={}); clamping to 0x0", width, height,
                        rgba.size(), largest);
      width = 0;
      height = 0;
      rgba = {};
    }
  }

  auto image = std::make_shared<OverlayImage>();
  image->width = width;
  image->height = height;
  image->texture = device.create_texture({"Overlay Image",
                                          {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), 1},
                                          1,
                                          1,
                                          gpu::TextureFormat::Rgba8Unorm,
                                          gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
  image->view = image->texture.create_view();
  image->bind_group = device.create_bind_group(
      {"Overlay Image Bind Group",
       renderer.shared->image_layout,
       {{0, image->view}, {1, linear ? renderer.shared->linear_sampler : renderer.shared->nearest_sampler}}});
  image->id = g_next_image_id.fetch_add(1, std::memory_order_relaxed);
  update_overlay_image(queue, *image, rgba);
  return image;
}

std::shared_ptr<OverlayImage> create_overlay_image_nearest(const OverlayRenderer& renderer, gpu::Device& device,
                                                           gpu::Queue& queue, std::uint32_t width,
                                                           std::uint32_t height, std::span<const std::uint8_t> rgba) {
  return create_overlay_image(renderer, device, queue, width, height, rgba, false);
}

void update_overlay_image(gpu::Queue& queue, OverlayImage& image, std::span<const std::uint8_t> rgba) {
  if (image.width == 0 || image.height == 0) return;
  const gpu::Extent3d texture = image.texture.size();
  const auto size = rgba_size(image.width, image.height);
  if (image.width > texture.width || image.height > texture.height || !size || rgba.size() != *size) {
    common::log::warn(kOverlayLog, "Skipping invalid overlay update {}x{} ({} B) for {}x{} texture", image.width, image.height,
                      rgba.size(), texture.width, texture.height);
    return;
  }
  image.generation.fetch_add(1, std::memory_order_acq_rel);
  traced_write_texture(queue, {image.texture}, rgba, {0, image.width * 4, image.height}, {image.width, image.height, 1});
}

// ---- the pass ----

namespace {

// The instance upload: the written byte range, or nothing when the instances cannot be held.
std::optional<std::pair<std::uint64_t, std::uint64_t>> upload_instances(OverlayRenderer& r, gpu::Device& device,
                                                                         gpu::Queue& queue,
                                                                         const gpu::CommandEncoder& encoder) {
  const std::uint64_t m = r.staged.size();
  if (m == 0) return std::nullopt;
  const auto reset = [&] {
    r.write_cursor = 0;
    r.encoders_since_reset.clear();
  };
  const bool encoder_wrote =
      std::find(r.encoders_since_reset.begin(), r.encoders_since_reset.end(), encoder.id()) != r.encoders_since_reset.end();
  if (r.instances.capacity() < 4 * m) {
    if (r.instances.reserve(device, 4 * m)) reset();
  } else if (r.write_cursor + m > r.instances.capacity()) {
    if (encoder_wrote) {
      // Queue writes land before the submission, so going back to 0 here would overwrite
      // instances an earlier pass of this encoder reads: move to a grown buffer instead, and
      // let the old one live on for those passes.
      if (!r.instances.reserve(device, r.write_cursor + m)) return std::nullopt;
    }
    reset();
  }
  if (!r.instances.reserve(device, r.write_cursor + m)) return std::nullopt;
  const std::uint64_t offset = r.write_cursor * kInstanceSize;
  const std::uint64_t size = m * kInstanceSize;
  if (r.instances.buffer().size() < offset + size) return std::nullopt;
  traced_write_buffer(queue, r.instances.buffer(), offset,
                      {reinterpret_cast<const std::uint8_t*>(r.staged.data()), static_cast<std::size_t>(size)});
  r.write_cursor += m;
  if (r.encoders_since_reset.empty() || r.encoders_since_reset.back() != encoder.id()) {
    r.encoders_since_reset.push_back(encoder.id());
  }
  return std::pair{offset, size};
}

std::uint64_t screen_slot(OverlayRenderer& r, gpu::Queue& queue, std::uint32_t width, std::uint32_t height) {
  if (r.screen_cached && r.cached_width == width && r.cached_height == height) return r.cached_offset;
  const std::uint32_t slot = r.ring_index;
  r.ring_index = (r.ring_index + 1) & (kOverlayScreenSlots - 1);
  const std::uint64_t offset = std::uint64_t{slot} * r.screen_stride;
  const std::array<float, 4> screen{static_cast<float>(width), static_cast<float>(height), 0.0f, 0.0f};
  traced_write_buffer(queue, r.screen_ring, offset, bytes_of(screen));
  r.screen_cached = true;
  r.cached_width = width;
  r.cached_height = height;
  r.cached_offset = offset;
  return offset;
}

}  // namespace

void render_overlay(OverlayRenderer& renderer, gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                    const gpu::TextureView& target, std::uint32_t width, std::uint32_t height,
                    std::span<const OverlayInstance> instances, const OverlayColorOps& ops) {
  overlay_draw_order(instances, renderer.sort_keys, renderer.order);
  renderer.staged.clear();
  for (const std::uint32_t i : renderer.order) renderer.staged.push_back(overlay_gpu_instance(instances[i]));
  const auto range = upload_instances(renderer, device, queue, encoder);
  const std::uint64_t offset =
      screen_slot(renderer, queue, std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));

  gpu::RenderPassEncoder pass = begin_traced_pass(
      encoder, {"Interface Overlay Pass", {gpu::RenderPassColorAttachment{target, ops.load, ops.store, ops.clear}}, {}});
  if (range) {
    pass.set_pipeline(renderer.shared->pipeline);
    const std::uint32_t dynamic = static_cast<std::uint32_t>(offset);
    pass.set_bind_group(0, renderer.screen_bind_group, std::span(&dynamic, 1));
    pass.set_vertex_buffer(0, renderer.instances.buffer(), range->first, range->second);
    const auto& order = renderer.order;
    std::size_t start = 0;
    while (start < order.size()) {
      const OverlayImage* image = instances[order[start]].image;
      std::size_t end = start + 1;
      while (end < order.size() && instances[order[end]].image == image) ++end;
      pass.set_bind_group(1, image->bind_group);
      pass.draw(4, static_cast<std::uint32_t>(end - start), 0, static_cast<std::uint32_t>(start));
      start = end;
    }
  }
  pass.end();
}

void render_overlay_clear(OverlayRenderer& renderer, gpu::Device& device, gpu::Queue& queue,
                          gpu::CommandEncoder& encoder, const gpu::TextureView& target, std::uint32_t width,
                          std::uint32_t height, std::span<const OverlayInstance> instances) {
  render_overlay(renderer, device, queue, encoder, target, width, height, instances,
                 {gpu::LoadOp::Clear, {0.0, 0.0, 0.0, 0.0}, gpu::StoreOp::Store});
}

void render_overlay_load(OverlayRenderer& renderer, gpu::Device& device, gpu::Queue& queue,
                         gpu::CommandEncoder& encoder, const gpu::TextureView& target, std::uint32_t width,
                         std::uint32_t height, std::span<const OverlayInstance> instances) {
  if (instances.empty()) return;
  render_overlay(renderer, device, queue, encoder, target, width, height, instances,
                 {gpu::LoadOp::Load, {}, gpu::StoreOp::Store});
}

}  // namespace tamarack::render
