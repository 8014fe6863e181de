#include "tamarack/conf/options.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <mutex>

#include "tamarack/common/data_dirs.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::conf {
namespace fs = std::filesystem;

// ---- Errors ---------------------------------------------------------------------------------

std::string_view cli_error_kind_description(CliErrorKind kind) {
  switch (kind) {
    case CliErrorKind::InvalidValue:
      return "one of the values isn't valid for an argument";
    case CliErrorKind::ValueValidation:
      return "invalid value for one of the arguments";
    case CliErrorKind::UnknownArgument:
      return "unexpected argument found";
    case CliErrorKind::MissingValue:
      return "a value is required for an argument but none was supplied";
    case CliErrorKind::ArgumentConflict:
      return "an argument cannot be used with one or more of the other specified arguments";
    case CliErrorKind::MissingRequiredArgument:
      return "one or more required arguments were not provided";
    case CliErrorKind::ArgumentGivenTwice:
      return "an argument was provided more than once";
    case CliErrorKind::InvalidUtf8:
      return "invalid UTF-8 was detected in one or more arguments";
    case CliErrorKind::DisplayHelp:
      return "help was requested";
    case CliErrorKind::DisplayVersion:
      return "version was requested";
  }
  return "invalid command line";
}

CliError CliError::ready_message(std::string message) {
  return CliError{CliErrorKind::ValueValidation, std::move(message)};
}

int CliError::exit_status() const { return to_standard_output() ? 0 : 2; }

bool CliError::to_standard_output() const {
  return kind == CliErrorKind::DisplayHelp || kind == CliErrorKind::DisplayVersion;
}

namespace {

CliError usage_error(CliErrorKind kind, std::string_view message) {
  return CliError{kind, fmt::format("error: {}\n\nUsage: tamarack [OPTIONS]\n\nFor more information, try '--help'.\n",
                                    message)};
}

// "--ui-scale <SCALE>", "-a, --archive <ARCHIVE>" style names as messages show them.
std::string option_display(const OptionDecl& decl) {
  std::string out = "--" + decl.long_name;
  if (!decl.value_name.empty()) out += fmt::format(" <{}>", decl.value_name);
  return out;
}

// ---- Value readers ----------------------------------------------------------------------------

using Parsed = std::expected<std::any, ValueRefusal>;

ValueRefusal refusal(CliErrorKind kind, std::string reason) { return ValueRefusal{kind, std::move(reason), {}}; }

ConfResult<float> read_f32(std::string_view text) {
  if (text.empty()) return std::unexpected(ConfError::value("cannot parse float from empty string"));
  std::string_view digits = text;
  if (digits.front() == '+' && digits.size() > 1 && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A result out of range still reads (as infinity or zero), as the standard decimal reading does.
  if ((ec != std::errc() && ec != std::errc::result_out_of_range) || end != digits.data() + digits.size()) {
    return std::unexpected(ConfError::value("invalid float literal"));
  }
  if (ec == std::errc::result_out_of_range) {
    const double wide = std::strtod(std::string(digits).c_str(), nullptr);
    value = static_cast<float>(wide);
  }
  return value;
}

// Unsigned 32-bit decimal with one optional leading "+".
ConfResult<std::uint32_t> read_u32(std::string_view text) {
  if (text.empty()) return std::unexpected(ConfError::value("cannot parse integer from empty string"));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::unexpected(ConfError::value("invalid digit found in string"));
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(ConfError::value("number too large to fit in target type"));
  return value;
}

Parsed parse_path(std::string_view text) { return std::any(fs::path(std::string(text))); }

Parsed parse_text(std::string_view text) {
  if (!common::is_valid_utf8(text)) return std::unexpected(refusal(CliErrorKind::InvalidUtf8, {}));
  return std::any(std::string(text));
}

Parsed parse_f32(std::string_view text) {
  auto value = read_f32(text);
  if (!value) return std::unexpected(refusal(CliErrorKind::InvalidValue, value.error().text()));
  return std::any(*value);
}

// A named choice: each word, then each alias, compared exactly.
template <class E>
struct Choice {
  std::vector<std::pair<std::string, E>> words;
  std::vector<std::pair<std::string, E>> aliases;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [word, value] : words) out.push_back(word);
    return out;
  }
  OptionValueParser parser() const {
    return [choice = *this](std::string_view text) -> Parsed {
      if (!common::is_valid_utf8(text)) return std::unexpected(refusal(CliErrorKind::InvalidUtf8, {}));
      for (const auto* list : {&choice.words, &choice.aliases}) {
        for (const auto& [word, value] : *list) {
          if (text == word) return std::any(value);
        }
      }
      return std::unexpected(ValueRefusal{CliErrorKind::InvalidValue, {}, choice.names()});
    };
  }
};

const Choice<OnOff> kOnOff{{{"on", OnOff::On}, {"off", OnOff::Off}}, {}};
const Choice<OnOff> kOnOffBool{{{"on", OnOff::On}, {"off", OnOff::Off}},
                               {{"true", OnOff::On}, {"false", OnOff::Off}}};
const Choice<AutoOnOff> kAutoOnOff{{{"auto", AutoOnOff::Auto}, {"on", AutoOnOff::On}, {"off", AutoOnOff::Off}}, {}};
const Choice<FogMode> kFogMode{{{"on", FogMode::On}, {"off", FogMode::Off}, {"engine", FogMode::Engine}}, {}};
const Choice<EnhancedMode> kEnhancedMode{{{"enhanced", EnhancedMode::Enhanced}, {"off", EnhancedMode::Off}}, {}};
const Choice<SamplingMode> kSamplingMode{{{"software", SamplingMode::Software},
                                          {"linear", SamplingMode::Linear},
                                          {"bicubic", SamplingMode::Bicubic},
                                          {"sharp", SamplingMode::Sharp}},
                                         {}};
const Choice<ScaleFilter> kScaleFilter{{{"sharp", ScaleFilter::Sharp},
                                        {"nearest", ScaleFilter::Nearest},
                                        {"linear", ScaleFilter::Linear},
                                        {"lanczos2", ScaleFilter::Lanczos2}},
                                       {}};

// An own parser: its message is the reason shown.
template <class T>
OptionValueParser custom(ConfResult<T> (*parse)(std::string_view)) {
  return [parse](std::string_view text) -> Parsed {
    if (!common::is_valid_utf8(text)) return std::unexpected(refusal(CliErrorKind::InvalidUtf8, {}));
    auto value = parse(text);
    if (!value) return std::unexpected(refusal(CliErrorKind::ValueValidation, value.error().text()));
    return std::any(std::move(*value));
  };
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ---- Declarations -------------------------------------------------------------------------------

OptionDecl flag(std::string id, std::string help) {
  OptionDecl decl;
  decl.long_name = id;
  std::replace(decl.long_name.begin(), decl.long_name.end(), '_', '-');
  decl.id = std::move(id);
  decl.help = std::move(help);
  decl.kind = OptionKind::Flag;
  return decl;
}

OptionDecl value(std::string id, std::string value_name, OptionValueParser parse, std::string help) {
  OptionDecl decl = flag(std::move(id), std::move(help));
  decl.kind = OptionKind::Value;
  decl.value_name = value_name.empty() ? [&] {
    std::string upper = decl.id;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper;
  }()
                                       : std::move(value_name);
  decl.parse = std::move(parse);
  return decl;
}

template <class E>
OptionDecl choice(std::string id, const Choice<E>& words, std::string help) {
  OptionDecl decl = value(std::move(id), "", words.parser(), std::move(help));
  decl.possible_values = words.names();
  return decl;
}

OptionDecl with_kind(OptionDecl decl, OptionKind kind) {
  decl.kind = kind;
  return decl;
}

OptionDecl with_default(OptionDecl decl, std::string text) {
  decl.default_text = std::move(text);
  return decl;
}

// The base game's archive in its data folder, found once per process.
const std::string& archive_default() {
  static std::once_flag once;
  static std::string text;
  std::call_once(once, [] { text = (common::gald2_data_dir() / "tags" / "small install").string(); });
  return text;
}

std::vector<OptionDecl> option_declarations() {
  std::vector<OptionDecl> o;
  OptionDecl archive = value("archive", "", parse_path,
                             "Path to tag archive (e.g. 'small install'; default: tags/small install of GALD2_DATA_DIR, "
                             "else of the settings file's [game] gald2_data, else of the current folder, else of data/ "
                             "beside the executable)");
  archive.short_name = 'a';
  o.push_back(with_default(std::move(archive), archive_default()));
  o.push_back(value("game", "", custom(parse_game_arg),
                    "The game: duskbinder (Gald II: Duskbinder, the default; gald2 also works), kel (Gald: The Ashen "
                    "Thrones), or gald3 (Gald III: The Stag Era). Without it, the settings file's [game] game; without "
                    "that, a --replay or data folder holding KEL or Gald III data selects it, and anything else "
                    "duskbinder"));
  o.push_back(value("kel_data", "DIR", parse_path,
                    "KEL's game folder, the one holding tags/*.gor (default: KEL_DATA_DIR, else the settings file's "
                    "[game] kel_data, else KEL in a Steam Proton prefix). A --replay name is looked up in its "
                    "tags/Local/RECO"));
  o.push_back(flag("kel_sprite_cache_status",
                   "Headless: inspect the KEL sprite interpolation cache and print a JSON status line"));
  o.push_back(flag("build_kel_sprite_cache",
                   "Headless: generate any missing or stale KEL sprite interpolation cache files, streaming JSON "
                   "progress lines to stdout"));
  o.push_back(flag("rebuild_kel_sprite_cache",
                   "Headless: delete existing KEL sprite interpolation cache files (preserving RIFE weights) and "
                   "rebuild the full cache"));
  o.push_back(flag("clear_kel_sprite_cache",
                   "Headless: delete existing KEL sprite interpolation cache files (preserving RIFE weights) and print "
                   "the updated JSON status line"));
  o.push_back(value("g3_data", "DIR", parse_path,
                    "Gald III's game folder, the one holding tags/small.tag (default: GALD3_DATA_DIR, else the settings "
                    "file's [game] gald3_data, else Gald III in a Steam Proton prefix)"));
  o.push_back(value("screenshot", "", parse_path, "Render offscreen and save frame to PNG image"));
  OptionDecl capture_range = value("capture_range", "START:END", custom(parse_capture_range_arg),
                                   "Headless video capture: inclusive simulation tick range START:END to record");
  capture_range.requires_options = {"capture_video"};
  o.push_back(std::move(capture_range));
  OptionDecl capture_video = value("capture_video", "OUT.mp4", parse_path,
                                   "Headless video capture: encode raw RGBA8 frames via ffmpeg to OUT.mp4");
  capture_video.requires_options = {"capture_range"};
  o.push_back(std::move(capture_video));
  OptionDecl capture_audio = value("capture_audio", "OUT.wav", parse_path,
                                   "Headless video capture: render deterministic 48 kHz stereo PCM WAV audio to OUT.wav");
  capture_audio.requires_options = {"capture_video"};
  o.push_back(std::move(capture_audio));
  o.push_back(value("export_menu_music", "OUT.wav", parse_path,
                    "Headless: decode the selected game's menu music track to a 48 kHz stereo PCM WAV and exit"));
  o.push_back(flag("headless", "Run in headless mode without opening a desktop window"));
  o.push_back(with_default(
      value("resolution_scale", "SCALE", custom(parse_resolution_scale_arg),
            "3D scene resolution scale: 25..=200 (optional '%'), 0.25..=2.0, or 'native' (default: 100). Scales only "
            "the 3D world and resamples bilinearly before rendering crisp native-resolution 2D HUD and menus"),
      "100"));
  o.push_back(value(
      "ui_scale", "SCALE", custom(parse_ui_scale_setting),
      "Interface scale. `native` (default, parity): the engine's interface at the window's resolution. A zoom level "
      "(developer option, not parity, as 1.8.5's Pixel Zoom): 1, 1.25, 1.5, 1.75, 2, 2.5, 3 or 4, or in percent "
      "(150), lowered while the window can't hold a 640x480 interface. `768p` (developer option, not parity): the "
      "interface is laid out on a round(w/s)x768 screen, s = height/768. Scaled, the world view keeps the full "
      "resolution. Ctrl + and Ctrl - change the level in a window and save it to the settings file's [display] "
      "ui_zoom, used when this flag is absent; headless runs ignore the saved level"));
  o.push_back(choice("ui_filter", kScaleFilter,
                     "Upscale filter of a scaled interface: sharp (the default of 768p; sharp bilinear: even texel "
                     "blocks, antialiased seams), nearest, linear or lanczos2 (the default of a zoom level; separable "
                     "Lanczos-2, 4x4 texels: smooth edges with a slight sharpening ring). At the menus it wins over "
                     "menu_filter for this run"));
  o.push_back(with_default(
      choice("sampling", kSamplingMode,
             "How the world's textures are sampled: software (the default, the engine's software renderer: no mip "
             "levels, unfiltered sprites and models, the landscape's two-pixel filtered spans), linear (the engine's "
             "OpenGL renderer: GL_LINEAR and mip chains, the original engine's OpenGL look), bicubic (not parity: "
             "Catmull-Rom on landscape and models, Lanczos-2 on sprites) or sharp (not parity: even texel blocks, "
             "antialiased seams). bicubic and sharp act while a texture is magnified; minified they are linear"),
      "software"));
  o.push_back(choice("fog", kFogMode,
                     "Draw the 3D fog of a map with a fog density, in either game: on (height fog with drifting "
                     "patches), off, or engine (the engine's fog: Gald II's veil by depth, as the original engine draws "
                     "it; none in The Ashen Thrones, as KEL 1.5). Without this option it follows --sampling: engine "
                     "with linear, which stays the engine's picture, on otherwise"));
  o.push_back(choice("lighting", kOnOff,
                     "Real-time lighting, in either game: on (the default; maps without a [lighting] table stay "
                     "unlit) or off"));
  o.push_back(choice("reflection_soft_edge", kOnOff,
                     "Fade a reflection over a few pixels where the dry shore is drawn over it (not parity): on or "
                     "off. Without this option it follows --sampling: off with linear, as the original engine draws "
                     "it, on otherwise"));
  o.push_back(choice("water", kEnhancedMode,
                     "Not parity: how the water is drawn. enhanced: the terrain under the water seen through it, a "
                     "surface with wind waves, reflections through the waves and the sun's glint; off (the default): "
                     "the engine's look"));
  o.push_back(choice("fire", kEnhancedMode,
                     "Not parity: fire & explosion shader enhancement (Gald II and Gald III). enhanced: HDR core glow, "
                     "bloom, heat ripple, embers, and world firelight; off (the default): the engine's look"));
  o.push_back(with_kind(value("water_maps", "MESH,...", parse_text,
                              "With --water enhanced: only the maps of these mesh ids (e.g. 85tl) draw it, the others "
                              "the engine's water. Without it every map with water does. The web page's presets use it "
                              "for the Raza water demo"),
                        OptionKind::SplitList));
  o.push_back(choice("detail_textures", kOnOff,
                     "Draw a plugin's detail textures on the landscape (dmap and dtex tags; stock maps have none): on "
                     "or off. Independent of --sampling: detail draws with every sampling, the software look too (the "
                     "engine's software renderer has none). Without this option: detail_textures in the settings "
                     "file, else off"));
  o.push_back(choice("hd_sprites", kOnOff,
                     "Substitute a plugin's high-resolution sprite collections (d256 tags): on or off. Without this "
                     "option: hd_sprites in the settings file, else off"));
  o.push_back(with_kind(value("enhancement_packs", "PACK,...", parse_text,
                              "Type-6 enhancement packs to load in precedence order, overriding automatic pack "
                              "discovery and ranking"),
                        OptionKind::SplitList));
  o.push_back(with_kind(value("enhancement_pack", "NAME", parse_text,
                              "Type-6 enhancement pack to load in precedence order (repeatable; does not split on "
                              "commas; pass 'none' to disable automatic enhancement pack discovery)"),
                        OptionKind::List));
  o.push_back(with_default(value("formation_addon", "AUTO|STOCK|NAME", custom(parse_addon_option),
                                 "Type-6 formation add-on selector: auto (default, highest-version add-on), stock "
                                 "(disable type-6 formation add-ons), or a specific add-on plugin name"),
                           "auto"));
  o.push_back(with_default(value("camera_addon", "AUTO|STOCK|NAME", custom(parse_addon_option),
                                 "Type-6 camera (obpc) add-on selector: auto (default, highest-version add-on), stock "
                                 "(disable type-6 camera add-ons), or a specific add-on plugin name"),
                           "auto"));
  o.push_back(choice("detail_shadows", kOnOff,
                     "The Ashen Thrones: draw Gald II 1.8.5's detail shadows under its objects (on, the default) or "
                     "KEL 1.5's shadow bitmaps (off). Gald II always draws its detail shadows, as 1.8.5 does"));
  OptionDecl ragdolls = choice("g3_ragdolls", kOnOffBool,
                               "Opt-in client-side ragdoll death physics for Gald III: on (or true, or bare "
                               "--g3-ragdolls) or off (or false, the default). Wins over [display.g3] ragdolls in the "
                               "settings file");
  ragdolls.kind = OptionKind::OptionalValue;
  ragdolls.bare_value = "on";
  o.push_back(std::move(ragdolls));
  o.push_back(choice("sprite_filter", kScaleFilter,
                     "How in-game sprites are sampled while magnified, instead of what --sampling says (developer "
                     "option, not parity): linear (the engine's GL_LINEAR), sharp (even texel blocks, antialiased "
                     "seams), nearest or lanczos2 (4x4 texels, smooth edges with a slight ring). Minified sprites keep "
                     "the engine's mip blend in every mode"));
  o.push_back(choice("vsync", kOnOff,
                     "Wait for the display's refresh: on (AutoVsync) or off (Immediate, else Mailbox, else Fifo when "
                     "the surface has neither). Without this option: vsync in the client settings file, else off, "
                     "which suits a variable refresh rate display. --frame-budget is always off"));
  o.push_back(choice("ten_bit", kOnOff,
                     "Draw the window on a 10-bit surface (Rgb10a2Unorm) where the GPU and the display server offer "
                     "one: on, or off for the 8-bit sRGB surface with the water's dither. Without this option: ten_bit "
                     "in the client settings file, else on. The browser is always 8-bit"));
  o.push_back(choice("hdr", kAutoOnOff,
                     "Output an scRGB HDR surface (Rgba16Float, pure Gamma 2.2) when Windows HDR is active: auto "
                     "(follow the monitor's Windows HDR state), on (force HDR where offered), or off (always SDR). "
                     "Without this option: hdr in the client settings file, else auto. Ignored on headless runs and in "
                     "the browser"));
  o.push_back(value("fps_cap", "auto|N|off", custom(parse_fps_cap_arg),
                    "Cap the window's frame rate: auto (the monitor's refresh rate less 1 (239 at 240 Hz), which keeps "
                    "a variable refresh rate display in its range; 240 when the rate is unknown), N frames a second, or "
                    "off (or 0). With vsync on, only a cap below the refresh rate counts. Without this option: fps_cap "
                    "in the client settings file, else auto. --frame-budget is uncapped"));
  o.push_back(flag("kel_selection_boxes", "Preference 'KEL Style Selection Boxes' (bit 0x10000): 2 px selection frames"));
  o.push_back(flag("mute", "Disable all audio output (no audio device is opened)"));
  o.push_back(value("master_volume", "", parse_f32,
                    "Master volume multiplier (0.0 = silent, 1.0 = the games' own level). Without it, the settings "
                    "file's [sound] volume, else 1.0"));
  OptionDecl sound_3d = choice("sound_3d", kOnOffBool,
                               "3D spatial panning and Doppler across Gald II, KEL, and Gald III: on (or true, the "
                               "default) or off (or false, 2D software panning and disables reverb). Wins over [sound] "
                               "sound_3d in the settings file");
  sound_3d.long_name = "3d-sound";
  o.push_back(std::move(sound_3d));
  o.push_back(choice("reverb", kAutoOnOff,
                     "EAX reverb when 3D sound is on: auto (default: indoor/enclosed presets 1..=14, 21 only, keeping "
                     "open/outdoor maps dry), on (full engine EAX reverb: Gald II falls back to PLAIN for unconfigured "
                     "0 maps, Gald III uses explicit 1..=21 including outdoor presets 15..=20), or off (dry with 3D "
                     "panning). Wins over [sound] reverb in the settings file"));
  o.push_back(value("conf", "FILE", parse_path,
                    "The settings file: every table of tamarack.default.toml, merged over the shipped values, and the "
                    "[display] table's keys for the flags not given here. A bare name (tamarack.modernretro.toml) is "
                    "looked up in the config folder ($XDG_CONFIG_HOME/tamarack, else ~/.config/tamarack), a path with a "
                    "folder used as it is; it must exist. Default: tamarack.toml in the config folder, read in a window "
                    "only (a headless run reads no file unless given this). What the client saves (control bar, Ctrl "
                    "+/- zoom, multiplayer name) goes to it"));
  o.push_back(value("write_default_conf", "FILE", parse_path,
                    "Write the shipped settings, every table with its comments, to this path and exit"));
  o.push_back(flag("translucent_bars", "Preference 'translucent bars' (bit 9): the bars blend at transparency 0xb333"));
  return o;
}

}  // namespace

CommandDef args_command() {
  CommandDef command;
  command.options = option_declarations();
  OptionGroup all{"Args", {}, false};
  for (const OptionDecl& decl : command.options) all.members.push_back(decl.id);
  command.groups.push_back(std::move(all));
  command.groups.push_back(OptionGroup{"kel_sprite_cache_cli",
                                       {"kel_sprite_cache_status", "build_kel_sprite_cache", "rebuild_kel_sprite_cache",
                                        "clear_kel_sprite_cache"},
                                       true});
  return command;
}

std::string command_help(const CommandDef& command) {
  std::string out = fmt::format("{}\n\nUsage: {} [OPTIONS]\n\nOptions:\n", command.about, command.name);
  for (const OptionDecl& decl : command.options) {
    if (decl.hidden) continue;
    std::string names = decl.short_name ? fmt::format("-{}, ", decl.short_name) : std::string("    ");
    names += option_display(decl);
    if (decl.kind == OptionKind::OptionalValue) names = fmt::format("{}{} [<{}>]", names.substr(0, names.find(" <")), "", decl.value_name);
    std::string help = decl.help;
    if (decl.default_text) help += fmt::format(" [default: {}]", *decl.default_text);
    if (!decl.possible_values.empty()) help += fmt::format(" [possible values: {}]", fmt::join(decl.possible_values, ", "));
    out += fmt::format("  {}\n          {}\n", names, help);
  }
  out += "  -h, --help\n          Print help\n  -V, --version\n          Print version\n";
  return out;
}

// ---- Matches --------------------------------------------------------------------------------

const OptionMatch* ArgMatches::find(std::string_view id) const {
  const auto it = matches_.find(id);
  return it == matches_.end() ? nullptr : &it->second;
}

bool ArgMatches::given_on_command_line(std::string_view id) const {
  const OptionMatch* match = find(id);
  return match && match->source == ValueSource::CommandLine;
}

std::optional<OptionMatch> ArgMatches::take(std::string_view id) {
  const auto it = matches_.find(id);
  if (it == matches_.end()) return std::nullopt;
  OptionMatch match = std::move(it->second);
  matches_.erase(it);
  return match;
}

namespace {

const OptionDecl* decl_by_long(const CommandDef& command, std::string_view name) {
  for (const OptionDecl& decl : command.options) {
    if (decl.long_name == name) return &decl;
  }
  return nullptr;
}

const OptionDecl* decl_by_short(const CommandDef& command, char name) {
  for (const OptionDecl& decl : command.options) {
    if (decl.short_name && decl.short_name == name) return &decl;
  }
  return nullptr;
}

bool takes_value(const OptionDecl& decl) {
  return decl.kind == OptionKind::Value || decl.kind == OptionKind::List || decl.kind == OptionKind::SplitList;
}

// A token that the command line reads as an option name rather than as a value.
bool looks_like_option(std::string_view token) { return token.size() > 1 && token.front() == '-'; }

// Puts every value in its own token after its option's long name, so that the parser underneath
// only matches names; and applies the rules it does not know: help and version, a value beginning
// with "-" only where the option allows it (or joined with "="), and no value for a flag.
std::expected<std::vector<std::string>, CliError> normalize(const CommandDef& command,
                                                            std::span<const std::string> args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& token = args[i];
    if (token == "--") {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (token == "-h" || token == "--help") return std::unexpected(CliError{CliErrorKind::DisplayHelp, command_help(command)});
    if (token == "-V" || token == "--version") {
      return std::unexpected(CliError{CliErrorKind::DisplayVersion, fmt::format("{} {}\n", command.name, command.version)});
    }
    const OptionDecl* decl = nullptr;
    std::optional<std::string> joined;
    if (token.starts_with("--")) {
      const std::size_t eq = token.find('=');
      decl = decl_by_long(command, std::string_view(token).substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
      if (eq != std::string::npos) joined = token.substr(eq + 1);
    } else if (token.size() > 1 && token.front() == '-') {
      decl = decl_by_short(command, token[1]);
      if (decl && token.size() > 2) joined = token.substr(token[2] == '=' ? 3 : 2);
    }
    if (!decl) {
      out.push_back(token);
      continue;
    }
    const std::string name = "--" + decl->long_name;
    if (decl->kind == OptionKind::Flag) {
      if (joined) {
        return std::unexpected(usage_error(CliErrorKind::UnknownArgument,
                                           fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                                       *joined, name)));
      }
      out.push_back(name);
    } else if (decl->kind == OptionKind::OptionalValue) {
      if (joined) {
        out.push_back(name + "=" + *joined);
      } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
        out.push_back(name + "=" + args[++i]);
      } else {
        out.push_back(name + "=");
      }
    } else if (joined) {
      out.push_back(name);
      out.push_back(*joined);
    } else if (i + 1 < args.size() && (decl->allow_leading_minus || !looks_like_option(args[i + 1]))) {
      out.push_back(name);
      out.push_back(args[++i]);
    } else {
      return std::unexpected(usage_error(
          CliErrorKind::MissingValue,
          fmt::format("a value is required for '{}' but none was supplied", option_display(*decl))));
    }
  }
  return out;
}

std::vector<std::string> split_at_commas(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

CliError value_error(const OptionDecl& decl, std::string_view text, const ValueRefusal& why) {
  if (why.kind == CliErrorKind::InvalidUtf8) {
    return usage_error(why.kind, "invalid UTF-8 was detected in one or more arguments");
  }
  if (!why.possible_values.empty()) {
    return usage_error(why.kind, fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", text,
                                             option_display(decl), fmt::join(why.possible_values, ", ")));
  }
  return usage_error(why.kind, fmt::format("invalid value '{}' for '{}': {}", text, option_display(decl), why.reason));
}

}  // namespace

std::expected<ArgMatches, CliError> match_args(const CommandDef& command, std::span<const std::string> arguments) {
  const std::span<const std::string> options = arguments.empty() ? arguments : arguments.subspan(1);
  auto tokens = normalize(command, options);
  if (!tokens) return std::unexpected(tokens.error());

  CLI::App app{command.about, command.name};
  app.set_help_flag();
  app.allow_extras(true);
  std::map<std::string, CLI::Option*, std::less<>> by_id;
  for (const OptionDecl& decl : command.options) {
    const std::string names = "--" + decl.long_name;
    CLI::Option* option = decl.kind == OptionKind::Flag ? app.add_flag(names) : app.add_option(names);
    if (decl.kind == OptionKind::OptionalValue) option->expected(0, 1);
    if (takes_value(decl)) option->expected(1);
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    by_id[decl.id] = option;
  }
  for (const OptionDecl& decl : command.options) {
    for (const std::string& other : decl.requires_options) by_id.at(decl.id)->needs(by_id.at(other));
    for (const std::string& other : decl.conflicts_with) {
      by_id.at(decl.id)->excludes(by_id.at(other));
      by_id.at(other)->excludes(by_id.at(decl.id));
    }
  }
  for (const OptionGroup& group : command.groups) {
    if (!group.at_most_one) continue;
    for (const std::string& a : group.members) {
      for (const std::string& b : group.members) {
        if (a != b) by_id.at(a)->excludes(by_id.at(b));
      }
    }
  }

  std::vector<std::string> reversed(tokens->rbegin(), tokens->rend());
  try {
    app.parse(reversed);
  } catch (const CLI::RequiresError& e) {
    return std::unexpected(usage_error(CliErrorKind::MissingRequiredArgument, e.what()));
  } catch (const CLI::ExcludesError& e) {
    return std::unexpected(usage_error(CliErrorKind::ArgumentConflict, e.what()));
  } catch (const CLI::Error& e) {
    return std::unexpected(usage_error(CliErrorKind::MissingValue, e.what()));
  }
  if (const auto extras = app.remaining(); !extras.empty()) {
    return std::unexpected(usage_error(CliErrorKind::UnknownArgument, fmt::format("unexpected argument '{}' found", extras.front())));
  }

  ArgMatches matches;
  for (const OptionDecl& decl : command.options) {
    const CLI::Option* option = by_id.at(decl.id);
    const std::size_t count = decl.kind == OptionKind::Flag ? option->count() : option->results().size();
    const bool single = decl.kind != OptionKind::List && decl.kind != OptionKind::SplitList;
    if (single && count > 1) {
      return std::unexpected(usage_error(CliErrorKind::ArgumentGivenTwice,
                                         fmt::format("the argument '{}' cannot be used multiple times", option_display(decl))));
    }
    OptionMatch match;
    if (decl.kind == OptionKind::Flag) {
      match.source = count ? ValueSource::CommandLine : ValueSource::Default;
      match.values.emplace_back(count > 0);
      matches.set(decl.id, std::move(match));
      continue;
    }
    std::vector<std::string> texts;
    for (const std::string& raw : option->results()) {
      if (decl.kind == OptionKind::SplitList) {
        for (std::string& piece : split_at_commas(raw)) texts.push_back(std::move(piece));
      } else if (decl.kind == OptionKind::OptionalValue && raw.empty() && decl.bare_value) {
        texts.push_back(*decl.bare_value);
      } else {
        texts.push_back(raw);
      }
    }
    match.source = count ? ValueSource::CommandLine : ValueSource::Default;
    if (!count && decl.default_text) texts.push_back(*decl.default_text);
    for (const std::string& text : texts) {
      auto parsed = decl.parse(text);
      if (!parsed) return std::unexpected(value_error(decl, text, parsed.error()));
      match.values.push_back(std::move(*parsed));
    }
    if (count || decl.default_text) matches.set(decl.id, std::move(match));
  }
  return matches;
}

// ---- The options record -----------------------------------------------------------------------

namespace {

template <class T>
T stored_as(const std::any& value, std::string_view id) {
  if (const T* typed = std::any_cast<T>(&value)) return *typed;
  common::broken_invariant(fmt::format("Mismatch between definition and access of `{}`. Could not downcast to {}, "
                                       "need to downcast to {}",
                                       id, typeid(T).name(), value.type().name()));
}

bool take_flag(ArgMatches& matches, std::string_view id) {
  const auto match = matches.take(id);
  return match && !match->values.empty() && stored_as<bool>(match->values.front(), id);
}

template <class T>
std::optional<T> take_optional(ArgMatches& matches, std::string_view id) {
  const auto match = matches.take(id);
  if (!match || match->values.empty()) return std::nullopt;
  return stored_as<T>(match->values.front(), id);
}

template <class T>
std::vector<T> take_list(ArgMatches& matches, std::string_view id) {
  std::vector<T> out;
  if (const auto match = matches.take(id)) {
    for (const std::any& value : match->values) out.push_back(stored_as<T>(value, id));
  }
  return out;
}

template <class T>
bool take_required(ArgMatches& matches, std::string_view id, T& field, std::optional<CliError>& error) {
  if (error) return false;
  auto value = take_optional<T>(matches, id);
  if (!value) {
    error = usage_error(CliErrorKind::MissingRequiredArgument,
                        fmt::format("the following required argument was not provided: {}", id));
    return false;
  }
  field = std::move(*value);
  return true;
}

}  // namespace

std::expected<Args, CliError> args_from_matches(ArgMatches& matches) {
  Args args;
  std::optional<CliError> error;
  take_required(matches, "archive", args.archive, error);
  args.game = take_optional<common::GameKind>(matches, "game");
  args.kel_data = take_optional<fs::path>(matches, "kel_data");
  args.kel_sprite_cache_status = take_flag(matches, "kel_sprite_cache_status");
  args.build_kel_sprite_cache = take_flag(matches, "build_kel_sprite_cache");
  args.rebuild_kel_sprite_cache = take_flag(matches, "rebuild_kel_sprite_cache");
  args.clear_kel_sprite_cache = take_flag(matches, "clear_kel_sprite_cache");
  args.g3_data = take_optional<fs::path>(matches, "g3_data");
  args.screenshot = take_optional<fs::path>(matches, "screenshot");
  args.capture_range = take_optional<TickRange>(matches, "capture_range");
  args.capture_video = take_optional<fs::path>(matches, "capture_video");
  args.capture_audio = take_optional<fs::path>(matches, "capture_audio");
  args.export_menu_music = take_optional<fs::path>(matches, "export_menu_music");
  args.headless = take_flag(matches, "headless");
  take_required(matches, "resolution_scale", args.resolution_scale, error);
  args.ui_scale = take_optional<UiScaleSetting>(matches, "ui_scale");
  args.ui_filter = take_optional<ScaleFilter>(matches, "ui_filter");
  take_required(matches, "sampling", args.sampling, error);
  args.fog = take_optional<FogMode>(matches, "fog");
  args.lighting = take_optional<OnOff>(matches, "lighting");
  args.reflection_soft_edge = take_optional<OnOff>(matches, "reflection_soft_edge");
  args.water = take_optional<EnhancedMode>(matches, "water");
  args.fire = take_optional<EnhancedMode>(matches, "fire");
  args.water_maps = take_list<std::string>(matches, "water_maps");
  args.detail_textures = take_optional<OnOff>(matches, "detail_textures");
  args.hd_sprites = take_optional<OnOff>(matches, "hd_sprites");
  args.enhancement_packs = take_list<std::string>(matches, "enhancement_packs");
  args.enhancement_pack = take_list<std::string>(matches, "enhancement_pack");
  take_required(matches, "formation_addon", args.formation_addon, error);
  take_required(matches, "camera_addon", args.camera_addon, error);
  args.detail_shadows = take_optional<OnOff>(matches, "detail_shadows");
  args.g3_ragdolls = take_optional<OnOff>(matches, "g3_ragdolls");
  args.sprite_filter = take_optional<ScaleFilter>(matches, "sprite_filter");
  args.vsync = take_optional<OnOff>(matches, "vsync");
  args.ten_bit = take_optional<OnOff>(matches, "ten_bit");
  args.hdr = take_optional<AutoOnOff>(matches, "hdr");
  args.fps_cap = take_optional<FpsCap>(matches, "fps_cap");
  args.kel_selection_boxes = take_flag(matches, "kel_selection_boxes");
  args.mute = take_flag(matches, "mute");
  args.master_volume = take_optional<float>(matches, "master_volume");
  args.sound_3d = take_optional<OnOff>(matches, "sound_3d");
  args.reverb = take_optional<AutoOnOff>(matches, "reverb");
  args.conf = take_optional<fs::path>(matches, "conf");
  args.write_default_conf = take_optional<fs::path>(matches, "write_default_conf");
  args.translucent_bars = take_flag(matches, "translucent_bars");
  if (error) return std::unexpected(std::move(*error));
  return args;
}

std::expected<Args, CliError> args_parse_at_start(std::span<const std::string> arguments) {
  auto matches = match_args(args_command(), arguments);
  if (!matches) return std::unexpected(matches.error());
  return args_from_matches(*matches);
}

std::expected<Args, CliError> args_parse_at_start_alt(const std::vector<std::string>& arguments) {
  return args_parse_at_start(std::span<const std::string>(arguments));
}

// ---- Value parsers ------------------------------------------------------------------------------

ConfResult<UiScaleSetting> parse_ui_scale_setting(std::string_view text) {
  static constexpr std::array<std::uint16_t, 8> kLevels{100, 125, 150, 175, 200, 250, 300, 400};
  const std::string lower = ascii_lower(text);
  if (lower == "768p") return UiScaleSetting{UiScaleSetting::Kind::Layout768p, 100};
  if (lower == "native") return UiScaleSetting{};
  std::string_view number = lower;
  const bool percent = number.ends_with('%');
  if (percent || number.ends_with('x')) number.remove_suffix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  const bool read = !number.empty() && ec == std::errc() && end == number.data() + number.size();
  if (read) {
    if (!percent && value <= 4.0) value *= 100.0;
    for (const std::uint16_t level : kLevels) {
      if (value == level) {
        return level == 100 ? UiScaleSetting{} : UiScaleSetting{UiScaleSetting::Kind::Level, level};
      }
    }
  }
  return std::unexpected(ConfError::value(std::string(
      "expected native, 768p or a level: 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4 (or in percent: 100, 125, ...)")));
}

ConfResult<float> parse_resolution_scale_arg(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  if (ascii_lower(trimmed) == "native") return 1.0f;
  auto finite = [](std::string_view number) -> std::optional<float> {
    auto value = read_f32(number);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return *value;
  };
  if (trimmed.ends_with('%')) {
    const auto value = finite(common::trim_unicode_white_space(trimmed.substr(0, trimmed.size() - 1)));
    if (value && *value >= 25.0f && *value <= 200.0f) return *value / 100.0f;
  } else if (const auto value = finite(trimmed)) {
    if (*value >= 0.25f && *value <= 2.0f) return *value;
    if (*value >= 25.0f && *value <= 200.0f) return *value / 100.0f;
  }
  return std::unexpected(ConfError::value(
      fmt::format("invalid resolution scale '{}': expected 25..=200 (optional '%'), 0.25..=2.0, or 'native'", text)));
}

ConfResult<FpsCap> parse_fps_cap_arg(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  if (trimmed == "0" || trimmed == "off") return FpsCap{FpsCap::Kind::Off, 0};
  if (trimmed == "auto") return FpsCap{FpsCap::Kind::Auto, 0};
  if (auto fps = read_u32(trimmed)) return FpsCap{FpsCap::Kind::Fixed, *fps};
  return std::unexpected(ConfError::value(fmt::format("{}: auto, off or frames a second", trimmed)));
}

ConfResult<common::GameKind> parse_game_arg(std::string_view text) {
  if (const auto game = common::parse_game_name(text)) return *game;
  return std::unexpected(ConfError::value(fmt::format("unknown game '{}' (expected duskbinder, kel, or gald3)", text)));
}

ConfResult<AddonChoice> parse_addon_option(std::string_view text) {
  if (common::trim_unicode_white_space(text).empty()) {
    return std::unexpected(ConfError::value("expected \"auto\", \"stock\", or a type-6 add-on plugin name"));
  }
  return addon_selector(text);
}

ConfResult<TickRange> parse_capture_range_arg(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::unexpected(ConfError::value(fmt::format("invalid --capture-range '{}': expected START:END", text)));
  }
  const std::string_view start_text = text.substr(0, colon);
  const std::string_view end_text = text.substr(colon + 1);
  const auto start = read_u32(start_text);
  if (!start)
    return std::unexpected(
        ConfError::value(fmt::format("invalid --capture-range start '{}': {}", start_text, start.error().text())));
  const auto end = read_u32(end_text);
  if (!end)
    return std::unexpected(
        ConfError::value(fmt::format("invalid --capture-range end '{}': {}", end_text, end.error().text())));
  if (*start > *end) {
    return std::unexpected(ConfError::value(
        fmt::format("invalid --capture-range '{}': START ({}) must be <= END ({})", text, *start, *end)));
  }
  return TickRange{*start, *end};
}

}  // namespace tamarack::conf
