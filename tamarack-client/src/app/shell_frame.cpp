#include "tamarack/client/app/shell_frame.hpp"

#include <cstdio>

#include "tamarack/client/app/key_translation.hpp"
#include "tamarack/client/app/screenshot.hpp"
#include "tamarack/client/crash_report/bug_bundle.hpp"
#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/common/log.hpp"

namespace tamarack::client::app {
namespace {

namespace gpu = render::gpu;
using EventKind = platform::WindowEvent::Kind;
using namespace std::chrono_literals;

constexpr std::string_view kFrameLog = "tamarack_client::app::shell";

void write_out_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void scene_exit_check(ShellApp& shell, ShellScene& game, platform::EventLoop& loop) {
  if (game.exit_requested() && !loop.exiting()) game.request_exit(shell, loop);
}

std::pair<std::uint32_t, std::uint32_t> scene_drawing_size(const ShellApp& shell) {
  if (shell.gpu) return {shell.gpu->configuration.width, shell.gpu->configuration.height};
  return {shell.options.width, shell.options.height};
}

// The shell's own keys on a press: true when the key was one of them and is consumed.
bool scene_shell_key(ShellApp& shell, const platform::KeyInput& key) {
  const auto code = translate_key_event(key_event_of(key), shell.key_bindings.options.system_keyboard_layout);
  if (!code) return false;
  const platform::Modifiers& held = shell.modifiers;
  if (held.control && !held.alt && !held.super) {
    if (*code == conf::KeyCode::Minus || *code == conf::KeyCode::KeypadMinus) {
      zoom_interface_step(shell, -1);
      return true;
    }
    if (*code == conf::KeyCode::Plus || *code == conf::KeyCode::KeypadPlus) {
      zoom_interface_step(shell, 1);
      return true;
    }
  }
  if (*code == conf::KeyCode::F12 && held.shift && !held.control && !held.alt && !held.super) {
    shell.bug_bundle_requested = true;
    return true;
  }
  conf::ModifierFlags flags = 0;
  if (held.control) flags |= conf::kControlHeld;
  if (held.shift) flags |= conf::kShiftHeld;
  if (held.alt || held.super) flags |= conf::kAltHeld;
  if (conf::bindings_actions_for_key(shell.key_bindings, *code, flags).contains(conf::Action::Screenshot)) {
    shell.screenshot_requested = true;
  }
  return false;
}

float frame_milliseconds(Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return static_cast<float>(seconds * 1000.0);
}

void screenshot_failed(ShellScene& game, const ClientError& error) {
  common::log::warn(kFrameLog, "Screenshot failed: {}", error.chain_text());
  game.notice("Screenshot failed: " + error.message());
}

void save_screenshot(ShellScene& game, const ClientResult<FrameImage>& read) {
  if (!read) {
    screenshot_failed(game, read.error());
    return;
  }
  const std::filesystem::path folder = screenshot_folder();
  const std::string view = game.screenshot_view(read->width, read->height);
  const std::string stamp = screenshot_time_stamp();
  auto saved = take_screenshot(folder, view, stamp, read->width, read->height, read->pixels);
  if (!saved) {
    screenshot_failed(game, saved.error());
    return;
  }
  const std::string notice = screenshot_saved_notice(*saved);
  write_out_line(notice);
  game.notice(notice);
}

void save_bug_bundle(ShellScene& game, const std::optional<ClientResult<FrameImage>>& read) {
  if (const auto camera = game.report_camera()) crash_report::set_report_camera(*camera);
  const std::optional<std::filesystem::path> film = game.report_film();
  if (!read) return;
  if (!*read) {
    common::log::warn(kFrameLog, "Bug bundle screenshot readback failed: {}", read->error().chain_text());
    return;
  }
  const FrameImage& image = **read;
  auto report = crash_report::write_bug_bundle(image.width, image.height, image.pixels, film);
  if (!report) {
    common::log::warn(kFrameLog, "Bug bundle save failed: {}", report.error().chain_text());
    return;
  }
  common::log::info(kFrameLog, "Bug bundle saved to {}", report->string());
  write_out_line(kBugBundleSavedNotice);
  game.notice(kBugBundleSavedNotice);
}

void draw_scene_frame(ShellApp& shell, ShellScene& game) {
  const Clock::time_point now = Clock::now();
  if (shell.frame_pacer.report_start && now >= *shell.frame_pacer.report_start) ++shell.frame_pacer.frames_counted;
  if (!shell.gpu) return;
  std::string title = game.window_title();
  if (title != shell.last_title) {
    if (shell.window) set_window_title(*shell.window, title);
    shell.last_title = std::move(title);
  }
  const std::optional<gpu::Texture> texture = acquire_surface_texture(shell);
  if (!texture) return;
  WindowGpuContext& context = *shell.gpu;
  const gpu::SurfaceConfiguration& config = context.configuration;
  SurfaceFormats formats = surface_view_formats(config.format, config.view_formats);
  gpu::Texture target = *texture;
  if (context.frame_canvas) {
    // The canvas keeps its own format: the frame is drawn into it and put on the surface last.
    target = context.frame_canvas->texture;
    const gpu::TextureFormat canvas = target.format();
    formats = {canvas, canvas, canvas};
  }
  ShellFrame frame;
  frame.srgb_view = target.create_view({"Frame sRGB View", formats.srgb});
  frame.linear_view = target.create_view({"Frame Linear View", formats.linear});
  frame.encoder = context.device.create_command_encoder("Scene Encoder");
  frame.ui_scale = compute_ui_scale(shell.ui_scale, config.width, config.height);
  frame.device = context.device;
  frame.queue = context.queue;
  frame.width = config.width;
  frame.height = config.height;
  frame.formats = formats;
  game.render(frame);
  if (!shell.gpu) return;

  draw_canvas_present_pass(context, frame.encoder, *texture);
  const bool screenshot = std::exchange(shell.screenshot_requested, false);
  const bool bundle = std::exchange(shell.bug_bundle_requested, false);
  std::optional<ScreenshotRead> read;
  if (screenshot || bundle) {
    const bool from_canvas = config.color_space == gpu::ColorSpace::ExtendedSrgbLinear && context.frame_canvas;
    read = queue_screenshot_readback(context.device, frame.encoder,
                                     from_canvas ? context.frame_canvas->texture : *texture);
  }
  const bool timed = shell.options.frame_budget.has_value();
  const Clock::time_point t0 = timed ? Clock::now() : Clock::time_point{};
  context.queue.submit(frame.encoder.finish());
  const Clock::time_point t1 = timed ? Clock::now() : Clock::time_point{};
  context.surface.present();
  if (timed) game.frame_times(frame_milliseconds(t1 - t0), frame_milliseconds(Clock::now() - t1));

  std::optional<ClientResult<FrameImage>> result;
  if (read) {
    if (const auto* pending = std::get_if<PendingReadback>(&*read)) {
      result = readback_frame_pixels(context.device, *pending);
    } else {
      result = std::unexpected(ClientError(std::string(kUnreadableSurface)));
    }
  }
  if (screenshot && result) save_screenshot(game, *result);
  if (bundle) save_bug_bundle(game, result);
}

}  // namespace

void shell_draw_frame(ShellApp& shell, ShellScene& game, platform::EventLoop& loop,
                      const platform::WindowEvent& event) {
  switch (event.kind) {
    case EventKind::Resized:
      resize_surface(shell, event.width, event.height);
      shell_configure_surface(shell);
      update_minimum_size(shell);
      return;
    case EventKind::CloseRequested:
      game.request_exit(shell, loop);
      return;
    case EventKind::RedrawRequested:
      draw_scene_frame(shell, game);
      scene_exit_check(shell, game, loop);
      return;
    default:
      break;
  }
  const bool press = event.kind == EventKind::KeyboardInput && event.key.pressed && !event.key.repeat;
  if (press && scene_shell_key(shell, event.key)) {
    return;
  }
  const auto [width, height] = scene_drawing_size(shell);
  game.input(event, width, height);
  scene_exit_check(shell, game, loop);
}

void shell_pace_frame(ShellApp& shell, ShellScene& game, platform::EventLoop& loop) {
  if (const auto seconds = shell.options.fps_report) {
    const Clock::time_point now = Clock::now();
    const auto& start = shell.frame_pacer.report_start;
    if (start && *start <= now && std::chrono::duration<float>(now - *start).count() >= *seconds) {
      shell_err_line(shell, fps_report_text(shell.frame_pacer, now));
      game.request_exit(shell, loop);
      return;
    }
  }
  if (shell.occluded) {
    loop.set_control_flow(platform::ControlFlow::WaitUntil, Clock::now() + 100ms);
    return;
  }
  if (shell.gpu) schedule_redraw(shell, loop);
}

void SceneApp::about_to_wait(ShellApp& shell, platform::EventLoop& loop) {
  shell_pace_frame(shell, *scene_, loop);
  if (game_ != SceneGame::Kel || !shell.occluded || loop.exiting()) return;
  if (scene_->step_while_hidden()) {
    loop.set_control_flow(platform::ControlFlow::WaitUntil,
                          Clock::now() + std::chrono::duration_cast<Clock::duration>(kHiddenStepInterval));
  }
}

bool is_srgb_twin(gpu::TextureFormat surface, gpu::TextureFormat candidate) {
  // The layer's colour formats with two forms are the 8-bit RGBA and BGRA ones.
  return candidate != surface && gpu::srgb_twin(surface) == candidate && gpu::srgb_twin(candidate) == surface;
}

}  // namespace tamarack::client::app
