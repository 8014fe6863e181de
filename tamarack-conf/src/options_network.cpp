// Hosting and joining a network game from the command line, and the test aids of scripted
// network games.

#include "option_set.hpp"

namespace tamarack::conf::option_set {

void declare_network_options(Declarations& out) {
  out.push_back(with_conflicts(
      value("net_join", "HOST:PORT", read_text,
            "Join the TCP/IP game hosted at this address, ready, and play it when the host starts. The player's name, "
            "team and colours are the settings file's [net] table, or --net-name. With --headless it plays with no "
            "window"),
      {"replay", "play"}));
  out.push_back(with_conflicts(
      value("net_host", "PORT", ranged<std::uint16_t>(),
            "Host a TCP/IP game on this port (3453 is the engine's): the game of --net-description and --net-map, "
            "--net-game-type, --net-time-limit, --net-coop; start once --net-players are in and every joiner is ready, "
            "then play it in a window, or with --headless with none"),
      {"replay", "play", "net_join"}));
  out.push_back(with_requires(flag("net_coop",
                                   "--net-host's game is co-operative: game option 0x80 over --net-description's. "
                                   "Only a coop host's pause and speed keys pause and change the game's speed"),
                              {"net_host"}));
  out.push_back(with_requires(value("net_description", "FILE", read_path,
                                    "--net-host's game: a type-6 game description message as it travels, by default "
                                    "a new host's"),
                              {"net_host"}));
  out.push_back(with_requires(
      value("net_map", "MESH", read_text, "--net-host's map, the mesh tag's four characters, over --net-description's"),
      {"net_host"}));
  out.push_back(with_requires(value("net_game_type", "N", ranged<std::int16_t>(),
                                    "--net-host's game type (the description's), over --net-description's"),
                              {"net_host"}));
  out.push_back(with_requires(value("net_time_limit", "TICKS", ranged<std::int32_t>(),
                                    "--net-host's time limit in ticks (30 a second), over --net-description's"),
                              {"net_host"}));
  out.push_back(with_default(value("net_players", "N", read_usize,
                                   "--net-host starts once this many players (itself included) have joined and every "
                                   "joiner is ready"),
                             default_texts().net_players));
  out.push_back(with_default(
      value("net_start_after", "SECONDS", read_f64, "--net-host starts this long after every player is in and ready"),
      default_texts().net_start_after));
  out.push_back(
      value("net_password", "TEXT", read_text, "The game's password for --net-host, the one sent for --net-join"));
  out.push_back(value("net_name", "NAME", read_text, "The player's name in a network game, over the settings file's"));
  out.push_back(value("net_film", "PATH", read_path,
                      "Where a network game's film goes as well as the last recording (headless runs)"));

  // The test aids sit between --net-film and --net-timeout.
  out.push_back(value("net_orders", "FILM", read_path,
                      "A test aid, not a game feature: play FILM's orders in the --net-join or --net-host game, "
                      "re-timed and moved onto this game's units; its busiest player's are the joiner's, the next "
                      "one's the host's, and the other side's go to --net-orders-host for a peer running the original "
                      "engine"));
  out.push_back(with_requires(value("net_orders_host", "PATH", read_path,
                                    "A test aid: where --net-orders writes the other side's orders as they fall due "
                                    "(`tick kind payload-hex` lines)"),
                              {"net_orders"}));
  out.push_back(with_requires(value("net_load_save", "FILE", read_path,
                                    "--net-host's game is this saved game, restored for everyone as the engine's "
                                    "co-operative host restores a network save (`!ngp`'s saved game)"),
                              {"net_host"}));
  out.push_back(with_requires(value("net_save_at", "TICK", ranged<std::uint32_t>(),
                                    "A test aid: a headless co-operative host saves the game at TICK into --net-save"),
                              {"net_save"}));
  out.push_back(value("net_save", "FILE", read_path, "Where --net-save-at's saved game goes"));
  out.push_back(value("net_detach_at", "TICK", ranged<std::uint32_t>(),
                      "A test aid: a headless network game's player gives every unit it owns to its teammate at TICK, "
                      "as the Detach Units key does (DETACH)"));
  out.push_back(value("net_script_every", "TICKS", ranged<std::uint32_t>(),
                      "A test aid: a headless KEL network game's player (--game kel) orders its own units every TICKS "
                      "ticks: at the nearest monsters of the other teams (the target command), or, with none left, a "
                      "move to the middle of the map"));
  out.push_back(value("net_leave_at", "TICK", ranged<std::uint32_t>(),
                      "A test aid: a headless KEL network game's player (--game kel) leaves the game at TICK, as "
                      "quitting it does: the host drops it (DROP_PLAYER) for the others"));
  out.push_back(with_default(value("net_timeout", "SECONDS", read_f64,
                                   "A --net-join or --net-host run gives up after this long in the pregame, and a "
                                   "headless one after this long in all"),
                             default_texts().net_timeout));
}

}  // namespace tamarack::conf::option_set
