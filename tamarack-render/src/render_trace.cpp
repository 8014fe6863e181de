#include "tamarack/render/render_trace.hpp"

namespace tamarack::render {

namespace {

thread_local RenderTrace* t_trace = nullptr;

void record(RenderTraceEvent::Kind kind, std::string_view label) {
  if (t_trace != nullptr) t_trace->events.push_back({kind, std::string(label)});
}

}  // namespace

std::vector<std::string> RenderTrace::labels(RenderTraceEvent::Kind kind) const {
  std::vector<std::string> out;
  for (const RenderTraceEvent& e : events) {
    if (e.kind == kind) out.push_back(e.label);
  }
  return out;
}

std::vector<std::string> RenderTrace::uploads() const {
  std::vector<std::string> out;
  for (const RenderTraceEvent& e : events) {
    if (e.kind != RenderTraceEvent::Kind::Pass) out.push_back(e.label);
  }
  return out;
}

ScopedRenderTrace::ScopedRenderTrace(RenderTrace& trace) : previous_(t_trace) { t_trace = &trace; }

ScopedRenderTrace::~ScopedRenderTrace() { t_trace = previous_; }

gpu::RenderPassEncoder begin_traced_pass(gpu::CommandEncoder& encoder, const gpu::RenderPassDescriptor& descriptor) {
  record(RenderTraceEvent::Kind::Pass, descriptor.label);
  return encoder.begin_render_pass(descriptor);
}

void traced_write_buffer(gpu::Queue& queue, const gpu::Buffer& buffer, std::uint64_t offset,
                         std::span<const std::uint8_t> data) {
  record(RenderTraceEvent::Kind::BufferWrite, buffer.label());
  queue.write_buffer(buffer, offset, data);
}

void traced_write_texture(gpu::Queue& queue, const gpu::ImageCopyTexture& destination,
                          std::span<const std::uint8_t> data, const gpu::ImageCopyBufferLayout& layout,
                          gpu::Extent3d size) {
  record(RenderTraceEvent::Kind::TextureWrite, destination.texture.label());
  queue.write_texture(destination, data, layout, size);
}

}  // namespace tamarack::render
