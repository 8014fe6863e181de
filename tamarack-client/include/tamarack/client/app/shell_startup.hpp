#pragma once
// The window start-ups of the first and third games: each takes what the game's front end
// prepared, creates the event loop, builds the game's application, puts it into the window shell
// and runs the loop until the window closes, then releases everything and returns the run's
// result. The builders come from the games' front ends, with their start records inside.

#include <functional>
#include <memory>
#include <optional>

#include "tamarack/client/app/runs.hpp"
#include "tamarack/client/app/shell.hpp"
#include "tamarack/client/app/shell_frame.hpp"
#include "tamarack/client/audio_out.hpp"

namespace tamarack::client::app {

// The interface and sound options every start-up assembles; each builder takes what it needs.
struct SceneStartOptions {
  std::optional<conf::MenuArt> menu_art;
  conf::ScaleFilter interface_filter = conf::ScaleFilter::Sharp;
  conf::CutsceneFilter cutscene_filter = conf::CutsceneFilter::Fsr1;
  // A handle on the shell's audio output while one is open, with its master volume beside it.
  std::optional<SoundHandle> audio;
  float master_volume = 1.0f;
  conf::Bindings key_bindings;
  // A copy of the options; the first game's menus read the shell's own instead.
  std::optional<conf::Args> options;
};

// The options over the interface settings: --menu-art, --ui-filter (else lanczos2 only when the
// settings' menu filter is lanczos2, else sharp) and --cutscene-filter win.
SceneStartOptions scene_start_options(const ShellApp& shell, const InterfaceSettings& interface, bool copy_options);

// Builds the game's scene from the start options, the shell state and the game's key bindings;
// the start record lives in the builder and is released with it.
using SceneBuilder = std::function<ClientResult<std::unique_ptr<ShellScene>>(
    const SceneStartOptions& options, const ShellApp& shell, const conf::Bindings& game_bindings)>;

// Tests: the interface settings in place of the settings file's.
struct SceneStartHooks {
  std::function<InterfaceSettings(const ShellApp&)> interface_settings;
};

// The third game: a game the options name (its recordings go to <user data>/g3-recordings), a
// network game that has started, and the menus with the network lobby.
ClientResult<void> run_g3_game_window(std::unique_ptr<ShellApp> shell, conf::Bindings game_bindings,
                                      SceneBuilder start_g3_game, const SceneStartHooks& hooks = {});
ClientResult<void> run_g3_net_game_window(std::unique_ptr<ShellApp> shell, conf::Bindings game_bindings,
                                          SceneBuilder start_g3_net_game, const SceneStartHooks& hooks = {});
ClientResult<void> run_g3_menu_window(std::unique_ptr<ShellApp> shell, conf::Bindings game_bindings,
                                      SceneBuilder new_g3_net_app, const SceneStartHooks& hooks = {});
// The first game: its menus, a film, or the network game handed over, which `kel_start_net_game`
// starts in the built application. No options copy is made.
ClientResult<void> run_kel_window(std::unique_ptr<ShellApp> shell, conf::Bindings game_bindings,
                                  SceneBuilder kel_menus_run, std::function<void(ShellScene&)> kel_start_net_game = {},
                                  const SceneStartHooks& hooks = {});

}  // namespace tamarack::client::app
