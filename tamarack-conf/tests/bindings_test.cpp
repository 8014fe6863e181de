#include "tamarack/conf/bindings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <vector>

#include "chord_lists.hpp"
#include "tamarack/conf/binding_presets.hpp"

// Counts the allocations of this test binary, so that a test can check that key matching makes
// none: it runs on every key press. The sanitizers bring allocators of their own, so the count is
// kept in plain builds only. (GCC cannot see that these replacements pair malloc with free.)
#if !defined(__SANITIZE_ADDRESS__)
#define TAMARACK_COUNT_ALLOCATIONS 1
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace tamarack::conf {
namespace {

using Actions = std::vector<Action>;
using test::chords;

Bindings bind(std::initializer_list<std::pair<Action, test::Chords>> entries) {
  Bindings bindings;
  for (const auto& [action, chords] : entries) bindings.map[action] = chords;
  return bindings;
}

HeldKeys held(std::initializer_list<KeyCode> keys) {
  HeldKeys set;
  for (const KeyCode key : keys) set.insert(key);
  return set;
}

TEST(KeyMatching, TheChordNeedingTheMostModifiersWins) {
  const Bindings b = bind({{Action::ShowScores, chords({"F7"})}, {Action::ToggleScores, chords({"Shift+F7"})}});
  const struct {
    ModifierFlags flags;
    Actions actions;
  } cases[] = {
      {0, {Action::ShowScores}},
      {kShiftHeld, {Action::ToggleScores}},
      {kShiftHeld | kControlHeld, {Action::ToggleScores}},  // held but not required
      {kControlHeld, {Action::ShowScores}},
      {kAltHeld | 0x2, {Action::ShowScores}},  // other bits are not read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bindings_actions_for_key(b, KeyCode::F7, c.flags).to_vector(), c.actions) << c.flags;
  }
  EXPECT_TRUE(bindings_actions_for_key(b, KeyCode::F8, kShiftHeld).empty());
}

TEST(KeyMatching, RequiredModifiersMustBeHeld) {
  const Bindings b = bind({{Action::Quit, chords({"Ctrl+Q"})}});
  EXPECT_TRUE(bindings_actions_for_key(b, KeyCode::Q, 0).empty());
  EXPECT_TRUE(bindings_actions_for_key(b, KeyCode::Q, kShiftHeld | kAltHeld).empty());
  EXPECT_EQ(bindings_actions_for_key(b, KeyCode::Q, kControlHeld).to_vector(), Actions{Action::Quit});
}

TEST(KeyMatching, SharedChordsAndRunsOfOneAction) {
  // Two actions on one chord both come back in action order; an action with two chords of the
  // winning count on the key comes back once; a losing action drops out even when listed first.
  const Bindings b = bind({{Action::StopUnits, chords({"G"})},
                           {Action::GuardUnits, chords({"G", "Alt+G"})},
                           {Action::Screenshot, chords({"Ctrl+G", "Alt+G"})},
                           {Action::Quicksave, chords({"Shift+G"})},
                           {Action::Taunt, chords({})}});
  EXPECT_EQ(bindings_actions_for_key(b, KeyCode::G, 0).to_vector(), (Actions{Action::StopUnits, Action::GuardUnits}));
  EXPECT_EQ(bindings_actions_for_key(b, KeyCode::G, kAltHeld).to_vector(),
            (Actions{Action::GuardUnits, Action::Screenshot}));
  EXPECT_EQ(bindings_actions_for_key(b, KeyCode::G, kAltHeld | kControlHeld | kShiftHeld).to_vector(),
            (Actions{Action::GuardUnits, Action::Screenshot, Action::Quicksave}));
}

TEST(KeyMatching, ShippedBindings) {
  const Bindings b = default_bindings();
  EXPECT_EQ(bindings_actions_for_key(b, KeyCode::F7, 0).to_vector(), Actions{Action::ShowScores});
  EXPECT_EQ(bindings_actions_for_key_held(b, KeyCode::F7, held({KeyCode::Shift, KeyCode::F7})).to_vector(),
            Actions{Action::ToggleScores});
  EXPECT_EQ(bindings_actions_for_key(b, KeyCode::F12, 0).to_vector(), Actions{Action::Quicksave});
  EXPECT_EQ(bindings_actions_for_key_held(b, KeyCode::F12, held({KeyCode::Option})).to_vector(),
            Actions{Action::Screenshot});
  EXPECT_TRUE(bindings_key_toggles_fullscreen(b, KeyCode::F11, kAltHeld));
  EXPECT_FALSE(bindings_key_toggles_fullscreen(b, KeyCode::F11, 0));
  EXPECT_FALSE(bindings_key_toggles_fullscreen(b, KeyCode::F12, kAltHeld));
}

TEST(KeyMatching, NeverAllocates) {
#if !defined(TAMARACK_COUNT_ALLOCATIONS)
  GTEST_SKIP() << "allocations are counted in builds without sanitizers";
#else
  const Bindings b = default_bindings();
  const HeldKeys keys = held({KeyCode::Shift, KeyCode::AltCommand, KeyCode::F7});
  const std::size_t before = g_allocations.load();
  std::size_t found = 0;
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    const auto key = static_cast<KeyCode>(i);
    found += bindings_actions_for_key_held(b, key, keys).size();
    found += bindings_actions_for_key(b, key, kControlHeld).size();
    found += bindings_key_toggles_fullscreen(b, key, kAltHeld) ? 1 : 0;
  }
  for (std::size_t i = 0; i < kActionCount; ++i) found += bindings_action_held(b, static_cast<Action>(i), keys) ? 1 : 0;
  found += key_name("Keypad Asterisk").has_value() ? 1 : 0;
  found += key_code_for_physical_key("NumpadEqual").has_value() ? 1 : 0;
  EXPECT_EQ(g_allocations.load(), before);
  EXPECT_GT(found, 0u);
#endif
}

TEST(HeldModifiers, FlagsFromTheHeldKeys) {
  EXPECT_EQ(held_modifier_flags(held({})), 0u);
  EXPECT_EQ(held_modifier_flags(held({KeyCode::Option})), kAltHeld);
  EXPECT_EQ(held_modifier_flags(held({KeyCode::Shift, KeyCode::AltCommand})), kShiftHeld | kAltHeld);
  EXPECT_EQ(held_modifier_flags(held({KeyCode::Control, KeyCode::Q})), kControlHeld);
  EXPECT_EQ(kControlHeld, 1u);
  EXPECT_EQ(kShiftHeld, 0x100u);
  EXPECT_EQ(kAltHeld, 0x10000u);

  HeldKeys keys = held({KeyCode::Shift, KeyCode::KeypadPeriod});
  keys.erase(KeyCode::Shift);
  EXPECT_FALSE(keys.contains(KeyCode::Shift));
  EXPECT_TRUE(keys.contains(KeyCode::KeypadPeriod));
  keys.clear();
  EXPECT_TRUE(keys.empty());
}

TEST(HeldActions, AnyHeldChordWithoutSpecificity) {
  const Bindings b = bind({{Action::RecallSetPreset, chords({"Alt/Command"})},
                           {Action::Screenshot, chords({"F13", "Alt+F12"})},
                           {Action::ShowScores, chords({"F7"})},
                           {Action::ToggleScores, chords({"Shift+F7"})},
                           {Action::AttackGround, chords({"Control"})},
                           {Action::Taunt, chords({})}});
  const struct {
    Action action;
    HeldKeys keys;
    bool held;
  } cases[] = {
      {Action::RecallSetPreset, held({KeyCode::AltCommand}), true},
      {Action::RecallSetPreset, held({KeyCode::Option}), false},  // the chord names the key itself
      {Action::Screenshot, held({KeyCode::F12, KeyCode::Option}), true},
      {Action::Screenshot, held({KeyCode::F12, KeyCode::AltCommand}), true},
      {Action::Screenshot, held({KeyCode::F12}), false},
      {Action::Screenshot, held({KeyCode::F13, KeyCode::Shift}), true},
      {Action::ShowScores, held({KeyCode::F7, KeyCode::Shift}), true},
      {Action::ToggleScores, held({KeyCode::F7, KeyCode::Shift}), true},
      {Action::ToggleScores, held({KeyCode::F7}), false},
      {Action::AttackGround, held({KeyCode::Control}), true},
      {Action::AttackGround, held({}), false},
      {Action::Taunt, held({KeyCode::U}), false},
      {Action::Quit, held({KeyCode::Q, KeyCode::Control}), false},  // unbound: not in the map
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bindings_action_held(b, c.action, c.keys), c.held) << action_config_key(c.action);
  }
  EXPECT_TRUE(bindings_chords(b, Action::Quit).empty());
  EXPECT_EQ(bindings_chords(b, Action::Screenshot).size(), 2u);
}

TEST(ControlOptionValues, ChoicesReadTrimmedInAnyCase) {
  EXPECT_EQ(parse_right_click_mode(" Attack_Ground\t"), RightClickMode::AttackGround);
  EXPECT_EQ(parse_right_click_mode("attack ground"), std::nullopt);
  EXPECT_EQ(parse_right_click_mode(""), std::nullopt);
  EXPECT_EQ(parse_right_click_mode("ignored"), RightClickMode::Ignored);
  EXPECT_EQ(parse_horiz_mouse_movement("ORBIT"), HorizMouseMovement::Orbit);
  EXPECT_EQ(parse_mouse_wheel_mode("cycle_inventory"), MouseWheelMode::CycleInventory);
  EXPECT_EQ(parse_mouse_wheel_mode("cycle-inventory"), std::nullopt);
  EXPECT_EQ(parse_caps_lock_mode("Chat_Backlog"), CapsLockMode::ChatBacklog);
  EXPECT_EQ(parse_caps_lock_mode("gesture_move"), std::nullopt);
}

TEST(ControlOptionValues, BooleanFieldsAndChoiceSetting) {
  ControlOptions options;
  const auto field = bool_option_field("reverse_axis");
  ASSERT_TRUE(field);
  options.*(*field) = true;
  EXPECT_TRUE(options.reverse_axis);
  EXPECT_EQ(bool_option_field("Reverse_Axis"), std::nullopt);
  EXPECT_EQ(bool_option_field("right_click"), std::nullopt);
  EXPECT_EQ(bool_option_field("alternate_unit_selection"), &ControlOptions::alternate_unit_selection);

  const ChoiceOptionResult set = set_choice_option(options, "mouse_wheel", "cycle_presets");
  EXPECT_EQ(set.outcome, ChoiceOptionResult::Outcome::Set);
  EXPECT_EQ(options.mouse_wheel, MouseWheelMode::CyclePresets);

  const ChoiceOptionResult bad = set_choice_option(options, "mouse_wheel", "spin");
  EXPECT_EQ(bad.outcome, ChoiceOptionResult::Outcome::BadValue);
  EXPECT_EQ(options.mouse_wheel, MouseWheelMode::CyclePresets);
  EXPECT_EQ(std::vector<std::string_view>(bad.allowed.begin(), bad.allowed.end()),
            (std::vector<std::string_view>{"ignored", "move", "zoom", "cycle_presets", "cycle_inventory"}));

  const ChoiceOptionResult none = set_choice_option(options, "reverse_axis", "zoom");
  EXPECT_EQ(none.outcome, ChoiceOptionResult::Outcome::NotAChoice);
  EXPECT_EQ(options, [] {
    ControlOptions expected;
    expected.reverse_axis = true;
    expected.mouse_wheel = MouseWheelMode::CyclePresets;
    return expected;
  }());
}

}  // namespace
}  // namespace tamarack::conf
