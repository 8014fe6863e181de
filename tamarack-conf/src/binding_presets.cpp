#include "tamarack/conf/binding_presets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "tamarack/conf/controls_text.hpp"
#include "tamarack/conf/toml_patch.hpp"

namespace tamarack::conf {
namespace {

constexpr std::string_view kLeftHandedText =
    "# The base game's left-handed key set: the ten camera keys on the keypad, everything else\n"
    "# as in the defaults.\n"
    "[bindings]\n"
    "move_forward = \"Keypad 8\"\n"
    "move_backward = \"Keypad 5\"\n"
    "move_left = \"Keypad 1\"\n"
    "move_right = \"Keypad 3\"\n"
    "turn_left = \"Keypad 4\"\n"
    "turn_right = \"Keypad 6\"\n"
    "orbit_left = \"Keypad 7\"\n"
    "orbit_right = \"Keypad 9\"\n"
    "zoom_in = \"Keypad Plus\"\n"
    "zoom_out = \"Keypad Minus\"\n";

constexpr std::string_view kKelOptionsText = "[options]\nright_click = \"attack_ground\"\n";

constexpr std::uint8_t kNotBinding = 2;
constexpr std::uint8_t kPresetFunction = 25;

constexpr KelKeyRecord record(std::uint16_t flags, std::uint8_t kind, KeyCode key, std::uint8_t function) {
  return KelKeyRecord{flags, kind, key, function};
}
constexpr KelKeyRecord configurable(KeyCode key, std::uint8_t function) {
  return record(kKelConfigurable, kKelKeyBinding, key, function);
}
constexpr KelKeyRecord preset_key(std::uint16_t n, KeyCode key) {
  return record(static_cast<std::uint16_t>(kKelPresetKey + n), kKelKeyBinding, key, kPresetFunction);
}

using enum KeyCode;

constexpr std::array<KelKeyRecord, 46> kKelKeyTable = {
    record(0, kNotBinding, F3, 34),
    record(0, kNotBinding, F4, 37),
    record(0, kKelKeyBinding, AltCommand, 40),
    record(0, kKelKeyBinding, Option, 41),
    record(0, kKelKeyBinding, Control, 42),
    record(0, kKelKeyBinding, Shift, 43),
    configurable(W, 2),
    configurable(S, 3),
    configurable(Z, 6),
    configurable(X, 7),
    configurable(A, 4),
    configurable(D, 5),
    configurable(Q, 0),
    configurable(E, 1),
    configurable(C, 8),
    configurable(V, 9),
    configurable(Backquote, 10),
    configurable(F, 11),
    configurable(Space, 12),
    configurable(Return, 13),
    configurable(Delete, 14),
    configurable(AltCommand, 15),
    configurable(H, 16),
    configurable(B, 17),
    configurable(R, 18),
    configurable(Control, 19),
    configurable(T, 20),
    configurable(N, 21),
    configurable(Y, 22),
    configurable(Backslash, 23),
    configurable(G, 24),
    configurable(Tab, 30),
    configurable(Escape, 31),
    record(0, kKelKeyBinding, Plus, 32),
    record(0, kKelKeyBinding, Minus, 33),
    preset_key(0, Digit1),
    preset_key(1, Digit2),
    preset_key(2, Digit3),
    preset_key(3, Digit4),
    preset_key(4, Digit5),
    preset_key(5, Digit6),
    preset_key(6, Digit7),
    preset_key(7, Digit8),
    preset_key(8, Digit9),
    preset_key(9, Digit0),
    configurable(Keypad0, 48),
};

// The first game's left-handed set moves the camera keys to the keypad.
constexpr std::pair<KeyCode, KeyCode> kKelLeftHandedKeys[] = {
    {W, Keypad8}, {S, Keypad5}, {Z, Keypad1}, {X, Keypad3}, {A, Keypad4},
    {D, Keypad6}, {Q, Keypad7}, {E, Keypad9}, {C, KeypadPlus}, {V, KeypadMinus},
};

std::uint16_t preset_number(std::uint16_t flags) noexcept { return flags & 0x000F; }

bool same_function(const KelKeyRecord& a, const KelKeyRecord& b) noexcept {
  return a.function == b.function &&
         (a.function != kPresetFunction || preset_number(a.flags) == preset_number(b.flags));
}

// The warnings of the built-in texts are thrown away: they are ours and read clean.
void apply_builtin(Bindings& bindings, std::string_view text, std::string_view source) {
  (void)apply_controls_text(bindings, text, source, std::nullopt);
}

Bindings kel_preset(std::span<const KelKeyRecord> table, std::string_view source) {
  Bindings bindings = default_bindings();
  apply_builtin(bindings, kel_preset_text(table), source);
  apply_builtin(bindings, kKelOptionsText, "<KEL options>");
  return bindings;
}

}  // namespace

const std::string& shipped_controls_text() {
  // Thread-safe on first use; held for the rest of the run.
  static const std::string text = shipped_table_text({"controls"});
  return text;
}

Bindings default_bindings() {
  Bindings bindings;
  apply_builtin(bindings, shipped_controls_text(), "<defaults>");
  return bindings;
}

std::optional<Bindings> preset_bindings(std::string_view name) {
  if (name == "right_handed") return default_bindings();
  if (name == "left_handed") {
    Bindings bindings = default_bindings();
    apply_builtin(bindings, kLeftHandedText, "<left_handed>");
    return bindings;
  }
  if (name == "kel_right_handed") return kel_preset(kKelKeyTable, "<KEL Right Handed>");
  if (name == "kel_left_handed") {
    std::array<KelKeyRecord, kKelKeyTable.size()> table = kKelKeyTable;
    for (KelKeyRecord& entry : table) {
      for (const auto& [from, to] : kKelLeftHandedKeys) {
        if (entry.key == from) {
          entry.key = to;
          break;
        }
      }
    }
    return kel_preset(table, "<KEL Left Handed>");
  }
  return std::nullopt;
}

Bindings kel_default_bindings() {
  if (auto bindings = preset_bindings("kel_right_handed")) return std::move(*bindings);
  return default_bindings();
}

std::span<const KelKeyRecord> kel_key_table() noexcept { return kKelKeyTable; }

std::optional<Action> kel_function_action(std::uint8_t function, std::uint16_t flags) noexcept {
  constexpr Action camera[] = {Action::OrbitLeft, Action::OrbitRight, Action::MoveForward, Action::MoveBackward,
                               Action::TurnLeft,  Action::TurnRight,  Action::MoveLeft,    Action::MoveRight};
  if (function < 8) return camera[function];
  if (function <= 24) return static_cast<Action>(function);
  if (function == kPresetFunction) {
    std::uint16_t n = preset_number(flags);
    if (n >= 10) n = static_cast<std::uint16_t>(n - 10);
    return static_cast<Action>(action_index(Action::PresetSelection1) + n);
  }
  if (function == 30) return Action::OverheadMap;
  if (function == 31) return Action::PauseGame;
  if (function == 48) return Action::OrbitZoomModifier;
  return std::nullopt;
}

std::string kel_preset_text(std::span<const KelKeyRecord> table) {
  std::string text = "[bindings]\n";
  std::array<bool, kActionCount> written{};
  for (const KelKeyRecord& entry : table) {
    if (entry.kind != kKelKeyBinding) continue;
    const auto action = kel_function_action(entry.function, entry.flags);
    if (!action || written[action_index(*action)]) continue;
    written[action_index(*action)] = true;
    std::string keys;
    for (const KelKeyRecord& other : table) {
      if (other.kind != kKelKeyBinding || !same_function(entry, other)) continue;
      if (!keys.empty()) keys += ", ";
      keys += quoted_text(key_code_name(other.key));
    }
    text += fmt::format("{} = [{}]\n", action_config_key(*action), keys);
  }
  text +=
      "taunt = []\n"
      "rotate_units_right = []\n"
      "rotate_units_left = []\n"
      "inventory = []\n"
      "form_break_alliance = []\n"
      "toggle_fps_display = [\"Forward Delete\"]\n";
  return text;
}

std::vector<Action> kel_configurable_actions() {
  std::vector<Action> actions;
  for (const KelKeyRecord& entry : kKelKeyTable) {
    if ((entry.flags & kKelConfigurable) == 0 || entry.kind != kKelKeyBinding) continue;
    const bool listed = entry.function <= 24 || entry.function == 30 || entry.function == 31 || entry.function == 48;
    if (!listed) continue;
    const auto action = kel_function_action(entry.function, entry.flags);
    if (action && std::find(actions.begin(), actions.end(), *action) == actions.end()) actions.push_back(*action);
  }
  return actions;
}

}  // namespace tamarack::conf
