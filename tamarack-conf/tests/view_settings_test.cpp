#include "tamarack/conf/view_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "tamarack/conf/options.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

using Warnings = std::vector<std::string>;

const common::EnvLookup kNoEnv = testing::fake_env({});

// The look options of the command line and the view take the same value types, so that one
// can be handed to the other field by field.
template <auto ArgsField, auto ViewField>
constexpr bool kSameType = std::is_same_v<std::remove_cvref_t<decltype(std::declval<Args>().*ArgsField)>,
                                          std::remove_cvref_t<decltype(std::declval<ViewOptions>().*ViewField)>>;
static_assert(kSameType<&Args::fog, &ViewOptions::fog>);
static_assert(kSameType<&Args::water, &ViewOptions::water>);
static_assert(kSameType<&Args::sampling, &ViewOptions::sampling>);
static_assert(kSameType<&Args::sprite_filter, &ViewOptions::sprite_filter>);
static_assert(kSameType<&Args::detail_shadows, &ViewOptions::detail_shadows>);

TEST(ViewSettings, WithoutASettingsFileEveryFirstGameSwitchIsOn) {
  const auto gathered = gather_view_settings(ViewOptions{}, KelDisplayKeys{}, kNoEnv);
  EXPECT_EQ(gathered.warnings, Warnings{});
  const ViewSettings& s = gathered.settings;
  EXPECT_TRUE(s.smoothing);
  EXPECT_TRUE(s.sprite_interpolation);
  EXPECT_TRUE(s.hover_frames);
  EXPECT_FALSE(s.kel_sound_rules);
  // The command line's defaults.
  EXPECT_EQ(s, ViewSettings{});
}

TEST(ViewSettings, SettingsValuesAndReadErrors) {
  KelDisplayKeys keys;
  keys.smoothing = std::unexpected(ConfError::value("smoothing must be true or false"));
  keys.sprite_interpolation = false;
  keys.hover_frames = std::unexpected(ConfError::syntax("expected a value at line 3"));
  keys.sound_rules = std::unexpected(ConfError::value(R"(sound_rules must be "gald2" or "kel")"));
  const auto gathered = gather_view_settings(ViewOptions{}, keys, kNoEnv);
  EXPECT_EQ(gathered.warnings, (Warnings{
                                   "settings: smoothing must be true or false; KEL is drawn smoothed",
                                   "settings: expected a value at line 3; KEL frames the monster under the pointer",
                                   R"(settings: sound_rules must be "gald2" or "kel"; KEL's sound mixes by Gald II's rules)",
                               }));
  EXPECT_TRUE(gathered.settings.smoothing);
  EXPECT_FALSE(gathered.settings.sprite_interpolation);
  EXPECT_TRUE(gathered.settings.hover_frames);
  EXPECT_FALSE(gathered.settings.kel_sound_rules);

  KelDisplayKeys kel;
  kel.smoothing = false;
  kel.hover_frames = false;
  kel.sound_rules = true;
  kel.sprite_interpolation = std::unexpected(ConfError::value("bad"));
  const auto other = gather_view_settings(ViewOptions{}, kel, kNoEnv);
  EXPECT_EQ(other.warnings, Warnings{"settings: bad; KEL's in-betweens are drawn"});
  EXPECT_FALSE(other.settings.smoothing);
  EXPECT_FALSE(other.settings.hover_frames);
  EXPECT_TRUE(other.settings.kel_sound_rules);
  EXPECT_TRUE(other.settings.sprite_interpolation);
}

TEST(ViewSettings, FirstGameKeysAreReadFromTheSettingsFileInForce) {
  const testing::TempDir dir;
  const auto path = dir.write_text("tamarack.toml",
                                   "[display.kel]\nsmoothing = \"maybe\"\nhover_frames = false\nsound_rules = \"kel\"\n");
  const auto gathered = gather_view_settings(ViewOptions{}, read_kel_display_keys(path), kNoEnv);
  EXPECT_EQ(gathered.warnings, Warnings{"settings: smoothing must be true or false; KEL is drawn smoothed"});
  EXPECT_TRUE(gathered.settings.smoothing);
  EXPECT_TRUE(gathered.settings.sprite_interpolation);
  EXPECT_FALSE(gathered.settings.hover_frames);
  EXPECT_TRUE(gathered.settings.kel_sound_rules);

  set_settings_file_path(path);
  const ViewSettings built = build_view_settings(ViewOptions{}, kNoEnv);
  set_settings_file_path(std::nullopt);
  EXPECT_EQ(built, gathered.settings);
}

TEST(ViewSettings, FirstGameKeysWithoutAUsableSettingsFile) {
  const testing::TempDir dir;
  for (const auto& settings : {std::optional<std::filesystem::path>(), std::optional(dir / "missing.toml")}) {
    const auto gathered = gather_view_settings(ViewOptions{}, read_kel_display_keys(settings), kNoEnv);
    EXPECT_EQ(gathered.warnings, Warnings{});
    EXPECT_EQ(gathered.settings, ViewSettings{});
  }

  // A file that is no TOML: every key reports the reader's error and keeps its default.
  const auto broken = dir.write_text("broken.toml", "[display.kel\n");
  const auto gathered = gather_view_settings(ViewOptions{}, read_kel_display_keys(broken), kNoEnv);
  const char* meanings[] = {"; KEL is drawn smoothed", "; KEL's in-betweens are drawn",
                            "; KEL frames the monster under the pointer", "; KEL's sound mixes by Gald II's rules"};
  ASSERT_EQ(gathered.warnings.size(), std::size(meanings));
  for (std::size_t i = 0; i < std::size(meanings); ++i) {
    EXPECT_TRUE(gathered.warnings[i].starts_with("settings: ")) << gathered.warnings[i];
    EXPECT_TRUE(gathered.warnings[i].ends_with(meanings[i])) << gathered.warnings[i];
  }
  EXPECT_EQ(gathered.settings, ViewSettings{});
}

TEST(ViewSettings, SpriteInterpolationOverride) {
  const struct {
    const char* value;  // nullptr: unset
    std::optional<bool> settings;
    bool expected;
  } cases[] = {
      {"0", true, false},     {"off", true, false},    {"false", true, false},   {"1", false, true},
      {"on", false, true},    {"true", false, true},   {"yes", false, false},    {"OFF", true, true},
      {"", true, true},       {" 0", true, true},      {nullptr, false, false},  {nullptr, std::nullopt, true},
      {"yes", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto env = c.value != nullptr ? testing::fake_env({{kSpriteInterpolationVariable, c.value}}) : kNoEnv;
    EXPECT_EQ(sprite_interpolation_override(c.settings, true, env), c.expected) << (c.value ? c.value : "(unset)");

    KelDisplayKeys keys;
    keys.sprite_interpolation = c.settings;
    EXPECT_EQ(gather_view_settings(ViewOptions{}, keys, env).settings.sprite_interpolation, c.expected);
  }
}

TEST(ViewSettings, ReflectionEdgeFollowsSamplingUnlessGiven) {
  const struct {
    SamplingMode sampling;
    std::optional<OnOff> soft_edge;
    bool expected;
  } cases[] = {
      {SamplingMode::Linear, std::nullopt, false},   {SamplingMode::Software, std::nullopt, true},
      {SamplingMode::Bicubic, std::nullopt, true},   {SamplingMode::Sharp, std::nullopt, true},
      {SamplingMode::Linear, OnOff::On, true},       {SamplingMode::Software, OnOff::Off, false},
  };
  for (const auto& c : cases) {
    ViewOptions options;
    options.sampling = c.sampling;
    options.reflection_soft_edge = c.soft_edge;
    const ViewSettings s = build_view_settings(options, KelDisplayKeys{}, kNoEnv);
    EXPECT_EQ(s.reflection_soft_edge, c.expected);
    EXPECT_EQ(s.sampling, c.sampling);
  }
}

TEST(ViewSettings, CommandLineLookOptions) {
  ViewOptions off;
  off.water_maps = {"cr01", "84fd"};
  off.resolution_scale = 1.5f;
  off.detail_shadows = OnOff::Off;
  off.fog = FogMode::Engine;
  off.lighting = OnOff::Off;
  off.fire = EnhancedMode::Off;
  off.detail_textures = OnOff::Off;
  off.hd_sprites = OnOff::Off;
  off.water = EnhancedMode::Off;
  off.sprite_filter = ScaleFilter::Linear;
  off.ui_filter = ScaleFilter::Lanczos2;
  const ViewSettings a = build_view_settings(off, KelDisplayKeys{}, kNoEnv);
  EXPECT_EQ(a.water_maps, (std::vector<std::string>{"cr01", "84fd"}));
  EXPECT_EQ(a.resolution_scale, 1.5f);
  EXPECT_FALSE(a.detail_shadows);
  EXPECT_FALSE(a.fog_on);
  EXPECT_FALSE(a.lighting);
  EXPECT_EQ(a.fire, EnhancedMode::Off);
  EXPECT_FALSE(a.detail_textures);
  EXPECT_FALSE(a.hd_sprites);
  EXPECT_EQ(a.water, EnhancedMode::Off);
  EXPECT_EQ(a.sprite_filter, ScaleFilter::Linear);
  EXPECT_EQ(a.ui_filter, ScaleFilter::Lanczos2);

  ViewOptions on;
  on.detail_shadows = OnOff::On;
  on.fog = FogMode::On;
  on.lighting = OnOff::On;
  on.fire = EnhancedMode::Enhanced;
  on.detail_textures = OnOff::On;
  on.hd_sprites = OnOff::On;
  on.translucent_bars = true;
  on.kel_selection_boxes = true;
  const ViewSettings b = build_view_settings(on, KelDisplayKeys{}, kNoEnv);
  EXPECT_TRUE(b.detail_shadows);
  EXPECT_TRUE(b.fog_on);
  EXPECT_TRUE(b.lighting);
  EXPECT_EQ(b.fire, EnhancedMode::Enhanced);
  EXPECT_TRUE(b.detail_textures);
  EXPECT_TRUE(b.hd_sprites);
  EXPECT_TRUE(b.translucent_bars);
  EXPECT_TRUE(b.kel_selection_boxes);
  EXPECT_EQ(b.water, std::nullopt);

  ViewOptions fog_off;
  fog_off.fog = FogMode::Off;
  EXPECT_FALSE(build_view_settings(fog_off, KelDisplayKeys{}, kNoEnv).fog_on);
}

// An options record gives its look options field by field.
TEST(ViewSettings, TheLookOptionsOfAnOptionsRecord) {
  Args args;
  args.water_maps = {"85tl"};
  args.resolution_scale = 0.5f;
  args.reflection_soft_edge = OnOff::Off;
  args.detail_shadows = OnOff::Off;
  args.fog = FogMode::Engine;
  args.lighting = OnOff::Off;
  args.fire = EnhancedMode::Enhanced;
  args.detail_textures = OnOff::On;
  args.hd_sprites = OnOff::On;
  args.translucent_bars = true;
  args.kel_selection_boxes = true;
  args.water = EnhancedMode::Enhanced;
  args.sampling = SamplingMode::Bicubic;
  args.sprite_filter = ScaleFilter::Nearest;
  args.ui_filter = ScaleFilter::Sharp;
  ViewOptions expected;
  expected.water_maps = {"85tl"};
  expected.resolution_scale = 0.5f;
  expected.reflection_soft_edge = OnOff::Off;
  expected.detail_shadows = OnOff::Off;
  expected.fog = FogMode::Engine;
  expected.lighting = OnOff::Off;
  expected.fire = EnhancedMode::Enhanced;
  expected.detail_textures = OnOff::On;
  expected.hd_sprites = OnOff::On;
  expected.translucent_bars = true;
  expected.kel_selection_boxes = true;
  expected.water = EnhancedMode::Enhanced;
  expected.sampling = SamplingMode::Bicubic;
  expected.sprite_filter = ScaleFilter::Nearest;
  expected.ui_filter = ScaleFilter::Sharp;
  const ViewOptions options = view_options(args);
  EXPECT_EQ(build_view_settings(options, KelDisplayKeys{}, kNoEnv), build_view_settings(expected, KelDisplayKeys{}, kNoEnv));
  EXPECT_EQ(options.water_maps, expected.water_maps);
  EXPECT_EQ(options.sampling, SamplingMode::Bicubic);
  EXPECT_EQ(options.reflection_soft_edge, OnOff::Off);
}

}  // namespace
}  // namespace tamarack::conf
