#include "tamarack/client/app/key_translation.hpp"

#include <gtest/gtest.h>

namespace tamarack::client::app {
namespace {

using conf::KeyCode;
using Logical = KeyEvent::Logical;
using Location = KeyEvent::Location;

KeyEvent named(std::string key, std::optional<std::string> code, Location where = Location::Standard) {
  return KeyEvent{Logical::Named, std::move(key), std::move(code), where};
}
KeyEvent text(std::string characters, std::optional<std::string> code, Location where = Location::Standard) {
  return KeyEvent{Logical::Character, std::move(characters), std::move(code), where};
}

TEST(KeyTranslation, Table) {
  const struct {
    const char* what;
    KeyEvent event;
    bool system_layout;
    std::optional<KeyCode> code;
  } cases[] = {
      {"a German Z at the US Y position, system layout", text("z", "KeyY"), true, KeyCode::Z},
      {"the same without the system layout", text("z", "KeyY"), false, KeyCode::Y},
      {"Shift with = gives Plus", text("+", "Equal"), true, KeyCode::Plus},
      {"= gives Plus", text("=", "Equal"), true, KeyCode::Plus},
      {"capital letters name themselves", text("Q", "KeyQ"), true, KeyCode::Q},
      {"Shift+1 on a US layout falls back to the position", text("!", "Digit1"), true, KeyCode::Digit1},
      {"keypad 7 by position", text("7", "Numpad7", Location::Numpad), true, KeyCode::Keypad7},
      {"keypad 7 without a position", text("7", std::nullopt, Location::Numpad), true, KeyCode::Keypad7},
      {"a keypad comma", text(",", std::nullopt, Location::Numpad), true, std::nullopt},
      {"keypad Enter", named("Enter", "NumpadEnter", Location::Numpad), true, KeyCode::KeypadEnter},
      {"keypad Enter by name", named("Enter", std::nullopt, Location::Numpad), true, KeyCode::KeypadEnter},
      {"keypad Clear by name", named("Clear", std::nullopt, Location::Numpad), true, KeyCode::KeypadClear},
      {"main Enter", named("Enter", "Enter"), true, KeyCode::Return},
      {"Backspace", named("Backspace", "Backspace"), true, KeyCode::Delete},
      {"Delete", named("Delete", "Delete"), true, KeyCode::ForwardDelete},
      {"Insert", named("Insert", "Insert"), true, KeyCode::Help},
      {"Help", named("Help", std::nullopt), true, KeyCode::Help},
      {"right Shift", named("Shift", "ShiftRight", Location::Right), true, KeyCode::Shift},
      {"left Control", named("Control", "ControlLeft", Location::Left), true, KeyCode::Control},
      {"the Windows key", named("Meta", "MetaLeft", Location::Left), true, KeyCode::AltCommand},
      {"Super", named("Super", std::nullopt), true, KeyCode::AltCommand},
      {"a dead key falls back to its position", KeyEvent{Logical::Dead, "", "BracketLeft", Location::Standard}, true,
       KeyCode::LeftBrace},
      {"a dead key without a position", KeyEvent{Logical::Dead, "", std::nullopt, Location::Standard}, true,
       std::nullopt},
      {"two characters fall back to the position", text("e\xcc\x81", "KeyE"), true, KeyCode::E},
      {"F15", named("F15", "F15"), true, KeyCode::F15},
      {"F16", named("F16", "F16"), true, std::nullopt},
      {"AltGraph falls back to its position", named("AltGraph", "AltRight", Location::Right), true,
       KeyCode::AltCommand},
      {"a space character", text(" ", "Space"), true, KeyCode::Space},
      {"~ names the backquote key", text("~", "Backquote"), true, KeyCode::Backquote},
      {"a named key outside the table, no position", named("MediaPlayPause", std::nullopt), true, std::nullopt},
      {"an unidentified key by its position", KeyEvent{Logical::Unidentified, "", "KeyM", Location::Standard}, true,
       KeyCode::M},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_key_event(c.event, c.system_layout), c.code) << c.what;
}

}  // namespace
}  // namespace tamarack::client::app
