// Instance, adapters and device creation; errors, scopes and device loss.

#include "internal.hpp"
#include "tamarack/render/gpu/surface.hpp"
#include "tamarack/common/log.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tamarack::render::gpu {

namespace detail {

namespace {

constexpr const char* kLogTarget = "tamarack_render::gpu";
std::atomic<std::uint64_t> g_next_id{1};

VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT /*types*/,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  auto* instance = static_cast<InstanceImpl*>(user);
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) return VK_FALSE;
  std::string message = data && data->pMessage ? data->pMessage : "(no message)";
  if (instance && instance->on_validation_message) {
    instance->on_validation_message(message);
  } else {
    common::log::warn(kLogTarget, "Vulkan: {}", message);
  }
  return VK_FALSE;
}

bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

std::vector<VkExtensionProperties> device_extensions(VkPhysicalDevice physical) {
  std::uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> list(count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, list.data());
  list.resize(count);
  return list;
}

DeviceType device_type(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
    default: return DeviceType::Other;
  }
}

// The adapter, or nothing when the device lacks what the layer is built on (Vulkan 1.2 with
// dynamic rendering, synchronization2 and timeline semaphores; a graphics and compute queue).
std::shared_ptr<AdapterImpl> make_adapter(const std::shared_ptr<InstanceImpl>& instance, VkPhysicalDevice physical) {
  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(physical, &props);
  if (props.apiVersion < VK_API_VERSION_1_2) return nullptr;
  const auto extensions = device_extensions(physical);
  const bool core13 = props.apiVersion >= VK_API_VERSION_1_3 && instance->api_version >= VK_API_VERSION_1_3;
  if (!core13 && (!has_extension(extensions, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME) ||
                  !has_extension(extensions, VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME))) {
    return nullptr;
  }

  VkPhysicalDeviceDynamicRenderingFeatures dynamic_rendering{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
  VkPhysicalDeviceSynchronization2Features sync2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES};
  VkPhysicalDeviceTimelineSemaphoreFeatures timeline{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES};
  dynamic_rendering.pNext = &sync2;
  sync2.pNext = &timeline;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &dynamic_rendering;
  vkGetPhysicalDeviceFeatures2(physical, &features);
  if (!dynamic_rendering.dynamicRendering || !sync2.synchronization2 || !timeline.timelineSemaphore) return nullptr;

  std::uint32_t family_count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, nullptr);
  std::vector<VkQueueFamilyProperties> families(family_count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, families.data());
  std::optional<std::uint32_t> family;
  for (std::uint32_t i = 0; i < family_count; ++i) {
    const auto flags = families[i].queueFlags;
    if ((flags & VK_QUEUE_GRAPHICS_BIT) && (flags & VK_QUEUE_COMPUTE_BIT)) {
      family = i;
      break;
    }
  }
  if (!family) return nullptr;

  auto adapter = std::make_shared<AdapterImpl>();
  adapter->instance = instance;
  adapter->physical = physical;
  adapter->api_version = props.apiVersion;
  adapter->queue_family = *family;
  adapter->independent_blend = features.features.independentBlend == VK_TRUE;
  adapter->has_swapchain = has_extension(extensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  adapter->has_mutable_swapchain = has_extension(extensions, VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);

  VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  VkPhysicalDeviceMaintenance3Properties maintenance3{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES};
  driver.pNext = &maintenance3;
  VkPhysicalDeviceProperties2 props2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  props2.pNext = &driver;
  vkGetPhysicalDeviceProperties2(physical, &props2);

  AdapterInfo& info = adapter->info;
  info.name = props.deviceName;
  info.vendor = props.vendorID;
  info.device = props.deviceID;
  info.device_type = device_type(props.deviceType);
  info.backend = "Vulkan";
  info.driver = driver.driverName;
  info.driver_info = driver.driverInfo;

  const VkPhysicalDeviceLimits& l = props.limits;
  Limits& limits = adapter->limits;
  limits.max_texture_dimension_2d = l.maxImageDimension2D;
  limits.max_texture_array_layers = l.maxImageArrayLayers;
  limits.max_bind_groups = std::min(l.maxBoundDescriptorSets, 8u);
  limits.max_bindings_per_bind_group = 1000;
  limits.max_dynamic_uniform_buffers_per_pipeline_layout = l.maxDescriptorSetUniformBuffersDynamic;
  limits.max_dynamic_storage_buffers_per_pipeline_layout = l.maxDescriptorSetStorageBuffersDynamic;
  limits.max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages;
  limits.max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers;
  limits.max_storage_buffers_per_shader_stage = l.maxPerStageDescriptorStorageBuffers;
  limits.max_storage_textures_per_shader_stage = l.maxPerStageDescriptorStorageImages;
  limits.max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers;
  limits.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
  limits.max_storage_buffer_binding_size = l.maxStorageBufferRange;
  limits.min_uniform_buffer_offset_alignment = static_cast<std::uint32_t>(l.minUniformBufferOffsetAlignment);
  limits.min_storage_buffer_offset_alignment = static_cast<std::uint32_t>(l.minStorageBufferOffsetAlignment);
  limits.max_vertex_buffers = l.maxVertexInputBindings;
  limits.max_buffer_size = maintenance3.maxMemoryAllocationSize;
  limits.max_vertex_attributes = l.maxVertexInputAttributes;
  limits.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
  limits.max_color_attachments = l.maxColorAttachments;
  limits.max_compute_workgroup_storage_size = l.maxComputeSharedMemorySize;
  limits.max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations;
  limits.max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0];
  limits.max_compute_workgroup_size_y = l.maxComputeWorkGroupSize[1];
  limits.max_compute_workgroup_size_z = l.maxComputeWorkGroupSize[2];
  limits.max_compute_workgroups_per_dimension =
      std::min({l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1], l.maxComputeWorkGroupCount[2]});

  adapter->features.sampler_anisotropy = features.features.samplerAnisotropy == VK_TRUE;
  // Vulkan writes a timestamp anywhere in a command buffer, passes included.
  const bool timestamps = l.timestampComputeAndGraphics == VK_TRUE && families[*family].timestampValidBits > 0;
  adapter->features.timestamp_query = timestamps;
  adapter->features.timestamp_query_inside_encoders = timestamps;
  adapter->features.timestamp_query_inside_passes = timestamps;
  VkFormatProperties depth_props{};
  vkGetPhysicalDeviceFormatProperties(physical, VK_FORMAT_D32_SFLOAT, &depth_props);
  adapter->features.depth_compare_linear_filter =
      (depth_props.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
  return adapter;
}

int preference_rank(DeviceType type, PowerPreference preference) {
  switch (type) {
    case DeviceType::DiscreteGpu: return preference == PowerPreference::HighPerformance ? 0 : 1;
    case DeviceType::IntegratedGpu: return preference == PowerPreference::HighPerformance ? 1 : 0;
    case DeviceType::VirtualGpu: return 2;
    case DeviceType::Other: return 3;
    case DeviceType::Cpu: return 4;
  }
  return 5;
}

// Every "max" may only go down and every alignment only up (and stay a power of two).
std::optional<std::string> check_limits(const Limits& wanted, const Limits& have) {
#define TAMARACK_CHECK_MAX(field)                                                                             \
  if (wanted.field > have.field)                                                                              \
    return fmt::format("requested limit {} = {} is beyond the adapter's {}", #field, wanted.field, have.field);
  TAMARACK_CHECK_MAX(max_texture_dimension_2d)
  TAMARACK_CHECK_MAX(max_texture_array_layers)
  TAMARACK_CHECK_MAX(max_bind_groups)
  TAMARACK_CHECK_MAX(max_dynamic_uniform_buffers_per_pipeline_layout)
  TAMARACK_CHECK_MAX(max_dynamic_storage_buffers_per_pipeline_layout)
  TAMARACK_CHECK_MAX(max_sampled_textures_per_shader_stage)
  TAMARACK_CHECK_MAX(max_samplers_per_shader_stage)
  TAMARACK_CHECK_MAX(max_storage_buffers_per_shader_stage)
  TAMARACK_CHECK_MAX(max_storage_textures_per_shader_stage)
  TAMARACK_CHECK_MAX(max_uniform_buffers_per_shader_stage)
  TAMARACK_CHECK_MAX(max_uniform_buffer_binding_size)
  TAMARACK_CHECK_MAX(max_storage_buffer_binding_size)
  TAMARACK_CHECK_MAX(max_vertex_buffers)
  TAMARACK_CHECK_MAX(max_buffer_size)
  TAMARACK_CHECK_MAX(max_vertex_attributes)
  TAMARACK_CHECK_MAX(max_vertex_buffer_array_stride)
  TAMARACK_CHECK_MAX(max_color_attachments)
  TAMARACK_CHECK_MAX(max_compute_workgroup_storage_size)
  TAMARACK_CHECK_MAX(max_compute_invocations_per_workgroup)
  TAMARACK_CHECK_MAX(max_compute_workgroup_size_x)
  TAMARACK_CHECK_MAX(max_compute_workgroup_size_y)
  TAMARACK_CHECK_MAX(max_compute_workgroup_size_z)
  TAMARACK_CHECK_MAX(max_compute_workgroups_per_dimension)
#undef TAMARACK_CHECK_MAX
  for (auto [name, w, h] : {std::tuple{"min_uniform_buffer_offset_alignment", wanted.min_uniform_buffer_offset_alignment,
                                       have.min_uniform_buffer_offset_alignment},
                            std::tuple{"min_storage_buffer_offset_alignment", wanted.min_storage_buffer_offset_alignment,
                                       have.min_storage_buffer_offset_alignment}}) {
    if (w < h || w == 0 || (w & (w - 1)) != 0) {
      return fmt::format("requested limit {} = {} is not a power of two at least the adapter's {}", name, w, h);
    }
  }
  return std::nullopt;
}

}  // namespace

ObjectBase::ObjectBase(std::shared_ptr<DeviceImpl> owner, std::string object_label)
    : id(g_next_id.fetch_add(1, std::memory_order_relaxed)), label(std::move(object_label)), device(std::move(owner)) {}

std::string ObjectBase::describe() const { return quoted_kind(kind(), label); }

InstanceImpl::~InstanceImpl() {
  if (messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

void DeviceImpl::report(ErrorFilter kind, std::string message) {
  if (lost.load()) return;
  std::function<void(const Error&)> callback;
  {
    std::lock_guard lock(error_mutex);
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      if (it->filter == kind) {
        if (!it->error) it->error = Error{kind, std::move(message)};
        return;
      }
    }
    callback = uncaptured;
  }
  Error error{kind, std::move(message)};
  if (callback) {
    callback(error);
  } else {
    common::log::error(kLogTarget, "GPU error: {}", error.message);
  }
}

void DeviceImpl::lose(DeviceLostReason reason, std::string message) {
  if (lost.exchange(true)) return;
  common::log::error(kLogTarget, "GPU device lost: {}", message);
  std::function<void(DeviceLostReason, std::string_view)> callback;
  {
    std::lock_guard lock(error_mutex);
    callback = on_lost;
  }
  if (callback) callback(reason, message);
}

void DeviceImpl::defer(std::uint64_t serial, std::function<void()> destroy) {
  if (serial <= completed_serial()) {
    destroy();
    return;
  }
  std::lock_guard lock(garbage_mutex);
  garbage.emplace_back(serial, std::move(destroy));
}

void DeviceImpl::name_object(VkObjectType type, std::uint64_t handle, const std::string& object_label) const {
  if (!fn.set_object_name || object_label.empty() || handle == 0) return;
  VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = object_label.c_str();
  fn.set_object_name(device, &info);
}

DeviceImpl::~DeviceImpl() {
  if (device != VK_NULL_HANDLE) vkDeviceWaitIdle(device);
  // Everything deferred is free to go now; freeing can defer more, so drain until empty.
  for (;;) {
    std::deque<std::pair<std::uint64_t, std::function<void()>>> batch;
    {
      std::lock_guard lock(garbage_mutex);
      batch.swap(garbage);
    }
    if (batch.empty()) break;
    for (auto& item : batch) item.second();
  }
  pending_ops.clear();
  pending_refs.clear();
  pending_maps.clear();
  auto free_chunk = [&](StagingChunk& chunk) {
    if (chunk.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, chunk.buffer, nullptr);
    memory.free(chunk.memory);
  };
  free_chunk(current_staging);
  for (auto& c : staging_in_flight) free_chunk(c);
  for (auto& c : staging_free) free_chunk(c);
  for (auto& p : pools_in_flight) vkDestroyCommandPool(device, p.pool, nullptr);
  for (auto& p : pools_free) vkDestroyCommandPool(device, p.pool, nullptr);
  if (timeline != VK_NULL_HANDLE) vkDestroySemaphore(device, timeline, nullptr);
  if (pipeline_cache != VK_NULL_HANDLE) vkDestroyPipelineCache(device, pipeline_cache, nullptr);
  memory.destroy();
  if (device != VK_NULL_HANDLE) vkDestroyDevice(device, nullptr);
}

}  // namespace detail

using namespace detail;

// ---- Handle ----

bool Handle::is_valid() const { return object_ && object_->valid; }
std::uint64_t Handle::id() const { return object_ ? object_->id : 0; }
std::string_view Handle::label() const { return object_ ? std::string_view(object_->label) : std::string_view(); }

// ---- Instance ----

RenderResult<Instance> Instance::create(const InstanceDescriptor& descriptor) {
  auto impl = std::make_shared<InstanceImpl>();
  impl->on_validation_message = descriptor.on_validation_message;

  std::uint32_t version = VK_API_VERSION_1_0;
  if (vkEnumerateInstanceVersion(&version) != VK_SUCCESS || version < VK_API_VERSION_1_2) {
    return std::unexpected(RenderError::unsupported("the Vulkan loader is older than 1.2"));
  }
  impl->api_version = version >= VK_API_VERSION_1_3 ? VK_API_VERSION_1_3 : VK_API_VERSION_1_2;

  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
  available.resize(count);

  std::vector<const char*> extensions;
  std::vector<const char*> layers;
  // Every window-system surface the loader offers, so any SDL video driver can make a surface.
  for (const char* name : {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface",
                           "VK_KHR_win32_surface", "VK_EXT_metal_surface", "VK_EXT_swapchain_colorspace"}) {
    if (has_extension(available, name)) extensions.push_back(name);
  }
  impl->surfaces = has_extension(available, "VK_KHR_surface");
  if (has_extension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    impl->debug_utils = true;
  }

  VkValidationFeaturesEXT validation_features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  const VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  validation_features.enabledValidationFeatureCount = 1;
  validation_features.pEnabledValidationFeatures = enables;
  const void* next = nullptr;
  if (descriptor.validation) {
    std::uint32_t layer_count = 0;
    vkEnumerateInstanceLayerProperties(&layer_count, nullptr);
    std::vector<VkLayerProperties> layer_list(layer_count);
    vkEnumerateInstanceLayerProperties(&layer_count, layer_list.data());
    layer_list.resize(layer_count);
    const bool found = std::any_of(layer_list.begin(), layer_list.end(), [](const VkLayerProperties& p) {
      return std::strcmp(p.layerName, "VK_LAYER_KHRONOS_validation") == 0;
    });
    if (!found) {
      return std::unexpected(
          RenderError::unsupported("the Vulkan validation layer VK_LAYER_KHRONOS_validation is not installed"));
    }
    if (!impl->debug_utils) {
      return std::unexpected(RenderError::unsupported("validation needs VK_EXT_debug_utils, which the loader lacks"));
    }
    layers.push_back("VK_LAYER_KHRONOS_validation");
    extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    next = &validation_features;
    impl->validation = true;
  }

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "tamarack";
  app.pEngineName = "tamarack";
  app.apiVersion = impl->api_version;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pNext = next;
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  if (const VkResult r = vkCreateInstance(&info, nullptr, &impl->instance); r != VK_SUCCESS) {
    impl->instance = VK_NULL_HANDLE;
    return std::unexpected(RenderError::backend(fmt::format("vkCreateInstance failed ({})", static_cast<int>(r))));
  }

  if (impl->debug_utils) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(impl->instance, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT m{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    m.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                    VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    m.pfnUserCallback = on_debug_message;
    m.pUserData = impl.get();
    if (create && impl->validation) create(impl->instance, &m, nullptr, &impl->messenger);
  }
  return Instance(std::move(impl));
}

std::vector<Adapter> Instance::enumerate_adapters() const {
  std::vector<Adapter> result;
  if (!impl_) return result;
  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(impl_->instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(impl_->instance, &count, devices.data());
  devices.resize(count);
  for (VkPhysicalDevice physical : devices) {
    if (auto adapter = make_adapter(impl_, physical)) result.push_back(Adapter(std::move(adapter)));
  }
  return result;
}

// ---- Adapter ----

const AdapterInfo& Adapter::info() const { return impl_->info; }
const Limits& Adapter::limits() const { return impl_->limits; }
const Features& Adapter::features() const { return impl_->features; }

bool Adapter::allows_surface_view_formats() const { return impl_ && impl_->has_mutable_swapchain; }

std::optional<BarHeap> Adapter::small_bar_heap() const {
  if (!impl_) return std::nullopt;
  VkPhysicalDeviceMemoryProperties properties{};
  vkGetPhysicalDeviceMemoryProperties(impl_->physical, &properties);
  constexpr VkMemoryPropertyFlags kBar = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                         VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    if ((properties.memoryTypes[i].propertyFlags & kBar) != kBar) continue;
    const VkDeviceSize heap = properties.memoryHeaps[properties.memoryTypes[i].heapIndex].size;
    if (heap == 0 || heap > (VkDeviceSize{1} << 30)) return std::nullopt;
    return BarHeap{i, heap};
  }
  return std::nullopt;
}

bool Adapter::is_cpu() const {
  if (!impl_) return false;
  if (impl_->info.device_type == DeviceType::Cpu) return true;
  std::string name = impl_->info.name;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"llvmpipe", "lavapipe", "softpipe", "swiftshader"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

RenderResult<Device> Adapter::request_device(const DeviceDescriptor& descriptor) const {
  if (!impl_) return std::unexpected(RenderError::invalid_argument("no adapter"));
  Limits limits = impl_->limits;
  if (descriptor.required_limits) {
    if (auto problem = check_limits(*descriptor.required_limits, impl_->limits)) return std::unexpected(RenderError::invalid_argument(std::move(*problem)));
    limits = *descriptor.required_limits;
  } else {
    limits.min_uniform_buffer_offset_alignment = std::max(limits.min_uniform_buffer_offset_alignment, 256u);
    limits.min_storage_buffer_offset_alignment = std::max(limits.min_storage_buffer_offset_alignment, 256u);
  }

  auto device = std::make_shared<DeviceImpl>();
  device->instance = impl_->instance;
  device->physical = impl_->physical;
  device->queue_family = impl_->queue_family;
  device->limits = limits;
  device->features = impl_->features;
  device->features.timestamp_query = false;
  device->features.timestamp_query_inside_encoders = false;
  device->features.timestamp_query_inside_passes = false;
  for (const OptionalFeature feature : descriptor.required_features) {
    bool* wanted = nullptr;
    bool offered = false;
    switch (feature) {
      case OptionalFeature::TimestampQuery:
        wanted = &device->features.timestamp_query;
        offered = impl_->features.timestamp_query;
        break;
      case OptionalFeature::TimestampQueryInsideEncoders:
        wanted = &device->features.timestamp_query_inside_encoders;
        offered = impl_->features.timestamp_query_inside_encoders;
        break;
      case OptionalFeature::TimestampQueryInsidePasses:
        wanted = &device->features.timestamp_query_inside_passes;
        offered = impl_->features.timestamp_query_inside_passes;
        break;
    }
    if (!offered) {
      return std::unexpected(RenderError::invalid_argument(
          fmt::format("the adapter does not offer the feature {}", optional_feature_name(feature))));
    }
    *wanted = true;
  }
  device->adapter_info = impl_->info;
  device->label = descriptor.label;
  device->independent_blend = impl_->independent_blend;

  const bool core13 = impl_->api_version >= VK_API_VERSION_1_3 && impl_->instance->api_version >= VK_API_VERSION_1_3;
  std::vector<const char*> extensions;
  if (!core13) {
    extensions.push_back(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME);
    extensions.push_back(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME);
  }
  if (impl_->has_swapchain && impl_->instance->surfaces) {
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    device->has_swapchain = true;
    if (impl_->has_mutable_swapchain) {
      extensions.push_back(VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);
      device->has_mutable_swapchain = true;
    }
  }

  VkPhysicalDeviceFeatures2 supported{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  vkGetPhysicalDeviceFeatures2(impl_->physical, &supported);
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.features.samplerAnisotropy = supported.features.samplerAnisotropy;
  features.features.independentBlend = supported.features.independentBlend;
  features.features.depthBiasClamp = supported.features.depthBiasClamp;
  features.features.fragmentStoresAndAtomics = supported.features.fragmentStoresAndAtomics;
  features.features.vertexPipelineStoresAndAtomics = supported.features.vertexPipelineStoresAndAtomics;
  features.features.fullDrawIndexUint32 = supported.features.fullDrawIndexUint32;
  features.features.shaderStorageImageWriteWithoutFormat = supported.features.shaderStorageImageWriteWithoutFormat;
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  v12.timelineSemaphore = VK_TRUE;
  VkPhysicalDeviceDynamicRenderingFeatures dynamic_rendering{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
  dynamic_rendering.dynamicRendering = VK_TRUE;
  VkPhysicalDeviceSynchronization2Features sync2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES};
  sync2.synchronization2 = VK_TRUE;
  features.pNext = &v12;
  v12.pNext = &dynamic_rendering;
  dynamic_rendering.pNext = &sync2;
  // Relaxed interface matching, as in the model: a vertex stage may write outputs that the
  // fragment stage does not read (one full-screen vertex shader serves many passes).
  VkPhysicalDeviceMaintenance4Features maintenance4{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_FEATURES};
  if (core13) {
    VkPhysicalDeviceMaintenance4Features supported4{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_FEATURES};
    VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    query.pNext = &supported4;
    vkGetPhysicalDeviceFeatures2(impl_->physical, &query);
    if (supported4.maintenance4) {
      maintenance4.maintenance4 = VK_TRUE;
      sync2.pNext = &maintenance4;
    }
  }

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = impl_->queue_family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue_info;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (const VkResult r = vkCreateDevice(impl_->physical, &info, nullptr, &device->device); r != VK_SUCCESS) {
    device->device = VK_NULL_HANDLE;
    return std::unexpected(RenderError::backend(fmt::format("vkCreateDevice failed ({})", static_cast<int>(r))));
  }
  vkGetDeviceQueue(device->device, impl_->queue_family, 0, &device->queue);

  auto load = [&](const char* core, const char* khr) {
    PFN_vkVoidFunction f = vkGetDeviceProcAddr(device->device, core13 ? core : khr);
    return f;
  };
  device->fn.begin_rendering = reinterpret_cast<PFN_vkCmdBeginRendering>(load("vkCmdBeginRendering", "vkCmdBeginRenderingKHR"));
  device->fn.end_rendering = reinterpret_cast<PFN_vkCmdEndRendering>(load("vkCmdEndRendering", "vkCmdEndRenderingKHR"));
  device->fn.pipeline_barrier2 =
      reinterpret_cast<PFN_vkCmdPipelineBarrier2>(load("vkCmdPipelineBarrier2", "vkCmdPipelineBarrier2KHR"));
  device->fn.queue_submit2 = reinterpret_cast<PFN_vkQueueSubmit2>(load("vkQueueSubmit2", "vkQueueSubmit2KHR"));
  if (impl_->instance->debug_utils) {
    VkInstance vk = impl_->instance->instance;
    device->fn.set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetInstanceProcAddr(vk, "vkSetDebugUtilsObjectNameEXT"));
    device->fn.begin_label = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
        vkGetInstanceProcAddr(vk, "vkCmdBeginDebugUtilsLabelEXT"));
    device->fn.end_label =
        reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(vkGetInstanceProcAddr(vk, "vkCmdEndDebugUtilsLabelEXT"));
  }
  if (!device->fn.begin_rendering || !device->fn.end_rendering || !device->fn.pipeline_barrier2 ||
      !device->fn.queue_submit2) {
    return std::unexpected(
        RenderError::unsupported("the device does not expose dynamic rendering and synchronization2 entry points"));
  }

  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(impl_->physical, &props);
  device->memory.init(impl_->physical, device->device, props.limits.nonCoherentAtomSize);

  VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  semaphore.pNext = &type;
  if (vkCreateSemaphore(device->device, &semaphore, nullptr, &device->timeline) != VK_SUCCESS) {
    return std::unexpected(RenderError::backend("could not create the queue's timeline semaphore"));
  }
  VkPipelineCacheCreateInfo cache{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  vkCreatePipelineCache(device->device, &cache, nullptr, &device->pipeline_cache);
  device->name_object(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<std::uint64_t>(device->device), descriptor.label);

  // Deferred frees and staged writes hold objects that hold the device; when the caller lets
  // go of the device, finish them so that nothing keeps it alive in a cycle.
  struct DeviceHandle : ObjectBase {
    using ObjectBase::ObjectBase;
    ~DeviceHandle() override { device->settle(); }
    const char* kind() const override { return "Device"; }
  };
  return Device(std::make_shared<DeviceHandle>(std::move(device), descriptor.label));
}

RenderResult<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  if (!impl_) return std::unexpected(RenderError::invalid_argument("no instance"));
  auto adapters = enumerate_adapters();
  if (adapters.empty()) {
    return std::unexpected(RenderError::no_adapter("no Vulkan 1.2 device with dynamic rendering and synchronization2"));
  }
  std::vector<Adapter> candidates;
  for (auto& adapter : adapters) {
    if (options.force_fallback_adapter && !adapter.is_cpu()) continue;
    if (options.compatible_surface && !options.compatible_surface->get_capabilities(adapter).formats.size()) continue;
    candidates.push_back(adapter);
  }
  if (candidates.empty()) {
    return std::unexpected(
        RenderError::no_adapter(options.force_fallback_adapter ? "no CPU adapter" : "no adapter can present to the surface"));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Adapter& a, const Adapter& b) {
    const int ra = a.is_cpu() ? 4 : preference_rank(a.info().device_type, options.power_preference);
    const int rb = b.is_cpu() ? 4 : preference_rank(b.info().device_type, options.power_preference);
    return ra < rb;
  });
  return candidates.front();
}

// ---- Device: state, errors, loss ----

static DeviceImpl& device_of(const Handle& h) { return *h.object()->device; }

const Limits& Device::limits() const { return device_of(*this).limits; }
const Features& Device::features() const { return device_of(*this).features; }
const AdapterInfo& Device::adapter_info() const { return device_of(*this).adapter_info; }
Queue Device::queue() const { return Queue(object_->device); }

namespace detail {
struct HeldMemoryImpl {
  HeldMemoryImpl(std::shared_ptr<DeviceImpl> owner, VkDeviceMemory held, std::uint64_t bytes)
      : device(std::move(owner)), memory(held), size(bytes) {}
  HeldMemoryImpl(const HeldMemoryImpl&) = delete;
  HeldMemoryImpl& operator=(const HeldMemoryImpl&) = delete;
  ~HeldMemoryImpl() { vkFreeMemory(device->device, memory, nullptr); }
  std::shared_ptr<DeviceImpl> device;
  VkDeviceMemory memory;
  std::uint64_t size;
};
}  // namespace detail

std::uint64_t HeldMemory::size() const { return impl_ ? impl_->size : 0; }

std::optional<HeldMemory> Device::hold_memory(std::uint32_t memory_type, std::uint64_t bytes) const {
  const std::shared_ptr<DeviceImpl>& impl = object_->device;
  if (bytes == 0 || impl->is_lost()) return std::nullopt;
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = bytes;
  info.memoryTypeIndex = memory_type;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (vkAllocateMemory(impl->device, &info, nullptr, &memory) != VK_SUCCESS) return std::nullopt;
  return HeldMemory(std::make_shared<detail::HeldMemoryImpl>(impl, memory, bytes));
}

void Device::push_error_scope(ErrorFilter filter) {
  auto& d = device_of(*this);
  std::lock_guard lock(d.error_mutex);
  d.scopes.push_back(ErrorScope{filter, std::nullopt});
}

std::optional<Error> Device::pop_error_scope() {
  auto& d = device_of(*this);
  std::unique_lock lock(d.error_mutex);
  if (d.scopes.empty()) {
    lock.unlock();
    return Error{ErrorFilter::Validation, "pop_error_scope without a matching push_error_scope"};
  }
  auto error = std::move(d.scopes.back().error);
  d.scopes.pop_back();
  return error;
}

void Device::set_uncaptured_error_callback(std::function<void(const Error&)> callback) {
  auto& d = device_of(*this);
  std::lock_guard lock(d.error_mutex);
  d.uncaptured = std::move(callback);
}

void Device::set_device_lost_callback(std::function<void(DeviceLostReason, std::string_view)> callback) {
  auto& d = device_of(*this);
  std::lock_guard lock(d.error_mutex);
  d.on_lost = std::move(callback);
}

bool Device::is_lost() const { return device_of(*this).is_lost(); }

void Device::destroy() {
  auto& d = device_of(*this);
  d.settle();
  d.lose(DeviceLostReason::Destroyed, fmt::format("{} was destroyed", quoted_kind("Device", d.label)));
  d.maintain();
}

}  // namespace tamarack::render::gpu
