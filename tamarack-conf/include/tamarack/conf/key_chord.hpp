#pragma once
// A key chord: a key with the modifiers that must be held with it, and its text form in the
// settings file ("Ctrl+Q", "Shift+F7", "Alt+F12", "Ctrl++").

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/controls.hpp"

namespace tamarack::conf {

// Each flag is 1 when that modifier must be held (Alt: Option or Alt/Command). Chords order by
// key code first, then without Control before with, then Shift, then Alt.
struct KeyChord {
  KeyCode key{};
  std::uint8_t ctrl = 0;
  std::uint8_t shift = 0;
  std::uint8_t alt = 0;
  friend auto operator<=>(const KeyChord&, const KeyChord&) = default;
};

// Reads "Mod+Mod+Key": the text and each modifier are trimmed of white space, modifiers are
// "ctrl"/"control", "shift" and "alt"/"cmd"/"option"/"command"/"alt/command" in any ASCII case,
// and a trailing "++" (or "+" alone) is the Plus key. Errors: "unknown key name {key}" and
// "unknown modifier {piece} in {chord}", each part in quoted_text form; a bad key name is
// reported before a bad modifier.
ConfResult<KeyChord> parse_key_chord(std::string_view text);

// "Ctrl+", "Shift+" and "Alt+" in that order, then the key's name ("?" above 99); reads back to
// the same chord.
std::string key_chord_text(const KeyChord& chord);

// The text between double quotes, with a backslash before '"' and '\', "\n", "\r" and "\t" for
// those three, and other control characters as "\u{7f}" (lower-case hex): the form the controls'
// messages show user text in.
std::string quoted_text(std::string_view text);

}  // namespace tamarack::conf
