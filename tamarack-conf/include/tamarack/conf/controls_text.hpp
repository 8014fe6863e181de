#pragma once
// Reading key bindings from text: the user's [controls] or [kel.controls] table, the shipped
// defaults and the built-in preset texts all go through apply_controls_text, which never fails:
// a bad entry becomes a warning and keeps what the action had before, and the rest applies.
//
// A controls text has three root entries, relative to the controls table: `preset` (a user's
// text only), a [bindings] table (action = "Chord" or ["Chord", ...]; [] unbinds) and an
// [options] table.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/conf/bindings.hpp"

namespace tamarack::conf {

struct ControlsWarning {
  std::optional<std::size_t> line;  // 1-based in the text read; absent when unknown
  std::string source;               // the settings file's path as displayed, or "<defaults>", ...
  std::string message;

  // "source:line: message", or "source: message" without a line.
  std::string text() const;
  friend bool operator==(const ControlsWarning&, const ControlsWarning&) = default;
};

// Whose text is read: nothing for the shipped defaults and the built-in presets, "" for a
// base-game user's text, "kel_" for a first-game user's text.
inline constexpr std::string_view kBaseGameUser = "";
inline constexpr std::string_view kFirstGameUser = "kel_";

// Applies the text over `bindings` in place and gives the warnings in the order they were found.
// A syntax error anywhere leaves the bindings as they were. A `preset` replaces the starting
// bindings (options included) before the rest of the text applies, wherever it stands.
std::vector<ControlsWarning> apply_controls_text(Bindings& bindings, std::string_view text, std::string_view source,
                                                 std::optional<std::string_view> user_prefix);

// One warning (without a line) for each chord bound to two or more actions, in chord order:
// "`G` is bound to several actions: stop_units, guard_units". Both actions keep the chord.
std::vector<ControlsWarning> binding_conflicts(const Bindings& bindings, std::string_view source);

struct LoadedBindings {
  Bindings bindings;
  std::vector<ControlsWarning> warnings;
};

// The base game: the defaults, the user's text over them, then the conflict warnings.
LoadedBindings load_bindings_from_text(std::string_view text, std::string_view source);
// The first game: its right-handed set, the user's [kel.controls] text over it, then the
// conflict warnings.
LoadedBindings load_kel_bindings_from_text(std::string_view text, std::string_view source);

struct ControlBindingsFile {
  Bindings bindings;
  // The settings file the bindings were read from; nothing when the defaults were used because
  // there was none or it could not be read.
  std::optional<std::filesystem::path> settings_path;
  std::vector<ControlsWarning> warnings;
};

// The base game's bindings from the settings file a start-up reads (settings_path_for of the
// --conf path and the run kind): its [controls] table over the defaults. An unreadable file gives
// the defaults and the warning "cannot read settings file: {}; using the defaults".
ControlBindingsFile read_control_bindings(const std::optional<std::filesystem::path>& conf_path, bool non_interactive);

// read_control_bindings, with every warning printed to standard error as "controls: {text}".
ControlBindingsFile load_control_bindings(const std::optional<std::filesystem::path>& conf_path, bool non_interactive);

}  // namespace tamarack::conf
