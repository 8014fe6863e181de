#include "tamarack/conf/settings_key_readers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;
template <class T>
using Read = ConfResult<std::optional<T>>;

TEST(SettingsKeyReaders, UiZoom) {
  const struct {
    std::string_view text;
    Read<std::uint16_t> zoom;
  } cases[] = {
      {"[display]\nui_zoom = 400\n", std::uint16_t{400}},
      {"display = { ui_zoom = 100 }\n", std::uint16_t{100}},
      {"[display]\n", std::nullopt},
      {"", std::nullopt},
      {"[display]\nui_zoom = 401\n", std::unexpected(ConfError::value("ui_zoom must be a percent from 100 to 400"))},
      {"[display]\nui_zoom = 150.0\n", std::unexpected(ConfError::value("ui_zoom must be a percent from 100 to 400"))},
      {"[display]\nui_zoom = \"150\"\n",
       std::unexpected(ConfError::value("ui_zoom must be a percent from 100 to 400"))},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ui_zoom(c.text), c.zoom) << c.text;
  const auto broken = parse_ui_zoom("[display\n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), ConfError::Kind::Syntax);
  EXPECT_TRUE(broken.error().text().starts_with("TOML parse error at line 1, column ")) << broken.error();
  testing::TempDir dir;
  EXPECT_EQ(read_ui_zoom(dir / "missing.toml"), Read<std::uint16_t>(std::nullopt));
  EXPECT_EQ(read_ui_zoom(dir.write_text("t.toml", "[display]\nui_zoom = 250\n")), Read<std::uint16_t>(250));
}

TEST(SettingsKeyReaders, KelSwitches) {
  testing::TempDir dir;
  const auto path = dir.write_text("t.toml",
                                   "[display.kel]\nsmoothing = \"off\"\nhover_frames = \"no\"\n"
                                   "sprite_interpolation = true\n");
  EXPECT_EQ(read_kel_smoothing(path), Read<bool>(false));
  EXPECT_EQ(read_kel_hover_frames(path),
            Read<bool>(std::unexpected(ConfError::value("hover_frames must be true or false"))));
  EXPECT_EQ(read_kel_sprite_interpolation(path), Read<bool>(true));
  EXPECT_EQ(read_kel_display_switch(path, "other"), Read<bool>(std::nullopt));
  EXPECT_EQ(read_kel_smoothing(dir / "missing.toml"), Read<bool>(std::nullopt));
  const auto inline_kel = dir.write_text("i.toml", "[display]\nkel = { smoothing = \"on\" }\n");
  EXPECT_EQ(read_kel_smoothing(inline_kel), Read<bool>(true));
}

TEST(SettingsKeyReaders, KelSoundRulesCompareExactly) {
  testing::TempDir dir;
  const std::string error = "sound_rules must be \"gald2\" or \"kel\"";
  const struct {
    std::string_view value;
    Read<bool> rules;
  } cases[] = {{"\"kel\"", true},
               {"\"gald2\"", false},
               {"\"KEL\"", std::unexpected(ConfError::value(error))},
               {"true", std::unexpected(ConfError::value(error))}};
  for (const auto& c : cases) {
    const auto path = dir.write_text("t.toml", fmt::format("[display.kel]\nsound_rules = {}\n", c.value));
    EXPECT_EQ(read_kel_sound_rules(path), c.rules) << c.value;
  }
}

TEST(SettingsKeyReaders, NetDownloads) {
  const std::string megabytes = "plugin_download_max_mb must be megabytes from 1";
  const struct {
    std::string_view text;
    ConfResult<NetDownloads> downloads;
  } cases[] = {
      {"", NetDownloads{true, 536870912}},
      {"[display]\nallow_downloads = \"on\"\n", NetDownloads{true, 536870912}},
      {"[display]\nallow_downloads = false\nplugin_download_max_mb = 1\n", NetDownloads{false, 1u << 20}},
      {"[display]\nplugin_download_max_mb = 1048576\n", NetDownloads{true, std::uint64_t{1} << 40}},
      {"[display]\nplugin_download_max_mb = 0\n", std::unexpected(ConfError::value(megabytes))},
      {"[display]\nplugin_download_max_mb = 1048577\n", std::unexpected(ConfError::value(megabytes))},
      {"[display]\nallow_downloads = 1\nplugin_download_max_mb = 0\n",
       std::unexpected(ConfError::value("allow_downloads must be true or false"))},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_net_downloads(c.text), c.downloads) << c.text;
  testing::TempDir dir;
  EXPECT_EQ(settings_net_downloads_from(dir / "missing.toml"), (NetDownloads{}));
}

TEST(SettingsKeyReaders, SoundVolume) {
  testing::TempDir dir;
  EXPECT_EQ(read_sound_volume(true, 0.25f), 0.25f);
  const auto none = sound_volume_from(std::nullopt);
  EXPECT_EQ(none.volume, 1.0f);
  EXPECT_FALSE(none.warning);
  const auto missing = sound_volume_from(dir / "missing.toml");
  EXPECT_EQ(missing.volume, 1.0f);
  EXPECT_FALSE(missing.warning);

  const struct {
    std::string_view value;
    float volume;
    bool warns;
  } cases[] = {{"16", 16.0f, false}, {"0.5", 0.5f, false}, {"0", 0.0f, false},
               {"16.5", 1.0f, true}, {"\"loud\"", 1.0f, true}, {"nan", 1.0f, true}};
  for (const auto& c : cases) {
    const auto path = dir.write_text("t.toml", fmt::format("[sound]\nvolume = {}\n", c.value));
    const auto read = sound_volume_from(path);
    EXPECT_EQ(read.volume, c.volume) << c.value;
    if (c.warns) {
      EXPECT_EQ(read.warning, "settings: " + path.string() + ": [sound] volume must be a number from 0 to 16; volume 1");
    } else {
      EXPECT_FALSE(read.warning) << c.value;
    }
  }
  const auto broken = dir.write_text("b.toml", "[sound\n");
  const auto read = sound_volume_from(broken);
  EXPECT_EQ(read.volume, 1.0f);
  ASSERT_TRUE(read.warning);
  EXPECT_TRUE(read.warning->starts_with("settings: " + broken.string() + ": TOML parse error at line 1"));
  EXPECT_TRUE(read.warning->ends_with("; volume 1"));
}

}  // namespace
}  // namespace tamarack::conf
