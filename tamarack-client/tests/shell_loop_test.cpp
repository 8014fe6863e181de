// The window shell's loop without a window: SDL's dummy video driver, one event loop per process
// (each ShellLoop test runs in a process of its own).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "captured_log.hpp"
#include "tamarack/client/app/shell.hpp"

namespace tamarack::client::app {
namespace {

using platform::EventLoop;
using platform::WindowEvent;

bool logged(std::string_view text) { return test_log::log_count(text) > 0; }

// Records every operation the shell calls, in order; each test scripts its turns.
class RecordingApp : public GameApp {
 public:
  explicit RecordingApp(std::vector<std::string>& calls) : calls_(calls) {}
  ~RecordingApp() override { calls_.push_back("dropped"); }

  std::optional<std::string> window_title() override {
    calls_.push_back("window_title");
    return title;
  }
  void on_exit_request() override { calls_.push_back("on_exit_request"); }
  void window_created(ShellApp& /*shell*/, const std::shared_ptr<platform::Window>& /*window*/) override {
    calls_.push_back("window_created");
  }
  void gpu_ready(ShellApp& /*shell*/, bool reset_clock) override {
    calls_.push_back(reset_clock ? "gpu_ready(reset)" : "gpu_ready");
  }
  void window_event(ShellApp& /*shell*/, EventLoop& /*loop*/, const WindowEvent& event) override {
    calls_.push_back("window_event " + std::to_string(static_cast<int>(event.kind)));
  }
  void about_to_wait(ShellApp& shell, EventLoop& loop) override {
    calls_.push_back("about_to_wait");
    ++turns;
    if (on_turn) on_turn(shell, loop);
  }
  void wake(ShellApp& /*shell*/) override {
    calls_.push_back("wake");
    ++wakes;
  }
  std::optional<std::uint32_t> current_tick() override { return tick; }
  bool exiting() override {
    calls_.push_back("exiting");
    return keep;
  }

  std::optional<std::string> title;
  std::optional<std::uint32_t> tick;
  bool keep = true;
  int turns = 0;
  int wakes = 0;
  std::function<void(ShellApp&, EventLoop&)> on_turn;

 private:
  std::vector<std::string>& calls_;
};

class ShellLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    test_log::capture_log();
    auto created = EventLoop::create();
    ASSERT_TRUE(created.has_value()) << created.error();
    loop_.emplace(std::move(*created));
    shell_ = std::make_unique<ShellApp>();
    auto app = std::make_unique<RecordingApp>(calls_);
    app_ = app.get();
    shell_->application = std::move(app);
  }

  std::unique_ptr<ShellApp> run() {
    auto ran = run_window_app(*loop_, std::move(shell_));
    EXPECT_TRUE(ran.has_value()) << ran.error();
    return ran ? std::move(*ran) : nullptr;
  }

  std::vector<std::string> calls_;
  std::optional<EventLoop> loop_;
  std::unique_ptr<ShellApp> shell_;
  RecordingApp* app_ = nullptr;
};

TEST_F(ShellLoop, NoTitleNoWindowAndTheRequestedExitEndsTheRun) {
  app_->on_turn = [this](ShellApp& shell, EventLoop& loop) {
    loop.set_control_flow(platform::ControlFlow::Poll);
    if (app_->turns == 3) request_exit(shell, loop);
  };
  const auto shell = run();
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(calls_, (std::vector<std::string>{"window_title", "about_to_wait", "about_to_wait", "about_to_wait",
                                              "on_exit_request", "exiting", "exiting"}));
  EXPECT_EQ(shell->window, nullptr);
  EXPECT_FALSE(shell->gpu.has_value());
  // A second loop in the process is refused.
  const auto second = EventLoop::create();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "EventLoop can't be recreated");
  // A wake after the loop closed is dropped.
  EXPECT_FALSE(loop_->create_proxy().send_wake());
}

TEST_F(ShellLoop, AWindowThatCannotBeMadeEndsTheRunWithItsError) {
  // The dummy driver makes no Vulkan windows.
  app_->title = "Gald II";
  const auto shell = run();
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(shell->exit_error.has_value());
  EXPECT_EQ(shell->exit_error->message().rfind("Window creation failure: ", 0), 0u) << shell->exit_error->message();
  EXPECT_TRUE(logged("ERROR tamarack_client::app::shell: Window creation failure: "));
  EXPECT_EQ(calls_, (std::vector<std::string>{"window_title", "exiting"}));
}

TEST_F(ShellLoop, WakesFromTwoThreadsBeforeTheLoopRunsGiveOneWake) {
  app_->on_turn = [this](ShellApp& shell, EventLoop& loop) {
    loop.set_control_flow(platform::ControlFlow::Wait);
    if (app_->turns == 1) {
      std::thread first([&] { shell.wake_proxy->wake_event_loop(); });
      std::thread second([&] { shell.wake_proxy->wake_event_loop(); });
      first.join();
      second.join();
    } else if (app_->wakes == 1) {
      request_exit(shell, loop);
    }
  };
  const auto shell = run();
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(app_->wakes, 1);
  EXPECT_EQ(shell->pending_wake->load(), 0);
}

TEST_F(ShellLoop, AnExitSignalEndsTheRunAtTheNextTurnWithItsLine) {
  app_->tick = 7;
  app_->on_turn = [this](ShellApp& /*shell*/, EventLoop& loop) {
    loop.set_control_flow(platform::ControlFlow::Poll);
    if (app_->turns == 2) std::raise(SIGTERM);
  };
  const auto shell = run();
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(app_->turns, 2);
  EXPECT_TRUE(logged("ERROR tamarack_client::app::shell: tamarack: signal 15: the run ends here, at game tick 7"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"window_title", "about_to_wait", "about_to_wait", "on_exit_request",
                                              "exiting", "exiting"}));
  // The handler is gone with the loop: SIGTERM has its default action again.
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(ShellLoop, AnApplicationThatAsksToBeReleasedIsDroppedRightAway) {
  app_->keep = false;
  app_->on_turn = [](ShellApp& shell, EventLoop& loop) { request_exit(shell, loop); };
  const auto shell = run();
  ASSERT_NE(shell, nullptr);
  // Dropped after the callback that ran the exiting step; the loop's own exiting step then
  // reaches the empty application.
  EXPECT_EQ(calls_, (std::vector<std::string>{"window_title", "about_to_wait", "on_exit_request", "exiting", "dropped"}));
  EXPECT_TRUE(shell->application->exiting());
}

TEST_F(ShellLoop, TheFrameReportEndsTheRunWhenItsPeriodIsOver) {
  std::vector<std::string> lines;
  shell_->err_line = [&](std::string_view line) { lines.emplace_back(line); };
  shell_->options.fps_report = 0.5f;
  app_->on_turn = [this](ShellApp& shell, EventLoop& loop) {
    loop.set_control_flow(platform::ControlFlow::Poll);
    if (app_->turns == 1) {
      // Not started yet, then started but not over: the run goes on.
      EXPECT_FALSE(check_exit(shell, loop));
      shell.frame_pacer.report_start = Clock::now();
      EXPECT_FALSE(check_exit(shell, loop));
      shell.frame_pacer.report_start = Clock::now() - std::chrono::seconds(1);
      EXPECT_TRUE(check_exit(shell, loop));
    }
  };
  const auto shell = run();
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("fps report: ", 0), 0u) << lines[0];
  EXPECT_EQ(calls_, (std::vector<std::string>{"window_title", "about_to_wait", "on_exit_request", "exiting", "exiting"}));
}

TEST_F(ShellLoop, WindowEventsTrackStateAndTheFullScreenKeyIsConsumed) {
  shell_->key_bindings.map[conf::Action::ToggleFullscreen] = {conf::KeyChord{conf::KeyCode::Return, 0, 0, 1}};
  std::vector<platform::Modifiers> seen_by_app;
  ShellApp& shell = *shell_;
  EventLoop& loop = *loop_;

  WindowEvent modifiers{WindowEvent::Kind::ModifiersChanged};
  modifiers.modifiers.alt = true;
  shell_window_event(shell, loop, modifiers);
  EXPECT_TRUE(shell.modifiers.alt);

  WindowEvent enter{WindowEvent::Kind::KeyboardInput};
  enter.key = {platform::KeyInput::KeyKind::Named, "Enter", "Enter", platform::KeyInput::Location::Standard, true, false};
  calls_.clear();
  shell_window_event(shell, loop, enter);
  enter.key.repeat = true;
  shell_window_event(shell, loop, enter);
  enter.key.pressed = false;
  shell_window_event(shell, loop, enter);
  EXPECT_TRUE(calls_.empty()) << calls_.front();

  // Without Alt the same key reaches the application.
  WindowEvent blur{WindowEvent::Kind::Focused};
  blur.flag = false;
  shell_window_event(shell, loop, blur);
  EXPECT_EQ(shell.modifiers, platform::Modifiers{});
  EXPECT_FALSE(shell.focused);
  enter.key.pressed = true;
  enter.key.repeat = false;
  shell_window_event(shell, loop, enter);

  WindowEvent moved{WindowEvent::Kind::CursorMoved};
  moved.x = 12.5f;
  moved.y = 3.0f;
  shell_window_event(shell, loop, moved);
  EXPECT_TRUE(shell.cursor_inside);
  EXPECT_EQ(shell.cursor_x, 12.5f);
  shell_window_event(shell, loop, WindowEvent{WindowEvent::Kind::CursorLeft});
  EXPECT_FALSE(shell.cursor_inside);
  WindowEvent occluded{WindowEvent::Kind::Occluded};
  occluded.flag = true;
  shell_window_event(shell, loop, occluded);
  EXPECT_TRUE(shell.occluded);
  EXPECT_EQ(calls_, (std::vector<std::string>{"window_event 2", "window_event 0", "window_event 3", "window_event 5",
                                              "window_event 8"}));
}

}  // namespace
}  // namespace tamarack::client::app
