#include "tamarack/client/app/shell_startup.hpp"

#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/common/user_data_dir.hpp"

namespace tamarack::client::app {
namespace {

struct SceneRun {
  SceneGame game;
  bool copy_options = true;
  SceneBuilder build;
  std::function<void(ShellScene&)> extra_step;
};

ClientResult<void> run_scene_window(std::unique_ptr<ShellApp> shell, conf::Bindings game_bindings, SceneRun run,
                                    const SceneStartHooks& hooks) {
  auto loop = platform::EventLoop::create();
  if (!loop) return std::unexpected(ClientError(loop.error()));
  // Frames are paced by the shell's frame-rate cap, not by waiting for events.
  loop->set_control_flow(platform::ControlFlow::Poll);
  const InterfaceSettings interface = hooks.interface_settings ? hooks.interface_settings(*shell)
                                                               : load_interface_config(shell->options.conf, false);
  const SceneStartOptions options = scene_start_options(*shell, interface, run.copy_options);
  auto scene = run.build(options, *shell, game_bindings);
  // The start record goes with the builder, whatever the outcome.
  run.build = nullptr;
  if (!scene) return std::unexpected(scene.error());
  if (run.extra_step) run.extra_step(**scene);
  run.extra_step = nullptr;
  auto application = std::make_unique<SceneApp>(run.game, std::move(*scene));
  if (!shell->window) shell->full_screen = interface.fullscreen;
  shell->key_bindings = std::move(game_bindings);
  shell->application = std::move(application);

  auto ran = run_window_app(*loop, std::move(shell));
  if (!ran) return std::unexpected(ClientError(ran.error()));
  std::optional<ClientError> exit_error = std::exchange((*ran)->exit_error, std::nullopt);
  std::unique_ptr<GameApp> app = std::move((*ran)->application);
  ran->reset();
  app.reset();
  if (exit_error) return std::unexpected(std::move(*exit_error));
  return {};
}

// Where the third game's scene keeps its recordings, named as a crash report's film.
void set_g3_recordings_folder(ShellScene& scene) {
  const auto user_data = common::user_data_dir();
  if (!user_data) {
    crash_report::set_report_film(std::nullopt);
    scene.set_recordings_folder(std::nullopt);
    return;
  }
  const std::filesystem::path folder = *user_data / "g3-recordings";
  crash_report::set_report_film(folder / "Last Recording");
  scene.set_recordings_folder(folder);
}

}  // namespace

SceneStartOptions scene_start_options(const ShellApp& shell, const InterfaceSettings& interface, bool copy_options) {
  const conf::Args& args = shell.options;
  SceneStartOptions options;
  options.menu_art = args.menu_art ? args.menu_art : interface.menu_art;
  if (args.ui_filter) {
    options.interface_filter = *args.ui_filter;
  } else {
    options.interface_filter =
        interface.menu_filter == conf::ScaleFilter::Lanczos2 ? conf::ScaleFilter::Lanczos2 : conf::ScaleFilter::Sharp;
  }
  options.cutscene_filter = args.cutscene_filter.value_or(interface.cutscene_filter);
  if (shell.audio_output) {
    options.audio = shell.audio_output->sound();
    if (options.audio->stats) options.master_volume = options.audio->stats->master_volume.load();
  }
  options.key_bindings = shell.key_bindings;
  if (copy_options) options.options = args;
  return options;
}

ClientResult<void> run_g3_game_window(std::unique_ptr<ShellApp> shell, conf::Bindings game_bindings,
                                      SceneBuilder start_g3_game, const SceneStartHooks& hooks) {
  return run_scene_window(std::move(shell), std::move(game_bindings),
                          {SceneGame::G3Game, true, std::move(start_g3_game), &set_g3_recordings_folder}, hooks);
}

ClientResult<void> run_g3_net_game_window(std::unique_ptr<ShellApp> shell, conf::Bindings game_bindings,
                                          SceneBuilder start_g3_net_game, const SceneStartHooks& hooks) {
  return run_scene_window(std::move(shell), std::move(game_bindings),
                          {SceneGame::G3Game, true, std::move(start_g3_net_game), {}}, hooks);
}

ClientResult<void> run_g3_menu_window(std::unique_ptr<ShellApp> shell, conf::Bindings game_bindings,
                                      SceneBuilder new_g3_net_app, const SceneStartHooks& hooks) {
  return run_scene_window(std::move(shell), std::move(game_bindings),
                          {SceneGame::G3Net, true, std::move(new_g3_net_app), {}}, hooks);
}

ClientResult<void> run_kel_window(std::unique_ptr<ShellApp> shell, conf::Bindings game_bindings,
                                  SceneBuilder kel_menus_run, std::function<void(ShellScene&)> kel_start_net_game,
                                  const SceneStartHooks& hooks) {
  return run_scene_window(std::move(shell), std::move(game_bindings),
                          {SceneGame::Kel, false, std::move(kel_menus_run), std::move(kel_start_net_game)}, hooks);
}

}  // namespace tamarack::client::app
