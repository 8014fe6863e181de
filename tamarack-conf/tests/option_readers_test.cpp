// The value readers on their own: each accepted form and each refusal with its exact text.

#include "tamarack/conf/option_readers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamarack::conf {
namespace {

template <class T>
ConfResult<T> refused(std::string text) {
  return std::unexpected(ConfError::value(std::move(text)));
}

const std::string kEmptyInteger = "cannot parse integer from empty string";
const std::string kInvalidDigit = "invalid digit found in string";
const std::string kTooLarge = "number too large to fit in target type";

TEST(NumberReaders, Floats) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::string_view text;
    ConfResult<float> value;
  } cases[] = {
      {"1.5", 1.5f},
      {"-2", -2.0f},
      {"+0.25", 0.25f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1e3", 1000.0f},
      {"1E-2", 0.01f},
      {"inf", inf},
      {"-Infinity", -inf},
      {"+INF", inf},
      {"1e50", inf},
      {"-1e50", -inf},
      {"1e-50", 0.0f},
      {"", refused<float>("cannot parse float from empty string")},
      {" 1", refused<float>("invalid float literal")},
      {"1 ", refused<float>("invalid float literal")},
      {"0.5x", refused<float>("invalid float literal")},
      {"+", refused<float>("invalid float literal")},
      {"-", refused<float>("invalid float literal")},
      {"+-1", refused<float>("invalid float literal")},
      {"--1", refused<float>("invalid float literal")},
      {"0x10", refused<float>("invalid float literal")},
      {"nan(1)", refused<float>("invalid float literal")},
      {".", refused<float>("invalid float literal")},
      {"1e", refused<float>("invalid float literal")},
      {"1,5", refused<float>("invalid float literal")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_float(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isnan(read_float("NaN").value()));
  EXPECT_TRUE(std::isnan(read_float("-nan").value()));
  EXPECT_EQ(read_double("1e300"), 1e300);
  EXPECT_EQ(read_double("0.1"), 0.1);
}

TEST(NumberReaders, UnsignedDigitsWithAPlus) {
  const struct {
    std::string_view text;
    ConfResult<std::uint32_t> value;
  } cases[] = {
      {"0", 0u},
      {"+7", 7u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", refused<std::uint32_t>(kTooLarge)},
      {"", refused<std::uint32_t>(kEmptyInteger)},
      {"+", refused<std::uint32_t>(kInvalidDigit)},
      {"-", refused<std::uint32_t>(kInvalidDigit)},
      {"-0", refused<std::uint32_t>(kInvalidDigit)},
      {"++1", refused<std::uint32_t>(kInvalidDigit)},
      {" 1", refused<std::uint32_t>(kInvalidDigit)},
      {"1x", refused<std::uint32_t>(kInvalidDigit)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_tick(c.text), c.value) << c.text;
  EXPECT_EQ(read_machine_word("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(read_machine_word("18446744073709551616"), refused<std::uint64_t>(kTooLarge));
  EXPECT_EQ(read_machine_word("-1"), refused<std::uint64_t>(kInvalidDigit));
}

TEST(NumberReaders, RangedIntegersTellBadTextFromOutOfRange) {
  const struct {
    std::string_view text;
    std::int64_t lower;
    std::int64_t upper;
    ConfResult<std::int64_t> value;
  } cases[] = {
      {"4", 0, 4, 4},
      {"+0", 0, 4, 0},
      {"-0", 0, 4, 0},
      {"5", 0, 4, refused<std::int64_t>("5 is not in 0..=4")},
      {"-1", 0, 4, refused<std::int64_t>("-1 is not in 0..=4")},
      {"65536", 0, 65535, refused<std::int64_t>("65536 is not in 0..=65535")},
      {"-32768", -32768, 32767, -32768},
      {"99999999999999999999", 0, 4, refused<std::int64_t>(kTooLarge)},
      {"-99999999999999999999", 0, 4, refused<std::int64_t>("number too small to fit in target type")},
      {"abc", 0, 4, refused<std::int64_t>(kInvalidDigit)},
      {"1.0", 0, 4, refused<std::int64_t>(kInvalidDigit)},
      {"-", 0, 4, refused<std::int64_t>(kInvalidDigit)},
      {"", 0, 4, refused<std::int64_t>(kEmptyInteger)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ranged_integer(c.text, c.lower, c.upper), c.value) << c.text;
}

TEST(ChoiceWords, EveryValueHasOneWord) {
  EXPECT_EQ(possible_value_words(kCutsceneFilterValues),
            (std::vector<std::string>{"sharp", "nearest", "linear", "lanczos2", "fsr1"}));
  EXPECT_EQ(possible_value_words(kSamplingModeValues),
            (std::vector<std::string>{"software", "linear", "bicubic", "sharp"}));
  EXPECT_EQ(possible_value_words(kFogModeValues), (std::vector<std::string>{"on", "off", "engine"}));
  EXPECT_EQ(possible_value_words(kAutoOnOffValues), (std::vector<std::string>{"auto", "on", "off"}));
  EXPECT_EQ(possible_value_words(kSelectionStyleValues), (std::vector<std::string>{"gald2", "kel"}));
  EXPECT_EQ(possible_value_words(kBudgetOverlayValues), (std::vector<std::string>{"paused", "hints"}));
  EXPECT_EQ(possible_value_words(kEnhancedModeValues), (std::vector<std::string>{"enhanced", "off"}));
  EXPECT_EQ(possible_value_words(std::array{OnOff::Off}), (std::vector<std::string>{"off"}));
}

TEST(OwnReaders, GameSpeed) {
  const std::string message = "is not a game speed: use 0, 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16, 32 or 64";
  for (const auto& [text, level] : std::initializer_list<std::pair<std::string_view, std::int16_t>>{
           {"0", 0}, {"1/16", 1}, {"1/8x", 2}, {"1", 5}, {"2x", 6}, {"16", 9}, {"16x", 9}, {"64x", 11}}) {
    EXPECT_EQ(parse_game_speed_arg(text), level) << text;
  }
  for (std::string_view text : {"3", "x", "2X", "1/3", " 1", "1/16xx"}) {
    EXPECT_EQ(parse_game_speed_arg(text), refused<std::int16_t>(fmt::format("`{}` {}", text, message))) << text;
  }
}

TEST(OwnReaders, GameName) {
  EXPECT_EQ(parse_game_arg("KEL"), common::GameKind::Kel);
  EXPECT_EQ(parse_game_arg("Gald II"), common::GameKind::Gald2);
  EXPECT_EQ(parse_game_arg("Duskbinder"), common::GameKind::Gald2);
  EXPECT_EQ(parse_game_arg("stag era"), common::GameKind::Gald3);
  EXPECT_EQ(parse_game_arg(" kel"),
            refused<common::GameKind>("unknown game ' kel' (expected duskbinder, kel, or gald3)"));
  EXPECT_EQ(parse_game_arg("gald4"),
            refused<common::GameKind>("unknown game 'gald4' (expected duskbinder, kel, or gald3)"));
}

TEST(OwnReaders, MenuArtComparesTheUntrimmedTextExactly) {
  using Kind = MenuArt::Kind;
  EXPECT_EQ(parse_menu_art_arg("800x600"), (MenuArt{Kind::Frame800x600, {}}));
  EXPECT_EQ(parse_menu_art_arg("stock"), (MenuArt{Kind::Stock, {}}));
  EXPECT_EQ(parse_menu_art_arg("  stock"), (MenuArt{Kind::Plugin, "  stock"}));
  EXPECT_EQ(parse_menu_art_arg("Stock"), (MenuArt{Kind::Plugin, "Stock"}));
  EXPECT_EQ(parse_menu_art_arg(" \t"), refused<MenuArt>(R"(expected "800x600", "stock", or an interface plugin name)"));
  EXPECT_EQ(menu_art_from_text(""), std::nullopt);
}

TEST(OwnReaders, Rgb) {
  const std::string count = "three numbers from 0 to 1, as R,G,B";
  const struct {
    std::string_view text;
    ConfResult<Rgb> rgb;
  } cases[] = {
      {"1,0.5,0", Rgb{1.0f, 0.5f, 0.0f}},
      {" 0.5 , 0.6 , 1 ", Rgb{0.5f, 0.6f, 1.0f}},
      {"0.5,0.5", refused<Rgb>(count)},
      {"1,0.5,0,1", refused<Rgb>(count)},
      {"2,0,0", refused<Rgb>(count)},
      {"1,1,nan", refused<Rgb>(count)},
      {"1,1,-0.1", refused<Rgb>(count)},
      {"0.5,0.5,", refused<Rgb>(": cannot parse float from empty string")},
      {"", refused<Rgb>(": cannot parse float from empty string")},
      {"1, x,9,9", refused<Rgb>(" x: invalid float literal")},  // an unreadable piece before the count
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rgb_arg(c.text), c.rgb) << c.text;
}

TEST(OwnReaders, UnitIntervals) {
  EXPECT_EQ(parse_unit_interval_arg("0"), 0.0f);
  EXPECT_EQ(parse_unit_interval_arg(" 1 "), 1.0f);
  for (std::string_view text : {"1.5", "-0.1", "nan", "x", ""}) {
    EXPECT_EQ(parse_unit_interval_arg(text), refused<float>("a number from 0 to 1")) << text;
  }
  EXPECT_EQ(parse_positive_unit_arg("1"), 1.0f);
  EXPECT_EQ(parse_positive_unit_arg("0.5"), 0.5f);
  for (std::string_view text : {"0", "-0", "1.01", "nan", ""}) {
    EXPECT_EQ(parse_positive_unit_arg(text), refused<float>("a number above 0, up to 1")) << text;
  }
}

TEST(OwnReaders, ForceEndChecksTheKindBeforeTheTick) {
  const struct {
    std::string_view text;
    ConfResult<ForceEnd> end;
  } cases[] = {
      {"win@401", ForceEnd{true, 401}},
      {"loss@+7", ForceEnd{false, 7}},
      {"win401", refused<ForceEnd>("win@TICK or loss@TICK")},
      {"Win@1", refused<ForceEnd>("Win: win or loss")},
      {"draw@x", refused<ForceEnd>("draw: win or loss")},
      {"win@", refused<ForceEnd>(": " + kEmptyInteger)},
      {"win@1@2", refused<ForceEnd>("1@2: " + kInvalidDigit)},
      {"win@4294967296", refused<ForceEnd>("4294967296: " + kTooLarge)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_force_end_arg(c.text), c.end) << c.text;
}

TEST(OwnReaders, SessionStepsCheckTheTickBeforeTheName) {
  using Kind = SessionScriptStep::Kind;
  const struct {
    std::string_view text;
    ConfResult<SessionScriptStep> step;
  } cases[] = {
      {"tutorial", SessionScriptStep{Kind::Tutorial, 0}},
      {"fail-next-load", SessionScriptStep{Kind::FailNextLoad, 0}},
      {"pause-resume@120", SessionScriptStep{Kind::PauseResume, 120}},
      {"pause@+0", SessionScriptStep{Kind::Pause, 0}},
      {"quit@5", refused<SessionScriptStep>("quit@5: no such step")},
      {"pause", refused<SessionScriptStep>("pause: no such step")},
      {"Menu", refused<SessionScriptStep>("Menu: no such step")},
      {"pause@x", refused<SessionScriptStep>("x: " + kInvalidDigit)},
      {"nonsense@x", refused<SessionScriptStep>("x: " + kInvalidDigit)},
      {"", refused<SessionScriptStep>(": no such step")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_session_script_step_arg(c.text), c.step) << c.text;
}

TEST(OwnReaders, AddonChoiceAndNonEmptyName) {
  using Kind = AddonChoice::Kind;
  EXPECT_EQ(parse_addon_choice_arg(" STOCK "), (AddonChoice{Kind::Stock, {}}));
  EXPECT_EQ(parse_addon_choice_arg("Auto"), (AddonChoice{Kind::Auto, {}}));
  EXPECT_EQ(parse_addon_choice_arg(" Formations2 "), (AddonChoice{Kind::Plugin, "Formations2"}));
  for (std::string_view blank : {"", "   ", "\u3000"}) {
    EXPECT_EQ(parse_addon_choice_arg(blank),
              refused<AddonChoice>(R"(expected "auto", "stock", or a type-6 add-on plugin name)"));
  }
  EXPECT_EQ(parse_non_empty_name_arg(" x "), "x");
  EXPECT_EQ(parse_non_empty_name_arg("  "), refused<std::string>("expected a non-empty plugin name"));
}

TEST(OwnReaders, ResolutionScale) {
  const struct {
    std::string_view text;
    std::optional<float> factor;
  } cases[] = {{"1", 1.0f},   {"100", 1.0f},      {"50%", 0.5f}, {" 150 % ", 1.5f}, {"1.5", 1.5f},
               {"150", 1.5f}, {" NATIVE ", 1.0f}, {"2.5", {}},   {"300%", {}},      {"1%", {}},
               {"0.5%", {}},  {"inf", {}},        {"", {}},      {"  ", {}},        {"20%", {}}};
  for (const auto& c : cases) {
    if (c.factor) {
      EXPECT_EQ(parse_resolution_scale_arg(c.text), *c.factor) << c.text;
    } else {
      EXPECT_EQ(
          parse_resolution_scale_arg(c.text),
          refused<float>(fmt::format(
              "invalid resolution scale '{}': expected 25..=200 (optional '%'), 0.25..=2.0, or 'native'", c.text)));
    }
  }
}

TEST(OwnReaders, FpsCap) {
  using Kind = FpsCap::Kind;
  EXPECT_EQ(parse_fps_cap_arg("auto"), (FpsCap{Kind::Auto, 0}));
  EXPECT_EQ(parse_fps_cap_arg("off"), (FpsCap{Kind::Off, 0}));
  EXPECT_EQ(parse_fps_cap_arg("0"), (FpsCap{Kind::Off, 0}));
  EXPECT_EQ(parse_fps_cap_arg(" 144 "), (FpsCap{Kind::Fixed, 144}));
  EXPECT_EQ(parse_fps_cap_arg("+60"), (FpsCap{Kind::Fixed, 60}));
  EXPECT_EQ(parse_fps_cap_arg("00"), (FpsCap{Kind::Fixed, 0}));
  EXPECT_EQ(parse_fps_cap_arg("+0"), (FpsCap{Kind::Fixed, 0}));
  for (std::string_view bad : {"Auto", "OFF", "144fps", "-1", "+", "4294967296", ""}) {
    EXPECT_EQ(parse_fps_cap_arg(bad), refused<FpsCap>(fmt::format("{}: auto, off or frames a second", bad))) << bad;
  }
  EXPECT_EQ(parse_fps_cap_arg(" x "), refused<FpsCap>("x: auto, off or frames a second"));
}

TEST(OwnReaders, CaptureRateAndRange) {
  EXPECT_EQ(parse_capture_fps_arg("30"), 30u);
  EXPECT_EQ(parse_capture_fps_arg("+120"), 120u);
  for (std::string_view bad : {"0", "45", "100"}) {
    EXPECT_EQ(parse_capture_fps_arg(bad), refused<std::uint32_t>(fmt::format(
                                              "invalid --capture-fps '{}': must be a positive multiple of 30", bad)));
  }
  EXPECT_EQ(parse_capture_fps_arg("abc"), refused<std::uint32_t>("invalid --capture-fps 'abc': " + kInvalidDigit));

  EXPECT_EQ(parse_capture_range_arg("100:200"), (TickRange{100, 200}));
  EXPECT_EQ(parse_capture_range_arg("5:5"), (TickRange{5, 5}));
  EXPECT_EQ(parse_capture_range_arg("12"), refused<TickRange>("invalid --capture-range '12': expected START:END"));
  EXPECT_EQ(parse_capture_range_arg(":12"), refused<TickRange>("invalid --capture-range start '': " + kEmptyInteger));
  EXPECT_EQ(parse_capture_range_arg("1:2:3"),
            refused<TickRange>("invalid --capture-range end '2:3': " + kInvalidDigit));
  EXPECT_EQ(parse_capture_range_arg("5:4"),
            refused<TickRange>("invalid --capture-range '5:4': START (5) must be <= END (4)"));
  EXPECT_EQ(parse_capture_range_arg("0:4294967296"),
            refused<TickRange>("invalid --capture-range end '4294967296': " + kTooLarge));
}

TEST(OwnReaders, UiScale) {
  using Kind = UiScaleSetting::Kind;
  const auto error = refused<UiScaleSetting>(
      "expected native, 768p or a level: 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4 (or in percent: 100, 125, ...)");
  const struct {
    std::string_view text;
    ConfResult<UiScaleSetting> scale;
  } cases[] = {
      {"1.5", UiScaleSetting{Kind::Level, 150}},
      {"150%", UiScaleSetting{Kind::Level, 150}},
      {"150", UiScaleSetting{Kind::Level, 150}},
      {"1.5X", UiScaleSetting{Kind::Level, 150}},
      {"2x", UiScaleSetting{Kind::Level, 200}},
      {"1", UiScaleSetting{}},
      {"100%", UiScaleSetting{}},
      {"NATIVE", UiScaleSetting{}},
      {"768P", UiScaleSetting{Kind::Layout768p, 100}},
      {"5", error},
      {"0.5", error},
      {"110", error},
      {" native", error},
      {"", error},
      {"4%", error},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ui_scale_setting(c.text), c.scale) << c.text;
}

}  // namespace
}  // namespace tamarack::conf
