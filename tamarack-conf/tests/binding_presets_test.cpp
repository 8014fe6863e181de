#include "tamarack/conf/binding_presets.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chord_lists.hpp"
#include "tamarack/conf/controls_text.hpp"
#include "tamarack/conf/toml_patch.hpp"

namespace tamarack::conf {
namespace {

using test::chords;
using test::chords_of;
using test::Chords;

// The actions whose chords differ between two sets (absent and empty count alike).
std::set<Action> changed_actions(const Bindings& a, const Bindings& b) {
  std::set<Action> changed;
  for (std::size_t i = 0; i < kActionCount; ++i) {
    const auto action = static_cast<Action>(i);
    if (chords_of(a, action) != chords_of(b, action)) changed.insert(action);
  }
  return changed;
}

// A controls table of the shipped settings read on its own over the built-in options.
Bindings shipped_table(const TablePath& path) {
  Bindings bindings;
  const auto warnings = apply_controls_text(bindings, shipped_table_text(path), "<shipped>", std::nullopt);
  EXPECT_TRUE(warnings.empty()) << warnings.front().text();
  return bindings;
}

TEST(DefaultBindings, TheShippedControlsTable) {
  const Bindings defaults = default_bindings();
  EXPECT_EQ(defaults.options, ControlOptions{});
  EXPECT_EQ(defaults, shipped_table({"controls"}));
  const struct {
    Action action;
    Chords chords;
  } cases[] = {
      {Action::MoveForward, chords({"W"})},          {Action::MoveBackward, chords({"S"})},
      {Action::MoveLeft, chords({"Z"})},             {Action::MoveRight, chords({"X"})},
      {Action::TurnLeft, chords({"A"})},             {Action::TurnRight, chords({"D"})},
      {Action::OrbitLeft, chords({"Q"})},            {Action::OrbitRight, chords({"E"})},
      {Action::ZoomIn, chords({"C"})},               {Action::ZoomOut, chords({"V"})},
      {Action::ClearSelection, chords({"Backquote"})}, {Action::RotatePreset, chords({"F"})},
      {Action::StopUnits, chords({"Space"})},        {Action::SelectAll, chords({"Return"})},
      {Action::ClearPreset, chords({"Delete"})},     {Action::RecallSetPreset, chords({"Alt/Command"})},
      {Action::CenterSelection, chords({"H"})},      {Action::ScatterUnits, chords({"B"})},
      {Action::RetreatUnits, chords({"R"})},         {Action::AttackGround, chords({"Control"})},
      {Action::SpecialAbility, chords({"T"})},       {Action::RenameUnits, chords({"N"})},
      {Action::ChatMessage, chords({"Y"})},          {Action::DetachUnits, chords({"Backslash"})},
      {Action::GuardUnits, chords({"G"})},           {Action::OverheadMap, chords({"Tab"})},
      {Action::PauseGame, chords({"Escape"})},       {Action::DisplayChat, chords({"Up Arrow"})},
      {Action::Taunt, chords({"U"})},                {Action::RotateUnitsRight, chords({"Right Arrow"})},
      {Action::RotateUnitsLeft, chords({"Left Arrow"})}, {Action::Inventory, chords({"I"})},
      {Action::PresetSelection1, chords({"1"})},     {Action::PresetSelection2, chords({"2"})},
      {Action::PresetSelection3, chords({"3"})},     {Action::PresetSelection4, chords({"4"})},
      {Action::PresetSelection5, chords({"5"})},     {Action::PresetSelection6, chords({"6"})},
      {Action::PresetSelection7, chords({"7"})},     {Action::PresetSelection8, chords({"8"})},
      {Action::PresetSelection9, chords({"9"})},     {Action::PresetSelection0, chords({"0"})},
      {Action::FormBreakAlliance, chords({"Plus"})}, {Action::OrbitZoomModifier, chords({"Keypad 0"})},
      {Action::Quit, chords({"Ctrl+Q"})},            {Action::GameSpeedDown, chords({"F1"})},
      {Action::GameSpeedUp, chords({"F2"})},         {Action::Screenshot, chords({"F13", "Alt+F12"})},
      {Action::ToggleFpsDisplay, chords({"Forward Delete", "Shift+Delete"})},
      {Action::ToggleFullscreen, chords({"Alt+F11"})}, {Action::Quicksave, chords({"F5", "F12"})},
      {Action::ToggleControlBar, chords({"Shift+F6"})}, {Action::ShowScores, chords({"F7"})},
      {Action::ToggleScores, chords({"Shift+F7"})},  {Action::ShowKeyBindings, chords({"F8"})},
      {Action::ToggleReplayHud, chords({"F10"})},
  };
  ASSERT_EQ(std::size(cases), kActionCount);
  for (const auto& c : cases) EXPECT_EQ(chords_of(defaults, c.action), c.chords) << action_config_key(c.action);
  EXPECT_EQ(shipped_controls_text(), shipped_table_text({"controls"}));
}

TEST(PresetBindings, NamesAreExact) {
  EXPECT_EQ(preset_bindings("right_handed"), default_bindings());
  EXPECT_EQ(preset_bindings("Left_Handed"), std::nullopt);
  EXPECT_EQ(preset_bindings(""), std::nullopt);
  EXPECT_EQ(preset_bindings("kel_"), std::nullopt);
  EXPECT_EQ(preset_bindings(" left_handed"), std::nullopt);
}

TEST(PresetBindings, LeftHandedMovesOnlyTheCameraKeys) {
  const Bindings left = *preset_bindings("left_handed");
  const Bindings defaults = default_bindings();
  EXPECT_EQ(left.options, defaults.options);
  const struct {
    Action action;
    const char* chord;
  } camera[] = {
      {Action::MoveForward, "Keypad 8"}, {Action::MoveBackward, "Keypad 5"}, {Action::MoveLeft, "Keypad 1"},
      {Action::MoveRight, "Keypad 3"},   {Action::TurnLeft, "Keypad 4"},     {Action::TurnRight, "Keypad 6"},
      {Action::OrbitLeft, "Keypad 7"},   {Action::OrbitRight, "Keypad 9"},   {Action::ZoomIn, "Keypad Plus"},
      {Action::ZoomOut, "Keypad Minus"},
  };
  std::set<Action> expected_changes;
  for (const auto& c : camera) {
    EXPECT_EQ(chords_of(left, c.action), chords({c.chord})) << action_config_key(c.action);
    expected_changes.insert(c.action);
  }
  EXPECT_EQ(changed_actions(left, defaults), expected_changes);
  EXPECT_EQ(chords_of(left, Action::Quit), chords({"Ctrl+Q"}));
}

TEST(PresetBindings, FirstGameRightHandedIsTheShippedKelControlsTable) {
  const Bindings kel = *preset_bindings("kel_right_handed");
  EXPECT_EQ(kel, shipped_table({"kel", "controls"}));
  EXPECT_EQ(kel_default_bindings(), kel);

  // A first-game run with the shipped [kel.controls] text as its user text gets the same set.
  const auto loaded = load_kel_bindings_from_text(shipped_table_text({"kel", "controls"}), "tamarack.toml");
  EXPECT_TRUE(loaded.warnings.empty());
  EXPECT_EQ(loaded.bindings, kel);

  ControlOptions options;
  options.right_click = RightClickMode::AttackGround;
  EXPECT_EQ(kel.options, options);
  const Bindings defaults = default_bindings();
  EXPECT_EQ(changed_actions(kel, defaults),
            (std::set<Action>{Action::Taunt, Action::RotateUnitsRight, Action::RotateUnitsLeft, Action::Inventory,
                              Action::FormBreakAlliance, Action::ToggleFpsDisplay}));
  for (const Action unbound : {Action::Taunt, Action::RotateUnitsRight, Action::RotateUnitsLeft, Action::Inventory,
                               Action::FormBreakAlliance}) {
    ASSERT_TRUE(kel.map.contains(unbound));
    EXPECT_TRUE(kel.map.at(unbound).empty()) << action_config_key(unbound);
  }
  EXPECT_EQ(chords_of(kel, Action::ToggleFpsDisplay), chords({"Forward Delete"}));
  EXPECT_EQ(chords_of(kel, Action::DisplayChat), chords({"Up Arrow"}));
  EXPECT_EQ(chords_of(kel, Action::PresetSelection0), chords({"0"}));
}

TEST(PresetBindings, FirstGameLeftHandedAddsTheKeypadCamera) {
  const Bindings left = *preset_bindings("kel_left_handed");
  const Bindings right = *preset_bindings("kel_right_handed");
  EXPECT_EQ(left.options, right.options);
  EXPECT_EQ(changed_actions(left, right),
            (std::set<Action>{Action::MoveForward, Action::MoveBackward, Action::MoveLeft, Action::MoveRight,
                              Action::TurnLeft, Action::TurnRight, Action::OrbitLeft, Action::OrbitRight,
                              Action::ZoomIn, Action::ZoomOut}));
  const Bindings base_left = *preset_bindings("left_handed");
  for (const Action action : changed_actions(left, right)) {
    EXPECT_EQ(chords_of(left, action), chords_of(base_left, action)) << action_config_key(action);
  }
  EXPECT_EQ(chords_of(left, Action::ZoomIn), chords({"Keypad Plus"}));
  EXPECT_TRUE(chords_of(left, Action::FormBreakAlliance).empty());
}

TEST(KelKeyTable, PresetTextOfTheTable) {
  const std::string expected =
      "[bindings]\n"
      "move_forward = [\"W\"]\nmove_backward = [\"S\"]\nmove_left = [\"Z\"]\nmove_right = [\"X\"]\n"
      "turn_left = [\"A\"]\nturn_right = [\"D\"]\norbit_left = [\"Q\"]\norbit_right = [\"E\"]\n"
      "zoom_in = [\"C\"]\nzoom_out = [\"V\"]\nclear_selection = [\"Backquote\"]\nrotate_preset = [\"F\"]\n"
      "stop_units = [\"Space\"]\nselect_all = [\"Return\"]\nclear_preset = [\"Delete\"]\n"
      "recall_set_preset = [\"Alt/Command\"]\ncenter_selection = [\"H\"]\nscatter_units = [\"B\"]\n"
      "retreat_units = [\"R\"]\nattack_ground = [\"Control\"]\nspecial_ability = [\"T\"]\n"
      "rename_units = [\"N\"]\nchat_message = [\"Y\"]\ndetach_units = [\"Backslash\"]\nguard_units = [\"G\"]\n"
      "overhead_map = [\"Tab\"]\npause_game = [\"Escape\"]\n"
      "preset_selection_1 = [\"1\"]\npreset_selection_2 = [\"2\"]\npreset_selection_3 = [\"3\"]\n"
      "preset_selection_4 = [\"4\"]\npreset_selection_5 = [\"5\"]\npreset_selection_6 = [\"6\"]\n"
      "preset_selection_7 = [\"7\"]\npreset_selection_8 = [\"8\"]\npreset_selection_9 = [\"9\"]\n"
      "preset_selection_0 = [\"0\"]\norbit_zoom_modifier = [\"Keypad 0\"]\n"
      "taunt = []\nrotate_units_right = []\nrotate_units_left = []\ninventory = []\nform_break_alliance = []\n"
      "toggle_fps_display = [\"Forward Delete\"]\n";
  EXPECT_EQ(kel_key_table().size(), 46u);
  EXPECT_EQ(kel_preset_text(kel_key_table()), expected);
}

TEST(KelKeyTable, KeysOfOneFunctionShareALineAndOddRecordsAreSkipped) {
  const KelKeyRecord table[] = {
      {0, 2, KeyCode::F3, 2},                        // not a key binding
      {kKelConfigurable, 1, KeyCode::W, 2},
      {0, 1, KeyCode::Plus, 32},                     // no action
      {0x002A, 1, KeyCode::Digit9, 25},              // n = 10 selects preset 1
      {0x0020, 1, KeyCode::Digit1, 25},
      {0x0021, 1, KeyCode::Digit2, 25},
      {0, 1, static_cast<KeyCode>(120), 2},          // no key name
      {0, 1, KeyCode::Keypad8, 2},
  };
  EXPECT_EQ(kel_preset_text(table),
            "[bindings]\n"
            "move_forward = [\"W\", \"?\", \"Keypad 8\"]\n"
            "preset_selection_1 = [\"9\"]\n"
            "preset_selection_2 = [\"2\"]\n"
            "taunt = []\nrotate_units_right = []\nrotate_units_left = []\ninventory = []\n"
            "form_break_alliance = []\ntoggle_fps_display = [\"Forward Delete\"]\n");
}

TEST(KelKeyTable, FunctionCodes) {
  const struct {
    std::uint8_t function;
    std::uint16_t flags;
    std::optional<Action> action;
  } cases[] = {
      {0, 0, Action::OrbitLeft},          {1, 0, Action::OrbitRight},        {2, 0, Action::MoveForward},
      {3, 0, Action::MoveBackward},       {4, 0, Action::TurnLeft},          {5, 0, Action::TurnRight},
      {6, 0, Action::MoveLeft},           {7, 0, Action::MoveRight},         {8, 0, Action::ZoomIn},
      {24, 0, Action::GuardUnits},        {25, 0x0020, Action::PresetSelection1}, {25, 0x0029, Action::PresetSelection0},
      {25, 0x002F, Action::PresetSelection6}, {26, 0, std::nullopt},        {29, 0, std::nullopt},
      {30, 0, Action::OverheadMap},       {31, 0, Action::PauseGame},        {32, 0, std::nullopt},
      {47, 0, std::nullopt},              {48, 0, Action::OrbitZoomModifier}, {49, 0, std::nullopt},
      {255, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kel_function_action(c.function, c.flags), c.action) << int(c.function);
}

TEST(KelKeyTable, ConfigurableActions) {
  const std::vector<Action> expected = {
      Action::MoveForward,  Action::MoveBackward,    Action::MoveLeft,     Action::MoveRight,
      Action::TurnLeft,     Action::TurnRight,       Action::OrbitLeft,    Action::OrbitRight,
      Action::ZoomIn,       Action::ZoomOut,         Action::ClearSelection, Action::RotatePreset,
      Action::StopUnits,    Action::SelectAll,       Action::ClearPreset,  Action::RecallSetPreset,
      Action::CenterSelection, Action::ScatterUnits, Action::RetreatUnits, Action::AttackGround,
      Action::SpecialAbility, Action::RenameUnits,   Action::ChatMessage,  Action::DetachUnits,
      Action::GuardUnits,   Action::OverheadMap,     Action::PauseGame,    Action::OrbitZoomModifier,
  };
  EXPECT_EQ(kel_configurable_actions(), expected);
}

}  // namespace
}  // namespace tamarack::conf
