#include "tamarack/client/platform/event_loop.hpp"

#include <SDL.h>

#include "tamarack/common/utf8.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tamarack::client::platform {

struct LoopShared {
  std::mutex mutex;   // guards `closed` against the proxies' posts
  bool closed = false;
  Uint32 wake_type = 0;
  bool exit = false;
  bool ran = false;
  ControlFlow flow = ControlFlow::Wait;
  EventLoop::Clock::time_point until{};
  std::vector<WindowId> redraws;
  std::vector<WindowId> delivering;  // kept with its capacity: a loop turn allocates nothing
  Modifiers modifiers;
};

namespace {

std::atomic<bool> g_loop_created{false};

std::string sdl_error() {
  const char* text = SDL_GetError();
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("unknown SDL error");
}

struct ScancodeName {
  SDL_Scancode scancode;
  std::string_view code;
};

constexpr ScancodeName kScancodes[] = {
    {SDL_SCANCODE_RETURN, "Enter"},          {SDL_SCANCODE_ESCAPE, "Escape"},
    {SDL_SCANCODE_BACKSPACE, "Backspace"},   {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_SPACE, "Space"},           {SDL_SCANCODE_MINUS, "Minus"},
    {SDL_SCANCODE_EQUALS, "Equal"},          {SDL_SCANCODE_LEFTBRACKET, "BracketLeft"},
    {SDL_SCANCODE_RIGHTBRACKET, "BracketRight"}, {SDL_SCANCODE_BACKSLASH, "Backslash"},
    {SDL_SCANCODE_NONUSHASH, "Backslash"},   {SDL_SCANCODE_SEMICOLON, "Semicolon"},
    {SDL_SCANCODE_APOSTROPHE, "Quote"},      {SDL_SCANCODE_GRAVE, "Backquote"},
    {SDL_SCANCODE_COMMA, "Comma"},           {SDL_SCANCODE_PERIOD, "Period"},
    {SDL_SCANCODE_SLASH, "Slash"},           {SDL_SCANCODE_CAPSLOCK, "CapsLock"},
    {SDL_SCANCODE_PRINTSCREEN, "PrintScreen"}, {SDL_SCANCODE_SCROLLLOCK, "ScrollLock"},
    {SDL_SCANCODE_PAUSE, "Pause"},           {SDL_SCANCODE_INSERT, "Insert"},
    {SDL_SCANCODE_HOME, "Home"},             {SDL_SCANCODE_PAGEUP, "PageUp"},
    {SDL_SCANCODE_DELETE, "Delete"},         {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_PAGEDOWN, "PageDown"},     {SDL_SCANCODE_RIGHT, "ArrowRight"},
    {SDL_SCANCODE_LEFT, "ArrowLeft"},        {SDL_SCANCODE_DOWN, "ArrowDown"},
    {SDL_SCANCODE_UP, "ArrowUp"},            {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},
    {SDL_SCANCODE_KP_DIVIDE, "NumpadDivide"}, {SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply"},
    {SDL_SCANCODE_KP_MINUS, "NumpadSubtract"}, {SDL_SCANCODE_KP_PLUS, "NumpadAdd"},
    {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},  {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"},
    {SDL_SCANCODE_KP_EQUALS, "NumpadEqual"}, {SDL_SCANCODE_KP_COMMA, "NumpadComma"},
    {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"}, {SDL_SCANCODE_APPLICATION, "ContextMenu"},
    {SDL_SCANCODE_LCTRL, "ControlLeft"},     {SDL_SCANCODE_LSHIFT, "ShiftLeft"},
    {SDL_SCANCODE_LALT, "AltLeft"},          {SDL_SCANCODE_LGUI, "SuperLeft"},
    {SDL_SCANCODE_RCTRL, "ControlRight"},    {SDL_SCANCODE_RSHIFT, "ShiftRight"},
    {SDL_SCANCODE_RALT, "AltRight"},         {SDL_SCANCODE_RGUI, "SuperRight"},
};

std::optional<std::string> code_of(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return "Key" + std::string(1, static_cast<char>('A' + (scancode - SDL_SCANCODE_A)));
  }
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    return "Digit" + std::string(1, scancode == SDL_SCANCODE_0 ? '0' : static_cast<char>('1' + (scancode - SDL_SCANCODE_1)));
  }
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) {
    return "Numpad" + std::string(1, scancode == SDL_SCANCODE_KP_0 ? '0' : static_cast<char>('1' + (scancode - SDL_SCANCODE_KP_1)));
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return "F" + std::to_string(1 + scancode - SDL_SCANCODE_F1);
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return "F" + std::to_string(13 + scancode - SDL_SCANCODE_F13);
  for (const ScancodeName& entry : kScancodes) {
    if (entry.scancode == scancode) return std::string(entry.code);
  }
  return std::nullopt;
}

KeyInput::Location location_of(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_LGUI:
      return KeyInput::Location::Left;
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_RGUI:
      return KeyInput::Location::Right;
    default:
      break;
  }
  const bool keypad = (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD) ||
                      scancode == SDL_SCANCODE_KP_EQUALS || scancode == SDL_SCANCODE_KP_COMMA;
  return keypad ? KeyInput::Location::Numpad : KeyInput::Location::Standard;
}

// The logical key: the layout's character for printable keys (SDL gives it unshifted), the key's
// name for the others.
void fill_logical(KeyInput& key, const SDL_Keysym& keysym) {
  const SDL_Keycode sym = keysym.sym;
  const auto named = [&](std::string_view name) {
    key.key_kind = KeyInput::KeyKind::Named;
    key.key = name;
  };
  const auto character = [&](std::string text) {
    key.key_kind = KeyInput::KeyKind::Character;
    key.key = std::move(text);
  };
  switch (sym) {
    case SDLK_RETURN: return named("Enter");
    case SDLK_ESCAPE: return named("Escape");
    case SDLK_BACKSPACE: return named("Backspace");
    case SDLK_TAB: return named("Tab");
    case SDLK_DELETE: return named("Delete");
    case SDLK_KP_ENTER: return named("Enter");
    case SDLK_KP_DIVIDE: return character("/");
    case SDLK_KP_MULTIPLY: return character("*");
    case SDLK_KP_MINUS: return character("-");
    case SDLK_KP_PLUS: return character("+");
    case SDLK_KP_PERIOD: return character(".");
    case SDLK_KP_EQUALS: return character("=");
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return named("Shift");
    case SDLK_LCTRL:
    case SDLK_RCTRL: return named("Control");
    case SDLK_LALT:
    case SDLK_RALT: return named("Alt");
    case SDLK_LGUI:
    case SDLK_RGUI: return named("Super");
    case SDLK_CAPSLOCK: return named("CapsLock");
    case SDLK_NUMLOCKCLEAR: return named("NumLock");
    case SDLK_SCROLLLOCK: return named("ScrollLock");
    case SDLK_PAUSE: return named("Pause");
    case SDLK_PRINTSCREEN: return named("PrintScreen");
    case SDLK_INSERT: return named("Insert");
    case SDLK_HOME: return named("Home");
    case SDLK_END: return named("End");
    case SDLK_PAGEUP: return named("PageUp");
    case SDLK_PAGEDOWN: return named("PageDown");
    case SDLK_LEFT: return named("ArrowLeft");
    case SDLK_RIGHT: return named("ArrowRight");
    case SDLK_UP: return named("ArrowUp");
    case SDLK_DOWN: return named("ArrowDown");
    case SDLK_APPLICATION: return named("ContextMenu");
    case SDLK_HELP: return named("Help");
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return named("F" + std::to_string(1 + sym - SDLK_F1));
  if (sym >= SDLK_F13 && sym <= SDLK_F24) return named("F" + std::to_string(13 + sym - SDLK_F13));
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return character(std::string(1, static_cast<char>('1' + (sym - SDLK_KP_1))));
  if (sym == SDLK_KP_0) return character("0");
  if ((sym & SDLK_SCANCODE_MASK) == 0 && sym >= 0x20 && sym != 0x7F && sym <= 0x10FFFF) {
    std::string text;
    common::append_utf8(text, static_cast<char32_t>(sym));
    return character(std::move(text));
  }
  key.key_kind = KeyInput::KeyKind::Unidentified;
  key.key.clear();
}

Modifiers modifiers_of(Uint16 mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

// Window coordinates in physical pixels.
double pixel_ratio(Uint32 window_id) {
  SDL_Window* window = SDL_GetWindowFromID(window_id);
  if (window == nullptr) return 1.0;
  int w = 0;
  int h = 0;
  int pw = 0;
  int ph = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GetWindowSizeInPixels(window, &pw, &ph);
  return w > 0 && pw > 0 ? static_cast<double>(pw) / w : 1.0;
}

}  // namespace

// ---- Window ----

Window::Window(SDL_Window* window, std::shared_ptr<LoopShared> loop)
    : window_(window), id_(SDL_GetWindowID(window)), loop_(std::move(loop)) {}

Window::~Window() {
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

void Window::set_visible(bool visible) {
  if (visible) {
    SDL_ShowWindow(window_);
  } else {
    SDL_HideWindow(window_);
  }
}

bool Window::is_visible() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0; }

void Window::set_title(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

std::string Window::title() const { return SDL_GetWindowTitle(window_); }

PhysicalSize Window::inner_size() const {
  int w = 0;
  int h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

void Window::set_inner_size(PhysicalSize size) {
  const double ratio = scale_factor();
  SDL_SetWindowSize(window_, static_cast<int>(size.width / ratio), static_cast<int>(size.height / ratio));
}

double Window::scale_factor() const { return pixel_ratio(id_); }

void Window::set_fullscreen(bool fullscreen) {
  SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool Window::is_fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

void Window::set_min_inner_size(std::optional<PhysicalSize> size) {
  if (!size) {
    SDL_SetWindowMinimumSize(window_, 1, 1);
    return;
  }
  const double ratio = scale_factor();
  SDL_SetWindowMinimumSize(window_, std::max(1, static_cast<int>(size->width / ratio)),
                           std::max(1, static_cast<int>(size->height / ratio)));
}

std::optional<int> Window::current_monitor() const {
  const int index = SDL_GetWindowDisplayIndex(window_);
  if (index < 0) return std::nullopt;
  return index;
}

std::optional<std::string> Window::monitor_name(int monitor) const {
  const char* name = SDL_GetDisplayName(monitor);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

std::optional<std::uint32_t> Window::monitor_refresh_millihertz(int monitor) const {
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(monitor, &mode) != 0 || mode.refresh_rate <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(mode.refresh_rate) * 1000u;
}

void Window::request_redraw() {
  if (std::find(loop_->redraws.begin(), loop_->redraws.end(), id_) == loop_->redraws.end()) {
    loop_->redraws.push_back(id_);
  }
}

// ---- proxy ----

bool EventLoopProxy::send_wake() const {
  const std::lock_guard lock(loop_->mutex);
  if (loop_->closed) return false;
  SDL_Event event{};
  event.type = loop_->wake_type;
  return SDL_PushEvent(&event) == 1;
}

// ---- loop ----

EventLoop::EventLoop(std::shared_ptr<LoopShared> shared) : shared_(std::move(shared)) {}
EventLoop::EventLoop(EventLoop&&) noexcept = default;
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;
EventLoop::~EventLoop() = default;

PlatformResult<EventLoop> EventLoop::create() {
  if (g_loop_created.exchange(true)) return std::unexpected(std::string("EventLoop can't be recreated"));
  // Signals belong to the process's own handlers, and closing the last window is the
  // application's decision.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    g_loop_created = false;
    return std::unexpected(sdl_error());
  }
  const Uint32 wake_type = SDL_RegisterEvents(1);
  if (wake_type == static_cast<Uint32>(-1)) return std::unexpected(std::string("no SDL user event is left"));
  auto shared = std::make_shared<LoopShared>();
  shared->wake_type = wake_type;
  shared->modifiers = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
  return EventLoop(std::move(shared));
}

PlatformResult<std::shared_ptr<Window>> EventLoop::create_window(const WindowAttributes& attributes) {
  Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= attributes.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (attributes.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (attributes.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        static_cast<int>(std::max<std::uint32_t>(attributes.width, 1)),
                                        static_cast<int>(std::max<std::uint32_t>(attributes.height, 1)), flags);
  if (window == nullptr) return std::unexpected(sdl_error());
  return std::shared_ptr<Window>(new Window(window, shared_));
}

EventLoopProxy EventLoop::create_proxy() const { return EventLoopProxy(shared_); }

void EventLoop::exit() { shared_->exit = true; }

bool EventLoop::exiting() const { return shared_->exit; }

void EventLoop::set_control_flow(ControlFlow flow, Clock::time_point until) {
  shared_->flow = flow;
  shared_->until = until;
}

ControlFlow EventLoop::control_flow() const { return shared_->flow; }

namespace {

void dispatch(EventLoop& loop, LoopShared& shared, EventLoopHandler& handler, const SDL_Event& event) {
  if (event.type == shared.wake_type) {
    handler.user_event(loop);
    return;
  }
  WindowEvent out;
  WindowId window = 0;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      window = event.key.windowID;
      const Modifiers now = modifiers_of(event.key.keysym.mod);
      if (now != shared.modifiers) {
        shared.modifiers = now;
        WindowEvent changed;
        changed.kind = WindowEvent::Kind::ModifiersChanged;
        changed.modifiers = now;
        handler.window_event(loop, window, changed);
        if (shared.exit) return;
      }
      out.kind = WindowEvent::Kind::KeyboardInput;
      out.key.code = code_of(event.key.keysym.scancode);
      out.key.location = location_of(event.key.keysym.scancode);
      out.key.pressed = event.type == SDL_KEYDOWN;
      out.key.repeat = event.key.repeat != 0;
      fill_logical(out.key, event.key.keysym);
      break;
    }
    case SDL_MOUSEMOTION: {
      window = event.motion.windowID;
      const double ratio = pixel_ratio(window);
      out.kind = WindowEvent::Kind::CursorMoved;
      out.x = static_cast<float>(event.motion.x * ratio);
      out.y = static_cast<float>(event.motion.y * ratio);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      window = event.button.windowID;
      out.kind = WindowEvent::Kind::MouseInput;
      out.flag = event.type == SDL_MOUSEBUTTONDOWN;
      out.button = event.button.button;
      break;
    case SDL_MOUSEWHEEL:
      window = event.wheel.windowID;
      out.kind = WindowEvent::Kind::MouseWheel;
      out.x = event.wheel.preciseX;
      out.y = event.wheel.preciseY;
      break;
    case SDL_WINDOWEVENT:
      window = event.window.windowID;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
          out.kind = WindowEvent::Kind::Focused;
          out.flag = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
          break;
        case SDL_WINDOWEVENT_ENTER: out.kind = WindowEvent::Kind::CursorEntered; break;
        case SDL_WINDOWEVENT_LEAVE: out.kind = WindowEvent::Kind::CursorLeft; break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
          out.kind = WindowEvent::Kind::Occluded;
          out.flag = event.window.event == SDL_WINDOWEVENT_MINIMIZED;
          break;
        case SDL_WINDOWEVENT_MOVED:
          out.kind = WindowEvent::Kind::Moved;
          out.position_x = event.window.data1;
          out.position_y = event.window.data2;
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          out.kind = WindowEvent::Kind::ScaleFactorChanged;
          out.scale_factor = pixel_ratio(window);
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          out.kind = WindowEvent::Kind::Resized;
          int w = 0;
          int h = 0;
          if (SDL_Window* native = SDL_GetWindowFromID(window)) SDL_GetWindowSizeInPixels(native, &w, &h);
          out.width = static_cast<std::uint32_t>(std::max(w, 0));
          out.height = static_cast<std::uint32_t>(std::max(h, 0));
          break;
        }
        case SDL_WINDOWEVENT_CLOSE: out.kind = WindowEvent::Kind::CloseRequested; break;
        case SDL_WINDOWEVENT_EXPOSED:
          if (std::find(shared.redraws.begin(), shared.redraws.end(), window) == shared.redraws.end()) {
            shared.redraws.push_back(window);
          }
          return;
        default: return;
      }
      break;
    default:
      return;
  }
  handler.window_event(loop, window, out);
}

}  // namespace

PlatformResult<void> EventLoop::run(EventLoopHandler& handler) {
  LoopShared& shared = *shared_;
  if (shared.ran) return std::unexpected(std::string("the event loop has already run"));
  shared.ran = true;
  handler.new_events(*this);
  handler.resumed(*this);
  SDL_Event event{};
  while (!shared.exit) {
    // The redraws asked for during the batch, then the turn's end.
    shared.delivering.swap(shared.redraws);
    for (const WindowId window : shared.delivering) {
      if (shared.exit) break;
      WindowEvent redraw;
      redraw.kind = WindowEvent::Kind::RedrawRequested;
      handler.window_event(*this, window, redraw);
    }
    shared.delivering.clear();
    if (shared.exit) break;
    handler.about_to_wait(*this);
    if (shared.exit) break;

    bool got = false;
    if (!shared.redraws.empty() || shared.flow == ControlFlow::Poll) {
      got = SDL_PollEvent(&event) == 1;
    } else if (shared.flow == ControlFlow::Wait) {
      got = SDL_WaitEvent(&event) == 1;
    } else {
      const auto remaining = shared.until - Clock::now();
      const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count();
      if (whole_ms > 0) got = SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(whole_ms, INT32_MAX))) == 1;
      if (!got) {
        std::this_thread::sleep_until(shared.until);
        got = SDL_PollEvent(&event) == 1;
      }
    }
    handler.new_events(*this);
    if (got) {
      dispatch(*this, shared, handler, event);
      while (!shared.exit && SDL_PollEvent(&event) == 1) dispatch(*this, shared, handler, event);
    }
  }
  handler.loop_exiting(*this);
  {
    const std::lock_guard lock(shared.mutex);
    shared.closed = true;
  }
  SDL_FlushEvent(shared.wake_type);
  return {};
}

}  // namespace tamarack::client::platform
