#pragma once
// A record of the passes and uploads the renderers issue on one thread, for tests and frame
// captures that check what a frame costs. Nothing is recorded (and nothing allocated) unless a
// trace is installed on the calling thread.

#include "tamarack/render/gpu/objects.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamarack::render {

struct RenderTraceEvent {
  enum class Kind : std::uint8_t { Pass, BufferWrite, TextureWrite };
  Kind kind = Kind::Pass;
  std::string label;  // the pass's label, or the label of the buffer or texture written

  friend bool operator==(const RenderTraceEvent&, const RenderTraceEvent&) = default;
};

struct RenderTrace {
  std::vector<RenderTraceEvent> events;

  // Labels of the events of one kind, in order.
  std::vector<std::string> labels(RenderTraceEvent::Kind kind) const;
  std::vector<std::string> passes() const { return labels(RenderTraceEvent::Kind::Pass); }
  // Buffer and texture writes, in order.
  std::vector<std::string> uploads() const;
};

// Installs `trace` on this thread for the scope's life (the previous one comes back after).
class ScopedRenderTrace {
 public:
  explicit ScopedRenderTrace(RenderTrace& trace);
  ~ScopedRenderTrace();
  ScopedRenderTrace(const ScopedRenderTrace&) = delete;
  ScopedRenderTrace& operator=(const ScopedRenderTrace&) = delete;

 private:
  RenderTrace* previous_;
};

// The encoder, queue and pass calls of the renderers, recorded when a trace is installed.
gpu::RenderPassEncoder begin_traced_pass(gpu::CommandEncoder& encoder, const gpu::RenderPassDescriptor& descriptor);
void traced_write_buffer(gpu::Queue& queue, const gpu::Buffer& buffer, std::uint64_t offset,
                         std::span<const std::uint8_t> data);
void traced_write_texture(gpu::Queue& queue, const gpu::ImageCopyTexture& destination,
                          std::span<const std::uint8_t> data, const gpu::ImageCopyBufferLayout& layout,
                          gpu::Extent3d size);

}  // namespace tamarack::render
