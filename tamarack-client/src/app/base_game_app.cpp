#include "tamarack/client/app/base_game_app.hpp"

#include <fmt/format.h>

#include "tamarack/client/app/dialog_host.hpp"
#include "tamarack/client/app/rebuild_test.hpp"
#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/client/ui_scale.hpp"

namespace tamarack::client::app {
namespace {

using EventKind = platform::WindowEvent::Kind;
using namespace std::chrono_literals;

bool inside_panel(const PanelRect& rect, const LogicalPoint& point) {
  return rect.x <= point.x && point.x - rect.x < rect.width && rect.y <= point.y && point.y - rect.y < rect.height;
}

// A cursor move with its position in interface units.
platform::WindowEvent in_interface_units(const platform::WindowEvent& event, const UiScale& scale) {
  if (event.kind != EventKind::CursorMoved) return event;
  platform::WindowEvent moved = event;
  const LogicalPoint point = ui_point_to_logical(scale, event.x, event.y);
  moved.x = static_cast<float>(point.x);
  moved.y = static_cast<float>(point.y);
  return moved;
}

void restart_frame_clock(LoadedMap& game) {
  game.frame_clock = Clock::now();
  game.frame_clock_ticks = 0;
}

// The three steps after every session event of a game's end.
void after_session_event(BaseGameApp& app, ShellApp& shell, platform::EventLoop& loop) {
  if (!app.session) return;
  app.session->changed = true;
  app.subsystems().probe_intro_film(*app.session);
  std::vector<ShellRequest> requests = std::exchange(app.session->requests, {});
  app.subsystems().finish_map_load(app, shell, std::move(requests), loop);
}

void deliver_to_session(BaseGameApp& app, ShellApp& shell, platform::EventLoop& loop, const NetEvent& event) {
  if (!app.session) return;
  app.subsystems().deliver_net_event(*app.session, event);
  after_session_event(app, shell, loop);
}

// Step 6 of a game's end inside the menus: the hosted network game's end record and the rest of
// its recording stream go to the session.
void end_hosted_net_game(BaseGameApp& app, ShellApp& shell, platform::EventLoop& loop) {
  LoadedMap& game = *app.game;
  std::optional<std::span<const std::uint8_t>> description;
  if (game.net_game->description) description = std::span<const std::uint8_t>(*game.net_game->description);
  NetEvent end{kNetEventEnd, std::nullopt, {}, 0};
  end.end = net_end_summary(app.net_end_arg_a, app.subsystems().take_end_results(game.world), game.world.tick,
                            description, app.net_end_arg_b);
  deliver_to_session(app, shell, loop, end);

  NetRecordingStream& stream = app.net_recording_stream;
  if (stream.recording_stream_enabled != 0 && app.game) {
    const std::uint32_t tick = app.game->world.tick;
    const bool pending = stream.recording_stream_pending != 0;
    std::vector<StreamChunk> chunks;
    if (pending) {
      const auto commands = app.subsystems().executed_commands(app.game->world);
      chunks = recording_stream_collect(stream, commands, commands.size());
      recording_stream_close_block(stream, chunks, 1);
    }
    stream.buffer.clear();
    stream.next_command = 0;
    stream.buffered_commands = 0;
    stream.recording_stream_enabled = 0;
    stream.recording_stream_pending = 0;
    for (StreamChunk& chunk : chunks) deliver_to_session(app, shell, loop, NetEvent{kNetEventStreamChunk, std::nullopt, std::move(chunk), 0});
    if (pending) deliver_to_session(app, shell, loop, NetEvent{kNetEventStreamTick, std::nullopt, {}, tick});
  }
  app.subsystems().save_settings_and_reload_plugins(app, shell, loop);
}

ClientError not_built_yet(std::string_view what) { return ClientError(fmt::format("{} is not available in this build yet", what)); }

// Runs the window loop over the shell and gives the run's result: the shell's exit error when it
// has one.
ClientResult<void> run_base_game_loop(std::unique_ptr<ShellApp> shell) {
  auto loop = platform::EventLoop::create();
  if (!loop) return std::unexpected(ClientError(loop.error()));
  auto ran = run_window_app(*loop, std::move(shell));
  if (!ran) return std::unexpected(ClientError(ran.error()));
  if ((*ran)->exit_error) return std::unexpected(*std::exchange((*ran)->exit_error, std::nullopt));
  return {};
}

}  // namespace

// ---- the subsystems' operations until they land ----

ClientResult<MenuSession> GameSubsystems::session_script_run(const conf::Args& /*args*/, BaseGameApp& /*app*/,
                                                             std::optional<SoundHandle> /*sound*/) {
  // The session storage builds the menus; until then the session has no stage and no dialog.
  return MenuSession{};
}

void GameSubsystems::update_frame(BaseGameApp& /*app*/, ShellApp& shell, platform::EventLoop& /*loop*/, bool redraw) {
  // The shell flow draws the menus; until then a menu frame is black.
  if (redraw) present_black_frame(shell, "Menu Frame");
}

std::chrono::nanoseconds GameSubsystems::unload_game(BaseGameApp& app, ShellApp& shell) {
  // The shell flow adds the network and sound steps to this.
  if (!app.game) return std::chrono::nanoseconds{0};
  const auto start = Clock::now();
  std::unique_ptr<LoadedMap> game = std::move(app.game);
  if (app.session) crash_report::telemetry_enter_menu("gald2");
  if (shell.gpu) shell.gpu->device.poll(true);
  shell.ui_scale = game->ui_scale_setting;
  (void)finish_game_recording(*game);
  if (shell.window) set_window_title(*shell.window, kBaseGameTitle);
  game.reset();
  if (shell.gpu) shell.gpu->device.poll(true);
  return Clock::now() - start;
}

ClientResult<void> GameSubsystems::build_game(BaseGameApp& /*app*/, ShellApp& /*shell*/, PreparedSession /*prepared*/) {
  // Map loading builds the loaded map.
  return std::unexpected(not_built_yet("starting a Gald II map"));
}

ClientResult<void> GameSubsystems::rebuild_test_step(BaseGameApp& app, ShellApp& shell, platform::EventLoop& /*loop*/) {
  RebuildTestHooks hooks;
  return app::rebuild_test_step(app, shell, hooks);
}

void GameSubsystems::attach_window(BaseGameApp& app, const std::shared_ptr<platform::Window>& window, float cursor_x,
                                   float cursor_y, bool focused) {
  if (!app.game) return;
  LoadedMap& game = *app.game;
  game.window = window;
  game.cursor_x = cursor_x;
  game.cursor_y = cursor_y;
  game.focused = focused;
  const platform::PhysicalSize size = window ? window->inner_size() : platform::PhysicalSize{1, 1};
  game.ui_scale = compute_ui_scale(game.ui_scale_setting, size.width, size.height);
}

void GameSubsystems::note_window_size(BaseGameApp& app, std::uint32_t width, std::uint32_t height) {
  if (!app.game) return;
  app.game->ui_scale = compute_ui_scale(app.game->ui_scale_setting, std::max<std::uint32_t>(width, 1),
                                        std::max<std::uint32_t>(height, 1));
}

// ---- the application ----

BaseGameApp::BaseGameApp(std::unique_ptr<GameSubsystems> subsystems) : subsystems_(std::move(subsystems)) {
  created_at = Clock::now();
  menu_clock = created_at;
}

BaseGameApp::~BaseGameApp() {
  if (pending_map_load) {
    pending_map_load->cancel->store(true);
    if (pending_map_load->thread.joinable()) pending_map_load->thread.join();
  }
  game.reset();
}

std::optional<std::string> BaseGameApp::window_title() {
  if (game) {
    if (game->film_replay) return fmt::format("{} - {} - tick {}", kBaseGameTitle, game->map_name, game->world.tick);
    return fmt::format("{} - {}", kBaseGameTitle, game->map_name);
  }
  if (!session && !rebuild_meshes) return std::nullopt;
  return std::string(kBaseGameTitle);
}

void BaseGameApp::on_exit_request() {
  if (game) (void)finish_game_recording(*game);
}

void BaseGameApp::window_created(ShellApp& shell, const std::shared_ptr<platform::Window>& window) {
  if (game) subsystems_->attach_window(*this, window, shell.cursor_x, shell.cursor_y, shell.focused);
}

void BaseGameApp::gpu_ready(ShellApp& shell, bool reset_clock) {
  if (!game || !shell.gpu) return;
  subsystems_->set_up_map_assets(*this, shell);
  if (reset_clock && game) restart_frame_clock(*game);
}

void BaseGameApp::resized(ShellApp& shell, std::uint32_t width, std::uint32_t height) {
  if (game) subsystems_->note_window_size(*this, width, height);
  resize_surface(shell, width, height);
  if (game) subsystems_->resize_render_targets(*this, width, height);
}

void BaseGameApp::window_event(ShellApp& shell, platform::EventLoop& loop, const platform::WindowEvent& event) {
  switch (event.kind) {
    case EventKind::Resized:
      resized(shell, event.width, event.height);
      shell_configure_surface(shell);
      return;
    case EventKind::CloseRequested:
      request_exit(shell, loop);
      return;
    case EventKind::RedrawRequested: {
      const auto now = Clock::now();
      if (shell.frame_pacer.report_start && now >= *shell.frame_pacer.report_start) ++shell.frame_pacer.frames_counted;
      if (session) {
        subsystems_->update_frame(*this, shell, loop, true);
      } else if (game) {
        const std::uint8_t budget = subsystems_->frame_budget_overlay_step(*this, shell);
        subsystems_->dispatch_app_event(*this, shell, budget);
      }
      return;
    }
    default:
      break;
  }
  route_event(shell, event);
  apply_game_requests(*this, shell, loop);
}

void BaseGameApp::route_event(ShellApp& shell, const platform::WindowEvent& event) {
  const auto to_game = [&](const platform::WindowEvent& e) {
    if (game) subsystems_->handle_window_event(*this, e);
  };
  if (!session) {
    to_game(event);
    return;
  }
  MenuSession& menus = *session;
  const std::uint32_t modifiers = modifier_bits(shell.modifiers);
  const StageView view = subsystems_->stage_view(menus);
  const bool in_game = view.kind == StageView::Kind::InGame;
  const bool panel_state = in_game && view.in_game_state == kPanelState;
  const UiScale scale = game ? game->ui_scale : UiScale{};

  if (!menus.pending_dialog && panel_state && menus.panel_rect) {
    const bool in_panel = inside_panel(*menus.panel_rect, ui_point_to_logical(scale, shell.cursor_x, shell.cursor_y));
    const auto to_session = [&](const platform::WindowEvent& e) {
      subsystems_->route_input_to_dialogs(menus, e, modifiers);
    };
    switch (event.kind) {
      case EventKind::CursorMoved:
      case EventKind::CursorEntered:
      case EventKind::CursorLeft:
        to_session(in_interface_units(event, scale));
        to_game(event);
        return;
      case EventKind::MouseWheel:
        if (in_panel) {
          to_session(event);
        } else {
          to_game(event);
        }
        return;
      case EventKind::MouseInput: {
        if (game && game->right_button_to_game && event.button == 3) {
          to_game(event);
          return;
        }
        bool session_takes = false;
        if (event.flag) {
          session_takes = in_panel || overlay_capture;
          if (in_panel) overlay_capture = true;
        } else {
          session_takes = std::exchange(overlay_capture, false);
        }
        if (session_takes) {
          to_session(event);
        } else {
          to_game(event);
        }
        return;
      }
      default:
        to_game(event);
        return;
    }
  }

  const bool overlay = subsystems_->overlay_view(menus);
  if (!overlay && ((in_game && !view.in_game_state) || (!menus.pending_dialog && panel_state))) {
    to_game(event);
    return;
  }
  if (in_game && game) {
    subsystems_->route_input_to_dialogs(menus, in_interface_units(event, scale), modifiers);
    subsystems_->game_keys_under_dialog(*this, event, modifiers);
    if (event.kind == EventKind::Occluded) to_game(event);
    return;
  }
  subsystems_->route_input_to_dialogs(menus, event, modifiers);
}

void BaseGameApp::about_to_wait(ShellApp& shell, platform::EventLoop& loop) {
  install_wake_proxies(*this, shell);
  if (rebuild_meshes && shell.gpu) {
    if (auto stepped = subsystems_->rebuild_test_step(*this, shell, loop); !stepped) {
      shell.exit_error = stepped.error();
      request_exit(shell, loop);
    }
  }
  if (check_exit(shell, loop)) return;
  bool handled = false;
  if (game && stepping_allowed()) {
    if (subsystems_->game_wait_step(*this, loop)) schedule_redraw(shell, loop);
    handled = true;
  }
  if (session) {
    if (shell.occluded) {
      if (!handled) {
        const bool slow = !lobby || (shell.wake_proxy && lobby->joined);
        loop.set_control_flow(platform::ControlFlow::WaitUntil, Clock::now() + (slow ? 100ms : 5ms));
      }
      subsystems_->update_frame(*this, shell, loop, false);
    } else if (!handled) {
      schedule_redraw(shell, loop);
    }
  }
  apply_game_requests(*this, shell, loop);
}

void BaseGameApp::wake(ShellApp& shell) {
  if (game && game->net_game) {
    if (!stepping_allowed() || !game->net_game->polled_by_wake) return;
    const std::uint32_t result = subsystems_->poll_net_game(*this);
    if (!game) return;
    if ((result & 0x100) != 0) restart_frame_clock(*game);
    if ((result & 0x1) != 0 && game->net_game && !game->net_game->quiet_end) subsystems_->show_net_message(*this, 20, -1);
    return;
  }
  if (lobby) subsystems_->poll_net_lobby(*this, shell.occluded);
}

std::optional<std::uint32_t> BaseGameApp::current_tick() {
  if (!game) return std::nullopt;
  return game->world.tick;
}

bool BaseGameApp::exiting() {
  if (pending_map_load) {
    pending_map_load->cancel->store(true);
    if (pending_map_load->thread.joinable()) pending_map_load->thread.join();
    pending_map_load.reset();
  }
  if (game) {
    // Its GPU objects go before the shell drops the GPU context.
    release_map_render_state(game->render_state);
    game->dialog_host.set(std::nullopt);
    game->renderer.reset();
  }
  session.reset();
  frame_budget.reset();
  return true;
}

std::unique_ptr<BaseGameApp> new_base_game_app(std::unique_ptr<GameSubsystems> subsystems) {
  auto app = std::make_unique<BaseGameApp>(std::move(subsystems));
  app->subsystems().start_metaserver(app->metaserver);
  return app;
}

ClientResult<void> enter_main_menu(BaseGameApp& app, ShellApp& shell) {
  std::optional<SoundHandle> sound;
  if (shell.audio_output) sound = shell.audio_output->sound();
  auto built = app.subsystems().session_script_run(shell.options, app, sound);
  if (!built) return std::unexpected(built.error());
  if (!shell.options.metaserver_plugin) shell.options.metaserver_plugin = built->metaserver_plugin;
  if (!shell.window) shell.full_screen = built->full_screen;
  app.session = std::move(*built);
  crash_report::telemetry_enter_menu("gald2");
  return {};
}

void apply_game_requests(BaseGameApp& app, ShellApp& shell, platform::EventLoop& loop) {
  if (!app.game) return;
  LoadedMap& game = *app.game;
  shell.ui_scale = game.ui_scale_setting;
  const PendingResize resize = std::exchange(game.pending_resize, PendingResize{});
  const bool exit = std::exchange(game.exit_requested, false);
  std::optional<GameOver> over = std::exchange(game.game_over, std::nullopt);
  if (resize.pending) app.resized(shell, resize.width, resize.height);
  if (exit) {
    request_exit(shell, loop);
    return;
  }
  if (!over) return;
  if (!app.session) {
    request_exit(shell, loop);
    return;
  }
  const MenuSession& menus = *app.session;
  if (menus.running_game && menus.running_game->state != 2 && game.net_game && !game.net_game->joined) {
    end_hosted_net_game(app, shell, loop);
  }
  if (app.game) {
    auto [named, words] = app.subsystems().take_carried_over(app.game->world);
    shell.options.named_entries = std::move(named);
    shell.options.word_entries = std::move(words);
  }
  if (!app.session) return;
  app.subsystems().handle_game_event(*app.session, kGameEventGameOver, *over);
  app.session->changed = true;
  app.subsystems().probe_intro_film(*app.session);
  std::vector<ShellRequest> requests = std::exchange(app.session->requests, {});
  app.subsystems().unload_game(app, shell);
  app.subsystems().finish_map_load(app, shell, std::move(requests), loop);
}

void install_wake_proxies(BaseGameApp& app, ShellApp& shell) {
  if (!shell.wake_proxy) return;
  if (!app.metaserver_waker_installed) {
    app.subsystems().install_waker(app.metaserver, shell.wake_proxy);
    app.metaserver_waker_installed = true;
    app.metaserver.waker_installed = true;
  }
  if (app.lobby && !app.lobby->waker_installed) {
    app.subsystems().install_waker(*app.lobby, shell.wake_proxy);
    app.lobby->waker_installed = true;
  }
  if (app.game && app.game->net_game && !app.game->net_game->waker_installed) {
    app.subsystems().install_waker(*app.game->net_game, shell.wake_proxy);
    app.game->net_game->waker_installed = true;
  }
}

std::uint32_t modifier_bits(const platform::Modifiers& modifiers) {
  return (modifiers.shift ? 1u : 0u) | (modifiers.control ? 2u : 0u) | (modifiers.alt ? 4u : 0u) |
         (modifiers.super ? 8u : 0u);
}

// ---- the base game's windowed runs ----

ClientResult<void> run_interactive_menus_with(conf::Args args, std::unique_ptr<GameSubsystems> subsystems) {
  auto shell = std::make_unique<ShellApp>(shell_app_new(std::move(args)));
  auto app = new_base_game_app(std::move(subsystems));
  if (auto entered = enter_main_menu(*app, *shell); !entered) return entered;
  shell->application = std::move(app);
  return run_base_game_loop(std::move(shell));
}

ClientResult<void> run_game_windowed_with(conf::Args args, PreparedSession session,
                                          std::unique_ptr<GameSubsystems> subsystems) {
  auto shell = std::make_unique<ShellApp>(shell_app_new(std::move(args)));
  auto app = new_base_game_app(std::move(subsystems));
  auto host = build_dialog_host(shell->options);
  if (!host) return std::unexpected(host.error());
  if (auto built = app->subsystems().build_game(*app, *shell, std::move(session)); !built) return built;
  // The dialog host lives in the map's slot; without a map the run keeps it until the loop ends.
  std::optional<DialogHost> kept;
  if (app->game) {
    app->game->dialog_host.set(std::move(*host));
  } else {
    kept = std::move(*host);
  }
  shell->application = std::move(app);
  return run_base_game_loop(std::move(shell));
}

ClientResult<void> run_interactive_menus(conf::Args args) {
  return run_interactive_menus_with(std::move(args), std::make_unique<GameSubsystems>());
}

ClientResult<void> run_prepared_windowed(conf::Args args, PreparedSession session) {
  return run_game_windowed_with(std::move(args), std::move(session), std::make_unique<GameSubsystems>());
}

ClientResult<void> run_windowed(conf::Args args, PreparedSession session, NetGameRecord /*net_game*/) {
  // The network client hands its game to the map build; until then the run is the plain one.
  return run_game_windowed_with(std::move(args), std::move(session), std::make_unique<GameSubsystems>());
}

ClientResult<void> run_rebuild_test(conf::Args args) {
  auto shell = std::make_unique<ShellApp>(shell_app_new(args));
  auto app = new_base_game_app();
  app->rebuild_meshes = args.rebuild_first;
  app->rebuild_count = args.rebuild_count;
  app->rebuild_done = 0;
  shell->application = std::move(app);
  return run_base_game_loop(std::move(shell));
}

}  // namespace tamarack::client::app
