#pragma once
// The client's command line: the option declarations, the options record `Args` built from a
// parse, and the parse entry points of start-up. Each option is one declaration (identifier, long
// name, value name, kind, value parser, default text, help); the command-line parser is
// configured from these, so more options are more declarations. Parsing never exits: errors come
// back as values whose exit status the program's main uses (2, or 0 for help and version).

#include <any>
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
#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/option_arguments.hpp"
#include "tamarack/conf/option_values.hpp"

namespace tamarack::conf {

// ---- Errors ---------------------------------------------------------------------------------

enum class CliErrorKind : std::uint8_t {
  InvalidValue,     // a value outside a named choice, or not a number
  ValueValidation,  // a value an own parser refused, or a ready message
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
};

struct OptionGroup {
  std::string id;
  std::vector<std::string> members;
  bool at_most_one = false;
};

struct CommandDef {
  std::string name = "tamarack";
  std::string version = "0.1.0";
  std::string about = "Gald II: Duskbinder 3D Client";
  std::vector<OptionDecl> options;
  std::vector<OptionGroup> groups;
};

// The client's command with every option declared, in declaration order.
CommandDef args_command();

// The help text of a command.
std::string command_help(const CommandDef& command);

// ---- Matches --------------------------------------------------------------------------------

enum class ValueSource : std::uint8_t { CommandLine, Environment, Default };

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

// Runs the parser of `command` over the arguments (the program name first): every value parsed
// and checked; defaults filled in for options with a default.
std::expected<ArgMatches, CliError> match_args(const CommandDef& command, std::span<const std::string> arguments);

// ---- The options record -----------------------------------------------------------------------

struct Args {
  std::filesystem::path archive;
  std::optional<common::GameKind> game;
  std::optional<std::filesystem::path> kel_data;
  bool kel_sprite_cache_status = false;
  bool build_kel_sprite_cache = false;
  bool rebuild_kel_sprite_cache = false;
  bool clear_kel_sprite_cache = false;
  std::optional<std::filesystem::path> g3_data;
  std::optional<std::filesystem::path> screenshot;
  std::optional<TickRange> capture_range;
  std::optional<std::filesystem::path> capture_video;
  std::optional<std::filesystem::path> capture_audio;
  std::optional<std::filesystem::path> export_menu_music;
  bool headless = false;
  float resolution_scale = 1.0f;
  std::optional<UiScaleSetting> ui_scale;
  std::optional<ScaleFilter> ui_filter;
  SamplingMode sampling = SamplingMode::Software;
  std::optional<FogMode> fog;
  std::optional<OnOff> lighting;
  std::optional<OnOff> reflection_soft_edge;
  std::optional<EnhancedMode> water;
  std::optional<EnhancedMode> fire;
  std::vector<std::string> water_maps;
  std::optional<OnOff> detail_textures;
  std::optional<OnOff> hd_sprites;
  std::vector<std::string> enhancement_packs;
  std::vector<std::string> enhancement_pack;
  AddonChoice formation_addon;
  AddonChoice camera_addon;
  std::optional<OnOff> detail_shadows;
  std::optional<OnOff> g3_ragdolls;
  std::optional<ScaleFilter> sprite_filter;
  std::optional<OnOff> vsync;
  std::optional<OnOff> ten_bit;
  std::optional<AutoOnOff> hdr;
  std::optional<FpsCap> fps_cap;
  bool kel_selection_boxes = false;
  bool mute = false;
  std::optional<float> master_volume;
  std::optional<OnOff> sound_3d;
  std::optional<AutoOnOff> reverb;
  std::optional<std::filesystem::path> conf;
  std::optional<std::filesystem::path> write_default_conf;
  bool translucent_bars = false;

  // Set by no option: the settings keys that took effect at start-up, in that order.
  std::vector<std::string> settings_option_keys;
};

// Takes each field's value out of the matches; a field with neither a value nor a default is
// "the following required argument was not provided: {id}".
std::expected<Args, CliError> args_from_matches(ArgMatches& matches);

// Parse and convert: the start-up entry point, and the same for the merged list of start-up.
std::expected<Args, CliError> args_parse_at_start(std::span<const std::string> arguments);
std::expected<Args, CliError> args_parse_at_start_alt(const std::vector<std::string>& arguments);

// ---- Value parsers the settings share -----------------------------------------------------------

// "native", "768p" (any case), or a zoom level as a factor (1.5, 1.5x) or percent (150, 150%).
ConfResult<UiScaleSetting> parse_ui_scale_setting(std::string_view text);
// 25..=200 with an optional "%", 0.25..=2.0, or "native": the factor.
ConfResult<float> parse_resolution_scale_arg(std::string_view text);
ConfResult<FpsCap> parse_fps_cap_arg(std::string_view text);
ConfResult<common::GameKind> parse_game_arg(std::string_view text);
ConfResult<AddonChoice> parse_addon_option(std::string_view text);
ConfResult<TickRange> parse_capture_range_arg(std::string_view text);

}  // namespace tamarack::conf
