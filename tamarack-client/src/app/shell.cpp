#include "tamarack/client/app/shell.hpp"

#include <csignal>
#include <cstdio>

#include <fmt/format.h>

#include "tamarack/client/app/guard.hpp"
#include "tamarack/client/app/key_translation.hpp"
#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/client/ui_scale.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/conf/binding_presets.hpp"
#include "tamarack/conf/controls_text.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_key_readers.hpp"

namespace tamarack::client::app {
namespace {

namespace gpu = render::gpu;
using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "tamarack_client::app::shell";
constexpr std::string_view kSurfaceTarget = "tamarack_client::window_surface";

std::atomic<int> g_exit_signal{0};

extern "C" void store_exit_signal(int signal) { g_exit_signal.store(signal); }

void err_line(const ShellApp& shell, std::string_view line) {
  if (shell.err_line) {
    shell.err_line(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

bool frame_budget_run(const ShellApp& shell) { return shell.options.frame_budget.has_value(); }

// Take the application out, put the empty one in its place, then let the taken one go.
void release_application(ShellApp& shell) {
  std::unique_ptr<GameApp> taken = std::exchange(shell.application, std::make_unique<GameApp>());
  taken.reset();
}

void release_if_asked(ShellApp& shell) {
  if (!shell.release_application) return;
  shell.release_application = false;
  release_application(shell);
}

bool waits_for_display(gpu::PresentMode mode) {
  return mode != gpu::PresentMode::Immediate && mode != gpu::PresentMode::Mailbox;
}

std::pair<std::uint32_t, std::uint32_t> shell_size(const ShellApp& shell) {
  if (shell.gpu) return {shell.gpu->configuration.width, shell.gpu->configuration.height};
  return {shell.options.width, shell.options.height};
}

// The full-screen key: true when the event was it (and is consumed).
bool full_screen_key(ShellApp& shell, const platform::KeyInput& input) {
  const auto code = translate_key_event(key_event_of(input), shell.key_bindings.options.system_keyboard_layout);
  if (!code) return false;
  conf::ModifierFlags flags = 0;
  if (shell.modifiers.control) flags |= conf::kControlHeld;
  if (shell.modifiers.shift) flags |= conf::kShiftHeld;
  if (shell.modifiers.alt || shell.modifiers.super) flags |= conf::kAltHeld;
  if (!conf::bindings_key_toggles_fullscreen(shell.key_bindings, *code, flags)) return false;
  if (input.pressed && !input.repeat && shell.window) {
    if (frame_budget_run(shell)) {
      common::log::info(kLogTarget, "Fullscreen: not in a --frame-budget run");
    } else {
      const bool full = !window_is_full_screen(*shell.window);
      shell.window->set_fullscreen(full);
      common::log::info(kLogTarget, "Fullscreen: {}", full ? "on" : "off");
    }
  }
  return true;
}

class ShellHandler final : public platform::EventLoopHandler {
 public:
  explicit ShellHandler(ShellApp& shell) : shell_(shell) {}
  void resumed(platform::EventLoop& loop) override { shell_resumed(shell_, loop); }
  void window_event(platform::EventLoop& loop, platform::WindowId /*window*/,
                    const platform::WindowEvent& event) override {
    shell_window_event(shell_, loop, event);
  }
  void user_event(platform::EventLoop& /*loop*/) override { shell_user_event(shell_); }
  void about_to_wait(platform::EventLoop& loop) override { shell_about_to_wait(shell_, loop); }
  void loop_exiting(platform::EventLoop& /*loop*/) override { shell_loop_exiting(shell_); }

 private:
  ShellApp& shell_;
};

// The exit signals are caught only while a window runs: a headless run keeps the default
// actions, so a signal still stops it.
class ExitSignalHandlers {
 public:
  ExitSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = &store_exit_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~ExitSignalHandlers() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  ExitSignalHandlers(const ExitSignalHandlers&) = delete;
  ExitSignalHandlers& operator=(const ExitSignalHandlers&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> previous_{};
};

}  // namespace

void GameApp::resized(ShellApp& shell, std::uint32_t width, std::uint32_t height) {
  resize_surface(shell, width, height);
}

void WakeProxy::wake_event_loop() const {
  if (pending_->exchange(1) != 0) return;
  const std::lock_guard lock(mutex_);
  if (broken_) return;
  // Stays set when the send never returns (its thread stopped inside it).
  broken_ = true;
  (void)proxy_.send_wake();
  broken_ = false;
}

ShellApp shell_app_new(conf::Args args) {
  ShellApp shell;
  conf::ControlBindingsFile controls = conf::load_control_bindings(args.conf, false);
  if (controls.settings_path && controls.bindings != conf::default_bindings()) {
    common::log::info(kLogTarget, "Controls: {} merged over the Gald II defaults", controls.settings_path->string());
  } else {
    common::log::info(kLogTarget, "Controls: Gald II 1.8.5 defaults (Right Handed set)");
  }
  shell.key_bindings = std::move(controls.bindings);

  shell.settings_path = conf::settings_file_path();
  if (args.ui_scale) {
    shell.ui_scale = *args.ui_scale;
  } else if (shell.settings_path) {
    auto zoom = conf::read_ui_zoom(*shell.settings_path);
    if (!zoom) {
      common::log::warn(kLogTarget, "settings: {}: {}; ignoring it", shell.settings_path->string(), zoom.error().text());
    } else if (*zoom) {
      common::log::info(kLogTarget, "UI zoom: {}% saved in the client settings", **zoom);
      if (**zoom > 100) shell.ui_scale = {conf::UiScaleSetting::Kind::Level, **zoom};
    }
  }

  if (args.mute) {
    std::fputs("[audio] --mute: no audio device opened\n", stderr);
    std::fflush(stderr);
    crash_report::set_report_audio("silent", std::nullopt);
  } else {
    shell.audio_output =
        open_audio_output(conf::read_sound_volume(args.master_volume.has_value(), args.master_volume.value_or(1.0f)));
  }
  shell.view_settings = conf::build_view_settings(args);
  shell.fps_cap.setting = resolve_fps_cap_setting(args);
  shell.options = std::move(args);
  return shell;
}

void install_wake_proxy(ShellApp& shell, platform::EventLoop& loop) {
  shell.wake_proxy = std::make_shared<WakeProxy>(loop.create_proxy(), shell.pending_wake);
}

std::expected<std::unique_ptr<ShellApp>, std::string> run_window_app(platform::EventLoop& loop,
                                                                     std::unique_ptr<ShellApp> shell) {
  install_wake_proxy(*shell, loop);
  start_watchdog();
  std::expected<void, std::string> ran;
  {
    const ExitSignalHandlers handlers;
    ShellHandler handler(*shell);
    ran = loop.run(handler);
  }
  if (!ran) return std::unexpected(ran.error());
  return shell;
}

void shell_err_line(const ShellApp& shell, std::string_view line) { err_line(shell, line); }

void raise_exit_signal(int signal) { g_exit_signal.store(signal); }

void shell_resumed(ShellApp& shell, platform::EventLoop& loop) {
  if (shell.window) return;
  const auto title = shell.application->window_title();
  if (!title) return;
  platform::WindowAttributes attributes;
  attributes.title = clean_window_title(*title);
  attributes.width = shell.options.width;
  attributes.height = shell.options.height;
  attributes.fullscreen = shell.full_screen && !frame_budget_run(shell);
  attributes.visible = false;
  auto window = loop.create_window(attributes);
  if (!window) {
    // No second resume comes to try again: the run ends with the error.
    common::log::error(kLogTarget, "Window creation failure: {}", window.error());
    shell.exit_error = ClientError(fmt::format("Window creation failure: {}", window.error()));
    loop.exit();
    return;
  }
  shell.window = *window;
  shell.application->window_created(shell, shell.window);

  const DisplaySettings display = shell_display_settings(shell);
  WindowGpuRequest request{display.vsync, display.ten_bit, display.hdr, shell.window, frame_budget_run(shell),
                           shell.on_validation_message};
  auto context = create_window_surface(request, [&shell](std::string_view line) { err_line(shell, line); });
  if (!context) {
    common::log::error(kLogTarget, "GPU initialization failure: {}", context.error());
    shell.exit_error = ClientError(fmt::format("GPU initialization failure: {}", context.error()));
    shell.window->set_visible(true);
    loop.exit();
    return;
  }
  shell.gpu = std::move(*context);
  shell.application->gpu_ready(shell, true);
  shell.fps_cap.setting = resolve_fps_cap_setting(shell.options);
  shell_configure_surface(shell);
  if (shell.options.fps_report) shell.frame_pacer.report_start = Clock::now() + 2s;
  if (shell.gpu) present_black_frame(shell, "Initial Clear", shell.on_initial_frame);
  if (shell.window) shell.window->set_visible(true);
}

void shell_window_event(ShellApp& shell, platform::EventLoop& loop, const platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  if (check_exit_signal(shell, loop)) {
    release_if_asked(shell);
    return;
  }
  bool lost_focus = false;
  switch (event.kind) {
    case Kind::ModifiersChanged: shell.modifiers = event.modifiers; break;
    case Kind::Focused:
      shell.focused = event.flag;
      if (!event.flag) {
        shell.modifiers = {};
        lost_focus = true;
      }
      break;
    case Kind::CursorMoved:
      shell.cursor_x = event.x;
      shell.cursor_y = event.y;
      shell.cursor_inside = true;
      break;
    case Kind::CursorEntered: shell.cursor_inside = true; break;
    case Kind::CursorLeft: shell.cursor_inside = false; break;
    case Kind::Occluded: shell.occluded = event.flag; break;
    default: break;
  }
  if (!lost_focus && event.kind == Kind::KeyboardInput && full_screen_key(shell, event.key)) return;
  if (event.kind == Kind::Moved || event.kind == Kind::ScaleFactorChanged) shell_configure_surface(shell);
  shell.application->window_event(shell, loop, event);
  release_if_asked(shell);
}

void shell_user_event(ShellApp& shell) {
  shell.pending_wake->store(0);
  shell.application->wake(shell);
}

void shell_about_to_wait(ShellApp& shell, platform::EventLoop& loop) {
  const auto tick = shell.application->current_tick();
  const std::optional<std::int32_t> report = tick ? std::optional(static_cast<std::int32_t>(*tick)) : std::nullopt;
  crash_report::set_report_tick(report.value_or(-1));
  stamp_heartbeat(report);
  if (!check_exit_signal(shell, loop)) shell.application->about_to_wait(shell, loop);
  release_if_asked(shell);
}

void shell_loop_exiting(ShellApp& shell) {
  shell_exiting(shell);
  release_if_asked(shell);
}

bool present_black_frame(ShellApp& shell, std::string_view label,
                         const std::function<void(ShellApp&, const gpu::Texture&)>& before_present) {
  const auto texture = acquire_surface_texture(shell);
  if (!texture) return false;
  WindowGpuContext& context = *shell.gpu;
  gpu::CommandEncoder encoder = context.device.create_command_encoder(std::string(label) + " Encoder");
  clear_pass(encoder, texture->create_view(), {0.0, 0.0, 0.0, 1.0}, label);
  // The canvas's present pass covers the surface with the canvas: it is cleared to the same black
  // so the frame stays black.
  if (context.frame_canvas) clear_pass(encoder, context.frame_canvas->view, {0.0, 0.0, 0.0, 1.0}, label);
  draw_canvas_present_pass(context, encoder, *texture);
  context.queue.submit(encoder.finish());
  if (before_present) before_present(shell, *texture);
  context.surface.present();
  return true;
}

bool check_exit_signal(ShellApp& shell, platform::EventLoop& loop) {
  const int signal = g_exit_signal.exchange(0);
  if (signal == 0) return false;
  const auto tick = shell.application->current_tick();
  common::log::error(kLogTarget, "tamarack: signal {}: the run ends here{}", signal,
                     tick ? fmt::format(", at game tick {}", *tick) : std::string());
  request_exit(shell, loop);
  return true;
}

void shell_exiting(ShellApp& shell) {
  std::optional<WindowGpuContext> context = std::exchange(shell.gpu, std::nullopt);
  gpu::Device device;
  gpu::Queue queue;
  gpu::Adapter adapter;
  if (context) {
    context->device.poll(true);
    device = context->device;
    queue = context->queue;
    adapter = context->adapter;
    context.reset();
  }
  if (!shell.application->exiting()) shell.release_application = true;
  device = {};
  queue = {};
  adapter = {};
  shell.window.reset();
}

void request_exit(ShellApp& shell, platform::EventLoop& loop) {
  shell.application->on_exit_request();
  shell_exiting(shell);
  loop.exit();
}

bool check_exit(ShellApp& shell, platform::EventLoop& loop) {
  const auto& seconds = shell.options.fps_report;
  const auto& start = shell.frame_pacer.report_start;
  const Clock::time_point now = Clock::now();
  if (!seconds || !start || now < *start) return false;
  if (std::chrono::duration<float>(now - *start).count() < *seconds) return false;
  err_line(shell, fps_report_text(shell.frame_pacer, now));
  request_exit(shell, loop);
  return true;
}

void schedule_redraw(ShellApp& shell, platform::EventLoop& loop) {
  const Clock::time_point now = Clock::now();
  if (!shell.last_display_check || now - *shell.last_display_check >= 1s) shell_configure_surface(shell);
  if (!shell.window) return;
  const PaceAnswer answer = pace(shell.frame_pacer, Clock::now());
  if (answer.due) shell.window->request_redraw();
  if (answer.deadline) {
    loop.set_control_flow(platform::ControlFlow::WaitUntil, *answer.deadline);
  } else {
    loop.set_control_flow(platform::ControlFlow::Poll);
  }
}

void forward_window_input(DialogInput& input, const platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::KeyboardInput: {
      const auto code = translate_key_event(key_event_of(event.key), true);
      if (!code || !input.events_from_key) return;
      std::optional<std::string> text;
      if (event.key.pressed && event.key.key_kind == platform::KeyInput::KeyKind::Character) text = event.key.key;
      input.events_from_key(*code, event.key.pressed, event.key.repeat, std::move(text), input.modifiers);
      return;
    }
    case Kind::ModifiersChanged:
      input.modifiers = event.modifiers;
      return;
    default:
      if (input.events_from_pointer) input.events_from_pointer(event, input.cursor_x, input.cursor_y);
      return;
  }
}

// ---- the display side ----

DisplaySettings shell_display_settings(const ShellApp& shell) { return display_settings(shell.options); }

void shell_configure_surface(ShellApp& shell) {
  if (!shell.window || !shell.gpu) return;
  shell.last_display_check = Clock::now();
  MonitorCache seen;
  seen.monitor = shell.window->current_monitor();
  if (seen.monitor && shell.window->monitor_name(*seen.monitor)) {
    const auto refresh = shell.window->monitor_refresh_millihertz(*seen.monitor);
    seen.refresh_known = refresh.has_value();
    seen.refresh_millihertz = refresh.value_or(0);
  }
  const auto& cache = shell.monitor_cache;
  const bool same = cache && cache->monitor == seen.monitor && cache->refresh_known == seen.refresh_known &&
                    (!seen.refresh_known || cache->refresh_millihertz == seen.refresh_millihertz);
  if (!same) {
    shell.monitor_cache = seen;
    resolve_fps_cap(shell.fps_cap, shell.frame_pacer, frame_budget_run(shell),
                    seen.refresh_known ? seen.refresh_millihertz : 0,
                    waits_for_display(shell.gpu->configuration.present_mode),
                    [&shell](std::string_view line) { err_line(shell, line); });
  }

  // The surface check.
  const DisplayHdrState monitor = query_display_hdr();
  if (monitor.state == DisplayHdr::Unknown) return;
  const DisplaySettings display = shell_display_settings(shell);
  WindowGpuContext& context = *shell.gpu;
  const auto choice = choose_surface_format(context.offered_formats, display.ten_bit.value, display.hdr.value,
                                            monitor.sdr_white_scale, monitor.state);
  if (!choice) return;
  gpu::SurfaceConfiguration& config = context.configuration;
  if (choice->format == config.format && choice->color_space == config.color_space) {
    const bool unchanged = choice->hdr == context.hdr && (!choice->hdr || choice->sdr_white_scale == context.sdr_white_scale);
    if (unchanged) return;
    context.hdr = choice->hdr;
    context.sdr_white_scale = choice->sdr_white_scale;
    if (context.frame_canvas) {
      render::write_present_params(*context.frame_canvas, context.queue, context.hdr, context.sdr_white_scale);
    }
  } else {
    if (!context.frame_canvas || !render::needs_frame_canvas(choice->format)) return;
    config.format = choice->format;
    config.color_space = choice->color_space;
    context.hdr = choice->hdr;
    context.sdr_white_scale = choice->sdr_white_scale;
    context.surface.configure(context.device, config);
    context.frame_canvas = render::create_frame_canvas_pipeline(context.device, config.format, config.width,
                                                                config.height, context.hdr, context.sdr_white_scale);
  }
  err_line(shell, describe_surface_format(*choice, display.ten_bit, display.hdr, context.offered_formats) + "; " +
                      context.adapter_line);
}

AcquireAction surface_acquire_step(gpu::SurfaceStatus status, std::uint32_t& skip_count) {
  switch (status) {
    case gpu::SurfaceStatus::Success:
    case gpu::SurfaceStatus::Suboptimal:
      if (skip_count > 0) {
        common::log::debug(kSurfaceTarget, "Surface acquire recovered after {} timed-out frame(s)", skip_count);
        skip_count = 0;
      }
      return AcquireAction::Use;
    case gpu::SurfaceStatus::Timeout:
      if (skip_count == 0) {
        common::log::debug(kSurfaceTarget, "Surface acquire timed out (window hidden or occluded?); skipping frames");
      }
      ++skip_count;
      return AcquireAction::Skip;
    case gpu::SurfaceStatus::Outdated:
    case gpu::SurfaceStatus::Lost:
      return AcquireAction::Reconfigure;
    default:
      common::log::error(kSurfaceTarget, "Surface error: {}", gpu::surface_status_name(status));
      return AcquireAction::Skip;
  }
}

std::optional<gpu::Texture> acquire_surface_texture(ShellApp& shell) {
  if (!shell.gpu) return std::nullopt;
  WindowGpuContext& context = *shell.gpu;
  gpu::SurfaceTexture current = context.surface.get_current_texture();
  switch (surface_acquire_step(current.status, shell.acquire_skip_count)) {
    case AcquireAction::Use:
      return std::move(current.texture);
    case AcquireAction::Reconfigure:
      context.surface.configure(context.device, context.configuration);
      return std::nullopt;
    case AcquireAction::Skip:
      break;
  }
  return std::nullopt;
}

void resize_surface(ShellApp& shell, std::uint32_t width, std::uint32_t height) {
  if (!shell.gpu) return;
  WindowGpuContext& context = *shell.gpu;
  context.configuration.width = std::max<std::uint32_t>(width, 1);
  context.configuration.height = std::max<std::uint32_t>(height, 1);
  context.surface.configure(context.device, context.configuration);
  if (context.frame_canvas) {
    render::resize_frame_canvas(*context.frame_canvas, context.device, context.configuration.width,
                                context.configuration.height);
  }
  std::optional<float> scale;
  if (shell.window) scale = static_cast<float>(shell.window->scale_factor());
  crash_report::set_report_window({context.configuration.width, context.configuration.height}, scale);
}

MinimumSize minimum_size_for_level(std::uint16_t level) {
  const std::uint32_t points = static_cast<std::uint32_t>(level) * 96 / 100;
  return {true, (640 * points + 32) / 96, (480 * points + 32) / 96};
}

void update_minimum_size(ShellApp& shell) {
  const auto [width, height] = shell_size(shell);
  const UiScale scale = compute_ui_scale(shell.ui_scale, width, height);
  if (scale.level_mode) {
    const MinimumSize wanted = minimum_size_for_level(scale.level);
    if (shell.minimum_size.applied && shell.minimum_size.width == wanted.width &&
        shell.minimum_size.height == wanted.height) {
      return;
    }
    shell.minimum_size = wanted;
    if (shell.window) shell.window->set_min_inner_size(platform::PhysicalSize{wanted.width, wanted.height});
    return;
  }
  if (!shell.minimum_size.applied) return;
  shell.minimum_size.applied = false;
  if (shell.window) shell.window->set_min_inner_size(std::nullopt);
}

void zoom_interface_step(ShellApp& shell, int direction) {
  const auto [width, height] = shell_size(shell);
  if (!shell.apply_ui_zoom) return;
  const ZoomChange change = shell.apply_ui_zoom(shell.ui_scale, width, height, direction);
  if (!change.changed) return;
  shell.ui_scale = change.level >= 101 ? conf::UiScaleSetting{conf::UiScaleSetting::Kind::Level, change.level}
                                       : conf::UiScaleSetting{conf::UiScaleSetting::Kind::Native, change.level};
  if (shell.save_ui_zoom_setting) shell.save_ui_zoom_setting(change.level, width, height, shell.settings_path);
  update_minimum_size(shell);
}

void set_window_title(platform::Window& window, std::string_view text) { window.set_title(clean_window_title(text)); }

bool window_is_full_screen(const platform::Window& window) { return window.is_fullscreen(); }

}  // namespace tamarack::client::app
