#pragma once
// The window shell: the handler the window event loop calls on the main thread for every
// interactive run of the three games. It owns the window and its GPU context (both made at the
// loop's first resume), what it knows of focus, cursor, occlusion and modifiers, the frame-rate
// cap's state and one game application, which it drives through the eleven GameApp operations.
// It handles the full-screen key itself, watches the process's exit signal at every window event
// and loop turn, and ends a run in one order: the application's exit request, the shell's
// exiting step (GPU work finished, the application's exiting, GPU context and window released),
// then the end of the loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "tamarack/client/app/fps_cap.hpp"
#include "tamarack/client/audio_out.hpp"
#include "tamarack/client/client_error.hpp"
#include "tamarack/client/platform/event_loop.hpp"
#include "tamarack/client/window_surface.hpp"
#include "tamarack/common/channel.hpp"
#include "tamarack/common/named_thread.hpp"
#include "tamarack/common/panic.hpp"
#include "tamarack/conf/bindings.hpp"
#include "tamarack/conf/options.hpp"
#include "tamarack/conf/view_settings.hpp"

namespace tamarack::client::app {

struct ShellApp;

// A game application as the shell drives it. Every operation has a default; the empty
// application is made of the defaults alone.
class GameApp {
 public:
  virtual ~GameApp() = default;
  // None: no window yet (a later resume asks again).
  virtual std::optional<std::string> window_title() { return std::nullopt; }
  virtual void on_exit_request() {}
  // Not called by the shell; the applications' own code asks it.
  virtual bool defaulted_operation() { return false; }
  virtual void window_created(ShellApp& /*shell*/, const std::shared_ptr<platform::Window>& /*window*/) {}
  // reset_clock: the first resume passes true.
  virtual void gpu_ready(ShellApp& /*shell*/, bool /*reset_clock*/) {}
  // The default resizes the window surface.
  virtual void resized(ShellApp& shell, std::uint32_t width, std::uint32_t height);
  virtual void window_event(ShellApp& /*shell*/, platform::EventLoop& /*loop*/, const platform::WindowEvent& /*event*/) {}
  virtual void about_to_wait(ShellApp& /*shell*/, platform::EventLoop& /*loop*/) {}
  virtual void wake(ShellApp& /*shell*/) {}
  virtual std::optional<std::uint32_t> current_tick() { return std::nullopt; }
  // False asks the shell to release the application.
  virtual bool exiting() { return true; }
};

// Wakes the event loop from any thread: any number of wakes before the loop handles one post one
// user event. A wake after the loop closed is dropped; once a thread stopped inside a send, the
// lock counts as broken and nothing is sent through it any more.
class WakeProxy {
 public:
  WakeProxy(platform::EventLoopProxy proxy, std::shared_ptr<std::atomic<std::uint8_t>> pending)
      : proxy_(std::move(proxy)), pending_(std::move(pending)) {}
  void wake_event_loop() const;

 private:
  mutable std::mutex mutex_;
  mutable bool broken_ = false;  // under mutex_
  platform::EventLoopProxy proxy_;
  std::shared_ptr<std::atomic<std::uint8_t>> pending_;
};

struct MonitorCache {
  std::optional<int> monitor;
  bool refresh_known = false;
  std::uint32_t refresh_millihertz = 0;
};

struct MinimumSize {
  bool applied = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What an interface zoom step did: whether the zoom changed, and the new level.
struct ZoomChange {
  bool changed = false;
  std::uint16_t level = 100;
};

struct ShellApp {
  conf::Args options;
  std::optional<WindowGpuContext> gpu;
  std::optional<MonitorCache> monitor_cache;
  std::optional<AudioOutput> audio_output;
  FramePacer frame_pacer;
  FpsCapState fps_cap;  // the cap in force with its source, and the last line written
  std::optional<std::filesystem::path> settings_path;
  std::optional<Clock::time_point> last_display_check;
  conf::Bindings key_bindings;
  std::shared_ptr<std::atomic<std::uint8_t>> pending_wake = std::make_shared<std::atomic<std::uint8_t>>(0);
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<WakeProxy> wake_proxy;
  std::optional<ClientError> exit_error;
  MinimumSize minimum_size;
  conf::UiScaleSetting ui_scale;
  float cursor_x = 0;
  float cursor_y = 0;
  bool focused = false;
  bool occluded = false;
  bool cursor_inside = false;
  platform::Modifiers modifiers;
  std::uint32_t acquire_skip_count = 0;
  bool full_screen = false;
  bool release_application = false;
  // The scene games' frame: requests set by keys and taken by the next drawn frame, and the title
  // last set on the window.
  bool screenshot_requested = false;
  bool bug_bundle_requested = false;
  std::optional<std::string> last_title;
  std::unique_ptr<GameApp> application = std::make_unique<GameApp>();

  conf::ViewSettings view_settings;
  // The interface zoom's step and its saving; until the interface zoom is built, no step changes
  // anything.
  std::function<ZoomChange(const conf::UiScaleSetting&, std::uint32_t width, std::uint32_t height, int direction)>
      apply_ui_zoom;
  std::function<void(std::uint16_t level, std::uint32_t width, std::uint32_t height,
                     const std::optional<std::filesystem::path>& settings_path)>
      save_ui_zoom_setting;
  // Where the shell's standard-error lines go (standard error when empty); tests listen here.
  std::function<void(std::string_view)> err_line;
  // Tests: the initial frame, drawn and not yet presented.
  std::function<void(ShellApp&, const render::gpu::Texture&)> on_initial_frame;
  // Tests: the GPU layer's validation messages.
  std::function<void(std::string_view)> on_validation_message;
};

// The shell for a run: the options, the base game's key bindings, the interface scale, the audio
// output and the view settings, each as the settings say; the rest at its initial state.
ShellApp shell_app_new(conf::Args args);

// Runs the loop with the shell as its handler until it ends (installs the wake proxy, starts the
// watchdog, and catches SIGINT, SIGTERM and SIGHUP while it runs).
std::expected<std::unique_ptr<ShellApp>, std::string> run_window_app(platform::EventLoop& loop,
                                                                     std::unique_ptr<ShellApp> shell);
void install_wake_proxy(ShellApp& shell, platform::EventLoop& loop);

// The loop's callbacks (what run_window_app's handler calls).
void shell_resumed(ShellApp& shell, platform::EventLoop& loop);
void shell_window_event(ShellApp& shell, platform::EventLoop& loop, const platform::WindowEvent& event);
void shell_user_event(ShellApp& shell);
void shell_about_to_wait(ShellApp& shell, platform::EventLoop& loop);
void shell_loop_exiting(ShellApp& shell);

// One line on standard error, or to the shell's err_line when it has one.
void shell_err_line(const ShellApp& shell, std::string_view line);

// The process's exit signal: the number of a caught termination signal, 0 for none.
void raise_exit_signal(int signal);
// Ends the run when a signal was caught: its line, the exit request, the exiting step, the end of
// the loop.
bool check_exit_signal(ShellApp& shell, platform::EventLoop& loop);
void shell_exiting(ShellApp& shell);
// The exit of an application through its operation table: its exit request, the exiting step and
// the end of the loop.
void request_exit(ShellApp& shell, platform::EventLoop& loop);
// When the --fps-report period has ended: the report line, then request_exit. True when it ended
// the run.
bool check_exit(ShellApp& shell, platform::EventLoop& loop);
// Acquires the surface texture, clears it (and the frame canvas) to opaque black, then presents it
// after `before_present`; false when no texture was acquired.
bool present_black_frame(ShellApp& shell, std::string_view label,
                         const std::function<void(ShellApp&, const render::gpu::Texture&)>& before_present = {});
// A redraw as the frame-rate cap allows it, and the loop's wait until the next one.
void schedule_redraw(ShellApp& shell, platform::EventLoop& loop);

// A connection thread for "host:port": its receiving end and the address text; the thread owns
// the sending end and the wake proxy.
// Stops the program with "failed to spawn thread" when no thread can be started.
template <typename T>
std::pair<common::ChannelReceiver<T>, std::string> spawn_connect_thread(
    std::string_view host, std::uint16_t port, std::shared_ptr<WakeProxy> wake,
    std::function<void(common::ChannelSender<T>&, const std::string&, const std::shared_ptr<WakeProxy>&)> body) {
  std::string address = std::string(host) + ":" + std::to_string(port);
  auto [sender, receiver] = common::make_channel<T>();
  auto state = std::make_shared<std::tuple<common::ChannelSender<T>, std::string, std::shared_ptr<WakeProxy>>>(
      std::move(sender), address, std::move(wake));
  auto thread = common::start_named_thread("connect", [state, body = std::move(body)] {
    body(std::get<0>(*state), std::get<1>(*state), std::get<2>(*state));
  });
  if (!thread) common::panic("failed to spawn thread");
  thread->detach();
  return {std::move(receiver), std::move(address)};
}

// The dialog input of a window: the modifiers and cursor it last saw and where its events go. The
// dialog runtime supplies the decoders; until it does, the record only keeps its state.
struct DialogInput {
  platform::Modifiers modifiers;
  float cursor_x = 0;
  float cursor_y = 0;
  std::function<void(conf::KeyCode key, bool pressed, bool repeat, std::optional<std::string> text,
                     platform::Modifiers modifiers)>
      events_from_key;
  std::function<void(const platform::WindowEvent& event, float cursor_x, float cursor_y)> events_from_pointer;
};

// Hands one window event to the dialog input: a key (translated by its position and layout, the
// text only for a pressed character) with the last modifiers; a modifier change is only
// recorded; anything else is a pointer event with the cursor the record holds.
void forward_window_input(DialogInput& input, const platform::WindowEvent& event);

// Asks for a redraw of a window from code that holds no shell: the call keeps the window alive;
// the call-once form lets it go afterwards.
class RedrawRequest {
 public:
  explicit RedrawRequest(std::shared_ptr<platform::Window> window) : window_(std::move(window)) {}
  void operator()() const {
    if (window_) window_->request_redraw();
  }
  void call_once() && {
    if (window_) window_->request_redraw();
    window_.reset();
  }

 private:
  std::shared_ptr<platform::Window> window_;
};

// ---- the display side ----

DisplaySettings shell_display_settings(const ShellApp& shell);
void shell_configure_surface(ShellApp& shell);
std::optional<render::gpu::Texture> acquire_surface_texture(ShellApp& shell);
// What an acquire's status asks for, with its log lines and the count of skipped frames.
enum class AcquireAction : std::uint8_t { Use, Skip, Reconfigure };
AcquireAction surface_acquire_step(render::gpu::SurfaceStatus status, std::uint32_t& skip_count);
void resize_surface(ShellApp& shell, std::uint32_t width, std::uint32_t height);
void update_minimum_size(ShellApp& shell);
// The minimum inner size for level mode with `level`: 640x480 at 100, 1280x960 at 200.
MinimumSize minimum_size_for_level(std::uint16_t level);
// One interface zoom step (Control with Minus or Plus).
void zoom_interface_step(ShellApp& shell, int direction);
void set_window_title(platform::Window& window, std::string_view text);
bool window_is_full_screen(const platform::Window& window);

}  // namespace tamarack::client::app
