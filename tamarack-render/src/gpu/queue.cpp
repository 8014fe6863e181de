// The queue: staged writes, submission (our command lists lowered to Vulkan with barriers
// derived from each resource's tracked use), mapping, and retiring finished work.

#include "internal.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace tamarack::render::gpu {

using namespace detail;

namespace detail {

namespace {

constexpr std::uint64_t kStagingChunk = std::uint64_t{4} << 20;
constexpr VkPipelineStageFlags2 kFragmentTests =
    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;

Use transfer_read() {
  return {VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, false,
          VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
}
Use transfer_write() {
  return {VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true,
          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
}

VkImageSubresourceRange full_range(const TextureImpl& t) {
  return {aspect_flags(t.format, TextureAspect::All), 0, t.mip_levels, 0, t.size.depth_or_array_layers};
}

}  // namespace

namespace {

// The hazard rule for one resource (or subresource): fills the barrier's source scope and
// returns true when `use` must wait, and moves the state past `use`. A layout change counts as
// a write that is then visible to this use alone.
bool advance(SyncState& s, const Use& use, VkPipelineStageFlags2& src_stages, VkAccessFlags2& src_access) {
  if (s.layout != use.layout) {
    src_stages = s.write_stages | s.read_stages;
    if (src_stages == 0) src_stages = VK_PIPELINE_STAGE_2_NONE;
    src_access = s.write_access;
    s.layout = use.layout;
    s.write_stages = use.stages;
    s.write_access = use.write ? use.access : 0;
    s.read_stages = use.write ? 0 : use.stages;
    s.visible_stages = use.write ? 0 : use.stages;
    s.visible_access = use.write ? 0 : use.access;
    return true;
  }
  if (use.write) {
    src_stages = s.write_stages | s.read_stages;
    src_access = s.write_access;
    s.write_stages = use.stages;
    s.write_access = use.access;
    s.read_stages = 0;
    s.visible_stages = 0;
    s.visible_access = 0;
    return src_stages != 0;
  }
  bool wait = false;
  if (s.write_stages && ((s.visible_stages & use.stages) != use.stages || (s.visible_access & use.access) != use.access)) {
    src_stages = s.write_stages;
    src_access = s.write_access;
    s.visible_stages |= use.stages;
    s.visible_access |= use.access;
    wait = true;
  }
  s.read_stages |= use.stages;
  return wait;
}

}  // namespace

void BarrierBatch::buffer(BufferImpl& b, const Use& use) {
  VkBufferMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
  // Buffers have no layout; keep the state's at its default so only access decides.
  Use buffer_use = use;
  buffer_use.layout = b.sync.layout;
  if (!advance(b.sync, buffer_use, barrier.srcStageMask, barrier.srcAccessMask)) return;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.buffer = b.buffer;
  barrier.offset = 0;
  barrier.size = VK_WHOLE_SIZE;
  barrier.dstStageMask = use.stages;
  barrier.dstAccessMask = use.access;
  buffers_.push_back(barrier);
}

void BarrierBatch::texture(TextureImpl& t, std::uint32_t base_mip, std::uint32_t mip_count, std::uint32_t base_layer,
                           std::uint32_t layer_count, const Use& use) {
  for (std::uint32_t layer = base_layer; layer < base_layer + layer_count; ++layer) {
    for (std::uint32_t mip = base_mip; mip < base_mip + mip_count; ++mip) {
      SyncState& s = t.state(mip, layer);
      VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
      barrier.oldLayout = s.layout;
      barrier.newLayout = use.layout;
      if (!advance(s, use, barrier.srcStageMask, barrier.srcAccessMask)) continue;
      barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.image = t.image;
      barrier.subresourceRange = {aspect_flags(t.format, TextureAspect::All), mip, 1, layer, 1};
      barrier.dstStageMask = use.stages;
      barrier.dstAccessMask = use.access;
      images_.push_back(barrier);
    }
  }
}

void BarrierBatch::flush(VkCommandBuffer cb) {
  if (buffers_.empty() && images_.empty()) return;
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.bufferMemoryBarrierCount = static_cast<std::uint32_t>(buffers_.size());
  info.pBufferMemoryBarriers = buffers_.data();
  info.imageMemoryBarrierCount = static_cast<std::uint32_t>(images_.size());
  info.pImageMemoryBarriers = images_.data();
  fn_.pipeline_barrier2(cb, &info);
  buffers_.clear();
  images_.clear();
}

namespace {

// Walks recorded commands and emits Vulkan commands.
class Lowerer {
 public:
  Lowerer(DeviceImpl& device, VkCommandBuffer cb) : d_(device), cb_(cb), batch_(device.fn) {}

  // Lowers a command buffer's list; `passes` are its render passes.
  void run(const CommandList& list, const std::vector<RenderPassRecord>* passes) {
    const CommandStream& commands = list.commands;
    for (std::size_t i = 0; i < commands.size();) i = step(list, passes, i);
  }

  void pending(const PendingOp& op) {
    switch (op.kind) {
      case PendingOp::Kind::FillBuffer: {
        auto& b = static_cast<BufferImpl&>(*op.target);
        if (b.buffer == VK_NULL_HANDLE) return;
        batch_.buffer(b, transfer_write());
        batch_.flush(cb_);
        vkCmdFillBuffer(cb_, b.buffer, 0, VK_WHOLE_SIZE, 0);
        return;
      }
      case PendingOp::Kind::WriteBuffer: {
        auto& b = static_cast<BufferImpl&>(*op.target);
        if (b.buffer == VK_NULL_HANDLE) return;
        batch_.buffer(b, transfer_write());
        batch_.flush(cb_);
        VkBufferCopy region{op.staging_offset, op.offset, op.size};
        vkCmdCopyBuffer(cb_, op.staging, b.buffer, 1, &region);
        return;
      }
      case PendingOp::Kind::ClearTexture: {
        auto& t = static_cast<TextureImpl&>(*op.target);
        if (t.image == VK_NULL_HANDLE) return;
        batch_.texture(t, 0, t.mip_levels, 0, t.size.depth_or_array_layers, transfer_write());
        batch_.flush(cb_);
        const auto range = full_range(t);
        if (is_depth_format(t.format)) {
          VkClearDepthStencilValue zero{0.0f, 0};
          vkCmdClearDepthStencilImage(cb_, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        } else {
          VkClearColorValue zero{};
          vkCmdClearColorImage(cb_, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        }
        return;
      }
      case PendingOp::Kind::WriteTexture: {
        auto& t = static_cast<TextureImpl&>(*op.target);
        if (t.image == VK_NULL_HANDLE) return;
        texture(t, op.mip, 1, op.origin.z, op.extent.depth_or_array_layers, transfer_write());
        batch_.flush(cb_);
        VkBufferImageCopy region{};
        region.bufferOffset = op.staging_offset;
        region.bufferRowLength = op.row_texels;
        region.bufferImageHeight = op.image_rows;
        region.imageSubresource = {aspect_flags(t.format, TextureAspect::All), op.mip, op.origin.z,
                                   op.extent.depth_or_array_layers};
        region.imageOffset = {static_cast<std::int32_t>(op.origin.x), static_cast<std::int32_t>(op.origin.y), 0};
        region.imageExtent = {op.extent.width, op.extent.height, 1};
        vkCmdCopyBufferToImage(cb_, op.staging, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        return;
      }
    }
  }

  BarrierBatch& batch() { return batch_; }

  // A texture use outside render passes. Subresources whose contents a pass discarded read as
  // zeros, as in the model: they are cleared first.
  void texture(TextureImpl& t, std::uint32_t base_mip, std::uint32_t mip_count, std::uint32_t base_layer,
               std::uint32_t layer_count, const Use& use) {
    if (t.discarded_count != 0) zero_discarded(t, base_mip, mip_count, base_layer, layer_count);
    batch_.texture(t, base_mip, mip_count, base_layer, layer_count, use);
  }

 private:
  template <typename T>
  std::size_t lower(const CommandList& list, std::size_t at) {
    on(list, list.commands.read<T>(at));
    return at + CommandStream::words_of<T>();
  }

  // Lowers the command at `at`; gives where the next one starts. Inlined into the loop of
  // `run`: thousands of draws pass through here each frame.
  [[gnu::always_inline]] std::size_t step(const CommandList& list, const std::vector<RenderPassRecord>* passes, std::size_t at) {
    switch (list.commands.op_at(at)) {
      case Op::CopyBufferToBuffer: return lower<CmdCopyBufferToBuffer>(list, at);
      case Op::CopyBufferTexture: return lower<CmdCopyBufferTexture>(list, at);
      case Op::CopyTextureToTexture: return lower<CmdCopyTextureToTexture>(list, at);
      case Op::ClearBuffer: return lower<CmdClearBuffer>(list, at);
      case Op::BeginRenderPass:
        begin_render_pass((*passes)[list.commands.read<CmdBeginRenderPass>(at).pass]);
        return at + CommandStream::words_of<CmdBeginRenderPass>();
      case Op::EndRenderPass: return lower<CmdEndRenderPass>(list, at);
      case Op::BeginComputePass: return lower<CmdBeginComputePass>(list, at);
      case Op::EndComputePass: return lower<CmdEndComputePass>(list, at);
      case Op::SetRenderPipeline: return lower<CmdSetRenderPipeline>(list, at);
      case Op::SetComputePipeline: return lower<CmdSetComputePipeline>(list, at);
      case Op::SetBindGroup: return lower<CmdSetBindGroup>(list, at);
      case Op::SetVertexBuffer: return lower<CmdSetVertexBuffer>(list, at);
      case Op::SetIndexBuffer: return lower<CmdSetIndexBuffer>(list, at);
      case Op::Draw: return lower<CmdDraw>(list, at);
      case Op::DrawIndexed: return lower<CmdDrawIndexed>(list, at);
      case Op::Dispatch: return lower<CmdDispatch>(list, at);
      case Op::SetViewport: return lower<CmdSetViewport>(list, at);
      case Op::SetScissor: return lower<CmdSetScissor>(list, at);
      case Op::SetBlendConstant: return lower<CmdSetBlendConstant>(list, at);
      case Op::ExecuteBundle: return lower<CmdExecuteBundle>(list, at);
    }
    return list.commands.size();
  }

  void zero_discarded(TextureImpl& t, std::uint32_t base_mip, std::uint32_t mip_count, std::uint32_t base_layer,
                      std::uint32_t layer_count) {
    auto each_discarded = [&](auto&& f) {
      for (std::uint32_t layer = base_layer; layer < base_layer + layer_count; ++layer) {
        for (std::uint32_t mip = base_mip; mip < base_mip + mip_count; ++mip) {
          if (t.state(mip, layer).discarded) f(mip, layer);
        }
      }
    };
    bool any = false;
    each_discarded([&](std::uint32_t mip, std::uint32_t layer) {
      batch_.texture(t, mip, 1, layer, 1, transfer_write());
      any = true;
    });
    if (!any) return;
    batch_.flush(cb_);
    each_discarded([&](std::uint32_t mip, std::uint32_t layer) {
      const VkImageSubresourceRange range{aspect_flags(t.format, TextureAspect::All), mip, 1, layer, 1};
      if (is_depth_format(t.format)) {
        const VkClearDepthStencilValue zero{0.0f, 0};
        vkCmdClearDepthStencilImage(cb_, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
      } else {
        const VkClearColorValue zero{};
        vkCmdClearColorImage(cb_, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
      }
      t.state(mip, layer).discarded = false;
      --t.discarded_count;
    });
  }

  // The load op of an attachment: what a pass discarded before is loaded as zeros. Marks the
  // subresource for what this pass's store op does with it.
  VkAttachmentLoadOp attachment_load(TextureImpl& t, std::uint32_t mip, std::uint32_t layer, bool load, bool discard,
                                     VkClearValue& clear) {
    SyncState& s = t.state(mip, layer);
    if (s.discarded && load) {
      clear = VkClearValue{};
      load = false;
    }
    if (s.discarded != discard) {
      s.discarded = discard;
      discard ? ++t.discarded_count : --t.discarded_count;
    }
    return load ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
  }

  void on(const CommandList&, const CmdCopyBufferToBuffer& c) {
    batch_.buffer(*c.src, transfer_read());
    batch_.buffer(*c.dst, transfer_write());
    batch_.flush(cb_);
    VkBufferCopy region{c.src_offset, c.dst_offset, c.size};
    vkCmdCopyBuffer(cb_, c.src->buffer, c.dst->buffer, 1, &region);
  }
  void on(const CommandList&, const CmdCopyBufferTexture& c) {
    auto& t = *c.texture;
    if (c.to_texture) {
      batch_.buffer(*c.buffer, transfer_read());
      texture(t, c.mip, 1, c.origin.z, c.extent.depth_or_array_layers, transfer_write());
    } else {
      texture(t, c.mip, 1, c.origin.z, c.extent.depth_or_array_layers, transfer_read());
      batch_.buffer(*c.buffer, transfer_write());
    }
    batch_.flush(cb_);
    VkBufferImageCopy region{};
    region.bufferOffset = c.offset;
    region.bufferRowLength = c.row_texels;
    region.bufferImageHeight = c.image_rows;
    region.imageSubresource = {aspect_flags(t.format, TextureAspect::All), c.mip, c.origin.z,
                               c.extent.depth_or_array_layers};
    region.imageOffset = {static_cast<std::int32_t>(c.origin.x), static_cast<std::int32_t>(c.origin.y), 0};
    region.imageExtent = {c.extent.width, c.extent.height, 1};
    if (c.to_texture) {
      vkCmdCopyBufferToImage(cb_, c.buffer->buffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    } else {
      vkCmdCopyImageToBuffer(cb_, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, c.buffer->buffer, 1, &region);
    }
  }
  void on(const CommandList&, const CmdCopyTextureToTexture& c) {
    texture(*c.src, c.src_mip, 1, c.src_origin.z, c.extent.depth_or_array_layers, transfer_read());
    texture(*c.dst, c.dst_mip, 1, c.dst_origin.z, c.extent.depth_or_array_layers, transfer_write());
    batch_.flush(cb_);
    VkImageCopy region{};
    region.srcSubresource = {aspect_flags(c.src->format, TextureAspect::All), c.src_mip, c.src_origin.z,
                             c.extent.depth_or_array_layers};
    region.srcOffset = {static_cast<std::int32_t>(c.src_origin.x), static_cast<std::int32_t>(c.src_origin.y), 0};
    region.dstSubresource = {aspect_flags(c.dst->format, TextureAspect::All), c.dst_mip, c.dst_origin.z,
                             c.extent.depth_or_array_layers};
    region.dstOffset = {static_cast<std::int32_t>(c.dst_origin.x), static_cast<std::int32_t>(c.dst_origin.y), 0};
    region.extent = {c.extent.width, c.extent.height, 1};
    vkCmdCopyImage(cb_, c.src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, c.dst->image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  }
  void on(const CommandList&, const CmdClearBuffer& c) {
    batch_.buffer(*c.buffer, transfer_write());
    batch_.flush(cb_);
    vkCmdFillBuffer(cb_, c.buffer->buffer, c.offset, c.size, 0);
  }
  void on(const CommandList&, const CmdEndRenderPass&) {
    d_.fn.end_rendering(cb_);
    end_label();
    reset();
  }
  void on(const CommandList& list, const CmdBeginComputePass& c) {
    begin_label(list.labels[c.label]);
    reset();
  }
  void on(const CommandList&, const CmdEndComputePass&) {
    end_label();
    reset();
  }

  // Pass labels show in captures and in validation messages about the pass.
  void begin_label(const std::string& label) {
    if (!d_.fn.begin_label) return;
    VkDebugUtilsLabelEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
    info.pLabelName = label.c_str();
    d_.fn.begin_label(cb_, &info);
  }
  void end_label() {
    if (d_.fn.end_label) d_.fn.end_label(cb_);
  }
  void on(const CommandList&, const CmdSetRenderPipeline& c) {
    vkCmdBindPipeline(cb_, VK_PIPELINE_BIND_POINT_GRAPHICS, c.pipeline->pipeline);
    use_layout(c.pipeline->layout.get());
  }
  void on(const CommandList&, const CmdSetComputePipeline& c) {
    vkCmdBindPipeline(cb_, VK_PIPELINE_BIND_POINT_COMPUTE, c.pipeline->pipeline);
    use_layout(c.pipeline->layout.get());
  }
  void on(const CommandList& list, const CmdSetBindGroup& c) {
    groups_[c.index] = {c.group, list.offsets.data() + c.offsets_begin, c.offsets_count};
    bound_mask_ |= 1u << c.index;
    dirty_mask_ |= 1u << c.index;
  }
  void on(const CommandList&, const CmdSetVertexBuffer& c) {
    const VkDeviceSize offset = c.offset;
    vkCmdBindVertexBuffers(cb_, c.slot, 1, &c.buffer->buffer, &offset);
  }
  void on(const CommandList&, const CmdSetIndexBuffer& c) {
    vkCmdBindIndexBuffer(cb_, c.buffer->buffer, c.offset,
                         c.format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
  }
  void on(const CommandList&, const CmdDraw& c) {
    if (dirty_mask_ & layout_mask_) bind_groups(VK_PIPELINE_BIND_POINT_GRAPHICS);
    vkCmdDraw(cb_, c.vertex_count, c.instance_count, c.first_vertex, c.first_instance);
  }
  void on(const CommandList&, const CmdDrawIndexed& c) {
    if (dirty_mask_ & layout_mask_) bind_groups(VK_PIPELINE_BIND_POINT_GRAPHICS);
    vkCmdDrawIndexed(cb_, c.index_count, c.instance_count, c.first_index, c.base_vertex, c.first_instance);
  }
  void on(const CommandList&, const CmdDispatch& c) {
    // Each dispatch is its own usage scope: storage written by one is read safely by the next.
    for (std::uint32_t todo = bound_mask_ & layout_mask_; todo != 0; todo &= todo - 1) {
      for (const auto& u : groups_[std::countr_zero(todo)].group->compute_uses) apply(u);
    }
    batch_.flush(cb_);
    if (dirty_mask_ & layout_mask_) bind_groups(VK_PIPELINE_BIND_POINT_COMPUTE);
    vkCmdDispatch(cb_, c.x, c.y, c.z);
  }
  void on(const CommandList&, const CmdSetViewport& c) { set_viewport(c.viewport); }
  void set_viewport(const Viewport& viewport) {
    // Flipped so that clip-space y points up and the top row is y = 0, as in the model.
    VkViewport v{viewport.x, viewport.y + viewport.height, viewport.width, -viewport.height, viewport.min_depth,
                 viewport.max_depth};
    vkCmdSetViewport(cb_, 0, 1, &v);
  }
  void on(const CommandList&, const CmdSetScissor& c) {
    const std::uint32_t x = std::min(c.x, width_), y = std::min(c.y, height_);
    VkRect2D rect{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)},
                  {std::min(c.width, width_ - x), std::min(c.height, height_ - y)}};
    vkCmdSetScissor(cb_, 0, 1, &rect);
  }
  void on(const CommandList&, const CmdSetBlendConstant& c) { vkCmdSetBlendConstants(cb_, c.rgba); }
  void on(const CommandList&, const CmdExecuteBundle& c) {
    reset();
    run(c.bundle->list, nullptr);
    reset();
  }

  void reset() {
    layout_ = nullptr;
    layout_mask_ = bound_mask_ = dirty_mask_ = 0;
  }

  void use_layout(const PipelineLayoutImpl* layout) {
    if (layout_ == layout) return;
    // Another layout: what was bound is bound again for it.
    layout_ = layout;
    layout_mask_ = (1u << layout->groups.size()) - 1;
    dirty_mask_ = bound_mask_;
  }

  void bind_groups(VkPipelineBindPoint point) {
    const std::uint32_t todo = dirty_mask_ & layout_mask_;
    for (std::uint32_t left = todo; left != 0; left &= left - 1) {
      const auto g = static_cast<std::uint32_t>(std::countr_zero(left));
      const auto& b = groups_[g];
      vkCmdBindDescriptorSets(cb_, point, layout_->layout, g, 1, &b.group->set, b.count, b.offsets);
    }
    dirty_mask_ &= ~todo;
  }

  void apply(const BindGroupImpl::ResourceUse& u) {
    if (u.buffer) {
      batch_.buffer(*u.buffer, u.use);
    } else if (u.view) {
      texture(*u.view->texture, u.view->base_mip, u.view->mip_count, u.view->base_layer, u.view->layer_count, u.use);
    }
  }

  // Everything a render pass (or a bundle it runs) touches is made ready before it begins.
  void prepare(const PassUsage& usage) {
    for (const BindGroupImpl* group : usage.groups) {
      for (const auto& u : group->render_uses) apply(u);
    }
    for (BufferImpl* b : usage.vertex_buffers) {
      batch_.buffer(*b, {VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT, VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT});
    }
    for (BufferImpl* b : usage.index_buffers) {
      batch_.buffer(*b, {VK_PIPELINE_STAGE_2_INDEX_INPUT_BIT, VK_ACCESS_2_INDEX_READ_BIT});
    }
    for (const RenderBundleImpl* bundle : usage.bundles) prepare(bundle->usage);
  }

  void begin_render_pass(const RenderPassRecord& pass) {
    reset();
    width_ = pass.width;
    height_ = pass.height;
    prepare(pass.usage);
    begin_label(pass.label);
    std::vector<VkRenderingAttachmentInfo> colors;
    for (const auto& c : pass.colors) {
      VkRenderingAttachmentInfo a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
      if (c) {
        const auto& v = *c->view;
        batch_.texture(*v.texture, v.base_mip, 1, v.base_layer, 1,
                       {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                        VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, true,
                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        a.imageView = v.view;
        a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        a.storeOp = c->store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a.clearValue.color.float32[0] = static_cast<float>(c->clear.r);
        a.clearValue.color.float32[1] = static_cast<float>(c->clear.g);
        a.clearValue.color.float32[2] = static_cast<float>(c->clear.b);
        a.clearValue.color.float32[3] = static_cast<float>(c->clear.a);
        a.loadOp = attachment_load(*v.texture, v.base_mip, v.base_layer, c->load == LoadOp::Load,
                                   c->store == StoreOp::Discard, a.clearValue);
      }
      colors.push_back(a);
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    if (pass.depth) {
      const auto& v = *pass.depth->view;
      batch_.texture(*v.texture, v.base_mip, 1, v.base_layer, 1,
                     {kFragmentTests,
                      VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, true,
                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL});
      depth.imageView = v.view;
      depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
      const bool read_only = pass.depth->read_only;
      const bool discard = !read_only && pass.depth->store == StoreOp::Discard;
      depth.storeOp = discard ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
      depth.clearValue.depthStencil = {pass.depth->depth_clear, 0};
      depth.loadOp = attachment_load(*v.texture, v.base_mip, v.base_layer, read_only || pass.depth->load == LoadOp::Load,
                                     discard, depth.clearValue);
    }
    batch_.flush(cb_);
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {pass.width, pass.height}};
    info.layerCount = 1;
    info.colorAttachmentCount = static_cast<std::uint32_t>(colors.size());
    info.pColorAttachments = colors.data();
    info.pDepthAttachment = pass.depth ? &depth : nullptr;
    d_.fn.begin_rendering(cb_, &info);
    set_viewport({0, 0, static_cast<float>(pass.width), static_cast<float>(pass.height), 0, 1});
    const VkRect2D whole{{0, 0}, {pass.width, pass.height}};
    vkCmdSetScissor(cb_, 0, 1, &whole);
    const float zero[4] = {0, 0, 0, 0};
    vkCmdSetBlendConstants(cb_, zero);
  }

  struct GroupBinding {
    BindGroupImpl* group = nullptr;
    const std::uint32_t* offsets = nullptr;
    std::uint32_t count = 0;
  };

  DeviceImpl& d_;
  VkCommandBuffer cb_;
  BarrierBatch batch_;
  // Bind groups by index; bound and dirty (not yet bound for the current layout) as bit sets.
  const PipelineLayoutImpl* layout_ = nullptr;
  std::uint32_t layout_mask_ = 0, bound_mask_ = 0, dirty_mask_ = 0;
  GroupBinding groups_[RenderRecorder::kMaxGroups];
  std::uint32_t width_ = 1, height_ = 1;
};

}  // namespace

std::uint64_t DeviceImpl::completed_serial() const {
  std::uint64_t value = 0;
  if (timeline == VK_NULL_HANDLE) return 0;
  vkGetSemaphoreCounterValue(device, timeline, &value);
  return value;
}

bool DeviceImpl::wait_for(std::uint64_t serial) {
  if (serial == 0 || timeline == VK_NULL_HANDLE) return true;
  VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  info.semaphoreCount = 1;
  info.pSemaphores = &timeline;
  info.pValues = &serial;
  const VkResult r = vkWaitSemaphores(device, &info, UINT64_MAX);
  if (r == VK_ERROR_DEVICE_LOST) {
    lose(DeviceLostReason::Unknown, "the GPU device was lost while waiting for submitted work");
    return false;
  }
  return r == VK_SUCCESS;
}

bool DeviceImpl::stage(std::span<const std::uint8_t> data, VkBuffer& buffer, std::uint64_t& offset) {
  const std::uint64_t size = std::max<std::uint64_t>((data.size() + 15) / 16 * 16, 16);
  if (current_staging.buffer == VK_NULL_HANDLE || current_staging.used + size > current_staging.size) {
    if (current_staging.buffer != VK_NULL_HANDLE) {
      current_staging.serial = 0;  // retired with the next submission
      staging_in_flight.push_back(current_staging);
      current_staging = {};
    }
    const std::uint64_t chunk_size = std::max(kStagingChunk, size);
    auto reuse = std::find_if(staging_free.begin(), staging_free.end(),
                              [&](const StagingChunk& c) { return c.size >= chunk_size; });
    if (reuse != staging_free.end()) {
      current_staging = *reuse;
      current_staging.serial = 0;  // in use again: retired with the next submission
      staging_free.erase(reuse);
    } else {
      StagingChunk chunk;
      chunk.size = chunk_size;
      VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
      info.size = chunk_size;
      info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
      if (vkCreateBuffer(device, &info, nullptr, &chunk.buffer) != VK_SUCCESS) return false;
      VkMemoryRequirements req{};
      vkGetBufferMemoryRequirements(device, chunk.buffer, &req);
      auto mem = memory.allocate(req, MemoryKind::Upload, true);
      if (!mem || !mem->mapped) {
        vkDestroyBuffer(device, chunk.buffer, nullptr);
        if (mem) memory.free(*mem);
        return false;
      }
      chunk.memory = *mem;
      vkBindBufferMemory(device, chunk.buffer, mem->memory, mem->offset);
      current_staging = chunk;
    }
    current_staging.used = 0;
  }
  offset = current_staging.used;
  buffer = current_staging.buffer;
  if (!data.empty()) std::memcpy(current_staging.memory.mapped + offset, data.data(), data.size());
  memory.flush(current_staging.memory, offset, data.size());
  current_staging.used += size;
  return true;
}

std::uint64_t DeviceImpl::submit_locked(std::span<const CommandBufferImpl* const> buffers,
                                        std::vector<VkSemaphoreSubmitInfo> extra_waits,
                                        std::vector<VkSemaphoreSubmitInfo> extra_signals,
                                        const std::function<void(VkCommandBuffer)>& extra_commands) {
  if (is_lost()) return 0;
  PoolInFlight pool{};
  if (!pools_free.empty()) {
    pool = pools_free.back();
    pools_free.pop_back();
  } else {
    VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    info.queueFamilyIndex = queue_family;
    if (vkCreateCommandPool(device, &info, nullptr, &pool.pool) != VK_SUCCESS) {
      report(ErrorFilter::OutOfMemory, "no command pool could be created for a submission");
      return 0;
    }
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = pool.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    vkAllocateCommandBuffers(device, &alloc, &pool.buffer);
  }
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(pool.buffer, &begin);

  Lowerer lowerer(*this, pool.buffer);
  for (const auto& op : pending_ops) lowerer.pending(op);
  std::vector<VkSemaphoreSubmitInfo> waits = std::move(extra_waits);
  for (const CommandBufferImpl* cb : buffers) {
    lowerer.run(cb->list, &cb->passes);
    for (TextureImpl* t : cb->list.surface_textures) {
      if (t->acquire_wait != VK_NULL_HANDLE) {
        VkSemaphoreSubmitInfo w{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
        w.semaphore = t->acquire_wait;
        w.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        waits.push_back(w);
        t->acquire_wait = VK_NULL_HANDLE;
      }
    }
  }
  if (extra_commands) extra_commands(pool.buffer);
  vkEndCommandBuffer(pool.buffer);

  const std::uint64_t serial = last_submitted + 1;
  std::vector<VkSemaphoreSubmitInfo> signals = std::move(extra_signals);
  VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  signal.semaphore = timeline;
  signal.value = serial;
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  signals.push_back(signal);
  VkCommandBufferSubmitInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  cb_info.commandBuffer = pool.buffer;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.waitSemaphoreInfoCount = static_cast<std::uint32_t>(waits.size());
  submit.pWaitSemaphoreInfos = waits.data();
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &cb_info;
  submit.signalSemaphoreInfoCount = static_cast<std::uint32_t>(signals.size());
  submit.pSignalSemaphoreInfos = signals.data();
  const VkResult r = fn.queue_submit2(queue, 1, &submit, VK_NULL_HANDLE);
  if (r != VK_SUCCESS) {
    pools_free.push_back(pool);
    if (r == VK_ERROR_DEVICE_LOST) {
      lose(DeviceLostReason::Unknown, "the GPU device was lost at submission");
    } else {
      report(ErrorFilter::OutOfMemory, fmt::format("vkQueueSubmit2 failed ({})", static_cast<int>(r)));
    }
    return 0;
  }
  last_submitted = serial;
  pool.serial = serial;
  pools_in_flight.push_back(pool);
  for (const auto& op : pending_ops) op.target->stamp(serial);
  pending_ops.clear();
  // The staging memory of this submission's writes is busy until it is done: a chunk reused
  // from the free list still carries the serial of its earlier use, so it is always stamped.
  if (current_staging.buffer != VK_NULL_HANDLE && current_staging.used > 0) {
    current_staging.serial = serial;
    staging_in_flight.push_back(current_staging);
    current_staging = {};
  }
  for (auto& chunk : staging_in_flight) {
    if (chunk.serial == 0) chunk.serial = serial;
  }
  for (const CommandBufferImpl* cb : buffers) {
    for (const auto& ref : cb->list.refs) ref->stamp(serial);
  }
  return serial;
}

void DeviceImpl::maintain() {
  const std::uint64_t done = completed_serial();
  std::vector<std::pair<std::function<void(MapStatus)>, MapStatus>> callbacks;
  {
    std::lock_guard lock(queue_mutex);
    while (!pools_in_flight.empty() && pools_in_flight.front().serial <= done) {
      auto pool = pools_in_flight.front();
      pools_in_flight.pop_front();
      vkResetCommandPool(device, pool.pool, 0);
      pools_free.push_back(pool);
    }
    for (auto it = staging_in_flight.begin(); it != staging_in_flight.end();) {
      if (it->serial != 0 && it->serial <= done) {
        if (it->size == kStagingChunk && staging_free.size() < 4) {
          it->used = 0;
          staging_free.push_back(*it);
        } else {
          vkDestroyBuffer(device, it->buffer, nullptr);
          memory.free(it->memory);
        }
        it = staging_in_flight.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = pending_maps.begin(); it != pending_maps.end();) {
      if (lost.load()) {
        it->buffer->map_state = MapState::Unmapped;
        callbacks.emplace_back(std::move(it->callback), MapStatus::DeviceLost);
        it = pending_maps.erase(it);
      } else if (it->serial <= done) {
        auto& b = *it->buffer;
        b.map_state = MapState::Mapped;
        memory.invalidate(b.memory, b.map_offset, b.map_size);
        callbacks.emplace_back(std::move(it->callback), MapStatus::Success);
        it = pending_maps.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(garbage_mutex);
    for (auto it = garbage.begin(); it != garbage.end();) {
      if (it->first <= done || lost.load()) {
        ready.push_back(std::move(it->second));
        it = garbage.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Freeing can drop the last reference to other objects, which defer again: fine, they land
  // in the list for the next round (or run now when already done).
  for (auto& f : ready) f();
  for (auto& [callback, status] : callbacks) {
    if (callback) callback(status);
  }
}

void DeviceImpl::settle() {
  {
    std::lock_guard lock(queue_mutex);
    if (!pending_ops.empty()) submit_locked({}, {}, {}, nullptr);
    pending_ops.clear();
    vkQueueWaitIdle(queue);
  }
  maintain();
}

}  // namespace detail

// ---- queue ----

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (!device_) return;
  auto& d = *device_;
  if (d.is_lost()) return;
  if (!buffer) return d.report(ErrorFilter::Validation, "write_buffer to an empty buffer handle");
  auto& b = as<BufferImpl>(buffer);
  // Per-frame uploads come through here: the buffer's description is made only for an error.
  auto refuse = [&](std::string_view why) {
    d.report(ErrorFilter::Validation, fmt::format(fmt::runtime(why), b.describe()));
  };
  if (!b.valid) return refuse("write_buffer to the invalid {}");
  if (b.device != device_) return refuse("write_buffer to {} of another device");
  if (b.destroyed) return refuse("write_buffer to the destroyed {}");
  if (!has_any(b.usage, BufferUsage::CopyDst)) return refuse("write_buffer to {}, which lacks COPY_DST");
  if (offset % 4 != 0 || data.size() % 4 != 0) {
    return d.report(ErrorFilter::Validation,
                    fmt::format("write_buffer of {} bytes at offset {} into {}: both must be multiples of 4", data.size(),
                                offset, b.describe()));
  }
  if (offset > b.size || data.size() > b.size - offset) {
    return d.report(ErrorFilter::Validation, fmt::format("write_buffer of {} bytes at offset {} overruns {} ({} bytes)",
                                                         data.size(), offset, b.describe(), b.size));
  }
  if (b.map_state != MapState::Unmapped) return refuse("write_buffer to {} while it is mapped");
  if (data.empty()) return;
  std::lock_guard lock(d.queue_mutex);
  PendingOp op{PendingOp::Kind::WriteBuffer};
  if (!d.stage(data, op.staging, op.staging_offset)) {
    return d.report(ErrorFilter::OutOfMemory, fmt::format("no staging memory for write_buffer to {}", b.describe()));
  }
  op.target = buffer.object();
  op.offset = offset;
  op.size = data.size();
  d.pending_ops.push_back(std::move(op));
}

void Queue::write_texture(const ImageCopyTexture& destination, std::span<const std::uint8_t> data,
                          const ImageCopyBufferLayout& layout, Extent3d size) {
  if (!device_) return;
  auto& d = *device_;
  if (d.is_lost()) return;
  if (!destination.texture) return d.report(ErrorFilter::Validation, "write_texture to an empty texture handle");
  auto t = shared_as<TextureImpl>(destination.texture);
  const auto who = t->describe();
  if (!t->valid || t->destroyed) {
    return d.report(ErrorFilter::Validation, fmt::format("write_texture to the {} {}", t->valid ? "destroyed" : "invalid", who));
  }
  if (t->device != device_) return d.report(ErrorFilter::Validation, fmt::format("write_texture to {} of another device", who));
  if (!has_any(t->usage, TextureUsage::CopyDst)) {
    return d.report(ErrorFilter::Validation, fmt::format("write_texture to {}, which lacks COPY_DST", who));
  }
  const Extent3d mip = t->mip_size(destination.mip_level);
  if (destination.mip_level >= t->mip_levels ||
      static_cast<std::uint64_t>(destination.origin.x) + size.width > mip.width ||
      static_cast<std::uint64_t>(destination.origin.y) + size.height > mip.height ||
      static_cast<std::uint64_t>(destination.origin.z) + size.depth_or_array_layers > t->size.depth_or_array_layers) {
    return d.report(ErrorFilter::Validation,
                    fmt::format("write_texture region {}x{}x{} at ({}, {}, {}) mip {} is outside {}", size.width,
                                size.height, size.depth_or_array_layers, destination.origin.x, destination.origin.y,
                                destination.origin.z, destination.mip_level, who));
  }
  std::uint32_t row_texels = 0, image_rows = 0;
  if (auto problem = check_buffer_layout(layout, data.size(), t->format, size, false, "write_texture to " + who, row_texels,
                                         image_rows)) {
    return d.report(ErrorFilter::Validation, *problem);
  }
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  const std::uint64_t pitch = static_cast<std::uint64_t>(row_texels) * texel_size(t->format);
  const std::uint64_t needed = pitch * image_rows * (size.depth_or_array_layers - 1) + pitch * (size.height - 1) +
                               static_cast<std::uint64_t>(size.width) * texel_size(t->format);
  std::lock_guard lock(d.queue_mutex);
  PendingOp op{PendingOp::Kind::WriteTexture};
  if (!d.stage(data.subspan(layout.offset, needed), op.staging, op.staging_offset)) {
    return d.report(ErrorFilter::OutOfMemory, fmt::format("no staging memory for write_texture to {}", who));
  }
  op.target = t;
  op.row_texels = row_texels;
  op.image_rows = image_rows;
  op.mip = destination.mip_level;
  op.origin = destination.origin;
  op.extent = size;
  d.pending_ops.push_back(std::move(op));
}

namespace {

// Why `list` may not be submitted now ("" when it may); called under the queue lock.
std::string submission_refusal(std::span<CommandBufferImpl* const> list) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    const CommandBufferImpl& impl = **it;
    // A buffer listed twice in one submission would run twice.
    if (impl.submitted || std::find(list.begin(), it, *it) != it) {
      return fmt::format("{} was already submitted", impl.describe());
    }
    for (const auto& ref : impl.list.refs) {
      if (const ObjectBase* gone = ref->destroyed_part()) {
        return fmt::format("{} uses {}, which was destroyed", impl.describe(), gone->describe());
      }
      if (auto* b = dynamic_cast<const BufferImpl*>(ref.get()); b && b->map_state != MapState::Unmapped) {
        return fmt::format("{} uses {} while it is mapped", impl.describe(), b->describe());
      }
    }
  }
  return {};
}

}  // namespace

SubmissionIndex Queue::submit(std::span<const CommandBuffer> command_buffers) {
  if (!device_) return 0;
  auto& d = *device_;
  if (d.is_lost()) return 0;
  std::vector<CommandBufferImpl*> list;
  for (const auto& cb : command_buffers) {
    if (!cb) {
      d.report(ErrorFilter::Validation, "submit of an empty command buffer handle");
      return 0;
    }
    auto& impl = as<CommandBufferImpl>(cb);
    if (!impl.valid) {
      d.report(ErrorFilter::Validation, fmt::format("submit of the invalid {}", impl.describe()));
      return 0;
    }
    if (impl.device != device_) {
      d.report(ErrorFilter::Validation, fmt::format("{} was recorded for another device", impl.describe()));
      return 0;
    }
    list.push_back(&impl);
  }
  // The submitted flags and the state of what the buffers use are checked and changed under
  // the queue lock, so that two threads submitting one command buffer cannot both pass.
  SubmissionIndex serial = 0;
  std::string refusal;
  {
    std::lock_guard lock(d.queue_mutex);
    refusal = submission_refusal(list);
    if (refusal.empty()) {
      for (auto* impl : list) impl->submitted = true;
      serial = d.submit_locked(list, {}, {}, nullptr);
      if (serial == 0) {
        for (auto* impl : list) impl->submitted = false;
      }
    }
  }
  if (!refusal.empty()) {
    d.report(ErrorFilter::Validation, std::move(refusal));
    return 0;
  }
  d.maintain();
  return serial;
}

// ---- mapping ----

void Buffer::map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, std::function<void(MapStatus)> callback) {
  if (!object_) {
    if (callback) callback(MapStatus::ValidationError);
    return;
  }
  auto b = shared_as<BufferImpl>(*this);
  auto& d = *b->device;
  auto reject = [&](MapStatus status, std::string message) {
    if (!message.empty()) d.report(ErrorFilter::Validation, std::move(message));
    if (callback) callback(status);
  };
  if (d.is_lost()) return reject(MapStatus::DeviceLost, {});
  const auto who = b->describe();
  if (!b->valid || b->destroyed) return reject(MapStatus::ValidationError, fmt::format("map_async of the unusable {}", who));
  const BufferUsage need = mode == MapMode::Read ? BufferUsage::MapRead : BufferUsage::MapWrite;
  if (!has_any(b->usage, need)) {
    return reject(MapStatus::ValidationError,
                  fmt::format("map_async({}) of {}, which lacks {}", mode == MapMode::Read ? "READ" : "WRITE", who,
                              mode == MapMode::Read ? "MAP_READ" : "MAP_WRITE"));
  }
  if (offset % 8 != 0 || size % 4 != 0 || offset > b->size || size > b->size - offset) {
    return reject(MapStatus::ValidationError,
                  fmt::format("map_async range {}+{} of {} ({} bytes) is misaligned or out of bounds", offset, size, who,
                              b->size));
  }
  std::lock_guard lock(d.queue_mutex);
  if (b->map_state != MapState::Unmapped) {
    return reject(MapStatus::ValidationError, fmt::format("map_async of {}, which is already mapped or mapping", who));
  }
  b->map_state = MapState::Pending;
  b->map_mode = mode;
  b->map_offset = offset;
  b->map_size = size;
  std::uint64_t serial = b->last_used_serial.load();
  for (const auto& op : d.pending_ops) {
    if (op.target.get() == b.get()) serial = d.last_submitted + 1;  // waits for the writes queued for it
  }
  d.pending_maps.push_back(PendingMap{b, serial, std::move(callback)});
}

std::span<std::uint8_t> Buffer::get_mapped_range(std::uint64_t offset, std::optional<std::uint64_t> size) {
  if (!object_) return {};
  auto& b = as<BufferImpl>(*this);
  if (b.map_state != MapState::Mapped) return {};
  const std::uint64_t n = size.value_or(b.map_offset + b.map_size >= offset ? b.map_offset + b.map_size - offset : 0);
  if (offset < b.map_offset || offset > b.map_offset + b.map_size || n > b.map_offset + b.map_size - offset) return {};
  if (!b.creation_shadow.empty()) return std::span(b.creation_shadow).subspan(offset, n);
  if (!b.memory.mapped) return {};
  return {b.memory.mapped + offset, n};
}

void Buffer::unmap() {
  if (!object_) return;
  auto b = shared_as<BufferImpl>(*this);
  auto& d = *b->device;
  std::function<void(MapStatus)> aborted;
  {
    std::lock_guard lock(d.queue_mutex);
    if (b->map_state == MapState::Pending) {
      for (auto it = d.pending_maps.begin(); it != d.pending_maps.end(); ++it) {
        if (it->buffer == b) {
          aborted = std::move(it->callback);
          d.pending_maps.erase(it);
          break;
        }
      }
    } else if (b->map_state == MapState::Mapped) {
      if (b->map_mode == MapMode::Write) d.memory.flush(b->memory, b->map_offset, b->map_size);
      if (!b->creation_shadow.empty()) {
        PendingOp op{PendingOp::Kind::WriteBuffer};
        if (d.stage(b->creation_shadow, op.staging, op.staging_offset)) {
          op.target = b;
          op.size = b->creation_shadow.size();
          d.pending_ops.push_back(std::move(op));
        }
        b->creation_shadow.clear();
      }
    }
    b->map_state = MapState::Unmapped;
  }
  if (aborted) aborted(MapStatus::Aborted);
}

// ---- polling ----

bool Device::poll(bool wait, std::optional<SubmissionIndex> index) {
  auto& d = *object_->device;
  if (d.is_lost()) {
    d.maintain();
    return true;
  }
  std::uint64_t target = 0;
  if (wait) {
    std::lock_guard lock(d.queue_mutex);
    // Staged writes count as submitted work: flush them so that waiting sees them done.
    if (!d.pending_ops.empty()) d.submit_locked({}, {}, {}, nullptr);
    target = index.value_or(d.last_submitted);
  }
  if (wait) d.wait_for(target);
  d.maintain();
  std::lock_guard lock(d.queue_mutex);
  return d.completed_serial() >= d.last_submitted;
}

}  // namespace tamarack::render::gpu
