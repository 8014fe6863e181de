#include "tamarack/client/app/key_translation.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace tamarack::client::app {
namespace {

using conf::KeyCode;

constexpr auto kNamedKeys = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"Alt", "Alt/Command"},      {"Meta", "Alt/Command"},     {"Super", "Alt/Command"},
    {"CapsLock", "Caps Lock"},   {"Control", "Control"},      {"NumLock", "Keypad Clear"},
    {"Shift", "Shift"},          {"Enter", "Return"},         {"Tab", "Tab"},
    {"Space", "Space"},          {"ArrowDown", "Down Arrow"}, {"ArrowLeft", "Left Arrow"},
    {"ArrowRight", "Right Arrow"}, {"ArrowUp", "Up Arrow"},   {"End", "End"},
    {"Home", "Home"},            {"PageDown", "Page Down"},   {"PageUp", "Page Up"},
    {"Backspace", "Delete"},     {"Delete", "Forward Delete"}, {"Insert", "Help"},
    {"Help", "Help"},            {"Escape", "Escape"},
});

// A shifted character names the same key as its unshifted one.
constexpr auto kCharacters = std::to_array<std::pair<char, std::string_view>>({
    {' ', "Space"},       {'\'', "Quote"},       {'"', "Quote"},         {'=', "Plus"},
    {'+', "Plus"},        {',', "Less Than"},    {'<', "Less Than"},     {'-', "Minus"},
    {'_', "Minus"},       {'.', "Greater Than"}, {'>', "Greater Than"},  {'/', "Question Mark"},
    {'?', "Question Mark"}, {';', "Semicolon"},  {':', "Semicolon"},     {'[', "Left Brace"},
    {'{', "Left Brace"},  {'\\', "Backslash"},   {'|', "Backslash"},     {']', "Right Brace"},
    {'}', "Right Brace"}, {'`', "Backquote"},    {'~', "Backquote"},
});

std::optional<KeyCode> physical_fallback(const KeyEvent& event) {
  if (!event.physical) return std::nullopt;
  return conf::key_code_for_physical_key(*event.physical);
}

std::optional<KeyCode> keypad_by_text(const KeyEvent& event) {
  if (event.logical_kind == KeyEvent::Logical::Character && event.logical.size() == 1) {
    const char c = event.logical.front();
    if (c >= '0' && c <= '9') {
      return static_cast<KeyCode>(static_cast<unsigned>(KeyCode::Keypad0) + static_cast<unsigned>(c - '0'));
    }
    switch (c) {
      case '*': return KeyCode::KeypadAsterisk;
      case '+': return KeyCode::KeypadPlus;
      case '-': return KeyCode::KeypadMinus;
      case '.': return KeyCode::KeypadPeriod;
      case '/': return KeyCode::KeypadSlash;
      case '=': return KeyCode::KeypadEqual;
      default: return std::nullopt;
    }
  }
  if (event.logical_kind == KeyEvent::Logical::Named) {
    if (event.logical == "NumLock" || event.logical == "Clear") return KeyCode::KeypadClear;
    if (event.logical == "Enter") return KeyCode::KeypadEnter;
  }
  return std::nullopt;
}

// The name the logical key gives, outside the keypad.
std::optional<std::string> logical_name(const KeyEvent& event) {
  if (event.logical_kind == KeyEvent::Logical::Named) {
    for (const auto& [key, name] : kNamedKeys) {
      if (event.logical == key) return std::string(name);
    }
    // F1 to F15; F16 and above are not keys of the bindings.
    const std::string_view text = event.logical;
    if (text.size() >= 2 && text.size() <= 3 && text.front() == 'F' && text.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
      const int number = std::stoi(std::string(text.substr(1)));
      if (number >= 1 && number <= 15 && text[1] != '0') return std::string(text);
    }
    return std::nullopt;
  }
  if (event.logical_kind != KeyEvent::Logical::Character || event.logical.size() != 1) return std::nullopt;
  const char c = event.logical.front();
  if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
  for (const auto& [character, name] : kCharacters) {
    if (c == character) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyCode> translate_key_event(const KeyEvent& event, bool system_layout) {
  if (!system_layout) return physical_fallback(event);
  if (event.location == KeyEvent::Location::Numpad) {
    if (const auto by_position = physical_fallback(event)) return by_position;
    return keypad_by_text(event);
  }
  if (const auto name = logical_name(event)) {
    if (const auto code = conf::key_name(*name)) return code;
  }
  return physical_fallback(event);
}

KeyEvent key_event_of(const platform::KeyInput& input) {
  KeyEvent event;
  event.logical_kind = static_cast<KeyEvent::Logical>(input.key_kind);
  event.logical = input.key;
  event.physical = input.code;
  event.location = static_cast<KeyEvent::Location>(input.location);
  return event;
}

}  // namespace tamarack::client::app
