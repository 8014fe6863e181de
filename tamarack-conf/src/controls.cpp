#include "tamarack/conf/controls.hpp"

#include <array>

#include "tamarack/common/unicode_space.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::conf {
namespace {

constexpr std::array<std::string_view, kActionCount> kConfigKeys = {
    "move_forward",       "move_backward",      "move_left",           "move_right",
    "turn_left",          "turn_right",         "orbit_left",          "orbit_right",
    "zoom_in",            "zoom_out",           "clear_selection",     "rotate_preset",
    "stop_units",         "select_all",         "clear_preset",        "recall_set_preset",
    "center_selection",   "scatter_units",      "retreat_units",       "attack_ground",
    "special_ability",    "rename_units",       "chat_message",        "detach_units",
    "guard_units",        "overhead_map",       "pause_game",          "display_chat",
    "taunt",              "rotate_units_right", "rotate_units_left",   "inventory",
    "preset_selection_1", "preset_selection_2", "preset_selection_3",  "preset_selection_4",
    "preset_selection_5", "preset_selection_6", "preset_selection_7",  "preset_selection_8",
    "preset_selection_9", "preset_selection_0", "form_break_alliance", "orbit_zoom_modifier",
    "quit",               "game_speed_down",    "game_speed_up",       "screenshot",
    "toggle_fps_display", "toggle_fullscreen",  "quicksave",           "toggle_control_bar",
    "show_scores",        "toggle_scores",      "show_key_bindings",   "toggle_replay_hud",
};

constexpr std::uint8_t kNoSlot = 0xFF;

// The base game's classic key list orders the camera keys differently and puts the screens,
// the alliance key and the later additions after the preset selections.
constexpr std::array<std::uint8_t, kActionCount> kLegacySlots = [] {
  std::array<std::uint8_t, kActionCount> slots{};
  for (auto& slot : slots) slot = kNoSlot;
  constexpr std::uint8_t camera[] = {2, 3, 6, 7, 4, 5, 0, 1};
  for (std::size_t i = 0; i < 8; ++i) slots[i] = camera[i];
  for (std::size_t i = 8; i <= 24; ++i) slots[i] = static_cast<std::uint8_t>(i);
  slots[action_index(Action::OverheadMap)] = 30;
  slots[action_index(Action::PauseGame)] = 31;
  slots[action_index(Action::DisplayChat)] = 33;
  slots[action_index(Action::Taunt)] = 50;
  slots[action_index(Action::RotateUnitsRight)] = 51;
  slots[action_index(Action::RotateUnitsLeft)] = 52;
  slots[action_index(Action::Inventory)] = 53;
  for (std::size_t i = action_index(Action::PresetSelection1); i <= action_index(Action::PresetSelection0); ++i) {
    slots[i] = 25;
  }
  slots[action_index(Action::FormBreakAlliance)] = 32;
  slots[action_index(Action::OrbitZoomModifier)] = 48;
  return slots;
}();

constexpr std::array<std::string_view, kKeyCodeCount> kKeyNames = {
    "Escape",         "F1",          "F2",           "F3",           "F4",
    "F5",             "F6",          "F7",           "F8",           "F9",
    "F10",            "F11",         "F12",          "F13",          "F14",
    "F15",            "Backquote",   "1",            "2",            "3",
    "4",              "5",           "6",            "7",            "8",
    "9",              "0",           "Minus",        "Plus",         "Delete",
    "Tab",            "Q",           "W",            "E",            "R",
    "T",              "Y",           "U",            "I",            "O",
    "P",              "Left Brace",  "Right Brace",  "Backslash",    "Caps Lock",
    "A",              "S",           "D",            "F",            "G",
    "H",              "J",           "K",            "L",            "Semicolon",
    "Quote",          "Return",      "Shift",        "Z",            "X",
    "C",              "V",           "B",            "N",            "M",
    "Less Than",      "Greater Than", "Question Mark", "Control",    "Option",
    "Alt/Command",    "Space",       "Up Arrow",     "Down Arrow",   "Left Arrow",
    "Right Arrow",    "Help",        "Home",         "Page Up",      "Forward Delete",
    "End",            "Page Down",   "Keypad Clear", "Keypad Equal", "Keypad Slash",
    "Keypad Asterisk", "Keypad 0",   "Keypad 1",     "Keypad 2",     "Keypad 3",
    "Keypad 4",       "Keypad 5",    "Keypad 6",     "Keypad 7",     "Keypad 8",
    "Keypad 9",       "Keypad Minus", "Keypad Plus", "Keypad Enter", "Keypad Period",
};

struct NamedKey {
  std::string_view name;
  KeyCode key;
};

// Read, never written: the names are compared after the table's own names.
constexpr NamedKey kAliases[] = {
    {"Esc", KeyCode::Escape},        {"Grave", KeyCode::Backquote},     {"Tilde", KeyCode::Backquote},
    {"Equal", KeyCode::Plus},        {"Equals", KeyCode::Plus},         {"Backspace", KeyCode::Delete},
    {"Enter", KeyCode::Return},      {"Ctrl", KeyCode::Control},        {"Comma", KeyCode::LessThan},
    {"Period", KeyCode::GreaterThan}, {"Slash", KeyCode::QuestionMark}, {"Alt", KeyCode::AltCommand},
    {"Command", KeyCode::AltCommand}, {"Cmd", KeyCode::AltCommand},     {"Up", KeyCode::UpArrow},
    {"Down", KeyCode::DownArrow},    {"Left", KeyCode::LeftArrow},      {"Right", KeyCode::RightArrow},
    {"Insert", KeyCode::Help},       {"PageUp", KeyCode::PageUp},       {"PageDown", KeyCode::PageDown},
    {"Apostrophe", KeyCode::Quote},
};

// Physical keys whose position has no simple pattern (KeyA, Digit1, Numpad1 and F1 are matched
// by their patterns).
constexpr NamedKey kPhysicalKeys[] = {
    {"Backquote", KeyCode::Backquote},     {"Backslash", KeyCode::Backslash},
    {"Minus", KeyCode::Minus},             {"Quote", KeyCode::Quote},
    {"Semicolon", KeyCode::Semicolon},     {"Tab", KeyCode::Tab},
    {"Space", KeyCode::Space},             {"End", KeyCode::End},
    {"Home", KeyCode::Home},               {"Escape", KeyCode::Escape},
    {"BracketLeft", KeyCode::LeftBrace},   {"BracketRight", KeyCode::RightBrace},
    {"Comma", KeyCode::LessThan},          {"Period", KeyCode::GreaterThan},
    {"Slash", KeyCode::QuestionMark},      {"Equal", KeyCode::Plus},
    {"AltLeft", KeyCode::AltCommand},      {"AltRight", KeyCode::AltCommand},
    {"SuperLeft", KeyCode::AltCommand},    {"SuperRight", KeyCode::AltCommand},
    {"ControlLeft", KeyCode::Control},     {"ControlRight", KeyCode::Control},
    {"ShiftLeft", KeyCode::Shift},         {"ShiftRight", KeyCode::Shift},
    {"CapsLock", KeyCode::CapsLock},       {"Enter", KeyCode::Return},
    {"Backspace", KeyCode::Delete},        {"Delete", KeyCode::ForwardDelete},
    {"Help", KeyCode::Help},               {"Insert", KeyCode::Help},
    {"PageUp", KeyCode::PageUp},           {"PageDown", KeyCode::PageDown},
    {"ArrowUp", KeyCode::UpArrow},         {"ArrowDown", KeyCode::DownArrow},
    {"ArrowLeft", KeyCode::LeftArrow},     {"ArrowRight", KeyCode::RightArrow},
    {"NumLock", KeyCode::KeypadClear},     {"NumpadAdd", KeyCode::KeypadPlus},
    {"NumpadSubtract", KeyCode::KeypadMinus}, {"NumpadMultiply", KeyCode::KeypadAsterisk},
    {"NumpadDivide", KeyCode::KeypadSlash}, {"NumpadDecimal", KeyCode::KeypadPeriod},
    {"NumpadEnter", KeyCode::KeypadEnter}, {"NumpadEqual", KeyCode::KeypadEqual},
};

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Longer than every normalised name ("keypadasterisk"); a longer text matches nothing.
constexpr std::size_t kNormalizedCapacity = 32;

struct NormalizedName {
  std::array<char, kNormalizedCapacity> bytes{};
  std::size_t size = 0;
  std::string_view view() const noexcept { return {bytes.data(), size}; }
};

// Every table name is ASCII, so a text can only match when its normalised form is ASCII too.
// The one non-ASCII character whose lower case is an ASCII letter is the Kelvin sign (U+212A,
// lower case "k"); any other non-ASCII character that is not white space rules out a match.
std::optional<NormalizedName> normalize_key_text(std::string_view text) noexcept {
  NormalizedName out;
  while (!text.empty()) {
    const auto c = common::next_code_point(text);
    if (!c) return std::nullopt;
    if (*c == U'_' || common::is_unicode_white_space(*c)) continue;
    char ascii = 0;
    if (*c == 0x212A) {
      ascii = 'k';
    } else if (*c < 0x80) {
      ascii = ascii_lower(static_cast<char>(*c));
    } else {
      return std::nullopt;
    }
    if (out.size == out.bytes.size()) return std::nullopt;
    out.bytes[out.size++] = ascii;
  }
  return out;
}

// Compares a normalised text with a table name normalised on the fly (names hold no underscores
// and only ASCII spaces).
bool matches_normalized(std::string_view normalized, std::string_view name) noexcept {
  std::size_t i = 0;
  for (const char c : name) {
    if (c == ' ' || c == '_') continue;
    if (i == normalized.size() || normalized[i] != ascii_lower(c)) return false;
    ++i;
  }
  return i == normalized.size();
}

// "KeyA", "Digit7", "Numpad3", "F12": the physical keys named by a pattern.
std::optional<KeyCode> patterned_physical_key(std::string_view code) noexcept {
  const auto suffix_after = [&](std::string_view prefix) -> std::optional<char> {
    if (code.size() != prefix.size() + 1 || !code.starts_with(prefix)) return std::nullopt;
    return code.back();
  };
  if (const auto letter = suffix_after("Key"); letter && *letter >= 'A' && *letter <= 'Z') {
    return key_name(std::string_view(&*letter, 1));
  }
  if (const auto digit = suffix_after("Digit"); digit && *digit >= '0' && *digit <= '9') {
    return key_name(std::string_view(&*digit, 1));
  }
  if (const auto digit = suffix_after("Numpad"); digit && *digit >= '0' && *digit <= '9') {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Keypad0) + (*digit - '0'));
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
    int number = code[1] - '0';
    if (code.size() == 3) {
      if (code[2] < '0' || code[2] > '9') return std::nullopt;
      number = number * 10 + (code[2] - '0');
    }
    if (number <= 15) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + number - 1);
  }
  return std::nullopt;
}

}  // namespace

std::string_view action_config_key(Action action) noexcept {
  const std::size_t i = action_index(action);
  return i < kActionCount ? kConfigKeys[i] : std::string_view{};
}

std::optional<Action> action_from_config_key(std::string_view key) noexcept {
  for (std::size_t i = 0; i < kActionCount; ++i) {
    if (kConfigKeys[i] == key) return static_cast<Action>(i);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> action_legacy_slot(Action action) noexcept {
  const std::size_t i = action_index(action);
  if (i >= kActionCount || kLegacySlots[i] == kNoSlot) return std::nullopt;
  return kLegacySlots[i];
}

std::optional<std::uint8_t> action_preset_selection_index(Action action) noexcept {
  if (action < Action::PresetSelection1 || action > Action::PresetSelection0) return std::nullopt;
  return static_cast<std::uint8_t>(action_index(action) - action_index(Action::PresetSelection1));
}

std::string_view key_code_name(KeyCode key) noexcept {
  const auto i = static_cast<std::size_t>(key);
  return i < kKeyCodeCount ? kKeyNames[i] : std::string_view("?");
}

std::optional<KeyCode> key_name(std::string_view text) noexcept {
  const auto normalized = normalize_key_text(text);
  if (!normalized || normalized->size == 0) return std::nullopt;
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    if (matches_normalized(normalized->view(), kKeyNames[i])) return static_cast<KeyCode>(i);
  }
  for (const NamedKey& alias : kAliases) {
    if (matches_normalized(normalized->view(), alias.name)) return alias.key;
  }
  return std::nullopt;
}

std::optional<KeyCode> key_code_for_physical_key(std::string_view code) noexcept {
  if (const auto key = patterned_physical_key(code)) return key;
  for (const NamedKey& physical : kPhysicalKeys) {
    if (physical.name == code) return physical.key;
  }
  return std::nullopt;
}

}  // namespace tamarack::conf
