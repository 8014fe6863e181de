#include "tamarack/conf/controls_text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "chord_lists.hpp"
#include "tamarack/conf/binding_presets.hpp"
#include "tamarack/conf/toml_reader.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

using test::chords;
using test::chords_of;
using test::Chords;

struct Expected {
  std::optional<std::size_t> line;
  std::string message;
};

std::vector<Expected> simplified(const std::vector<ControlsWarning>& warnings, std::string_view source) {
  std::vector<Expected> out;
  for (const ControlsWarning& w : warnings) {
    EXPECT_EQ(w.source, source);
    out.push_back({w.line, w.message});
  }
  return out;
}

bool operator==(const Expected& a, const Expected& b) { return a.line == b.line && a.message == b.message; }
void PrintTo(const Expected& e, std::ostream* os) {
  *os << (e.line ? std::to_string(*e.line) : std::string("-")) << ": " << e.message;
}

// Every warning a text can give, reached from a text, with its line.
TEST(ControlsText, EveryWarningInStepOrder) {
  const struct {
    const char* name;
    const char* text;
    std::optional<std::string_view> prefix;
    std::vector<Expected> warnings;
  } cases[] = {
      {"preset not a string", "preset = 5\n", kBaseGameUser, {{1, "`preset` must be a string"}}},
      {"preset in a built-in text", "\npreset = \"left_handed\"\n", std::nullopt,
       {{2, "`preset` is only allowed in a user file"}}},
      {"preset of no such name", "preset = \"Left_Handed\"\n", kBaseGameUser,
       {{1, R"(unknown preset "Left_Handed" (expected one of ["right_handed", "left_handed"]))"}}},
      {"first-game preset in a base-game text", "preset = \"kel_left_handed\"\n", kBaseGameUser,
       {{1, R"(unknown preset "kel_left_handed" (expected one of ["right_handed", "left_handed"]))"}}},
      {"no such first-game preset", "preset = \"kel_\\\"x\"\n", kFirstGameUser,
       {{1, R"(unknown preset "kel_\"x" (expected one of ["kel_right_handed", "kel_left_handed"]))"}}},
      {"unknown root entries", "fog = 1\n\n[fog2]\na = 1\n[x.y]\n", kBaseGameUser,
       {{1, "unknown top-level entry `fog` (expected [bindings] or [options])"},
        {3, "unknown top-level entry `fog2` (expected [bindings] or [options])"},
        {std::nullopt, "unknown top-level entry `x` (expected [bindings] or [options])"}}},
      {"bindings not a table", "bindings = \"W\"\n", kBaseGameUser, {{1, "`bindings` must be a table"}}},
      {"bindings inline", "\nbindings = { quit = \"Q\" }\n", kBaseGameUser, {{2, "`bindings` must be a table"}}},
      {"bindings as an array of tables", "[[bindings]]\nquit = \"Q\"\n", kBaseGameUser,
       {{1, "`bindings` must be a table"}}},
      {"unknown action", "[bindings]\njump = \"J\"\n", kBaseGameUser, {{2, "unknown action `jump`"}}},
      {"bad chords, each on its line", "[bindings]\nmove_forward = [\n  \"W\",\n  \"Bogus\",\n  \"Hyper+W\",\n  7,\n]\n",
       kBaseGameUser,
       {{4, R"(`move_forward`: unknown key name "Bogus"; keeping the default)"},
        {5, R"(`move_forward`: unknown modifier "Hyper" in "Hyper+W"; keeping the default)"},
        {6, "`move_forward`: bindings must be strings; keeping the default"}}},
      {"a value that is no chord text", "[bindings]\ntaunt = 3\n[bindings.quit]\n", kBaseGameUser,
       {{2, "`taunt`: bindings must be strings; keeping the default"},
        {3, "`quit`: bindings must be strings; keeping the default"}}},
      {"options not a table", "options = [1]\n", kBaseGameUser, {{1, "`options` must be a table"}}},
      {"options inline", "options = { reverse_axis = true }\n", kBaseGameUser, {{1, "`options` must be a table"}}},
      {"bad options", "[options]\nreverse_axis = \"yes\"\nright_click = 2\nmouse_wheel = \"spin\"\n"
                      "caps_lock = 1979-05-27\nhoriz_mouse_movement = 1.5\nkel_mouse_actions = [true]\nwobble = true\n",
       kBaseGameUser,
       {{2, "option `reverse_axis` must be true or false; keeping the default"},
        {3, R"(option `right_click`: bad value "integer" (expected one of ["ignored", "gesture_move", "attack_ground", "deselect_units"]); keeping the default)"},
        {4, R"(option `mouse_wheel`: bad value "spin" (expected one of ["ignored", "move", "zoom", "cycle_presets", "cycle_inventory"]); keeping the default)"},
        {5, R"(option `caps_lock`: bad value "datetime" (expected one of ["ignored", "selection_boxes", "health_bars", "player_stats", "chat_backlog"]); keeping the default)"},
        {6, R"(option `horiz_mouse_movement`: bad value "float" (expected one of ["ignored", "move", "rotate", "orbit"]); keeping the default)"},
        {7, "option `kel_mouse_actions` must be true or false; keeping the default"},
        {8, "unknown option `wobble`"}}},
      {"choice values of other kinds",
       "[options]\nright_click = [\"x\"]\nhoriz_mouse_movement = { a = 1 }\nmouse_wheel = true\n[options.caps_lock]\n",
       kBaseGameUser,
       {{2, R"(option `right_click`: bad value "array" (expected one of ["ignored", "gesture_move", "attack_ground", "deselect_units"]); keeping the default)"},
        {3, R"(option `horiz_mouse_movement`: bad value "inline table" (expected one of ["ignored", "move", "rotate", "orbit"]); keeping the default)"},
        {4, R"(option `mouse_wheel`: bad value "boolean" (expected one of ["ignored", "move", "zoom", "cycle_presets", "cycle_inventory"]); keeping the default)"},
        {5, R"(option `caps_lock`: bad value "table" (expected one of ["ignored", "selection_boxes", "health_bars", "player_stats", "chat_backlog"]); keeping the default)"}}},
  };
  for (const auto& c : cases) {
    Bindings bindings = default_bindings();
    const auto warnings = apply_controls_text(bindings, c.text, "src", c.prefix);
    EXPECT_EQ(simplified(warnings, "src"), c.warnings) << c.name;
  }
}

TEST(ControlsText, DuplicateKeyIsASyntaxErrorOnItsLine) {
  Bindings bindings = default_bindings();
  const auto warnings = apply_controls_text(bindings, "[options]\nright_click = 1\nright_click = 2\n", "src", kBaseGameUser);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].message.starts_with("TOML syntax error: ")) << warnings[0].message;
  EXPECT_EQ(warnings[0].line, 3u);
}

TEST(ControlsText, WarningsAreCollectedInStepOrder) {
  // The preset first, then the other root entries, then bindings, then options, wherever each
  // stands in the text.
  const char* text =
      "options.wobble = 1\n"
      "fog = 1\n"
      "preset = 5\n"
      "[bindings]\n"
      "jump = \"J\"\n"
      "[controls]\n";
  Bindings bindings;
  const auto warnings = apply_controls_text(bindings, text, "src", kBaseGameUser);
  const std::vector<Expected> expected = {
      {3, "`preset` must be a string"},
      {2, "unknown top-level entry `fog` (expected [bindings] or [options])"},
      {6, "unknown top-level entry `controls` (expected [bindings] or [options])"},
      {5, "unknown action `jump`"},
      {1, "unknown option `wobble`"},
  };
  EXPECT_EQ(simplified(warnings, "src"), expected);
}

TEST(ControlsText, SyntaxErrorDiscardsTheWholeText) {
  Bindings bindings = default_bindings();
  const Bindings before = bindings;
  const char* text = "preset = \"left_handed\"\n[bindings]\nquit = \"F4\"\nzoom_in = [\"C\"\n";
  const auto warnings = apply_controls_text(bindings, text, "tamarack.toml", kBaseGameUser);
  ASSERT_EQ(warnings.size(), 1u);
  const auto error = parse_toml(text).error();
  EXPECT_EQ(warnings[0].message, "TOML syntax error: " + error.description);
  EXPECT_EQ(warnings[0].line, error.line);
  EXPECT_EQ(bindings, before);
}

TEST(ControlsText, EmptyAndCommentOnlyTextsChangeNothing) {
  for (const char* text : {"", "# nothing here\n\n   # still nothing\r\n"}) {
    Bindings bindings = default_bindings();
    EXPECT_TRUE(apply_controls_text(bindings, text, "src", kBaseGameUser).empty());
    EXPECT_EQ(bindings, default_bindings());
  }
}

TEST(ControlsText, BindingsReplaceListsAndKeepTheOldOnAnyBadElement) {
  Bindings bindings = default_bindings();
  const char* text =
      "[bindings]\n"
      "screenshot = [\"F13\", \"F13\", \"f13\"]\n"
      "taunt = []\n"
      "move_forward = [\"W\", \"Bogus\"]\n"
      "quit = \"ctrl+shift+q\"\n"
      "zoom_in = [\"Keypad Plus\", \"Plus\"]\n"
      "zoom_out = [\"V\", 3]\n";
  const auto warnings = apply_controls_text(bindings, text, "src", kBaseGameUser);
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(chords_of(bindings, Action::Screenshot), chords({"F13"}));
  ASSERT_TRUE(bindings.map.contains(Action::Taunt));
  EXPECT_TRUE(bindings.map.at(Action::Taunt).empty());
  EXPECT_EQ(chords_of(bindings, Action::MoveForward), chords({"W"}));
  EXPECT_EQ(chords_of(bindings, Action::Quit), chords({"Ctrl+Shift+Q"}));
  EXPECT_EQ(chords_of(bindings, Action::ZoomIn), chords({"Keypad Plus", "Plus"}));
  EXPECT_EQ(chords_of(bindings, Action::ZoomOut), chords({"V"}));

  // An action the starting bindings do not have is added; a bad one stays absent.
  Bindings empty;
  (void)apply_controls_text(empty, "[bindings]\ntaunt = \"U\"\ninventory = [\"I\", \"?\"]\n", "src", kBaseGameUser);
  EXPECT_EQ(chords_of(empty, Action::Taunt), chords({"U"}));
  EXPECT_FALSE(empty.map.contains(Action::Inventory));
}

TEST(ControlsText, BindingsMadeWithDottedKeysAreATable) {
  Bindings bindings;
  const auto warnings =
      apply_controls_text(bindings, "bindings.quit = \"F4\"\noptions.reverse_axis = true\n", "src", kBaseGameUser);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(chords_of(bindings, Action::Quit), chords({"F4"}));
  EXPECT_TRUE(bindings.options.reverse_axis);
}

TEST(ControlsText, OptionsSetTheirFieldsAndBadOnesKeepThem) {
  Bindings bindings;
  const char* text =
      "[options]\n"
      "enable_mouse_movement = false\n"
      "system_keyboard_layout = \"off\"\n"
      "right_click = \" Attack_Ground \"\n"
      "horiz_mouse_movement = \"rotate\"\n"
      "mouse_wheel = \"cycle presets\"\n"
      "caps_lock = \"player_stats\"\n";
  const auto warnings = apply_controls_text(bindings, text, "src", kBaseGameUser);
  EXPECT_EQ(warnings.size(), 2u);
  ControlOptions expected;
  expected.enable_mouse_movement = false;
  expected.right_click = RightClickMode::AttackGround;
  expected.horiz_mouse_movement = HorizMouseMovement::Rotate;
  expected.caps_lock = CapsLockMode::PlayerStats;
  EXPECT_EQ(bindings.options, expected);
}

TEST(ControlsText, PresetsReplaceTheStartBeforeTheRestOfTheText) {
  // Bindings written before the preset still apply over it, and the preset's options replace
  // the starting ones.
  Bindings bindings;
  bindings.options.reverse_axis = true;
  const auto warnings = apply_controls_text(
      bindings, "bindings.zoom_out = \"Z\"\noptions.mouse_wheel = \"move\"\npreset = \"left_handed\"\n", "src",
      kBaseGameUser);
  EXPECT_TRUE(warnings.empty());
  Bindings expected = *preset_bindings("left_handed");
  expected.map[Action::ZoomOut] = chords({"Z"});
  expected.options.mouse_wheel = MouseWheelMode::Move;
  EXPECT_EQ(bindings, expected);
  EXPECT_FALSE(bindings.options.reverse_axis);
  EXPECT_EQ(chords_of(bindings, Action::MoveForward), chords({"Keypad 8"}));
}

TEST(ControlsText, PresetNamesFollowTheTextsGame) {
  const struct {
    const char* value;
    std::string_view prefix;
    const char* preset;  // nullptr: refused
  } cases[] = {
      {"right_handed", kBaseGameUser, "right_handed"},
      {"left_handed", kBaseGameUser, "left_handed"},
      {"kel_left_handed", kBaseGameUser, nullptr},
      {"Left_Handed", kBaseGameUser, nullptr},
      {"right_handed", kFirstGameUser, "kel_right_handed"},
      {"left_handed", kFirstGameUser, "kel_left_handed"},
      {"kel_left_handed", kFirstGameUser, "kel_left_handed"},
      {"kel_kel_left_handed", kFirstGameUser, nullptr},
      {"", kFirstGameUser, nullptr},
  };
  for (const auto& c : cases) {
    Bindings start;
    start.options.reverse_axis = true;
    Bindings bindings = start;
    const auto warnings =
        apply_controls_text(bindings, std::string("preset = \"") + c.value + "\"\n", "src", c.prefix);
    if (c.preset != nullptr) {
      EXPECT_TRUE(warnings.empty()) << c.value;
      EXPECT_EQ(bindings, preset_bindings(c.preset)) << c.value;
    } else {
      EXPECT_EQ(warnings.size(), 1u) << c.value;
      EXPECT_EQ(bindings, start) << c.value;
    }
  }
}

TEST(BindingConflicts, OneWarningPerSharedChordInChordOrder) {
  Bindings bindings;
  bindings.map[Action::StopUnits] = chords({"G", "Ctrl+A"});
  bindings.map[Action::GuardUnits] = chords({"G"});
  bindings.map[Action::Quit] = chords({"Ctrl+A"});
  bindings.map[Action::Taunt] = chords({"Alt+A"});
  bindings.map[Action::Screenshot] = chords({"G"});
  bindings.map[Action::Inventory] = chords({"A"});
  const auto warnings = binding_conflicts(bindings, "tamarack.toml");
  const std::vector<Expected> expected = {
      {std::nullopt, "`Ctrl+A` is bound to several actions: stop_units, quit"},
      {std::nullopt, "`G` is bound to several actions: stop_units, guard_units, screenshot"},
  };
  EXPECT_EQ(simplified(warnings, "tamarack.toml"), expected);
  EXPECT_EQ(warnings[0].text(), "tamarack.toml: `Ctrl+A` is bound to several actions: stop_units, quit");
  EXPECT_TRUE(binding_conflicts(default_bindings(), "x").empty());
}

TEST(ControlsWarningText, SourceLineAndMessage) {
  EXPECT_EQ((ControlsWarning{12, "/home/a/tamarack.toml", "unknown action `jump`"}.text()),
            "/home/a/tamarack.toml:12: unknown action `jump`");
  EXPECT_EQ((ControlsWarning{std::nullopt, "<defaults>", "m"}.text()), "<defaults>: m");
}

TEST(LoadBindings, BaseGameUserTextOverTheDefaultsWithConflicts) {
  const auto loaded = load_bindings_from_text("[bindings]\nstop_units = \"G\"\n", "tamarack.toml");
  ASSERT_EQ(loaded.warnings.size(), 1u);
  EXPECT_EQ(loaded.warnings[0].text(), "tamarack.toml: `G` is bound to several actions: stop_units, guard_units");
  EXPECT_EQ(chords_of(loaded.bindings, Action::StopUnits), chords({"G"}));
  EXPECT_EQ(chords_of(loaded.bindings, Action::GuardUnits), chords({"G"}));
  EXPECT_EQ(bindings_actions_for_key(loaded.bindings, KeyCode::G, 0).to_vector(),
            (std::vector<Action>{Action::StopUnits, Action::GuardUnits}));
  EXPECT_EQ(chords_of(loaded.bindings, Action::Quit), chords({"Ctrl+Q"}));
}

TEST(LoadBindings, FirstGameUserTextOverItsRightHandedSet) {
  const auto plain = load_kel_bindings_from_text("", "tamarack.toml");
  EXPECT_TRUE(plain.warnings.empty());
  EXPECT_EQ(plain.bindings, kel_default_bindings());

  const auto left = load_kel_bindings_from_text("preset = \"left_handed\"\n[options]\nright_click = \"ignored\"\n",
                                                "tamarack.toml");
  EXPECT_TRUE(left.warnings.empty());
  Bindings expected = *preset_bindings("kel_left_handed");
  expected.options.right_click = RightClickMode::Ignored;
  EXPECT_EQ(left.bindings, expected);
}

class ControlBindingsFromFile : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(ControlBindingsFromFile, WarningsCarryTheFilesLineNumbers) {
  const auto path = dir.write_text("tamarack.toml",
                                   "[display]\nui_zoom = 150\n\n[controls]\npreset = \"left_handed\"\n\n"
                                   "[controls.bindings]\nquicksave = \"F5\"\njump = \"J\"\n\n[sound]\nvolume = 1\n");
  const auto loaded = read_control_bindings(path, true);
  EXPECT_EQ(loaded.settings_path, path);
  ASSERT_EQ(loaded.warnings.size(), 1u);
  EXPECT_EQ(loaded.warnings[0].text(), path.string() + ":9: unknown action `jump`");
  Bindings expected = *preset_bindings("left_handed");
  expected.map[Action::Quicksave] = chords({"F5"});
  EXPECT_EQ(loaded.bindings, expected);

  ::testing::internal::CaptureStderr();
  const auto printed = load_control_bindings(path, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "controls: " + path.string() + ":9: unknown action `jump`\n");
  EXPECT_EQ(printed.bindings, expected);
}

TEST_F(ControlBindingsFromFile, NoFileGivesTheDefaultsSilently) {
  ::testing::internal::CaptureStderr();
  const auto loaded = load_control_bindings(std::nullopt, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(loaded.bindings, default_bindings());
  EXPECT_EQ(loaded.settings_path, std::nullopt);
}

TEST_F(ControlBindingsFromFile, AnUnreadableFileGivesTheDefaultsAndOneWarning) {
  const auto missing = dir / "missing.toml";
  const auto loaded = read_control_bindings(missing, false);
  EXPECT_EQ(loaded.bindings, default_bindings());
  EXPECT_EQ(loaded.settings_path, std::nullopt);
  ASSERT_EQ(loaded.warnings.size(), 1u);
  EXPECT_EQ(loaded.warnings[0].text(),
            missing.string() + ": cannot read settings file: No such file or directory (os error 2); using the defaults");

  const auto binary = dir.write_text("binary.toml", "[controls]\nquit = \"\xFF\"\n");
  ::testing::internal::CaptureStderr();
  const auto bad = load_control_bindings(binary, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "controls: " + binary.string() +
                ": cannot read settings file: stream did not contain valid UTF-8; using the defaults\n");
  EXPECT_EQ(bad.bindings, default_bindings());
}

TEST_F(ControlBindingsFromFile, AFileThatIsNotTomlGivesOneSyntaxWarning) {
  const auto path = dir.write_text("tamarack.toml", "[display]\nui_zoom = 150\nthis is not toml\n");
  const auto loaded = read_control_bindings(path, true);
  ASSERT_EQ(loaded.warnings.size(), 1u);
  EXPECT_EQ(loaded.warnings[0].line, 3u);
  EXPECT_TRUE(loaded.warnings[0].message.starts_with("TOML syntax error: ")) << loaded.warnings[0].message;
  EXPECT_EQ(loaded.bindings, default_bindings());
  EXPECT_EQ(loaded.settings_path, path);
}

TEST_F(ControlBindingsFromFile, DamagedTextsNeverCrash) {
  // Truncations and byte flips of a valid file: every one reads to bindings and warnings.
  const std::string text =
      "[controls]\npreset = \"left_handed\"\n[controls.bindings]\nscreenshot = [\"F13\", \"Alt+F12\"]\n"
      "quit = \"Ctrl+Q\"\n[controls.options]\nright_click = \"attack_ground\"\nreverse_axis = true\n";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const auto loaded = load_bindings_from_text(text.substr(0, cut), "cut");
    (void)loaded;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (const unsigned char flip : {0x01, 0x20, 0x80}) {
      std::string damaged = text;
      damaged[i] = static_cast<char>(static_cast<unsigned char>(damaged[i]) ^ flip);
      Bindings bindings;
      (void)apply_controls_text(bindings, damaged, "flip", kBaseGameUser);
    }
  }
}

}  // namespace
}  // namespace tamarack::conf
