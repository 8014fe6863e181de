#pragma once
// The window event loop and its windows over SDL2, in the model the window shell is written
// for: one loop per process that resumes once, delivers each batch of window events, then the
// redraws asked for, then "about to wait", and waits as its control flow says (polling, waiting
// for an event, or waiting until an instant). Other threads wake it through a proxy that posts
// a user event; a wake posted after the loop closed is dropped. Keys are named as UI Events
// names them (`key`, `code`, location). SDL's own signal handlers are not installed: the
// process's handlers decide what a signal does.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;

namespace tamarack::client::platform {

template <typename T>
using PlatformResult = std::expected<T, std::string>;

using WindowId = std::uint32_t;

struct LoopShared;

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyInput {
  enum class KeyKind : std::uint8_t { Named, Character, Unidentified, Dead };
  enum class Location : std::uint8_t { Standard, Left, Right, Numpad };
  KeyKind key_kind = KeyKind::Unidentified;
  std::string key;                  // "Enter", "F5", or the character ("a", unshifted)
  std::optional<std::string> code;  // "KeyA", "NumpadEnter"; none when unidentified
  Location location = Location::Standard;
  bool pressed = true;
  bool repeat = false;
};

struct WindowEvent {
  enum class Kind : std::uint8_t {
    KeyboardInput,
    ModifiersChanged,
    Focused,
    CursorMoved,
    CursorEntered,
    CursorLeft,
    MouseInput,
    MouseWheel,
    Occluded,
    Moved,
    ScaleFactorChanged,
    Resized,
    CloseRequested,
    RedrawRequested,
  };
  Kind kind = Kind::RedrawRequested;
  KeyInput key;         // KeyboardInput
  Modifiers modifiers;  // ModifiersChanged
  bool flag = false;    // Focused, Occluded; MouseInput: pressed
  float x = 0;          // CursorMoved (physical pixels), MouseWheel (lines)
  float y = 0;
  std::int32_t position_x = 0;  // Moved
  std::int32_t position_y = 0;
  std::uint32_t width = 0;  // Resized (physical pixels)
  std::uint32_t height = 0;
  double scale_factor = 1.0;  // ScaleFactorChanged
  std::uint8_t button = 0;    // MouseInput: 1 left, 2 middle, 3 right
};

struct WindowAttributes {
  std::string title;
  std::uint32_t width = 800;  // physical pixels
  std::uint32_t height = 600;
  bool fullscreen = false;  // borderless on the current monitor
  bool visible = true;
  bool resizable = true;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// A window of the loop. Shared by whoever draws into it; closed when the last holder lets go.
class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId id() const { return id_; }
  SDL_Window* native() const { return window_; }
  void set_visible(bool visible);
  bool is_visible() const;
  void set_title(const std::string& title);
  std::string title() const;
  // The drawable size in physical pixels.
  PhysicalSize inner_size() const;
  void set_inner_size(PhysicalSize size);
  double scale_factor() const;
  // Borderless full screen on the window's current monitor, or windowed.
  void set_fullscreen(bool fullscreen);
  bool is_fullscreen() const;
  // None removes the minimum.
  void set_min_inner_size(std::optional<PhysicalSize> size);
  // The index of the monitor showing the window; none when it cannot be read.
  std::optional<int> current_monitor() const;
  // The monitor's name and its refresh rate in millihertz (none when unknown).
  std::optional<std::string> monitor_name(int monitor) const;
  std::optional<std::uint32_t> monitor_refresh_millihertz(int monitor) const;
  // A RedrawRequested after the current batch of events.
  void request_redraw();

 private:
  friend class EventLoop;
  Window(SDL_Window* window, std::shared_ptr<LoopShared> loop);
  SDL_Window* window_ = nullptr;
  WindowId id_ = 0;
  std::shared_ptr<LoopShared> loop_;
};

enum class ControlFlow : std::uint8_t { Poll, Wait, WaitUntil };

class EventLoop;

// What the loop calls, all on the thread that runs it.
class EventLoopHandler {
 public:
  virtual ~EventLoopHandler() = default;
  virtual void new_events(EventLoop& /*loop*/) {}
  virtual void resumed(EventLoop& loop) = 0;
  virtual void window_event(EventLoop& loop, WindowId window, const WindowEvent& event) = 0;
  virtual void user_event(EventLoop& /*loop*/) {}
  virtual void about_to_wait(EventLoop& /*loop*/) {}
  virtual void loop_exiting(EventLoop& /*loop*/) {}
};

// Posts a wake to the loop from any thread. False when the loop has closed (or the post failed).
class EventLoopProxy {
 public:
  bool send_wake() const;

 private:
  friend class EventLoop;
  explicit EventLoopProxy(std::shared_ptr<LoopShared> loop) : loop_(std::move(loop)) {}
  std::shared_ptr<LoopShared> loop_;
};

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // One per process; the second is "EventLoop can't be recreated".
  static PlatformResult<EventLoop> create();
  EventLoop(EventLoop&&) noexcept;
  EventLoop& operator=(EventLoop&&) noexcept;
  ~EventLoop();

  // Runs until `exit` is called from a callback. A loop runs once.
  PlatformResult<void> run(EventLoopHandler& handler);
  PlatformResult<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes);
  EventLoopProxy create_proxy() const;
  void exit();
  bool exiting() const;
  void set_control_flow(ControlFlow flow, Clock::time_point until = {});
  ControlFlow control_flow() const;

 private:
  explicit EventLoop(std::shared_ptr<LoopShared> shared);
  std::shared_ptr<LoopShared> shared_;
};

}  // namespace tamarack::client::platform
