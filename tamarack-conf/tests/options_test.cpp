// Command lines through the start-up entry points: the record of defaults, each reader's accepted
// forms and refusals as the parser shows them, repetition, splitting, relations, help and version.

#include "tamarack/conf/options.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tamarack/common/data_dirs.hpp"

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::expected<Args, CliError> parse(const Strings& options) {
  Strings args{"tamarack"};
  args.insert(args.end(), options.begin(), options.end());
  return args_parse_at_start_alt(args);
}

Args parsed(const Strings& args) {
  auto result = parse(args);
  EXPECT_TRUE(result) << fmt::format("{}", fmt::join(args, " ")) << "\n" << (result ? "" : result.error().text);
  return result ? *result : Args{};
}

CliError refused(const Strings& args) {
  auto result = parse(args);
  EXPECT_FALSE(result) << fmt::format("{}", fmt::join(args, " "));
  return result ? CliError{} : result.error();
}

std::string usage_error(std::string_view message) {
  return fmt::format("error: {}\n\nUsage: tamarack [OPTIONS]\n\nFor more information, try '--help'.\n", message);
}

TEST(Options, OnlyTheProgramNameGivesTheRecordOfDefaults) {
  Args expected;
  expected.archive = common::gald2_data_dir() / "tags" / "small install";
  const Args args = parsed({});
  EXPECT_EQ(args, expected);
  // The defaults the record spells out, read from their texts.
  EXPECT_EQ(args.frame_fraction, 0.0f);
  EXPECT_EQ(args.capture_fps, 60u);
  EXPECT_EQ(args.music_index, 0u);
  EXPECT_EQ(args.game_speed, 5);
  EXPECT_EQ(args.net_players, 2u);
  EXPECT_EQ(args.net_start_after, 3.0);
  EXPECT_EQ(args.net_timeout, 600.0);
  EXPECT_EQ(args.rebuild_count, 1u);
  EXPECT_EQ(args.difficulty, 0);
  EXPECT_EQ(args.ticks, 0u);
  EXPECT_EQ(args.resolution_scale, 1.0f);
  EXPECT_EQ(args.sampling, SamplingMode::Software);
  EXPECT_EQ(args.formation_addon, AddonChoice{});
  EXPECT_EQ(args.width, 1280u);
  EXPECT_EQ(args.height, 720u);
  EXPECT_EQ(args.band_drag_ticks, 10u);
  EXPECT_FALSE(args.band_drag || args.select_ids || args.place_unit || args.hover || args.observer);
  EXPECT_TRUE(args.named_entries.empty() && args.word_entries.empty() && !args.optional_word);
  EXPECT_EQ(args_parse_at_start(std::span<const std::string>()), expected);
}

// One command line and what it must set.
struct Accepted {
  Strings args;
  std::function<bool(const Args&)> holds;
};

TEST(Options, AcceptedFormsLandInTheirFields) {
  using SK = SessionScriptStep::Kind;
  const Accepted cases[] = {
      {{"-a", "/d/small install"}, [](const Args& a) { return a.archive == "/d/small install"; }},
      {{"-a/x"}, [](const Args& a) { return a.archive == "/x"; }},
      {{"-a=/x"}, [](const Args& a) { return a.archive == "/x"; }},
      {{"--archive=/y"}, [](const Args& a) { return a.archive == "/y"; }},
      {{"-m", "00tm"}, [](const Args& a) { return a.mesh == "00tm"; }},
      {{"-m84fd"}, [](const Args& a) { return a.mesh == "84fd"; }},
      {{"--game", "KEL"}, [](const Args& a) { return a.game == common::GameKind::Kel; }},
      {{"--game", "Gald II"}, [](const Args& a) { return a.game == common::GameKind::Gald2; }},
      {{"--kel-15-wire", "--g3-local"}, [](const Args& a) { return a.kel_15_wire && a.g3_local; }},
      {{"--game-speed", "16x"}, [](const Args& a) { return a.game_speed == 9; }},
      {{"--game-speed", "1/16"}, [](const Args& a) { return a.game_speed == 1; }},
      {{"--frame-fraction", "0.5"}, [](const Args& a) { return a.frame_fraction == 0.5f; }},
      {{"--music-index", "+5"}, [](const Args& a) { return a.music_index == 5; }},
      {{"--capture-fps", "120", "--capture-range", "0:0", "--capture-video", "v.mp4", "--capture-audio", "a.wav"},
       [](const Args& a) {
         return a.capture_fps == 120 && a.capture_range == TickRange{0, 0} && a.capture_video == "v.mp4" &&
                a.capture_audio == "a.wav";
       }},
      {{"--net-host", "+80", "--net-coop", "--net-map", "00tm", "--net-game-type=-1", "--net-time-limit=-30"},
       [](const Args& a) {
         return a.net_host == 80 && a.net_coop && a.net_map == "00tm" && a.net_game_type == -1 &&
                a.net_time_limit == -30;
       }},
      {{"--net-join", "3453"}, [](const Args& a) { return a.net_join == "3453"; }},
      {{"--net-players", "0", "--net-start-after", "2.5", "--net-timeout", "1e2"},
       [](const Args& a) { return a.net_players == 0 && a.net_start_after == 2.5 && a.net_timeout == 100.0; }},
      {{"--net-save-at", "900", "--net-save", "out.sav"},
       [](const Args& a) { return a.net_save_at == 900u && a.net_save == "out.sav"; }},
      {{"--net-detach-at", "+0"}, [](const Args& a) { return a.net_detach_at == 0u; }},
      {{"--session", "--play", "00tm"}, [](const Args& a) { return a.session && a.play == "00tm"; }},
      {{"--session", "--replay", "FILM"}, [](const Args& a) { return a.session && a.replay == "FILM"; }},
      {{"--force-end", "win@401", "--play", "00tm"},
       [](const Args& a) {
         return a.force_end == ForceEnd{true, 401};
       }},
      {{"--session-script", "tutorial", "--session-script", "menu,pause@300"},
       [](const Args& a) {
         return a.session_script == std::vector<SessionScriptStep>{{SK::Tutorial, 0}, {SK::Menu, 0}, {SK::Pause, 300}};
       }},
      {{"--rebuild-first", "00tm,01tm"},
       [](const Args& a) {
         return a.rebuild_first == Strings{"00tm", "01tm"} && a.rebuild_count == 1;
       }},
      {{"--difficulty", "4", "--seed", "183968", "--ticks", "+300"},
       [](const Args& a) { return a.difficulty == 4 && a.seed == 183968u && a.ticks == 300u; }},
      {{"--input-film", "f", "--play", "x"}, [](const Args& a) { return a.input_film == "f"; }},
      {{"--plugin", "Patch 1.8.5 Maps", "--plugin", "a,b"},
       [](const Args& a) {
         return a.plugin == Strings{"Patch 1.8.5 Maps", "a,b"};
       }},
      {{"--water-maps", "a,,b", "--water-maps", "c"},
       [](const Args& a) {
         return a.water_maps == Strings{"a", "", "b", "c"};
       }},
      {{"--water-maps="}, [](const Args& a) { return a.water_maps == Strings{""}; }},
      {{"--select-ids", "7,3", "--select-ids", "9"},
       [](const Args& a) {
         return a.select_ids == std::vector<std::uint32_t>{7, 3, 9};
       }},
      {{"--band-drag", "1,2,3,4"},
       [](const Args& a) {
         return a.band_drag == std::vector<float>{1, 2, 3, 4};
       }},
      {{"--observer", "1,2", "--observer", "3,4"},
       [](const Args& a) {
         return a.observer == std::vector<float>{1, 2, 3, 4};
       }},
      {{"--g3-ragdolls"}, [](const Args& a) { return a.g3_ragdolls == OnOff::On; }},
      {{"--g3-ragdolls", "false"}, [](const Args& a) { return a.g3_ragdolls == OnOff::Off; }},
      {{"--g3-ragdolls="}, [](const Args& a) { return a.g3_ragdolls == OnOff::On; }},
      {{"--g3-ragdolls", "--fog", "on"},
       [](const Args& a) { return a.g3_ragdolls == OnOff::On && a.fog == FogMode::On; }},
      {{"--3d-sound", "true"}, [](const Args& a) { return a.sound_3d == OnOff::On; }},
      {{"--frame-budget", "10", "--frame-budget-follow"},
       [](const Args& a) { return a.frame_budget == 10.0f && a.frame_budget_follow == 10084u; }},
      {{"--frame-budget", "10", "--frame-budget-follow", "77"},
       [](const Args& a) { return a.frame_budget_follow == 77u; }},
      {{"--frame-budget", "10", "--frame-budget-follow", "--vsync", "on"},
       [](const Args& a) { return a.frame_budget_follow == 10084u && a.vsync == OnOff::On; }},
      {{"--yaw", "-1.5", "--fog-base", "-2", "--fog-speed", "-0.5", "--zoom=-2"},
       [](const Args& a) { return a.yaw == -1.5f && a.fog_base == -2.0f && a.fog_speed == -0.5f && a.zoom == -2.0f; }},
      {{"--band-drag", "-5,10,200,300", "--hud-click", "-5,20", "--hud-press", "-1,-1"},
       [](const Args& a) {
         return a.band_drag == std::vector<float>{-5, 10, 200, 300} && a.hud_click == Strings{"-5,20"} &&
                a.hud_press == "-1,-1";
       }},
      {{"--fog-opacity=nan"}, [](const Args& a) { return a.fog_opacity && std::isnan(*a.fog_opacity); }},
      {{"--fog-color", "1,0.5,0", "--lighting-ambient-color", "0.25,0.32,0.45"},
       [](const Args& a) {
         return a.fog_color == Rgb{1.0f, 0.5f, 0.0f} && a.lighting_ambient_color == Rgb{0.25f, 0.32f, 0.45f};
       }},
      {{"--fog-coverage", "0", "--fog-softness", "1"},
       [](const Args& a) { return a.fog_coverage == 0.0f && a.fog_softness == 1.0f; }},
      {{"--metaserver-host", " h:1 ", "--metaserver-plugin", " x "},
       [](const Args& a) { return a.metaserver_host == "h:1" && a.metaserver_plugin == "x"; }},
      {{"--menu-art", "  stock"},
       [](const Args& a) {
         return a.menu_art == MenuArt{MenuArt::Kind::Plugin, "  stock"};
       }},
      {{"--formation-addon", " STOCK "},
       [](const Args& a) {
         return a.formation_addon == AddonChoice{AddonChoice::Kind::Stock, {}};
       }},
      {{"--cutscene-filter", "fsr1", "--selection", "kel", "--frame-budget", "1", "--frame-budget-overlay", "hints"},
       [](const Args& a) {
         return a.cutscene_filter == CutsceneFilter::Fsr1 && a.selection == SelectionStyle::Kel &&
                a.frame_budget_overlay == BudgetOverlay::Hints;
       }},
      {{"--fps-report", "2", "--hold-at-tick", "300", "--skip-passes", "x"},
       [](const Args& a) { return a.fps_report == 2.0f && a.hold_at_tick == 300u && a.skip_passes == "x"; }},
      {{"--width", "0", "--height", "4294967295", "--select-team", "255"},
       [](const Args& a) { return a.width == 0u && a.height == 4294967295u && a.select_team == 255; }},
      {{"--trigger-obmo", "+3", "--minimap-toggle", "30,60", "--minimap-toggle", "90"},
       [](const Args& a) {
         return a.trigger_obmo == 3u && a.minimap_toggle == std::vector<std::uint32_t>{30, 60, 90};
       }},
      {{"--move-click", "30:400,300", "--move-click", "60:world=1024,2048:shift"},
       [](const Args& a) {
         return a.move_click == Strings{"30:400,300", "60:world=1024,2048:shift"};
       }},
      {{"--mouse", "10:click=left@100/200;40:drag=right@10/10-90/90/5", "--place-unit", "wam1,1024"},
       [](const Args& a) {
         return a.mouse.has_value() && a.place_unit == Strings{"wam1", "1024"};
       }},
      {{"--fps-cap", " 144 ", "--hdr", "auto", "--ten-bit", "off"},
       [](const Args& a) {
         return a.fps_cap == FpsCap{FpsCap::Kind::Fixed, 144} && a.hdr == AutoOnOff::Auto && a.ten_bit == OnOff::Off;
       }},
      {{"--frame-budget", "10", "--frame-budget-wait", "--frame-budget-tick", "4294967295", "--frame-budget-scan",
        "30"},
       [](const Args& a) {
         return a.frame_budget_wait && a.frame_budget_tick == 4294967295u && a.frame_budget_scan == 30u;
       }},
      {{"--view-camera", "1,2,3", "--pitch", "-0.7", "--target-x", "-1", "--target-z", "-2"},
       [](const Args& a) {
         return a.view_camera == std::vector<float>{1, 2, 3} && a.pitch == -0.7f && a.target_x == -1.0f &&
                a.target_z == -2.0f;
       }},
      {{"--enhancement-packs", "a,b", "--enhancement-packs", "c", "--enhancement-pack", "a,b", "--disabled-plugins",
        "A,B", "--disabled-plugins", "C"},
       [](const Args& a) {
         return a.enhancement_packs == Strings{"a", "b", "c"} && a.enhancement_pack == Strings{"a,b"} &&
                a.disabled_plugins == Strings{"A,B", "C"};
       }},
      {{"--hud-click", "10,20", "--hud-click", "30:400,590"},
       [](const Args& a) {
         return a.hud_click == Strings{"10,20", "30:400,590"};
       }},
      {{"--caps-lock", "--scores", "--key-bindings", "--no-units", "--hud", "--kel-selection-boxes",
        "--translucent-bars"},
       [](const Args& a) {
         return a.caps_lock && a.scores && a.key_bindings && a.no_units && a.hud && a.kel_selection_boxes &&
                a.translucent_bars;
       }},
      {{"--debug-sound", "03vd", "--write-default-conf", "out/settings.toml", "--projfx-log", "p", "--particle-state",
        "s"},
       [](const Args& a) {
         return a.debug_sound == "03vd" && a.write_default_conf == "out/settings.toml" && a.projfx_log == "p" &&
                a.particle_state == "s";
       }},
      {{"--ui-scale", "768P", "--ui-filter", "lanczos2", "--cutscene-hd", "on", "--sampling", "linear"},
       [](const Args& a) {
         return a.ui_scale == UiScaleSetting{UiScaleSetting::Kind::Layout768p, 100} &&
                a.ui_filter == ScaleFilter::Lanczos2 && a.cutscene_hd == OnOff::On &&
                a.sampling == SamplingMode::Linear;
       }},
      {{"--master-volume=-1", "--mute", "--reverb", "auto"},
       [](const Args& a) { return a.master_volume == -1.0f && a.mute && a.reverb == AutoOnOff::Auto; }},
      {{"--conf", "\xFF.toml"}, [](const Args& a) { return a.conf == fs::path("\xFF.toml"); }},
      {{
           "--",
       },
       [](const Args& a) { return a.mesh == std::nullopt; }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.holds(parsed(c.args))) << fmt::format("{}", fmt::join(c.args, " "));
  }
}

// One refused command line: the error's kind and its message inside the usage text.
struct Refused {
  Strings args;
  CliErrorKind kind;
  std::string message;
};

TEST(Options, RefusalsSayWhyAndExitWithStatusTwo) {
  using K = CliErrorKind;
  const std::string digit = "invalid digit found in string";
  const Refused cases[] = {
      // Named choices match exactly.
      {{"--vsync", "ON"}, K::InvalidValue, "invalid value 'ON' for '--vsync <VSYNC>'\n  [possible values: on, off]"},
      {{"--fog", "true"},
       K::InvalidValue,
       "invalid value 'true' for '--fog <FOG>'\n  [possible values: on, off, engine]"},
      {{"--g3-ragdolls", "yes"},
       K::InvalidValue,
       "invalid value 'yes' for '--g3-ragdolls [<G3_RAGDOLLS>]'\n  [possible values: on, off]"},
      {{"--cutscene-hd", "true"},
       K::InvalidValue,
       "invalid value 'true' for '--cutscene-hd <CUTSCENE_HD>'\n  [possible values: on, off]"},
      {{"--ui-filter", "fsr1"},
       K::InvalidValue,
       "invalid value 'fsr1' for '--ui-filter <UI_FILTER>'\n  [possible values: sharp, nearest, linear, lanczos2]"},
      {{"--sampling", "Linear"},
       K::InvalidValue,
       "invalid value 'Linear' for '--sampling <SAMPLING>'\n  [possible values: software, linear, bicubic, sharp]"},
      {{"--water", "Enhanced"},
       K::InvalidValue,
       "invalid value 'Enhanced' for '--water <WATER>'\n  [possible values: enhanced, off]"},
      {{"--sprite-filter", "bicubic"},
       K::InvalidValue,
       "invalid value 'bicubic' for '--sprite-filter <SPRITE_FILTER>'\n  [possible values: sharp, nearest, linear, "
       "lanczos2]"},
      {{"--hdr", "true"},
       K::InvalidValue,
       "invalid value 'true' for '--hdr <HDR>'\n  [possible values: auto, on, off]"},
      {{"--reverb", "ON"},
       K::InvalidValue,
       "invalid value 'ON' for '--reverb <REVERB>'\n  [possible values: auto, on, off]"},
      {{"--3d-sound", "yes"},
       K::InvalidValue,
       "invalid value 'yes' for '--3d-sound <SOUND_3D>'\n  [possible values: on, off]"},
      {{"--selection", "Gald2"},
       K::InvalidValue,
       "invalid value 'Gald2' for '--selection <SELECTION>'\n  [possible values: gald2, kel]"},
      {{"--frame-budget", "1", "--frame-budget-overlay", "pause"},
       K::InvalidValue,
       "invalid value 'pause' for '--frame-budget-overlay <DIALOG>'\n  [possible values: paused, hints]"},
      {{"--fps-cap", "Auto"},
       K::ValueValidation,
       "invalid value 'Auto' for '--fps-cap <auto|N|off>': Auto: auto, off or frames a second"},
      {{"--fps-cap=-1"},
       K::ValueValidation,
       "invalid value '-1' for '--fps-cap <auto|N|off>': -1: auto, off or frames a second"},
      {{"--fps-cap", "4294967296"},
       K::ValueValidation,
       "invalid value '4294967296' for '--fps-cap <auto|N|off>': 4294967296: auto, off or frames a second"},
      {{"--ui-scale", "110"},
       K::ValueValidation,
       "invalid value '110' for '--ui-scale <SCALE>': expected native, 768p or a level: 1, 1.25, 1.5, 1.75, 2, 2.5, "
       "3, 4 (or in percent: 100, 125, ...)"},
      {{"--resolution-scale", "2.5"},
       K::ValueValidation,
       "invalid value '2.5' for '--resolution-scale <SCALE>': invalid resolution scale '2.5': expected 25..=200 "
       "(optional '%'), 0.25..=2.0, or 'native'"},
      {{"--fog-softness", "0"},
       K::ValueValidation,
       "invalid value '0' for '--fog-softness <FOG_SOFTNESS>': a number above 0, up to 1"},
      {{"--fog-coverage", "1.5"},
       K::ValueValidation,
       "invalid value '1.5' for '--fog-coverage <FOG_COVERAGE>': a number from 0 to 1"},
      {{"--frame-budget", "1", "--frame-budget-tick", "4294967296"},
       K::ValueValidation,
       "invalid value '4294967296' for '--frame-budget-tick <TICK>': 4294967296 is not in 0..=4294967295"},
      {{"--observer", "1, 2"},
       K::ValueValidation,
       "invalid value ' 2' for '--observer <X,Y,FACING,ZOOM>': invalid float literal"},
      // Numbers: not a number, and out of range, say different things.
      {{"--difficulty", "5"},
       K::ValueValidation,
       "invalid value '5' for '--difficulty <DIFFICULTY>': 5 is not in 0..=4"},
      {{"--difficulty=-1"},
       K::ValueValidation,
       "invalid value '-1' for '--difficulty <DIFFICULTY>': -1 is not in 0..=4"},
      {{"--net-host", "65536"},
       K::ValueValidation,
       "invalid value '65536' for '--net-host <PORT>': 65536 is not in 0..=65535"},
      {{"--net-host", "x"}, K::ValueValidation, "invalid value 'x' for '--net-host <PORT>': " + digit},
      {{"--select-team", "256"},
       K::ValueValidation,
       "invalid value '256' for '--select-team <SELECT_TEAM>': 256 is not in 0..=255"},
      {{"--width", "4294967296"},
       K::ValueValidation,
       "invalid value '4294967296' for '--width <WIDTH>': 4294967296 is not in 0..=4294967295"},
      {{"--trigger-obmo=-1"}, K::ValueValidation, "invalid value '-1' for '--trigger-obmo <INDEX>': " + digit},
      {{"--master-volume", "loud"},
       K::ValueValidation,
       "invalid value 'loud' for '--master-volume <MASTER_VOLUME>': invalid float literal"},
      {{"--fog-opacity="},
       K::ValueValidation,
       "invalid value '' for '--fog-opacity <FOG_OPACITY>': cannot parse float from empty string"},
      {{"--fog-opacity", "0.5x"},
       K::ValueValidation,
       "invalid value '0.5x' for '--fog-opacity <FOG_OPACITY>': invalid float literal"},
      {{"--observer", "1,,2"},
       K::ValueValidation,
       "invalid value '' for '--observer <X,Y,FACING,ZOOM>': cannot parse float from empty string"},
      {{"--command-targets", "1,-5"},
       K::ValueValidation,
       "invalid value '-5' for '--command-targets <ID,...>': -5 is not in 0..=4294967295"},
      // Own readers give the reason.
      {{"--game", "gald4"},
       K::ValueValidation,
       "invalid value 'gald4' for '--game <GAME>': unknown game 'gald4' (expected duskbinder, kel, or gald3)"},
      {{"--session-script", "menu,quit@5"},
       K::ValueValidation,
       "invalid value 'quit@5' for '--session-script <STEP,...>': quit@5: no such step"},
      {{"--force-end", "draw@401"},
       K::ValueValidation,
       "invalid value 'draw@401' for '--force-end <win|loss@TICK>': draw: win or loss"},
      {{"--fog-color", "1,0.5,"},
       K::ValueValidation,
       "invalid value '1,0.5,' for '--fog-color <R,G,B>': : cannot parse float from empty string"},
      {{"--capture-fps", "45"},
       K::ValueValidation,
       "invalid value '45' for '--capture-fps <FPS>': invalid --capture-fps '45': must be a positive multiple of 30"},
      {{"--formation-addon", "  "},
       K::ValueValidation,
       "invalid value '  ' for '--formation-addon <AUTO|STOCK|NAME>': expected \"auto\", \"stock\", or a type-6 "
       "add-on plugin name"},
      {{"--metaserver-host", "  "},
       K::ValueValidation,
       "invalid value '  ' for '--metaserver-host <HOST[:PORT]>': expected a non-empty plugin name"},
      {{"--menu-art="},
       K::ValueValidation,
       "invalid value '' for '--menu-art <VALUE>': expected \"800x600\", \"stock\", or an interface plugin name"},
      // A token beginning with "-" is an option name unless the option takes a leading minus.
      {{"--zoom", "-2"}, K::MissingValue, "a value is required for '--zoom <ZOOM>' but none was supplied"},
      {{"--fog-opacity", "-0.2"},
       K::MissingValue,
       "a value is required for '--fog-opacity <FOG_OPACITY>' but none was supplied"},
      {{"--net-time-limit", "-30"},
       K::MissingValue,
       "a value is required for '--net-time-limit <TICKS>' but none was supplied"},
      {{"--fps-cap", "-1"}, K::MissingValue, "a value is required for '--fps-cap <auto|N|off>' but none was supplied"},
      {{"--select-team", "-1"},
       K::MissingValue,
       "a value is required for '--select-team <SELECT_TEAM>' but none was supplied"},
      {{"--command-targets", "-5"},
       K::MissingValue,
       "a value is required for '--command-targets <ID,...>' but none was supplied"},
      {{"--master-volume", "-1"},
       K::MissingValue,
       "a value is required for '--master-volume <MASTER_VOLUME>' but none was supplied"},
      {{"--conf"}, K::MissingValue, "a value is required for '--conf <FILE>' but none was supplied"},
      {{"--mesh", "--headless"}, K::MissingValue, "a value is required for '--mesh <MESH>' but none was supplied"},
      // Repetition.
      {{"--mesh", "a", "-m", "b"}, K::ArgumentGivenTwice, "the argument '--mesh <MESH>' cannot be used multiple times"},
      {{"--headless", "--headless"}, K::ArgumentGivenTwice, "the argument '--headless' cannot be used multiple times"},
      {{"--g3-ragdolls", "--g3-ragdolls=off"},
       K::ArgumentGivenTwice,
       "the argument '--g3-ragdolls [<G3_RAGDOLLS>]' cannot be used multiple times"},
      {{"--fog-opacity", "1.5", "--fog-opacity=-0.2"},
       K::ArgumentGivenTwice,
       "the argument '--fog-opacity <FOG_OPACITY>' cannot be used multiple times"},
      // Names and stray words.
      {{"--headless=yes"}, K::UnknownArgument, "unexpected value 'yes' for '--headless' found; no more were expected"},
      {{"--bogus"}, K::UnknownArgument, "unexpected argument '--bogus' found"},
      {{"--bogus=1"}, K::UnknownArgument, "unexpected argument '--bogus' found"},
      {{"--sound-3d", "on"}, K::UnknownArgument, "unexpected argument '--sound-3d' found"},
      {{"--caps-lock", "yes"}, K::UnknownArgument, "unexpected argument 'yes' found"},
      {{"-x"}, K::UnknownArgument, "unexpected argument '-x' found"},
      {{"--", "--mesh"}, K::UnknownArgument, "unexpected argument '--mesh' found"},
      // Relations.
      {{"--build-kel-sprite-cache", "--clear-kel-sprite-cache"},
       K::ArgumentConflict,
       "--build-kel-sprite-cache excludes --clear-kel-sprite-cache"},
      {{"--replay", "x", "--play", "y"}, K::ArgumentConflict, "--play excludes --replay"},
      {{"--net-join", "127.0.0.1:3453", "--play", "00tm"}, K::ArgumentConflict, "--play excludes --net-join"},
      {{"--session", "--play", "00tm", "--headless"}, K::ArgumentConflict, "--headless excludes --session"},
      {{"--rebuild-first", "00tm", "--session", "--play", "x"},
       K::ArgumentConflict,
       "--session excludes --rebuild-first"},
      {{"--force-end", "win@401", "--replay", "FILM"}, K::ArgumentConflict, "--force-end excludes --replay"},
      {{"--capture-range", "1:2"}, K::MissingRequiredArgument, "--capture-range requires --capture-video"},
      {{"--capture-audio", "a.wav", "--capture-video", "v.mp4"},
       K::MissingRequiredArgument,
       "--capture-video requires --capture-range"},
      {{"--net-map", "00tm"}, K::MissingRequiredArgument, "--net-map requires --net-host"},
      {{"--net-coop"}, K::MissingRequiredArgument, "--net-coop requires --net-host"},
      {{"--net-save-at", "900"}, K::MissingRequiredArgument, "--net-save-at requires --net-save"},
      {{"--net-orders-host", "peer.txt"}, K::MissingRequiredArgument, "--net-orders-host requires --net-orders"},
      {{"--net-load-save", "s"}, K::MissingRequiredArgument, "--net-load-save requires --net-host"},
      {{"--input-film", "f"}, K::MissingRequiredArgument, "--input-film requires --play"},
      {{"--frame-budget-wait"}, K::MissingRequiredArgument, "--frame-budget-wait requires --frame-budget"},
      {{"--frame-budget-follow"}, K::MissingRequiredArgument, "--frame-budget-follow requires --frame-budget"},
      {{"--frame-budget-tick", "100"}, K::MissingRequiredArgument, "--frame-budget-tick requires --frame-budget"},
      {{"--frame-budget-scan", "30"}, K::MissingRequiredArgument, "--frame-budget-scan requires --frame-budget"},
      {{"--frame-budget-overlay", "hints"},
       K::MissingRequiredArgument,
       "--frame-budget-overlay requires --frame-budget"},
      {{"--net-description", "d"}, K::MissingRequiredArgument, "--net-description requires --net-host"},
      {{"--net-game-type", "1"}, K::MissingRequiredArgument, "--net-game-type requires --net-host"},
      {{"--net-time-limit", "1"}, K::MissingRequiredArgument, "--net-time-limit requires --net-host"},
      {{"--net-host", "1", "--net-join", "h:1"}, K::ArgumentConflict, "--net-join excludes --net-host"},
      {{"--net-host", "1", "--replay", "f"}, K::ArgumentConflict, "--net-host excludes --replay"},
      {{"--session-script", "menu", "--film-report", "r"},
       K::ArgumentConflict,
       "--film-report excludes --session-script"},
      {{"--force-end", "win@1", "--frame-budget", "1"}, K::ArgumentConflict, "--force-end excludes --frame-budget"},
      {{"--rebuild-first", "a", "--screenshot", "s"}, K::ArgumentConflict, "--screenshot excludes --rebuild-first"},
      {{"--kel-sprite-cache-status", "--rebuild-kel-sprite-cache"},
       K::ArgumentConflict,
       "--kel-sprite-cache-status excludes --rebuild-kel-sprite-cache"},
      {{"--session"}, K::MissingRequiredArgument, "--session requires --play or --replay"},
      // Values other than paths must be UTF-8.
      {{"--water-maps", "\xFF"}, K::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments"},
      {{"--vsync", "\xFF"}, K::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments"},
      {{"--width", "\xFF"}, K::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments"},
  };
  for (const auto& c : cases) {
    const CliError error = refused(c.args);
    EXPECT_EQ(error.kind, c.kind) << c.message;
    EXPECT_EQ(error.text, usage_error(c.message));
    EXPECT_EQ(error.exit_status(), 2);
    EXPECT_FALSE(error.to_standard_output());
  }
}

TEST(Options, ErrorsComeInCommandLineOrder) {
  EXPECT_EQ(refused({"--fog", "ON", "--help"}).kind, CliErrorKind::InvalidValue);
  EXPECT_EQ(refused({"--help", "--fog", "ON"}).kind, CliErrorKind::DisplayHelp);
  // A value is read before the relations are checked.
  EXPECT_EQ(refused({"--capture-range", "x"}).kind, CliErrorKind::ValueValidation);
  EXPECT_EQ(refused({"--bogus", "--mesh", "a", "--mesh", "b"}).kind, CliErrorKind::UnknownArgument);
}

TEST(Options, HelpAndVersionGoToStandardOutputWithStatusZero) {
  const CliError version = refused({"--fog", "on", "--version"});
  EXPECT_EQ(version.kind, CliErrorKind::DisplayVersion);
  EXPECT_EQ(version.text, "tamarack 0.1.0\n");
  EXPECT_EQ(version.exit_status(), 0);
  EXPECT_TRUE(version.to_standard_output());
  EXPECT_EQ(refused({"-V"}), version);

  const CliError help = refused({"-h"});
  EXPECT_EQ(help.kind, CliErrorKind::DisplayHelp);
  EXPECT_EQ(help.exit_status(), 0);
  EXPECT_TRUE(help.to_standard_output());
  EXPECT_EQ(refused({"--help"}), help);
  EXPECT_TRUE(help.text.starts_with("Gald II: Duskbinder 3D Client\n\nUsage: tamarack [OPTIONS]\n\nOptions:\n"));
  EXPECT_NE(help.text.find("  -a, --archive <ARCHIVE>\n"), std::string::npos);
  EXPECT_NE(help.text.find("  -m, --mesh <MESH>\n"), std::string::npos);
  EXPECT_NE(help.text.find("      --3d-sound <SOUND_3D>\n"), std::string::npos);
  EXPECT_NE(help.text.find("      --g3-ragdolls [<G3_RAGDOLLS>]\n"), std::string::npos);
  EXPECT_NE(help.text.find("      --headless\n          Run in headless mode without opening a desktop window\n"),
            std::string::npos);
  EXPECT_NE(help.text.find("[possible values: software, linear, bicubic, sharp]"), std::string::npos);
  EXPECT_NE(help.text.find("[default: software]"), std::string::npos);
  EXPECT_EQ(help.text.find("--fps-report"), std::string::npos);
  EXPECT_TRUE(help.text.ends_with("  -h, --help\n          Print help\n  -V, --version\n          Print version\n"));
}

TEST(Options, UsageNamesTheProgramFileWhenItIsUtf8) {
  auto named = args_parse_at_start_alt({"/opt/games/gald-client", "--bogus"});
  ASSERT_FALSE(named);
  EXPECT_NE(named.error().text.find("\n\nUsage: gald-client [OPTIONS]\n"), std::string::npos);
  auto help = args_parse_at_start_alt({"./bin/gald-client", "-h"});
  ASSERT_FALSE(help);
  EXPECT_NE(help.error().text.find("\n\nUsage: gald-client [OPTIONS]\n"), std::string::npos);
  EXPECT_EQ(args_parse_at_start_alt({"./bin/gald-client", "-V"}).error().text, "tamarack 0.1.0\n");
  // A name that is not UTF-8 leaves the command's own name, and is still skipped.
  auto bytes = args_parse_at_start_alt({"/bin/\xFF", "--bogus"});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text, usage_error("unexpected argument '--bogus' found"));
  EXPECT_TRUE(args_parse_at_start_alt({"/bin/\xFF"}));
}

TEST(Options, MatchesTellWhereAValueCameFrom) {
  const Strings args{"tamarack", "--sampling", "linear", "--fog", "off"};
  auto matches = match_args(args_command(), args);
  ASSERT_TRUE(matches);
  EXPECT_TRUE(matches->given_on_command_line("sampling"));
  EXPECT_TRUE(matches->given_on_command_line("fog"));
  EXPECT_FALSE(matches->given_on_command_line("resolution_scale"));
  EXPECT_FALSE(matches->given_on_command_line("headless"));
  ASSERT_NE(matches->find("resolution_scale"), nullptr);
  EXPECT_EQ(matches->find("resolution_scale")->source, ValueSource::Default);
  EXPECT_EQ(matches->find("ui_scale"), nullptr);

  // A field that needs a value and finds none.
  matches->take("frame_fraction");
  auto args_result = args_from_matches(*matches);
  ASSERT_FALSE(args_result);
  EXPECT_EQ(args_result.error().kind, CliErrorKind::MissingRequiredArgument);
  EXPECT_EQ(args_result.error().text, "the following required argument was not provided: frame_fraction");
  EXPECT_EQ(format_args_error(args_result.error()).text,
            usage_error("the following required argument was not provided: frame_fraction"));
  EXPECT_EQ(CliError::ready_message("--conf: x: no such file\n").text, "--conf: x: no such file\n");
  EXPECT_EQ(CliError::ready_message("m").exit_status(), 2);
}

TEST(Options, EveryEntryPointGivesTheSameRecord) {
  const Strings args{"tamarack", "--mesh", "00tm", "--plugin", "p", "--fog", "engine", "--band-drag", "1,2,3,4"};
  const auto start = args_parse_at_start(args);
  ASSERT_TRUE(start);
  EXPECT_EQ(args_parse_at_start_alt(args), *start);
  EXPECT_EQ(args_parse_for_kel_headless(args), *start);
  EXPECT_EQ(args_parse_for_kel_headless(Strings{"tamarack"}), parsed({}));
}

TEST(OptionsDeathTest, TheFirstGamesHeadlessEntryPointPrintsAndExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Strings refused_line{"tamarack", "--difficulty", "9"};
  EXPECT_EXIT(args_parse_for_kel_headless(refused_line), ::testing::ExitedWithCode(2),
              "error: invalid value '9' for '--difficulty <DIFFICULTY>': 9 is not in 0..=4");
  const Strings help{"tamarack", "--help"};
  EXPECT_EXIT(args_parse_for_kel_headless(help), ::testing::ExitedWithCode(0), "^$");
}

TEST(Options, NetworkTestAidsAreRefusedForTheOtherGames) {
  const Args aids = parsed({"--net-host", "3453", "--net-load-save", "s", "--net-detach-at", "5"});
  EXPECT_EQ(net_test_aid_refusal(aids, common::GameKind::Kel),
            "--net-load-save is Gald II's: a KEL network game has no such aid");
  EXPECT_EQ(net_test_aid_refusal(aids, common::GameKind::Gald3),
            "--net-load-save is Gald II's: a Gald III network game has no such aid");
  EXPECT_EQ(net_test_aid_refusal(aids, common::GameKind::Gald2), std::nullopt);
  EXPECT_EQ(net_test_aid_refusal(parsed({"--net-detach-at", "1", "--net-orders", "f"}), common::GameKind::Kel),
            "--net-orders is Gald II's: a KEL network game has no such aid");
  EXPECT_EQ(net_test_aid_refusal(parsed({"--net-save", "x", "--net-leave-at", "1"}), common::GameKind::Kel),
            std::nullopt);
}

}  // namespace
}  // namespace tamarack::conf
