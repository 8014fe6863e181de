#pragma once
// The GPU layer's objects in the WebGPU model: an instance gives adapters, an adapter gives a
// device with its queue, and the device makes resources, layouts, pipelines and encoders.
//
// Handles are cheap shared references. Bad use does not throw or crash: the object comes back
// invalid and an error naming the labels involved goes to the innermost error scope, or to the
// uncaptured-error callback when no scope is open. A resource dropped while submitted work
// still uses it lives on until the GPU is done with it.

#include "tamarack/render/gpu/types.hpp"
#include "tamarack/render/render_error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamarack::render::gpu {

namespace detail {
struct ObjectBase;
}

// What every object shares: a process-wide id that is never reused, a label, and whether it
// was created without error.
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<detail::ObjectBase> object) : object_(std::move(object)) {}

  explicit operator bool() const { return object_ != nullptr; }
  // Present and created without error.
  bool is_valid() const;
  // 0 for an empty handle.
  std::uint64_t id() const;
  std::string_view label() const;

  const std::shared_ptr<detail::ObjectBase>& object() const { return object_; }
  friend bool operator==(const Handle& a, const Handle& b) { return a.object_ == b.object_; }

 protected:
  std::shared_ptr<detail::ObjectBase> object_;
};

class Device;
class Queue;
class Surface;

using SubmissionIndex = std::uint64_t;

enum class MapStatus : std::uint8_t { Success, ValidationError, Aborted, DeviceLost };

class Buffer : public Handle {
 public:
  using Handle::Handle;
  std::uint64_t size() const;
  BufferUsage usage() const;
  // Maps the range once the GPU is done with the buffer; the callback runs from Device::poll.
  void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, std::function<void(MapStatus)> callback);
  // The mapped bytes; empty when the range is not mapped.
  std::span<std::uint8_t> get_mapped_range(std::uint64_t offset = 0, std::optional<std::uint64_t> size = {});
  void unmap();
  // Releases the memory now (for the GPU, once done); later use is an error.
  void destroy();
};

class TextureView : public Handle {
 public:
  using Handle::Handle;
  TextureFormat format() const;
};

class Texture : public Handle {
 public:
  using Handle::Handle;
  Extent3d size() const;
  TextureFormat format() const;
  std::uint32_t mip_level_count() const;
  TextureUsage usage() const;
  TextureView create_view(const TextureViewDescriptor& descriptor = {}) const;
  void destroy();
};

class Sampler : public Handle {
 public:
  using Handle::Handle;
};

class BindGroupLayout : public Handle {
 public:
  using Handle::Handle;
};

class BindGroup : public Handle {
 public:
  using Handle::Handle;
};

class PipelineLayout : public Handle {
 public:
  using Handle::Handle;
};

class ShaderModule : public Handle {
 public:
  using Handle::Handle;
  // The compiler's messages for a module made from GLSL text (empty when it compiled cleanly).
  std::string compilation_info() const;
};

class RenderPipeline : public Handle {
 public:
  using Handle::Handle;
};

class ComputePipeline : public Handle {
 public:
  using Handle::Handle;
};

class CommandBuffer : public Handle {
 public:
  using Handle::Handle;
};

class RenderBundle : public Handle {
 public:
  using Handle::Handle;
};

// ---- descriptors that name objects ----

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct BufferBinding {
  Buffer buffer;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;  // the rest of the buffer when absent
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  std::variant<BufferBinding, Sampler, TextureView> resource;
};

struct BindGroupDescriptor {
  std::string label;
  BindGroupLayout layout;
  std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayout> bind_group_layouts;
};

struct VertexState {
  ShaderModule module;
  std::string entry_point;
  std::vector<ConstantEntry> constants;
  std::vector<VertexBufferLayout> buffers;
};

struct FragmentState {
  ShaderModule module;
  std::string entry_point;
  std::vector<ConstantEntry> constants;
  std::vector<std::optional<ColorTargetState>> targets;
};

struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  VertexState vertex;
  PrimitiveState primitive;
  std::optional<DepthStencilState> depth_stencil;
  MultisampleState multisample;
  std::optional<FragmentState> fragment;
};

struct ComputePipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  ShaderModule module;
  std::string entry_point;
  std::vector<ConstantEntry> constants;
};

struct RenderPassColorAttachment {
  TextureView view;
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  ColorValue clear_value;
};

struct RenderPassDepthStencilAttachment {
  TextureView view;
  LoadOp depth_load = LoadOp::Clear;
  StoreOp depth_store = StoreOp::Store;
  float depth_clear_value = 1.0f;
  bool depth_read_only = false;
};

struct RenderPassDescriptor {
  std::string label;
  std::vector<std::optional<RenderPassColorAttachment>> color_attachments;
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
};

struct RenderBundleEncoderDescriptor {
  std::string label;
  std::vector<TextureFormat> color_formats;  // Undefined for an unused slot
  TextureFormat depth_stencil_format = TextureFormat::Undefined;
  std::uint32_t sample_count = 1;
};

struct ImageCopyTexture {
  Texture texture;
  std::uint32_t mip_level = 0;
  Origin3d origin;
  TextureAspect aspect = TextureAspect::All;
};

struct ImageCopyBuffer {
  Buffer buffer;
  ImageCopyBufferLayout layout;
};

// ---- encoding ----

namespace detail {
struct EncoderImpl;
struct RenderRecorder;
}

// Draw commands shared by render passes and render bundles.
class RenderCommands {
 public:
  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                         std::optional<std::uint64_t> size = {});
  void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0,
                        std::optional<std::uint64_t> size = {});
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
            std::uint32_t first_instance = 0);
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                    std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);

 protected:
  RenderCommands() = default;
  explicit RenderCommands(std::shared_ptr<detail::RenderRecorder> recorder) : recorder_(std::move(recorder)) {}
  std::shared_ptr<detail::RenderRecorder> recorder_;
};

class RenderPassEncoder : public RenderCommands {
 public:
  RenderPassEncoder() = default;
  // In target pixels, origin top-left, like the model (the layer flips the Vulkan viewport).
  void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f, float max_depth = 1.0f);
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  void set_blend_constant(const ColorValue& color);
  // Replays the bundles' commands here; the pass's pipeline, bind groups and buffers are unset
  // afterwards.
  void execute_bundles(std::span<const RenderBundle> bundles);
  void end();

 private:
  friend class CommandEncoder;
  using RenderCommands::RenderCommands;
};

class RenderBundleEncoder : public RenderCommands {
 public:
  RenderBundleEncoder() = default;
  RenderBundle finish(std::string_view label = {});

 private:
  friend class Device;
  using RenderCommands::RenderCommands;
};

class ComputePassEncoder {
 public:
  ComputePassEncoder() = default;
  void set_pipeline(const ComputePipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
  void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
  void end();

 private:
  friend class CommandEncoder;
  explicit ComputePassEncoder(std::shared_ptr<detail::EncoderImpl> encoder) : encoder_(std::move(encoder)) {}
  std::shared_ptr<detail::EncoderImpl> encoder_;
};

class CommandEncoder : public Handle {
 public:
  using Handle::Handle;
  RenderPassEncoder begin_render_pass(const RenderPassDescriptor& descriptor);
  ComputePassEncoder begin_compute_pass(std::string_view label = {});
  void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                             std::uint64_t destination_offset, std::uint64_t size);
  void copy_buffer_to_texture(const ImageCopyBuffer& source, const ImageCopyTexture& destination, Extent3d size);
  // Rows in the buffer must be multiples of 256 bytes apart.
  void copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination, Extent3d size);
  void copy_texture_to_texture(const ImageCopyTexture& source, const ImageCopyTexture& destination, Extent3d size);
  void clear_buffer(const Buffer& buffer, std::uint64_t offset = 0, std::optional<std::uint64_t> size = {});
  CommandBuffer finish(std::string_view label = {});
};

// ---- device and queue ----

namespace detail {
struct DeviceImpl;
}

class Queue {
 public:
  Queue() = default;
  // Staged now, copied before any command buffer submitted afterwards (even one recorded
  // earlier). Safe from worker threads.
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data);
  // Rows of `layout.bytes_per_row` (tight rows when absent); no 256-byte rule here.
  void write_texture(const ImageCopyTexture& destination, std::span<const std::uint8_t> data,
                     const ImageCopyBufferLayout& layout, Extent3d size);
  // 0 when nothing was submitted (invalid work or a lost device).
  SubmissionIndex submit(std::span<const CommandBuffer> command_buffers);
  SubmissionIndex submit(const CommandBuffer& command_buffer) { return submit(std::span(&command_buffer, 1)); }

 private:
  friend class Device;
  explicit Queue(std::shared_ptr<detail::DeviceImpl> device) : device_(std::move(device)) {}
  std::shared_ptr<detail::DeviceImpl> device_;
};

struct DeviceDescriptor {
  std::string label;
  // Lower limits than the adapter's, to exercise clamping; absent: the adapter's limits with
  // offset alignments of at least 256, so code that runs here runs on every GPU.
  std::optional<Limits> required_limits;
  // Each must be among the adapter's features, or the request fails.
  std::vector<OptionalFeature> required_features;
};

namespace detail {
struct HeldMemoryImpl;
}

// A small PCIe BAR window: the first memory type that is device-local, host-visible and
// host-coherent, on a heap of more than 0 and at most 1 GiB (not a resizable BAR).
struct BarHeap {
  std::uint32_t memory_type = 0;
  std::uint64_t heap_size = 0;
};

// Raw device memory of one memory type, held until the last copy is dropped.
class HeldMemory {
 public:
  HeldMemory() = default;
  explicit HeldMemory(std::shared_ptr<detail::HeldMemoryImpl> impl) : impl_(std::move(impl)) {}
  std::uint64_t size() const;

 private:
  std::shared_ptr<detail::HeldMemoryImpl> impl_;
};

class Device : public Handle {
 public:
  using Handle::Handle;

  const Limits& limits() const;
  const Features& features() const;
  const AdapterInfo& adapter_info() const;
  Queue queue() const;
  // `bytes` of the memory type held outside the layer's own pools; none when refused.
  std::optional<HeldMemory> hold_memory(std::uint32_t memory_type, std::uint64_t bytes) const;

  Buffer create_buffer(const BufferDescriptor& descriptor);
  // A buffer holding `contents` (its size rounded up to 4 bytes).
  Buffer create_buffer_init(const BufferDescriptor& descriptor, std::span<const std::uint8_t> contents);
  Texture create_texture(const TextureDescriptor& descriptor);
  Sampler create_sampler(const SamplerDescriptor& descriptor = {});
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor);
  BindGroup create_bind_group(const BindGroupDescriptor& descriptor);
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor);
  ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor);
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor);
  ComputePipeline create_compute_pipeline(const ComputePipelineDescriptor& descriptor);
  CommandEncoder create_command_encoder(std::string_view label = {});
  RenderBundleEncoder create_render_bundle_encoder(const RenderBundleEncoderDescriptor& descriptor);

  void push_error_scope(ErrorFilter filter);
  // The first error caught since the matching push, if any; an empty pop is itself an error.
  std::optional<Error> pop_error_scope();
  // Errors outside every scope; the default logs them at error level.
  void set_uncaptured_error_callback(std::function<void(const Error&)> callback);
  void set_device_lost_callback(std::function<void(DeviceLostReason, std::string_view)> callback);

  // Runs map callbacks and frees what the GPU is done with. With `wait`, first waits for the
  // work up to `index` (all submitted work when absent). True when no submitted work is left.
  bool poll(bool wait, std::optional<SubmissionIndex> index = {});

  bool is_lost() const;
  // Loses the device on purpose: later calls do nothing and report nothing.
  void destroy();
};

// ---- instance and adapter ----

namespace detail {
struct InstanceImpl;
struct AdapterImpl;
}


struct InstanceDescriptor {
  // The Khronos validation layer with synchronisation checks; its messages go to the callback.
  bool validation = false;
  std::function<void(std::string_view message)> on_validation_message;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::HighPerformance;
  bool force_fallback_adapter = false;  // only CPU devices
  const Surface* compatible_surface = nullptr;
};

class Adapter {
 public:
  Adapter() = default;
  const AdapterInfo& info() const;
  const Limits& limits() const;
  const Features& features() const;
  // Devices whose names say they draw on the CPU (lavapipe and its kin) count too.
  bool is_cpu() const;
  // Whether a surface texture may be viewed in its sRGB or linear twin format.
  bool allows_surface_view_formats() const;
  RenderResult<Device> request_device(const DeviceDescriptor& descriptor = {}) const;
  // None where the adapter's memory has no small BAR window.
  std::optional<BarHeap> small_bar_heap() const;

 private:
  friend class Instance;
  friend class Surface;
  explicit Adapter(std::shared_ptr<detail::AdapterImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<detail::AdapterImpl> impl_;
};

class Instance {
 public:
  Instance() = default;
  static RenderResult<Instance> create(const InstanceDescriptor& descriptor = {});
  // Every Vulkan 1.2 device that can serve the layer.
  std::vector<Adapter> enumerate_adapters() const;
  // Discrete, integrated, virtual, then CPU devices for high performance; integrated first for
  // low power; CPU devices only when the fallback is forced.
  RenderResult<Adapter> request_adapter(const RequestAdapterOptions& options = {}) const;

 private:
  friend class Surface;
  explicit Instance(std::shared_ptr<detail::InstanceImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<detail::InstanceImpl> impl_;
};

}  // namespace tamarack::render::gpu
