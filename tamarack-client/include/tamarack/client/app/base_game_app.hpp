#pragma once
// The base game's application: the GameApp the window shell drives for Gald II. It owns the loaded
// map (or film), the menu session, a map load in progress, the metaserver client and the lobby,
// the rebuild test's state and the network recording stream. Its operations are thin: each routes
// the call to the frame loop, the shell update, the session or the renderer (reached through
// GameSubsystems) and applies what the loaded game asks of the shell once per event.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tamarack/client/app/frame_support.hpp"
#include "tamarack/client/app/loaded_map.hpp"
#include "tamarack/client/app/recording_stream.hpp"
#include "tamarack/client/app/runs.hpp"
#include "tamarack/client/app/shell.hpp"

namespace tamarack::client::app {

inline constexpr std::string_view kBaseGameTitle = "Gald II: Duskbinder";

// ---- the menu session as the application reads it ----

// The in-game stage's last in-game state: the overlay panel.
inline constexpr std::uint8_t kPanelState = 5;

struct StageView {
  enum class Kind : std::uint8_t { None, InGame, HoldsInput, Other };
  Kind kind = Kind::None;
  std::optional<std::uint8_t> in_game_state;  // the in-game stage's state (0..5), or none
};

struct PanelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A request the session queues for the shell (map loads, saves and the rest).
struct ShellRequest {
  std::uint32_t code = 0;
};

struct RunningGame {
  std::uint8_t state = 0;  // 2: playing
};

struct MenuSession {
  StageView stage;
  bool pending_dialog = false;
  bool overlay_open = false;  // a dialog open over the running game
  std::optional<RunningGame> running_game;
  std::optional<PanelRect> panel_rect;
  bool changed = false;
  std::vector<ShellRequest> requests;
  bool full_screen = false;
  std::optional<std::string> metaserver_plugin;
};

struct MetaserverClient {
  bool waker_installed = false;
};

struct NetLobby {
  bool joined = false;
  bool hosting = false;
  bool waker_installed = false;
};

struct PendingMapLoad {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// The frame-budget overlay's state.
struct FrameBudgetSlot {};

// Network events delivered to the session: the end record (29), a recording stream chunk (32),
// the stream's final tick (33).
struct NetEvent {
  std::uint32_t kind = 0;
  std::optional<NetEndSummary> end;
  StreamChunk chunk;
  std::uint32_t tick = 0;
};
inline constexpr std::uint32_t kNetEventEnd = 29;
inline constexpr std::uint32_t kNetEventStreamChunk = 32;
inline constexpr std::uint32_t kNetEventStreamTick = 33;
// The game event that carries a finished game's end.
inline constexpr std::uint32_t kGameEventGameOver = 4;

class BaseGameApp;

// What the application reaches of the frame loop, the shell flow and map loading, the session and
// the network client. Each of those subsystems completes its operations; until then an operation
// does nothing and gives its neutral answer, and tests override what they watch.
class GameSubsystems {
 public:
  virtual ~GameSubsystems() = default;

  // The session: the base game's menus for the options.
  virtual ClientResult<MenuSession> session_script_run(const conf::Args& args, BaseGameApp& app,
                                                       std::optional<SoundHandle> sound);
  virtual StageView stage_view(const MenuSession& session) { return session.stage; }
  virtual bool overlay_view(const MenuSession& session) { return session.overlay_open; }
  virtual void route_input_to_dialogs(MenuSession& /*session*/, const platform::WindowEvent& /*event*/,
                                      std::uint32_t /*modifiers*/) {}
  virtual void deliver_net_event(MenuSession& /*session*/, const NetEvent& /*event*/) {}
  virtual void handle_game_event(MenuSession& /*session*/, std::uint32_t /*kind*/, const GameOver& /*over*/) {}
  virtual void probe_intro_film(MenuSession& /*session*/) {}

  // The shell flow: the menus' update (with redraw: acquire, clear to black, present).
  virtual void update_frame(BaseGameApp& app, ShellApp& shell, platform::EventLoop& loop, bool redraw);
  virtual void finish_map_load(BaseGameApp& /*app*/, ShellApp& /*shell*/, std::vector<ShellRequest> /*requests*/,
                               platform::EventLoop& /*loop*/) {}
  virtual void save_settings_and_reload_plugins(BaseGameApp& /*app*/, ShellApp& /*shell*/,
                                                platform::EventLoop& /*loop*/) {}
  // Takes the loaded map out of the app and releases it; the time it took.
  virtual std::chrono::nanoseconds unload_game(BaseGameApp& app, ShellApp& shell);
  // Builds the loaded map from a prepared game into the app.
  virtual ClientResult<void> build_game(BaseGameApp& app, ShellApp& shell, PreparedSession prepared);
  virtual ClientResult<void> rebuild_test_step(BaseGameApp& app, ShellApp& shell, platform::EventLoop& loop);

  // The frame loop's side of a loaded map.
  virtual void attach_window(BaseGameApp& app, const std::shared_ptr<platform::Window>& window, float cursor_x,
                             float cursor_y, bool focused);
  virtual void note_window_size(BaseGameApp& app, std::uint32_t width, std::uint32_t height);
  virtual void resize_render_targets(BaseGameApp& /*app*/, std::uint32_t /*width*/, std::uint32_t /*height*/) {}
  virtual void set_up_map_assets(BaseGameApp& /*app*/, ShellApp& /*shell*/) {}
  virtual void handle_window_event(BaseGameApp& /*app*/, const platform::WindowEvent& /*event*/) {}
  virtual void game_keys_under_dialog(BaseGameApp& /*app*/, const platform::WindowEvent& /*event*/,
                                      std::uint32_t /*modifiers*/) {}
  virtual std::uint8_t frame_budget_overlay_step(BaseGameApp& /*app*/, ShellApp& /*shell*/) { return 0; }
  virtual void dispatch_app_event(BaseGameApp& /*app*/, ShellApp& /*shell*/, std::uint8_t /*frame_budget*/) {}
  virtual bool game_wait_step(BaseGameApp& /*app*/, platform::EventLoop& /*loop*/) { return false; }
  virtual void show_net_message(BaseGameApp& /*app*/, std::uint32_t /*message*/, std::int32_t /*text*/) {}

  // The simulation's end of a game: the commands it executed, its results, and the carried-over
  // lists.
  virtual std::span<const sim::DecodedCommand> executed_commands(const sim::SimWorld& /*world*/) { return {}; }
  virtual EndResults take_end_results(sim::SimWorld& /*world*/) { return {}; }
  virtual std::pair<std::vector<conf::NamedEntry>, std::vector<conf::WordEntry>> take_carried_over(
      sim::SimWorld& /*world*/) {
    return {};
  }

  // The network client.
  virtual void start_metaserver(MetaserverClient& /*client*/) {}
  virtual std::uint32_t poll_net_game(BaseGameApp& /*app*/) { return 0; }
  virtual void poll_net_lobby(BaseGameApp& /*app*/, bool /*occluded*/) {}
  virtual void install_waker(MetaserverClient& /*client*/, const std::shared_ptr<WakeProxy>& /*wake*/) {}
  virtual void install_waker(NetLobby& /*lobby*/, const std::shared_ptr<WakeProxy>& /*wake*/) {}
  virtual void install_waker(NetGame& /*game*/, const std::shared_ptr<WakeProxy>& /*wake*/) {}
};

// The shell update's state between map loads.
struct Transition {
  std::uint8_t variant = 0;  // 4 and 5: the loaded game is neither stepped nor polled
};

class BaseGameApp final : public GameApp {
 public:
  explicit BaseGameApp(std::unique_ptr<GameSubsystems> subsystems);
  ~BaseGameApp() override;

  std::optional<std::string> window_title() override;
  void on_exit_request() override;
  void window_created(ShellApp& shell, const std::shared_ptr<platform::Window>& window) override;
  void gpu_ready(ShellApp& shell, bool reset_clock) override;
  void resized(ShellApp& shell, std::uint32_t width, std::uint32_t height) override;
  void window_event(ShellApp& shell, platform::EventLoop& loop, const platform::WindowEvent& event) override;
  void about_to_wait(ShellApp& shell, platform::EventLoop& loop) override;
  void wake(ShellApp& shell) override;
  std::optional<std::uint32_t> current_tick() override;
  bool exiting() override;

  GameSubsystems& subsystems() { return *subsystems_; }

  std::unique_ptr<LoadedMap> game;
  std::optional<PendingMapLoad> pending_map_load;
  MetaserverClient metaserver;
  std::optional<NetLobby> lobby;
  std::optional<std::vector<std::string>> rebuild_meshes;
  std::optional<std::chrono::steady_clock::time_point> rebuild_started;
  std::uint32_t rebuild_count = 1;
  std::uint32_t rebuild_done = 0;
  std::chrono::steady_clock::time_point created_at;
  std::chrono::steady_clock::time_point menu_clock;
  std::chrono::nanoseconds start_game_time{0};
  std::chrono::nanoseconds for_map_time{0};
  std::chrono::nanoseconds sound_time{0};
  std::chrono::nanoseconds attach_gpu_time{0};
  std::chrono::nanoseconds drop_time{0};
  std::optional<MenuSession> session;
  std::optional<PreparedSession> prepared_game;
  std::optional<FrameBudgetSlot> frame_budget;
  NetRecordingStream net_recording_stream;
  Transition transition;
  std::uint32_t net_end_arg_a = 0;
  std::uint32_t net_end_arg_b = 0;
  bool metaserver_waker_installed = false;
  bool overlay_capture = false;

 private:
  // Rules 4 to 6 of a routed window event.
  void route_event(ShellApp& shell, const platform::WindowEvent& event);
  bool stepping_allowed() const { return transition.variant != 4 && transition.variant != 5; }

  std::unique_ptr<GameSubsystems> subsystems_;
};

// The application in its initial state, with the metaserver client started.
std::unique_ptr<BaseGameApp> new_base_game_app(std::unique_ptr<GameSubsystems> subsystems =
                                                   std::make_unique<GameSubsystems>());

// Builds the menu session from the shell's options; its failure is returned.
ClientResult<void> enter_main_menu(BaseGameApp& app, ShellApp& shell);

// Applies what the loaded game asked of the shell since the last event (nothing without a game).
void apply_game_requests(BaseGameApp& app, ShellApp& shell, platform::EventLoop& loop);

// Hands the shell's wake proxy once to the metaserver client, the lobby and the network game.
void install_wake_proxies(BaseGameApp& app, ShellApp& shell);

// The modifier state as the dialogs and the game's keys take it: shift 1, control 2, alt 4, super 8.
std::uint32_t modifier_bits(const platform::Modifiers& modifiers);

// The base game's windowed runs with the given subsystems (the plain runs use the defaults).
ClientResult<void> run_interactive_menus_with(conf::Args args, std::unique_ptr<GameSubsystems> subsystems);
ClientResult<void> run_game_windowed_with(conf::Args args, PreparedSession session,
                                          std::unique_ptr<GameSubsystems> subsystems);

}  // namespace tamarack::client::app
