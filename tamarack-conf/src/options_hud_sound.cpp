// The interface state a headless render shows, interface preferences, renderer test hooks, the
// sound output and the settings file.

#include "option_set.hpp"

namespace tamarack::conf::option_set {
namespace {

void declare_hud_options(Declarations& out) {
  out.push_back(flag("caps_lock",
                     "Headless: the engine's Caps Lock key is down (SDL 1.2 lock state), showing the Caps Lock "
                     "option's overlays (Selection Boxes: every monster's frame and bar)"));
  out.push_back(flag("scores", "Headless: the score table is toggled on (Shift+F7), drawn with --hud"));
  out.push_back(flag("key_bindings",
                     "Headless: the Show Key Bindings key (F8) is held, so every key binding of the controls "
                     "(--conf's) shows over the frame, KEL 1.5's F8 list; drawn with --hud in Gald II"));
  out.push_back(
      flag("kel_selection_boxes", "Preference 'KEL Style Selection Boxes' (bit 0x10000): 2 px selection frames"));
  out.push_back(value("trigger_obmo", "INDEX", read_usize,
                      "Test hook (headless): trigger the mesh's obmo map action INDEX at the load through "
                      "tamarack-sim's own proc in a mesh-start world (mode 2), for maps whose load stops before its "
                      "update_map_actions (10la and 11an), to check the camera move"));
  out.push_back(value("projfx_log", "FILE", read_path,
                      "Test hook (headless): draw the objects and landscape stains of this trace of the original "
                      "engine instead of what the simulation reports, to check the renderer against states the "
                      "simulation does not reach"));
  out.push_back(value("particle_state", "", read_path,
                      "Headless: the map's particles as the reference engine held them in the captured frame, instead "
                      "of the client's own, whose positions come from a local random state of their own. A check of "
                      "the drawing."));
  out.push_back(flag("no_units", "Do not spawn the map's unit markers (as the unit-free reference screenshots)"));
  out.push_back(flag("hud",
                     "Headless: draw the HUD bars (status and control bar). The window always draws them; headless "
                     "renders leave them out unless asked, like the bar-free visual-gate reference"));
  out.push_back(with_leading_minus(with_kind(
      value("hud_click", "X,Y", read_text,
            "Headless with --hud: a left click (press and release) at pixel X,Y on the bars before rendering, or with "
            "TICK:X,Y in that tick's input poll (a control bar command runs in tick body T + 5, the engine's lead; on "
            "the overhead map the camera jumps, set_observer_location); repeatable, in order"),
      OptionKind::List)));
  out.push_back(with_leading_minus(
      value("hud_press", "X,Y", read_text,
            "Headless with --hud: the left button is held down at pixel X,Y (a held bar button draws pressed)")));
  out.push_back(with_kind(value("minimap_toggle", "", ranged<std::uint32_t>(),
                                "Headless with --hud: show or hide the overhead map (Tab) in the input poll of these "
                                "ticks"),
                          OptionKind::SplitList));
  out.push_back(
      flag("translucent_bars", "Preference 'translucent bars' (bit 9): the bars blend at transparency 0xb333"));
}

void declare_sound_and_settings_options(Declarations& out) {
  out.push_back(flag("mute", "Disable all audio output (no audio device is opened)"));
  out.push_back(value("master_volume", "", read_f32,
                      "Master volume multiplier (0.0 = silent, 1.0 = the games' own level). Without it, the settings "
                      "file's [sound] volume, else 1.0"));
  OptionDecl sound_3d = choice<OnOff>(
      "sound_3d", kOnOffValues,
      "3D spatial panning and Doppler across Gald II, KEL, and Gald III: on (or true, the default) or off (or false, "
      "2D software panning and disables reverb). Wins over [sound] sound_3d in the settings file",
      true_false_aliases());
  sound_3d.long_name = "3d-sound";
  out.push_back(std::move(sound_3d));
  out.push_back(choice<AutoOnOff>(
      "reverb", kAutoOnOffValues,
      "EAX reverb when 3D sound is on: auto (default: indoor/enclosed presets 1..=14, 21 only, keeping open/outdoor "
      "maps dry), on (full engine EAX reverb: Gald II falls back to PLAIN for unconfigured 0 maps, Gald III uses "
      "explicit 1..=21 including outdoor presets 15..=20), or off (dry with 3D panning). Wins over [sound] reverb in "
      "the settings file"));
  out.push_back(
      value("debug_sound", "", read_text, "Debug: play this decoded `soun` tag id (e.g. 03vd) once at startup"));
  out.push_back(value("conf", "FILE", read_path,
                      "The settings file: every table of tamarack.default.toml, merged over the shipped values, and "
                      "the [display] table's keys for the flags not given here. A bare name "
                      "(tamarack.modernretro.toml) is looked up in the config folder ($XDG_CONFIG_HOME/tamarack, else "
                      "~/.config/tamarack), a path with a folder used as it is; it must exist. Default: tamarack.toml "
                      "in the config folder, read in a window only (a headless run reads no file unless given this). "
                      "What the client saves (control bar, Ctrl +/- zoom, multiplayer name) goes to it"));
  out.push_back(value("write_default_conf", "FILE", read_path,
                      "Write the shipped settings, every table with its comments, to this path and exit"));
}

}  // namespace

void declare_hud_and_sound_options(Declarations& out) {
  declare_hud_options(out);
  declare_sound_and_settings_options(out);
}

}  // namespace tamarack::conf::option_set
