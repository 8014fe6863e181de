#include "tamarack/conf/controls.hpp"
#include "tamarack/conf/key_chord.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tamarack::conf {
namespace {

TEST(Actions, ConfigurationKeysRoundTripInValueOrder) {
  for (std::size_t i = 0; i < kActionCount; ++i) {
    const auto action = static_cast<Action>(i);
    EXPECT_EQ(action_from_config_key(action_config_key(action)), action) << i;
  }
  EXPECT_EQ(action_config_key(Action::MoveForward), "move_forward");
  EXPECT_EQ(action_config_key(Action::PresetSelection0), "preset_selection_0");
  EXPECT_EQ(action_config_key(Action::OrbitZoomModifier), "orbit_zoom_modifier");
  EXPECT_EQ(action_config_key(Action::ToggleReplayHud), "toggle_replay_hud");
  // Exact bytes only.
  EXPECT_EQ(action_from_config_key("Move_Forward"), std::nullopt);
  EXPECT_EQ(action_from_config_key(" quit"), std::nullopt);
  EXPECT_EQ(action_from_config_key(""), std::nullopt);
}

TEST(Actions, LegacySlots) {
  const struct {
    Action action;
    std::optional<std::uint8_t> slot;
  } cases[] = {
      {Action::MoveForward, 2},       {Action::MoveBackward, 3},     {Action::MoveLeft, 6},
      {Action::MoveRight, 7},         {Action::TurnLeft, 4},         {Action::TurnRight, 5},
      {Action::OrbitLeft, 0},         {Action::OrbitRight, 1},       {Action::ZoomIn, 8},
      {Action::GuardUnits, 24},       {Action::OverheadMap, 30},     {Action::PauseGame, 31},
      {Action::DisplayChat, 33},      {Action::Taunt, 50},           {Action::RotateUnitsRight, 51},
      {Action::RotateUnitsLeft, 52},  {Action::Inventory, 53},       {Action::PresetSelection1, 25},
      {Action::PresetSelection7, 25}, {Action::PresetSelection0, 25}, {Action::FormBreakAlliance, 32},
      {Action::OrbitZoomModifier, 48}, {Action::Quit, std::nullopt}, {Action::ToggleReplayHud, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(action_legacy_slot(c.action), c.slot) << action_config_key(c.action);
  for (std::size_t i = action_index(Action::Quit); i < kActionCount; ++i) {
    EXPECT_EQ(action_legacy_slot(static_cast<Action>(i)), std::nullopt) << i;
  }
}

TEST(Actions, PresetSelectionIndex) {
  EXPECT_EQ(action_preset_selection_index(Action::PresetSelection1), 0);
  EXPECT_EQ(action_preset_selection_index(Action::PresetSelection9), 8);
  EXPECT_EQ(action_preset_selection_index(Action::PresetSelection0), 9);
  EXPECT_EQ(action_preset_selection_index(Action::Inventory), std::nullopt);
  EXPECT_EQ(action_preset_selection_index(Action::FormBreakAlliance), std::nullopt);
}

TEST(KeyNames, EveryNameReadsBackToItsCode) {
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    const auto key = static_cast<KeyCode>(i);
    EXPECT_EQ(key_name(key_code_name(key)), key) << key_code_name(key);
  }
  EXPECT_EQ(key_code_name(KeyCode::KeypadPeriod), "Keypad Period");
  EXPECT_EQ(key_code_name(static_cast<KeyCode>(100)), "?");
  EXPECT_EQ(key_code_name(static_cast<KeyCode>(255)), "?");
}

TEST(KeyNames, NormalisationAndAliases) {
  const struct {
    const char* text;
    std::optional<KeyCode> key;
  } cases[] = {
      {"Up Arrow", KeyCode::UpArrow},
      {"up_arrow", KeyCode::UpArrow},
      {"UPARROW", KeyCode::UpArrow},
      {"uparrow", KeyCode::UpArrow},
      {"page up", KeyCode::PageUp},
      {"Keypad 8", KeyCode::Keypad8},
      {"keypad_8", KeyCode::Keypad8},
      {"\tKey pad\n8 ", KeyCode::Keypad8},
      {"alt/command", KeyCode::AltCommand},
      {"Esc", KeyCode::Escape},
      {"Alt", KeyCode::AltCommand},
      {"Option", KeyCode::Option},
      {"ctrl", KeyCode::Control},
      {"Tilde", KeyCode::Backquote},
      {"Equals", KeyCode::Plus},
      {"Backspace", KeyCode::Delete},
      {"Insert", KeyCode::Help},
      {"Apostrophe", KeyCode::Quote},
      {"Comma", KeyCode::LessThan},
      {"Slash", KeyCode::QuestionMark},
      {"Keypad-Plus", std::nullopt},  // a hyphen stays in the text
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"__", std::nullopt},
      {"F16", std::nullopt},
      // Unicode white space is dropped too: no-break space, ideographic space, line separator.
      {"Page\u00A0Up", KeyCode::PageUp},
      {"Page\u3000Down", KeyCode::PageDown},
      {"Caps\u2028Lock", KeyCode::CapsLock},
      // The Kelvin sign lower-cases to an ASCII "k"; a dotted capital I does not become "i".
      {"\u212Aeypad 0", KeyCode::Keypad0},
      {"\u212A", KeyCode::K},
      {"\u0130nsert", std::nullopt},
      {"Ins\xC3\xA9rt", std::nullopt},
      {"In\xFFsert", std::nullopt},  // not UTF-8
      {"Keypad Asterisk Keypad Asterisk Keypad", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_name(c.text), c.key) << c.text;
}

TEST(KeyNames, PhysicalKeys) {
  const struct {
    const char* code;
    std::optional<KeyCode> key;
  } cases[] = {
      {"KeyA", KeyCode::A},
      {"KeyZ", KeyCode::Z},
      {"Digit0", KeyCode::Digit0},
      {"Digit1", KeyCode::Digit1},
      {"Numpad0", KeyCode::Keypad0},
      {"Numpad9", KeyCode::Keypad9},
      {"F1", KeyCode::F1},
      {"F9", KeyCode::F9},
      {"F10", KeyCode::F10},
      {"F15", KeyCode::F15},
      {"BracketLeft", KeyCode::LeftBrace},
      {"BracketRight", KeyCode::RightBrace},
      {"Comma", KeyCode::LessThan},
      {"Period", KeyCode::GreaterThan},
      {"Slash", KeyCode::QuestionMark},
      {"Equal", KeyCode::Plus},
      {"Minus", KeyCode::Minus},
      {"Backquote", KeyCode::Backquote},
      {"AltLeft", KeyCode::AltCommand},
      {"AltRight", KeyCode::AltCommand},
      {"SuperLeft", KeyCode::AltCommand},
      {"SuperRight", KeyCode::AltCommand},
      {"ControlRight", KeyCode::Control},
      {"ShiftLeft", KeyCode::Shift},
      {"CapsLock", KeyCode::CapsLock},
      {"Enter", KeyCode::Return},
      {"Backspace", KeyCode::Delete},
      {"Delete", KeyCode::ForwardDelete},
      {"Insert", KeyCode::Help},
      {"Help", KeyCode::Help},
      {"Home", KeyCode::Home},
      {"End", KeyCode::End},
      {"PageDown", KeyCode::PageDown},
      {"ArrowLeft", KeyCode::LeftArrow},
      {"NumLock", KeyCode::KeypadClear},
      {"NumpadAdd", KeyCode::KeypadPlus},
      {"NumpadSubtract", KeyCode::KeypadMinus},
      {"NumpadMultiply", KeyCode::KeypadAsterisk},
      {"NumpadDivide", KeyCode::KeypadSlash},
      {"NumpadDecimal", KeyCode::KeypadPeriod},
      {"NumpadEnter", KeyCode::KeypadEnter},
      {"NumpadEqual", KeyCode::KeypadEqual},
      {"NumpadClear", std::nullopt},
      {"NumpadComma", std::nullopt},
      {"IntlBackslash", std::nullopt},
      {"ContextMenu", std::nullopt},
      {"F0", std::nullopt},
      {"F16", std::nullopt},
      {"F1a", std::nullopt},
      {"Keya", std::nullopt},
      {"KeyAB", std::nullopt},
      {"keyA", std::nullopt},  // the code names are exact
      {"Up", std::nullopt},    // a key-name alias is no physical key
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_code_for_physical_key(c.code), c.key) << c.code;
}

TEST(KeyChords, Reading) {
  const struct {
    const char* text;
    KeyChord chord;
  } cases[] = {
      {"Q", {KeyCode::Q}},
      {"Ctrl+Q", {KeyCode::Q, 1, 0, 0}},
      {"ctrl + q", {KeyCode::Q, 1, 0, 0}},
      {"Control+Q", {KeyCode::Q, 1, 0, 0}},
      {"Shift+X", {KeyCode::X, 0, 1, 0}},
      {"Alt+X", {KeyCode::X, 0, 0, 1}},
      {"CMD+X", {KeyCode::X, 0, 0, 1}},
      {"option+X", {KeyCode::X, 0, 0, 1}},
      {"Command+X", {KeyCode::X, 0, 0, 1}},
      {"Alt/Command+X", {KeyCode::X, 0, 0, 1}},
      {"Alt/Command", {KeyCode::AltCommand}},
      {"Alt+F12", {KeyCode::F12, 0, 0, 1}},
      {"Ctrl++", {KeyCode::Plus, 1, 0, 0}},
      {"+", {KeyCode::Plus}},
      {"++", {KeyCode::Plus}},
      {" \t+ ", {KeyCode::Plus}},
      {"Shift++Ctrl+Q", {KeyCode::Q, 1, 1, 0}},
      {"Ctrl+Ctrl+Q", {KeyCode::Q, 1, 0, 0}},
      {"Ctrl+Shift+Alt+Keypad Minus", {KeyCode::KeypadMinus, 1, 1, 1}},
      {"\u3000shift+page_down\u00A0", {KeyCode::PageDown, 0, 1, 0}},
      {"Control", {KeyCode::Control}},
  };
  for (const auto& c : cases) {
    const auto chord = parse_key_chord(c.text);
    ASSERT_TRUE(chord) << c.text << ": " << chord.error();
    EXPECT_EQ(*chord, c.chord) << c.text;
  }
}

TEST(KeyChords, ReadingErrors) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Hyper+X", R"(unknown modifier "Hyper" in "Hyper+X")"},
      {" Ctrl + Super +X ", R"(unknown modifier "Super" in "Ctrl + Super +X")"},
      {"Ctrl+Foo", R"(unknown key name "Foo")"},
      {"Hyper+Foo", R"(unknown key name "Foo")"},  // the key is reported first
      {"Q+", R"(unknown key name "")"},
      {"+X", R"(unknown key name "+X")"},
      {"", R"(unknown key name "")"},
      {"Keypad-Plus", R"(unknown key name "Keypad-Plus")"},
      {"Ctrl+\"Q\\", R"(unknown key name "\"Q\\")"},
      {"a\tb\nc\rd\x7F", R"(unknown key name "a\tb\nc\rd\u{7f}")"},
  };
  for (const auto& c : cases) {
    const auto chord = parse_key_chord(c.text);
    ASSERT_FALSE(chord) << c.text;
    EXPECT_EQ(chord.error(), ConfError::value(c.message)) << c.text;
  }
}

TEST(KeyChords, WritingReadsBack) {
  const struct {
    KeyChord chord;
    const char* text;
  } cases[] = {
      {{KeyCode::F12, 1, 1, 1}, "Ctrl+Shift+Alt+F12"},
      {{KeyCode::AltCommand}, "Alt/Command"},
      {{KeyCode::Plus, 1, 0, 0}, "Ctrl+Plus"},
      {{KeyCode::Delete, 0, 1, 0}, "Shift+Delete"},
      {{KeyCode::KeypadEnter, 0, 0, 1}, "Alt+Keypad Enter"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_chord_text(c.chord), c.text);
    EXPECT_EQ(parse_key_chord(c.text), c.chord) << c.text;
  }
  EXPECT_EQ(key_chord_text(KeyChord{static_cast<KeyCode>(100), 0, 1, 0}), "Shift+?");
}

TEST(KeyChords, OrderIsKeyThenControlShiftAlt) {
  const KeyChord ordered[] = {
      {KeyCode::Q, 0, 0, 0}, {KeyCode::Q, 0, 0, 1}, {KeyCode::Q, 0, 1, 0},
      {KeyCode::Q, 1, 0, 0}, {KeyCode::Q, 1, 1, 1}, {KeyCode::W, 0, 0, 0},
  };
  for (std::size_t i = 1; i < std::size(ordered); ++i) EXPECT_LT(ordered[i - 1], ordered[i]) << i;
}

TEST(QuotedText, EscapesLikeTheMessagesShowIt) {
  EXPECT_EQ(quoted_text(""), R"("")");
  EXPECT_EQ(quoted_text("Left_Handed"), R"("Left_Handed")");
  EXPECT_EQ(quoted_text("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(quoted_text("\x01\u0085\u00E9'"), "\"\\u{1}\\u{85}\u00E9'\"");
}

}  // namespace
}  // namespace tamarack::conf
