// Buffers, textures, views, samplers, bind-group layouts, bind groups and pipeline layouts:
// validated here, before Vulkan sees them.

#include "internal.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace tamarack::render::gpu {

using namespace detail;

namespace detail {

namespace {

VkDescriptorType descriptor_type(const BindGroupLayoutEntry& e) {
  switch (e.kind) {
    case BindingKind::Buffer:
      if (e.buffer.type == BufferBindingType::Uniform) {
        return e.buffer.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      }
      return e.buffer.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingKind::Sampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case BindingKind::Texture: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case BindingKind::StorageTexture: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  }
  return VK_DESCRIPTOR_TYPE_SAMPLER;
}

VkShaderStageFlags vk_stages(ShaderStage s) {
  VkShaderStageFlags f = 0;
  if (has_any(s, ShaderStage::Vertex)) f |= VK_SHADER_STAGE_VERTEX_BIT;
  if (has_any(s, ShaderStage::Fragment)) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (has_any(s, ShaderStage::Compute)) f |= VK_SHADER_STAGE_COMPUTE_BIT;
  return f;
}

bool filterable(TextureFormat f) {
  switch (f) {
    case TextureFormat::R32Float:
    case TextureFormat::Rgba32Float:
    case TextureFormat::Depth32Float:
    case TextureFormat::Undefined: return false;
    default: return true;
  }
}

bool storage_capable(TextureFormat f) {
  return f == TextureFormat::Rgba8Unorm || f == TextureFormat::Rgba16Float || f == TextureFormat::Rgba32Float ||
         f == TextureFormat::R32Float;
}

VkSamplerAddressMode to_vk(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkFilter to_vk(FilterMode m) { return m == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }

std::string layout_key(const std::vector<BindGroupLayoutEntry>& entries) {
  std::string key;
  for (const auto& e : entries) {
    key += fmt::format("{}:{}:{}:{}{}{}:{}{}{}:{}{}{};", e.binding, static_cast<unsigned>(e.visibility),
                       static_cast<int>(e.kind), static_cast<int>(e.buffer.type), e.buffer.has_dynamic_offset ? 1 : 0,
                       e.buffer.min_binding_size, static_cast<int>(e.sampler.type), static_cast<int>(e.texture.sample_type),
                       static_cast<int>(e.texture.view_dimension), static_cast<int>(e.storage_texture.access),
                       static_cast<int>(e.storage_texture.format), static_cast<int>(e.storage_texture.view_dimension));
  }
  return key;
}

}  // namespace

VkPipelineStageFlags2 stages_of(ShaderStage visibility) {
  VkPipelineStageFlags2 s = 0;
  if (has_any(visibility, ShaderStage::Vertex)) s |= VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT;
  if (has_any(visibility, ShaderStage::Fragment)) s |= VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
  if (has_any(visibility, ShaderStage::Compute)) s |= VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
  return s;
}

Use use_of(const BoundResource& r, VkPipelineStageFlags2 stages) {
  Use u;
  u.stages = stages;
  switch (r.entry.kind) {
    case BindingKind::Buffer:
      if (r.entry.buffer.type == BufferBindingType::Uniform) {
        u.access = VK_ACCESS_2_UNIFORM_READ_BIT;
      } else if (r.entry.buffer.type == BufferBindingType::ReadOnlyStorage) {
        u.access = VK_ACCESS_2_SHADER_STORAGE_READ_BIT;
      } else {
        u.access = VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
        u.write = true;
      }
      break;
    case BindingKind::Texture:
      u.access = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
      u.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      break;
    case BindingKind::StorageTexture:
      u.access = VK_ACCESS_2_SHADER_STORAGE_READ_BIT;
      if (r.entry.storage_texture.access != StorageTextureAccess::ReadOnly) {
        u.access |= VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
        u.write = true;
      }
      u.layout = VK_IMAGE_LAYOUT_GENERAL;
      break;
    case BindingKind::Sampler: break;
  }
  return u;
}

BufferImpl::~BufferImpl() { release(); }

void BufferImpl::release() {
  if (buffer == VK_NULL_HANDLE && memory.memory == VK_NULL_HANDLE) return;
  DeviceImpl* d = device.get();
  const VkBuffer b = buffer;
  const Allocation m = memory;
  buffer = VK_NULL_HANDLE;
  memory = {};
  d->defer(last_used_serial.load(), [d, b, m] {
    if (b != VK_NULL_HANDLE) vkDestroyBuffer(d->device, b, nullptr);
    d->memory.free(m);
  });
}

TextureImpl::~TextureImpl() { release(); }

void TextureImpl::release() {
  if (swapchain || (image == VK_NULL_HANDLE && memory.memory == VK_NULL_HANDLE)) return;
  DeviceImpl* d = device.get();
  const VkImage i = image;
  const Allocation m = memory;
  image = VK_NULL_HANDLE;
  memory = {};
  d->defer(last_used_serial.load(), [d, i, m] {
    if (i != VK_NULL_HANDLE) vkDestroyImage(d->device, i, nullptr);
    d->memory.free(m);
  });
}

TextureViewImpl::~TextureViewImpl() {
  if (view == VK_NULL_HANDLE) return;
  DeviceImpl* d = device.get();
  d->defer(last_used_serial.load(), [d, v = view, keep = std::move(texture)] { vkDestroyImageView(d->device, v, nullptr); });
}

void TextureViewImpl::stamp(std::uint64_t serial) {
  ObjectBase::stamp(serial);
  if (texture) texture->stamp(serial);
}

SamplerImpl::~SamplerImpl() {
  if (sampler == VK_NULL_HANDLE) return;
  DeviceImpl* d = device.get();
  d->defer(last_used_serial.load(), [d, s = sampler] { vkDestroySampler(d->device, s, nullptr); });
}

SetLayoutCore::~SetLayoutCore() {
  for (VkDescriptorPool pool : pools) vkDestroyDescriptorPool(device->device, pool, nullptr);
  if (layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device->device, layout, nullptr);
}

VkDescriptorSet SetLayoutCore::allocate() {
  std::lock_guard lock(mutex);
  if (!free_sets.empty()) {
    VkDescriptorSet set = free_sets.back();
    free_sets.pop_back();
    return set;
  }
  constexpr std::uint32_t kSetsPerPool = 64;
  if (left_in_pool == 0 || pools.empty()) {
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    std::vector<VkDescriptorPoolSize> sizes = pool_sizes;
    for (auto& s : sizes) s.descriptorCount *= kSetsPerPool;
    info.maxSets = kSetsPerPool;
    info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (vkCreateDescriptorPool(device->device, &info, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
    pools.push_back(pool);
    left_in_pool = kSetsPerPool;
  }
  VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  info.descriptorPool = pools.back();
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (vkAllocateDescriptorSets(device->device, &info, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
  --left_in_pool;
  return set;
}

void SetLayoutCore::release(VkDescriptorSet set) {
  std::lock_guard lock(mutex);
  free_sets.push_back(set);
}

BindGroupImpl::~BindGroupImpl() {
  if (set == VK_NULL_HANDLE) return;
  // The set goes back to its layout's pool only once the GPU is done; the resources it points
  // at stay alive until then too.
  device->defer(last_used_serial.load(), [set = set, core = core, keep = std::move(resources)] { core->release(set); });
}

void BindGroupImpl::stamp(std::uint64_t serial) {
  ObjectBase::stamp(serial);
  for (auto& r : resources) {
    if (r.buffer) r.buffer->stamp(serial);
    if (r.view) r.view->stamp(serial);
    if (r.sampler) r.sampler->stamp(serial);
  }
}

bool BindGroupImpl::usable() const {
  return std::all_of(resources.begin(), resources.end(), [](const BoundResource& r) {
    return (!r.buffer || r.buffer->usable()) && (!r.view || r.view->usable());
  });
}

const ObjectBase* BindGroupImpl::destroyed_part() const {
  for (const auto& r : resources) {
    if (r.buffer && !r.buffer->usable()) return r.buffer.get();
    if (r.view && !r.view->usable()) return r.view->destroyed_part();
  }
  return nullptr;
}

PipelineLayoutImpl::~PipelineLayoutImpl() {
  if (layout == VK_NULL_HANDLE) return;
  DeviceImpl* d = device.get();
  d->defer(last_used_serial.load(), [d, l = layout, keep = std::move(groups)] { vkDestroyPipelineLayout(d->device, l, nullptr); });
}

}  // namespace detail

static std::shared_ptr<DeviceImpl> device_ptr(const Device& device) { return device.object()->device; }

// ---- buffers ----

Buffer Device::create_buffer(const BufferDescriptor& descriptor) {
  auto d = device_ptr(*this);
  auto buffer = std::make_shared<BufferImpl>(d, descriptor.label);
  buffer->size = descriptor.size;
  buffer->usage = descriptor.usage;
  auto fail = [&](std::string message) { return reject<Buffer>(buffer, std::move(message)); };
  if (d->is_lost()) return fail({});
  const auto who = buffer->describe();
  if (descriptor.usage == BufferUsage::None) return fail(fmt::format("{} has no usage", who));
  if (has_any(descriptor.usage, BufferUsage::MapRead) &&
      (static_cast<std::uint32_t>(descriptor.usage) & ~static_cast<std::uint32_t>(BufferUsage::MapRead | BufferUsage::CopyDst)) != 0) {
    return fail(fmt::format("{} combines MAP_READ with usages other than COPY_DST", who));
  }
  if (has_any(descriptor.usage, BufferUsage::MapWrite) &&
      (static_cast<std::uint32_t>(descriptor.usage) & ~static_cast<std::uint32_t>(BufferUsage::MapWrite | BufferUsage::CopySrc)) != 0) {
    return fail(fmt::format("{} combines MAP_WRITE with usages other than COPY_SRC", who));
  }
  if (has_all(descriptor.usage, BufferUsage::MapRead | BufferUsage::MapWrite)) {
    return fail(fmt::format("{} is both MAP_READ and MAP_WRITE", who));
  }
  if (descriptor.size > d->limits.max_buffer_size) {
    return fail(fmt::format("{} size {} exceeds the device's max_buffer_size {}", who, descriptor.size,
                            d->limits.max_buffer_size));
  }
  if (descriptor.mapped_at_creation && descriptor.size % 4 != 0) {
    return fail(fmt::format("{} is mapped at creation but its size {} is not a multiple of 4", who, descriptor.size));
  }

  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Vulkan has no empty buffers; a zero-sized one still gets a few bytes behind it.
  info.size = std::max<std::uint64_t>((descriptor.size + 3) / 4 * 4, 4);
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  const auto u = descriptor.usage;
  if (has_any(u, BufferUsage::CopySrc)) info.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (has_any(u, BufferUsage::Index)) info.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (has_any(u, BufferUsage::Vertex)) info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (has_any(u, BufferUsage::Uniform)) info.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (has_any(u, BufferUsage::Storage)) info.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (has_any(u, BufferUsage::Indirect)) info.usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(d->device, &info, nullptr, &buffer->buffer) != VK_SUCCESS) {
    buffer->buffer = VK_NULL_HANDLE;
    buffer->valid = false;
    d->report(ErrorFilter::OutOfMemory, fmt::format("{} of {} bytes could not be created", who, descriptor.size));
    return Buffer(buffer);
  }
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(d->device, buffer->buffer, &req);
  const MemoryKind kind = has_any(u, BufferUsage::MapRead)    ? MemoryKind::Readback
                          : has_any(u, BufferUsage::MapWrite) ? MemoryKind::Upload
                                                              : MemoryKind::DeviceLocal;
  // CPU drivers (lavapipe) copy a bound uniform block's memory object from the binding offset
  // up to 64 KiB on every draw; a memory object of its own keeps that copy as small as the
  // buffer. Everywhere else uniform buffers share blocks like the rest.
  const bool own_memory = has_any(u, BufferUsage::Uniform) && d->adapter_info.device_type == DeviceType::Cpu;
  auto memory = d->memory.allocate(req, kind, true, own_memory);
  if (!memory) {
    buffer->valid = false;
    d->report(ErrorFilter::OutOfMemory, fmt::format("out of memory for {} ({} bytes)", who, descriptor.size));
    return Buffer(buffer);
  }
  buffer->memory = *memory;
  vkBindBufferMemory(d->device, buffer->buffer, memory->memory, memory->offset);
  d->name_object(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(buffer->buffer), descriptor.label);

  // New buffers read as zeros. Fresh host-visible memory is not in use yet and can be cleared
  // directly; other memory is filled on the GPU ahead of the next submission.
  if (memory->mapped) {
    std::memset(memory->mapped, 0, info.size);
    d->memory.flush(*memory, 0, info.size);
  } else {
    std::lock_guard lock(d->queue_mutex);
    PendingOp op{PendingOp::Kind::FillBuffer};
    op.target = buffer;
    op.size = info.size;
    d->pending_ops.push_back(std::move(op));
  }
  if (descriptor.mapped_at_creation) {
    buffer->map_state = MapState::Mapped;
    buffer->map_mode = MapMode::Write;
    buffer->map_offset = 0;
    buffer->map_size = descriptor.size;
    if (!memory->mapped) buffer->creation_shadow.assign(descriptor.size, 0);
  }
  return Buffer(buffer);
}

Buffer Device::create_buffer_init(const BufferDescriptor& descriptor, std::span<const std::uint8_t> contents) {
  BufferDescriptor d = descriptor;
  d.size = (contents.size() + 3) / 4 * 4;
  d.usage |= BufferUsage::CopyDst;
  d.mapped_at_creation = false;
  Buffer buffer = create_buffer(d);
  if (buffer.is_valid() && !contents.empty()) {
    std::vector<std::uint8_t> padded(contents.begin(), contents.end());
    padded.resize(d.size, 0);
    queue().write_buffer(buffer, 0, padded);
  }
  return buffer;
}

std::uint64_t Buffer::size() const { return object_ ? as<BufferImpl>(*this).size : 0; }
BufferUsage Buffer::usage() const { return object_ ? as<BufferImpl>(*this).usage : BufferUsage::None; }

void Buffer::destroy() {
  if (!object_) return;
  auto& b = as<BufferImpl>(*this);
  std::lock_guard lock(b.device->queue_mutex);
  b.destroyed = true;
  b.map_state = MapState::Unmapped;
  b.release();
}

// ---- textures ----

Texture Device::create_texture(const TextureDescriptor& descriptor) {
  auto d = device_ptr(*this);
  auto texture = std::make_shared<TextureImpl>(d, descriptor.label);
  texture->size = descriptor.size;
  texture->mip_levels = descriptor.mip_level_count;
  texture->samples = descriptor.sample_count;
  texture->format = descriptor.format;
  texture->usage = descriptor.usage;
  texture->view_formats = descriptor.view_formats;
  auto fail = [&](std::string message) { return reject<Texture>(texture, std::move(message)); };
  if (d->is_lost()) return fail({});
  const auto who = texture->describe();
  const auto& s = descriptor.size;
  if (descriptor.format == TextureFormat::Undefined) return fail(fmt::format("{} has no format", who));
  if (descriptor.usage == TextureUsage::None) return fail(fmt::format("{} has no usage", who));
  if (s.width == 0 || s.height == 0 || s.depth_or_array_layers == 0) {
    return fail(fmt::format("{} has an empty size {}x{}x{}", who, s.width, s.height, s.depth_or_array_layers));
  }
  if (s.width > d->limits.max_texture_dimension_2d || s.height > d->limits.max_texture_dimension_2d) {
    return fail(fmt::format("{} size {}x{} exceeds max_texture_dimension_2d {}", who, s.width, s.height,
                            d->limits.max_texture_dimension_2d));
  }
  if (s.depth_or_array_layers > d->limits.max_texture_array_layers) {
    return fail(fmt::format("{} has {} layers, beyond max_texture_array_layers {}", who, s.depth_or_array_layers,
                            d->limits.max_texture_array_layers));
  }
  const std::uint32_t max_mips = std::bit_width(std::max(s.width, s.height));
  if (descriptor.mip_level_count == 0 || descriptor.mip_level_count > max_mips) {
    return fail(fmt::format("{} asks for {} mip levels; {}x{} allows 1 to {}", who, descriptor.mip_level_count, s.width,
                            s.height, max_mips));
  }
  if (descriptor.sample_count != 1 && descriptor.sample_count != 4) {
    return fail(fmt::format("{} sample count {} is neither 1 nor 4", who, descriptor.sample_count));
  }
  if (has_any(descriptor.usage, TextureUsage::StorageBinding) && !storage_capable(descriptor.format)) {
    return fail(fmt::format("{} format {} cannot be a storage texture", who, format_name(descriptor.format)));
  }
  for (TextureFormat f : descriptor.view_formats) {
    if (f != descriptor.format && f != srgb_twin(descriptor.format)) {
      return fail(fmt::format("{} cannot be viewed as {}: only its sRGB/linear twin may be listed", who, format_name(f)));
    }
  }

  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = to_vk(descriptor.format);
  info.extent = {s.width, s.height, 1};
  info.mipLevels = descriptor.mip_level_count;
  info.arrayLayers = s.depth_or_array_layers;
  info.samples = static_cast<VkSampleCountFlagBits>(descriptor.sample_count);
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  const auto u = descriptor.usage;
  const bool depth = is_depth_format(descriptor.format);
  if (has_any(u, TextureUsage::CopySrc)) info.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (has_any(u, TextureUsage::TextureBinding)) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (has_any(u, TextureUsage::StorageBinding)) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (has_any(u, TextureUsage::RenderAttachment)) {
    info.usage |= depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  std::vector<VkFormat> formats{info.format};
  VkImageFormatListCreateInfo list{VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO};
  for (TextureFormat f : descriptor.view_formats) {
    if (f != descriptor.format) formats.push_back(to_vk(f));
  }
  if (formats.size() > 1) {
    info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    list.viewFormatCount = static_cast<std::uint32_t>(formats.size());
    list.pViewFormats = formats.data();
    info.pNext = &list;
  }
  VkImageFormatProperties props{};
  if (vkGetPhysicalDeviceImageFormatProperties(d->physical, info.format, info.imageType, info.tiling, info.usage,
                                               info.flags, &props) != VK_SUCCESS) {
    return fail(fmt::format("{}: the device does not support format {} with these usages", who,
                            format_name(descriptor.format)));
  }
  if (vkCreateImage(d->device, &info, nullptr, &texture->image) != VK_SUCCESS) {
    texture->image = VK_NULL_HANDLE;
    texture->valid = false;
    d->report(ErrorFilter::OutOfMemory, fmt::format("{} could not be created", who));
    return Texture(texture);
  }
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(d->device, texture->image, &req);
  auto memory = d->memory.allocate(req, MemoryKind::DeviceLocal, false);
  if (!memory) {
    texture->valid = false;
    d->report(ErrorFilter::OutOfMemory, fmt::format("out of memory for {}", who));
    return Texture(texture);
  }
  texture->memory = *memory;
  vkBindImageMemory(d->device, texture->image, memory->memory, memory->offset);
  d->name_object(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(texture->image), descriptor.label);
  texture->states.assign(static_cast<std::size_t>(texture->mip_levels) * s.depth_or_array_layers, SyncState{});

  // New textures read as zeros (depth as 0.0): cleared ahead of the next submission.
  std::lock_guard lock(d->queue_mutex);
  PendingOp op{PendingOp::Kind::ClearTexture};
  op.target = texture;
  d->pending_ops.push_back(std::move(op));
  return Texture(texture);
}

Extent3d Texture::size() const { return object_ ? as<TextureImpl>(*this).size : Extent3d{}; }
TextureFormat Texture::format() const { return object_ ? as<TextureImpl>(*this).format : TextureFormat::Undefined; }
std::uint32_t Texture::mip_level_count() const { return object_ ? as<TextureImpl>(*this).mip_levels : 0; }
TextureUsage Texture::usage() const { return object_ ? as<TextureImpl>(*this).usage : TextureUsage::None; }

void Texture::destroy() {
  if (!object_) return;
  auto& t = as<TextureImpl>(*this);
  if (t.swapchain) return;
  std::lock_guard lock(t.device->queue_mutex);
  t.destroyed = true;
  t.release();
}

TextureFormat TextureView::format() const { return object_ ? as<TextureViewImpl>(*this).format : TextureFormat::Undefined; }

TextureView Texture::create_view(const TextureViewDescriptor& descriptor) const {
  if (!object_) return {};
  auto texture = shared_as<TextureImpl>(*this);
  auto d = texture->device;
  auto view = std::make_shared<TextureViewImpl>(d, descriptor.label);
  view->texture = texture;
  auto fail = [&](std::string message) { return reject<TextureView>(view, std::move(message)); };
  if (d->is_lost()) return fail({});
  if (!texture->valid) return fail(fmt::format("{} is made from the invalid {}", view->describe(), texture->describe()));
  if (texture->destroyed) return fail(fmt::format("{} is made from the destroyed {}", view->describe(), texture->describe()));
  const auto who = fmt::format("{} of {}", view->describe(), texture->describe());
  view->format = descriptor.format.value_or(texture->format);
  if (view->format != texture->format &&
      std::find(texture->view_formats.begin(), texture->view_formats.end(), view->format) == texture->view_formats.end()) {
    return fail(fmt::format("{}: format {} is not among the texture's view formats", who, format_name(view->format)));
  }
  const std::uint32_t layers = texture->size.depth_or_array_layers;
  view->base_mip = descriptor.base_mip_level;
  view->base_layer = descriptor.base_array_layer;
  if (view->base_mip >= texture->mip_levels) {
    return fail(fmt::format("{}: base mip level {} is beyond the texture's {} levels", who, view->base_mip,
                            texture->mip_levels));
  }
  if (view->base_layer >= layers) {
    return fail(fmt::format("{}: base array layer {} is beyond the texture's {} layers", who, view->base_layer, layers));
  }
  view->mip_count = descriptor.mip_level_count.value_or(texture->mip_levels - view->base_mip);
  view->layer_count = descriptor.array_layer_count.value_or(layers - view->base_layer);
  if (view->mip_count == 0 || view->base_mip + static_cast<std::uint64_t>(view->mip_count) > texture->mip_levels) {
    return fail(fmt::format("{}: mip levels {}..{} are outside the texture's {}", who, view->base_mip,
                            view->base_mip + static_cast<std::uint64_t>(view->mip_count), texture->mip_levels));
  }
  if (view->layer_count == 0 || view->base_layer + static_cast<std::uint64_t>(view->layer_count) > layers) {
    return fail(fmt::format("{}: array layers {}..{} are outside the texture's {}", who, view->base_layer,
                            view->base_layer + static_cast<std::uint64_t>(view->layer_count), layers));
  }
  view->dimension = descriptor.dimension.value_or(layers == 1 ? TextureViewDimension::D2 : TextureViewDimension::D2Array);
  if (view->dimension == TextureViewDimension::D2 && view->layer_count != 1) {
    return fail(fmt::format("{}: a 2D view must have exactly one layer, not {}", who, view->layer_count));
  }
  view->aspect = descriptor.aspect;
  if (descriptor.aspect == TextureAspect::DepthOnly && !is_depth_format(texture->format)) {
    return fail(fmt::format("{}: DepthOnly aspect of a colour texture", who));
  }

  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = texture->image;
  info.viewType = view->dimension == TextureViewDimension::D2 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  info.format = to_vk(view->format);
  info.subresourceRange = {aspect_flags(texture->format, descriptor.aspect), view->base_mip, view->mip_count,
                           view->base_layer, view->layer_count};
  if (vkCreateImageView(d->device, &info, nullptr, &view->view) != VK_SUCCESS) {
    view->view = VK_NULL_HANDLE;
    return fail(fmt::format("{} could not be created", who));
  }
  d->name_object(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<std::uint64_t>(view->view), descriptor.label);
  return TextureView(view);
}

// ---- samplers ----

Sampler Device::create_sampler(const SamplerDescriptor& descriptor) {
  auto d = device_ptr(*this);
  auto sampler = std::make_shared<SamplerImpl>(d, descriptor.label);
  auto fail = [&](std::string message) { return reject<Sampler>(sampler, std::move(message)); };
  if (d->is_lost()) return fail({});
  const auto who = sampler->describe();
  if (descriptor.lod_min_clamp < 0.0f || descriptor.lod_max_clamp < descriptor.lod_min_clamp) {
    return fail(fmt::format("{}: LOD clamp {}..{} is not an ordered range from 0", who, descriptor.lod_min_clamp,
                            descriptor.lod_max_clamp));
  }
  const bool all_linear = descriptor.mag_filter == FilterMode::Linear && descriptor.min_filter == FilterMode::Linear &&
                          descriptor.mipmap_filter == FilterMode::Linear;
  if (descriptor.anisotropy_clamp == 0) return fail(fmt::format("{}: anisotropy clamp 0", who));
  if (descriptor.anisotropy_clamp > 1 && !all_linear) {
    return fail(fmt::format("{}: anisotropy {} needs linear mag, min and mipmap filters", who, descriptor.anisotropy_clamp));
  }
  sampler->comparison = descriptor.compare.has_value();
  sampler->filtering = descriptor.mag_filter == FilterMode::Linear || descriptor.min_filter == FilterMode::Linear ||
                       descriptor.mipmap_filter == FilterMode::Linear;

  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = to_vk(descriptor.mag_filter);
  info.minFilter = to_vk(descriptor.min_filter);
  info.mipmapMode =
      descriptor.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  // Comparison samplers serve Depth32Float; where that format cannot filter linearly the
  // comparison falls back to nearest (shadow edges get harder, never invalid).
  if (sampler->comparison && !d->features.depth_compare_linear_filter) {
    info.magFilter = VK_FILTER_NEAREST;
    info.minFilter = VK_FILTER_NEAREST;
  }
  info.addressModeU = to_vk(descriptor.address_mode_u);
  info.addressModeV = to_vk(descriptor.address_mode_v);
  info.addressModeW = to_vk(descriptor.address_mode_w);
  info.minLod = descriptor.lod_min_clamp;
  info.maxLod = descriptor.lod_max_clamp;
  if (descriptor.anisotropy_clamp > 1 && d->features.sampler_anisotropy) {
    info.anisotropyEnable = VK_TRUE;
    info.maxAnisotropy = static_cast<float>(descriptor.anisotropy_clamp);
  }
  if (descriptor.compare) {
    info.compareEnable = VK_TRUE;
    info.compareOp = to_vk(*descriptor.compare);
  }
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  if (vkCreateSampler(d->device, &info, nullptr, &sampler->sampler) != VK_SUCCESS) {
    sampler->sampler = VK_NULL_HANDLE;
    return fail(fmt::format("{} could not be created", who));
  }
  d->name_object(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<std::uint64_t>(sampler->sampler), descriptor.label);
  return Sampler(sampler);
}

// ---- bind-group layouts ----

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) {
  auto d = device_ptr(*this);
  auto layout = std::make_shared<BindGroupLayoutImpl>(d, descriptor.label);
  auto fail = [&](std::string message) { return reject<BindGroupLayout>(layout, std::move(message)); };
  if (d->is_lost()) return fail({});
  const auto who = layout->describe();
  auto entries = descriptor.entries;
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.binding < b.binding; });
  std::uint32_t dynamic_uniform = 0, dynamic_storage = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (i > 0 && entries[i - 1].binding == e.binding) return fail(fmt::format("{}: binding {} appears twice", who, e.binding));
    if (e.binding >= d->limits.max_bindings_per_bind_group) {
      return fail(fmt::format("{}: binding {} is beyond max_bindings_per_bind_group {}", who, e.binding,
                              d->limits.max_bindings_per_bind_group));
    }
    if (e.visibility == ShaderStage::None) return fail(fmt::format("{}: binding {} is visible to no stage", who, e.binding));
    const bool writable = (e.kind == BindingKind::Buffer && e.buffer.type == BufferBindingType::Storage) ||
                          (e.kind == BindingKind::StorageTexture && e.storage_texture.access != StorageTextureAccess::ReadOnly);
    if (writable && has_any(e.visibility, ShaderStage::Vertex)) {
      return fail(fmt::format("{}: binding {} is writable storage visible to the vertex stage", who, e.binding));
    }
    if (e.kind == BindingKind::Buffer && e.buffer.has_dynamic_offset) {
      (e.buffer.type == BufferBindingType::Uniform ? dynamic_uniform : dynamic_storage) += 1;
    }
    if (e.kind == BindingKind::StorageTexture && !storage_capable(e.storage_texture.format)) {
      return fail(fmt::format("{}: binding {} storage format {} cannot be a storage texture", who, e.binding,
                              format_name(e.storage_texture.format)));
    }
  }
  if (dynamic_uniform > d->limits.max_dynamic_uniform_buffers_per_pipeline_layout ||
      dynamic_storage > d->limits.max_dynamic_storage_buffers_per_pipeline_layout) {
    return fail(fmt::format("{}: too many dynamic buffers ({} uniform, {} storage)", who, dynamic_uniform, dynamic_storage));
  }

  const std::string key = layout_key(entries);
  std::lock_guard lock(d->layout_mutex);
  if (auto it = d->layout_cache.find(key); it != d->layout_cache.end()) {
    if (auto core = it->second.lock()) {
      layout->core = std::move(core);
      return BindGroupLayout(layout);
    }
  }
  auto core = std::make_shared<SetLayoutCore>();
  core->device = d.get();
  core->entries = entries;
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  std::map<VkDescriptorType, std::uint32_t> counts;
  for (const auto& e : entries) {
    VkDescriptorSetLayoutBinding b{};
    b.binding = e.binding;
    b.descriptorType = descriptor_type(e);
    b.descriptorCount = 1;
    b.stageFlags = vk_stages(e.visibility);
    bindings.push_back(b);
    counts[b.descriptorType] += 1;
    if (e.kind == BindingKind::Buffer && e.buffer.has_dynamic_offset) core->dynamic_count += 1;
  }
  for (auto [type, count] : counts) core->pool_sizes.push_back({type, count});
  if (core->pool_sizes.empty()) core->pool_sizes.push_back({VK_DESCRIPTOR_TYPE_SAMPLER, 1});
  VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  if (vkCreateDescriptorSetLayout(d->device, &info, nullptr, &core->layout) != VK_SUCCESS) {
    core->layout = VK_NULL_HANDLE;
    return fail(fmt::format("{} could not be created", who));
  }
  d->name_object(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<std::uint64_t>(core->layout), descriptor.label);
  d->layout_cache[key] = core;
  layout->core = std::move(core);
  return BindGroupLayout(layout);
}

// ---- bind groups ----

BindGroup Device::create_bind_group(const BindGroupDescriptor& descriptor) {
  auto d = device_ptr(*this);
  auto group = std::make_shared<BindGroupImpl>(d, descriptor.label);
  auto fail = [&](std::string message) { return reject<BindGroup>(group, std::move(message)); };
  if (d->is_lost()) return fail({});
  const auto who = group->describe();
  if (!descriptor.layout) return fail(fmt::format("{} has no layout", who));
  auto& layout = as<BindGroupLayoutImpl>(descriptor.layout);
  if (!layout.valid) return fail(fmt::format("{} uses the invalid {}", who, layout.describe()));
  if (layout.device != d) return fail(fmt::format("{}: {} belongs to another device", who, layout.describe()));
  for (const auto& entry : descriptor.entries) {
    const Handle* h = std::visit([](const auto& r) -> const Handle* {
      if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BufferBinding>) {
        return &r.buffer;
      } else {
        return &r;
      }
    }, entry.resource);
    if (*h && h->object()->device != d) {
      return fail(fmt::format("{} binding {}: {} belongs to another device", who, entry.binding, h->object()->describe()));
    }
  }
  group->core = layout.core;
  const auto& layout_entries = layout.core->entries;
  if (descriptor.entries.size() != layout_entries.size()) {
    return fail(fmt::format("{} has {} entries but {} has {}", who, descriptor.entries.size(), layout.describe(),
                            layout_entries.size()));
  }

  std::vector<VkWriteDescriptorSet> writes;
  std::vector<VkDescriptorBufferInfo> buffer_infos;
  std::vector<VkDescriptorImageInfo> image_infos;
  buffer_infos.reserve(layout_entries.size());
  image_infos.reserve(layout_entries.size());
  for (const auto& le : layout_entries) {
    auto it = std::find_if(descriptor.entries.begin(), descriptor.entries.end(),
                           [&](const BindGroupEntry& e) { return e.binding == le.binding; });
    if (it == descriptor.entries.end()) {
      return fail(fmt::format("{} has no entry for binding {} of {}", who, le.binding, layout.describe()));
    }
    BoundResource r;
    r.entry = le;
    const auto at = fmt::format("{} binding {}", who, le.binding);
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = le.binding;
    w.descriptorCount = 1;
    w.descriptorType = descriptor_type(le);
    switch (le.kind) {
      case BindingKind::Buffer: {
        const auto* bb = std::get_if<BufferBinding>(&it->resource);
        if (!bb || !bb->buffer) return fail(fmt::format("{} expects a buffer", at));
        auto buffer = shared_as<BufferImpl>(bb->buffer);
        if (!buffer->valid || buffer->destroyed) {
          return fail(fmt::format("{}: {} is {}", at, buffer->describe(), buffer->valid ? "destroyed" : "invalid"));
        }
        const bool uniform = le.buffer.type == BufferBindingType::Uniform;
        const BufferUsage need = uniform ? BufferUsage::Uniform : BufferUsage::Storage;
        if (!has_any(buffer->usage, need)) {
          return fail(fmt::format("{}: {} lacks the {} usage", at, buffer->describe(), uniform ? "UNIFORM" : "STORAGE"));
        }
        const std::uint32_t alignment =
            uniform ? d->limits.min_uniform_buffer_offset_alignment : d->limits.min_storage_buffer_offset_alignment;
        if (bb->offset % alignment != 0) {
          return fail(fmt::format("{}: offset {} is not a multiple of {}", at, bb->offset, alignment));
        }
        if (bb->offset > buffer->size) {
          return fail(fmt::format("{}: offset {} is past the end of {} ({} bytes)", at, bb->offset, buffer->describe(),
                                  buffer->size));
        }
        const std::uint64_t size = bb->size.value_or(buffer->size - bb->offset);
        if (size == 0 || size > buffer->size - bb->offset) {
          return fail(fmt::format("{}: range {}+{} does not fit {} ({} bytes)", at, bb->offset, size, buffer->describe(),
                                  buffer->size));
        }
        if (size < le.buffer.min_binding_size) {
          return fail(fmt::format("{}: {} bytes bound, below the layout's minimum binding size {}", at, size,
                                  le.buffer.min_binding_size));
        }
        const std::uint64_t max = uniform ? d->limits.max_uniform_buffer_binding_size : d->limits.max_storage_buffer_binding_size;
        if (size > max) return fail(fmt::format("{}: {} bytes bound, beyond the device's {}", at, size, max));
        if (!uniform && size % 4 != 0) return fail(fmt::format("{}: storage binding size {} is not a multiple of 4", at, size));
        r.buffer = buffer;
        r.offset = bb->offset;
        r.size = size;
        buffer_infos.push_back({buffer->buffer, bb->offset, size});
        w.pBufferInfo = &buffer_infos.back();
        break;
      }
      case BindingKind::Sampler: {
        const auto* s = std::get_if<Sampler>(&it->resource);
        if (!s || !*s) return fail(fmt::format("{} expects a sampler", at));
        auto sampler = shared_as<SamplerImpl>(*s);
        if (!sampler->valid) return fail(fmt::format("{}: {} is invalid", at, sampler->describe()));
        const auto type = le.sampler.type;
        if (type == SamplerBindingType::Comparison && !sampler->comparison) {
          return fail(fmt::format("{} expects a comparison sampler, {} is not one", at, sampler->describe()));
        }
        if (type != SamplerBindingType::Comparison && sampler->comparison) {
          return fail(fmt::format("{}: {} is a comparison sampler", at, sampler->describe()));
        }
        if (type == SamplerBindingType::NonFiltering && sampler->filtering) {
          return fail(fmt::format("{} expects a non-filtering sampler, {} filters", at, sampler->describe()));
        }
        r.sampler = sampler;
        image_infos.push_back({sampler->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
        w.pImageInfo = &image_infos.back();
        break;
      }
      case BindingKind::Texture:
      case BindingKind::StorageTexture: {
        const auto* v = std::get_if<TextureView>(&it->resource);
        if (!v || !*v) return fail(fmt::format("{} expects a texture view", at));
        auto view = shared_as<TextureViewImpl>(*v);
        if (!view->valid || !view->usable()) return fail(fmt::format("{}: {} is invalid or destroyed", at, view->describe()));
        const auto& tex = *view->texture;
        if (le.kind == BindingKind::Texture) {
          if (!has_any(tex.usage, TextureUsage::TextureBinding)) {
            return fail(fmt::format("{}: {} lacks the TEXTURE_BINDING usage", at, tex.describe()));
          }
          if (view->dimension != le.texture.view_dimension) {
            return fail(fmt::format("{}: {} has the wrong view dimension for the layout", at, view->describe()));
          }
          const auto st = le.texture.sample_type;
          const bool depth = is_depth_format(view->format);
          const bool ok = st == TextureSampleType::Depth             ? depth
                          : st == TextureSampleType::Float           ? !depth && filterable(view->format)
                          : st == TextureSampleType::UnfilterableFloat ? !depth
                                                                       : false;
          if (!ok) {
            return fail(fmt::format("{}: format {} of {} does not match the layout's sample type", at,
                                    format_name(view->format), view->describe()));
          }
        } else {
          if (!has_any(tex.usage, TextureUsage::StorageBinding)) {
            return fail(fmt::format("{}: {} lacks the STORAGE_BINDING usage", at, tex.describe()));
          }
          if (view->format != le.storage_texture.format || view->mip_count != 1 ||
              view->dimension != le.storage_texture.view_dimension) {
            return fail(fmt::format("{}: {} does not match the layout's storage format, dimension or single mip", at,
                                    view->describe()));
          }
        }
        r.view = view;
        image_infos.push_back({VK_NULL_HANDLE, view->view,
                               le.kind == BindingKind::Texture ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                                               : VK_IMAGE_LAYOUT_GENERAL});
        w.pImageInfo = &image_infos.back();
        break;
      }
    }
    writes.push_back(w);
    group->resources.push_back(std::move(r));
  }
  for (std::uint32_t i = 0; i < group->resources.size(); ++i) {
    const auto& r = group->resources[i];
    const auto& e = r.entry;
    if (e.kind == BindingKind::Buffer && e.buffer.has_dynamic_offset) group->dynamic_index.push_back(i);
    if (r.view) group->views.push_back(r.view.get());
    if (e.kind == BindingKind::Sampler) continue;
    const VkPipelineStageFlags2 stages = stages_of(e.visibility);
    const VkPipelineStageFlags2 render =
        stages & (VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT);
    if (render) group->render_uses.push_back({r.buffer.get(), r.view.get(), use_of(r, render)});
    if (stages & VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT) {
      group->compute_uses.push_back({r.buffer.get(), r.view.get(), use_of(r, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT)});
    }
  }
  group->dynamic_count = static_cast<std::uint32_t>(group->dynamic_index.size());
  group->set = group->core->allocate();
  if (group->set == VK_NULL_HANDLE) {
    group->valid = false;
    d->report(ErrorFilter::OutOfMemory, fmt::format("{}: no descriptor set could be allocated", who));
    return BindGroup(group);
  }
  for (auto& w : writes) w.dstSet = group->set;
  vkUpdateDescriptorSets(d->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
  d->name_object(VK_OBJECT_TYPE_DESCRIPTOR_SET, reinterpret_cast<std::uint64_t>(group->set), descriptor.label);
  return BindGroup(group);
}

// ---- pipeline layouts ----

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) {
  auto d = device_ptr(*this);
  auto layout = std::make_shared<PipelineLayoutImpl>(d, descriptor.label);
  auto fail = [&](std::string message) { return reject<PipelineLayout>(layout, std::move(message)); };
  if (d->is_lost()) return fail({});
  const auto who = layout->describe();
  if (descriptor.bind_group_layouts.size() > d->limits.max_bind_groups) {
    return fail(fmt::format("{} has {} bind groups, beyond max_bind_groups {}", who, descriptor.bind_group_layouts.size(),
                            d->limits.max_bind_groups));
  }
  std::vector<VkDescriptorSetLayout> sets;
  for (std::size_t i = 0; i < descriptor.bind_group_layouts.size(); ++i) {
    const auto& bgl = descriptor.bind_group_layouts[i];
    if (!bgl || !bgl.is_valid() || bgl.object()->device != d) {
      return fail(fmt::format("{}: bind group layout {} is missing, invalid or of another device", who, i));
    }
    auto& impl = as<BindGroupLayoutImpl>(bgl);
    layout->groups.push_back(impl.core);
    layout->group_labels.push_back(impl.label);
    sets.push_back(impl.core->layout);
  }
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
  info.pSetLayouts = sets.data();
  if (vkCreatePipelineLayout(d->device, &info, nullptr, &layout->layout) != VK_SUCCESS) {
    layout->layout = VK_NULL_HANDLE;
    return fail(fmt::format("{} could not be created", who));
  }
  d->name_object(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<std::uint64_t>(layout->layout), descriptor.label);
  return PipelineLayout(layout);
}

}  // namespace tamarack::render::gpu
