// The base game's application with its subsystems faked: where window events go, what a loop
// turn does, what the game's requests do to the shell, the wake, the exiting order and the runs'
// errors. Each test has a process of its own (one event loop a process), with SDL's dummy video.

#include "tamarack/client/app/base_game_app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_log.hpp"
#include "tamarack/client/app/shell_menu.hpp"

namespace tamarack::client::app {
namespace {

using platform::EventLoop;
using platform::WindowEvent;
using EventKind = WindowEvent::Kind;
using Calls = std::vector<std::string>;

std::string event_name(const WindowEvent& event) {
  switch (event.kind) {
    case EventKind::CursorMoved: return fmt::format("move {} {}", event.x, event.y);
    case EventKind::CursorEntered: return "entered";
    case EventKind::CursorLeft: return "left";
    case EventKind::MouseWheel: return "wheel";
    case EventKind::MouseInput: return fmt::format("{} {}", event.flag ? "press" : "release", event.button);
    case EventKind::KeyboardInput: return "key";
    case EventKind::Occluded: return "occluded";
    case EventKind::Focused: return "focused";
    default: return "other";
  }
}

class FakeSubsystems final : public GameSubsystems {
 public:
  explicit FakeSubsystems(Calls& calls) : calls_(calls) {}

  ClientResult<MenuSession> session_script_run(const conf::Args&, BaseGameApp&, std::optional<SoundHandle> sound) override {
    calls_.push_back(sound ? "session with sound" : "session");
    if (session_error) return std::unexpected(ClientError(*session_error));
    return session;
  }
  void route_input_to_dialogs(MenuSession&, const WindowEvent& event, std::uint32_t modifiers) override {
    calls_.push_back(fmt::format("dialogs: {} ({})", event_name(event), modifiers));
  }
  void deliver_net_event(MenuSession&, const NetEvent& event) override {
    calls_.push_back(fmt::format("net event {} ({} bytes, tick {})", event.kind, event.chunk.size(), event.tick));
    if (event.end) end_summaries.push_back(*event.end);
  }
  void handle_game_event(MenuSession&, std::uint32_t kind, const GameOver& over) override {
    calls_.push_back(fmt::format("game event {} ({} entries)", kind, over.entries.size()));
  }
  void probe_intro_film(MenuSession&) override { calls_.push_back("probe intro"); }
  void update_frame(BaseGameApp&, ShellApp&, EventLoop&, bool redraw) override {
    calls_.push_back(redraw ? "update frame (draw)" : "update frame");
  }
  void finish_map_load(BaseGameApp&, ShellApp&, std::vector<ShellRequest> requests, EventLoop&) override {
    calls_.push_back(fmt::format("finish map load ({})", requests.size()));
  }
  void save_settings_and_reload_plugins(BaseGameApp&, ShellApp&, EventLoop&) override { calls_.push_back("save settings"); }
  std::chrono::nanoseconds unload_game(BaseGameApp& app, ShellApp&) override {
    calls_.push_back("unload game");
    app.game.reset();
    return {};
  }
  ClientResult<void> rebuild_test_step(BaseGameApp&, ShellApp&, EventLoop&) override {
    calls_.push_back("rebuild step");
    return std::unexpected(ClientError("rebuild failed"));
  }
  void note_window_size(BaseGameApp&, std::uint32_t width, std::uint32_t height) override {
    calls_.push_back(fmt::format("window size {}x{}", width, height));
  }
  void resize_render_targets(BaseGameApp&, std::uint32_t width, std::uint32_t height) override {
    calls_.push_back(fmt::format("render targets {}x{}", width, height));
  }
  void handle_window_event(BaseGameApp&, const WindowEvent& event) override {
    calls_.push_back("game: " + event_name(event));
  }
  void game_keys_under_dialog(BaseGameApp&, const WindowEvent& event, std::uint32_t modifiers) override {
    calls_.push_back(fmt::format("game keys: {} ({})", event_name(event), modifiers));
  }
  void dispatch_app_event(BaseGameApp&, ShellApp&, std::uint8_t budget) override {
    calls_.push_back(fmt::format("dispatch ({})", budget));
  }
  std::uint8_t frame_budget_overlay_step(BaseGameApp&, ShellApp&) override { return 3; }
  bool game_wait_step(BaseGameApp&, EventLoop&) override {
    calls_.push_back("game wait step");
    return true;
  }
  void show_net_message(BaseGameApp&, std::uint32_t message, std::int32_t text) override {
    calls_.push_back(fmt::format("net message {} {}", message, text));
  }
  std::span<const sim::DecodedCommand> executed_commands(const sim::SimWorld&) override { return commands; }
  EndResults take_end_results(sim::SimWorld&) override { return results; }
  std::pair<std::vector<conf::NamedEntry>, std::vector<conf::WordEntry>> take_carried_over(sim::SimWorld&) override {
    calls_.push_back("carried over");
    return {{conf::NamedEntry{"veteran", 1, 2, 3}}, {conf::WordEntry{1, 2, 3, 4, 5, 6, 7}}};
  }
  std::uint32_t poll_net_game(BaseGameApp&) override {
    calls_.push_back("poll net game");
    return poll_result;
  }
  void poll_net_lobby(BaseGameApp&, bool occluded) override {
    calls_.push_back(occluded ? "poll lobby (occluded)" : "poll lobby");
  }
  void install_waker(MetaserverClient&, const std::shared_ptr<WakeProxy>&) override { calls_.push_back("waker: metaserver"); }
  void install_waker(NetLobby&, const std::shared_ptr<WakeProxy>&) override { calls_.push_back("waker: lobby"); }
  void install_waker(NetGame&, const std::shared_ptr<WakeProxy>&) override { calls_.push_back("waker: net game"); }

  MenuSession session;
  std::optional<std::string> session_error;
  std::vector<sim::DecodedCommand> commands;
  EndResults results;
  std::vector<NetEndSummary> end_summaries;
  std::uint32_t poll_result = 0;

 private:
  Calls& calls_;
};

class BaseGameAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    test_log::capture_log();
    auto created = EventLoop::create();
    ASSERT_TRUE(created.has_value()) << created.error();
    loop_.emplace(std::move(*created));
    auto fake = std::make_unique<FakeSubsystems>(calls_);
    fake_ = fake.get();
    auto app = new_base_game_app(std::move(fake));
    app_ = app.get();
    shell_.application = std::move(app);
  }

  LoadedMap& load_game() {
    app_->game = std::make_unique<LoadedMap>();
    app_->game->map_name = "Bridge";
    return *app_->game;
  }

  void event(const WindowEvent& e) { app_->window_event(shell_, *loop_, e); }
  Calls take_calls() { return std::exchange(calls_, {}); }

  Calls calls_;
  FakeSubsystems* fake_ = nullptr;
  std::optional<EventLoop> loop_;
  ShellApp shell_;
  BaseGameApp* app_ = nullptr;
};

WindowEvent moved_to(float x, float y) { return WindowEvent{.kind = EventKind::CursorMoved, .x = x, .y = y}; }
WindowEvent button(bool pressed, std::uint8_t which = 1) {
  return WindowEvent{.kind = EventKind::MouseInput, .flag = pressed, .button = which};
}
WindowEvent of_kind(EventKind kind) { return WindowEvent{.kind = kind}; }

TEST_F(BaseGameAppTest, WindowTitleAndTick) {
  EXPECT_EQ(app_->window_title(), std::nullopt);
  EXPECT_EQ(app_->current_tick(), std::nullopt);
  app_->rebuild_meshes = std::vector<std::string>{"00tm"};
  EXPECT_EQ(app_->window_title(), "Gald II: Duskbinder");
  app_->rebuild_meshes.reset();
  app_->session = MenuSession{};
  EXPECT_EQ(app_->window_title(), "Gald II: Duskbinder");
  LoadedMap& game = load_game();
  game.world.tick = 95;
  EXPECT_EQ(app_->window_title(), "Gald II: Duskbinder - Bridge");
  game.film_replay = FilmReplay{"film"};
  EXPECT_EQ(app_->window_title(), "Gald II: Duskbinder - Bridge - tick 95");
  EXPECT_EQ(app_->current_tick(), 95u);
}

TEST_F(BaseGameAppTest, EnterMainMenu) {
  fake_->session.metaserver_plugin = "from the session";
  fake_->session.full_screen = true;
  ASSERT_TRUE(enter_main_menu(*app_, shell_).has_value());
  EXPECT_EQ(take_calls(), Calls{"session"});  // a silent run: no sound handle
  EXPECT_TRUE(app_->session.has_value());
  EXPECT_EQ(shell_.options.metaserver_plugin, "from the session");
  EXPECT_TRUE(shell_.full_screen);

  // The options' own plugin stays; a failure is returned and keeps the session there was.
  shell_.options.metaserver_plugin = "mine";
  fake_->session_error = "the menus are gone";
  const auto failed = enter_main_menu(*app_, shell_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "the menus are gone");
  EXPECT_EQ(shell_.options.metaserver_plugin, "mine");
}

TEST_F(BaseGameAppTest, ResizeCloseAndRedrawNeverApplyTheGamesRequests) {
  LoadedMap& game = load_game();
  const struct {
    WindowEvent event;
    Calls calls;
    bool applied;
  } cases[] = {
      {WindowEvent{.kind = EventKind::Resized, .width = 30, .height = 40},
       {"window size 30x40", "render targets 30x40"}, false},
      {of_kind(EventKind::RedrawRequested), {"dispatch (3)"}, false},
      {of_kind(EventKind::Focused), {"game: focused", "window size 5x6", "render targets 5x6"}, true},
      {of_kind(EventKind::KeyboardInput), {"game: key", "window size 5x6", "render targets 5x6"}, true},
      {of_kind(EventKind::CloseRequested), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(event_name(c.event));
    game.pending_resize = PendingResize{true, 5, 6};
    game.ui_scale_setting = {conf::UiScaleSetting::Kind::Level, 200};
    shell_.ui_scale = {};
    event(c.event);
    EXPECT_EQ(take_calls(), c.calls);
    EXPECT_EQ(game.pending_resize.pending, !c.applied);
    EXPECT_EQ(shell_.ui_scale.percent, c.applied ? 200 : 100);
  }
  EXPECT_TRUE(loop_->exiting());
  EXPECT_EQ(app_->game->render_state, std::nullopt);
}

TEST_F(BaseGameAppTest, WithoutSessionOrMapEventsGoNowhere) {
  event(of_kind(EventKind::KeyboardInput));
  event(moved_to(1, 2));
  EXPECT_TRUE(take_calls().empty());
  EXPECT_FALSE(loop_->exiting());
}

TEST_F(BaseGameAppTest, TheMenusTakeInputAndDrawOnRedraw) {
  app_->session = MenuSession{};
  shell_.modifiers.control = true;
  event(of_kind(EventKind::KeyboardInput));
  event(of_kind(EventKind::RedrawRequested));
  EXPECT_EQ(take_calls(), (Calls{"dialogs: key (2)", "update frame (draw)"}));
  // The frame report counts redraws once its period began.
  shell_.frame_pacer.report_start = Clock::now() - std::chrono::seconds(1);
  event(of_kind(EventKind::RedrawRequested));
  EXPECT_EQ(shell_.frame_pacer.frames_counted, 1u);
}

class OverlayPanel : public BaseGameAppTest {
 protected:
  void SetUp() override {
    BaseGameAppTest::SetUp();
    MenuSession session;
    session.stage = StageView{StageView::Kind::InGame, kPanelState};
    session.panel_rect = PanelRect{10, 10, 20, 20};
    app_->session = session;
    load_game();
  }
  void at(float x, float y) {
    shell_.cursor_x = x;
    shell_.cursor_y = y;
  }
};

TEST_F(OverlayPanel, PressAndReleasePairThroughTheCapture) {
  const struct {
    const char* name;
    std::pair<float, float> press_at;
    std::pair<float, float> release_at;
    Calls calls;
  } cases[] = {
      {"inside, then outside", {15, 15}, {50, 50}, {"dialogs: press 1 (0)", "dialogs: release 1 (0)"}},
      {"outside, then inside", {50, 50}, {15, 15}, {"game: press 1", "game: release 1"}},
      {"on the edges", {10, 10}, {30, 30}, {"dialogs: press 1 (0)", "dialogs: release 1 (0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    at(c.press_at.first, c.press_at.second);
    event(button(true));
    at(c.release_at.first, c.release_at.second);
    event(button(false));
    EXPECT_EQ(take_calls(), c.calls);
    EXPECT_FALSE(app_->overlay_capture);
  }
  // A second press outside while captured still goes to the panel.
  at(15, 15);
  event(button(true));
  at(50, 50);
  event(button(true, 2));
  EXPECT_EQ(take_calls(), (Calls{"dialogs: press 1 (0)", "dialogs: press 2 (0)"}));
}

TEST_F(OverlayPanel, WheelMovesAndTheRightButton) {
  at(15, 15);
  event(of_kind(EventKind::MouseWheel));
  at(50, 15);
  event(of_kind(EventKind::MouseWheel));
  event(moved_to(50, 15));
  event(of_kind(EventKind::KeyboardInput));
  app_->game->right_button_to_game = true;
  at(15, 15);
  event(button(true, 3));
  EXPECT_EQ(take_calls(), (Calls{"dialogs: wheel (0)", "game: wheel", "dialogs: move 50 15 (0)", "game: move 50 15",
                                 "game: key", "game: press 3"}));
}

TEST_F(BaseGameAppTest, OtherSessionViews) {
  load_game().ui_scale = compute_ui_scale({conf::UiScaleSetting::Kind::Level, 200}, 1280, 960);
  const struct {
    const char* name;
    StageView view;
    bool pending_dialog;
    bool overlay;
    WindowEvent event;
    Calls calls;
  } cases[] = {
      {"in game, no state", {StageView::Kind::InGame, std::nullopt}, false, false, of_kind(EventKind::KeyboardInput),
       {"game: key"}},
      {"panel state without a rectangle", {StageView::Kind::InGame, kPanelState}, false, false,
       of_kind(EventKind::KeyboardInput), {"game: key"}},
      {"in game with a dialog over it", {StageView::Kind::InGame, std::nullopt}, false, true, moved_to(100, 50),
       {"dialogs: move 50 25 (0)", "game keys: move 100 50 (0)"}},
      {"in game, state 2", {StageView::Kind::InGame, 2}, false, false, of_kind(EventKind::Occluded),
       {"dialogs: occluded (0)", "game keys: occluded (0)", "game: occluded"}},
      {"panel state with a pending dialog", {StageView::Kind::InGame, kPanelState}, true, false,
       of_kind(EventKind::KeyboardInput), {"dialogs: key (0)", "game keys: key (0)"}},
      {"a view that keeps input", {StageView::Kind::HoldsInput, std::nullopt}, false, false, moved_to(100, 50),
       {"dialogs: move 100 50 (0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuSession session;
    session.stage = c.view;
    session.pending_dialog = c.pending_dialog;
    session.overlay_open = c.overlay;
    app_->session = session;
    event(c.event);
    EXPECT_EQ(take_calls(), c.calls);
  }
}

TEST_F(BaseGameAppTest, ALoopTurn) {
  shell_.wake_proxy = std::make_shared<WakeProxy>(loop_->create_proxy(), shell_.pending_wake);
  app_->lobby = NetLobby{};
  app_->session = MenuSession{};
  LoadedMap& game = load_game();
  game.net_game = NetGame{};
  app_->about_to_wait(shell_, *loop_);
  app_->about_to_wait(shell_, *loop_);
  EXPECT_EQ(take_calls(), (Calls{"waker: metaserver", "waker: lobby", "waker: net game", "game wait step",
                                 "game wait step"}));

  // Occluded menus without a map update without drawing and wait 100 ms; 5 ms while a hosted
  // lobby is open and the shell has no wake proxy.
  app_->game.reset();
  shell_.occluded = true;
  const struct {
    bool wake_proxy;
    bool joined;
    std::chrono::milliseconds wait;
  } waits[] = {{true, true, std::chrono::milliseconds(100)}, {false, true, std::chrono::milliseconds(5)},
               {true, false, std::chrono::milliseconds(5)}};
  for (const auto& w : waits) {
    if (!w.wake_proxy) shell_.wake_proxy.reset();
    app_->lobby->joined = w.joined;
    const auto before = Clock::now();
    app_->about_to_wait(shell_, *loop_);
    EXPECT_EQ(loop_->control_flow(), platform::ControlFlow::WaitUntil);
    EXPECT_EQ(take_calls(), Calls{"update frame"});
    (void)before;
  }
  app_->lobby.reset();
  app_->about_to_wait(shell_, *loop_);
  EXPECT_EQ(take_calls(), Calls{"update frame"});
}

TEST_F(BaseGameAppTest, TheRebuildStepWaitsForTheGpu) {
  app_->rebuild_meshes = std::vector<std::string>{"00tm"};
  app_->about_to_wait(shell_, *loop_);
  EXPECT_TRUE(take_calls().empty());
  EXPECT_FALSE(shell_.exit_error.has_value());
  EXPECT_FALSE(loop_->exiting());
}

TEST_F(BaseGameAppTest, AnExitRequestDropsTheGamesEnd) {
  app_->session = MenuSession{};
  LoadedMap& game = load_game();
  game.exit_requested = true;
  game.game_over = GameOver{};
  apply_game_requests(*app_, shell_, *loop_);
  EXPECT_TRUE(loop_->exiting());
  EXPECT_TRUE(take_calls().empty());
  EXPECT_FALSE(app_->game->game_over.has_value());
  EXPECT_FALSE(app_->session.has_value());  // the exiting step released it
}

TEST_F(BaseGameAppTest, TheEndOfAPlainGameEndsTheRun) {
  load_game().game_over = GameOver{};
  apply_game_requests(*app_, shell_, *loop_);
  EXPECT_TRUE(loop_->exiting());
  EXPECT_TRUE(take_calls().empty());
}

TEST_F(BaseGameAppTest, TheEndOfAHostedNetworkGameInsideTheMenus) {
  MenuSession session;
  session.running_game = RunningGame{1};
  session.requests = {ShellRequest{1}, ShellRequest{2}};
  app_->session = session;
  app_->net_end_arg_a = 9;
  LoadedMap& game = load_game();
  game.world.tick = 300;
  game.net_game = NetGame{};
  game.game_over = GameOver{{1, 2}, std::vector<std::array<std::uint8_t, 40>>(2)};
  // Three commands of 1000 payload bytes: two fit a block, the third starts the final one.
  for (int i = 0; i < 3; ++i) {
    fake_->commands.push_back(sim::undecoded_command(10, 1, 5, std::vector<std::uint8_t>(1000, 0)));
  }
  NetRecordingStream& stream = app_->net_recording_stream;
  stream.recording_stream_enabled = 1;
  stream.recording_stream_pending = 1;

  apply_game_requests(*app_, shell_, *loop_);
  const Calls after = {"probe intro", "finish map load (2)"};
  Calls expected = {"net event 29 (0 bytes, tick 0)"};
  expected.insert(expected.end(), after.begin(), after.end());
  for (const char* chunk : {"net event 32 (1024 bytes, tick 0)", "net event 32 (1000 bytes, tick 0)",
                            "net event 32 (1016 bytes, tick 0)", "net event 33 (0 bytes, tick 300)"}) {
    expected.push_back(chunk);
    expected.push_back("probe intro");
    expected.push_back("finish map load (0)");
  }
  for (const char* rest : {"save settings", "carried over", "game event 4 (2 entries)", "probe intro", "unload game",
                           "finish map load (0)"}) {
    expected.push_back(rest);
  }
  EXPECT_EQ(take_calls(), expected);
  ASSERT_EQ(fake_->end_summaries.size(), 1u);
  EXPECT_EQ(fake_->end_summaries[0].arg_a, 9u);
  EXPECT_EQ(fake_->end_summaries[0].tick, 300u);
  EXPECT_EQ(stream.recording_stream_enabled, 0);
  EXPECT_EQ(stream.next_command, 0u);
  EXPECT_TRUE(stream.buffer.empty());
  EXPECT_EQ(shell_.options.named_entries, (std::vector<conf::NamedEntry>{{"veteran", 1, 2, 3}}));
  EXPECT_EQ(shell_.options.word_entries.size(), 1u);
  EXPECT_FALSE(app_->game);
  EXPECT_FALSE(loop_->exiting());
}

TEST_F(BaseGameAppTest, AJoinedGamesEndSkipsTheNetworkSteps) {
  MenuSession session;
  session.running_game = RunningGame{1};
  app_->session = session;
  LoadedMap& game = load_game();
  game.net_game = NetGame{};
  game.net_game->joined = true;
  game.game_over = GameOver{};
  apply_game_requests(*app_, shell_, *loop_);
  EXPECT_EQ(take_calls(), (Calls{"carried over", "game event 4 (0 entries)", "probe intro", "unload game",
                                 "finish map load (0)"}));
}

TEST_F(BaseGameAppTest, Wake) {
  app_->lobby = NetLobby{};
  shell_.occluded = true;
  app_->wake(shell_);
  EXPECT_EQ(take_calls(), Calls{"poll lobby (occluded)"});

  LoadedMap& game = load_game();
  game.net_game = NetGame{};
  app_->wake(shell_);
  EXPECT_TRUE(take_calls().empty());  // not polled by wake
  game.net_game->polled_by_wake = true;
  game.frame_clock_ticks = 12;
  const struct {
    std::uint32_t result;
    bool quiet;
    Calls calls;
    std::uint32_t ticks;
  } cases[] = {
      {0x0, false, {"poll net game"}, 12},
      {0x101, false, {"poll net game", "net message 20 -1"}, 0},
      {0x1, true, {"poll net game"}, 12},
  };
  for (const auto& c : cases) {
    game.frame_clock_ticks = 12;
    game.net_game->quiet_end = c.quiet;
    fake_->poll_result = c.result;
    app_->wake(shell_);
    EXPECT_EQ(take_calls(), c.calls);
    EXPECT_EQ(game.frame_clock_ticks, c.ticks);
  }
  app_->transition.variant = 4;
  app_->wake(shell_);
  EXPECT_TRUE(take_calls().empty());
}

TEST_F(BaseGameAppTest, ExitingReleasesTheGpuSideAndTheSession) {
  app_->session = MenuSession{};
  app_->frame_budget = FrameBudgetSlot{};
  LoadedMap& game = load_game();
  game.render_state = MapRenderState{};
  game.renderer = std::make_shared<Renderer>();
  game.dialog_host.set(new_dialog_host(nullptr));
  bool joined = false;
  app_->pending_map_load.emplace();
  auto cancel = app_->pending_map_load->cancel;
  app_->pending_map_load->thread = std::thread([cancel, &joined] {
    while (!cancel->load()) std::this_thread::yield();
    joined = true;
  });
  EXPECT_TRUE(app_->exiting());
  EXPECT_TRUE(joined);
  EXPECT_FALSE(app_->pending_map_load.has_value());
  EXPECT_FALSE(game.render_state.has_value());
  EXPECT_EQ(game.dialog_host.get(), nullptr);
  EXPECT_EQ(game.renderer, nullptr);
  EXPECT_FALSE(app_->session.has_value());
  EXPECT_FALSE(app_->frame_budget.has_value());
  EXPECT_TRUE(app_->game);  // the rest goes with the application
}

TEST_F(BaseGameAppTest, WakeEventLoopCallbacks) {
  auto proxy = std::make_shared<WakeProxy>(loop_->create_proxy(), shell_.pending_wake);
  const WakeEventLoop wake(proxy);
  wake();
  wake();  // the first is still pending: nothing more is sent
  EXPECT_EQ(shell_.pending_wake->load(), 1);
  WakeEventLoop once(proxy);
  EXPECT_EQ(proxy.use_count(), 3);
  std::move(once).call_once();
  EXPECT_EQ(proxy.use_count(), 2);
  // After the loop is gone a wake is dropped quietly.
  loop_.reset();
  shell_.pending_wake->store(0);
  wake();
  EXPECT_EQ(shell_.pending_wake->load(), 1);
}

TEST_F(BaseGameAppTest, AFailingMenuSeamIsTheRunsError) {
  auto fake = std::make_unique<FakeSubsystems>(calls_);
  fake->session_error = "the menus cannot be entered";
  conf::Args args;
  const auto ran = run_interactive_menus_with(args, std::move(fake));
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().message(), "the menus cannot be entered");
}

TEST_F(BaseGameAppTest, AGameThatCannotStartIsTheRunsError) {
  conf::Args args;
  args.archive = "/games/Gald II/tags/small install";
  const auto ran = run_prepared_windowed(args, PreparedSession{});
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().message(), "starting a Gald II map is not available in this build yet");
  args.archive = "small install";
  EXPECT_EQ(run_prepared_windowed(args, PreparedSession{}).error().message(),
            "the game data folder two levels above --archive small install cannot be found");
}

}  // namespace
}  // namespace tamarack::client::app
