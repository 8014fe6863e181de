// How the window presents its frames, and the frame-budget measurement.

#include "option_set.hpp"

namespace tamarack::conf::option_set {

void declare_pacing_options(Declarations& out) {
  const std::vector<std::string> budget{"frame_budget"};
  out.push_back(value("frame_budget", "SECONDS", read_f32,
                      "Developer: turn vsync off, measure a whole frame by stage (sim, CPU build, GPU by pass from "
                      "timestamp queries, present) for this long after a 2 s warm-up, print average, 99th percentile "
                      "and maximum against the 4 ms budget, and quit. Windowed only. With --session the level or film "
                      "is measured inside the session, from BeginPlay"));
  out.push_back(choice<OnOff>(
      "vsync", kOnOffValues,
      "Wait for the display's refresh: on (AutoVsync) or off (Immediate, else Mailbox, else Fifo when the surface has "
      "neither). Without this option: vsync in the client settings file, else off, which suits a variable refresh "
      "rate display. --frame-budget is always off"));
  out.push_back(choice<OnOff>(
      "ten_bit", kOnOffValues,
      "Draw the window on a 10-bit surface (Rgb10a2Unorm) where the GPU and the display server offer one: on, or off "
      "for the 8-bit sRGB surface with the water's dither. Without this option: ten_bit in the client settings file, "
      "else on. The browser is always 8-bit"));
  out.push_back(choice<AutoOnOff>(
      "hdr", kAutoOnOffValues,
      "Output an scRGB HDR surface (Rgba16Float, pure Gamma 2.2) when Windows HDR is active: auto (follow the "
      "monitor's Windows HDR state), on (force HDR where offered), or off (always SDR). Without this option: hdr in "
      "the client settings file, else auto. Ignored on headless runs and in the browser"));
  out.push_back(value("fps_cap", "auto|N|off", own(parse_fps_cap_arg),
                      "Cap the window's frame rate: auto (the monitor's refresh rate less 1 (239 at 240 Hz), which "
                      "keeps a variable refresh rate display in its range; 240 when the rate is unknown), N frames a "
                      "second, or off (or 0). With vsync on, only a cap below the refresh rate counts. Without this "
                      "option: fps_cap in the client settings file, else auto. --frame-budget is uncapped"));
  out.push_back(hidden(value("fps_report", "SECONDS", read_f32, {})));
  out.push_back(hidden(value("hold_at_tick", "TICK", ranged<std::uint32_t>(), {})));
  out.push_back(hidden(value("skip_passes", "PASSES", read_text, {})));
  out.push_back(with_requires(value("frame_budget_tick", "TICK", ranged<std::uint32_t>(),
                                    "With --frame-budget: play the film at --game-speed to this tick, then measure at "
                                    "normal speed"),
                              budget));
  out.push_back(with_requires(value("frame_budget_scan", "TICKS", ranged<std::uint32_t>(),
                                    "With --frame-budget: instead of one table, print a line per this many game ticks "
                                    "(what is drawn, where the living units are, GPU, build and sim times), to find "
                                    "the heavy part of a film. Runs until stopped"),
                              budget));
  out.push_back(with_requires(flag("frame_budget_wait",
                                   "With --frame-budget: wait for the GPU after each submit and report the wait, a "
                                   "wall clock check of the timestamps. It serializes the frame, so its whole-frame "
                                   "figure isn't the real one"),
                              budget));
  OptionDecl overlay = choice<BudgetOverlay>(
      "frame_budget_overlay", kBudgetOverlayValues,
      "With --frame-budget: open this dialog over the game where the measuring starts, pressing a button in it every "
      "15 frames, and report its still and redrawn frames. Set the tick with --frame-budget-tick, and compare a run "
      "without this flag");
  overlay.value_name = "DIALOG";
  out.push_back(with_requires(std::move(overlay), budget));
  OptionDecl follow = value("frame_budget_follow", "UNIT", ranged<std::uint32_t>(),
                            "With --frame-budget (a test hook): hold the view centre on this unit each tick, and "
                            "where it fell after it dies, with the mouse and keys ignored, so that two runs compare. "
                            "Without a value it follows the dwarf 10084. TAMARACK_LOG=frame_budget_follow=info logs "
                            "the camera each tick");
  follow.kind = OptionKind::OptionalValue;
  follow.bare_value = "10084";
  out.push_back(with_requires(std::move(follow), budget));
}

}  // namespace tamarack::conf::option_set
