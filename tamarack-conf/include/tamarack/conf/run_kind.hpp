#pragma once
// What kind of run an options record asks for, as start-up, the run-mode dispatch and the crash
// reports decide it.

#include "tamarack/conf/options.hpp"

namespace tamarack::conf {

// A run without a window or the user: --headless, --screenshot, --capture-video,
// --export-menu-music or one of the four first-game sprite-cache switches.
bool is_headless_run(const Args& args);

// The interactive run with the game's own menus: --session; else none of --mesh, --play,
// --net-join, --net-host, --replay, --headless, --screenshot, --capture-video,
// --export-menu-music, the sprite-cache switches, --film-report and --frame-budget.
bool runs_menus(const Args& args);

}  // namespace tamarack::conf
