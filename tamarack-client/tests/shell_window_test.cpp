// The window shell with a real window: under a virtual X server (the test runs itself again under
// xvfb-run when there is no display) on lavapipe with the validation layer on.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "captured_log.hpp"
#include "tamarack/client/app/shell.hpp"
#include "tamarack/render/gpu/readback.hpp"
#include "xvfb_test.hpp"

#include <SDL.h>
#include <fmt/format.h>

namespace tamarack::client::app {
namespace {

using platform::EventLoop;
using platform::WindowEvent;

using test_log::log_count;

void push_key(const platform::Window& window, SDL_Scancode scancode, SDL_Keycode sym, bool repeat) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.windowID = window.id();
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

class Recorder : public GameApp {
 public:
  explicit Recorder(std::vector<std::string>& calls) : calls_(calls) {}
  std::optional<std::string> window_title() override {
    calls_.push_back("window_title");
    return "Gald II\tWindow Test";
  }
  void on_exit_request() override { calls_.push_back("on_exit_request"); }
  void window_created(ShellApp& /*shell*/, const std::shared_ptr<platform::Window>& window) override {
    calls_.push_back(window->is_visible() ? "window_created (shown)" : "window_created");
    kept = window;
  }
  void gpu_ready(ShellApp& /*shell*/, bool reset_clock) override {
    calls_.push_back(reset_clock ? "gpu_ready(reset)" : "gpu_ready");
  }
  void window_event(ShellApp& /*shell*/, EventLoop& /*loop*/, const WindowEvent& event) override {
    if (event.kind == WindowEvent::Kind::KeyboardInput) calls_.push_back("key " + event.key.key);
    if (event.kind == WindowEvent::Kind::RedrawRequested) calls_.push_back("redraw");
  }
  void about_to_wait(ShellApp& shell, EventLoop& loop) override {
    loop.set_control_flow(platform::ControlFlow::Poll);
    if (on_turn) on_turn(shell, loop, ++turns);
  }
  bool exiting() override {
    calls_.push_back("exiting");
    return true;
  }

  int turns = 0;
  std::function<void(ShellApp&, EventLoop&, int)> on_turn;
  std::shared_ptr<platform::Window> kept;

 private:
  std::vector<std::string>& calls_;
};

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    rerun_ = test_display::ran_under_xvfb();
    if (rerun_) return;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    test_log::capture_log();
  }
  bool rerun_ = false;
};

TEST_F(ShellWindow, FirstResumeFullScreenKeyResizeAndSigterm) {
  if (rerun_) return;
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop.has_value()) << loop.error();
  std::vector<std::string> calls;
  std::vector<std::string> lines;
  std::vector<std::string> validation;
  std::vector<std::uint8_t> first_frame;
  auto shell = std::make_unique<ShellApp>();
  shell->options.width = 64;
  shell->options.height = 48;
  shell->key_bindings.map[conf::Action::ToggleFullscreen] = {conf::KeyChord{conf::KeyCode::F11, 0, 0, 0}};
  shell->err_line = [&](std::string_view line) { lines.emplace_back(line); };
  shell->on_validation_message = [&](std::string_view message) { validation.emplace_back(message); };
  shell->on_initial_frame = [&](ShellApp& s, const render::gpu::Texture& texture) {
    auto snapshot = render::gpu::capture_snapshot(s.gpu->device, texture);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    first_frame = std::move(snapshot->rgba);
  };
  auto app = std::make_unique<Recorder>(calls);
  Recorder& recorder = *app;
  shell->application = std::move(app);

  std::string title;
  std::uint32_t zero_resized_width = 0;
  std::uint32_t zero_resized_height = 0;
  bool full_after_toggle = false;
  bool full_after_refusal = false;
  recorder.on_turn = [&](ShellApp& s, EventLoop& l, int turn) {
    switch (turn) {
      case 1:
        title = s.window->title();
        // A resize to nothing configures the smallest surface.
        s.application->resized(s, 0, 0);
        zero_resized_width = s.gpu->configuration.width;
        zero_resized_height = s.gpu->configuration.height;
        s.application->resized(s, 64, 48);
        // The full-screen key, then its auto-repeat: one toggle, neither reaches the application.
        push_key(*s.window, SDL_SCANCODE_F11, SDLK_F11, false);
        push_key(*s.window, SDL_SCANCODE_F11, SDLK_F11, true);
        push_key(*s.window, SDL_SCANCODE_A, SDLK_a, false);
        break;
      case 2:
        full_after_toggle = window_is_full_screen(*s.window);
        s.options.frame_budget = 5.0f;
        push_key(*s.window, SDL_SCANCODE_F11, SDLK_F11, false);
        // The first paced frame is due at once: a redraw comes before the next turn (an expose
        // of the window may bring one more).
        std::erase(calls, "redraw");
        schedule_redraw(s, l);
        break;
      case 3:
        full_after_refusal = window_is_full_screen(*s.window);
        std::raise(SIGTERM);
        break;
      default:
        break;
    }
  };

  auto ran = run_window_app(*loop, std::move(shell));
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_FALSE((*ran)->exit_error.has_value()) << (*ran)->exit_error->message();
  EXPECT_EQ((*ran)->window, nullptr);
  EXPECT_FALSE((*ran)->gpu.has_value());

  EXPECT_EQ(title, "Gald II Window Test");
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"window_title", "window_created", "gpu_ready(reset)"}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "key a"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "key F11"), 0);
  EXPECT_GE(std::count(calls.begin(), calls.end(), "redraw"), 1);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"on_exit_request", "exiting", "exiting"}));

  // The four lines, each once, in order.
  ASSERT_EQ(lines.size(), 4u) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_EQ(lines[0].rfind("window adapter: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("surface format: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("present mode: ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("fps cap: ", 0), 0u) << lines[3];
  // The virtual 24-bit screen offers no 10-bit or HDR format: the surface is 8-bit sRGB.
  EXPECT_NE(lines[1].find("Srgb (8-bit; 10-bit wanted by the default, not offered)"), std::string::npos) << lines[1];

  EXPECT_EQ(zero_resized_width, 1u);
  EXPECT_EQ(zero_resized_height, 1u);
  EXPECT_TRUE(full_after_toggle);
  EXPECT_TRUE(full_after_refusal);
  EXPECT_EQ(log_count("INFO tamarack_client::app::shell: Fullscreen: on"), 1u);
  EXPECT_EQ(log_count("INFO tamarack_client::app::shell: Fullscreen: not in a --frame-budget run"), 1u);
  EXPECT_EQ(log_count("ERROR tamarack_client::app::shell: tamarack: signal 15: the run ends here\n"), 1u);

  // The initial clear: opaque black over the whole surface.
  ASSERT_EQ(first_frame.size(), 64u * 48u * 4u);
  for (std::size_t i = 0; i < first_frame.size(); i += 4) {
    ASSERT_EQ(first_frame[i] + first_frame[i + 1] + first_frame[i + 2], 0) << i;
    ASSERT_EQ(first_frame[i + 3], 255) << i;
  }
  EXPECT_TRUE(validation.empty()) << validation.front();
}

TEST_F(ShellWindow, AGpuThatCannotStartEndsTheRunWithItsErrorAndTheWindowShown) {
  if (rerun_) return;
  // Only GL asked for: this build draws through Vulkan alone.
  ::setenv("TAMARACK_GPU_BACKENDS", "gl", 1);
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop.has_value()) << loop.error();
  std::vector<std::string> calls;
  std::vector<std::string> lines;
  auto shell = std::make_unique<ShellApp>();
  shell->err_line = [&](std::string_view line) { lines.emplace_back(line); };
  auto app = std::make_unique<Recorder>(calls);
  Recorder& recorder = *app;
  shell->application = std::move(app);
  auto ran = run_window_app(*loop, std::move(shell));
  ASSERT_TRUE(ran.has_value()) << ran.error();
  const auto& error = (*ran)->exit_error;
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(),
            "GPU initialization failure: no backend can present to the window (Gl: this build draws through Vulkan only)");
  EXPECT_EQ(log_count("ERROR tamarack_client::app::shell: GPU initialization failure: no backend can present"), 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"window_title", "window_created", "exiting"}));
  EXPECT_TRUE(lines.empty());
  ASSERT_NE(recorder.kept, nullptr);
  EXPECT_TRUE(recorder.kept->is_visible());
  recorder.kept.reset();
}

}  // namespace
}  // namespace tamarack::client::app
