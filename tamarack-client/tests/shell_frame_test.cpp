// The scene games' frame pieces that need no window: sRGB twins, the notice filter, screenshot
// files and the start-up options.

#include <gtest/gtest.h>

#include <fstream>

#include "png_decode.hpp"
#include "tamarack/client/app/screenshot.hpp"
#include "tamarack/client/app/shell_frame.hpp"
#include "tamarack/client/app/shell_startup.hpp"
#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;
namespace gpu = render::gpu;

ConsoleText frame_bytes(std::string_view text) { return ConsoleText(text.begin(), text.end()); }

TEST(ShellFrame, SrgbTwinsAreTheOtherFormOfTheSameFormat) {
  using F = gpu::TextureFormat;
  struct Case {
    F surface;
    F candidate;
    bool twin;
  };
  const Case cases[] = {
      {F::Bgra8Unorm, F::Bgra8UnormSrgb, true},  {F::Bgra8UnormSrgb, F::Bgra8Unorm, true},
      {F::Rgba8Unorm, F::Rgba8UnormSrgb, true},  {F::Rgba8Unorm, F::Rgba8Unorm, false},
      {F::Rgba8Unorm, F::Bgra8UnormSrgb, false}, {F::Rgb10a2Unorm, F::Rgb10a2Unorm, false},
      {F::Rgba16Float, F::Rgba8UnormSrgb, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_srgb_twin(c.surface, c.candidate), c.twin)
        << gpu::format_name(c.surface) << " " << gpu::format_name(c.candidate);
  }
}

TEST(ShellFrame, TheShellsOwnNoticesNeverDescribeAScreenshot) {
  struct Case {
    std::string text;
    std::int16_t kind;
    bool kept;
  };
  const Case cases[] = {
      {"Player one has left the game", kSystemLine, true},
      {"Hello there", 2, false},
      {"Screenshot saved: Tamarack 1.png", kSystemLine, false},
      {"Screenshot failed: no", kSystemLine, false},
      {"Bug bundle saved \xE2\x80\x94 open Tamarack Launcher to submit.", kSystemLine, false},
      {"Autosave created.", kSystemLine, false},
      {"Autosave created", kSystemLine, true},
      {"Quicksave created. Again", kSystemLine, false},
      {"Screenshot saved", kSystemLine, true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_game_message({frame_bytes(c.text), 0, c.kind}), c.kept) << c.text;

  const std::vector<ConsoleLine> feed = {
      {frame_bytes("Screenshot saved: a.png"), 9, kSystemLine},
      {frame_bytes("the game"), 7, kSystemLine},
      {frame_bytes("hi"), 7, 1},
      {frame_bytes("Player one has left"), 7, kSystemLine},
      {frame_bytes("Older"), 6, kSystemLine},
  };
  EXPECT_EQ(recent_game_messages(feed), "Player one has left the game");
  EXPECT_EQ(recent_game_messages(std::span(feed).first(1)), std::nullopt);
}

TEST(ShellFrame, ScreenshotsGoToThePicturesFolderUnderAFreeName) {
  tamarack::testing::TempDir dir;
  dir.write_text("config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  const std::string home = (dir / "home").string();
  const auto with_dirs = tamarack::testing::fake_env({{"HOME", home}, {"XDG_CONFIG_HOME", (dir / "config").string()}});
  const auto without = tamarack::testing::fake_env({{"HOME", home}, {"XDG_CONFIG_HOME", (dir / "none").string()}});
  EXPECT_EQ(screenshot_folder(with_dirs), dir / "home/Bilder/Screenshots");
  EXPECT_EQ(screenshot_folder(without), dir / "home/Pictures/Screenshots");

  const FramePixels pixels = std::vector<std::uint16_t>{65535, 0, 32768, 65535, 0, 65535, 0, 65535};
  auto first = take_screenshot(dir / "shots", "view", "2026-12-17 07-24-44", 2, 1, pixels);
  auto second = take_screenshot(dir / "shots", "view", "2026-12-17 07-24-44", 2, 1, pixels);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir / "shots/Tamarack 2026-12-17 07-24-44.png");
  EXPECT_EQ(*second, dir / "shots/Tamarack 2026-12-17 07-24-44 (2).png");
  EXPECT_EQ(screenshot_saved_notice(*first), "Screenshot saved: Tamarack 2026-12-17 07-24-44.png");

  EXPECT_EQ(test_support::decode_png_file(*first).rgba,
            (std::vector<std::uint8_t>{255, 0, 128, 255, 0, 255, 0, 255}));

  auto empty = take_screenshot(dir / "shots", "view", "x", 0, 1, pixels);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "empty screenshot dimensions");
}

TEST(ShellStartup, OptionsComeFromTheCommandLineOverTheInterfaceSettings) {
  ShellApp shell;
  InterfaceSettings interface;
  interface.menu_art = conf::MenuArt{conf::MenuArt::Kind::Stock, ""};
  interface.cutscene_filter = conf::CutsceneFilter::Nearest;
  struct Case {
    std::optional<conf::ScaleFilter> given;
    conf::ScaleFilter settings;
    conf::ScaleFilter expected;
  };
  const Case cases[] = {
      {std::nullopt, conf::ScaleFilter::Lanczos2, conf::ScaleFilter::Lanczos2},
      {std::nullopt, conf::ScaleFilter::Sharp, conf::ScaleFilter::Sharp},
      {std::nullopt, conf::ScaleFilter::Linear, conf::ScaleFilter::Sharp},
      {conf::ScaleFilter::Nearest, conf::ScaleFilter::Lanczos2, conf::ScaleFilter::Nearest},
  };
  for (const Case& c : cases) {
    shell.options.ui_filter = c.given;
    interface.menu_filter = c.settings;
    EXPECT_EQ(scene_start_options(shell, interface, true).interface_filter, c.expected);
  }
  SceneStartOptions options = scene_start_options(shell, interface, false);
  ASSERT_TRUE(options.menu_art.has_value());
  EXPECT_EQ(options.menu_art->kind, conf::MenuArt::Kind::Stock);
  EXPECT_EQ(options.cutscene_filter, conf::CutsceneFilter::Nearest);
  EXPECT_FALSE(options.audio.has_value());
  EXPECT_FALSE(options.options.has_value());

  shell.options.menu_art = conf::MenuArt{conf::MenuArt::Kind::Frame800x600, ""};
  shell.options.cutscene_filter = conf::CutsceneFilter::Linear;
  shell.options.width = 333;
  options = scene_start_options(shell, interface, true);
  EXPECT_EQ(options.menu_art->kind, conf::MenuArt::Kind::Frame800x600);
  EXPECT_EQ(options.cutscene_filter, conf::CutsceneFilter::Linear);
  ASSERT_TRUE(options.options.has_value());
  EXPECT_EQ(options.options->width, 333u);
}

}  // namespace
}  // namespace tamarack::client::app
