// Command encoders, render and compute passes, and render bundles: commands are checked and
// recorded into our own list here; the queue lowers them to Vulkan at submit.

#include "internal.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace tamarack::render::gpu {

using namespace detail;

namespace detail {

namespace {
std::atomic<std::uint64_t> g_next_token{1};

std::uint64_t index_size(IndexFormat f) { return f == IndexFormat::Uint16 ? 2 : 4; }
}  // namespace

CommandList::CommandList() : token(g_next_token.fetch_add(1, std::memory_order_relaxed)) {}
PassUsage::PassUsage() : token(g_next_token.fetch_add(1, std::memory_order_relaxed)) {}

bool EncoderImpl::fail(std::string message) {
  if (!failed) device->report(ErrorFilter::Validation, std::move(message));
  failed = true;
  return false;
}

bool EncoderImpl::open_for(const char* what) {
  if (device->is_lost()) return false;
  if (state == State::Finished) return fail(fmt::format("{}: {} after finish", describe(), what));
  if (state != State::Open) return fail(fmt::format("{}: {} while a pass is open", describe(), what));
  return !failed;
}

bool RenderRecorder::fail(std::string message) {
  if (!failed) device->report(ErrorFilter::Validation, std::move(message));
  failed = true;
  return false;
}

bool RenderRecorder::inactive_reason() {
  if (device->is_lost()) return false;
  if (ended) return fail(fmt::format("{} is used after it ended", where));
  return !failed;
}

void RenderRecorder::reset_state() {
  pipeline = nullptr;
  std::fill(std::begin(groups), std::end(groups), nullptr);
  vertex_buffers.clear();
  index_buffer = nullptr;
  index_size = 0;
  checked = false;
}

bool RenderRecorder::check_state() {
  if (!pipeline) return fail(fmt::format("{}: draw without a pipeline", where));
  const auto& layout = *pipeline->layout;
  for (std::size_t g = 0; g < layout.groups.size(); ++g) {
    if (g >= kMaxGroups || !groups[g]) {
      return fail(fmt::format("{}: draw with {} needs a bind group at index {}", where, pipeline->describe(), g));
    }
    if (groups[g]->core != layout.groups[g]) {
      return fail(fmt::format("{}: {} at index {} does not match the layout {} of {}", where, groups[g]->describe(), g,
                              quoted_kind("BindGroupLayout", layout.group_labels[g]), pipeline->describe()));
    }
  }
  max_vertices = max_instances = UINT64_MAX;
  for (std::size_t s = 0; s < pipeline->vertex_slots.size(); ++s) {
    if (s >= vertex_buffers.size() || !vertex_buffers[s].buffer) {
      return fail(fmt::format("{}: draw with {} needs a vertex buffer in slot {}", where, pipeline->describe(), s));
    }
    const auto& slot = pipeline->vertex_slots[s];
    if (slot.last_end == 0) continue;
    const std::uint64_t size = vertex_buffers[s].size;
    // Elements `first + count` may reach: the last one's attributes must end inside the range.
    const std::uint64_t fit = size < slot.last_end ? 0
                              : slot.stride == 0   ? UINT64_MAX
                                                   : (size - slot.last_end) / slot.stride + 1;
    auto& limit = slot.step == VertexStepMode::Instance ? max_instances : max_vertices;
    limit = std::min(limit, fit);
  }
  checked = true;
  return true;
}

bool RenderRecorder::range_fault(bool indexed, std::uint64_t first_vertex, std::uint64_t vertex_count,
                                 std::uint64_t first_instance, std::uint64_t instance_count) {
  for (std::size_t s = 0; s < pipeline->vertex_slots.size(); ++s) {
    const auto& slot = pipeline->vertex_slots[s];
    const bool instance = slot.step == VertexStepMode::Instance;
    if (indexed && !instance) continue;  // indices pick vertices
    const std::uint64_t first = instance ? first_instance : first_vertex;
    const std::uint64_t count = instance ? instance_count : vertex_count;
    if (count == 0 || slot.last_end == 0) continue;
    const std::uint64_t needed = (first + count - 1) * slot.stride + slot.last_end;
    if (needed > vertex_buffers[s].size) {
      return fail(fmt::format("{}: draw reads {} bytes of the vertex buffer in slot {}, which binds only {}", where, needed,
                              s, vertex_buffers[s].size));
    }
  }
  if (indexed && !index_buffer) return fail(fmt::format("{}: indexed draw without an index buffer", where));
  return true;
}

}  // namespace detail

namespace {

// The fast path costs three loads; the message is only built for a fault.
template <typename Fail>
bool check_usable(const Handle& h, const DeviceImpl* device, Fail&& fail, std::string_view where,
                  std::string_view what = {}) {
  if (h && h.object()->valid && h.object()->device.get() == device && h.object()->usable()) return true;
  std::string at(where);
  if (!what.empty()) {
    at += ' ';
    at += what;
  }
  if (!h) return fail(fmt::format("{}: an empty handle", at));
  if (!h.object()->valid) return fail(fmt::format("{}: {} is invalid", at, h.object()->describe()));
  if (h.object()->device.get() != device) return fail(fmt::format("{}: {} belongs to another device", at, h.object()->describe()));
  return fail(fmt::format("{}: {} is destroyed", at, h.object()->describe()));
}

// Dynamic offsets: as many as the group has dynamic bindings, each aligned, each keeping its
// binding inside the buffer.
std::optional<std::string> check_dynamic_offsets(const DeviceImpl& d, const BindGroupImpl& group,
                                                 std::span<const std::uint32_t> offsets, std::uint32_t index) {
  if (offsets.size() != group.dynamic_index.size()) {
    return fmt::format("{} at index {} needs {} dynamic offsets, {} given", group.describe(), index,
                       group.dynamic_index.size(), offsets.size());
  }
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const auto& r = group.resources[group.dynamic_index[i]];
    const bool uniform = r.entry.buffer.type == BufferBindingType::Uniform;
    const std::uint32_t alignment =
        uniform ? d.limits.min_uniform_buffer_offset_alignment : d.limits.min_storage_buffer_offset_alignment;
    if (offsets[i] % alignment != 0) {
      return fmt::format("dynamic offset {} for binding {} of {} is not a multiple of {}", offsets[i], r.entry.binding,
                         group.describe(), alignment);
    }
    if (r.offset + r.size + static_cast<std::uint64_t>(offsets[i]) > r.buffer->size) {
      return fmt::format("dynamic offset {} for binding {} of {} moves {} bytes at {} past the end of {} ({} bytes)",
                         offsets[i], r.entry.binding, group.describe(), r.size, r.offset, r.buffer->describe(),
                         r.buffer->size);
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- render commands (passes and bundles) ----

void RenderCommands::set_pipeline(const RenderPipeline& pipeline) {
  if (!recorder_) return;
  auto& r = *recorder_;
  if (!r.active()) return;
  auto fail = [&](std::string m) { return r.fail(std::move(m)); };
  if (!check_usable(pipeline, r.device.get(), fail, r.where, "set_pipeline")) return;
  auto p = shared_as<RenderPipelineImpl>(pipeline);
  // Attachment formats must match exactly, slot by slot (trailing unused slots aside).
  auto trimmed = [](std::vector<TextureFormat> v) {
    while (!v.empty() && v.back() == TextureFormat::Undefined) v.pop_back();
    return v;
  };
  if (trimmed(p->color_formats) != trimmed(r.color_formats) || p->depth_format != r.depth_format ||
      p->samples != r.samples) {
    r.fail(fmt::format("{}: {} was made for other attachment formats or sample count", r.where, p->describe()));
    return;
  }
  if (p->depth_write && r.depth_read_only) {
    r.fail(fmt::format("{}: {} writes depth into a read-only depth attachment", r.where, p->describe()));
    return;
  }
  if (r.pipeline != p.get()) r.checked = false;
  r.pipeline = r.list->keep(p);
  r.list->commands.push(CmdSetRenderPipeline{r.pipeline});
}

namespace {

// Records a bind group that passed its checks.
[[gnu::always_inline]] inline void record_bind_group(RenderRecorder& r, std::uint32_t index, BindGroupImpl& g,
                                                     const std::shared_ptr<ObjectBase>& object,
                                                     std::span<const std::uint32_t> dynamic_offsets) {
  // Groups of one layout structure pass the draw checks alike: only a new structure needs them.
  BindGroupImpl*& bound = r.groups[index];
  if (!bound || bound->core != g.core) r.checked = false;
  bound = &g;
  r.list->keep(object);
  if (r.usage->first_use(g)) r.usage->groups.push_back(&g);
  std::uint32_t begin = 0;
  if (!dynamic_offsets.empty()) {
    begin = static_cast<std::uint32_t>(r.list->offsets.size());
    r.list->offsets.insert(r.list->offsets.end(), dynamic_offsets.begin(), dynamic_offsets.end());
  }
  r.list->commands.push(CmdSetBindGroup{index, static_cast<std::uint32_t>(dynamic_offsets.size()), &g, begin});
}

// Every check of set_bind_group, with its messages; the common case never comes here.
[[gnu::noinline]] void checked_set_bind_group(RenderRecorder& r, std::uint32_t index, const BindGroup& group,
                                              std::span<const std::uint32_t> dynamic_offsets) {
  if (!r.active()) return;
  // Whether the group's buffers and textures still exist is checked when the work is
  // submitted, as in the model.
  const auto& object = group.object();
  if (!object || !object->valid || object->device != r.device) {
    auto fail = [&](std::string m) { return r.fail(std::move(m)); };
    check_usable(group, r.device.get(), fail, r.where, "set_bind_group");
    return;
  }
  if (index >= r.max_groups) {
    r.fail(fmt::format("{}: bind group index {} is beyond max_bind_groups {}", r.where, index, r.device->limits.max_bind_groups));
    return;
  }
  auto& g = static_cast<BindGroupImpl&>(*object);
  if (!dynamic_offsets.empty() || g.dynamic_count != 0) {
    if (auto problem = check_dynamic_offsets(*r.device, g, dynamic_offsets, index)) {
      r.fail(fmt::format("{}: {}", r.where, *problem));
      return;
    }
  }
  for (const TextureViewImpl* a : r.attachments) {
    for (const TextureViewImpl* v : g.views) {
      if (v->texture != a->texture) continue;
      const bool mips = v->base_mip < a->base_mip + a->mip_count && a->base_mip < v->base_mip + v->mip_count;
      const bool layers = v->base_layer < a->base_layer + a->layer_count && a->base_layer < v->base_layer + v->layer_count;
      if (mips && layers) {
        r.fail(fmt::format("{}: {} binds {}, which the pass renders to", r.where, g.describe(), v->texture->describe()));
        return;
      }
    }
  }
  record_bind_group(r, index, g, object, dynamic_offsets);
}

}  // namespace

void RenderCommands::set_bind_group(std::uint32_t index, const BindGroup& group,
                                    std::span<const std::uint32_t> dynamic_offsets) {
  RenderRecorder* r = recorder_.get();
  if (!r) return;
  // The common case, checked in a few loads: a valid group of this device without dynamic
  // offsets or textures the pass could render to.
  const auto& object = group.object();
  if (object && dynamic_offsets.empty() && r->active() && object->valid && object->device == r->device &&
      index < r->max_groups) {
    auto& g = static_cast<BindGroupImpl&>(*object);
    if (g.dynamic_count == 0 && (g.views.empty() || r->attachments.empty())) {
      record_bind_group(*r, index, g, object, {});
      return;
    }
  }
  checked_set_bind_group(*r, index, group, dynamic_offsets);
}

void RenderCommands::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                       std::optional<std::uint64_t> size) {
  if (!recorder_) return;
  auto& r = *recorder_;
  if (!r.active()) return;
  auto fail = [&](std::string m) { return r.fail(std::move(m)); };
  if (!check_usable(buffer, r.device.get(), fail, r.where, "set_vertex_buffer")) return;
  auto b = shared_as<BufferImpl>(buffer);
  if (!has_any(b->usage, BufferUsage::Vertex)) {
    r.fail(fmt::format("{}: {} lacks the VERTEX usage", r.where, b->describe()));
    return;
  }
  if (slot >= r.device->limits.max_vertex_buffers) {
    r.fail(fmt::format("{}: vertex buffer slot {} is beyond max_vertex_buffers {}", r.where, slot,
                       r.device->limits.max_vertex_buffers));
    return;
  }
  const std::uint64_t bound = size.value_or(offset <= b->size ? b->size - offset : 0);
  if (offset % 4 != 0 || offset > b->size || bound > b->size - offset) {
    r.fail(fmt::format("{}: vertex range {}+{} does not fit {} ({} bytes)", r.where, offset, bound, b->describe(), b->size));
    return;
  }
  if (r.vertex_buffers.size() <= slot) r.vertex_buffers.resize(slot + 1);
  r.vertex_buffers[slot] = {r.list->keep(b), bound};
  r.checked = false;
  if (r.usage->first_use(*b)) r.usage->vertex_buffers.push_back(b.get());
  r.list->commands.push(CmdSetVertexBuffer{slot, b.get(), offset});
}

void RenderCommands::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset,
                                      std::optional<std::uint64_t> size) {
  if (!recorder_) return;
  auto& r = *recorder_;
  if (!r.active()) return;
  auto fail = [&](std::string m) { return r.fail(std::move(m)); };
  if (!check_usable(buffer, r.device.get(), fail, r.where, "set_index_buffer")) return;
  auto b = shared_as<BufferImpl>(buffer);
  if (!has_any(b->usage, BufferUsage::Index)) {
    r.fail(fmt::format("{}: {} lacks the INDEX usage", r.where, b->describe()));
    return;
  }
  const std::uint64_t bound = size.value_or(offset <= b->size ? b->size - offset : 0);
  if (offset % index_size(format) != 0 || offset > b->size || bound > b->size - offset) {
    r.fail(fmt::format("{}: index range {}+{} does not fit {} ({} bytes) or is misaligned", r.where, offset, bound,
                       b->describe(), b->size));
    return;
  }
  r.index_buffer = r.list->keep(b);
  r.index_format = format;
  r.index_size = bound;
  // Noted apart from the vertex buffers: one buffer may serve as both, with other barriers.
  auto& indices = r.usage->index_buffers;
  if (std::find(indices.begin(), indices.end(), b.get()) == indices.end()) indices.push_back(b.get());
  r.list->commands.push(CmdSetIndexBuffer{b.get(), format, offset});
}

void RenderCommands::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                          std::uint32_t first_instance) {
  RenderRecorder* r = recorder_.get();
  if (r && r->ready_to_draw(false, first_vertex, vertex_count, first_instance, instance_count)) {
    r->list->commands.push(CmdDraw{vertex_count, instance_count, first_vertex, first_instance});
  }
}

void RenderCommands::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                                  std::int32_t base_vertex, std::uint32_t first_instance) {
  if (!recorder_) return;
  auto& r = *recorder_;
  if (!r.ready_to_draw(true, 0, 0, first_instance, instance_count)) return;
  const std::uint64_t needed = (static_cast<std::uint64_t>(first_index) + index_count) * index_size(r.index_format);
  if (needed > r.index_size) {
    r.fail(fmt::format("{}: indexed draw reads {} bytes of indices, the index buffer binds {}", r.where, needed, r.index_size));
    return;
  }
  r.list->commands.push(CmdDrawIndexed{index_count, instance_count, first_index, base_vertex, first_instance});
}

void RenderPassEncoder::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
  if (!recorder_) return;
  auto& r = *recorder_;
  if (!r.active()) return;
  if (width <= 0 || height <= 0 || min_depth < 0 || max_depth > 1 || min_depth > max_depth) {
    r.fail(fmt::format("{}: viewport {}x{} with depth {}..{} is not valid", r.where, width, height, min_depth, max_depth));
    return;
  }
  r.list->commands.push(CmdSetViewport{{x, y, width, height, min_depth, max_depth}});
}

void RenderPassEncoder::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  if (!recorder_) return;
  auto& r = *recorder_;
  if (!r.active()) return;
  r.list->commands.push(CmdSetScissor{x, y, width, height});
}

void RenderPassEncoder::set_blend_constant(const ColorValue& c) {
  if (!recorder_) return;
  auto& r = *recorder_;
  if (!r.active()) return;
  r.list->commands.push(CmdSetBlendConstant{{static_cast<float>(c.r), static_cast<float>(c.g),
                                                  static_cast<float>(c.b), static_cast<float>(c.a)}});
}

void RenderPassEncoder::execute_bundles(std::span<const RenderBundle> bundles) {
  if (!recorder_) return;
  auto& r = *recorder_;
  if (!r.active()) return;
  auto fail = [&](std::string m) { return r.fail(std::move(m)); };
  for (const auto& bundle : bundles) {
    if (!check_usable(bundle, r.device.get(), fail, r.where, "execute_bundles")) return;
    auto b = shared_as<RenderBundleImpl>(bundle);
    auto trimmed = [](std::vector<TextureFormat> v) {
      while (!v.empty() && v.back() == TextureFormat::Undefined) v.pop_back();
      return v;
    };
    if (trimmed(b->color_formats) != trimmed(r.color_formats) || b->depth_format != r.depth_format ||
        b->samples != r.samples) {
      r.fail(fmt::format("{}: {} was recorded for other attachment formats", r.where, b->describe()));
      return;
    }
    r.list->commands.push(CmdExecuteBundle{r.list->keep(b)});
    if (r.usage->first_use(*b)) r.usage->bundles.push_back(b.get());
    r.list->surface_textures.insert(r.list->surface_textures.end(), b->list.surface_textures.begin(),
                                    b->list.surface_textures.end());
  }
  // As in the model: what the bundles set does not leak into the pass.
  r.reset_state();
}

void RenderPassEncoder::end() {
  if (!recorder_) return;
  auto& r = *recorder_;
  if (r.ended) {
    r.fail(fmt::format("{} ended twice", r.where));
    return;
  }
  r.ended = true;
  auto encoder = std::static_pointer_cast<EncoderImpl>(r.owner);
  if (r.failed) encoder->failed = true;
  if (encoder->state != EncoderImpl::State::InRenderPass) return;
  encoder->state = EncoderImpl::State::Open;
  encoder->render.reset();
  encoder->list.commands.push(CmdEndRenderPass{});
}

// ---- command encoder ----

CommandBufferImpl::~CommandBufferImpl() {
  if (list.commands.capacity() == 0) return;
  std::lock_guard lock(device->spare_mutex);
  if (device->spare_commands.size() < 4) device->spare_commands.push_back(list.commands.take());
}

CommandEncoder Device::create_command_encoder(std::string_view label) {
  auto& d = *object_->device;
  auto encoder = std::make_shared<EncoderImpl>(object_->device, std::string(label));
  if (d.is_lost()) encoder->valid = false;
  std::lock_guard lock(d.spare_mutex);
  if (!d.spare_commands.empty()) {
    encoder->list.commands.adopt(std::move(d.spare_commands.back()));
    d.spare_commands.pop_back();
  }
  return CommandEncoder(encoder);
}

RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
  if (!object_) return {};
  auto e = shared_as<EncoderImpl>(*this);
  auto recorder = std::make_shared<RenderRecorder>();
  recorder->device = e->device;
  recorder->list = &e->list;
  recorder->max_groups = std::min(e->device->limits.max_bind_groups, RenderRecorder::kMaxGroups);
  recorder->owner = e;
  recorder->where = quoted_kind("RenderPass", descriptor.label);
  RenderPassEncoder pass(recorder);
  if (!e->open_for("begin_render_pass")) {
    recorder->failed = true;
    return pass;
  }
  auto fail = [&](std::string message) {
    e->fail(fmt::format("{} in {}: {}", recorder->where, e->describe(), message));
    recorder->failed = true;
    return pass;
  };
  RenderPassRecord record;
  record.label = descriptor.label;
  bool have_size = false;
  auto check_attachment = [&](const TextureView& v, const char* what) -> std::optional<std::string> {
    if (!v || !v.is_valid() || !v.object()->usable() || v.object()->device != e->device) {
      return fmt::format("{} view is missing, invalid, destroyed or of another device", what);
    }
    auto& view = as<TextureViewImpl>(v);
    if (!has_any(view.texture->usage, TextureUsage::RenderAttachment)) {
      return fmt::format("{} lacks the RENDER_ATTACHMENT usage", view.texture->describe());
    }
    if (view.mip_count != 1 || view.layer_count != 1) {
      return fmt::format("{} attachment {} must be one mip level and one layer", what, view.describe());
    }
    const Extent3d size = view.texture->mip_size(view.base_mip);
    if (!have_size) {
      record.width = size.width;
      record.height = size.height;
      have_size = true;
    } else if (size.width != record.width || size.height != record.height) {
      return fmt::format("{} attachment {} is {}x{}, the others {}x{}", what, view.describe(), size.width, size.height,
                         record.width, record.height);
    }
    return std::nullopt;
  };
  if (descriptor.color_attachments.size() > e->device->limits.max_color_attachments) {
    return fail(fmt::format("{} colour attachments, beyond max_color_attachments", descriptor.color_attachments.size()));
  }
  for (const auto& c : descriptor.color_attachments) {
    if (!c) {
      record.colors.emplace_back();
      recorder->color_formats.push_back(TextureFormat::Undefined);
      continue;
    }
    if (auto problem = check_attachment(c->view, "colour")) return fail(*problem);
    auto view = shared_as<TextureViewImpl>(c->view);
    if (is_depth_format(view->format)) return fail(fmt::format("{} is a depth view used as a colour attachment", view->describe()));
    recorder->color_formats.push_back(view->format);
    recorder->samples = view->texture->samples;
    AttachmentRecord a;
    a.view = view;
    a.load = c->load;
    a.store = c->store;
    a.clear = c->clear_value;
    e->list.keep(view);
    recorder->attachments.push_back(view.get());
    if (view->texture->swapchain) e->list.surface_textures.push_back(view->texture.get());
    record.colors.push_back(std::move(a));
  }
  if (descriptor.depth_stencil_attachment) {
    const auto& ds = *descriptor.depth_stencil_attachment;
    if (auto problem = check_attachment(ds.view, "depth")) return fail(*problem);
    auto view = shared_as<TextureViewImpl>(ds.view);
    if (!is_depth_format(view->format)) return fail(fmt::format("{} is not a depth view", view->describe()));
    if (ds.depth_clear_value < 0.0f || ds.depth_clear_value > 1.0f) {
      return fail(fmt::format("depth clear value {} is outside 0..1", ds.depth_clear_value));
    }
    recorder->depth_format = view->format;
    recorder->depth_read_only = ds.depth_read_only;
    recorder->samples = view->texture->samples;
    AttachmentRecord a;
    a.view = view;
    a.load = ds.depth_load;
    a.store = ds.depth_store;
    a.depth_clear = ds.depth_clear_value;
    a.read_only = ds.depth_read_only;
    e->list.keep(view);
    recorder->attachments.push_back(view.get());
    record.depth = std::move(a);
  }
  if (!have_size) return fail("a render pass needs at least one attachment");
  e->state = EncoderImpl::State::InRenderPass;
  e->render = recorder;
  const auto pass_index = static_cast<std::uint32_t>(e->passes.size());
  e->passes.push_back(std::move(record));
  recorder->usage = &e->passes.back().usage;
  e->list.commands.push(CmdBeginRenderPass{pass_index});
  return pass;
}

ComputePassEncoder CommandEncoder::begin_compute_pass(std::string_view label) {
  if (!object_) return {};
  auto e = shared_as<EncoderImpl>(*this);
  ComputePassEncoder pass(e);
  if (!e->open_for("begin_compute_pass")) return pass;
  e->state = EncoderImpl::State::InComputePass;
  e->compute_where = quoted_kind("ComputePass", label);
  e->compute_pipeline = nullptr;
  e->compute_groups.clear();
  e->list.commands.push(CmdBeginComputePass{static_cast<std::uint32_t>(e->list.labels.size())});
  e->list.labels.emplace_back(label);
  return pass;
}

void ComputePassEncoder::set_pipeline(const ComputePipeline& pipeline) {
  if (!encoder_) return;
  auto& e = *encoder_;
  if (e.state != EncoderImpl::State::InComputePass || e.failed || e.device->is_lost()) return;
  auto fail = [&](std::string m) { return e.fail(std::move(m)); };
  if (!check_usable(pipeline, e.device.get(), fail, e.compute_where, "set_pipeline")) return;
  auto p = shared_as<ComputePipelineImpl>(pipeline);
  e.compute_pipeline = e.list.keep(p);
  e.list.commands.push(CmdSetComputePipeline{p.get()});
}

void ComputePassEncoder::set_bind_group(std::uint32_t index, const BindGroup& group,
                                        std::span<const std::uint32_t> dynamic_offsets) {
  if (!encoder_) return;
  auto& e = *encoder_;
  if (e.state != EncoderImpl::State::InComputePass || e.failed || e.device->is_lost()) return;
  const auto& where = e.compute_where;
  auto fail = [&](std::string m) { return e.fail(std::move(m)); };
  if (!check_usable(group, e.device.get(), fail, where, "set_bind_group")) return;
  if (index >= e.device->limits.max_bind_groups) {
    e.fail(fmt::format("{}: bind group index {} is beyond max_bind_groups", where, index));
    return;
  }
  auto g = shared_as<BindGroupImpl>(group);
  if (auto problem = check_dynamic_offsets(*e.device, *g, dynamic_offsets, index)) {
    e.fail(fmt::format("{}: {}", where, *problem));
    return;
  }
  if (e.compute_groups.size() <= index) e.compute_groups.resize(index + 1, nullptr);
  e.compute_groups[index] = e.list.keep(g);
  const auto begin = static_cast<std::uint32_t>(e.list.offsets.size());
  e.list.offsets.insert(e.list.offsets.end(), dynamic_offsets.begin(), dynamic_offsets.end());
  e.list.commands.push(CmdSetBindGroup{index, static_cast<std::uint32_t>(dynamic_offsets.size()), g.get(), begin});
}

void ComputePassEncoder::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  if (!encoder_) return;
  auto& e = *encoder_;
  if (e.state != EncoderImpl::State::InComputePass || e.failed || e.device->is_lost()) return;
  const auto& where = e.compute_where;
  if (!e.compute_pipeline) {
    e.fail(fmt::format("{}: dispatch without a pipeline", where));
    return;
  }
  const auto& layout = *e.compute_pipeline->layout;
  for (std::size_t g = 0; g < layout.groups.size(); ++g) {
    if (g >= e.compute_groups.size() || !e.compute_groups[g]) {
      e.fail(fmt::format("{}: dispatch with {} needs a bind group at index {}", where, e.compute_pipeline->describe(), g));
      return;
    }
    if (e.compute_groups[g]->core != layout.groups[g]) {
      e.fail(fmt::format("{}: {} at index {} does not match the layout of {}", where, e.compute_groups[g]->describe(), g,
                         e.compute_pipeline->describe()));
      return;
    }
  }
  const std::uint32_t max = e.device->limits.max_compute_workgroups_per_dimension;
  if (x > max || y > max || z > max) {
    e.fail(fmt::format("{}: dispatch {}x{}x{} exceeds max_compute_workgroups_per_dimension {}", where, x, y, z, max));
    return;
  }
  e.list.commands.push(CmdDispatch{x, y, z});
}

void ComputePassEncoder::end() {
  if (!encoder_) return;
  auto& e = *encoder_;
  if (e.state != EncoderImpl::State::InComputePass) return;
  e.state = EncoderImpl::State::Open;
  e.list.commands.push(CmdEndComputePass{});
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
  if (!object_) return;
  auto e = shared_as<EncoderImpl>(*this);
  if (!e->open_for("copy_buffer_to_buffer")) return;
  auto fail = [&](std::string m) { return e->fail(std::move(m)); };
  const auto where = e->describe() + " copy_buffer_to_buffer";
  if (!check_usable(source, e->device.get(), fail, where) || !check_usable(destination, e->device.get(), fail, where)) return;
  auto src = shared_as<BufferImpl>(source);
  auto dst = shared_as<BufferImpl>(destination);
  if (!has_any(src->usage, BufferUsage::CopySrc)) return (void)e->fail(fmt::format("{}: {} lacks COPY_SRC", where, src->describe()));
  if (!has_any(dst->usage, BufferUsage::CopyDst)) return (void)e->fail(fmt::format("{}: {} lacks COPY_DST", where, dst->describe()));
  if (size % 4 != 0 || source_offset % 4 != 0 || destination_offset % 4 != 0) {
    return (void)e->fail(fmt::format("{}: offsets and size must be multiples of 4", where));
  }
  if (source_offset > src->size || size > src->size - source_offset || destination_offset > dst->size ||
      size > dst->size - destination_offset) {
    return (void)e->fail(fmt::format("{}: {} bytes do not fit {} at {} or {} at {}", where, size, src->describe(),
                                     source_offset, dst->describe(), destination_offset));
  }
  if (src == dst) return (void)e->fail(fmt::format("{}: source and destination are the same buffer", where));
  if (size == 0) return;
  e->list.commands.push(
      CmdCopyBufferToBuffer{e->list.keep(src), source_offset, e->list.keep(dst), destination_offset, size});
}

namespace {

// Checks a texture copy region and the buffer side's layout; the 256-byte row rule applies
// only when `padded_rows` (copies into buffers).
std::optional<std::string> check_texture_copy(const TextureImpl& t, const ImageCopyTexture& region, Extent3d size,
                                              const char* where) {
  if (region.mip_level >= t.mip_levels) {
    return fmt::format("{}: mip level {} of {} does not exist", where, region.mip_level, t.describe());
  }
  const Extent3d mip = t.mip_size(region.mip_level);
  if (static_cast<std::uint64_t>(region.origin.x) + size.width > mip.width ||
      static_cast<std::uint64_t>(region.origin.y) + size.height > mip.height ||
      static_cast<std::uint64_t>(region.origin.z) + size.depth_or_array_layers > t.size.depth_or_array_layers) {
    return fmt::format("{}: region {}x{}x{} at ({}, {}, {}) is outside mip {} of {} ({}x{}x{})", where, size.width,
                       size.height, size.depth_or_array_layers, region.origin.x, region.origin.y, region.origin.z,
                       region.mip_level, t.describe(), mip.width, mip.height, t.size.depth_or_array_layers);
  }
  if (t.samples != 1) return fmt::format("{}: {} is multisampled", where, t.describe());
  if (is_depth_format(t.format) && (region.origin.x != 0 || region.origin.y != 0 || size.width != mip.width ||
                                    size.height != mip.height)) {
    return fmt::format("{}: depth copies of {} must cover whole mip levels", where, t.describe());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> detail::check_buffer_layout(const ImageCopyBufferLayout& layout, std::uint64_t buffer_size,
                                               TextureFormat format, Extent3d size, bool padded_rows,
                                               const std::string& where, std::uint32_t& row_texels,
                                               std::uint32_t& image_rows) {
  const std::uint64_t texel = texel_size(format);
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(size.width) * texel;
  const std::uint64_t bytes_per_row = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row_bytes));
  if (padded_rows && (size.height > 1 || size.depth_or_array_layers > 1 || layout.bytes_per_row) &&
      bytes_per_row % 256 != 0) {
    return fmt::format("{}: bytes per row {} is not a multiple of 256", where, bytes_per_row);
  }
  if (bytes_per_row < row_bytes) {
    return fmt::format("{}: bytes per row {} is less than the {} bytes of a row", where, bytes_per_row, row_bytes);
  }
  if (bytes_per_row % texel != 0) return fmt::format("{}: bytes per row {} is not whole texels", where, bytes_per_row);
  const std::uint64_t rows = layout.rows_per_image.value_or(size.height);
  if (rows < size.height) return fmt::format("{}: rows per image {} is less than the height {}", where, rows, size.height);
  if (layout.offset % texel != 0) return fmt::format("{}: buffer offset {} is not a multiple of the texel size", where, layout.offset);
  std::uint64_t needed = 0;
  if (size.width && size.height && size.depth_or_array_layers) {
    needed = bytes_per_row * rows * (size.depth_or_array_layers - 1) + bytes_per_row * (size.height - 1) + row_bytes;
  }
  if (layout.offset > buffer_size || needed > buffer_size - layout.offset) {
    return fmt::format("{}: the copy needs {} bytes at offset {}, the buffer has {}", where, needed, layout.offset,
                       buffer_size);
  }
  row_texels = static_cast<std::uint32_t>(bytes_per_row / texel);
  image_rows = static_cast<std::uint32_t>(rows);
  return std::nullopt;
}

namespace {

void encode_buffer_texture_copy(EncoderImpl& e, const ImageCopyBuffer& buffer, const ImageCopyTexture& texture,
                                Extent3d size, bool to_texture) {
  const char* name = to_texture ? "copy_buffer_to_texture" : "copy_texture_to_buffer";
  if (!e.open_for(name)) return;
  const auto where = e.describe() + " " + name;
  auto fail = [&](std::string m) { return e.fail(std::move(m)); };
  if (!check_usable(buffer.buffer, e.device.get(), fail, where) || !check_usable(texture.texture, e.device.get(), fail, where)) return;
  auto b = shared_as<BufferImpl>(buffer.buffer);
  auto t = shared_as<TextureImpl>(texture.texture);
  if (!has_any(b->usage, to_texture ? BufferUsage::CopySrc : BufferUsage::CopyDst)) {
    return (void)e.fail(fmt::format("{}: {} lacks {}", where, b->describe(), to_texture ? "COPY_SRC" : "COPY_DST"));
  }
  if (!has_any(t->usage, to_texture ? TextureUsage::CopyDst : TextureUsage::CopySrc)) {
    return (void)e.fail(fmt::format("{}: {} lacks {}", where, t->describe(), to_texture ? "COPY_DST" : "COPY_SRC"));
  }
  if (auto problem = check_texture_copy(*t, texture, size, where.c_str())) return (void)e.fail(*problem);
  std::uint32_t row_texels = 0, image_rows = 0;
  if (auto problem = check_buffer_layout(buffer.layout, b->size, t->format, size, true, where, row_texels, image_rows)) {
    return (void)e.fail(*problem);
  }
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  if (t->swapchain) e.list.surface_textures.push_back(t.get());
  e.list.commands.push(CmdCopyBufferTexture{to_texture, e.list.keep(b), buffer.layout.offset, row_texels, image_rows,
                                                 e.list.keep(t), texture.mip_level, texture.origin, size});
}

}  // namespace

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& source, const ImageCopyTexture& destination,
                                            Extent3d size) {
  if (!object_) return;
  encode_buffer_texture_copy(as<EncoderImpl>(*this), source, destination, size, true);
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination,
                                            Extent3d size) {
  if (!object_) return;
  encode_buffer_texture_copy(as<EncoderImpl>(*this), destination, source, size, false);
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& source, const ImageCopyTexture& destination,
                                             Extent3d size) {
  if (!object_) return;
  auto e = shared_as<EncoderImpl>(*this);
  if (!e->open_for("copy_texture_to_texture")) return;
  const auto where = e->describe() + " copy_texture_to_texture";
  auto fail = [&](std::string m) { return e->fail(std::move(m)); };
  if (!check_usable(source.texture, e->device.get(), fail, where) || !check_usable(destination.texture, e->device.get(), fail, where)) return;
  auto src = shared_as<TextureImpl>(source.texture);
  auto dst = shared_as<TextureImpl>(destination.texture);
  if (!has_any(src->usage, TextureUsage::CopySrc)) return (void)e->fail(fmt::format("{}: {} lacks COPY_SRC", where, src->describe()));
  if (!has_any(dst->usage, TextureUsage::CopyDst)) return (void)e->fail(fmt::format("{}: {} lacks COPY_DST", where, dst->describe()));
  if (srgb_twin(src->format) != dst->format && src->format != dst->format) {
    return (void)e->fail(fmt::format("{}: formats {} and {} differ", where, format_name(src->format), format_name(dst->format)));
  }
  if (auto p = check_texture_copy(*src, source, size, where.c_str())) return (void)e->fail(*p);
  if (auto p = check_texture_copy(*dst, destination, size, where.c_str())) return (void)e->fail(*p);
  if (src == dst && source.mip_level == destination.mip_level) {
    const auto a0 = source.origin.z, b0 = destination.origin.z, n = size.depth_or_array_layers;
    if (a0 < b0 + n && b0 < a0 + n) return (void)e->fail(fmt::format("{}: source and destination overlap", where));
  }
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  if (src->swapchain) e->list.surface_textures.push_back(src.get());
  if (dst->swapchain) e->list.surface_textures.push_back(dst.get());
  e->list.commands.push(CmdCopyTextureToTexture{e->list.keep(src), source.mip_level, source.origin,
                                                     e->list.keep(dst), destination.mip_level, destination.origin, size});
}

void CommandEncoder::clear_buffer(const Buffer& buffer, std::uint64_t offset, std::optional<std::uint64_t> size) {
  if (!object_) return;
  auto e = shared_as<EncoderImpl>(*this);
  if (!e->open_for("clear_buffer")) return;
  const auto where = e->describe() + " clear_buffer";
  auto fail = [&](std::string m) { return e->fail(std::move(m)); };
  if (!check_usable(buffer, e->device.get(), fail, where)) return;
  auto b = shared_as<BufferImpl>(buffer);
  if (!has_any(b->usage, BufferUsage::CopyDst)) return (void)e->fail(fmt::format("{}: {} lacks COPY_DST", where, b->describe()));
  const std::uint64_t n = size.value_or(offset <= b->size ? b->size - offset : 0);
  if (offset % 4 != 0 || n % 4 != 0 || offset > b->size || n > b->size - offset) {
    return (void)e->fail(fmt::format("{}: range {}+{} of {} is misaligned or out of bounds", where, offset, n, b->describe()));
  }
  if (n == 0) return;
  e->list.commands.push(CmdClearBuffer{e->list.keep(b), offset, n});
}

CommandBuffer CommandEncoder::finish(std::string_view label) {
  if (!object_) return {};
  auto e = shared_as<EncoderImpl>(*this);
  auto buffer = std::make_shared<CommandBufferImpl>(e->device, label.empty() ? e->label : std::string(label));
  if (e->device->is_lost()) {
    buffer->valid = false;
    return CommandBuffer(buffer);
  }
  if (e->state == EncoderImpl::State::Finished) {
    buffer->valid = false;
    e->device->report(ErrorFilter::Validation, fmt::format("{} finished twice", e->describe()));
    return CommandBuffer(buffer);
  }
  if (e->state != EncoderImpl::State::Open) e->fail(fmt::format("{} finished with a pass still open", e->describe()));
  e->state = EncoderImpl::State::Finished;
  if (e->failed || !e->valid) {
    buffer->valid = false;
    return CommandBuffer(buffer);
  }
  buffer->list = std::move(e->list);
  buffer->passes = std::move(e->passes);
  return CommandBuffer(buffer);
}

// ---- render bundles ----

RenderBundleEncoder Device::create_render_bundle_encoder(const RenderBundleEncoderDescriptor& descriptor) {
  auto d = object_->device;
  auto bundle = std::make_shared<RenderBundleImpl>(d, descriptor.label);
  bundle->color_formats = descriptor.color_formats;
  bundle->depth_format = descriptor.depth_stencil_format;
  bundle->samples = descriptor.sample_count;
  auto recorder = std::make_shared<RenderRecorder>();
  recorder->device = d;
  recorder->list = &bundle->list;
  recorder->max_groups = std::min(d->limits.max_bind_groups, RenderRecorder::kMaxGroups);
  recorder->usage = &bundle->usage;
  recorder->owner = bundle;
  recorder->where = quoted_kind("RenderBundleEncoder", descriptor.label);
  recorder->color_formats = descriptor.color_formats;
  recorder->depth_format = descriptor.depth_stencil_format;
  recorder->samples = descriptor.sample_count;
  recorder->is_bundle = true;
  if (descriptor.depth_stencil_format != TextureFormat::Undefined && !is_depth_format(descriptor.depth_stencil_format)) {
    recorder->fail(fmt::format("{}: {} is not a depth format", recorder->where, format_name(descriptor.depth_stencil_format)));
  }
  return RenderBundleEncoder(recorder);
}

RenderBundle RenderBundleEncoder::finish(std::string_view label) {
  if (!recorder_) return {};
  auto& r = *recorder_;
  auto bundle = std::static_pointer_cast<RenderBundleImpl>(r.owner);
  if (r.ended) {
    r.fail(fmt::format("{} finished twice", r.where));
    auto empty = std::make_shared<RenderBundleImpl>(r.device, std::string(label));
    empty->valid = false;
    return RenderBundle(empty);
  }
  r.ended = true;
  if (r.failed) bundle->valid = false;
  (void)label;  // the bundle keeps its encoder's label
  return RenderBundle(bundle);
}

void RenderBundleImpl::stamp(std::uint64_t serial) {
  ObjectBase::stamp(serial);
  for (auto& ref : list.refs) ref->stamp(serial);
}

bool RenderBundleImpl::usable() const {
  return std::all_of(list.refs.begin(), list.refs.end(), [](const auto& ref) { return ref->usable(); });
}

const ObjectBase* RenderBundleImpl::destroyed_part() const {
  for (const auto& ref : list.refs) {
    if (const ObjectBase* part = ref->destroyed_part()) return part;
  }
  return nullptr;
}

}  // namespace tamarack::render::gpu
