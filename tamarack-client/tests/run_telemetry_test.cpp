#include "tamarack/client/app/run_telemetry.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tamarack/client/app/dispatch.hpp"
#include "tamarack/client/client_error.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;

TEST(RunMode, FirstMatchWins) {
  const struct {
    const char* what;
    std::function<void(conf::Args&)> set;
    const char* mode;
  } cases[] = {
      {"nothing", [](conf::Args&) {}, "menu"},
      {"--net-host with --headless", [](conf::Args& a) {
         a.net_host = 3453;
         a.headless = true;
       }, "headless"},
      {"--screenshot", [](conf::Args& a) { a.screenshot = "x.png"; }, "headless"},
      {"a sprite-cache switch", [](conf::Args& a) { a.kel_sprite_cache_status = true; }, "headless"},
      {"--net-host", [](conf::Args& a) { a.net_host = 3453; }, "multiplayer_host"},
      {"--net-join", [](conf::Args& a) { a.net_join = "h:1"; }, "multiplayer_join"},
      {"--replay", [](conf::Args& a) { a.replay = "f"; }, "film_replay"},
      {"--session with --replay", [](conf::Args& a) {
         a.session = true;
         a.replay = "f";
       }, "film_replay"},
      {"--mesh", [](conf::Args& a) { a.mesh = "00tm"; }, "solo"},
      {"--film-report", [](conf::Args& a) { a.film_report = "r.txt"; }, "solo"},
      {"--frame-budget", [](conf::Args& a) { a.frame_budget = 1.0f; }, "solo"},
      {"--session with --play", [](conf::Args& a) {
         a.session = true;
         a.play = "p";
       }, "menu"},
  };
  for (const auto& c : cases) {
    conf::Args args;
    c.set(args);
    EXPECT_EQ(run_mode_name(args), c.mode) << c.what;
  }
}

conf::SettingsSummary summary(const std::string& text) {
  auto s = conf::settings_display_table(text);
  EXPECT_TRUE(s) << text;
  return s ? *s : conf::SettingsSummary{};
}

TEST(GraphicsPreset, Table) {
  const std::string modern =
      "[display]\nlighting = \"on\"\nfog = \"on\"\nwater = \"enhanced\"\nwater_maps = [\"85tl\"]\nui_scale = 200\n";
  const std::string original =
      "[display]\nlighting = false\nfog = \"engine\"\nwater = true\nwater_maps = [\"85tl\"]\ndetail_shadows = false\n"
      "sampling = \"linear\"\nui_filter = \"nearest\"\n";
  const struct {
    std::string text;
    const char* preset;
  } cases[] = {
      {modern, "modern_retro"},
      {modern + "ui_scale_extra = 1\n", "modern_retro"},
      {modern + "detail_textures = true\nhd_sprites = \"on\"\n", "emberhold_hd"},
      {modern + "detail_textures = true\n", "custom"},
      {"[display]\nwater = \"enhanced\"\nwater_maps = [\"85tl\"]\nui_scale = \"2x\"\n", "custom"},
      {"[display]\nwater = \"enhanced\"\nwater_maps = [\"85tl\"]\nui_scale = 2.25\n", "modern_retro"},
      {"[display]\nwater = \"enhanced\"\nwater_maps = []\nui_scale = 200\n", "custom"},
      {"[display]\nwater = \"enhanced\"\nwater_maps = [\"85tl\"]\nui_scale = 200\nsprite_filter = \"linear\"\n", "custom"},
      {original, "original"},
      {original + "ui_scale = \"native\"\n", "original"},
      {original + "ui_scale = \"768p\"\n", "original"},
      {original + "ui_scale = 100\n", "custom"},
      {original + "hd_sprites = true\n", "custom"},
      {"", "custom"},
  };
  for (const auto& c : cases) EXPECT_EQ(graphics_preset(summary(c.text)), c.preset) << c.text;
}

TEST(GraphicsPreset, OfAFile) {
  tamarack::testing::TempDir dir;
  EXPECT_EQ(graphics_preset_of_file(std::nullopt), std::nullopt);
  EXPECT_EQ(graphics_preset_of_file(dir / "missing.toml"), std::nullopt);
  EXPECT_EQ(graphics_preset_of_file(dir.write_text("bad.toml", "[display\n")), std::nullopt);
  EXPECT_EQ(graphics_preset_of_file(dir.write_text("empty.toml", "")), "custom");
}

TEST(RenderFlags, FromTheOptions) {
  conf::Args args;
  auto flags = render_flags(args);
  EXPECT_EQ(flags.water, "off");
  EXPECT_EQ(flags.fire, "off");
  EXPECT_EQ(flags.fog, "auto");
  EXPECT_EQ(flags.hdr, "auto");
  EXPECT_EQ(flags.resolution_scale, 100u);
  EXPECT_EQ(flags.vsync, false);

  args.water = conf::EnhancedMode::Enhanced;
  args.fire = conf::EnhancedMode::Off;
  args.fog = conf::FogMode::Engine;
  args.hdr = conf::AutoOnOff::Off;
  args.vsync = conf::OnOff::On;
  args.resolution_scale = 0.125f;
  flags = render_flags(args);
  EXPECT_EQ(flags.water, "enhanced");
  EXPECT_EQ(flags.fire, "off");
  EXPECT_EQ(flags.fog, "engine");
  EXPECT_EQ(flags.hdr, "off");
  EXPECT_EQ(flags.vsync, true);
  EXPECT_EQ(flags.resolution_scale, 25u);
  args.resolution_scale = 1.125f;  // halves round away from zero
  EXPECT_EQ(render_flags(args).resolution_scale, 113u);
  args.resolution_scale = 9.0f;
  EXPECT_EQ(render_flags(args).resolution_scale, 200u);
  args.vsync = conf::OnOff::Off;
  EXPECT_EQ(render_flags(args).vsync, false);
}

TEST(ArchiveFolders, PerGame) {
  conf::Args args;
  args.archive = "/games/Gald II/tags/small install";
  ArchiveFolders base = archive_folders({common::GameKind::Gald2, std::nullopt}, args);
  EXPECT_EQ(base.tags, fs::path("/games/Gald II/tags"));
  EXPECT_EQ(base.plugins, fs::path("/games/Gald II/plugins"));
  args.archive = "small install";
  base = archive_folders({common::GameKind::Gald2, std::nullopt}, args);
  EXPECT_FALSE(base.tags);
  EXPECT_FALSE(base.plugins);
  const ArchiveFolders g3 = archive_folders({common::GameKind::Gald3, fs::path("/g3")}, args);
  EXPECT_EQ(g3.tags, fs::path("/g3/tags"));
  EXPECT_EQ(g3.plugins, fs::path("/g3/plugins"));
  EXPECT_FALSE(archive_folders({common::GameKind::Kel, std::nullopt}, args).tags);
}

TEST(RunningLock, PidAndStartTimeThroughATemporary) {
  tamarack::testing::TempDir dir;
  const auto lock = create_running_lock_in(dir / "user");
  ASSERT_TRUE(lock);
  EXPECT_EQ(*lock, dir / "user/crash/running.lock");
  const std::string text = tamarack::testing::read_text_file(*lock);
  EXPECT_TRUE(text.starts_with("pid=" + std::to_string(::getpid()) + "\nstarted_at=")) << text;
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_EQ(create_running_lock_in(std::nullopt), std::nullopt);
  dir.write_text("blocked", "a file");
  EXPECT_EQ(create_running_lock_in(dir / "blocked"), std::nullopt);
}

TEST(ViewCamera, SixValuesTheFirstWins) {
  const auto refused = set_view_camera({1, 2, 3});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "--view-camera takes TX,TY,TZ,DISTANCE,YAW,PITCH, got 3 values");
  EXPECT_TRUE(set_view_camera({1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(set_view_camera({6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(view_camera(), (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(ClientError, ChainAndReportTexts) {
  const ClientError inner("No such file or directory (os error 2)");
  const ClientError one = inner.context("cannot read the film");
  EXPECT_EQ(one.chain_text(), "cannot read the film: No such file or directory (os error 2)");
  EXPECT_EQ(one.report_text(), "cannot read the film\n\nCaused by:\n    No such file or directory (os error 2)");
  const ClientError two = one.context("the replay failed");
  EXPECT_EQ(two.report_text(),
            "the replay failed\n\nCaused by:\n    0: cannot read the film\n    1: No such file or directory (os error 2)");
  EXPECT_EQ(inner.report_text(), inner.message());
  EXPECT_FALSE(inner.backtrace());
  const ClientError traced = ClientError::with_backtrace("x").context("y");
  ASSERT_TRUE(traced.backtrace());
  EXPECT_NE(traced.backtrace()->find("run_telemetry_test.cpp"), std::string::npos) << *traced.backtrace();
}

}  // namespace
}  // namespace tamarack::client::app
