#pragma once
// The readers that turn the text of one option value into its typed value: numbers, the words of
// the named choices, and the client's own value syntaxes. A refusal is a Value error whose text
// is the reason the option parser shows after the option and the value; nothing is clamped.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/game_kind.hpp"
#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/option_values.hpp"

namespace tamarack::conf {

// ---- Numbers --------------------------------------------------------------------------------

// The standard decimal reading of a float: optional sign, digits with an optional fraction and
// exponent, or the words for infinity and not-a-number in any case; no blanks. Too large a
// number reads as infinity. Reasons: "cannot parse float from empty string", "invalid float
// literal".
ConfResult<float> read_float(std::string_view text);
ConfResult<double> read_double(std::string_view text);

// Unsigned decimal digits with one optional leading "+". Reasons: "cannot parse integer from
// empty string", "invalid digit found in string" (a lone sign, any "-"), "number too large to
// fit in target type".
ConfResult<std::uint32_t> read_tick(std::string_view text);
ConfResult<std::uint64_t> read_machine_word(std::string_view text);

// A decimal integer with an optional sign, read as a signed 64-bit number and then checked
// against the inclusive range: "{} is not in {}..={}". Reasons of the reading itself as above,
// with "number too small to fit in target type" below the 64-bit range.
ConfResult<std::int64_t> read_ranged_integer(std::string_view text, std::int64_t lower, std::int64_t upper);
// A signed 32-bit integer as the standard reading gives it: beyond the type, "number too large to
// fit in target type" or "number too small to fit in target type".
ConfResult<std::int32_t> read_i32(std::string_view text);

// ---- Named choices ----------------------------------------------------------------------------

// Every value of each enumeration, in declaration order (the order help lists them).
inline constexpr std::array kOnOffValues{OnOff::On, OnOff::Off};
inline constexpr std::array kAutoOnOffValues{AutoOnOff::Auto, AutoOnOff::On, AutoOnOff::Off};
inline constexpr std::array kFogModeValues{FogMode::On, FogMode::Off, FogMode::Engine};
inline constexpr std::array kEnhancedModeValues{EnhancedMode::Enhanced, EnhancedMode::Off};
inline constexpr std::array kSamplingModeValues{SamplingMode::Software, SamplingMode::Linear, SamplingMode::Bicubic,
                                                SamplingMode::Sharp};
inline constexpr std::array kScaleFilterValues{ScaleFilter::Sharp, ScaleFilter::Nearest, ScaleFilter::Linear,
                                               ScaleFilter::Lanczos2};
inline constexpr std::array kCutsceneFilterValues{CutsceneFilter::Sharp, CutsceneFilter::Nearest,
                                                  CutsceneFilter::Linear, CutsceneFilter::Lanczos2,
                                                  CutsceneFilter::Fsr1};
inline constexpr std::array kSelectionStyleValues{SelectionStyle::Gald2, SelectionStyle::Kel};
inline constexpr std::array kBudgetOverlayValues{BudgetOverlay::Paused, BudgetOverlay::Hints};

// The one word of each value ("on", "lanczos2", "fsr1", ...).
std::string_view value_word(OnOff value);
std::string_view value_word(AutoOnOff value);
std::string_view value_word(FogMode value);
std::string_view value_word(EnhancedMode value);
std::string_view value_word(SamplingMode value);
std::string_view value_word(ScaleFilter value);
std::string_view value_word(CutsceneFilter value);
std::string_view value_word(SelectionStyle value);
std::string_view value_word(BudgetOverlay value);

// The words of the values in the order given (aliases are never listed).
template <class Values>
std::vector<std::string> possible_value_words(const Values& values) {
  std::vector<std::string> words;
  for (const auto value : values) words.emplace_back(value_word(value));
  return words;
}

// ---- Own value syntaxes -------------------------------------------------------------------------

// 0, 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16, 32 or 64, each optionally followed by "x": the speed
// level 0..11, or "`{}` is not a game speed: use 0, 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16, 32 or 64".
ConfResult<std::int16_t> parse_game_speed_arg(std::string_view text);
// A game name in any ASCII case, untrimmed; else "unknown game '{}' (expected duskbinder, kel, or
// gald3)" with the text as typed.
ConfResult<common::GameKind> parse_game_arg(std::string_view text);
// "800x600" or "stock" exactly, else an interface plugin named by the text as typed; nothing for a
// blank text. The settings file's menu_art key reads the same way.
std::optional<MenuArt> menu_art_from_text(std::string_view text);
// menu_art_from_text; a blank text is "expected \"800x600\", \"stock\", or an interface plugin name".
ConfResult<MenuArt> parse_menu_art_arg(std::string_view text);
// R,G,B: every comma-separated piece read trimmed as a float, the first that fails reported as
// "{piece}: {reason}"; then exactly three numbers from 0 to 1, else "three numbers from 0 to 1, as
// R,G,B".
ConfResult<Rgb> parse_rgb_arg(std::string_view text);
// A trimmed float from 0 to 1 ("a number from 0 to 1"), or above 0 up to 1 ("a number above 0, up
// to 1").
ConfResult<float> parse_unit_interval_arg(std::string_view text);
ConfResult<float> parse_positive_unit_arg(std::string_view text);
// win@TICK or loss@TICK: "win@TICK or loss@TICK" without an "@", "{}: win or loss" for another
// word, "{tick text}: {reason}" for a tick that does not read.
ConfResult<ForceEnd> parse_force_end_arg(std::string_view text);
// NAME or NAME@TICK: a tick that does not read is "{tick text}: {reason}" (checked first); an
// unknown name, a tick on a plain step or a pause step without one is "{}: no such step".
ConfResult<SessionScriptStep> parse_session_script_step_arg(std::string_view text);
// Trimmed: "auto", "stock" (any case) or a plugin name; a blank text is "expected \"auto\",
// \"stock\", or a type-6 add-on plugin name".
ConfResult<AddonChoice> parse_addon_choice_arg(std::string_view text);
// The trimmed text; a blank one is "expected a non-empty plugin name".
ConfResult<std::string> parse_non_empty_name_arg(std::string_view text);
// Trimmed: "native" (any case), 25..=200 with an optional "%", or 0.25..=2.0: the factor; else
// "invalid resolution scale '{}': expected 25..=200 (optional '%'), 0.25..=2.0, or 'native'".
ConfResult<float> parse_resolution_scale_arg(std::string_view text);
// Trimmed: exactly "0" or "off", "auto", or an unsigned 32-bit rate; else "{trimmed}: auto, off or
// frames a second".
ConfResult<FpsCap> parse_fps_cap_arg(std::string_view text);
// An unsigned 32-bit rate that 30 divides and is not 0: "invalid --capture-fps '{}': {}" when it
// does not read, "invalid --capture-fps '{}': must be a positive multiple of 30" otherwise.
ConfResult<std::uint32_t> parse_capture_fps_arg(std::string_view text);
// START:END split at the first ":", inclusive, START <= END.
ConfResult<TickRange> parse_capture_range_arg(std::string_view text);
// "native", "768p" (any case), or a zoom level as a factor (1.5, 1.5x) or percent (150, 150%).
ConfResult<UiScaleSetting> parse_ui_scale_setting(std::string_view text);

}  // namespace tamarack::conf
