// The shell's start-up settings and its display steps that need no window.

#include <gtest/gtest.h>


#include <fmt/format.h>

#include "captured_log.hpp"
#include "tamarack/client/app/shell.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::app {
namespace {

using test_log::take_log;

bool contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(MinimumSize, Levels) {
  struct Case {
    std::uint16_t level;
    std::uint32_t width;
    std::uint32_t height;
  };
  const Case cases[] = {{100, 640, 480}, {150, 960, 720}, {200, 1280, 960}, {125, 800, 600}, {175, 1120, 840}};
  for (const Case& c : cases) {
    const MinimumSize size = minimum_size_for_level(c.level);
    EXPECT_TRUE(size.applied);
    EXPECT_EQ(size.width, c.width) << c.level;
    EXPECT_EQ(size.height, c.height) << c.level;
  }
}

TEST(MinimumSize, FollowsTheScaleAndTheZoomStep) {
  ShellApp shell;
  shell.options.width = 1920;
  shell.options.height = 1080;
  shell.ui_scale = {conf::UiScaleSetting::Kind::Level, 150};
  update_minimum_size(shell);
  EXPECT_TRUE(shell.minimum_size.applied);
  EXPECT_EQ(shell.minimum_size.width, 960u);
  EXPECT_EQ(shell.minimum_size.height, 720u);

  // A step the zoom refuses changes nothing; without a zoom there is no step at all.
  zoom_interface_step(shell, 1);
  EXPECT_EQ(shell.ui_scale.percent, 150);
  std::vector<std::uint16_t> saved;
  shell.save_ui_zoom_setting = [&](std::uint16_t level, std::uint32_t width, std::uint32_t height,
                                   const std::optional<std::filesystem::path>& /*path*/) {
    saved.push_back(level);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
  };
  shell.apply_ui_zoom = [](const conf::UiScaleSetting&, std::uint32_t, std::uint32_t, int) { return ZoomChange{false, 150}; };
  zoom_interface_step(shell, 1);
  EXPECT_TRUE(saved.empty());

  // Zooming out to 100 is native: the minimum goes.
  shell.apply_ui_zoom = [](const conf::UiScaleSetting&, std::uint32_t, std::uint32_t, int) { return ZoomChange{true, 100}; };
  zoom_interface_step(shell, -1);
  EXPECT_EQ(shell.ui_scale, (conf::UiScaleSetting{conf::UiScaleSetting::Kind::Native, 100}));
  EXPECT_FALSE(shell.minimum_size.applied);
  shell.apply_ui_zoom = [](const conf::UiScaleSetting&, std::uint32_t, std::uint32_t, int) { return ZoomChange{true, 200}; };
  zoom_interface_step(shell, 1);
  EXPECT_EQ(shell.ui_scale, (conf::UiScaleSetting{conf::UiScaleSetting::Kind::Level, 200}));
  EXPECT_EQ(shell.minimum_size.width, 1280u);
  EXPECT_EQ(saved, (std::vector<std::uint16_t>{100, 200}));
}

TEST(SurfaceAcquire, StatusesCountsAndLines) {
  test_log::capture_log();
  common::log::set_filter("debug");
  take_log();
  using gpu = render::gpu::SurfaceStatus;
  struct Step {
    gpu status;
    AcquireAction action;
    std::uint32_t count_after;
    std::string_view line;  // empty: none
  };
  const Step steps[] = {
      {gpu::Success, AcquireAction::Use, 0, ""},
      {gpu::Timeout, AcquireAction::Skip, 1,
       "DEBUG tamarack_client::window_surface: Surface acquire timed out (window hidden or occluded?); skipping frames"},
      {gpu::Timeout, AcquireAction::Skip, 2, ""},
      {gpu::Suboptimal, AcquireAction::Use, 0,
       "DEBUG tamarack_client::window_surface: Surface acquire recovered after 2 timed-out frame(s)"},
      {gpu::Outdated, AcquireAction::Reconfigure, 0, ""},
      {gpu::Lost, AcquireAction::Reconfigure, 0, ""},
      {gpu::OutOfMemory, AcquireAction::Skip, 0, "ERROR tamarack_client::window_surface: Surface error: "},
  };
  std::uint32_t count = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(surface_acquire_step(step.status, count), step.action) << render::gpu::surface_status_name(step.status);
    EXPECT_EQ(count, step.count_after) << render::gpu::surface_status_name(step.status);
    const auto lines = take_log();
    if (step.line.empty()) {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u) << render::gpu::surface_status_name(step.status);
      EXPECT_NE(lines[0].find(step.line), std::string::npos) << lines[0];
    }
  }
}

TEST(ShellWithoutGpu, DisplayStepsDoNothing) {
  ShellApp shell;
  resize_surface(shell, 0, 0);
  shell_configure_surface(shell);
  EXPECT_FALSE(acquire_surface_texture(shell).has_value());
  EXPECT_FALSE(shell.last_display_check.has_value());
  EXPECT_FALSE(shell.monitor_cache.has_value());
}

TEST(ForwardWindowInput, KeysModifiersAndPointers) {
  using platform::KeyInput;
  using platform::WindowEvent;
  DialogInput input;
  input.cursor_x = 4;
  input.cursor_y = 9;
  std::vector<std::string> seen;
  input.events_from_key = [&](conf::KeyCode key, bool pressed, bool repeat, std::optional<std::string> text,
                              platform::Modifiers modifiers) {
    seen.push_back(fmt::format("key {} {} {} {} {}", static_cast<int>(key), pressed, repeat, text.value_or("-"),
                               modifiers.shift));
  };
  input.events_from_pointer = [&](const WindowEvent& event, float x, float y) {
    seen.push_back(fmt::format("pointer {} {} {}", static_cast<int>(event.kind), x, y));
  };
  WindowEvent shift{WindowEvent::Kind::ModifiersChanged};
  shift.modifiers.shift = true;
  forward_window_input(input, shift);
  WindowEvent a{WindowEvent::Kind::KeyboardInput};
  a.key = {KeyInput::KeyKind::Character, "a", "KeyA", KeyInput::Location::Standard, true, false};
  forward_window_input(input, a);
  a.key.pressed = false;
  forward_window_input(input, a);
  WindowEvent unknown{WindowEvent::Kind::KeyboardInput};
  unknown.key = {KeyInput::KeyKind::Named, "F20", "F20", KeyInput::Location::Standard, true, false};
  forward_window_input(input, unknown);
  WindowEvent click{WindowEvent::Kind::MouseInput};
  click.flag = true;
  forward_window_input(input, click);
  const auto a_code = static_cast<int>(conf::KeyCode::A);
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("key {} true false a true", a_code),
                                            fmt::format("key {} false false - true", a_code), "pointer 6 4 9"}));
}

TEST(ConnectThread, OwnsTheSenderAndTheAddress) {
  auto [receiver, address] = spawn_connect_thread<std::string>(
      "example.org", 5000, nullptr,
      [](common::ChannelSender<std::string>& sender, const std::string& text, const std::shared_ptr<WakeProxy>& wake) {
        (void)sender.send(text + (wake ? " with a wake" : " without a wake"));
      });
  EXPECT_EQ(address, "example.org:5000");
  const auto got = receiver.receive();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "example.org:5000 without a wake");
  // The thread ended and dropped its sender: nothing more comes.
  EXPECT_EQ(receiver.receive().error(), common::ReceiveError::Closed);
}

class ShellAppNew : public ::testing::Test {
 protected:
  void SetUp() override {
    test_log::capture_log();
    take_log();
  }
  void TearDown() override { conf::set_settings_file_path(std::nullopt); }

  conf::Args args_with_settings(std::string_view text) {
    const auto path = dir_.write_text("tamarack.toml", text);
    conf::set_settings_file_path(path);
    conf::Args args;
    args.conf = path;
    return args;
  }

  tamarack::testing::TempDir dir_;
};

TEST_F(ShellAppNew, SavedZoomAndControls) {
  struct Case {
    std::string_view text;
    conf::UiScaleSetting expected;
    std::string_view line;
  };
  const Case cases[] = {
      {"[display]\nui_zoom = 150\n", {conf::UiScaleSetting::Kind::Level, 150}, "UI zoom: 150% saved in the client settings"},
      {"[display]\nui_zoom = 100\n", {}, "UI zoom: 100% saved in the client settings"},
      {"[display]\nui_zoom = 7\n", {}, "; ignoring it"},
  };
  for (const Case& c : cases) {
    const ShellApp shell = shell_app_new(args_with_settings(c.text));
    EXPECT_EQ(shell.ui_scale, c.expected) << c.text;
    const auto log = take_log();
    EXPECT_TRUE(contains(log, c.line)) << c.text;
    EXPECT_TRUE(contains(log, "INFO tamarack_client::app::shell: Controls: Gald II 1.8.5 defaults (Right Handed set)"));
  }

  conf::Args given = args_with_settings("[display]\nui_zoom = 150\n[controls.bindings]\ntoggle_fullscreen = \"F11\"\n");
  given.ui_scale = conf::UiScaleSetting{conf::UiScaleSetting::Kind::Layout768p, 100};
  const ShellApp shell = shell_app_new(given);
  EXPECT_EQ(shell.ui_scale.kind, conf::UiScaleSetting::Kind::Layout768p);
  const auto log = take_log();
  EXPECT_FALSE(contains(log, "UI zoom"));
  EXPECT_TRUE(contains(log, "merged over the Gald II defaults")) << (log.empty() ? "" : log.front());
}

TEST_F(ShellAppNew, MuteOpensNothing) {
  conf::Args args = args_with_settings("");
  args.mute = true;
  ::testing::internal::CaptureStderr();
  const ShellApp shell = shell_app_new(args);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[audio] --mute: no audio device opened\n");
  EXPECT_FALSE(shell.audio_output.has_value());
}

}  // namespace
}  // namespace tamarack::client::app
