#pragma once
// The frame routine the first and third games' applications share in the window shell: their
// window events (resize, close, the shell's own keys, the input hand-off) and each drawn frame
// (title, surface texture, the game's render, the canvas present pass, screenshot and bug-bundle
// read-back, submit and present, frame timing), and the pacing of the next frame. What differs
// per game are the operations of its ShellScene.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tamarack/client/app/shell.hpp"
#include "tamarack/client/surface_choice.hpp"
#include "tamarack/client/ui_scale.hpp"

namespace tamarack::client::app {

// What the shell hands a game's render operation for one frame.
struct ShellFrame {
  UiScale ui_scale;
  render::gpu::Device device;
  render::gpu::Queue queue;
  render::gpu::CommandEncoder encoder;  // "Scene Encoder"
  render::gpu::TextureView srgb_view;
  render::gpu::TextureView linear_view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SurfaceFormats formats;  // the target's format and its sRGB and linear twins
};

// The per-game operations, in their order of use within a frame.
class ShellScene {
 public:
  virtual ~ShellScene() = default;
  virtual std::string window_title() = 0;
  virtual void render(const ShellFrame& frame) = 0;
  // One window event with the drawing size.
  virtual void input(const platform::WindowEvent& event, std::uint32_t width, std::uint32_t height) = 0;
  // A short text for the player.
  virtual void notice(std::string_view text) = 0;
  // The description stored beside a screenshot of this size.
  virtual std::string screenshot_view(std::uint32_t width, std::uint32_t height) = 0;
  // CPU milliseconds of a --frame-budget frame's submit and present.
  virtual void frame_times(float submit_ms, float present_ms) = 0;
  // Orbit camera target x, y, z, distance, yaw, pitch; none without a camera.
  virtual std::optional<std::array<float, 6>> report_camera() = 0;
  // Stores the game's recording as a film for a bug bundle; its path, or none.
  virtual std::optional<std::filesystem::path> report_film() = 0;
  virtual bool exit_requested() = 0;
  // The window shell's exit for this game.
  virtual void request_exit(ShellApp& shell, platform::EventLoop& loop) { app::request_exit(shell, loop); }
  // The first game, hidden: one game step without drawing; true when it stepped.
  virtual bool step_while_hidden() { return false; }
  // The third game's scene: where its recordings go (none: no folder).
  virtual void set_recordings_folder(const std::optional<std::filesystem::path>& /*folder*/) {}
};

// The window-event and about-to-wait operations of a scene game.
void shell_draw_frame(ShellApp& shell, ShellScene& game, platform::EventLoop& loop,
                      const platform::WindowEvent& event);
void shell_pace_frame(ShellApp& shell, ShellScene& game, platform::EventLoop& loop);

// While hidden, the first game steps 120 times a second.
inline constexpr std::chrono::nanoseconds kHiddenStepInterval{8'333'250};

enum class SceneGame : std::uint8_t { G3Game, G3Net, Kel };

// A scene game as the shell drives it.
class SceneApp final : public GameApp {
 public:
  SceneApp(SceneGame game, std::unique_ptr<ShellScene> scene) : game_(game), scene_(std::move(scene)) {}
  std::optional<std::string> window_title() override { return scene_->window_title(); }
  void window_event(ShellApp& shell, platform::EventLoop& loop, const platform::WindowEvent& event) override {
    shell_draw_frame(shell, *scene_, loop, event);
  }
  void about_to_wait(ShellApp& shell, platform::EventLoop& loop) override;
  SceneGame game() const { return game_; }
  ShellScene& scene() { return *scene_; }

 private:
  SceneGame game_;
  std::unique_ptr<ShellScene> scene_;
};

// True when the candidate is the other form (sRGB or linear) of the surface's format.
bool is_srgb_twin(render::gpu::TextureFormat surface, render::gpu::TextureFormat candidate);

inline constexpr std::string_view kBugBundleSavedNotice =
    "Bug bundle saved \xE2\x80\x94 open Tamarack Launcher to submit.";

}  // namespace tamarack::client::app
