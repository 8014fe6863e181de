// The scene games' frame and start-ups with a real window: under a virtual X server (the test
// runs itself again under xvfb-run when there is no display) on lavapipe with validation on. A
// fake scene receives synthesised keys.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "captured_log.hpp"
#include "png_decode.hpp"
#include "tamarack/client/app/shell_frame.hpp"
#include "tamarack/client/app/shell_startup.hpp"
#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/testing/temp_dir.hpp"
#include "tamarack/testing/xvfb_rerun.hpp"

#include <SDL.h>

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;
using platform::EventLoop;
using platform::WindowEvent;
using test_support::decode_png_file;
using test_log::log_count;

void push_scene_key(const platform::Window& window, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod,
                    bool pressed = true, bool repeat = false) {
  SDL_Event event{};
  event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = window.id();
  event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// What a key event was, as the scene saw it.
std::string key_text(const WindowEvent& event, const platform::Modifiers& held) {
  std::string text;
  if (held.control) text += "Ctrl+";
  if (held.shift) text += "Shift+";
  if (held.alt) text += "Alt+";
  text += event.key.key;
  if (!event.key.pressed) text += " up";
  if (event.key.repeat) text += " repeat";
  return text;
}

class FakeScene : public ShellScene {
 public:
  std::string window_title() override { return "Gald III \xE2\x80\x94 Test (1)"; }
  void render(const ShellFrame& frame) override {
    ++renders;
    render::gpu::CommandEncoder encoder = frame.encoder;
    clear_pass(encoder, frame.srgb_view, {0.0, 1.0, 0.0, 1.0}, "Fake Scene");
    if (on_render) on_render(renders);
  }
  void input(const WindowEvent& event, std::uint32_t width, std::uint32_t height) override {
    ++inputs;
    if (event.kind == WindowEvent::Kind::ModifiersChanged) held = event.modifiers;
    if (event.kind == WindowEvent::Kind::KeyboardInput) keys.push_back(key_text(event, held));
    input_size = {width, height};
  }
  void notice(std::string_view text) override { notices.emplace_back(text); }
  std::string screenshot_view(std::uint32_t width, std::uint32_t height) override {
    views.push_back({width, height});
    return "view";
  }
  void frame_times(float /*submit_ms*/, float /*present_ms*/) override { ++timed_frames; }
  std::optional<std::array<float, 6>> report_camera() override { return std::array<float, 6>{1, 2, 3, 4, 5, 6}; }
  std::optional<fs::path> report_film() override { return film; }
  bool exit_requested() override { return exit; }
  void set_recordings_folder(const std::optional<fs::path>& folder) override {
    if (on_recordings) on_recordings(folder);
  }

  int renders = 0;
  int inputs = 0;
  std::function<void(int)> on_render;
  platform::Modifiers held;
  std::vector<std::string> keys;
  std::pair<std::uint32_t, std::uint32_t> input_size;
  std::vector<std::string> notices;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> views;
  int timed_frames = 0;
  std::optional<fs::path> film;
  std::function<void(const std::optional<fs::path>&)> on_recordings;
  bool exit = false;
};

std::vector<fs::path> files_in(const fs::path& folder, std::string_view prefix) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

platform::KeyInput named_key(std::string name, bool pressed = true, bool repeat = false) {
  platform::KeyInput key;
  key.key_kind = platform::KeyInput::KeyKind::Named;
  key.key = name;
  key.code = name;
  key.pressed = pressed;
  key.repeat = repeat;
  return key;
}

class SceneWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (const auto status = tamarack::testing::rerun_under_xvfb(info->test_suite_name(), info->name())) {
      rerun_ = true;
      ASSERT_EQ(*status, 0) << "the test failed under xvfb-run";
      return;
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    test_log::capture_log();
  }
  std::unique_ptr<ShellApp> small_shell() {
    auto shell = std::make_unique<ShellApp>();
    shell->options.width = 64;
    shell->options.height = 48;
    shell->err_line = [this](std::string_view line) { err_lines.emplace_back(line); };
    shell->on_validation_message = [this](std::string_view message) { validation.emplace_back(message); };
    return shell;
  }
  static conf::Bindings screenshot_on_alt_f12() {
    conf::Bindings bindings;
    bindings.map[conf::Action::Screenshot] = {conf::KeyChord{conf::KeyCode::F12, 0, 0, 1}};
    return bindings;
  }
  bool rerun_ = false;
  tamarack::testing::TempDir dir_;
  std::vector<std::string> err_lines;
  std::vector<std::string> validation;
};

TEST_F(SceneWindow, ShellKeysScreenshotAndBugBundle) {
  if (rerun_) return;
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop.has_value()) << loop.error();
  auto shell = small_shell();
  ShellApp* raw = shell.get();
  shell->key_bindings = screenshot_on_alt_f12();
  std::vector<int> zoom_steps;
  shell->apply_ui_zoom = [&](const conf::UiScaleSetting&, std::uint32_t, std::uint32_t, int direction) {
    zoom_steps.push_back(direction);
    return ZoomChange{};
  };
  auto owned = std::make_unique<FakeScene>();
  FakeScene& scene = *owned;
  scene.film = dir_.write_text("films/Last Recording", "film");

  // Before the window: the screenshot key (which the game still gets) and the bug-bundle key
  // (which it doesn't), then a redraw without a GPU context: nothing is drawn, both wait.
  raw->modifiers = {false, false, true, false};
  shell_draw_frame(*raw, scene, *loop, {WindowEvent::Kind::KeyboardInput, named_key("F12")});
  raw->modifiers = {true, false, false, false};
  shell_draw_frame(*raw, scene, *loop, {WindowEvent::Kind::KeyboardInput, named_key("F12")});
  raw->modifiers = {};
  shell_draw_frame(*raw, scene, *loop, {WindowEvent::Kind::RedrawRequested});
  EXPECT_EQ(scene.renders, 0);
  // A resize is the shell's alone.
  WindowEvent resized{WindowEvent::Kind::Resized};
  resized.width = 80;
  resized.height = 60;
  shell_draw_frame(*raw, scene, *loop, resized);
  EXPECT_EQ(scene.inputs, 1);
  EXPECT_TRUE(raw->screenshot_requested);
  EXPECT_TRUE(raw->bug_bundle_requested);
  EXPECT_EQ(scene.keys, (std::vector<std::string>{"F12"}));
  EXPECT_EQ(scene.input_size, (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
  scene.keys.clear();

  scene.on_render = [&](int frame) {
    if (frame == 1) {
      const platform::Window& window = *raw->window;
      push_scene_key(window, SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT);        // zoom in, consumed
      push_scene_key(window, SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LCTRL | KMOD_LALT);          // no zoom
      push_scene_key(window, SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_LCTRL);                  // zoom out, consumed
      push_scene_key(window, SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LCTRL, true, true);            // a repeat
      push_scene_key(window, SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LCTRL, false);                 // a release
      push_scene_key(window, SDL_SCANCODE_F12, SDLK_F12, KMOD_LSHIFT, false);                    // a release
      push_scene_key(window, SDL_SCANCODE_F12, SDLK_F12, KMOD_LSHIFT, true, true);               // a repeat
      push_scene_key(window, SDL_SCANCODE_F12, SDLK_F12, KMOD_LSHIFT | KMOD_LCTRL);              // Control too
      push_scene_key(window, SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE);                             // the quicksave key
    }
    if (frame == 2) scene.exit = true;
  };
  raw->application = std::make_unique<SceneApp>(SceneGame::G3Game, std::move(owned));
  ::testing::internal::CaptureStdout();
  auto ran = run_window_app(*loop, std::move(shell));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_FALSE((*ran)->gpu.has_value());
  EXPECT_EQ((*ran)->last_title, "Gald III \xE2\x80\x94 Test (1)");
  EXPECT_FALSE((*ran)->screenshot_requested || (*ran)->bug_bundle_requested);
  EXPECT_EQ(scene.renders, 2);

  EXPECT_EQ(zoom_steps, (std::vector<int>{1, -1}));
  EXPECT_EQ(scene.keys, (std::vector<std::string>{"Ctrl+Alt+=", "Ctrl+- repeat", "Ctrl+- up", "Shift+F12 up",
                                                  "Shift+F12 repeat", "Ctrl+Shift+F12", "F12"}));

  // One read-back served both: the screenshot of the first frame and the bundle.
  const auto shots = files_in(dir_ / "home/Pictures/Screenshots", "Tamarack ");
  ASSERT_EQ(shots.size(), 1u);
  const auto bundle_shots = files_in(dir_ / "config/tamarack/crash", "shot-");
  const auto reports = files_in(dir_ / "config/tamarack/crash", "pending-");
  ASSERT_EQ(bundle_shots.size(), 1u);
  ASSERT_EQ(reports.size(), 1u);
  for (const fs::path& png : {shots[0], bundle_shots[0]}) {
    const RgbaImage image = decode_png_file(png);
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 48u);
    EXPECT_EQ((std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.begin() + 4)),
              (std::vector<std::uint8_t>{0, 255, 0, 255}));
  }
  std::ifstream report_file(reports[0]);
  const auto report = nlohmann::json::parse(report_file);
  EXPECT_EQ(report["kind"], "manual");
  EXPECT_EQ(report["film_path"], scene.film->string());
  EXPECT_EQ(report["screenshot_path"], bundle_shots[0].string());
  EXPECT_EQ(crash_report::report_camera(), (std::array<float, 6>{1, 2, 3, 4, 5, 6}));

  const std::string saved = "Screenshot saved: " + shots[0].filename().string();
  EXPECT_EQ(scene.notices, (std::vector<std::string>{saved, std::string(kBugBundleSavedNotice)}));
  EXPECT_EQ(out, saved + "\n" + std::string(kBugBundleSavedNotice) + "\n");
  EXPECT_EQ(scene.views, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{64, 48}}));
  EXPECT_EQ(log_count("INFO tamarack_client::app::shell: Bug bundle saved to " + reports[0].string()), 1u);
  EXPECT_EQ(scene.timed_frames, 0);
  EXPECT_TRUE(validation.empty()) << validation.front();
}

TEST_F(SceneWindow, TheStartUpRunsTheBuiltSceneWithTheGamesBindings) {
  if (rerun_) return;
  auto shell = small_shell();
  const ShellApp* seen_shell = nullptr;
  FakeScene* scene = nullptr;
  std::optional<std::optional<fs::path>> recordings;
  int timed_before_second = -1;
  shell->options.frame_budget = 5.0f;
  bool had_options = false;
  conf::Bindings bindings_during_run;
  const SceneBuilder build = [&](const SceneStartOptions& options, const ShellApp& s,
                                 const conf::Bindings& game) -> ClientResult<std::unique_ptr<ShellScene>> {
    EXPECT_EQ(game, screenshot_on_alt_f12());
    had_options = options.options.has_value();
    seen_shell = &s;
    auto made = std::make_unique<FakeScene>();
    scene = made.get();
    made->on_render = [&](int frame) {
      bindings_during_run = seen_shell->key_bindings;
      if (frame == 2) {
        timed_before_second = scene->timed_frames;
        scene->exit = true;
      }
    };
    made->on_recordings = [&](const std::optional<fs::path>& folder) { recordings = folder; };
    return made;
  };
  SceneStartHooks hooks;
  hooks.interface_settings = [](const ShellApp&) {
    InterfaceSettings interface;
    interface.fullscreen = false;
    return interface;
  };
  auto ran = run_g3_game_window(std::move(shell), screenshot_on_alt_f12(), build, hooks);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_TRUE(had_options);
  EXPECT_EQ(bindings_during_run, screenshot_on_alt_f12());
  // A --frame-budget run times each frame's submit and present.
  EXPECT_EQ(timed_before_second, 1);
  EXPECT_EQ(recordings, std::optional<std::optional<fs::path>>(dir_ / "config/tamarack/g3-recordings"));
  EXPECT_TRUE(validation.empty()) << validation.front();
}

TEST_F(SceneWindow, AStartUpWhoseBuilderFailsReturnsItsError) {
  if (rerun_) return;
  bool released = false;
  auto record = std::shared_ptr<int>(new int(1), [&released](int* p) {
    released = true;
    delete p;
  });
  SceneBuilder build = [record](const SceneStartOptions& options, const ShellApp&,
                                const conf::Bindings&) -> ClientResult<std::unique_ptr<ShellScene>> {
    EXPECT_FALSE(options.options.has_value());
    return std::unexpected(ClientError("no menus here"));
  };
  record.reset();
  auto ran = run_kel_window(small_shell(), {}, std::move(build));
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().message(), "no menus here");
  EXPECT_TRUE(released);
  // The process's one event loop is used up.
  const SceneBuilder builds = [](const SceneStartOptions&, const ShellApp&,
                                 const conf::Bindings&) -> ClientResult<std::unique_ptr<ShellScene>> {
    return std::make_unique<FakeScene>();
  };
  auto again = run_kel_window(small_shell(), {}, builds);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "EventLoop can't be recreated");
}

TEST_F(SceneWindow, AGpuFailureIsTheStartUpsResult) {
  if (rerun_) return;
  ::setenv("TAMARACK_GPU_BACKENDS", "gl", 1);
  auto ran = run_g3_menu_window(small_shell(), {}, [](const SceneStartOptions&, const ShellApp&, const conf::Bindings&)
                                                       -> ClientResult<std::unique_ptr<ShellScene>> {
    return std::make_unique<FakeScene>();
  });
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().message().rfind("GPU initialization failure: ", 0), 0u) << ran.error().message();
}

class PacedScene : public FakeScene {
 public:
  void request_exit(ShellApp& /*shell*/, EventLoop& /*loop*/) override { ++exits; }
  bool step_while_hidden() override {
    ++hidden_steps;
    return true;
  }
  int exits = 0;
  int hidden_steps = 0;
};

TEST_F(SceneWindow, PacingEndsAReportRunAndThrottlesAHiddenWindow) {
  if (rerun_) return;
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop.has_value()) << loop.error();
  auto shell = small_shell();
  PacedScene scene;
  shell->options.fps_report = 5.0f;
  shell_pace_frame(*shell, scene, *loop);
  shell->frame_pacer.report_start = Clock::now() - std::chrono::seconds(4);
  shell_pace_frame(*shell, scene, *loop);
  EXPECT_EQ(scene.exits, 0);
  shell->frame_pacer.report_start = Clock::now() - std::chrono::seconds(6);
  shell_pace_frame(*shell, scene, *loop);
  EXPECT_EQ(scene.exits, 1);
  ASSERT_EQ(err_lines.size(), 1u);
  EXPECT_EQ(err_lines[0].rfind("fps report: ", 0), 0u) << err_lines[0];

  // Without a GPU context nothing is asked for; a hidden window wakes in 100 ms.
  shell->options.fps_report.reset();
  loop->set_control_flow(platform::ControlFlow::Poll);
  shell_pace_frame(*shell, scene, *loop);
  EXPECT_EQ(loop->control_flow(), platform::ControlFlow::Poll);
  shell->occluded = true;
  shell_pace_frame(*shell, scene, *loop);
  EXPECT_EQ(loop->control_flow(), platform::ControlFlow::WaitUntil);

  // Only the first game keeps stepping while hidden.
  auto owned = std::make_unique<PacedScene>();
  PacedScene& kel_scene = *owned;
  SceneApp kel(SceneGame::Kel, std::move(owned));
  kel.about_to_wait(*shell, *loop);
  auto other = std::make_unique<PacedScene>();
  PacedScene& g3_scene = *other;
  SceneApp g3(SceneGame::G3Game, std::move(other));
  g3.about_to_wait(*shell, *loop);
  EXPECT_EQ(kel_scene.hidden_steps, 1);
  EXPECT_EQ(g3_scene.hidden_steps, 0);
  shell->occluded = false;
  kel.about_to_wait(*shell, *loop);
  EXPECT_EQ(kel_scene.hidden_steps, 1);

  // A close request ends the game at once, and so does its exit flag after an event.
  shell_draw_frame(*shell, scene, *loop, {WindowEvent::Kind::CloseRequested});
  EXPECT_EQ(scene.exits, 2);
  EXPECT_EQ(scene.inputs, 0);
  scene.exit = true;
  shell_draw_frame(*shell, scene, *loop, {WindowEvent::Kind::CursorEntered});
  EXPECT_EQ(scene.exits, 3);
  EXPECT_EQ(scene.inputs, 1);
}

}  // namespace
}  // namespace tamarack::client::app
