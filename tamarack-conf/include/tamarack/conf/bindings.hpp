#pragma once
// A complete controls setup (which chords trigger which action, and the mouse and keyboard
// options) and the questions the input code asks it on every key event: which actions a pressed
// key triggers, and whether an action is held down. The queries never allocate.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tamarack/conf/controls.hpp"
#include "tamarack/conf/key_chord.hpp"

namespace tamarack::conf {

enum class RightClickMode : std::uint8_t { Ignored, GestureMove, AttackGround, DeselectUnits };
enum class HorizMouseMovement : std::uint8_t { Ignored, Move, Rotate, Orbit };
enum class MouseWheelMode : std::uint8_t { Ignored, Move, Zoom, CyclePresets, CycleInventory };
enum class CapsLockMode : std::uint8_t { Ignored, SelectionBoxes, HealthBars, PlayerStats, ChatBacklog };

// The [controls.options] values; the field names are the option keys. The initial values are the
// built-in defaults every reading of a controls text starts from.
struct ControlOptions {
  bool enable_mouse_movement = true;
  bool top_corners_rotate_camera = false;
  bool bottom_corners_orbit_camera = false;
  bool reverse_axis = false;
  bool left_click_doesnt_gesture = false;
  bool kel_mouse_actions = false;
  bool use_control_bar_inventory = false;
  bool alternate_preset_recall = false;
  bool right_click_through_ui = false;
  bool tilde_ignores_inventory = false;
  bool system_keyboard_layout = true;
  bool alternate_unit_selection = false;
  RightClickMode right_click = RightClickMode::GestureMove;
  HorizMouseMovement horiz_mouse_movement = HorizMouseMovement::Move;
  MouseWheelMode mouse_wheel = MouseWheelMode::Zoom;
  CapsLockMode caps_lock = CapsLockMode::SelectionBoxes;
  friend bool operator==(const ControlOptions&, const ControlOptions&) = default;
};

struct Bindings {
  ControlOptions options;
  // Each action's chords in the order they were written, none twice. An absent action and an
  // empty list are both unbound; the empty list is how a text unbinds what it started from.
  std::map<Action, std::vector<KeyChord>> map;
  friend bool operator==(const Bindings&, const Bindings&) = default;
};

// The keys held down now; the input code inserts on a press and erases on a release.
class HeldKeys {
 public:
  void insert(KeyCode key) noexcept { bits_.set(static_cast<std::size_t>(key)); }
  void erase(KeyCode key) noexcept { bits_.reset(static_cast<std::size_t>(key)); }
  bool contains(KeyCode key) const noexcept { return bits_.test(static_cast<std::size_t>(key)); }
  void clear() noexcept { bits_.reset(); }
  bool empty() const noexcept { return bits_.none(); }

 private:
  std::bitset<256> bits_;
};

// Held modifiers as a word: Control bit 0, Shift bit 8, Alt (Option or Alt/Command) bit 16.
using ModifierFlags = std::uint32_t;
inline constexpr ModifierFlags kControlHeld = 1u << 0;
inline constexpr ModifierFlags kShiftHeld = 1u << 8;
inline constexpr ModifierFlags kAltHeld = 1u << 16;

// Actions in ascending order, each once; a fixed-size value so that matching never allocates.
class ActionList {
 public:
  void push_back(Action action) noexcept {
    if (size_ < items_.size()) items_[size_++] = action;
  }
  void clear() noexcept { size_ = 0; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Action operator[](std::size_t i) const noexcept { return items_[i]; }
  const Action* begin() const noexcept { return items_.data(); }
  const Action* end() const noexcept { return items_.data() + size_; }
  bool contains(Action action) const noexcept;
  std::vector<Action> to_vector() const { return {begin(), end()}; }

 private:
  std::array<Action, kActionCount> items_{};
  std::size_t size_ = 0;
};

// The action's chords in order; empty for an unbound action.
std::span<const KeyChord> bindings_chords(const Bindings& bindings, Action action) noexcept;

ModifierFlags held_modifier_flags(const HeldKeys& held) noexcept;

// The actions a press of `key` triggers: among the chords on that key whose required modifiers
// are all held (more may be held), only those requiring the most modifiers count, so Shift+F7
// beats F7 and Alt+F12 beats F12. Two actions on the same chord both come back, in action order.
ActionList bindings_actions_for_key(const Bindings& bindings, KeyCode key, ModifierFlags flags) noexcept;
ActionList bindings_actions_for_key_held(const Bindings& bindings, KeyCode key, const HeldKeys& held) noexcept;
bool bindings_key_toggles_fullscreen(const Bindings& bindings, KeyCode key, ModifierFlags flags) noexcept;

// Whether any chord of the action is held now (no specificity rule: with Shift and F7 held both
// F7 and Shift+F7 are held). A chord on a modifier key is held exactly while that key is.
bool bindings_action_held(const Bindings& bindings, Action action, const HeldKeys& held) noexcept;

// The choice values: trimmed of white space, ASCII letters lower-cased, then compared with the
// value names ("gesture_move", ...); the empty text matches nothing.
std::optional<RightClickMode> parse_right_click_mode(std::string_view text) noexcept;
std::optional<HorizMouseMovement> parse_horiz_mouse_movement(std::string_view text) noexcept;
std::optional<MouseWheelMode> parse_mouse_wheel_mode(std::string_view text) noexcept;
std::optional<CapsLockMode> parse_caps_lock_mode(std::string_view text) noexcept;

// The boolean field of one of the twelve boolean option keys (exact bytes).
using BoolOptionField = bool ControlOptions::*;
std::optional<BoolOptionField> bool_option_field(std::string_view key) noexcept;

struct ChoiceOptionResult {
  enum class Outcome : std::uint8_t { NotAChoice, Set, BadValue };
  Outcome outcome = Outcome::NotAChoice;
  // For BadValue: the field's value names in code order.
  std::span<const std::string_view> allowed;
};

// Sets one of the choice options (right_click, horiz_mouse_movement, mouse_wheel, caps_lock)
// from its value text; a bad value leaves the field as it was.
ChoiceOptionResult set_choice_option(ControlOptions& options, std::string_view key, std::string_view value) noexcept;

}  // namespace tamarack::conf
