#include "tamarack/conf/startup_settings.hpp"

#include <gtest/gtest.h>

#include "captured_console.hpp"
#include "tamarack/common/data_dirs.hpp"
#include "tamarack/conf/shipped_settings.hpp"
#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Strings = std::vector<std::string>;

// A machine of its own: the executable's folder, the user data folder, a home folder and an
// environment, with the lines start-up prints collected.
struct Machine {
  testing::TempDir dir;
  fs::path exe = dir.make_dir("exe");
  fs::path user = dir.make_dir("config/tamarack");
  fs::path home = dir.make_dir("home");
  testing::FakeEnvVars vars{{"HOME", home.string()}};
  bool exe_known = true;
  CapturedConsole console;

  Machine() { common::set_data_dir_overrides(std::nullopt, std::nullopt); }

  StartupPlaces places() {
    const common::EnvLookup env = testing::fake_env(vars);
    return StartupPlaces{env, exe_known ? std::optional<fs::path>(exe) : std::nullopt, user,
                         [env] {
                           return common::find_gald2_data_dir(
                               common::DataDirSearch{env, common::data_dir_overrides().gald2, std::nullopt, {}, {}});
                         },
                         console.lines()};
  }
  std::expected<Args, CliError> start(const Strings& options) {
    Strings args{"tamarack"};
    args.insert(args.end(), options.begin(), options.end());
    return load_args_with_settings_in(args, places());
  }
  Args started(const Strings& options) {
    auto args = start(options);
    EXPECT_TRUE(args) << (args ? "" : args.error().text);
    return args ? *args : Args{};
  }
};

TEST(StartupSettings, ShippedThenFileThenEnvironmentThenCommandLine) {
  Machine m;
  const fs::path conf = m.dir.write_text("setups/mine.toml",
                                         "[game]\ngald2_data = \"data2\"\n\n[display]\nui_scale = 200\n"
                                         "fog = \"off\"\nsampling = \"linear\"\n[display.g3]\nragdolls = true\n"
                                         "[sound]\nsound_3d = false\n");
  // The file over the shipped values, the command line over the file.
  Args args = m.started({"--conf", conf.string(), "--ui-scale", "150", "--3d-sound", "on"});
  EXPECT_EQ(args.ui_scale, (UiScaleSetting{UiScaleSetting::Kind::Level, 150}));
  EXPECT_EQ(args.fog, FogMode::Off);
  EXPECT_EQ(args.sampling, SamplingMode::Linear);
  EXPECT_EQ(args.g3_ragdolls, OnOff::On);
  EXPECT_EQ(args.sound_3d, OnOff::On);
  EXPECT_EQ(args.resolution_scale, 1.0f);  // nothing set it: the built-in value
  EXPECT_EQ(args.settings_option_keys, (Strings{"sampling", "fog", "g3_ragdolls"}));
  EXPECT_EQ(args.conf, conf);
  EXPECT_EQ(args.archive, conf.parent_path() / "data2" / "tags" / "small install");
  EXPECT_TRUE(m.console.err.empty()) << m.console.err.front();

  // The environment over the file's [game] folder; --archive over both.
  m.vars["GALD2_DATA_DIR"] = "/env/gald2";
  args = m.started({"--conf", conf.string()});
  EXPECT_EQ(args.archive, fs::path("/env/gald2/tags/small install"));
  EXPECT_EQ(common::data_dir_overrides().gald2, conf.parent_path() / "data2");
  EXPECT_EQ(m.started({"--conf", conf.string(), "-a", "/cli/archive"}).archive, fs::path("/cli/archive"));
}

TEST(StartupSettings, BareConfNamesAreLookedUpBesideTheExecutableThenInTheUserFolder) {
  Machine m;
  m.dir.write_text("exe/both.toml", "[display]\nfog = \"engine\"\n");
  m.dir.write_text("config/tamarack/both.toml", "[display]\nfog = \"off\"\n");
  m.dir.write_text("config/tamarack/user.toml", "[display]\nfog = \"on\"\n");
  EXPECT_EQ(m.started({"--conf", "both.toml"}).conf, m.exe / "both.toml");
  EXPECT_EQ(m.started({"--conf", "both.toml"}).fog, FogMode::Engine);
  EXPECT_EQ(m.started({"--conf", "user.toml"}).conf, m.user / "user.toml");

  auto missing = m.start({"--conf", "none.toml"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "--conf: " + (m.user / "none.toml").string() + ": no such file\n");
  EXPECT_EQ(missing.error().exit_status(), 2);
  EXPECT_EQ(m.start({"--conf", "sub/none.toml"}).error().text, "--conf: sub/none.toml: no such file\n");
}

TEST(StartupSettings, AHeadlessRunWithoutConfReadsAndCreatesNothing) {
  Machine m;
  m.dir.write_text("exe/tamarack.toml", "[display]\nfog = \"off\"\n[game]\ngald2_data = \"/g\"\n");
  common::set_data_dir_overrides(fs::path("/stale"), fs::path("/stale"));
  const Args args = m.started({"--headless"});
  EXPECT_FALSE(args.fog);
  EXPECT_EQ(args.archive, args_parse_at_start_alt({"tamarack"}).value().archive);
  EXPECT_FALSE(common::data_dir_overrides().gald2);
  EXPECT_FALSE(common::data_dir_overrides().kel);
  EXPECT_FALSE(fs::exists(m.user / "tamarack.toml"));
}

TEST(StartupSettings, AFirstInteractiveStartWritesTheStarterFileAndReadsIt) {
  Machine m;
  const Args args = m.started({"--ui-filter", "nearest"});
  EXPECT_EQ(testing::read_text_file(m.exe / "tamarack.toml"), starter_settings_text());
  EXPECT_EQ(args.ui_filter, ScaleFilter::Nearest);
  EXPECT_EQ(args.sprite_filter, ScaleFilter::Sharp);
  EXPECT_EQ(args.ui_scale, (UiScaleSetting{UiScaleSetting::Kind::Level, 200}));
  EXPECT_EQ(args.water_maps, (Strings{"85tl", "85tk", "85tc"}));
  EXPECT_EQ(args.g3_ragdolls, OnOff::On);
  EXPECT_EQ(args.settings_option_keys,
            (Strings{"ui_scale", "sprite_filter", "sampling", "lighting", "fog", "detail_shadows", "water",
                     "water_maps", "fire", "g3_ragdolls", "sound_3d", "reverb"}));
  EXPECT_TRUE(m.console.err.empty()) << m.console.err.front();

  // Without a writable executable folder the user data folder holds it.
  Machine n;
  n.exe_known = false;
  n.started({});
  EXPECT_EQ(testing::read_text_file(n.user / "tamarack.toml"), starter_settings_text());
}

TEST(StartupSettings, OldFilesAreBuiltIntoTheFirstFileInsteadOfTheStarter) {
  Machine m;
  m.exe_known = false;
  m.dir.write_text("config/tamarack/settings.toml", "fog = \"engine\"\n");
  EXPECT_EQ(m.started({}).fog, FogMode::Engine);
  EXPECT_EQ(m.console.out, (Lines{"settings: built " + (m.user / "tamarack.toml").string() +
                                  " from settings.toml (they are no longer read; they stay where they are)"}));
}

TEST(StartupSettings, AValueTheOptionRefusesIsLeftOutAlone) {
  Machine m;
  const fs::path conf = m.dir.write_text(
      "t.toml", "[display]\nui_filter = \"blurry\"\nfog = \"off\"\nwater_maps = [\"a\", 1]\n[sound]\nreverb = \"ON\"\n");
  const Args args = m.started({"--conf", conf.string()});
  EXPECT_FALSE(args.ui_filter);
  EXPECT_FALSE(args.reverb);
  EXPECT_EQ(args.fog, FogMode::Off);
  EXPECT_EQ(args.settings_option_keys, (Strings{"fog"}));
  const std::string p = conf.string();
  EXPECT_EQ(m.console.err,
            (Lines{"display: " + p + ": `water_maps` must be what --water-maps takes; left out",
                   "display: " + p + ": `ui_filter` = blurry: one of the values isn't valid for an argument; left out",
                   "sound: " + p + ": `reverb` = ON: one of the values isn't valid for an argument; left out"}));
}

// Every value the option takes arrives, also one that starts with "-" or holds "=": the settings
// hand each key over as one --option=value argument, never as an option name and a value.
TEST(StartupSettings, ValuesThatLookLikeOptionsArriveWhole) {
  Machine m;
  const fs::path conf = m.dir.write_text(
      "dash.toml", "[display]\nwater_maps = [\"-night\", \"cr=01\"]\nenhancement_packs = [\"--pack\"]\n"
                   "ui_filter = \"sharp\"\n");
  const Args args = m.started({"--conf", conf.string(), "--mesh", "00tm"});
  EXPECT_EQ(args.water_maps, (Strings{"-night", "cr=01"}));
  EXPECT_EQ(args.enhancement_packs, (Strings{"--pack"}));
  EXPECT_EQ(args.ui_filter, ScaleFilter::Sharp);
  EXPECT_EQ(args.mesh, "00tm");
  EXPECT_EQ(args.settings_option_keys, (Strings{"ui_filter", "water_maps", "enhancement_packs"}));
  EXPECT_TRUE(m.console.err.empty()) << m.console.err.front();
}

TEST(StartupSettings, TheGameTable) {
  Machine m;
  const fs::path conf = m.dir.write_text(
      "cfg/t.toml",
      "[game]\ngame = \"kel\"\nkel_data = \"~/Games/KEL\"\ngald3_data = \"g3\"\ngald2_data = \"\"\nextra = 1\n");
  Args args = m.started({"--conf", conf.string()});
  EXPECT_EQ(args.game, common::GameKind::Kel);
  EXPECT_EQ(common::data_dir_overrides().kel, m.home / "Games/KEL");
  EXPECT_FALSE(common::data_dir_overrides().gald2);
  EXPECT_EQ(common::gald3_data_dir_override(), conf.parent_path() / "g3");
  const std::string p = conf.string();
  EXPECT_EQ(m.console.err,
            (Lines{"game: " + p + ": `gald2_data` must be a non-empty string; left out",
                   "game: " + p + ": unknown key `extra` (expected game, gald2_data, kel_data or gald3_data); left out"}));
  EXPECT_EQ(m.started({"--conf", conf.string(), "--game", "duskbinder"}).game, common::GameKind::Gald2);

  Machine n;
  const fs::path bad = n.dir.write_text("t.toml", "[game]\ngame = \"gald4\"\n[display]\nfog = \"off\"\n");
  args = n.started({"--conf", bad.string()});
  EXPECT_FALSE(args.game);
  EXPECT_EQ(args.fog, FogMode::Off);
  EXPECT_EQ(n.console.err, (Lines{"game: " + bad.string() +
                                  ": `game`: unknown game 'gald4' (expected duskbinder, kel, or gald3); left out"}));
}

TEST(StartupSettings, OldKeysAreReadConvertedAndRewrittenOnlyInAWindow) {
  Machine m;
  const std::string old_text = "[display]\nkel_fog = false\nsampling = \"linear\"\nkel_smoothing = true\n";
  const fs::path conf = m.dir.write_text("t.toml", old_text);
  const std::string told = "settings: " + conf.string() +
                           ": old keys: kel_fog is now [display] fog = \"engine\", kel_smoothing is now [display.kel] "
                           "smoothing ([display] fog, lighting and detail_shadows are both games'; [display.kel] "
                           "smoothing and hover_frames KEL's); ";
  Args args = m.started({"--headless", "--conf", conf.string()});
  EXPECT_EQ(args.fog, FogMode::Engine);
  EXPECT_EQ(testing::read_text_file(conf), old_text);
  EXPECT_EQ(m.console.out,
            (Lines{told + "read so; the file is rewritten the next time the client starts in a window with it"}));

  m.console.out.clear();
  args = m.started({"--conf", conf.string()});
  EXPECT_EQ(args.fog, FogMode::Engine);
  EXPECT_EQ(testing::read_text_file(conf),
            "[display]\nfog = \"engine\"\nsampling = \"linear\"\n\n[display.kel]\nsmoothing = true\n");
  EXPECT_EQ(m.console.out, (Lines{told + "rewritten in place"}));
}

TEST(StartupSettings, FileProblemsThatEndTheStartAndThoseThatDoNot) {
  Machine m;
  const fs::path binary = m.dir.write_text("b.toml", "name = \"\xFF\"\n");
  auto unreadable = m.start({"--conf", binary.string()});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text, "--conf: " + binary.string() + ": stream did not contain valid UTF-8\n");

  const fs::path inline_display = m.dir.write_text("i.toml", "display = { fog = \"off\" }\n");
  EXPECT_FALSE(m.started({"--conf", inline_display.string()}).fog);
  // [display.g3] lies inside it, so it cannot be read either.
  EXPECT_EQ(m.console.err, (Lines{"settings: `display` is written inline or with dotted keys; write it as a "
                                  "[display] table. Its shipped values are used",
                                  "settings: `display.g3` is written inline or with dotted keys; write it as a "
                                  "[display.g3] table. Its shipped values are used"}));

  m.console.err.clear();
  const fs::path broken = m.dir.write_text("x.toml", "[display]\nfog = \"off\"\n[game]\ngame = \n");
  const Args args = m.started({"--conf", broken.string()});
  EXPECT_FALSE(args.fog);
  ASSERT_EQ(m.console.err.size(), 1u);
  EXPECT_TRUE(m.console.err[0].starts_with("game: " + broken.string() + ": not TOML: TOML parse error at line 4"))
      << m.console.err[0];

  auto refused = m.start({"--fog", "sometimes"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CliErrorKind::InvalidValue);
  EXPECT_EQ(refused.error().exit_status(), 2);
}

TEST(StartupSettings, EnhancementPacksYieldToTheSingleOption) {
  Machine m;
  const fs::path conf = m.dir.write_text("t.toml", "[display]\nenhancement_packs = [\"a\", \"b\"]\n");
  EXPECT_EQ(m.started({"--conf", conf.string()}).enhancement_packs, (Strings{"a", "b"}));
  const Args args = m.started({"--conf", conf.string(), "--enhancement-pack", "c"});
  EXPECT_TRUE(args.enhancement_packs.empty());
  EXPECT_EQ(args.enhancement_pack, (Strings{"c"}));
}

TEST(StartupSettings, FailedWritesArePrintedAndTheStartGoesOn) {
  Machine m;
  m.exe_known = false;
  m.user = m.dir.write_text("blocked", "a file where the folder should be") / "tamarack";
  const Args args = m.started({"--fog", "on"});
  EXPECT_EQ(args.fog, FogMode::On);
  ASSERT_EQ(m.console.err.size(), 1u);
  EXPECT_TRUE(m.console.err[0].starts_with("settings: cannot create " + (m.user / "tamarack.toml").string() + ": "))
      << m.console.err[0];

  // Old keys whose conversion cannot be written: printed, and read converted all the same.
  Machine n;
  const fs::path conf = n.dir.write_text("t.toml", "[display]\nkel_fog = \"off\"\n");
  n.dir.write_text("t.toml.new/keep", "a folder in the temporary's place");
  EXPECT_EQ(n.started({"--conf", conf.string()}).fog, FogMode::Off);
  ASSERT_EQ(n.console.err.size(), 1u);
  EXPECT_TRUE(n.console.err[0].starts_with("settings: cannot rewrite " + conf.string() + ": ")) << n.console.err[0];
  EXPECT_EQ(testing::read_text_file(conf), "[display]\nkel_fog = \"off\"\n");
  ASSERT_EQ(n.console.out.size(), 1u);
  EXPECT_TRUE(n.console.out[0].ends_with("; read so; the file is rewritten the next time the client starts in a "
                                         "window with it"));
}

TEST(StartupSettings, OldKeysThatCannotBeConvertedAreNotRead) {
  Machine m;
  const fs::path conf = m.dir.write_text("t.toml", "[display]\nkel.x = 1\nkel_smoothing = true\nfog = \"off\"\n");
  const Args args = m.started({"--conf", conf.string()});
  EXPECT_EQ(args.fog, FogMode::Off);
  ASSERT_EQ(m.console.err.size(), 1u);
  EXPECT_TRUE(m.console.err[0].starts_with("settings: the old keys can't be converted (TOML parse error at line "))
      << m.console.err[0];
  EXPECT_TRUE(m.console.err[0].ends_with("); they are not read"));
  EXPECT_TRUE(m.console.out.empty());
}

}  // namespace
}  // namespace tamarack::conf
