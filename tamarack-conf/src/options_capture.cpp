// Headless capture, test hooks of the windowless run, and how a run starts.

#include "option_set.hpp"

namespace tamarack::conf::option_set {

void declare_capture_options(Declarations& out) {
  out.push_back(value("unit_draw_log", "FILE", read_path,
                      "Test hook (headless): write every unit each frame draws, per render tick, one line per unit"));
  out.push_back(with_default(value("frame_fraction", "RATIO", read_f32,
                                   "Test hook (headless): draw the frame this part of a tick (0..=1) after the last "
                                   "tick. 0 is the first frame after a tick, the original engine's one frame per tick"),
                             default_texts().frame_fraction));
  out.push_back(value("screenshot", "", read_path, "Render offscreen and save frame to PNG image"));
  out.push_back(with_requires(value("capture_range", "START:END", own(parse_capture_range_arg),
                                    "Headless video capture: inclusive simulation tick range START:END to record"),
                              {"capture_video"}));
  out.push_back(with_default(value("capture_fps", "FPS", own(parse_capture_fps_arg),
                                   "Headless video capture frame rate (positive multiple of 30, e.g. 30, 60, 120)"),
                             default_texts().capture_fps));
  out.push_back(with_requires(value("capture_video", "OUT.mp4", read_path,
                                    "Headless video capture: encode raw RGBA8 frames via ffmpeg to OUT.mp4"),
                              {"capture_range"}));
  out.push_back(
      with_requires(value("capture_audio", "OUT.wav", read_path,
                          "Headless video capture: render deterministic 48 kHz stereo PCM WAV audio to OUT.wav"),
                    {"capture_video"}));
  out.push_back(value("export_menu_music", "OUT.wav", read_path,
                      "Headless: decode the selected game's menu music track to a 48 kHz stereo PCM WAV and exit"));
  out.push_back(with_default(value("music_index", "N", read_usize,
                                   "With --export-menu-music: zero-based index into the game's menu music track list"),
                             default_texts().music_index));
  out.push_back(value("film_report", "FILE", read_path,
                      "Write the sim's draws (`tick site seed`) to FILE and the end of the game to FILE with the "
                      "extension .end, to compare two runs. A window then holds at the map's end, with no fade, report "
                      "or exit"));
  out.push_back(with_default(
      value("game_speed", "SPEED", own(parse_game_speed_arg),
            "Starting game speed as a multiple of normal: 0 (stopped), 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16, 32 or 64, "
            "as F1 and F2 reach in a film. It isn't limited as the keys are. A window runs that many ticks per 30 Hz "
            "poll; a headless run still draws one frame a tick, and only its camera interpolation's clock follows"),
      "1"));
  out.push_back(flag("headless", "Run in headless mode without opening a desktop window"));
  out.push_back(with_conflicts(
      value("play", "MESH", read_text,
            "Play a solo mission on this mesh, as the shell's New Game starts it, e.g. cr01 for the map of that mesh. "
            "--seed is the game seed, by default the clock's. With --game kel always as --session does: New Game's "
            "route to the level (its mesh, e.g. 03di, or a piece of its name), then Briefing, Loading, Playing, "
            "Postgame"),
      {"replay"}));
}

}  // namespace tamarack::conf::option_set
