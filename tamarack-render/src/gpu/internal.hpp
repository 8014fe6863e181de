#pragma once
// The Vulkan back end behind the GPU layer's handles. Private to tamarack-render.

#include "memory.hpp"
#include "tamarack/render/gpu/objects.hpp"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace tamarack::render::gpu::detail {

struct DeviceImpl;
struct InstanceImpl;

// ---- objects ----

struct ObjectBase {
  ObjectBase(std::shared_ptr<DeviceImpl> owner, std::string object_label);
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;
  virtual ~ObjectBase() = default;

  virtual const char* kind() const = 0;
  // Marks the object (and what it holds) as used by submission `serial`.
  virtual void stamp(std::uint64_t serial) { last_used_serial.store(serial, std::memory_order_relaxed); }
  // False when the object may not be used in a submission (a destroyed buffer or texture).
  virtual bool usable() const { return true; }
  // The destroyed buffer or texture that makes this object unusable (itself, or one it uses);
  // null while it is usable.
  virtual const ObjectBase* destroyed_part() const { return usable() ? nullptr : this; }
  // `Kind "label"`, the way every message names an object.
  std::string describe() const;

  const std::uint64_t id;
  const std::string label;
  bool valid = true;
  std::shared_ptr<DeviceImpl> device;
  std::atomic<std::uint64_t> last_used_serial{0};
  std::atomic<std::uint64_t> list_token{0};   // the command list that last kept it
  std::atomic<std::uint64_t> usage_token{0};  // the pass or bundle that last noted its use
};

// What a resource was last used for, and what of that later work has already waited for.
struct SyncState {
  VkPipelineStageFlags2 write_stages = 0;
  VkAccessFlags2 write_access = 0;
  VkPipelineStageFlags2 read_stages = 0;
  VkPipelineStageFlags2 visible_stages = 0;
  VkAccessFlags2 visible_access = 0;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  bool discarded = false;  // a pass's store op discarded the contents: they read as zeros
};

struct Use {
  VkPipelineStageFlags2 stages = 0;
  VkAccessFlags2 access = 0;
  bool write = false;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };

struct BufferImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~BufferImpl() override;
  const char* kind() const override { return "Buffer"; }
  bool usable() const override { return !destroyed; }
  void release();

  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation memory;
  std::uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  bool destroyed = false;
  SyncState sync;
  // Mapping.
  MapState map_state = MapState::Unmapped;
  MapMode map_mode = MapMode::Read;
  std::uint64_t map_offset = 0;
  std::uint64_t map_size = 0;
  std::vector<std::uint8_t> creation_shadow;  // mapped at creation without host-visible memory
};

struct TextureImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~TextureImpl() override;
  const char* kind() const override { return "Texture"; }
  bool usable() const override { return !destroyed; }
  void release();
  SyncState& state(std::uint32_t mip, std::uint32_t layer) { return states[layer * mip_levels + mip]; }
  Extent3d mip_size(std::uint32_t mip) const {
    return {std::max(1u, size.width >> mip), std::max(1u, size.height >> mip), size.depth_or_array_layers};
  }

  VkImage image = VK_NULL_HANDLE;
  Allocation memory;
  Extent3d size;
  std::uint32_t mip_levels = 1;
  std::uint32_t samples = 1;
  TextureFormat format = TextureFormat::Undefined;
  TextureUsage usage = TextureUsage::None;
  std::vector<TextureFormat> view_formats;
  std::vector<SyncState> states;
  std::uint32_t discarded_count = 0;  // subresources marked discarded
  bool destroyed = false;
  bool swapchain = false;  // owned by a swapchain, not freed here
  VkSemaphore acquire_wait = VK_NULL_HANDLE;  // to wait on before first use after acquire
};

struct TextureViewImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~TextureViewImpl() override;
  const char* kind() const override { return "TextureView"; }
  void stamp(std::uint64_t serial) override;
  bool usable() const override { return texture && texture->usable(); }
  const ObjectBase* destroyed_part() const override { return texture ? texture->destroyed_part() : nullptr; }

  VkImageView view = VK_NULL_HANDLE;
  std::shared_ptr<TextureImpl> texture;
  TextureFormat format = TextureFormat::Undefined;
  TextureViewDimension dimension = TextureViewDimension::D2;
  TextureAspect aspect = TextureAspect::All;
  std::uint32_t base_mip = 0, mip_count = 1, base_layer = 0, layer_count = 1;
};

struct SamplerImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~SamplerImpl() override;
  const char* kind() const override { return "Sampler"; }
  VkSampler sampler = VK_NULL_HANDLE;
  bool comparison = false;
  bool filtering = false;
};

// One VkDescriptorSetLayout per distinct structure: layouts created separately with the same
// entries share it, which is what makes their bind groups interchangeable.
struct SetLayoutCore {
  ~SetLayoutCore();
  VkDescriptorSet allocate();
  void release(VkDescriptorSet set);

  DeviceImpl* device = nullptr;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<BindGroupLayoutEntry> entries;  // sorted by binding
  std::vector<VkDescriptorPoolSize> pool_sizes;
  std::uint32_t dynamic_count = 0;
  std::mutex mutex;
  std::vector<VkDescriptorPool> pools;
  std::uint32_t left_in_pool = 0;
  std::vector<VkDescriptorSet> free_sets;
};

struct BindGroupLayoutImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  const char* kind() const override { return "BindGroupLayout"; }
  std::shared_ptr<SetLayoutCore> core;
};

struct BoundResource {
  BindGroupLayoutEntry entry;
  std::shared_ptr<BufferImpl> buffer;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::shared_ptr<TextureViewImpl> view;
  std::shared_ptr<SamplerImpl> sampler;
};

struct BindGroupImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~BindGroupImpl() override;
  const char* kind() const override { return "BindGroup"; }
  void stamp(std::uint64_t serial) override;
  bool usable() const override;
  const ObjectBase* destroyed_part() const override;

  VkDescriptorSet set = VK_NULL_HANDLE;
  std::shared_ptr<SetLayoutCore> core;
  std::vector<BoundResource> resources;      // sorted by binding
  std::vector<std::uint32_t> dynamic_index;  // indices into resources, in binding order
  std::uint32_t dynamic_count = 0;           // dynamic_index.size()

  // What binding the group makes ready, worked out once at creation: the buffers and texture
  // ranges it reaches with their use by render and by compute stages, and the views a render
  // pass must not also render to.
  struct ResourceUse {
    BufferImpl* buffer = nullptr;
    TextureViewImpl* view = nullptr;
    Use use;
  };
  std::vector<ResourceUse> render_uses;
  std::vector<ResourceUse> compute_uses;
  std::vector<const TextureViewImpl*> views;
};

struct PipelineLayoutImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~PipelineLayoutImpl() override;
  const char* kind() const override { return "PipelineLayout"; }
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<SetLayoutCore>> groups;
  std::vector<std::string> group_labels;
};

enum class ConstantType : std::uint8_t { Bool, Float, Int, Uint };

struct SpirvBlob {
  std::shared_ptr<const std::vector<std::uint32_t>> words;
  VkShaderModule module = VK_NULL_HANDLE;
  std::map<std::string, std::pair<std::uint32_t, ConstantType>, std::less<>> constants;  // name -> (id, type)
};

struct EntryPointInfo {
  std::string name;     // as pipelines ask for it
  std::string vk_name;  // as the SPIR-V names it
  ShaderStage stage = ShaderStage::None;
  std::size_t blob = 0;
};

struct ShaderModuleImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~ShaderModuleImpl() override;
  const char* kind() const override { return "ShaderModule"; }
  std::vector<SpirvBlob> blobs;
  std::vector<EntryPointInfo> entries;
  std::string compilation_info;
};

struct VertexSlot {
  std::uint64_t stride = 0;
  VertexStepMode step = VertexStepMode::Vertex;
  std::uint64_t last_end = 0;  // end of the furthest attribute within one element
};

// A driver pipeline shared by every pipeline object made from the same state, shaders and
// constant values; destroyed when the last of them is done with it.
struct PipelineCore {
  PipelineCore(DeviceImpl* owner, VkPipeline made) : device(owner), pipeline(made) {}
  PipelineCore(const PipelineCore&) = delete;
  PipelineCore& operator=(const PipelineCore&) = delete;
  ~PipelineCore();
  DeviceImpl* device;
  VkPipeline pipeline;
  std::vector<std::shared_ptr<const void>> keep;  // what the cache key points at
};

struct RenderPipelineImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~RenderPipelineImpl() override;
  const char* kind() const override { return "RenderPipeline"; }
  std::shared_ptr<PipelineCore> core;
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::shared_ptr<PipelineLayoutImpl> layout;
  std::vector<TextureFormat> color_formats;  // Undefined for unused slots
  TextureFormat depth_format = TextureFormat::Undefined;
  bool depth_write = false;
  std::uint32_t samples = 1;
  std::vector<VertexSlot> vertex_slots;
};

struct ComputePipelineImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~ComputePipelineImpl() override;
  const char* kind() const override { return "ComputePipeline"; }
  std::shared_ptr<PipelineCore> core;
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::shared_ptr<PipelineLayoutImpl> layout;
};

// ---- recorded commands (lowered to Vulkan at submit, in submission order) ----

// Each command is a plain struct with its opcode, stored in a CommandStream.
enum class Op : std::uint8_t {
  CopyBufferToBuffer,
  CopyBufferTexture,
  CopyTextureToTexture,
  ClearBuffer,
  BeginRenderPass,
  EndRenderPass,
  BeginComputePass,
  EndComputePass,
  SetRenderPipeline,
  SetComputePipeline,
  SetBindGroup,
  SetVertexBuffer,
  SetIndexBuffer,
  Draw,
  DrawIndexed,
  Dispatch,
  SetViewport,
  SetScissor,
  SetBlendConstant,
  ExecuteBundle,
};

struct CmdCopyBufferToBuffer {
  static constexpr Op op = Op::CopyBufferToBuffer;
  BufferImpl* src;
  std::uint64_t src_offset;
  BufferImpl* dst;
  std::uint64_t dst_offset;
  std::uint64_t size;
};
struct CmdCopyBufferTexture {  // either direction
  static constexpr Op op = Op::CopyBufferTexture;
  bool to_texture;
  BufferImpl* buffer;
  std::uint64_t offset;
  std::uint32_t row_texels;
  std::uint32_t image_rows;
  TextureImpl* texture;
  std::uint32_t mip;
  Origin3d origin;
  Extent3d extent;
};
struct CmdCopyTextureToTexture {
  static constexpr Op op = Op::CopyTextureToTexture;
  TextureImpl* src;
  std::uint32_t src_mip;
  Origin3d src_origin;
  TextureImpl* dst;
  std::uint32_t dst_mip;
  Origin3d dst_origin;
  Extent3d extent;
};
struct CmdClearBuffer {
  static constexpr Op op = Op::ClearBuffer;
  BufferImpl* buffer;
  std::uint64_t offset;
  std::uint64_t size;
};
struct CmdBeginRenderPass {
  static constexpr Op op = Op::BeginRenderPass;
  std::uint32_t pass;
};
struct CmdEndRenderPass {
  static constexpr Op op = Op::EndRenderPass;
};
struct CmdBeginComputePass {
  static constexpr Op op = Op::BeginComputePass;
  std::uint32_t label;  // index into the list's labels
};
struct CmdEndComputePass {
  static constexpr Op op = Op::EndComputePass;
};
struct CmdSetRenderPipeline {
  static constexpr Op op = Op::SetRenderPipeline;
  RenderPipelineImpl* pipeline;
};
struct CmdSetComputePipeline {
  static constexpr Op op = Op::SetComputePipeline;
  ComputePipelineImpl* pipeline;
};
struct CmdSetBindGroup {
  static constexpr Op op = Op::SetBindGroup;
  std::uint32_t index;
  std::uint32_t offsets_count;
  BindGroupImpl* group;
  std::uint32_t offsets_begin;
};
struct CmdSetVertexBuffer {
  static constexpr Op op = Op::SetVertexBuffer;
  std::uint32_t slot;
  BufferImpl* buffer;
  std::uint64_t offset;
};
struct CmdSetIndexBuffer {
  static constexpr Op op = Op::SetIndexBuffer;
  BufferImpl* buffer;
  IndexFormat format;
  std::uint64_t offset;
};
struct CmdDraw {
  static constexpr Op op = Op::Draw;
  std::uint32_t vertex_count, instance_count, first_vertex, first_instance;
};
struct CmdDrawIndexed {
  static constexpr Op op = Op::DrawIndexed;
  std::uint32_t index_count, instance_count, first_index;
  std::int32_t base_vertex;
  std::uint32_t first_instance;
};
struct CmdDispatch {
  static constexpr Op op = Op::Dispatch;
  std::uint32_t x, y, z;
};
struct CmdSetViewport {
  static constexpr Op op = Op::SetViewport;
  Viewport viewport;
};
struct CmdSetScissor {
  static constexpr Op op = Op::SetScissor;
  std::uint32_t x, y, width, height;
};
struct CmdSetBlendConstant {
  static constexpr Op op = Op::SetBlendConstant;
  float rgba[4];
};
struct RenderBundleImpl;
struct CmdExecuteBundle {
  static constexpr Op op = Op::ExecuteBundle;
  RenderBundleImpl* bundle;
};

// Recorded commands as one array of 8-byte words: an opcode word, then the command's bytes.
// Recording appends without allocating once the array has grown; lowering reads it front to
// back with one switch per command.
class CommandStream {
 public:
  template <typename T>
  static constexpr std::size_t words_of() {
    return 1 + (sizeof(T) + 7) / 8;
  }

  template <typename T>
  void push(const T& command) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
    constexpr std::size_t n = words_of<T>();
    if (size_ + n > words_.size()) [[unlikely]] grow(n);
    std::uint64_t* at = words_.data() + size_;
    at[0] = static_cast<std::uint64_t>(T::op);
    std::memcpy(at + 1, &command, sizeof(T));
    size_ += n;
  }

  std::size_t size() const { return size_; }
  Op op_at(std::size_t at) const { return static_cast<Op>(words_[at]); }
  template <typename T>
  T read(std::size_t at) const {
    T command;
    std::memcpy(static_cast<void*>(&command), &words_[at + 1], sizeof(T));  // trivially copyable
    return command;
  }
  // The storage, for reuse by a later encoder.
  std::vector<std::uint64_t> take() {
    size_ = 0;
    return std::move(words_);
  }
  void adopt(std::vector<std::uint64_t> words) {
    words_ = std::move(words);
    size_ = 0;
  }
  std::size_t capacity() const { return words_.size(); }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    words_.resize(std::max<std::size_t>({words_.size() * 2, size_ + n, 256}));
  }

  std::vector<std::uint64_t> words_;
  std::size_t size_ = 0;
};

struct CommandList {
  CommandStream commands;
  std::vector<std::uint32_t> offsets;
  std::vector<std::shared_ptr<ObjectBase>> refs;
  std::vector<TextureImpl*> surface_textures;
  std::vector<std::string> labels;  // of compute passes, for debug labels
  std::uint64_t token = 0;

  CommandList();
  // Keeps the object alive for as long as the list; cheap when it is already kept.
  template <typename T>
  T* keep(const std::shared_ptr<T>& object) {
    if (object->list_token.load(std::memory_order_relaxed) != token) {
      object->list_token.store(token, std::memory_order_relaxed);
      refs.push_back(object);
    }
    return object.get();
  }
};

// What a render pass or bundle uses, each object noted once: what must be made ready before
// the pass begins.
struct PassUsage {
  PassUsage();
  std::uint64_t token = 0;
  std::vector<BindGroupImpl*> groups;
  std::vector<BufferImpl*> vertex_buffers;
  std::vector<BufferImpl*> index_buffers;
  std::vector<RenderBundleImpl*> bundles;

  // True the first time `object` is noted here.
  bool first_use(ObjectBase& object) {
    if (object.usage_token.load(std::memory_order_relaxed) == token) return false;
    object.usage_token.store(token, std::memory_order_relaxed);
    return true;
  }
};

struct AttachmentRecord {
  std::shared_ptr<TextureViewImpl> view;
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  ColorValue clear;
  float depth_clear = 1.0f;
  bool read_only = false;
};

struct RenderPassRecord {
  std::string label;
  std::vector<std::optional<AttachmentRecord>> colors;
  std::optional<AttachmentRecord> depth;
  std::uint32_t width = 1, height = 1;
  PassUsage usage;
};

struct RenderBundleImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  const char* kind() const override { return "RenderBundle"; }
  void stamp(std::uint64_t serial) override;
  bool usable() const override;
  const ObjectBase* destroyed_part() const override;
  CommandList list;
  PassUsage usage;
  std::vector<TextureFormat> color_formats;
  TextureFormat depth_format = TextureFormat::Undefined;
  std::uint32_t samples = 1;
};

struct CommandBufferImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  ~CommandBufferImpl() override;
  const char* kind() const override { return "CommandBuffer"; }
  CommandList list;
  std::vector<RenderPassRecord> passes;
  bool submitted = false;
};

// Draw-state checks shared by render passes and bundles, at record time, so that a fault is
// reported where it was made and with the labels involved. The draw state is checked again
// only after it changed; a draw then compares its ranges with limits worked out then.
struct RenderRecorder {
  static constexpr std::uint32_t kMaxGroups = 8;

  std::shared_ptr<DeviceImpl> device;
  CommandList* list = nullptr;
  PassUsage* usage = nullptr;
  std::shared_ptr<ObjectBase> owner;  // the encoder or bundle encoder
  std::string where;                  // `RenderPass "label"` or `RenderBundleEncoder "label"`
  std::vector<TextureFormat> color_formats;
  TextureFormat depth_format = TextureFormat::Undefined;
  bool depth_read_only = false;
  std::uint32_t samples = 1;
  bool is_bundle = false;
  bool ended = false;
  std::uint32_t max_groups = 0;  // bind group indices below this may be set
  std::vector<const TextureViewImpl*> attachments;  // a pass may not also bind these
  bool failed = false;

  // Current state.
  RenderPipelineImpl* pipeline = nullptr;
  BindGroupImpl* groups[kMaxGroups] = {};
  struct VertexBinding {
    BufferImpl* buffer = nullptr;
    std::uint64_t size = 0;
  };
  std::vector<VertexBinding> vertex_buffers;
  BufferImpl* index_buffer = nullptr;
  IndexFormat index_format = IndexFormat::Uint32;
  std::uint64_t index_size = 0;

  // Valid while `checked`: the state passed the draw checks, and draws may reach these counts.
  bool checked = false;
  std::uint64_t max_vertices = 0;   // first_vertex + vertex_count, non-indexed draws
  std::uint64_t max_instances = 0;  // first_instance + instance_count

  [[gnu::cold]] bool fail(std::string message);
  // Commands may be recorded: the pass is open, nothing failed, the device is not lost.
  bool active();
  void reset_state();
  bool ready_to_draw(bool indexed, std::uint64_t first_vertex, std::uint64_t vertex_count, std::uint64_t first_instance,
                     std::uint64_t instance_count);

 private:
  [[gnu::cold]] bool inactive_reason();
  bool check_state();
  [[gnu::cold]] bool range_fault(bool indexed, std::uint64_t first_vertex, std::uint64_t vertex_count, std::uint64_t first_instance,
                   std::uint64_t instance_count);
};

struct EncoderImpl : ObjectBase {
  using ObjectBase::ObjectBase;
  const char* kind() const override { return "CommandEncoder"; }
  bool fail(std::string message);
  // Ready for an encoder-level command: not finished, no pass open.
  bool open_for(const char* what);

  CommandList list;
  std::vector<RenderPassRecord> passes;
  std::size_t pass_begin = 0;  // where the open render pass's commands start
  enum class State : std::uint8_t { Open, InRenderPass, InComputePass, Finished } state = State::Open;
  bool failed = false;
  std::shared_ptr<RenderRecorder> render;
  // Compute pass state.
  std::string compute_where;
  ComputePipelineImpl* compute_pipeline = nullptr;
  std::vector<BindGroupImpl*> compute_groups;
};

// ---- device ----

struct Dispatch {
  PFN_vkCmdBeginRendering begin_rendering = nullptr;
  PFN_vkCmdEndRendering end_rendering = nullptr;
  PFN_vkCmdPipelineBarrier2 pipeline_barrier2 = nullptr;
  PFN_vkQueueSubmit2 queue_submit2 = nullptr;
  PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
  PFN_vkCmdBeginDebugUtilsLabelEXT begin_label = nullptr;
  PFN_vkCmdEndDebugUtilsLabelEXT end_label = nullptr;
};

struct StagingChunk {
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation memory;
  std::uint64_t size = 0;
  std::uint64_t used = 0;
  std::uint64_t serial = 0;
};

struct PendingMap {
  std::shared_ptr<BufferImpl> buffer;
  std::uint64_t serial = 0;
  std::function<void(MapStatus)> callback;
};

// Work the queue adds in front of the next submission: zero-fills of new resources and the
// staged copies of write_buffer / write_texture.
struct PendingOp {
  enum class Kind : std::uint8_t { FillBuffer, ClearTexture, WriteBuffer, WriteTexture } kind;
  std::shared_ptr<ObjectBase> target;
  VkBuffer staging = VK_NULL_HANDLE;
  std::uint64_t staging_offset = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t row_texels = 0;
  std::uint32_t image_rows = 0;
  std::uint32_t mip = 0;
  Origin3d origin;
  Extent3d extent;
};

struct ErrorScope {
  ErrorFilter filter;
  std::optional<Error> error;
};

struct DeviceImpl : std::enable_shared_from_this<DeviceImpl> {
  ~DeviceImpl();

  // Errors: the innermost matching scope, else the uncaptured callback. Nothing once lost.
  void report(ErrorFilter kind, std::string message);
  void lose(DeviceLostReason reason, std::string message);
  bool is_lost() const { return lost.load(); }

  // Runs `destroy` once submission `serial` is done (at once when it already is).
  void defer(std::uint64_t serial, std::function<void()> destroy);
  void name_object(VkObjectType type, std::uint64_t handle, const std::string& label) const;

  // Queue side; all under queue_mutex.
  bool stage(std::span<const std::uint8_t> data, VkBuffer& buffer, std::uint64_t& offset);
  std::uint64_t submit_locked(std::span<const CommandBufferImpl* const> buffers,
                              std::vector<VkSemaphoreSubmitInfo> extra_waits,
                              std::vector<VkSemaphoreSubmitInfo> extra_signals,
                              const std::function<void(VkCommandBuffer)>& extra_commands);
  void maintain();  // frees and completes what the GPU has finished
  void settle();    // submits staged work, waits for the queue to drain, then maintains
  std::uint64_t completed_serial() const;
  bool wait_for(std::uint64_t serial);

  std::shared_ptr<InstanceImpl> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t queue_family = 0;
  Dispatch fn;
  Limits limits;
  Features features;
  AdapterInfo adapter_info;
  bool independent_blend = false;
  bool has_swapchain = false;
  bool has_mutable_swapchain = false;
  std::string label;
  MemoryAllocator memory;
  VkPipelineCache pipeline_cache = VK_NULL_HANDLE;

  // Pipelines by everything that makes them (state, shader code, constant values).
  std::mutex pipeline_mutex;
  std::map<std::string, std::weak_ptr<PipelineCore>, std::less<>> pipelines;
  std::size_t pipelines_prune_at = 64;

  std::mutex error_mutex;
  std::vector<ErrorScope> scopes;
  std::function<void(const Error&)> uncaptured;
  std::function<void(DeviceLostReason, std::string_view)> on_lost;
  std::atomic<bool> lost{false};

  std::mutex layout_mutex;
  std::map<std::string, std::weak_ptr<SetLayoutCore>> layout_cache;

  std::recursive_mutex queue_mutex;
  VkSemaphore timeline = VK_NULL_HANDLE;
  std::uint64_t last_submitted = 0;
  std::vector<PendingOp> pending_ops;
  std::vector<std::shared_ptr<ObjectBase>> pending_refs;
  StagingChunk current_staging;
  std::vector<StagingChunk> staging_in_flight;
  std::vector<StagingChunk> staging_free;
  struct PoolInFlight {
    VkCommandPool pool;
    VkCommandBuffer buffer;
    std::uint64_t serial;
  };
  std::deque<PoolInFlight> pools_in_flight;
  std::vector<PoolInFlight> pools_free;
  std::vector<PendingMap> pending_maps;

  std::mutex garbage_mutex;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> garbage;

  // Command storage of finished command buffers, reused by new encoders so that a frame of
  // thousands of draws does not grow its list from nothing every time.
  std::mutex spare_mutex;
  std::vector<std::vector<std::uint64_t>> spare_commands;
};

struct InstanceImpl {
  ~InstanceImpl();
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  std::function<void(std::string_view)> on_validation_message;
  std::uint32_t api_version = VK_API_VERSION_1_2;
  bool debug_utils = false;
  bool validation = false;
  bool surfaces = false;
};

struct AdapterImpl {
  std::shared_ptr<InstanceImpl> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  std::uint32_t api_version = 0;
  std::uint32_t queue_family = 0;
  AdapterInfo info;
  Limits limits;
  Features features;
  bool independent_blend = false;
  bool has_swapchain = false;
  bool has_mutable_swapchain = false;
};

inline bool RenderRecorder::active() {
  if (!ended && !failed && !device->is_lost()) return true;
  return inactive_reason();
}

inline bool RenderRecorder::ready_to_draw(bool indexed, std::uint64_t first_vertex, std::uint64_t vertex_count,
                                          std::uint64_t first_instance, std::uint64_t instance_count) {
  if (!active()) return false;
  if (!checked && !check_state()) return false;
  const bool vertices_fit = indexed || vertex_count == 0 || first_vertex + vertex_count <= max_vertices;
  const bool instances_fit = instance_count == 0 || first_instance + instance_count <= max_instances;
  if (vertices_fit && instances_fit && (!indexed || index_buffer)) return true;
  return range_fault(indexed, first_vertex, vertex_count, first_instance, instance_count);
}

// ---- helpers shared by the back-end files ----

template <typename T>
T& as(const Handle& handle) {
  return static_cast<T&>(*handle.object());
}
template <typename T>
std::shared_ptr<T> shared_as(const Handle& handle) {
  return std::static_pointer_cast<T>(handle.object());
}

// Marks a new object invalid and reports why; an empty message (a lost device) reports nothing.
template <typename H, typename T>
H reject(const std::shared_ptr<T>& object, std::string message) {
  object->valid = false;
  if (!message.empty()) object->device->report(ErrorFilter::Validation, std::move(message));
  return H(object);
}

VkFormat to_vk(TextureFormat format);
TextureFormat from_vk(VkFormat format);
VkCompareOp to_vk(CompareFunction compare);
VkImageAspectFlags aspect_flags(TextureFormat format, TextureAspect aspect);
// The stages a binding's visibility reaches.
VkPipelineStageFlags2 stages_of(ShaderStage visibility);
// How a bound resource is used, for barriers.
Use use_of(const BoundResource& resource, VkPipelineStageFlags2 stages);

// Records barriers for a batch of uses, then flushes them as one vkCmdPipelineBarrier2.
class BarrierBatch {
 public:
  explicit BarrierBatch(const Dispatch& fn) : fn_(fn) {}
  void buffer(BufferImpl& buffer, const Use& use);
  void texture(TextureImpl& texture, std::uint32_t base_mip, std::uint32_t mip_count, std::uint32_t base_layer,
               std::uint32_t layer_count, const Use& use);
  void flush(VkCommandBuffer cb);

 private:
  const Dispatch& fn_;
  std::vector<VkBufferMemoryBarrier2> buffers_;
  std::vector<VkImageMemoryBarrier2> images_;
};

// Turns recorded commands into Vulkan commands (in queue.cpp).
void lower(DeviceImpl& device, VkCommandBuffer cb, const CommandBufferImpl& buffer);

std::string quoted_kind(const char* kind, std::string_view label);

// Checks the buffer side of a buffer/texture copy; gives the row pitch in texels and the rows
// per image. `padded_rows` applies the 256-byte row rule of encoder copies.
std::optional<std::string> check_buffer_layout(const ImageCopyBufferLayout& layout, std::uint64_t buffer_size,
                                               TextureFormat format, Extent3d size, bool padded_rows,
                                               const std::string& where, std::uint32_t& row_texels,
                                               std::uint32_t& image_rows);

}  // namespace tamarack::render::gpu::detail
