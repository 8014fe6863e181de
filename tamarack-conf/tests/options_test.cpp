#include "tamarack/conf/options.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::expected<Args, CliError> parse(const Strings& options) {
  Strings args{"tamarack"};
  args.insert(args.end(), options.begin(), options.end());
  return args_parse_at_start_alt(args);
}

Args parsed(Strings args) {
  auto result = parse(args);
  EXPECT_TRUE(result) << (result ? "" : result.error().text);
  return result ? *result : Args{};
}

CliError refused(Strings args) {
  auto result = parse(args);
  EXPECT_FALSE(result);
  return result ? CliError{} : result.error();
}

const std::string kUsage = "\n\nUsage: tamarack [OPTIONS]\n\nFor more information, try '--help'.\n";

TEST(Options, OnlyTheProgramNameGivesTheDefaults) {
  const Args args = parsed({});
  EXPECT_FALSE(args.archive.empty());
  EXPECT_TRUE(args.archive.string().ends_with("tags/small install")) << args.archive;
  EXPECT_EQ(args.resolution_scale, 1.0f);
  EXPECT_EQ(args.sampling, SamplingMode::Software);
  EXPECT_EQ(args.formation_addon, AddonChoice{});
  EXPECT_EQ(args.camera_addon, AddonChoice{});
  EXPECT_FALSE(args.headless || args.mute || args.translucent_bars || args.build_kel_sprite_cache);
  EXPECT_FALSE(args.game || args.conf || args.ui_scale || args.fog || args.g3_ragdolls || args.master_volume);
  EXPECT_TRUE(args.water_maps.empty() && args.enhancement_packs.empty() && args.settings_option_keys.empty());
  EXPECT_TRUE(args_parse_at_start(std::span<const std::string>()).has_value());
}

TEST(Options, ValuesLandInTheirFields) {
  const Args args = parsed({"-a", "/data/small install", "--game", "KEL", "--ui-scale", "1.5X", "--fog", "engine",
                            "--3d-sound", "true", "--master-volume=-0.5",
                            "--resolution-scale", " 50% ", "--fps-cap", "+144", "--formation-addon", " STOCK ",
                            "--capture-range", "5:5", "--capture-video", "out.mp4", "--hdr", "auto", "--conf",
                            "mine.toml", "--headless", "--camera-addon=Formations2"});
  EXPECT_EQ(args.archive, fs::path("/data/small install"));
  EXPECT_EQ(args.game, common::GameKind::Kel);
  EXPECT_EQ(args.ui_scale, (UiScaleSetting{UiScaleSetting::Kind::Level, 150}));
  EXPECT_EQ(args.fog, FogMode::Engine);
  EXPECT_EQ(args.sound_3d, OnOff::On);
  EXPECT_EQ(args.master_volume, -0.5f);
  EXPECT_EQ(args.resolution_scale, 0.5f);
  EXPECT_EQ(args.fps_cap, (FpsCap{FpsCap::Kind::Fixed, 144}));
  EXPECT_EQ(args.formation_addon, (AddonChoice{AddonChoice::Kind::Stock, {}}));
  EXPECT_EQ(args.camera_addon, (AddonChoice{AddonChoice::Kind::Plugin, "Formations2"}));
  EXPECT_EQ(args.capture_range, (TickRange{5, 5}));
  EXPECT_EQ(args.hdr, AutoOnOff::Auto);
  EXPECT_EQ(args.conf, fs::path("mine.toml"));
  EXPECT_TRUE(args.headless);
  EXPECT_EQ(parsed({"-ax"}).archive, fs::path("x"));
}

TEST(Options, ListsSplitOrNotAndAccumulate) {
  const Args args = parsed({"--water-maps", "85tl,,01bm", "--water-maps", "12mp", "--enhancement-pack", "a,b",
                            "--enhancement-pack", "c", "--enhancement-packs="});
  EXPECT_EQ(args.water_maps, (Strings{"85tl", "", "01bm", "12mp"}));
  EXPECT_EQ(args.enhancement_pack, (Strings{"a,b", "c"}));
  EXPECT_EQ(args.enhancement_packs, (Strings{""}));
}

TEST(Options, AnOptionalValueStandsBareForItsBareValue) {
  EXPECT_EQ(parsed({"--g3-ragdolls"}).g3_ragdolls, OnOff::On);
  EXPECT_EQ(parsed({"--g3-ragdolls", "false"}).g3_ragdolls, OnOff::Off);
  EXPECT_EQ(parsed({"--g3-ragdolls="}).g3_ragdolls, OnOff::On);
  const Args args = parsed({"--g3-ragdolls", "--fog", "on"});
  EXPECT_EQ(args.g3_ragdolls, OnOff::On);
  EXPECT_EQ(args.fog, FogMode::On);
  EXPECT_EQ(refused({"--g3-ragdolls", "yes"}).text,
            "error: invalid value 'yes' for '--g3-ragdolls <G3_RAGDOLLS>'\n  [possible values: on, off]" + kUsage);
}

TEST(Options, RefusalsExitWithStatusTwoAndSayWhy) {
  const struct {
    Strings args;
    CliErrorKind kind;
    std::string message;
  } cases[] = {
      {{"--fog", "ON"}, CliErrorKind::InvalidValue,
       "invalid value 'ON' for '--fog <FOG>'\n  [possible values: on, off, engine]"},
      {{"--vsync", "true"}, CliErrorKind::InvalidValue,
       "invalid value 'true' for '--vsync <VSYNC>'\n  [possible values: on, off]"},
      {{"--master-volume", "loud"}, CliErrorKind::InvalidValue,
       "invalid value 'loud' for '--master-volume <MASTER_VOLUME>': invalid float literal"},
      {{"--master-volume="}, CliErrorKind::InvalidValue,
       "invalid value '' for '--master-volume <MASTER_VOLUME>': cannot parse float from empty string"},
      {{"--master-volume", "-1"}, CliErrorKind::MissingValue,
       "a value is required for '--master-volume <MASTER_VOLUME>' but none was supplied"},
      {{"--conf"}, CliErrorKind::MissingValue, "a value is required for '--conf <FILE>' but none was supplied"},
      {{"--game", "gald4"}, CliErrorKind::ValueValidation,
       "invalid value 'gald4' for '--game <GAME>': unknown game 'gald4' (expected duskbinder, kel, or gald3)"},
      {{"--conf", "a", "--conf", "b"}, CliErrorKind::ArgumentGivenTwice,
       "the argument '--conf <FILE>' cannot be used multiple times"},
      {{"--headless", "--headless"}, CliErrorKind::ArgumentGivenTwice,
       "the argument '--headless' cannot be used multiple times"},
      {{"--headless=yes"}, CliErrorKind::UnknownArgument,
       "unexpected value 'yes' for '--headless' found; no more were expected"},
      {{"--bogus"}, CliErrorKind::UnknownArgument, "unexpected argument '--bogus' found"},
      {{"--sound-3d", "on"}, CliErrorKind::UnknownArgument, "unexpected argument '--sound-3d' found"},
      {{"--mute", "yes"}, CliErrorKind::UnknownArgument, "unexpected argument 'yes' found"},
      {{"--build-kel-sprite-cache", "--clear-kel-sprite-cache"}, CliErrorKind::ArgumentConflict,
       "--build-kel-sprite-cache excludes --clear-kel-sprite-cache"},
      {{"--capture-range", "1:2"}, CliErrorKind::MissingRequiredArgument,
       "--capture-range requires --capture-video"},
      {{"--capture-audio", "a.wav", "--capture-video", "v.mp4"}, CliErrorKind::MissingRequiredArgument,
       "--capture-video requires --capture-range"},
      {{"--water-maps", "\xFF"}, CliErrorKind::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments"},
  };
  for (const auto& c : cases) {
    const CliError error = refused(c.args);
    EXPECT_EQ(error.kind, c.kind) << c.message;
    EXPECT_EQ(error.text, "error: " + c.message + kUsage);
    EXPECT_EQ(error.exit_status(), 2);
    EXPECT_FALSE(error.to_standard_output());
  }
  // A path keeps whatever bytes the system gave.
  EXPECT_EQ(parsed({"--conf", "\xFF.toml"}).conf, fs::path("\xFF.toml"));
}

TEST(Options, HelpAndVersionEndWithStatusZero) {
  const CliError version = refused({"--fog", "on", "--version"});
  EXPECT_EQ(version.kind, CliErrorKind::DisplayVersion);
  EXPECT_EQ(version.text, "tamarack 0.1.0\n");
  EXPECT_EQ(version.exit_status(), 0);
  EXPECT_TRUE(version.to_standard_output());
  const CliError help = refused({"-h"});
  EXPECT_EQ(help.kind, CliErrorKind::DisplayHelp);
  EXPECT_EQ(help.exit_status(), 0);
  EXPECT_TRUE(help.text.starts_with("Gald II: Duskbinder 3D Client\n\nUsage: tamarack [OPTIONS]\n"));
  EXPECT_NE(help.text.find("  -a, --archive <ARCHIVE>\n"), std::string::npos);
  EXPECT_NE(help.text.find("      --3d-sound <SOUND_3D>\n"), std::string::npos);
  EXPECT_NE(help.text.find("[possible values: software, linear, bicubic, sharp]"), std::string::npos);
  EXPECT_NE(help.text.find("[default: software]"), std::string::npos);
}

TEST(Options, MatchesTellWhereAValueCameFrom) {
  const Strings args{"tamarack", "--sampling", "linear", "--fog", "off"};
  auto matches = match_args(args_command(), args);
  ASSERT_TRUE(matches);
  EXPECT_TRUE(matches->given_on_command_line("sampling"));
  EXPECT_TRUE(matches->given_on_command_line("fog"));
  EXPECT_FALSE(matches->given_on_command_line("resolution_scale"));  // its default
  EXPECT_FALSE(matches->given_on_command_line("headless"));
  ASSERT_NE(matches->find("resolution_scale"), nullptr);
  EXPECT_EQ(matches->find("resolution_scale")->source, ValueSource::Default);
  EXPECT_EQ(matches->find("ui_scale"), nullptr);

  matches->take("archive");
  auto args_result = args_from_matches(*matches);
  ASSERT_FALSE(args_result);
  EXPECT_EQ(args_result.error().text, "error: the following required argument was not provided: archive" + kUsage);
  EXPECT_EQ(CliError::ready_message("--conf: x: no such file\n").text, "--conf: x: no such file\n");
  EXPECT_EQ(CliError::ready_message("m").exit_status(), 2);
}

TEST(OptionValueParsers, UiScale) {
  using Kind = UiScaleSetting::Kind;
  const std::string error = "expected native, 768p or a level: 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4 (or in percent: 100, 125, ...)";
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
      {"5", std::unexpected(ConfError::value(error))},
      {"0.5", std::unexpected(ConfError::value(error))},
      {"110", std::unexpected(ConfError::value(error))},
      {" native", std::unexpected(ConfError::value(error))},
      {"", std::unexpected(ConfError::value(error))},
      {"4%", std::unexpected(ConfError::value(error))},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ui_scale_setting(c.text), c.scale) << c.text;
}

TEST(OptionValueParsers, ResolutionScale) {
  const struct {
    std::string_view text;
    std::optional<float> factor;
  } cases[] = {{"1", 1.0f},     {"100", 1.0f},   {"50%", 0.5f},       {" 150 % ", 1.5f}, {"1.5", 1.5f},
               {" NATIVE ", 1.0f}, {"2.5", {}},  {"300%", {}},        {"1%", {}},        {"0.5%", {}},
               {"inf", {}},     {"", {}},        {"20%", {}}};
  for (const auto& c : cases) {
    const auto scale = parse_resolution_scale_arg(c.text);
    if (c.factor) {
      EXPECT_EQ(scale, *c.factor) << c.text;
    } else {
      ASSERT_FALSE(scale) << c.text;
      EXPECT_EQ(scale.error().text(), fmt::format("invalid resolution scale '{}': expected 25..=200 (optional '%'), "
                                                  "0.25..=2.0, or 'native'",
                                                  c.text));
    }
  }
}

TEST(OptionValueParsers, FpsCapCaptureRangeAndGame) {
  using Kind = FpsCap::Kind;
  EXPECT_EQ(parse_fps_cap_arg("auto"), (FpsCap{Kind::Auto, 0}));
  EXPECT_EQ(parse_fps_cap_arg("0"), (FpsCap{Kind::Off, 0}));
  EXPECT_EQ(parse_fps_cap_arg(" 144 "), (FpsCap{Kind::Fixed, 144}));
  EXPECT_EQ(parse_fps_cap_arg("00"), (FpsCap{Kind::Fixed, 0}));
  for (std::string_view bad : {"Auto", "144fps", "-1", "+", "4294967296", ""}) {
    const auto cap = parse_fps_cap_arg(bad);
    ASSERT_FALSE(cap) << bad;
    EXPECT_EQ(cap.error().text(), fmt::format("{}: auto, off or frames a second", bad));
  }
  EXPECT_EQ(parse_capture_range_arg("100:200"), (TickRange{100, 200}));
  EXPECT_EQ(parse_capture_range_arg("12").error().text(), "invalid --capture-range '12': expected START:END");
  EXPECT_EQ(parse_capture_range_arg(":12").error().text(),
            "invalid --capture-range start '': cannot parse integer from empty string");
  EXPECT_EQ(parse_capture_range_arg("1:2:3").error().text(),
            "invalid --capture-range end '2:3': invalid digit found in string");
  EXPECT_EQ(parse_capture_range_arg("5:4").error().text(),
            "invalid --capture-range '5:4': START (5) must be <= END (4)");
  EXPECT_EQ(parse_capture_range_arg("0:4294967296").error().text(),
            "invalid --capture-range end '4294967296': number too large to fit in target type");
  EXPECT_EQ(parse_game_arg("Gald II"), common::GameKind::Gald2);
  EXPECT_EQ(parse_game_arg(" kel").error().text(), "unknown game ' kel' (expected duskbinder, kel, or gald3)");
  EXPECT_EQ(parse_addon_option("  ").error().text(), "expected \"auto\", \"stock\", or a type-6 add-on plugin name");
}

}  // namespace
}  // namespace tamarack::conf
