#pragma once
// The built-in key-binding sets every Bindings starts from: the base game's defaults (the
// shipped [controls] table), its left-handed set (the camera keys on the keypad), and the first
// game's two sets, generated from that game's own key table. Each is a controls text read with
// apply_controls_text; their warnings are thrown away.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/conf/bindings.hpp"

namespace tamarack::conf {

// The shipped [controls] table as a text of its own, taken once per process (empty when the
// shipped settings have none).
const std::string& shipped_controls_text();

// The built-in options with the shipped [controls] text read over them, read anew at each call.
Bindings default_bindings();

// "right_handed", "left_handed", "kel_right_handed" or "kel_left_handed" (exact bytes); nothing
// for any other name.
std::optional<Bindings> preset_bindings(std::string_view name);

// The first game's right-handed set: what its start-up uses without a readable settings file.
Bindings kel_default_bindings();

// One entry of the first game's key table.
struct KelKeyRecord {
  // kKelConfigurable for the keys its key help lists; kKelPresetKey + n for the number key of
  // preset selection n (0 for "1" .. 9 for "0").
  std::uint16_t flags = 0;
  // kKelKeyBinding, or 2 for the two records that bind nothing.
  std::uint8_t kind = 0;
  KeyCode key{};
  // The first game's function code, numbered like the legacy slots.
  std::uint8_t function = 0;
  friend bool operator==(const KelKeyRecord&, const KelKeyRecord&) = default;
};

inline constexpr std::uint16_t kKelConfigurable = 0x0080;
inline constexpr std::uint16_t kKelPresetKey = 0x0020;
inline constexpr std::uint8_t kKelKeyBinding = 1;

// The 46 records of the first game's key table, in its order.
std::span<const KelKeyRecord> kel_key_table() noexcept;

// The action a record's function code stands for (code 25: the preset selection in the low four
// bits of the flags); nothing for the codes that bind no action.
std::optional<Action> kel_function_action(std::uint8_t function, std::uint16_t flags) noexcept;

// A [bindings] text with one line per action the table's key-binding records name (all of that
// action's keys, in table order), then the five actions the first game lacks unbound and
// toggle_fps_display on "Forward Delete" alone.
std::string kel_preset_text(std::span<const KelKeyRecord> table);

// The first game's configurable actions, in its key table's order (its key help lists them).
std::vector<Action> kel_configurable_actions();

}  // namespace tamarack::conf
