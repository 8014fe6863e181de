#include "tamarack/client/window_surface.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/client/platform/event_loop.hpp"
#include "tamarack/common/environment.hpp"
#include "tamarack/common/log.hpp"

namespace tamarack::client {
namespace {

namespace gpu = render::gpu;

constexpr std::string_view kLogTarget = "tamarack_client::window_surface";
constexpr std::string_view kBackendVariable = "TAMARACK_GPU_BACKENDS";

struct Presenter {
  gpu::Instance instance;
  gpu::Surface surface;
  gpu::Adapter adapter;
};

// One back-end entry: this build's GPU layer draws through Vulkan alone.
std::expected<Presenter, std::string> try_backend(BackendSet set, const WindowGpuRequest& request) {
  if ((set & kBackendVulkan) == 0) return std::unexpected(std::string("this build draws through Vulkan only"));
  gpu::InstanceDescriptor descriptor;
  if (request.on_validation_message) {
    descriptor.validation = true;
    descriptor.on_validation_message = request.on_validation_message;
  }
  auto instance = gpu::Instance::create(descriptor);
  if (!instance) return std::unexpected(instance.error().message());
  auto surface = gpu::Surface::create(*instance, request.window->native());
  if (!surface) return std::unexpected(surface.error().message());
  gpu::RequestAdapterOptions options;
  options.power_preference = gpu::PowerPreference::HighPerformance;
  options.compatible_surface = &*surface;
  auto adapter = instance->request_adapter(options);
  if (!adapter) {
    return std::unexpected(
        fmt::format("no compatible {} adapter for the surface: {}", backend_set_name(set), adapter.error().message()));
  }
  return Presenter{std::move(*instance), std::move(*surface), std::move(*adapter)};
}

void write_line(const std::function<void(std::string_view)>& err_line, std::string_view line) {
  if (err_line) {
    err_line(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace

std::expected<WindowGpuContext, std::string> create_window_surface(
    const WindowGpuRequest& request, const std::function<void(std::string_view)>& err_line) {
  if (!request.window) return std::unexpected(std::string("no window to present to"));
  const platform::PhysicalSize inner = request.window->inner_size();
  const std::uint32_t width = std::max<std::uint32_t>(inner.width, 1);
  const std::uint32_t height = std::max<std::uint32_t>(inner.height, 1);
  const auto scale_factor = static_cast<float>(request.window->scale_factor());
  const DisplayHdrState display = query_display_hdr();

  std::optional<BackendSet> from_environment;
  if (const auto text = common::non_empty_env(common::process_env(), kBackendVariable)) {
    from_environment = parse_backend_set(*text);
  }
  const std::vector<BackendSet> order = window_backend_order("linux", from_environment);
  std::vector<std::string> failures;
  std::optional<Presenter> presenter;
  for (std::size_t i = 0; i < order.size() && !presenter; ++i) {
    auto tried = try_backend(order[i], request);
    if (tried) {
      presenter = std::move(*tried);
      break;
    }
    failures.push_back(fmt::format("{}: {}", backend_set_name(order[i]), tried.error()));
    if (i + 1 < order.size()) {
      common::log::warn(kLogTarget, "No {} adapter for the window ({}); falling back to {}",
                        backend_set_name(order[i]), tried.error(), backend_set_name(order[i + 1]));
    }
  }
  if (!presenter) {
    return std::unexpected(fmt::format("no backend can present to the window ({})", fmt::join(failures, "; ")));
  }

  WindowGpuContext context;
  context.instance = std::move(presenter->instance);
  context.surface = std::move(presenter->surface);
  context.adapter = std::move(presenter->adapter);
  const gpu::AdapterInfo& info = context.adapter.info();
  const AdapterDescription adapter = describe_window_adapter(info);
  write_line(err_line, adapter.line);
  if (adapter.software) {
    common::log::warn(kLogTarget,
                      "The window draws on a CPU adapter ({}): expect a low frame rate. Is the GPU's driver loaded (a "
                      "reboot after a driver update, or the Vulkan ICDs in the shell)?",
                      adapter.line);
  }
  context.adapter_line = adapter.line;
  context.device_type = info.device_type;
  crash_report::record_report_environment(info.name, info.backend, info.driver, info.driver_info, {width, height},
                                          scale_factor);

  const gpu::SurfaceCapabilities caps = context.surface.get_capabilities(context.adapter);
  context.offered_formats = caps.formats;
  const auto choice = choose_surface_format(caps.formats, request.ten_bit.value, request.hdr.value,
                                            display.sdr_white_scale, display.state);
  if (!choice) return std::unexpected(std::string("the surface offers no format"));
  write_line(err_line, describe_surface_format(*choice, request.ten_bit, request.hdr, caps.formats));

  gpu::DeviceDescriptor device_descriptor;
  device_descriptor.label = "Window Device";
  device_descriptor.required_limits = context.adapter.limits();
  const gpu::Features& offered = context.adapter.features();
  if (request.frame_budget && offered.timestamp_query && offered.timestamp_query_inside_encoders &&
      offered.timestamp_query_inside_passes) {
    device_descriptor.required_features = {gpu::OptionalFeature::TimestampQuery,
                                           gpu::OptionalFeature::TimestampQueryInsideEncoders,
                                           gpu::OptionalFeature::TimestampQueryInsidePasses};
  }
  std::optional<app::BarReservation> guard = app::reserve_bar_heap(context.adapter);
  if (guard) {
    common::log::debug(kLogTarget, "pre-device PCIe BAR guard held {} of {} MiB ({} chunks) across request_device",
                       guard->held >> 20, guard->heap_size >> 20, guard->chunks.size());
  }
  auto device = context.adapter.request_device(device_descriptor);
  guard.reset();
  if (!device) return std::unexpected(device.error().message());
  context.device = std::move(*device);
  context.queue = context.device.queue();
  context.staging_reserve = app::keep_staging_off_bar(context.adapter, context.device);
  if (const auto& reserve = context.staging_reserve; reserve && reserve->held > 0) {
    common::log::info(kLogTarget, "staging kept off the PCIe BAR: {} of its {} MiB held ({} chunks)",
                      reserve->held >> 20, reserve->bar_size >> 20, reserve->chunk_count());
  } else if (reserve) {
    common::log::warn(kLogTarget,
                      "small PCIe BAR ({} MiB) could not reserve any space at startup (0 MiB held); will top up on "
                      "map load",
                      reserve->bar_size >> 20);
  }

  gpu::SurfaceConfiguration& config = context.configuration;
  if (context.adapter.allows_surface_view_formats()) {
    if (const auto twin = format_twin(choice->format)) config.view_formats = {*twin};
  }
  config.present_mode = choose_present_mode(request.vsync.value, request.frame_budget, caps.present_modes);
  if (caps.alpha_modes.empty()) return std::unexpected(std::string("surface has no alpha modes"));
  config.alpha_mode = caps.alpha_modes.front();
  config.usage = gpu::TextureUsage::RenderAttachment;
  if ((caps.usages & gpu::TextureUsage::CopySrc) == gpu::TextureUsage::CopySrc) {
    config.usage = config.usage | gpu::TextureUsage::CopySrc;
  }
  config.format = choice->format;
  config.color_space = choice->color_space;
  config.width = width;
  config.height = height;
  config.desired_maximum_frame_latency = 2;
  if (!context.surface.configure(context.device, config)) {
    return std::unexpected(fmt::format("the surface cannot be configured as {} {}x{}",
                                       gpu::format_name(config.format), width, height));
  }
  context.hdr = choice->hdr;
  context.sdr_white_scale = choice->sdr_white_scale;
  if (render::needs_frame_canvas(config.format)) {
    context.frame_canvas = render::create_frame_canvas_pipeline(context.device, config.format, width, height,
                                                                context.hdr, context.sdr_white_scale);
  }
  write_line(err_line, present_mode_line(config.present_mode, request.vsync, request.frame_budget,
                                         caps.present_modes));
  if (request.frame_budget) {
    const gpu::SurfaceCapabilities again = context.surface.get_capabilities(context.adapter);
    std::vector<std::string_view> modes;
    for (const gpu::PresentMode mode : again.present_modes) modes.push_back(present_mode_name(mode));
    context.frame_budget_setup = fmt::format("{}x{} {} {} of [{}], {} {}", width, height,
                                             gpu::format_name(config.format),
                                             present_mode_name(config.present_mode), fmt::join(modes, ", "),
                                             info.name, info.backend);
  }
  return context;
}

void top_up_staging_reserve_logged(WindowGpuContext& context) {
  if (!context.staging_reserve) return;
  app::StagingReserve& reserve = *context.staging_reserve;
  const std::uint64_t added = app::top_up_staging_reserve(reserve, context.device);
  if (added > 0) {
    common::log::info(kLogTarget, "staging PCIe BAR top-up: +{} MiB ({} of {} MiB held, {} chunks)", added >> 20,
                      reserve.held >> 20, reserve.bar_size >> 20, reserve.chunk_count());
  } else if (reserve.held == 0) {
    common::log::warn(kLogTarget, "small PCIe BAR ({} MiB) still has 0 MiB reserved after top-up",
                      reserve.bar_size >> 20);
  }
}

void clear_pass(gpu::CommandEncoder& encoder, const gpu::TextureView& view, const gpu::ColorValue& color,
                std::string_view label) {
  gpu::RenderPassDescriptor descriptor;
  descriptor.label = std::string(label);
  descriptor.color_attachments.push_back(
      gpu::RenderPassColorAttachment{view, gpu::LoadOp::Clear, gpu::StoreOp::Store, color});
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(descriptor);
  pass.end();
}

void draw_canvas_present_pass(const WindowGpuContext& context, gpu::CommandEncoder& encoder,
                              const gpu::Texture& surface_texture) {
  if (!context.frame_canvas) return;
  render::present_frame_canvas(*context.frame_canvas, encoder, surface_texture.create_view());
}

}  // namespace tamarack::client
