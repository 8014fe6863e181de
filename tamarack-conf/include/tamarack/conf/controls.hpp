#pragma once
// The vocabulary of the key bindings: the control actions with their configuration keys, the key
// codes with the names people write in the settings file and see in key legends, and the
// translation of the window system's physical keys (W3C UI Events `code` names) into key codes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamarack::conf {

// The value is the action's position in the configuration-key table; bindings keep and walk
// actions in this order.
enum class Action : std::uint8_t {
  MoveForward,
  MoveBackward,
  MoveLeft,
  MoveRight,
  TurnLeft,
  TurnRight,
  OrbitLeft,
  OrbitRight,
  ZoomIn,
  ZoomOut,
  ClearSelection,
  RotatePreset,
  StopUnits,
  SelectAll,
  ClearPreset,
  RecallSetPreset,
  CenterSelection,
  ScatterUnits,
  RetreatUnits,
  AttackGround,
  SpecialAbility,
  RenameUnits,
  ChatMessage,
  DetachUnits,
  GuardUnits,
  OverheadMap,
  PauseGame,
  DisplayChat,
  Taunt,
  RotateUnitsRight,
  RotateUnitsLeft,
  Inventory,
  PresetSelection1,
  PresetSelection2,
  PresetSelection3,
  PresetSelection4,
  PresetSelection5,
  PresetSelection6,
  PresetSelection7,
  PresetSelection8,
  PresetSelection9,
  PresetSelection0,
  FormBreakAlliance,
  OrbitZoomModifier,
  Quit,
  GameSpeedDown,
  GameSpeedUp,
  Screenshot,
  ToggleFpsDisplay,
  ToggleFullscreen,
  Quicksave,
  ToggleControlBar,
  ShowScores,
  ToggleScores,
  ShowKeyBindings,
  ToggleReplayHud,
};

inline constexpr std::size_t kActionCount = 56;

constexpr std::size_t action_index(Action action) noexcept { return static_cast<std::size_t>(action); }

// "move_forward" ... "toggle_replay_hud"; the keys of [controls.bindings].
std::string_view action_config_key(Action action) noexcept;
// Exact bytes: no case folding, no trimming.
std::optional<Action> action_from_config_key(std::string_view key) noexcept;
// The position in the base game's classic key list (its own controls dialog); nothing for the
// client's own keys (quit .. toggle_replay_hud). All ten preset selections share slot 25.
std::optional<std::uint8_t> action_legacy_slot(Action action) noexcept;
// 0 for preset_selection_1 .. 9 for preset_selection_0; nothing for other actions.
std::optional<std::uint8_t> action_preset_selection_index(Action action) noexcept;

// An index into the table of key names. Values above 99 name no key.
enum class KeyCode : std::uint8_t {
  Escape,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15,
  Backquote,
  Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Minus,
  Plus,
  Delete,
  Tab,
  Q, W, E, R, T, Y, U, I, O, P,
  LeftBrace,
  RightBrace,
  Backslash,
  CapsLock,
  A, S, D, F, G, H, J, K, L,
  Semicolon,
  Quote,
  Return,
  Shift,
  Z, X, C, V, B, N, M,
  LessThan,
  GreaterThan,
  QuestionMark,
  Control,
  Option,
  AltCommand,
  Space,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  Help,
  Home,
  PageUp,
  ForwardDelete,
  End,
  PageDown,
  KeypadClear,
  KeypadEqual,
  KeypadSlash,
  KeypadAsterisk,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadMinus,
  KeypadPlus,
  KeypadEnter,
  KeypadPeriod,
};

inline constexpr std::size_t kKeyCodeCount = 100;

// "Escape", "F1", "Up Arrow", "Alt/Command", ...; "?" for a code above 99.
std::string_view key_code_name(KeyCode key) noexcept;

// A key name or one of its aliases ("Esc", "Ctrl", "PageUp", ...). White space and underscores
// are dropped and letters lower-cased on both sides before comparing, so "up_arrow" and
// "UPARROW" are "Up Arrow"; a hyphen stays and matches nothing. Never allocates.
std::optional<KeyCode> key_name(std::string_view text) noexcept;

// The key at a physical position, named by its W3C `code` ("KeyA", "Digit1", "ArrowUp",
// "NumpadAdd", ...). Both Alt and both Super keys are "Alt/Command"; no physical key gives
// "Option".
std::optional<KeyCode> key_code_for_physical_key(std::string_view code) noexcept;

}  // namespace tamarack::conf
