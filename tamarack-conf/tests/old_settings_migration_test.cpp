#include "tamarack/conf/old_settings_migration.hpp"

#include <gtest/gtest.h>

#include "captured_console.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct Folders {
  testing::TempDir dir;
  fs::path user = dir.make_dir("config/tamarack");
  fs::path target = user / "tamarack.toml";
  CapturedConsole console;
  void migrate(std::optional<fs::path> explicit_path = std::nullopt) {
    migrate_old_settings_in(explicit_path, target, user, console.lines());
  }
};

TEST(OldSettingsMigration, OneOldFileBecomesItsTable) {
  Folders f;
  f.dir.write_text("config/tamarack/fog.toml", "[default]\r\nopacity = 0.4\r\n[map.cr01]\r\nbase = 1.0\r\n");
  f.migrate();
  EXPECT_EQ(testing::read_text_file(f.target),
            std::string(kMigratedSettingsHeader) +
                "\n# From fog.toml.\n[fog]\n[fog.default]\nopacity = 0.4\n[fog.map.cr01]\nbase = 1.0\n");
  EXPECT_EQ(f.console.out, (Lines{"settings: built " + f.target.string() +
                                  " from fog.toml (they are no longer read; they stay where they are)"}));
  EXPECT_TRUE(f.console.err.empty());
}

TEST(OldSettingsMigration, FilesJoinInTheirOrderAndABadOneIsLeftOut) {
  Folders f;
  f.dir.write_text("config/tamarack/kel/controls.toml", "preset = \"kel\"\n[bindings]\nstop = \"S\"\n");
  f.dir.write_text("config/tamarack/settings.toml", "ui_zoom = 150\n[net]\nname = \"me\"\n");
  f.dir.write_text("config/tamarack/water.toml", "turbidity = \n");
  f.dir.write_text("config/tamarack/interface.toml", "control_bar = false\n");
  f.migrate();
  EXPECT_EQ(testing::read_text_file(f.target), std::string(kMigratedSettingsHeader) +
                                     "\n# From interface.toml.\n[interface]\ncontrol_bar = false\n"
                                     "\n# From settings.toml.\n[display]\nui_zoom = 150\n[net]\nname = \"me\"\n"
                                     "\n# From kel/controls.toml.\n[kel.controls]\npreset = \"kel\"\n"
                                     "[kel.controls.bindings]\nstop = \"S\"\n");
  EXPECT_EQ(f.console.err,
            (Lines{"settings: " + (f.user / "water.toml").string() + ": not TOML; left out of tamarack.toml"}));
  EXPECT_EQ(f.console.out, (Lines{"settings: built " + f.target.string() +
                                  " from interface.toml, settings.toml, kel/controls.toml (they are no longer "
                                  "read; they stay where they are)"}));
}

TEST(OldSettingsMigration, NothingHappensWithConfOrAnExistingFile) {
  Folders f;
  f.dir.write_text("config/tamarack/fog.toml", "[default]\n");
  f.migrate(f.dir / "mine.toml");
  EXPECT_FALSE(fs::exists(f.target));

  f.dir.write_text("config/tamarack/tamarack.toml", "# mine\n");
  f.migrate();
  EXPECT_EQ(testing::read_text_file(f.target), "# mine\n");

  migrate_old_settings_in(std::nullopt, std::nullopt, f.user, f.console.lines());
  migrate_old_settings_in(std::nullopt, f.dir / "other.toml", std::nullopt, f.console.lines());
  EXPECT_FALSE(fs::exists(f.dir / "other.toml"));
  EXPECT_TRUE(f.console.out.empty());
  EXPECT_TRUE(f.console.err.empty());
}

TEST(OldSettingsMigration, UnreadableOldFilesAreSkippedSilently) {
  Folders f;
  f.dir.write_text("config/tamarack/interface.toml", "name = \"\xFF\"\n");
  f.dir.make_dir("config/tamarack/controls.toml");
  f.migrate();
  EXPECT_FALSE(fs::exists(f.target));
  EXPECT_TRUE(f.console.out.empty());
  EXPECT_TRUE(f.console.err.empty());
}

TEST(OldSettingsMigration, AFailedWriteIsReportedAndLeavesNothing) {
  Folders f;
  f.dir.write_text("config/tamarack/fog.toml", "[default]\n");
  const fs::path blocked = f.dir.write_text("file", "x") / "tamarack.toml";
  migrate_old_settings_in(std::nullopt, blocked, f.user, f.console.lines());
  ASSERT_EQ(f.console.err.size(), 1u);
  EXPECT_TRUE(f.console.err[0].starts_with("settings: cannot write " + blocked.string() + ": ")) << f.console.err[0];
  EXPECT_TRUE(f.console.out.empty());
}

}  // namespace
}  // namespace tamarack::conf
