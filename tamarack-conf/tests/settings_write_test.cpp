#include "tamarack/conf/settings_write.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

#include "tamarack/conf/shipped_settings.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

std::size_t entries_in(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

// Makes every write past `bytes` fail with EFBIG while it lives: a full disk, without one.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST(SettingsWrite, MissingFileStartsFromTheMergedHeader) {
  testing::TempDir dir;
  const auto path = dir / "cfg/tamarack.toml";
  ASSERT_TRUE(settings_write_merged(path, {"interface"}, {{"control_bar", false}}));
  EXPECT_EQ(testing::read_text_file(path),
            "# Gald II source port settings, merged over the shipped ones (tamarack --write-default-conf FILE "
            "writes them all,\n"
            "# with their comments). The client writes the control bar, Ctrl +/- zoom and the multiplayer name "
            "here.\n"
            "\n[interface]\ncontrol_bar = false\n");
  EXPECT_EQ(entries_in(dir / "cfg"), 1u);
}

TEST(SettingsWrite, AnUnchangedTextIsNotWritten) {
  testing::TempDir dir;
  const auto path = dir.write_text("tamarack.toml", "[display]\nui_zoom = 125\n");
  const auto before = inode_of(path);
  ASSERT_TRUE(settings_write_ui_zoom(path, 125));
  EXPECT_EQ(inode_of(path), before);
  ASSERT_TRUE(settings_write_ui_zoom(path, 150));
  EXPECT_NE(inode_of(path), before);
  EXPECT_EQ(testing::read_text_file(path), "[display]\nui_zoom = 150\n");
}

TEST(SettingsWrite, ZoomAlsoSetsAPlainUiScaleKeepingComments) {
  testing::TempDir dir;
  const auto path = dir.write_text("tamarack.toml",
                                   "# mine\n[display]\nui_scale = 150  # big\nui_zoom = 200 # saved\n[sound]\n");
  ASSERT_TRUE(settings_write_ui_zoom(path, 125));
  EXPECT_EQ(testing::read_text_file(path), "# mine\n[display]\nui_scale = 125  # big\nui_zoom = 125 # saved\n[sound]\n");

  const auto plain = dir.write_text("plain.toml", "[display]\nfog = \"on\"\n");
  ASSERT_TRUE(settings_write_ui_zoom(plain, 300));
  EXPECT_EQ(testing::read_text_file(plain), "[display]\nui_zoom = 300\nfog = \"on\"\n");
}

TEST(SettingsWrite, TheTemporaryReplacesTheLastExtension) {
  EXPECT_EQ(replacing_temporary_path("/x/settings.cfg", "toml.new"), fs::path("/x/settings.toml.new"));
  EXPECT_EQ(replacing_temporary_path("/x/tamarack.toml", "toml.new"), fs::path("/x/tamarack.toml.new"));
  EXPECT_EQ(replacing_temporary_path("conf", "toml.new"), fs::path("conf.toml.new"));
  EXPECT_EQ(replacing_temporary_path("p/progress.txt", "txt.tmp"), fs::path("p/progress.txt.tmp"));

  testing::TempDir dir;
  const auto path = dir.write_text("settings.cfg", "[game]\n");
  dir.write_text("settings.toml.new", "left by a crash");
  ASSERT_TRUE(settings_write_merged(path, {"game"}, {{"kel_data", std::string("/k")}}));
  EXPECT_EQ(testing::read_text_file(path), "[game]\nkel_data = \"/k\"\n");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(SettingsWrite, AFileItCannotReadOrPatchIsLeftAlone) {
  testing::TempDir dir;
  const auto binary = dir.write_text("bad.toml", "[display]\nname = \"\xFF\"\n");
  auto result = settings_write_ui_zoom(binary, 150);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ConfError::io("stream did not contain valid UTF-8"));
  EXPECT_EQ(testing::read_text_file(binary), "[display]\nname = \"\xFF\"\n");

  const auto broken = dir.write_text("broken.toml", "[display\n");
  EXPECT_FALSE(settings_write_ui_zoom(broken, 150));
  EXPECT_EQ(testing::read_text_file(broken), "[display\n");

  const auto inline_display = dir.write_text("inline.toml", "display = { ui_zoom = 100 }\n");
  result = settings_write_ui_zoom(inline_display, 150);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            ConfError(ConfError::Kind::Unpatchable, "`display` is written inline or with dotted keys; left as it is"));

  EXPECT_FALSE(settings_write_ui_zoom(dir.make_dir("folder.toml"), 150));
  EXPECT_EQ(entries_in(dir.path()), 4u);
}

TEST(SettingsWrite, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  const std::string old_text = "[net]\nname = \"old\"\n";
  const auto path = dir.write_text("tamarack.toml", old_text);
  ConfResult<void> result;
  {
    FileSizeLimit limit(old_text.size() + 8);
    result = settings_write_merged(path, {"net"}, {{"name", std::string(200, 'n')}});
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ConfError::io("File too large (os error 27)"));
  EXPECT_EQ(testing::read_text_file(path), old_text);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(SettingsWrite, OversizedFilesAreRefusedUnread) {
  testing::TempDir dir;
  const auto path = dir.write_text("huge.toml", std::string(kMaxSettingsFileBytes + 1, '#'));
  auto text = read_settings_text(path);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "the file is larger than 16 MiB");
  EXPECT_TRUE(read_settings_text(dir / "missing.toml").error().is_not_found());
}

TEST(WriteDefaultConf, WritesTheShippedTextAndSaysWhere) {
  testing::TempDir dir;
  const auto path = dir / "out/settings.toml";
  auto line = write_default_conf(path);
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(*line, "Wrote the shipped settings to " + path.string());
  EXPECT_EQ(testing::read_text_file(path), shipped_settings_text());
  ASSERT_TRUE(write_default_conf(path));  // a second run replaces it
  EXPECT_EQ(entries_in(dir / "out"), 1u);

  const auto blocked = dir.write_text("file", "x") / "settings.toml";
  auto failed = write_default_conf(blocked);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("Failed to write settings file " + blocked.string() + ": "))
      << failed.error();
}

TEST(SettingsWrite, TheFileKeepsItsPermissionsAndItsLink) {
  testing::TempDir dir;
  const auto real = dir.write_text("dotfiles/tamarack.toml", "[display]\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  const auto link = dir / "tamarack.toml";
  fs::create_symlink(real, link);
  ASSERT_TRUE(settings_write_ui_zoom(link, 200));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_text_file(real), "[display]\nui_zoom = 200\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries_in(dir / "dotfiles"), 1u);
}

}  // namespace
}  // namespace tamarack::conf
