#include "tamarack/conf/settings_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tamarack/common/user_dirs.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::size_t entry_count(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DefaultSettingsPath, AFileBesideTheExecutableIsTakenEvenInAReadOnlyFolder) {
  TempDir exe, user;
  const fs::path file = exe.write_text("tamarack.toml", "");
  fs::permissions(exe.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(default_settings_path_in(exe.path(), user.path()), file);
  fs::permissions(exe.path(), fs::perms::owner_all);
}

TEST(DefaultSettingsPath, AWritableExecutableFolderIsTakenAndTheProbeIsGone) {
  TempDir exe, user;
  EXPECT_EQ(default_settings_path_in(exe.path(), user.path()), exe.path() / "tamarack.toml");
  EXPECT_EQ(entry_count(exe.path()), 0u);
}

TEST(DefaultSettingsPath, OtherwiseTheUserDataFolderWhetherItExistsOrNot) {
  TempDir user;
  const fs::path missing_exe = user.path() / "no-such-folder";
  EXPECT_EQ(default_settings_path_in(missing_exe, user.path() / "tamarack"), user.path() / "tamarack" / "tamarack.toml");
  EXPECT_EQ(default_settings_path_in(std::nullopt, user.path()), user.path() / "tamarack.toml");
  EXPECT_EQ(default_settings_path_in(missing_exe, std::nullopt), std::nullopt);
  if (::geteuid() != 0) {  // permission bits do not stop the superuser
    TempDir read_only;
    fs::permissions(read_only.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(default_settings_path_in(read_only.path(), user.path()), user.path() / "tamarack.toml");
    fs::permissions(read_only.path(), fs::perms::owner_all);
  }
}

TEST(DefaultSettingsPath, TheProbeNeverWritesThroughALink) {
  TempDir exe, user, elsewhere;
  const fs::path precious = elsewhere.write_text("precious", "keep me");
  fs::create_symlink(precious, exe.path() / (".tamarack-write-check-" + std::to_string(::getpid())));
  EXPECT_EQ(default_settings_path_in(exe.path(), user.path()), user.path() / "tamarack.toml");
  std::ifstream in(precious);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
}

TEST(SettingsPath, ExplicitPathsAsGivenNonInteractiveRunsReadNothingElse) {
  EXPECT_EQ(settings_path_for(fs::path("no/such/file.toml"), true), fs::path("no/such/file.toml"));
  EXPECT_EQ(settings_path_for(fs::path("x.toml"), false), fs::path("x.toml"));
  EXPECT_EQ(settings_path_for(std::nullopt, true), std::nullopt);
  const auto default_path = default_settings_path();
  if (!default_path || !fs::is_regular_file(*default_path)) {
    EXPECT_EQ(settings_path_for(std::nullopt, false), std::nullopt);
  }
}

TEST(SettingsPath, TheRecordedPathWinsOverTheDefault) {
  set_settings_file_path(fs::path("/etc/recorded.toml"));
  EXPECT_EQ(settings_file_path(), fs::path("/etc/recorded.toml"));
  set_settings_file_path(std::nullopt);
  EXPECT_EQ(settings_file_path(), default_settings_path());
  const auto user = settings_user_data_dir();
  if (const auto config = common::user_config_dir()) {
    EXPECT_EQ(user, *config / "tamarack");
  }
}

TEST(SettingsUserTableText, AnInlineTableIsReportedAndReadAsEmpty) {
  ::testing::internal::CaptureStderr();
  const std::string text = settings_user_table_text("display = { ui_scale = 150 }\n", {"display"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, "");
  EXPECT_EQ(err,
            "settings: `display` is written inline or with dotted keys; write it as a [display] table. Its shipped "
            "values are used\n");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(settings_user_table_text("[display]\nkel.smoothing = true\n", {"display", "kel"}), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            inline_table_message({"display", "kel"}) + "\n");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(settings_user_table_text("[sound]\nvolume = 2\n[display]\nfog = \"off\"\n", {"display"}),
            "\n\n\nfog = \"off\"\n");
  EXPECT_EQ(settings_user_table_text("not = = toml", {"display"}), "not = = toml");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(SettingsByteStrings, OneCharacterPerByte) {
  const std::vector<std::uint8_t> team = {0xD5, 's', ' ', 'T', 'e', 'a', 'm'};
  EXPECT_EQ(settings_text_from_bytes(team), "\xC3\x95s Team");
  EXPECT_EQ(bytes_from_settings_text("\xC3\x95s Team"), team);
  EXPECT_EQ(bytes_from_settings_text("\xC5\x92x"), (std::vector<std::uint8_t>{0x3F, 'x'}));
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(bytes_from_settings_text(settings_text_from_bytes(all)), all);
}

}  // namespace
}  // namespace tamarack::conf
