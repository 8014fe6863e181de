#include "tamarack/common/legacy_migration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::common {
namespace {

namespace fs = std::filesystem;

std::string read_migrated_text(const fs::path& path) {
  const auto bytes = testing::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

MigrationReport report_of(std::uint64_t copied, std::uint64_t skipped, std::uint64_t errors, bool nothing_to_do = false) {
  return MigrationReport{copied, skipped, errors, nothing_to_do};
}

bool has_temporaries(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".tamarack-migrate-")) return true;
  }
  return false;
}

TEST(LegacyMigration, NoLegacyFolderDoesNothing) {
  testing::TempDir dir;
  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(0, 0, 0, false));
  EXPECT_FALSE(fs::exists(dir / "tamarack"));
}

TEST(LegacyMigration, CopiesOnceAndLeavesTheMarker) {
  testing::TempDir dir;
  dir.write_text("gald2-sourceport/a.toml", "[game]\n");
  const auto log = dir.write_text("gald2-sourceport/logs/latest.log", "log line\n");
  const auto old_time = fs::last_write_time(log) - std::chrono::hours(48);
  fs::last_write_time(log, old_time);

  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(2, 0, 0));
  EXPECT_EQ(read_migrated_text(dir / "tamarack/a.toml"), "[game]\n");
  EXPECT_EQ(read_migrated_text(dir / "tamarack/logs/latest.log"), "log line\n");
  EXPECT_EQ(fs::last_write_time(dir / "tamarack/logs/latest.log"), old_time);
  EXPECT_EQ(read_migrated_text(dir / "tamarack/.migrated-from-gald2-sourceport"),
            "Migrated user data from legacy gald2-sourceport config directory.\n");
  EXPECT_TRUE(fs::exists(log));  // the legacy folder is left as it was
  EXPECT_FALSE(has_temporaries(dir / "tamarack"));

  dir.write_text("gald2-sourceport/later.txt", "x");
  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(0, 0, 0, true));
  EXPECT_FALSE(fs::exists(dir / "tamarack/later.txt"));
}

TEST(LegacyMigration, NeverOverwrites) {
  testing::TempDir dir;
  dir.write_text("gald2-sourceport/a.toml", "old");
  dir.write_text("gald2-sourceport/b.toml", "b");
  dir.write_text("gald2-sourceport/saves", "a file where the new folder has a folder");
  dir.write_text("gald2-sourceport/films/f1", "film");
  dir.write_text("tamarack/a.toml", "new");
  dir.make_dir("tamarack/saves");
  dir.write_text("tamarack/films", "a file where the legacy folder has a folder");

  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(1, 3, 0));
  EXPECT_EQ(read_migrated_text(dir / "tamarack/a.toml"), "new");
  EXPECT_EQ(read_migrated_text(dir / "tamarack/b.toml"), "b");
  EXPECT_TRUE(fs::is_directory(dir / "tamarack/saves"));
  EXPECT_TRUE(fs::exists(dir / "tamarack/.migrated-from-gald2-sourceport"));
}

TEST(LegacyMigration, AFailedFileLeavesNoMarkerAndIsRetried) {
  testing::TempDir dir;
  dir.write_text("gald2-sourceport/b.txt", "b");
  // Reading this fails even for root: the first page of the address space is never mapped.
  fs::create_symlink("/proc/self/mem", dir / "gald2-sourceport/c.bin");

  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(1, 0, 1));
  EXPECT_FALSE(fs::exists(dir / "tamarack/.migrated-from-gald2-sourceport"));
  EXPECT_FALSE(fs::exists(dir / "tamarack/c.bin"));
  EXPECT_FALSE(has_temporaries(dir / "tamarack"));

  fs::remove(dir / "gald2-sourceport/c.bin");
  dir.write_text("gald2-sourceport/c.bin", "c");
  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(1, 1, 0));
  EXPECT_EQ(read_migrated_text(dir / "tamarack/c.bin"), "c");
  EXPECT_TRUE(fs::exists(dir / "tamarack/.migrated-from-gald2-sourceport"));
}

TEST(LegacyMigration, StopsSixteenLevelsDown) {
  testing::TempDir dir;
  std::string deep = "gald2-sourceport";
  for (int level = 1; level <= 16; ++level) deep += "/d" + std::to_string(level);
  dir.write_text(deep + "/deep.txt", "too deep");
  dir.write_text("gald2-sourceport/d1/d2/shallow.txt", "ok");

  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(1, 0, 0));
  std::string copied_deep = "tamarack" + deep.substr(std::string("gald2-sourceport").size());
  EXPECT_TRUE(fs::is_directory(dir / copied_deep));
  EXPECT_TRUE(fs::is_empty(dir / copied_deep));
  EXPECT_TRUE(fs::exists(dir / "tamarack/.migrated-from-gald2-sourceport"));
}

TEST(LegacyMigration, SameFolderThroughALink) {
  testing::TempDir dir;
  dir.write_text("gald2-sourceport/a.toml", "x");
  fs::create_directory_symlink(dir / "gald2-sourceport", dir / "tamarack");
  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(0, 0, 0, true));
  EXPECT_FALSE(fs::exists(dir / "gald2-sourceport/.migrated-from-gald2-sourceport"));
}

TEST(LegacyMigration, LinksPipesAndDevicesAreNotCopiedAsFiles) {
  testing::TempDir dir;
  dir.write_text("gald2-sourceport/real.txt", "r");
  fs::create_symlink("real.txt", dir / "gald2-sourceport/link.txt");
  fs::create_symlink("link.txt", dir / "gald2-sourceport/link-to-link");
  fs::create_symlink("missing", dir / "gald2-sourceport/dangling");
  fs::create_symlink("/dev/zero", dir / "gald2-sourceport/zero");
  ASSERT_EQ(::mkfifo((dir / "gald2-sourceport/pipe").c_str(), 0600), 0);
  dir.write_text("gald2-sourceport/.migrated-from-gald2-sourceport", "an old marker inside the legacy folder");

  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(2, 0, 0));
  EXPECT_EQ(read_migrated_text(dir / "tamarack/link.txt"), "r");  // a link to a file is copied as that file
  EXPECT_FALSE(fs::is_symlink(dir / "tamarack/link.txt"));
  for (const char* name : {"link-to-link", "dangling", "zero", "pipe"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tamarack" / name))) << name;
  }
  EXPECT_EQ(read_migrated_text(dir / "tamarack/.migrated-from-gald2-sourceport"), std::string(kMigrationMarkerText));
}

TEST(LegacyMigration, NewFolderThatCannotBeMade) {
  testing::TempDir dir;
  dir.write_text("gald2-sourceport/a.toml", "x");
  dir.write_text("tamarack", "a file in the way");
  EXPECT_EQ(migrate_legacy_user_data(dir.path()), report_of(0, 0, 1));
}

// The once-only guard is process-wide, so this one test holds every call of it: the first call
// that knows the configuration folder runs the migration there, and no later call touches the disk.
TEST(LegacyMigration, RunsOncePerProcess) {
  testing::TempDir dir;
  dir.write_text("config/gald2-sourceport/a.toml", "x");
  dir.write_text("home/.config/gald2-sourceport/b.toml", "x");
  // No configuration folder: nothing to migrate, and the one run is still to come.
  EXPECT_EQ(run_legacy_migration_once(testing::fake_env({{"HOME", ""}})), std::nullopt);
  const auto env = testing::fake_env({{"XDG_CONFIG_HOME", (dir / "config").string()}, {"HOME", (dir / "home").string()}});
  EXPECT_EQ(run_legacy_migration_once(env), report_of(1, 0, 0));
  EXPECT_EQ(read_migrated_text(dir / "config/tamarack/a.toml"), "x");
  EXPECT_FALSE(fs::exists(dir / "home/.config/tamarack"));

  fs::remove_all(dir / "config/tamarack");
  EXPECT_EQ(run_legacy_migration_once(env), std::nullopt);
  EXPECT_EQ(run_legacy_migration_once(dir / "config"), std::nullopt);
  EXPECT_EQ(run_legacy_migration_once(dir / "home/.config"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "config/tamarack"));
  EXPECT_FALSE(fs::exists(dir / "home/.config/tamarack"));
}

}  // namespace
}  // namespace tamarack::common
