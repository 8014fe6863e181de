#include "tamarack/tag/loose_tag_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::tag {
namespace {

using Names = std::vector<std::string>;

TEST(LooseTagFiles, JunkFileNames) {
  for (const char* junk : {"a/.DS_Store", "a/._mesh", "a/Desktop.INI", "a/THUMBS.db", "._"}) {
    EXPECT_TRUE(is_system_junk_file(junk)) << junk;
  }
  for (const char* kept : {"a/.ds_store", "a/mesh", "a/_.mesh", "a/desktop.ini.bak", "a/._\xff"}) {
    EXPECT_FALSE(is_system_junk_file(kept)) << kept;
  }
}

TEST(LooseTagFiles, ListsSubFolderFilesByPathBytes) {
  testing::TempDir dir;
  for (const char* file : {"z/b", "z/a", "Z/c", "a b/x", "a/x", "a/x.y", ".256/p", ".git/q", "a/Thumbs.db"}) {
    dir.write_text(std::string("loose/") + file, "x");
  }
  dir.write_text("loose/top", "x");
  Names relative;
  const std::string root = (dir / "loose").string();
  for (const std::string& path : list_loose_tag_files(root)) relative.push_back(path.substr(root.size() + 1));
  EXPECT_EQ(relative, (Names{".256/p", "Z/c", "a b/x", "a/x", "a/x.y", "z/a", "z/b"}));
  EXPECT_TRUE(list_loose_tag_files((dir / "loose/top").string()).empty());
  EXPECT_TRUE(list_loose_tag_files((dir / "nowhere").string()).empty());
}

}  // namespace
}  // namespace tamarack::tag
