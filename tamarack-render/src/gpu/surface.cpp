// Window surfaces over SDL2 windows: a Vulkan swapchain behind configure, acquire and present.

#include "tamarack/render/gpu/surface.hpp"

#include "internal.hpp"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <fmt/core.h>

#include <algorithm>

namespace tamarack::render::gpu {

using namespace detail;

namespace detail {

struct SurfaceImpl {
  ~SurfaceImpl() {
    drop_swapchain();
    if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
  }

  void drop_swapchain() {
    if (!device) return;
    {
      std::lock_guard lock(device->queue_mutex);
      vkQueueWaitIdle(device->queue);
    }
    device->maintain();
    for (auto& image : images) {
      image->acquire_wait = VK_NULL_HANDLE;
      image->destroyed = true;
    }
    images.clear();
    for (auto& slot : acquire_slots) vkDestroySemaphore(device->device, slot.semaphore, nullptr);
    acquire_slots.clear();
    for (VkSemaphore s : present_semaphores) vkDestroySemaphore(device->device, s, nullptr);
    present_semaphores.clear();
    if (swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(device->device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
    acquired.reset();
  }

  struct AcquireSlot {
    VkSemaphore semaphore = VK_NULL_HANDLE;
    std::uint64_t serial = 0;  // the submission that last waited on it
  };

  std::shared_ptr<InstanceImpl> instance;
  SDL_Window* window = nullptr;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  std::shared_ptr<DeviceImpl> device;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  SurfaceConfiguration config;
  std::vector<std::shared_ptr<TextureImpl>> images;
  std::vector<AcquireSlot> acquire_slots;
  std::vector<VkSemaphore> present_semaphores;
  std::size_t next_slot = 0;
  std::optional<std::uint32_t> acquired;
  std::size_t acquired_slot = 0;
};

namespace {

std::optional<PresentMode> from_vk(VkPresentModeKHR m) {
  switch (m) {
    case VK_PRESENT_MODE_FIFO_KHR: return PresentMode::Fifo;
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return PresentMode::FifoRelaxed;
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return PresentMode::Immediate;
    case VK_PRESENT_MODE_MAILBOX_KHR: return PresentMode::Mailbox;
    default: return std::nullopt;
  }
}

VkPresentModeKHR to_vk(PresentMode m) {
  switch (m) {
    case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
    default: return VK_PRESENT_MODE_FIFO_KHR;
  }
}

VkImageUsageFlags image_usage(TextureUsage u) {
  VkImageUsageFlags f = 0;
  if (has_any(u, TextureUsage::RenderAttachment)) f |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (has_any(u, TextureUsage::CopySrc)) f |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (has_any(u, TextureUsage::CopyDst)) f |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (has_any(u, TextureUsage::TextureBinding)) f |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (has_any(u, TextureUsage::StorageBinding)) f |= VK_IMAGE_USAGE_STORAGE_BIT;
  return f;
}

}  // namespace

struct SurfaceAccess {
  static SurfaceImpl* impl(const Surface& s) { return s.impl_.get(); }
};

}  // namespace detail

std::string_view surface_status_name(SurfaceStatus status) {
  switch (status) {
    case SurfaceStatus::Success: return "Success";
    case SurfaceStatus::Suboptimal: return "Suboptimal";
    case SurfaceStatus::Timeout: return "Timeout";
    case SurfaceStatus::Outdated: return "Outdated";
    case SurfaceStatus::Lost: return "Lost";
    case SurfaceStatus::OutOfMemory: return "OutOfMemory";
    case SurfaceStatus::DeviceLost: return "DeviceLost";
  }
  return "Lost";
}

RenderResult<Surface> Surface::create(const Instance& instance, SDL_Window* window) {
  if (!instance.impl_) return std::unexpected(RenderError::invalid_argument("no instance"));
  if (!window) return std::unexpected(RenderError::invalid_argument("no window"));
  if (!instance.impl_->surfaces) return std::unexpected(RenderError::unsupported("the Vulkan loader offers no window surfaces"));
  auto impl = std::make_shared<SurfaceImpl>();
  impl->instance = instance.impl_;
  impl->window = window;
  if (!SDL_Vulkan_CreateSurface(window, instance.impl_->instance, &impl->surface)) {
    impl->surface = VK_NULL_HANDLE;
    return std::unexpected(RenderError::backend(fmt::format("SDL_Vulkan_CreateSurface failed: {}", SDL_GetError())));
  }
  return Surface(std::move(impl));
}

namespace {

std::optional<ColorSpace> color_space_from_vk(VkColorSpaceKHR space) {
  if (space == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return ColorSpace::SrgbNonlinear;
  if (space == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT) return ColorSpace::ExtendedSrgbLinear;
  return std::nullopt;
}

VkColorSpaceKHR color_space_to_vk(ColorSpace space) {
  return space == ColorSpace::ExtendedSrgbLinear ? VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT
                                                 : VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
}

}  // namespace

SurfaceCapabilities Surface::get_capabilities(const Adapter& adapter) const {
  SurfaceCapabilities caps;
  if (!impl_ || !adapter.impl_) return caps;
  VkPhysicalDevice physical = adapter.impl_->physical;
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(physical, adapter.impl_->queue_family, impl_->surface, &supported);
  if (!supported || !adapter.impl_->has_swapchain) return caps;
  std::uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, impl_->surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, impl_->surface, &count, formats.data());
  // sRGB-encoded formats first, so a caller taking the first format keeps the usual one.
  for (const bool srgb_pass : {true, false}) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const TextureFormat f = from_vk(formats[i].format);
      const auto space = color_space_from_vk(formats[i].colorSpace);
      if (f == TextureFormat::Undefined || !space || (*space == ColorSpace::SrgbNonlinear) != srgb_pass) continue;
      if (std::find(caps.formats.begin(), caps.formats.end(), f) == caps.formats.end()) caps.formats.push_back(f);
      if (std::find(caps.color_spaces.begin(), caps.color_spaces.end(), *space) == caps.color_spaces.end()) {
        caps.color_spaces.push_back(*space);
      }
    }
  }
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, impl_->surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, impl_->surface, &count, modes.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    if (auto m = from_vk(modes[i])) caps.present_modes.push_back(*m);
  }
  VkSurfaceCapabilitiesKHR vk{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, impl_->surface, &vk);
  const std::pair<VkCompositeAlphaFlagBitsKHR, CompositeAlphaMode> alphas[] = {
      {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, CompositeAlphaMode::Opaque},
      {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PreMultiplied},
      {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PostMultiplied},
      {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, CompositeAlphaMode::Inherit}};
  for (auto [bit, mode] : alphas) {
    if (vk.supportedCompositeAlpha & bit) caps.alpha_modes.push_back(mode);
  }
  caps.usages = TextureUsage::RenderAttachment;
  if (vk.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) caps.usages |= TextureUsage::CopySrc;
  if (vk.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) caps.usages |= TextureUsage::CopyDst;
  if (vk.supportedUsageFlags & VK_IMAGE_USAGE_SAMPLED_BIT) caps.usages |= TextureUsage::TextureBinding;
  return caps;
}

bool Surface::configure(const Device& device, const SurfaceConfiguration& config) {
  if (!impl_ || !device) return false;
  auto d = device.object()->device;
  if (d->is_lost()) return false;
  auto fail = [&](std::string message) {
    d->report(ErrorFilter::Validation, "Surface configure: " + message);
    return false;
  };
  if (!d->has_swapchain) return fail("the device was created without swapchain support");
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(d->physical, d->queue_family, impl_->surface, &supported);
  if (!supported) return fail(fmt::format("{} cannot present to this window", quoted_kind("Device", d->label)));
  VkSurfaceCapabilitiesKHR caps{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d->physical, impl_->surface, &caps);

  std::uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(d->physical, impl_->surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(d->physical, impl_->surface, &count, formats.data());
  const VkFormat vk_format = to_vk(config.format);
  const VkColorSpaceKHR vk_space = color_space_to_vk(config.color_space);
  const bool offered = std::any_of(formats.begin(), formats.end(), [&](const VkSurfaceFormatKHR& f) {
    return f.format == vk_format && f.colorSpace == vk_space;
  });
  if (!offered) {
    return fail(config.color_space == ColorSpace::SrgbNonlinear
                    ? fmt::format("format {} is not offered by the surface", format_name(config.format))
                    : fmt::format("format {} in colour space {} is not offered by the surface",
                                  format_name(config.format), color_space_name(config.color_space)));
  }
  if (config.width == 0 || config.height == 0 || config.width > d->limits.max_texture_dimension_2d ||
      config.height > d->limits.max_texture_dimension_2d) {
    return fail(fmt::format("size {}x{} is empty or beyond max_texture_dimension_2d", config.width, config.height));
  }
  const VkImageUsageFlags usage = image_usage(config.usage);
  if ((usage & caps.supportedUsageFlags) != usage) return fail("the usages are not all offered by the surface");
  for (TextureFormat f : config.view_formats) {
    if (f != config.format && f != srgb_twin(config.format)) {
      return fail(fmt::format("view format {} is not the sRGB/linear twin of {}", format_name(f), format_name(config.format)));
    }
    if (f != config.format && !d->has_mutable_swapchain) return fail("the device cannot view the swapchain in another format");
  }

  std::uint32_t mode_count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(d->physical, impl_->surface, &mode_count, nullptr);
  std::vector<VkPresentModeKHR> modes(mode_count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(d->physical, impl_->surface, &mode_count, modes.data());
  auto has_mode = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  switch (config.present_mode) {
    case PresentMode::AutoVsync:
      mode = has_mode(VK_PRESENT_MODE_FIFO_RELAXED_KHR) ? VK_PRESENT_MODE_FIFO_RELAXED_KHR : VK_PRESENT_MODE_FIFO_KHR;
      break;
    case PresentMode::AutoNoVsync:
      mode = has_mode(VK_PRESENT_MODE_IMMEDIATE_KHR) ? VK_PRESENT_MODE_IMMEDIATE_KHR
             : has_mode(VK_PRESENT_MODE_MAILBOX_KHR) ? VK_PRESENT_MODE_MAILBOX_KHR
                                                     : VK_PRESENT_MODE_FIFO_KHR;
      break;
    default:
      mode = to_vk(config.present_mode);
      if (!has_mode(mode)) return fail("the present mode is not offered by the surface");
  }
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  switch (config.alpha_mode) {
    case CompositeAlphaMode::Auto:
      for (auto bit : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                       VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        if (caps.supportedCompositeAlpha & bit) {
          alpha = bit;
          break;
        }
      }
      break;
    case CompositeAlphaMode::Opaque: alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR; break;
    case CompositeAlphaMode::PreMultiplied: alpha = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR; break;
    case CompositeAlphaMode::PostMultiplied: alpha = VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR; break;
    case CompositeAlphaMode::Inherit: alpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR; break;
  }
  if (!(caps.supportedCompositeAlpha & alpha)) return fail("the alpha mode is not offered by the surface");

  // A new swapchain replaces the old one once the GPU is idle, so no frame still uses it.
  VkSwapchainKHR old = impl_->swapchain;
  impl_->swapchain = VK_NULL_HANDLE;
  if (impl_->device) {
    std::lock_guard lock(impl_->device->queue_mutex);
    vkQueueWaitIdle(impl_->device->queue);
  }
  std::uint32_t images = std::max(caps.minImageCount, config.desired_maximum_frame_latency + 1);
  if (caps.maxImageCount != 0) images = std::min(images, caps.maxImageCount);
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = impl_->surface;
  info.minImageCount = images;
  info.imageFormat = vk_format;
  info.imageColorSpace = vk_space;
  info.imageExtent = {std::clamp(config.width, caps.minImageExtent.width, std::max(caps.minImageExtent.width, caps.maxImageExtent.width)),
                      std::clamp(config.height, caps.minImageExtent.height, std::max(caps.minImageExtent.height, caps.maxImageExtent.height))};
  info.imageArrayLayers = 1;
  info.imageUsage = usage;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  info.oldSwapchain = old;
  std::vector<VkFormat> view_formats{vk_format};
  for (TextureFormat f : config.view_formats) {
    if (f != config.format) view_formats.push_back(to_vk(f));
  }
  VkImageFormatListCreateInfo list{VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO};
  if (view_formats.size() > 1) {
    info.flags |= VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR;
    list.viewFormatCount = static_cast<std::uint32_t>(view_formats.size());
    list.pViewFormats = view_formats.data();
    info.pNext = &list;
  }
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  const VkResult r = vkCreateSwapchainKHR(d->device, &info, nullptr, &swapchain);
  // The old swapchain's images and semaphores go now, whatever the outcome.
  if (impl_->device) {
    impl_->swapchain = old;
    impl_->drop_swapchain();
  }
  if (r != VK_SUCCESS) {
    d->report(ErrorFilter::Internal, fmt::format("Surface configure: vkCreateSwapchainKHR failed ({})", static_cast<int>(r)));
    return false;
  }
  impl_->device = d;
  impl_->swapchain = swapchain;
  impl_->config = config;
  impl_->config.width = info.imageExtent.width;
  impl_->config.height = info.imageExtent.height;

  std::uint32_t image_count = 0;
  vkGetSwapchainImagesKHR(d->device, swapchain, &image_count, nullptr);
  std::vector<VkImage> vk_images(image_count);
  vkGetSwapchainImagesKHR(d->device, swapchain, &image_count, vk_images.data());
  VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  for (std::uint32_t i = 0; i < image_count; ++i) {
    auto texture = std::make_shared<TextureImpl>(d, fmt::format("Surface Texture {}", i));
    texture->image = vk_images[i];
    texture->swapchain = true;
    texture->size = {info.imageExtent.width, info.imageExtent.height, 1};
    texture->format = config.format;
    texture->usage = config.usage;
    texture->view_formats = config.view_formats;
    texture->states.assign(1, SyncState{});
    impl_->images.push_back(std::move(texture));
    VkSemaphore s = VK_NULL_HANDLE;
    vkCreateSemaphore(d->device, &semaphore, nullptr, &s);
    impl_->present_semaphores.push_back(s);
  }
  for (std::uint32_t i = 0; i <= image_count; ++i) {
    SurfaceImpl::AcquireSlot slot;
    vkCreateSemaphore(d->device, &semaphore, nullptr, &slot.semaphore);
    impl_->acquire_slots.push_back(slot);
  }
  return true;
}

SurfaceTexture Surface::get_current_texture() {
  if (!impl_ || !impl_->device || impl_->swapchain == VK_NULL_HANDLE) return {{}, SurfaceStatus::Lost};
  auto& d = *impl_->device;
  if (d.is_lost()) return {{}, SurfaceStatus::DeviceLost};
  if (impl_->acquired) return {Texture(impl_->images[*impl_->acquired]), SurfaceStatus::Success};
  auto& slot = impl_->acquire_slots[impl_->next_slot];
  // The semaphore may be signalled again only after the submission that waited on it is done.
  if (slot.serial > d.completed_serial()) d.wait_for(slot.serial);
  std::uint32_t index = 0;
  const VkResult r = vkAcquireNextImageKHR(d.device, impl_->swapchain, 1'000'000'000ull, slot.semaphore, VK_NULL_HANDLE, &index);
  switch (r) {
    case VK_SUCCESS:
    case VK_SUBOPTIMAL_KHR: break;
    case VK_TIMEOUT:
    case VK_NOT_READY: return {{}, SurfaceStatus::Timeout};
    case VK_ERROR_OUT_OF_DATE_KHR: return {{}, SurfaceStatus::Outdated};
    case VK_ERROR_SURFACE_LOST_KHR: return {{}, SurfaceStatus::Lost};
    case VK_ERROR_DEVICE_LOST:
      d.lose(DeviceLostReason::Unknown, "the GPU device was lost while acquiring a surface texture");
      return {{}, SurfaceStatus::DeviceLost};
    default: return {{}, SurfaceStatus::OutOfMemory};
  }
  impl_->acquired = index;
  impl_->acquired_slot = impl_->next_slot;
  impl_->next_slot = (impl_->next_slot + 1) % impl_->acquire_slots.size();
  auto& texture = *impl_->images[index];
  {
    std::lock_guard lock(d.queue_mutex);
    // Whatever the image held is gone; its first use waits for the acquire at every stage.
    texture.states[0] = SyncState{};
    texture.discarded_count = 0;
    texture.states[0].write_stages = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    texture.acquire_wait = slot.semaphore;
  }
  return {Texture(impl_->images[index]), r == VK_SUBOPTIMAL_KHR ? SurfaceStatus::Suboptimal : SurfaceStatus::Success};
}

void Surface::present() {
  if (!impl_ || !impl_->device) return;
  auto& d = *impl_->device;
  if (!impl_->acquired) {
    d.report(ErrorFilter::Validation, "Surface present without an acquired texture");
    return;
  }
  const std::uint32_t index = *impl_->acquired;
  impl_->acquired.reset();
  if (d.is_lost()) return;
  auto& texture = *impl_->images[index];
  auto& slot = impl_->acquire_slots[impl_->acquired_slot];
  std::lock_guard lock(d.queue_mutex);
  std::vector<VkSemaphoreSubmitInfo> waits;
  if (texture.acquire_wait != VK_NULL_HANDLE) {
    VkSemaphoreSubmitInfo w{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    w.semaphore = texture.acquire_wait;
    w.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    waits.push_back(w);
    texture.acquire_wait = VK_NULL_HANDLE;
  }
  VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  signal.semaphore = impl_->present_semaphores[index];
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  const std::uint64_t serial = d.submit_locked({}, waits, {signal}, [&](VkCommandBuffer cb) {
    BarrierBatch batch(d.fn);
    batch.texture(texture, 0, 1, 0, 1, {VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0, true, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR});
    batch.flush(cb);
  });
  if (serial == 0) return;
  slot.serial = serial;
  VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &impl_->present_semaphores[index];
  info.swapchainCount = 1;
  info.pSwapchains = &impl_->swapchain;
  info.pImageIndices = &index;
  const VkResult r = vkQueuePresentKHR(d.queue, &info);
  if (r == VK_ERROR_DEVICE_LOST) d.lose(DeviceLostReason::Unknown, "the GPU device was lost at present");
  // Out-of-date and suboptimal swapchains show up at the next acquire, where the caller
  // reconfigures.
}

}  // namespace tamarack::render::gpu
