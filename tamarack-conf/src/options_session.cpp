// Single-player runs shaped from the command line: sessions, scripted answers and endings, the
// rebuild soak, difficulty, input films, the seed and the ticks of a headless screenshot.

#include "option_set.hpp"

namespace tamarack::conf::option_set {

void declare_session_options(Declarations& out) {
  OptionDecl session = with_conflicts(
      flag("session",
           "With --play: run that level inside a session, as New Game with all levels open reaches it: Briefing, "
           "Loading, Playing, Postgame, then the menu. With --replay: play that film of the recordings folder from "
           "Saved Films, then its report and the menu (--film-report then holds at its end, as with --replay "
           "alone). The short way to reach a screen"),
      {"headless", "screenshot"});
  session.requires_one_of = "session_game";
  out.push_back(std::move(session));
  out.push_back(with_conflicts(value("force_end", "win|loss@TICK", own(parse_force_end_arg),
                                     "Test hook: call the sim's end_game at this tick of each game, as a scripted "
                                     "ending does: win@401 or loss@401"),
                               {"headless", "screenshot", "film_report", "frame_budget", "replay"}));
  out.push_back(with_conflicts(
      with_kind(value("session_script", "STEP,...", own(parse_session_script_step_arg),
                      "Test hook, in a session: answers given in order on the first screen that takes them. The menu: "
                      "tutorial, quit, intro (Replay Intro). The post-game screen and a film's report: menu; the "
                      "post-game screen also restart, next, skip. In play from a tick: pause@T, pause-restart@T, "
                      "pause-quit@T, pause-resume@T. Anywhere: fail-next-load"),
                OptionKind::SplitList),
      {"headless", "screenshot", "film_report", "frame_budget"}));
  out.push_back(with_conflicts(
      with_kind(
          value("rebuild_first", "MESH,...", read_text,
                "Test hook: before the run's own start, play these meshes in turn for 300 ticks each and drop "
                "them, --rebuild-count times in all, logging each cycle's memory, GPU and sound counts to stderr"),
          OptionKind::SplitList),
      {"headless", "screenshot", "session"}));
  out.push_back(with_default(
      value("rebuild_count", "N", ranged<std::uint32_t>(), "With --rebuild-first: how many maps to play and drop"),
      default_texts().rebuild_count));
  out.push_back(with_default(value("difficulty", "", ranged<std::int16_t>(0, 4),
                                   "With --play: 0 Timid, 1 Simple, 2 Normal, 3 Heroic, 4 Legendary (KEL's New Game "
                                   "lists the same five)"),
                             default_texts().difficulty));
  out.push_back(with_requires(value("input_film", "FILM", read_path,
                                    "Test hook: with --play, give this film's commands as the player's input, at their "
                                    "ticks"),
                              {"play"}));
  out.push_back(value("seed", "", ranged<std::uint32_t>(),
                      "Game seed (game parameters +0x18) of the -mesh game: the RNG starts at set_random_seed(seed), 0 "
                      "-> 0xfded. Default 0, the original engine's -mesh game; the 00tm visual-gate reference is seed "
                      "183968. Ignored with --replay (the film's seed)"));
  out.push_back(with_default(value("ticks", "", ranged<std::uint32_t>(),
                                   "Number of 30 Hz simulation ticks to run before capturing headless screenshot"),
                             default_texts().ticks));
}

}  // namespace tamarack::conf::option_set
