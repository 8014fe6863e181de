#pragma once
// The client's option set, declared a few options at a time in the sources named after the
// groups of options (game data, capture, network, session, look, plugins, pacing, view and input,
// HUD and sound); args_augment puts them together in table order. These are the helpers those
// declarations are written with.

#include <fmt/format.h>

#include <any>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamarack/common/utf8.hpp"
#include "tamarack/conf/option_readers.hpp"
#include "tamarack/conf/options.hpp"

namespace tamarack::conf::option_set {

using Declarations = std::vector<OptionDecl>;
using Parsed = std::expected<std::any, ValueRefusal>;

// Each adds its group's options, in their table order.
void declare_game_data_options(Declarations& out);
void declare_capture_options(Declarations& out);
void declare_network_options(Declarations& out);
void declare_session_options(Declarations& out);
void declare_look_options(Declarations& out);
void declare_plugin_options(Declarations& out);
void declare_pacing_options(Declarations& out);
void declare_view_and_input_options(Declarations& out);
void declare_hud_and_sound_options(Declarations& out);

// The texts of the numeric defaults and of --archive's, built once per process.
struct DefaultTexts {
  std::string archive;
  std::string capture_fps;
  std::string music_index;
  std::string net_players;
  std::string net_start_after;
  std::string net_timeout;
  std::string rebuild_count;
  std::string difficulty;
  std::string ticks;
  std::string width;
  std::string height;
  std::string frame_fraction;
  std::string band_drag_ticks;
};
const DefaultTexts& default_texts();

// ---- Readers --------------------------------------------------------------------------------

inline std::unexpected<ValueRefusal> refusal(CliErrorKind kind, std::string reason = {}) {
  return std::unexpected(ValueRefusal{kind, std::move(reason), {}});
}

// Any bytes, kept as a path.
Parsed read_path(std::string_view text);
// UTF-8 text as it is.
Parsed read_text(std::string_view text);
Parsed read_f32(std::string_view text);
Parsed read_f64(std::string_view text);
Parsed read_usize(std::string_view text);

// An integer of type T within [lower, upper] (by default T's range).
template <class T>
OptionValueParser ranged(std::int64_t lower = std::numeric_limits<T>::min(),
                         std::int64_t upper = std::numeric_limits<T>::max()) {
  return [lower, upper](std::string_view text) -> Parsed {
    if (!common::is_valid_utf8(text)) return refusal(CliErrorKind::InvalidUtf8);
    const auto value = read_ranged_integer(text, lower, upper);
    if (!value) return refusal(CliErrorKind::ValueValidation, value.error().text());
    return std::any(static_cast<T>(*value));
  };
}

// One of the client's own syntaxes: its refusal text is the reason shown.
template <class T>
OptionValueParser own(ConfResult<T> (*parse)(std::string_view)) {
  return [parse](std::string_view text) -> Parsed {
    if (!common::is_valid_utf8(text)) return refusal(CliErrorKind::InvalidUtf8);
    auto value = parse(text);
    if (!value) return refusal(CliErrorKind::ValueValidation, value.error().text());
    return std::any(std::move(*value));
  };
}

// A named choice: each value's word, then the aliases, compared exactly; a refusal lists the words.
template <class E, class Values>
OptionValueParser choice_reader(const Values& values, std::vector<std::pair<std::string, E>> aliases = {}) {
  std::vector<std::pair<std::string, E>> words;
  for (const E value : values) words.emplace_back(std::string(value_word(value)), value);
  return [words = std::move(words), aliases = std::move(aliases)](std::string_view text) -> Parsed {
    if (!common::is_valid_utf8(text)) return refusal(CliErrorKind::InvalidUtf8);
    for (const auto* list : {&words, &aliases}) {
      for (const auto& [word, value] : *list) {
        if (text == word) return std::any(value);
      }
    }
    std::vector<std::string> names;
    for (const auto& entry : words) names.push_back(entry.first);
    return std::unexpected(ValueRefusal{CliErrorKind::InvalidValue, {}, std::move(names)});
  };
}

// ---- Declarations -------------------------------------------------------------------------------

// A flag: long name from the id, no value.
OptionDecl flag(std::string id, std::string help);
// A value option; an empty value name is the id in upper case.
OptionDecl value(std::string id, std::string value_name, OptionValueParser parse, std::string help);
// A value option whose words are those of `values` (aliases accepted, not listed).
template <class E, class Values>
OptionDecl choice(std::string id, const Values& values, std::string help,
                  std::vector<std::pair<std::string, E>> aliases = {}) {
  OptionDecl decl = value(std::move(id), "", choice_reader<E>(values, std::move(aliases)), std::move(help));
  decl.possible_values = possible_value_words(values);
  return decl;
}

// true and false as other spellings of on and off (--g3-ragdolls, --3d-sound), never listed.
inline std::vector<std::pair<std::string, OnOff>> true_false_aliases() {
  return {{"true", OnOff::On}, {"false", OnOff::Off}};
}

// Small changes to a declaration, for the attributes a few options have.
OptionDecl with_kind(OptionDecl decl, OptionKind kind);
OptionDecl with_default(OptionDecl decl, std::string text);
OptionDecl with_leading_minus(OptionDecl decl);
OptionDecl with_requires(OptionDecl decl, std::vector<std::string> ids);
OptionDecl with_conflicts(OptionDecl decl, std::vector<std::string> ids);
OptionDecl hidden(OptionDecl decl);

}  // namespace tamarack::conf::option_set
