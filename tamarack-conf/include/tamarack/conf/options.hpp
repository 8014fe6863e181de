#pragma once
// The client's command line: the option declarations, the options record `Args` built from a
// parse, and the parse entry points of start-up. Each option is one declaration (identifier, long
// name, value name, kind, value reader, default text, relations, help); the command-line parser
// is configured from these, so more options are more declarations. Parsing never exits, except
// in the one entry point made for that: errors come back as values whose exit status the caller
// uses (2, or 0 for help and version).

#include <any>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/game_kind.hpp"
#include "tamarack/conf/option_values.hpp"

namespace tamarack::conf {

// ---- Errors ---------------------------------------------------------------------------------

enum class CliErrorKind : std::uint8_t {
  InvalidValue,     // a value outside a named choice, or not a number
  ValueValidation,  // a value an own reader refused, or a ready message
  UnknownArgument,
  MissingValue,
  ArgumentConflict,
  MissingRequiredArgument,
  ArgumentGivenTwice,
  InvalidUtf8,
  DisplayHelp,
  DisplayVersion,
};

// The kind's short description ("one of the values isn't valid for an argument").
std::string_view cli_error_kind_description(CliErrorKind kind);

struct CliError {
  CliErrorKind kind = CliErrorKind::ValueValidation;
  // What is printed: the rendered error with usage, the help or version text, or a ready message.
  std::string text;

  // A value-validation error that prints exactly `message`.
  static CliError ready_message(std::string message);
  // 0 for help and version, 2 for every other error.
  int exit_status() const;
  // Help and version go to standard output, errors to standard error.
  bool to_standard_output() const;
  friend bool operator==(const CliError&, const CliError&) = default;
};

// ---- Declarations ---------------------------------------------------------------------------

enum class OptionKind : std::uint8_t {
  Flag,           // no value
  Value,          // exactly one value; absent means its default, or not given
  OptionalValue,  // zero or one value; given bare means its bare value
  List,           // repeatable, one value each time
  SplitList,      // repeatable, each value cut at every ","
};

// Why a value text was refused.
struct ValueRefusal {
  CliErrorKind kind = CliErrorKind::ValueValidation;
  std::string reason;                        // empty for a named choice
  std::vector<std::string> possible_values;  // for a named choice
};

// A value text to its typed value (held in std::any, read back by args_from_matches).
using OptionValueParser = std::function<std::expected<std::any, ValueRefusal>(std::string_view text)>;

struct OptionDecl {
  std::string id;         // snake_case; also the Args field
  std::string long_name;  // without the two hyphens
  char short_name = 0;
  std::string value_name;  // empty: none (flags)
  std::string help;
  OptionKind kind = OptionKind::Value;
  OptionValueParser parse;  // not used by flags
  std::optional<std::string> default_text;
  std::optional<std::string> bare_value;
  std::vector<std::string> possible_values;  // listed by help
  bool allow_leading_minus = false;
  bool hidden = false;
  std::vector<std::string> conflicts_with;
  std::vector<std::string> requires_options;
  // A group of which one member must be given with this option.
  std::optional<std::string> requires_one_of;
};

struct OptionGroup {
  std::string id;
  std::vector<std::string> members;
  bool at_most_one = false;
};

struct CommandDef {
  std::string name;
  // The name usage texts show: the program file's name once a parse has seen it, else `name`.
  std::optional<std::string> usage_name;
  std::string version;
  std::string about;
  std::vector<OptionDecl> options;
  std::vector<OptionGroup> groups;
};

// Adds the client's options in table order, the groups "Args", "session_game" and
// "kel_sprite_cache_cli", the version "0.1.0" and the description; nothing else changes.
CommandDef args_augment(CommandDef command);
// An empty command named "tamarack" with the client's options added.
CommandDef args_command();

// The help text of a command: description, usage, and every option that is not hidden.
std::string command_help(const CommandDef& command);

// ---- Matches --------------------------------------------------------------------------------

enum class ValueSource : std::uint8_t { CommandLine, Default };

struct OptionMatch {
  ValueSource source = ValueSource::Default;
  std::vector<std::any> values;  // typed, in command-line order
};

class ArgMatches {
 public:
  void set(std::string id, OptionMatch match) { matches_.insert_or_assign(std::move(id), std::move(match)); }
  const OptionMatch* find(std::string_view id) const;
  // Whether the option's value came from the command line (not a default).
  bool given_on_command_line(std::string_view id) const;
  // Removes the option's match.
  std::optional<OptionMatch> take(std::string_view id);

 private:
  std::map<std::string, OptionMatch, std::less<>> matches_;
};

// Runs the parser of `command` over the arguments (the program name first, whose file name,
// when it is UTF-8, becomes the name that usage texts show): every value read and checked in
// command-line order, then the relations, then the defaults of the options not given.
std::expected<ArgMatches, CliError> match_args(CommandDef command, std::span<const std::string> arguments);

// ---- The options record -----------------------------------------------------------------------

// A carried-over entry of a finished game, kept for the next one.
struct NamedEntry {
  std::string name;
  std::uint64_t value = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  friend bool operator==(const NamedEntry&, const NamedEntry&) = default;
};
// A carried-over unit record of a finished game: seven words.
using WordEntry = std::array<std::uint32_t, 7>;

// One field per option, in the options' table order; then the fields no option sets.
struct Args {
  // Game data, plugins and the first game's sprite cache.
  std::filesystem::path archive;
  std::optional<common::GameKind> game;
  std::optional<std::filesystem::path> kel_data;
  bool kel_15_wire = false;
  bool kel_sprite_cache_status = false;
  bool build_kel_sprite_cache = false;
  bool rebuild_kel_sprite_cache = false;
  bool clear_kel_sprite_cache = false;
  std::optional<std::filesystem::path> g3_data;
  std::optional<std::filesystem::path> textures_archive;
  std::optional<std::string> mesh;
  std::vector<std::string> plugin;
  bool g3_local = false;
  // Headless capture, test hooks and the start of a run.
  std::optional<std::filesystem::path> unit_draw_log;
  float frame_fraction = 0.0f;
  std::optional<std::filesystem::path> screenshot;
  std::optional<TickRange> capture_range;
  std::uint32_t capture_fps = 60;
  std::optional<std::filesystem::path> capture_video;
  std::optional<std::filesystem::path> capture_audio;
  std::optional<std::filesystem::path> export_menu_music;
  std::uint64_t music_index = 0;
  std::optional<std::filesystem::path> film_report;
  std::int16_t game_speed = 5;
  bool headless = false;
  std::optional<std::string> play;
  // Network games and their test aids.
  std::optional<std::string> net_join;
  std::optional<std::uint16_t> net_host;
  bool net_coop = false;
  std::optional<std::filesystem::path> net_description;
  std::optional<std::string> net_map;
  std::optional<std::int16_t> net_game_type;
  std::optional<std::int32_t> net_time_limit;
  std::uint64_t net_players = 2;
  double net_start_after = 3.0;
  std::optional<std::string> net_password;
  std::optional<std::string> net_name;
  std::optional<std::filesystem::path> net_film;
  std::optional<std::filesystem::path> net_orders;
  std::optional<std::filesystem::path> net_orders_host;
  std::optional<std::filesystem::path> net_load_save;
  std::optional<std::uint32_t> net_save_at;
  std::optional<std::filesystem::path> net_save;
  std::optional<std::uint32_t> net_detach_at;
  std::optional<std::uint32_t> net_script_every;
  std::optional<std::uint32_t> net_leave_at;
  double net_timeout = 600.0;
  // Sessions and scripted runs.
  bool session = false;
  std::optional<ForceEnd> force_end;
  std::vector<SessionScriptStep> session_script;
  std::vector<std::string> rebuild_first;
  std::uint32_t rebuild_count = 1;
  std::int16_t difficulty = 0;
  std::optional<std::filesystem::path> input_film;
  std::optional<std::uint32_t> seed;
  std::uint32_t ticks = 0;
  // Display scale and filters.
  float resolution_scale = 1.0f;
  std::optional<UiScaleSetting> ui_scale;
  std::optional<ScaleFilter> ui_filter;
  std::optional<MenuArt> menu_art;
  std::optional<CutsceneFilter> cutscene_filter;
  std::optional<OnOff> cutscene_hd;
  std::optional<SelectionStyle> selection;
  SamplingMode sampling = SamplingMode::Software;
  // Fog and lighting.
  std::optional<FogMode> fog;
  std::optional<float> fog_opacity;
  std::optional<float> fog_falloff;
  std::optional<float> fog_base;
  std::optional<Rgb> fog_color;
  std::optional<float> fog_patchiness;
  std::optional<float> fog_patch_size;
  std::optional<float> fog_speed;
  std::optional<float> fog_coverage;
  std::optional<float> fog_softness;
  std::optional<float> fog_time;
  std::optional<OnOff> lighting;
  std::optional<float> lighting_darkness;
  std::optional<Rgb> lighting_ambient_color;
  std::optional<float> lighting_light_intensity;
  // Water, fire and sprites.
  std::optional<OnOff> reflection_soft_edge;
  std::optional<EnhancedMode> water;
  std::optional<EnhancedMode> fire;
  std::vector<std::string> water_maps;
  std::optional<OnOff> detail_textures;
  std::optional<OnOff> hd_sprites;
  // Plugins, the metaserver and films.
  std::vector<std::string> enhancement_packs;
  std::vector<std::string> enhancement_pack;
  AddonChoice formation_addon;
  AddonChoice camera_addon;
  std::optional<std::string> metaserver_plugin;
  std::optional<std::string> metaserver_host;
  std::vector<std::string> disabled_plugins;
  std::optional<OnOff> detail_shadows;
  std::optional<OnOff> g3_ragdolls;
  std::optional<ScaleFilter> sprite_filter;
  std::optional<std::filesystem::path> replay;
  // Frame pacing, HDR and the frame budget.
  std::optional<float> frame_budget;
  std::optional<OnOff> vsync;
  std::optional<OnOff> ten_bit;
  std::optional<AutoOnOff> hdr;
  std::optional<FpsCap> fps_cap;
  std::optional<float> fps_report;
  std::optional<std::uint32_t> hold_at_tick;
  std::optional<std::string> skip_passes;
  std::optional<std::uint32_t> frame_budget_tick;
  std::optional<std::uint32_t> frame_budget_scan;
  bool frame_budget_wait = false;
  std::optional<BudgetOverlay> frame_budget_overlay;
  std::optional<std::uint32_t> frame_budget_follow;
  // View and camera.
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  std::optional<float> zoom;
  std::optional<float> yaw;
  std::optional<float> pitch;
  std::optional<float> target_x;
  std::optional<float> target_z;
  // Scripted selection, mouse input, HUD and test hooks.
  std::optional<std::uint8_t> select_team;
  std::optional<std::string> select_unit;
  std::optional<std::vector<float>> band_drag;
  std::uint32_t band_drag_ticks = 10;
  std::optional<std::vector<float>> hover;
  bool caps_lock = false;
  bool scores = false;
  bool key_bindings = false;
  std::optional<std::vector<std::uint32_t>> command_targets;
  bool kel_selection_boxes = false;
  std::optional<std::vector<float>> observer;
  std::optional<std::vector<float>> view_camera;
  std::optional<std::uint64_t> trigger_obmo;
  std::optional<std::filesystem::path> projfx_log;
  std::optional<std::filesystem::path> particle_state;
  std::optional<std::vector<std::string>> place_unit;
  bool no_units = false;
  // Sound and the settings file.
  bool mute = false;
  std::optional<float> master_volume;
  std::optional<OnOff> sound_3d;
  std::optional<AutoOnOff> reverb;
  std::optional<std::string> debug_sound;
  std::optional<std::filesystem::path> conf;
  std::optional<std::filesystem::path> write_default_conf;
  bool hud = false;
  std::vector<std::string> hud_click;
  std::optional<std::string> hud_press;
  std::vector<std::uint32_t> minimap_toggle;
  bool translucent_bars = false;
  std::optional<std::vector<std::uint32_t>> select_ids;
  std::vector<std::string> move_click;
  std::optional<std::string> mouse;

  // Set by no option. The settings keys that took effect at start-up, in that order.
  std::vector<std::string> settings_option_keys;
  // A finished game's carried-over entries and unit records, for the next game.
  std::vector<NamedEntry> named_entries;
  std::vector<WordEntry> word_entries;
  std::optional<std::uint32_t> optional_word;

  friend bool operator==(const Args&, const Args&) = default;
};

// Takes each field's value out of the matches, in table order; a field that needs a value and
// has none is "the following required argument was not provided: {id}" (the message alone, for
// format_args_error to render).
std::expected<Args, CliError> args_from_matches(ArgMatches& matches);

// An error's message rendered against a freshly built command: "error: ...", the usage line and
// the hint at --help.
CliError format_args_error(const CliError& error);

// Parse and convert, the program name first. The start-up entry points return their errors; the
// first game's headless entry point prints an error (help and version to standard output, the
// rest to standard error) and ends the process with its status.
std::expected<Args, CliError> args_parse_at_start(std::span<const std::string> arguments);
std::expected<Args, CliError> args_parse_at_start_alt(const std::vector<std::string>& arguments);
Args args_parse_for_kel_headless(std::span<const std::string> arguments);

// The first of --net-orders, --net-load-save, --net-save-at and --net-detach-at that a run gives,
// refused for the first and third games' network runs: "{} is Gald II's: a KEL network game has
// no such aid" or "... a Gald III network game has no such aid". Nothing for the base game.
std::optional<std::string> net_test_aid_refusal(const Args& args, common::GameKind game);

}  // namespace tamarack::conf
