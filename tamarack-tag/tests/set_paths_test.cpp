#include "tamarack/tag/set_paths.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tamarack/tag/downloads_dir.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::tag {
namespace {

TEST(MacFileName, CutsTo31BytesAndDecodesNonAscii) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  const std::string forty(40, 'p');
  // 30 ASCII bytes then a two-byte character: the cut ends inside it.
  const std::string split = std::string(30, 'a') + "\u00E9z";
  const Case cases[] = {
      {"plugins/" + forty, std::string(31, 'p')},
      {"plugins/Patch 1.2", "Patch 1.2"},
      {"plugins/Patch 1.2/", "Patch 1.2"},
      {"plugins/..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      // Each byte of the UTF-8 text becomes a Mac OS Roman character.
      {"plugins/" + split, std::string(30, 'a') + "\u221A"},
      {"plugins/\u00E9", "\u221A\u00A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(mac_file_name(c.path), c.name) << c.path;
}

TEST(WebAddress, MarksAreExactBytes) {
  struct Case {
    std::string_view text;
    bool web;
  };
  const Case cases[] = {
      {"", true},
      {"A fine map. Visit www.example.org", true},
      {"see http://x", true},
      {"maps.net", true},
      {"x.com", true},
      {"HTTP://X", false},
      {"http", false},
      {"WWW.EXAMPLE.ORG", false},
      {"A plugin with new maps", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_web_address(c.text), c.web) << c.text;
}

TEST(InstallArchivesFirst, InsertsTheInternationalInstallsThatExistAndAreNotListed) {
  testing::TempDir dir;
  const std::string data = dir.path().string();
  dir.write_text("tags/international small install", "s");
  dir.write_text("tags/large install", "l");
  dir.make_dir("tags/international large install");  // a folder is no archive
  const std::string small = data + "/tags/international small install";

  std::vector<std::string> paths = {"x"};
  install_archives_first(paths, data);
  EXPECT_EQ(paths, (std::vector<std::string>{small, "x"}));
  // Already listed (under another spelling of the same path): nothing moves.
  std::vector<std::string> listed = {"x", data + "//tags/./international small install"};
  install_archives_first(listed, data);
  EXPECT_EQ(listed.size(), 2u);

  dir.write_text("tags/l2", "");
  std::filesystem::remove(dir / "tags/international large install");
  dir.write_text("tags/international large install", "L");
  std::vector<std::string> both;
  install_archives_first(both, data);
  EXPECT_EQ(both, (std::vector<std::string>{small, data + "/tags/international large install"}));

  EXPECT_EQ(existing_file_in(data + "/tags", "large install"), data + "/tags/large install");
  EXPECT_EQ(existing_file_in(data + "/tags", "small install"), std::nullopt);
}

TEST(DownloadsDir, IsSharedByAllThreads) {
  set_downloads_dir(std::nullopt);
  EXPECT_EQ(downloads_dir(), std::nullopt);
  std::thread writer([] { set_downloads_dir("/home/u/.local/share/tamarack/downloads"); });
  writer.join();
  EXPECT_EQ(downloads_dir(), "/home/u/.local/share/tamarack/downloads");
  set_downloads_dir(std::nullopt);
  EXPECT_EQ(downloads_dir(), std::nullopt);
}

}  // namespace
}  // namespace tamarack::tag
