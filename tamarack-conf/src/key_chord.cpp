#include "tamarack/conf/key_chord.hpp"

#include <fmt/format.h>

#include <array>

#include "tamarack/common/unicode_space.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::conf {
namespace {

bool equals_ascii_lower(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Which flag a modifier name sets; nothing for an unknown name.
std::uint8_t KeyChord::*modifier_flag(std::string_view piece) noexcept {
  if (equals_ascii_lower(piece, "ctrl") || equals_ascii_lower(piece, "control")) return &KeyChord::ctrl;
  if (equals_ascii_lower(piece, "shift")) return &KeyChord::shift;
  constexpr std::array<std::string_view, 5> alt_names = {"alt", "cmd", "option", "command", "alt/command"};
  for (const std::string_view name : alt_names) {
    if (equals_ascii_lower(piece, name)) return &KeyChord::alt;
  }
  return nullptr;
}

}  // namespace

ConfResult<KeyChord> parse_key_chord(std::string_view text) {
  const std::string_view chord_text = common::trim_unicode_white_space(text);
  std::string_view key_part = chord_text;
  std::string_view modifier_part;
  if (chord_text == "+") {
    key_part = "Plus";
  } else if (chord_text.size() >= 2 && chord_text.ends_with("++")) {
    // "Ctrl++": the last "+" is the key itself.
    key_part = "Plus";
    modifier_part = chord_text.substr(0, chord_text.size() - 2);
  } else if (const std::size_t plus = chord_text.rfind('+'); plus != std::string_view::npos && plus != 0) {
    key_part = chord_text.substr(plus + 1);
    modifier_part = chord_text.substr(0, plus);
  }

  const auto key = key_name(key_part);
  if (!key) return std::unexpected(ConfError::value("unknown key name " + quoted_text(key_part)));

  KeyChord chord{*key};
  while (!modifier_part.empty()) {
    const std::size_t plus = modifier_part.find('+');
    const std::string_view raw = modifier_part.substr(0, plus);
    modifier_part = plus == std::string_view::npos ? std::string_view{} : modifier_part.substr(plus + 1);
    const std::string_view piece = common::trim_unicode_white_space(raw);
    if (piece.empty()) continue;
    const auto flag = modifier_flag(piece);
    if (!flag) {
      return std::unexpected(
          ConfError::value(fmt::format("unknown modifier {} in {}", quoted_text(piece), quoted_text(chord_text))));
    }
    chord.*flag = 1;
  }
  return chord;
}

std::string key_chord_text(const KeyChord& chord) {
  std::string out;
  if (chord.ctrl != 0) out += "Ctrl+";
  if (chord.shift != 0) out += "Shift+";
  if (chord.alt != 0) out += "Alt+";
  out += key_code_name(chord.key);
  return out;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto c = common::next_code_point(text);
    if (!c) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
      continue;
    }
    switch (*c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
        } else {
          common::append_utf8(out, *c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace tamarack::conf
