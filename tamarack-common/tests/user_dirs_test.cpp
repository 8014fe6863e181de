#include "tamarack/common/user_dirs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tamarack/testing/fake_env.hpp"

namespace tamarack::common {
namespace {

namespace fs = std::filesystem;
using testing::fake_env;
using testing::FakeEnvVars;
using OptPath = std::optional<fs::path>;

TEST(UserDirs, FoldersFromTheEnvironmentCountOnlySetNonEmptyVariables) {
  const struct {
    FakeEnvVars vars;
    OptPath home, config, cache;
  } cases[] = {
      {{}, {}, {}, {}},
      {{{"HOME", ""}, {"USERPROFILE", "C:\\Users\\a"}}, "C:\\Users\\a", {}, fs::path("C:\\Users\\a") / "AppData" / "Local"},
      {{{"APPDATA", "/appdata"}}, {}, "/appdata", {}},
      {{{"APPDATA", "/appdata"}, {"HOME", "/home/a"}}, "/home/a", "/home/a/.config", "/home/a/.cache"},
      {{{"XDG_CONFIG_HOME", "/xc"}, {"XDG_CACHE_HOME", "/xk"}, {"HOME", "/home/a"}}, "/home/a", "/xc", "/xk"},
      {{{"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", ""}, {"HOME", "/home/a"}}, "/home/a", "/home/a/.config", "/home/a/.cache"},
      {{{"LOCALAPPDATA", "/local"}, {"USERPROFILE", "/profile"}}, "/profile", {}, "/local"},
      {{{"USERPROFILE", "/profile"}}, "/profile", {}, "/profile/AppData/Local"},
  };
  for (const auto& c : cases) {
    const auto env = fake_env(c.vars);
    EXPECT_EQ(home_dir(env), c.home);
    EXPECT_EQ(user_config_dir(env), c.config);
    EXPECT_EQ(user_cache_dir(env), c.cache);
  }
}

TEST(UserDirs, HomeTextNeedsValidUtf8) {
  EXPECT_EQ(home_dir_text(fake_env({{"HOME", "/home/\xC3\xA9"}})), "/home/\xC3\xA9");
  EXPECT_EQ(home_dir_text(fake_env({{"HOME", "/home/\xFF"}})), std::nullopt);
  EXPECT_EQ(home_dir_text(fake_env({})), std::nullopt);
}

TEST(UserDirs, ExecutableFolderSkipsTheApplicationBundle) {
  const struct {
    const char* exe;
    OptPath dir;
  } cases[] = {
      {"/Applications/X.app/Contents/MacOS/x", "/Applications"},
      {"/Applications/Y.APP/Contents/MacOS/y", "/Applications"},
      {"/opt/x/Contents/MacOS/x", "/opt/x/Contents/MacOS"},
      {"/opt/X.app/Other/MacOS/x", "/opt/X.app/Other/MacOS"},
      {"X.app/Contents/MacOS/x", ""},
      {"/games/client", "/games"},
      {"/client", "/"},
      {"client", ""},
      {"/", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(exe_dir_of(c.exe), c.dir) << c.exe;

  const auto here = exe_dir();
  ASSERT_TRUE(here);
  EXPECT_TRUE(fs::exists(*here / "tamarack-common-tests"));
  const auto self = current_exe();
  ASSERT_TRUE(self);
  EXPECT_EQ(self->filename(), "tamarack-common-tests");
  EXPECT_EQ(exe_dir_of(*self), here);
}

TEST(UserDirs, ConfigPathsExpandOnlyTildeSlash) {
  const OptPath home = fs::path("/home/a");
  const OptPath base = fs::path("/etc/tamarack");
  const struct {
    const char* text;
    OptPath base, home;
    fs::path result;
  } cases[] = {
      {"~/games", base, home, "/home/a/games"},
      {"~/games", base, {}, "/etc/tamarack/~/games"},
      {"data", base, home, "/etc/tamarack/data"},
      {"/srv/data", base, home, "/srv/data"},
      {"data", {}, home, "data"},
      {"~", base, home, "/etc/tamarack/~"},
      {"~a/x", base, home, "/etc/tamarack/~a/x"},
      {"~\\x", base, home, "/etc/tamarack/~\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_config_path(c.text, c.base, c.home), c.result) << c.text;
}

}  // namespace
}  // namespace tamarack::common
