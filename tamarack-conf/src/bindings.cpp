#include "tamarack/conf/bindings.hpp"

#include <algorithm>

#include "tamarack/common/unicode_space.hpp"

namespace tamarack::conf {
namespace {

constexpr std::string_view kRightClickNames[] = {"ignored", "gesture_move", "attack_ground", "deselect_units"};
constexpr std::string_view kHorizMouseNames[] = {"ignored", "move", "rotate", "orbit"};
constexpr std::string_view kMouseWheelNames[] = {"ignored", "move", "zoom", "cycle_presets", "cycle_inventory"};
constexpr std::string_view kCapsLockNames[] = {"ignored", "selection_boxes", "health_bars", "player_stats",
                                               "chat_backlog"};

struct BoolOption {
  std::string_view key;
  BoolOptionField field;
};

constexpr BoolOption kBoolOptions[] = {
    {"enable_mouse_movement", &ControlOptions::enable_mouse_movement},
    {"top_corners_rotate_camera", &ControlOptions::top_corners_rotate_camera},
    {"bottom_corners_orbit_camera", &ControlOptions::bottom_corners_orbit_camera},
    {"reverse_axis", &ControlOptions::reverse_axis},
    {"left_click_doesnt_gesture", &ControlOptions::left_click_doesnt_gesture},
    {"kel_mouse_actions", &ControlOptions::kel_mouse_actions},
    {"use_control_bar_inventory", &ControlOptions::use_control_bar_inventory},
    {"alternate_preset_recall", &ControlOptions::alternate_preset_recall},
    {"right_click_through_ui", &ControlOptions::right_click_through_ui},
    {"tilde_ignores_inventory", &ControlOptions::tilde_ignores_inventory},
    {"system_keyboard_layout", &ControlOptions::system_keyboard_layout},
    {"alternate_unit_selection", &ControlOptions::alternate_unit_selection},
};

// The index of the value name the text names, after trimming and lower-casing ASCII letters.
template <std::size_t N>
std::optional<std::size_t> choice_index(std::string_view text, const std::string_view (&names)[N]) noexcept {
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view name = names[i];
    const bool equal = std::ranges::equal(trimmed, name, [](char c, char n) {
      return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == n;
    });
    if (equal) return i;
  }
  return std::nullopt;
}

template <class Enum, std::size_t N>
std::optional<Enum> parse_choice(std::string_view text, const std::string_view (&names)[N]) noexcept {
  const auto index = choice_index(text, names);
  if (!index) return std::nullopt;
  return static_cast<Enum>(*index);
}

template <class Enum, std::size_t N>
ChoiceOptionResult set_choice(Enum& field, std::string_view value, const std::string_view (&names)[N]) noexcept {
  const auto parsed = parse_choice<Enum>(value, names);
  if (!parsed) return {ChoiceOptionResult::Outcome::BadValue, std::span<const std::string_view>(names)};
  field = *parsed;
  return {ChoiceOptionResult::Outcome::Set, {}};
}

int modifier_count(const KeyChord& chord) noexcept {
  return (chord.ctrl != 0 ? 1 : 0) + (chord.shift != 0 ? 1 : 0) + (chord.alt != 0 ? 1 : 0);
}

bool modifiers_held(const KeyChord& chord, ModifierFlags flags) noexcept {
  return (chord.ctrl == 0 || (flags & kControlHeld) != 0) && (chord.shift == 0 || (flags & kShiftHeld) != 0) &&
         (chord.alt == 0 || (flags & kAltHeld) != 0);
}

}  // namespace

bool ActionList::contains(Action action) const noexcept { return std::find(begin(), end(), action) != end(); }

std::span<const KeyChord> bindings_chords(const Bindings& bindings, Action action) noexcept {
  const auto it = bindings.map.find(action);
  if (it == bindings.map.end()) return {};
  return it->second;
}

ModifierFlags held_modifier_flags(const HeldKeys& held) noexcept {
  ModifierFlags flags = 0;
  if (held.contains(KeyCode::Control)) flags |= kControlHeld;
  if (held.contains(KeyCode::Shift)) flags |= kShiftHeld;
  if (held.contains(KeyCode::AltCommand) || held.contains(KeyCode::Option)) flags |= kAltHeld;
  return flags;
}

ActionList bindings_actions_for_key(const Bindings& bindings, KeyCode key, ModifierFlags flags) noexcept {
  ActionList found;
  int best = -1;
  for (const auto& [action, chords] : bindings.map) {
    // An action counts once, with its most specific matching chord.
    int action_best = -1;
    for (const KeyChord& chord : chords) {
      if (chord.key == key && modifiers_held(chord, flags)) action_best = std::max(action_best, modifier_count(chord));
    }
    if (action_best < 0 || action_best < best) continue;
    if (action_best > best) {
      found.clear();
      best = action_best;
    }
    found.push_back(action);
  }
  return found;
}

ActionList bindings_actions_for_key_held(const Bindings& bindings, KeyCode key, const HeldKeys& held) noexcept {
  return bindings_actions_for_key(bindings, key, held_modifier_flags(held));
}

bool bindings_key_toggles_fullscreen(const Bindings& bindings, KeyCode key, ModifierFlags flags) noexcept {
  return bindings_actions_for_key(bindings, key, flags).contains(Action::ToggleFullscreen);
}

bool bindings_action_held(const Bindings& bindings, Action action, const HeldKeys& held) noexcept {
  const ModifierFlags flags = held_modifier_flags(held);
  return std::ranges::any_of(bindings_chords(bindings, action),
                             [&](const KeyChord& chord) { return held.contains(chord.key) && modifiers_held(chord, flags); });
}

std::optional<RightClickMode> parse_right_click_mode(std::string_view text) noexcept {
  return parse_choice<RightClickMode>(text, kRightClickNames);
}
std::optional<HorizMouseMovement> parse_horiz_mouse_movement(std::string_view text) noexcept {
  return parse_choice<HorizMouseMovement>(text, kHorizMouseNames);
}
std::optional<MouseWheelMode> parse_mouse_wheel_mode(std::string_view text) noexcept {
  return parse_choice<MouseWheelMode>(text, kMouseWheelNames);
}
std::optional<CapsLockMode> parse_caps_lock_mode(std::string_view text) noexcept {
  return parse_choice<CapsLockMode>(text, kCapsLockNames);
}

std::optional<BoolOptionField> bool_option_field(std::string_view key) noexcept {
  for (const BoolOption& option : kBoolOptions) {
    if (option.key == key) return option.field;
  }
  return std::nullopt;
}

ChoiceOptionResult set_choice_option(ControlOptions& options, std::string_view key, std::string_view value) noexcept {
  if (key == "right_click") return set_choice(options.right_click, value, kRightClickNames);
  if (key == "horiz_mouse_movement") return set_choice(options.horiz_mouse_movement, value, kHorizMouseNames);
  if (key == "mouse_wheel") return set_choice(options.mouse_wheel, value, kMouseWheelNames);
  if (key == "caps_lock") return set_choice(options.caps_lock, value, kCapsLockNames);
  return {};
}

}  // namespace tamarack::conf
