#include "tamarack/render/interface_scale.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/render/render_trace.hpp"
#include "screen_pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "fsr1_fs_easu.h"
#include "fsr1_fs_rcas.h"
#include "fsr1_vs_main.h"
#include "interface_scale_fs_main.h"
#include "interface_scale_vs_main.h"

namespace tamarack::render {

namespace {

constexpr const char* kScaleLog = "tamarack_render::interface_scale";

std::atomic<float> g_interface_sharpen{0.4f};
std::atomic<float> g_fsr_sharpness{0.5f};

gpu::RenderPipeline strip_pipeline(gpu::Device& device, std::string label, const gpu::PipelineLayout& layout,
                                   const gpu::ShaderModule& module, std::string fragment, gpu::TextureFormat format,
                                   std::optional<gpu::BlendState> blend, std::vector<gpu::ConstantEntry> constants = {}) {
  return screen_pipeline(device, std::move(label), layout, module, std::move(fragment),
                         gpu::PrimitiveTopology::TriangleStrip, {format, blend, gpu::ColorWrite::All}, std::move(constants));
}

gpu::Buffer ring(gpu::Device& device, std::string label, std::uint32_t stride) {
  return device.create_buffer({std::move(label), std::uint64_t{stride} * kInterfaceRingSlots,
                               gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
}

// The filter's shader mode; FSR1 is never run by the scale shader, Lanczos-2 stands in. A value
// outside the enumeration is sharp, as the shader reads unknown modes.
std::uint32_t shader_mode(InterfaceFilter filter) {
  if (filter == InterfaceFilter::Fsr1) return 3u;
  const auto mode = static_cast<std::uint32_t>(filter);
  return mode <= 3u ? mode : 0u;
}

const gpu::RenderPipeline& scale_pipeline(InterfaceScale& scale, std::uint32_t mode) {
  const InterfaceScaleShared& shared = *scale.shared;
  return shared.pipelines[mode].get_or_fill([&] {
    return strip_pipeline(scale.device, "Interface Scale Pipeline", shared.pipeline_layout, shared.module, "fs_main",
                          shared.format, premultiplied_blend(), {{"FILTER_MODE", static_cast<double>(mode)}});
  });
}

gpu::BindGroup scale_bind_group(gpu::Device& device, const InterfaceScale& scale, std::string label,
                                const gpu::Buffer& params, const gpu::TextureView& view) {
  return device.create_bind_group({std::move(label),
                                   scale.shared->layout,
                                   {{0, gpu::BufferBinding{params, 0, sizeof(InterfaceParams)}},
                                    {1, view},
                                    {2, scale.shared->linear_sampler},
                                    {3, scale.shared->nearest_sampler}}});
}

}  // namespace

std::string_view interface_filter_name(InterfaceFilter filter) {
  switch (filter) {
    case InterfaceFilter::Sharp: return "sharp";
    case InterfaceFilter::Nearest: return "nearest";
    case InterfaceFilter::Linear: return "linear";
    case InterfaceFilter::Lanczos2: return "lanczos2";
    case InterfaceFilter::Fsr1: return "fsr1";
  }
  return "sharp";
}

std::optional<InterfaceFilter> parse_interface_filter(std::string_view text) {
  for (const auto f : {InterfaceFilter::Sharp, InterfaceFilter::Nearest, InterfaceFilter::Linear,
                       InterfaceFilter::Lanczos2, InterfaceFilter::Fsr1}) {
    if (interface_filter_name(f) == text) return f;
  }
  return std::nullopt;
}

float set_interface_sharpen(float value) {
  const float stored = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.4f;
  g_interface_sharpen.store(stored);
  return stored;
}

float interface_sharpen() { return g_interface_sharpen.load(); }

float set_fsr_sharpness(float value) {
  const float stored = std::isfinite(value) ? std::clamp(value, 0.0f, 2.0f) : 0.5f;
  g_fsr_sharpness.store(stored);
  return stored;
}

float fsr_sharpness() { return g_fsr_sharpness.load(); }

InterfaceParams interface_params(std::uint32_t layer_width, std::uint32_t layer_height,
                                 const InterfaceViewport& viewport, std::uint32_t mode, float sharpen) {
  const PixelRect& v = viewport.visible;
  const InterfaceDestination& d = viewport.destination;
  InterfaceParams p;
  p.size = {static_cast<float>(layer_width), static_cast<float>(layer_height)};
  p.scale = {static_cast<float>(d.w) / p.size[0], static_cast<float>(d.h) / p.size[1]};
  if (std::int64_t{v.x} == d.x && std::int64_t{v.y} == d.y && v.w == d.w && v.h == d.h) {
    p.uv_offset = {0.0f, 0.0f};
    p.view_size = p.size;
  } else {
    p.uv_offset = {static_cast<float>(std::int64_t{v.x} - d.x) / p.scale[0],
                   static_cast<float>(std::int64_t{v.y} - d.y) / p.scale[1]};
    p.view_size = {static_cast<float>(v.w) / p.scale[0], static_cast<float>(v.h) / p.scale[1]};
  }
  p.fade_rows = 0.0f;
  p.alpha = 1.0f;
  p.mode = mode;
  p.sharpen = sharpen;
  return p;
}

// ---- output rectangles ----

std::span<const PixelRect> OutputRectangles::build(std::span<const OverlayRect> rects, std::uint32_t layer_width,
                                                   std::uint32_t layer_height, std::uint32_t out_width,
                                                   std::uint32_t out_height, std::uint32_t granule) {
  const std::uint32_t g = std::max<std::uint32_t>(granule, 1);
  const double sx = static_cast<double>(out_width) / std::max<std::uint32_t>(layer_width, 1);
  const double sy = static_cast<double>(out_height) / std::max<std::uint32_t>(layer_height, 1);
  // One axis grown by 3 texels and scaled: [lo, hi) in output pixels, empty when hi ≤ lo.
  const auto axis = [g](std::int32_t at, std::int32_t size, double s, std::uint32_t limit) {
    const std::int64_t a = at;
    const std::int64_t b = a + size;
    const double lo = std::max(std::floor(static_cast<double>(std::min(a, b) - 3) * s - 0.5), 0.0);
    const double hi = std::min(std::ceil(static_cast<double>(std::max(a, b) + 3) * s), static_cast<double>(limit));
    if (!(hi > lo)) return Interval{0, 0};
    const std::uint64_t snapped_lo = static_cast<std::uint64_t>(lo) / g * g;
    const std::uint64_t snapped_hi = (static_cast<std::uint64_t>(hi) + g - 1) / g * g;
    return Interval{static_cast<std::uint32_t>(snapped_lo),
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(snapped_hi, limit))};
  };

  kept_.clear();
  edges_.clear();
  for (const OverlayRect& r : rects) {
    if (r.w == 0 || r.h == 0) continue;
    const Interval x = axis(r.x, r.w, sx, out_width);
    const Interval y = axis(r.y, r.h, sy, out_height);
    if (x.hi <= x.lo || y.hi <= y.lo) continue;
    kept_.push_back({x, y});
    edges_.push_back(y.lo);
    edges_.push_back(y.hi);
  }
  std::sort(edges_.begin(), edges_.end());
  edges_.erase(std::unique(edges_.begin(), edges_.end()), edges_.end());

  out_.clear();
  previous_.clear();
  bool have_previous = false;
  std::size_t emitted = 0;  // rectangles emitted for the previous band's list, at the end of out_
  for (std::size_t i = 0; i + 1 < edges_.size(); ++i) {
    const std::uint32_t top = edges_[i];
    const std::uint32_t bottom = edges_[i + 1];
    band_.clear();
    for (const Box& box : kept_) {
      if (box.y.lo <= top && box.y.hi >= bottom) band_.push_back(box.x);
    }
    std::sort(band_.begin(), band_.end(), [](const Interval& a, const Interval& b) { return a.lo < b.lo; });
    std::size_t merged = 0;
    for (std::size_t k = 0; k < band_.size(); ++k) {
      if (merged > 0 && band_[k].lo <= band_[merged - 1].hi) {
        band_[merged - 1].hi = std::max(band_[merged - 1].hi, band_[k].hi);
      } else {
        band_[merged++] = band_[k];
      }
    }
    band_.resize(merged);
    if (have_previous && band_ == previous_) {
      for (std::size_t k = out_.size() - emitted; k < out_.size(); ++k) out_[k].h += bottom - top;
    } else {
      for (const Interval& iv : band_) out_.push_back({iv.lo, top, iv.hi - iv.lo, bottom - top});
      emitted = band_.size();
      std::swap(previous_, band_);
    }
    have_previous = true;
  }
  return out_;
}

std::vector<PixelRect> interface_output_rectangles(std::span<const OverlayRect> rects, std::uint32_t layer_width,
                                                   std::uint32_t layer_height, std::uint32_t out_width,
                                                   std::uint32_t out_height) {
  OutputRectangles builder;
  const auto out = builder.build(rects, layer_width, layer_height, out_width, out_height);
  return {out.begin(), out.end()};
}

// ---- objects ----

InterfaceScale create_interface_scale_pipelines(gpu::Device& device, gpu::TextureFormat target_format) {
  using gpu::ShaderStage;
  auto shared = std::make_shared<InterfaceScaleShared>();
  shared->format = target_format;
  shared->layout = device.create_bind_group_layout(
      {"Interface Scale Layout",
       {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Fragment, true, sizeof(InterfaceParams)),
        gpu::BindGroupLayoutEntry::sampled_texture(1, ShaderStage::Fragment),
        gpu::BindGroupLayoutEntry::sampler_entry(2, ShaderStage::Fragment),
        gpu::BindGroupLayoutEntry::sampler_entry(3, ShaderStage::Fragment)}});
  shared->pipeline_layout = device.create_pipeline_layout({"Interface Scale Pipeline Layout", {shared->layout}});
  shared->module = device.create_shader_module(
      {"Interface Scale WGSL Shader", {interface_scale_vs_main, interface_scale_fs_main}, {}});
  shared->linear_sampler = device.create_sampler(clamped_sampler("Interface Scale Linear Sampler", gpu::FilterMode::Linear));
  shared->nearest_sampler =
      device.create_sampler(clamped_sampler("Interface Scale Nearest Sampler", gpu::FilterMode::Nearest));

  shared->fsr_layout = device.create_bind_group_layout(
      {"FSR1 Layout",
       {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Fragment, true, sizeof(FsrParams)),
        gpu::BindGroupLayoutEntry::sampled_texture(1, ShaderStage::Fragment, gpu::TextureSampleType::UnfilterableFloat)}});
  const gpu::PipelineLayout fsr_layout = device.create_pipeline_layout({"FSR1 Pipeline Layout", {shared->fsr_layout}});
  const gpu::ShaderModule fsr_module =
      device.create_shader_module({"FSR1 WGSL Shader", {fsr1_vs_main, fsr1_fs_easu, fsr1_fs_rcas}, {}});
  shared->easu_pipeline = strip_pipeline(device, "FSR1 EASU Pipeline", fsr_layout, fsr_module, "fs_easu",
                                         gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  shared->rcas_pipeline = strip_pipeline(device, "FSR1 RCAS Pipeline", fsr_layout, fsr_module, "fs_rcas",
                                         target_format, premultiplied_blend());
  return new_interface_scale(device, std::move(shared));
}

InterfaceScale new_interface_scale(gpu::Device& device, std::shared_ptr<const InterfaceScaleShared> shared) {
  InterfaceScale s;
  s.shared = std::move(shared);
  s.device = device;
  s.stride = uniform_slot_stride(device, sizeof(InterfaceParams));
  s.params_ring = ring(device, "Interface Scale Params", s.stride);
  s.scroll_ring = ring(device, "Interface Scale Scroll Params", s.stride);
  s.easu_ring = ring(device, "FSR1 EASU Params", s.stride);
  s.rcas_ring = ring(device, "FSR1 RCAS Params", s.stride);
  s.sync = std::make_unique<InterfaceScaleSync>();
  return s;
}

InterfaceScale clone_interface_scale(const InterfaceScale& scale, gpu::Device& device) {
  return new_interface_scale(device, scale.shared);
}

// ---- the logical layer ----

gpu::TextureView ensure_interface_logical_layer(InterfaceScale& scale, gpu::Device& device, std::uint32_t width,
                                                std::uint32_t height) {
  const std::uint32_t w = std::max<std::uint32_t>(width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(height, 1);
  if (scale.layer && scale.layer->width == w && scale.layer->height == h) return scale.layer->view;

  InterfaceLayer layer;
  layer.width = w;
  layer.height = h;
  layer.texture = device.create_texture({"Interface Logical Layer",
                                         {w, h, 1},
                                         1,
                                         1,
                                         scale.shared->format,
                                         gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
  layer.view = layer.texture.create_view();
  layer.bind_group = scale_bind_group(device, scale, "Interface Scale Bind Group", scale.params_ring, layer.view);
  layer.generation = ++scale.generation;
  scale.remembered.valid = false;
  {
    // The FSR1 intermediate and bind groups read the old layer.
    std::lock_guard lock(scale.sync->fsr_mutex);
    scale.sync->fsr.reset();
  }
  scale.layer = std::move(layer);
  if (!scale.layer) common::broken_invariant("layer just made");
  return scale.layer->view;
}

void remember_interface_layer(InterfaceScale& scale, std::span<const OverlayInstance> instances) {
  RememberedOverlays& r = scale.remembered;
  if (!scale.layer) {
    r.valid = false;
    return;
  }
  r.instances.clear();
  r.rects.clear();
  for (const OverlayInstance& instance : instances) {
    r.instances.push_back(overlay_instance_key(instance));
    r.rects.push_back(instance.dst);
  }
  r.generation = scale.layer->generation;
  r.valid = true;
}

std::optional<std::span<const OverlayRect>> interface_layer_unchanged(const InterfaceScale& scale, std::uint32_t width,
                                                                      std::uint32_t height,
                                                                      std::span<const OverlayInstance> instances) {
  const RememberedOverlays& r = scale.remembered;
  if (!scale.layer || scale.layer->width != std::max<std::uint32_t>(width, 1) ||
      scale.layer->height != std::max<std::uint32_t>(height, 1)) {
    return std::nullopt;
  }
  if (!r.valid || r.generation != scale.layer->generation || r.instances.size() != instances.size()) return std::nullopt;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    if (!(r.instances[i] == overlay_instance_key(instances[i]))) return std::nullopt;
  }
  return std::span<const OverlayRect>(r.rects);
}

void forget_interface_layer(InterfaceScale& scale) { scale.remembered.valid = false; }

// ---- stretching ----

std::uint32_t write_interface_params(InterfaceScale& scale, gpu::Queue& queue, std::uint32_t layer_width,
                                     std::uint32_t layer_height, const InterfaceViewport& viewport,
                                     std::uint32_t mode) {
  const InterfaceParams params = interface_params(layer_width, layer_height, viewport, mode, interface_sharpen());
  std::array<std::uint8_t, sizeof(InterfaceParams)> bytes{};
  std::memcpy(bytes.data(), &params, bytes.size());
  InterfaceScaleSync& sync = *scale.sync;
  std::lock_guard lock(sync.params_mutex);
  if (sync.cache_valid && sync.cache_bytes == bytes) return sync.cache_offset;
  const std::uint32_t offset = sync.params_counter.fetch_add(1) % kInterfaceRingSlots * scale.stride;
  traced_write_buffer(queue, scale.params_ring, offset, bytes);
  sync.cache_bytes = bytes;
  sync.cache_offset = offset;
  sync.cache_valid = true;
  return offset;
}

void render_interface_scale(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                            const gpu::TextureView& target, std::optional<InterfaceDestination> destination,
                            std::uint32_t out_width, std::uint32_t out_height, InterfaceFilter filter) {
  if (!scale.layer || out_width == 0 || out_height == 0) return;
  const InterfaceDestination d = destination.value_or(InterfaceDestination{0, 0, out_width, out_height});
  if (static_cast<std::int32_t>(d.w) <= 0 || static_cast<std::int32_t>(d.h) <= 0) return;
  const std::int64_t y0 = std::max<std::int64_t>(d.y, 0);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{d.y} + d.h, out_height);
  const std::int64_t x0 = std::max<std::int64_t>(d.x, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{d.x} + d.w, out_width);
  if (y0 >= y1 || x0 >= x1) return;
  const PixelRect visible{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                          static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};

  const InterfaceLayer& layer = *scale.layer;
  if (filter == InterfaceFilter::Fsr1) {
    const std::uint32_t largest = scale.device.limits().max_texture_dimension_2d;
    if (d.w == layer.width && d.h == layer.height) {
      filter = InterfaceFilter::Nearest;  // a 1:1 copy
    } else if (d.w > largest || d.h > largest) {
      filter = InterfaceFilter::Lanczos2;  // no intermediate of that size: the scale shader's stand-in
    } else {
      render_interface_fsr1(scale, queue, encoder, target, d, visible);
      return;
    }
  }
  const std::uint32_t mode = shader_mode(filter);
  const std::uint32_t offset = write_interface_params(scale, queue, layer.width, layer.height, {visible, d}, mode);
  gpu::RenderPassEncoder pass = begin_traced_pass(
      encoder, {"Interface Scale Pass", {gpu::RenderPassColorAttachment{target, gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}, {}});
  if (d.x > 0 || d.y > 0 || visible.w != out_width || visible.h != out_height) {
    pass.set_viewport(static_cast<float>(visible.x), static_cast<float>(visible.y), static_cast<float>(visible.w),
                      static_cast<float>(visible.h), 0.0f, 1.0f);
  }
  pass.set_pipeline(scale_pipeline(scale, mode));
  pass.set_bind_group(0, layer.bind_group, std::span(&offset, 1));
  pass.draw(4, 1, 0, 0);
  pass.end();
}

void scale_interface_whole(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                           const gpu::TextureView& target, std::uint32_t out_width, std::uint32_t out_height,
                           InterfaceFilter filter) {
  render_interface_scale(scale, queue, encoder, target, std::nullopt, out_width, out_height, filter);
}

void scale_interface_to_output(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                               const gpu::TextureView& target, std::uint32_t out_width, std::uint32_t out_height,
                               InterfaceFilter filter, std::span<const OverlayRect> rects) {
  if (!scale.layer || out_width == 0 || out_height == 0) return;
  const InterfaceLayer& layer = *scale.layer;
  if (filter == InterfaceFilter::Fsr1) {
    if (out_width != layer.width || out_height != layer.height) {
      render_interface_scale(scale, queue, encoder, target, std::nullopt, out_width, out_height, filter);
      return;
    }
    filter = InterfaceFilter::Nearest;
  }
  std::span<const PixelRect> output = scale.rectangles.build(rects, layer.width, layer.height, out_width, out_height, 1);
  if (output.empty()) return;
  if (output.size() > kInterfaceScissorDraws) {
    // Scattered overlays cut the output into many rectangles, and each scissored draw has a fixed
    // cost (software rasterisers pay tens of microseconds a draw). The layer is transparent
    // outside the rectangles, so a cover of whole tiles draws the same pixels in a few draws.
    output = scale.rectangles.build(rects, layer.width, layer.height, out_width, out_height, kInterfaceScissorTile);
  }
  const InterfaceViewport whole{{0, 0, out_width, out_height}, {0, 0, out_width, out_height}};
  const std::uint32_t mode = shader_mode(filter);
  const std::uint32_t offset = write_interface_params(scale, queue, layer.width, layer.height, whole, mode);
  gpu::RenderPassEncoder pass = begin_traced_pass(
      encoder, {"Interface Scale Pass", {gpu::RenderPassColorAttachment{target, gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}, {}});
  pass.set_pipeline(scale_pipeline(scale, mode));
  pass.set_bind_group(0, layer.bind_group, std::span(&offset, 1));
  for (const PixelRect& r : output) {
    pass.set_scissor_rect(r.x, r.y, r.w, r.h);
    pass.draw(4, 1, 0, 0);
  }
  pass.end();
}

void render_interface_fsr1(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                           const gpu::TextureView& target, InterfaceDestination destination, PixelRect visible) {
  const std::uint32_t w = destination.w;
  const std::uint32_t h = destination.h;
  if (!scale.layer || static_cast<std::int32_t>(w) <= 0 || static_cast<std::int32_t>(h) <= 0 || visible.w == 0 ||
      visible.h == 0) {
    return;
  }
  const InterfaceLayer& layer = *scale.layer;
  InterfaceScaleSync& sync = *scale.sync;
  std::lock_guard lock(sync.fsr_mutex);
  if (!sync.fsr || sync.fsr->width != w || sync.fsr->height != h || sync.fsr->layer_generation != layer.generation) {
    FsrState state;
    state.width = w;
    state.height = h;
    state.layer_generation = layer.generation;
    state.intermediate = scale.device.create_texture({"FSR1 Intermediate",
                                                      {w, h, 1},
                                                      1,
                                                      1,
                                                      gpu::TextureFormat::Rgba8Unorm,
                                                      gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
    state.intermediate_view = state.intermediate.create_view();
    state.easu_bind_group = scale.device.create_bind_group(
        {"FSR1 EASU Bind Group",
         scale.shared->fsr_layout,
         {{0, gpu::BufferBinding{scale.easu_ring, 0, sizeof(FsrParams)}}, {1, layer.view}}});
    state.rcas_bind_group = scale.device.create_bind_group(
        {"FSR1 RCAS Bind Group",
         scale.shared->fsr_layout,
         {{0, gpu::BufferBinding{scale.rcas_ring, 0, sizeof(FsrParams)}}, {1, state.intermediate_view}}});
    sync.fsr = std::move(state);
  }
  if (!sync.fsr) common::broken_invariant("target just made");
  const FsrState& fsr = *sync.fsr;

  const std::uint32_t flags = gpu::is_srgb_format(scale.shared->format) ? 1u : 0u;
  const std::uint32_t offset = sync.fsr_counter.fetch_add(1) % kInterfaceRingSlots * scale.stride;
  const std::array<float, 2> out_size{static_cast<float>(w), static_cast<float>(h)};
  const FsrParams easu{{static_cast<float>(layer.width), static_cast<float>(layer.height)}, out_size, {0.0f, 0.0f}, 0.0f,
                       flags};
  const FsrParams rcas{out_size,
                       out_size,
                       {static_cast<float>(destination.x), static_cast<float>(destination.y)},
                       std::exp2(-fsr_sharpness()),
                       flags};
  traced_write_buffer(queue, scale.easu_ring, offset, bytes_of(easu));
  traced_write_buffer(queue, scale.rcas_ring, offset, bytes_of(rcas));

  gpu::RenderPassEncoder pass = begin_traced_pass(
      encoder, {"FSR1 EASU Pass",
                {gpu::RenderPassColorAttachment{fsr.intermediate_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 0}}},
                {}});
  pass.set_pipeline(scale.shared->easu_pipeline);
  pass.set_bind_group(0, fsr.easu_bind_group, std::span(&offset, 1));
  pass.draw(4, 1, 0, 0);
  pass.end();

  pass = begin_traced_pass(
      encoder, {"FSR1 RCAS Pass", {gpu::RenderPassColorAttachment{target, gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}, {}});
  pass.set_viewport(static_cast<float>(visible.x), static_cast<float>(visible.y), static_cast<float>(visible.w),
                    static_cast<float>(visible.h), 0.0f, 1.0f);
  pass.set_pipeline(scale.shared->rcas_pipeline);
  pass.set_bind_group(0, fsr.rcas_bind_group, std::span(&offset, 1));
  pass.draw(4, 1, 0, 0);
  pass.end();
}

// ---- the scroll layer ----

void set_interface_scroll_layer(InterfaceScale& scale, gpu::Device& device, gpu::Queue& queue, std::uint32_t width,
                                std::uint32_t height, std::span<const std::uint8_t> rgba) {
  InterfaceScrollLayer scroll;
  scroll.width = std::max<std::uint32_t>(width, 1);
  scroll.height = std::max<std::uint32_t>(height, 1);
  scroll.texture = device.create_texture(
      {"Interface Scroll Layer",
       {scroll.width, scroll.height, 1},
       1,
       1,
       gpu::is_srgb_format(scale.shared->format) ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm,
       gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
  if (width != 0 && height != 0) {
    const std::uint64_t size = std::uint64_t{width} * height * 4;
    if (rgba.size() >= size) {
      traced_write_texture(queue, {scroll.texture}, rgba.first(static_cast<std::size_t>(size)), {0, width * 4, height},
                           {width, height, 1});
    } else {
      // A short picture would make the GPU read past its bytes: it stays transparent instead.
      common::log::warn(kScaleLog, "Skipping scroll picture {}x{} with {} B", width, height, rgba.size());
    }
  }
  scroll.view = scroll.texture.create_view();
  scroll.bind_group = scale_bind_group(device, scale, "Interface Scroll Bind Group", scale.scroll_ring, scroll.view);
  scale.scroll = std::move(scroll);
}

void draw_interface_scroll(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                           const gpu::TextureView& target, std::uint32_t out_width, std::uint32_t out_height,
                           const ScrollDraw& draw, InterfaceFilter filter) {
  if (!scale.scroll || out_width == 0 || out_height == 0 || !(draw.alpha > 0.0f)) return;
  const auto origin = [](float at, std::uint32_t limit) {
    const float p = std::isnan(at) ? 0.0f : std::max(at, 0.0f);
    return std::min(static_cast<float>(limit), p);
  };
  const float px = origin(draw.x, out_width);
  const float py = origin(draw.y, out_height);
  const float vw = std::min(draw.w, static_cast<float>(out_width) - px);
  const float vh = std::min(draw.h, static_cast<float>(out_height) - py);
  if (!(vw > 0.0f) || !(vh > 0.0f)) return;

  const InterfaceScrollLayer& scroll = *scale.scroll;
  InterfaceParams p;
  p.size = {static_cast<float>(scroll.width), static_cast<float>(scroll.height)};
  const auto at_least_one = [](float v) { return v >= 1.0f ? v : 1.0f; };  // a NaN window counts as 1
  p.view_size = {at_least_one(draw.window_w), at_least_one(draw.window_h)};
  p.scale = {vw / p.view_size[0], vh / p.view_size[1]};
  p.uv_offset = {draw.window_x, draw.window_y};
  p.fade_rows = draw.fade_rows;
  p.alpha = draw.alpha;
  p.mode = shader_mode(filter);
  p.sharpen = interface_sharpen();
  const std::uint32_t offset = scale.sync->scroll_counter.fetch_add(1) % kInterfaceRingSlots * scale.stride;
  traced_write_buffer(queue, scale.scroll_ring, offset, bytes_of(p));

  gpu::RenderPassEncoder pass = begin_traced_pass(
      encoder,
      {"Interface Scroll Scale Pass", {gpu::RenderPassColorAttachment{target, gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}, {}});
  pass.set_viewport(px, py, vw, vh, 0.0f, 1.0f);
  pass.set_pipeline(scale_pipeline(scale, p.mode));
  pass.set_bind_group(0, scroll.bind_group, std::span(&offset, 1));
  pass.draw(4, 1, 0, 0);
  pass.end();
}

}  // namespace tamarack::render
