#include "tamarack/tag/added_archives.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive_fixtures.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using fixtures::make_tag;
using fixtures::read_key;
using testing::MonolithBuilder;

constexpr FourCC kMesh = FourCC("mesh");
constexpr FourCC kKey = FourCC("kkkk");

// An archive whose one tag's data names where it came from.
ByteVec archive_saying(std::string_view text) { return MonolithBuilder().tag(make_tag("mesh", "kkkk", text)).bytes(); }

std::vector<std::string> sources(const std::vector<TagArchive>& archives) {
  std::vector<std::string> out;
  for (const TagArchive& archive : archives) out.push_back(read_key(archive, kMesh, kKey));
  return out;
}

TEST(ArchivesOutsideTags, OpensTheOthersInPathOrder) {
  testing::TempDir dir;
  dir.write("data/tags/small install", archive_saying("install"));
  dir.write("data/tags/sub/patch", archive_saying("patch"));
  dir.write("data/plugins/a", archive_saying("plugin a"));
  dir.write("data/plugins/junk", ByteVec(300, 1));
  dir.make_dir("data/plugins/folder");
  ASSERT_EQ(::mkfifo((dir / "data/plugins/pipe").c_str(), 0600), 0);
  dir.write("data/tags2/x", archive_saying("tags2"));
  dir.write("downloads/b", testing::GorBuilder().tag(make_tag("mesh", "kkkk", "download b")).bytes());
  const common::DiskFileAccess access(dir.path().string());

  const std::vector<std::string> paths = {
      "data/tags/small install", "data/plugins/a",      "data/plugins/missing", "data/plugins/junk",
      "data/plugins/folder",     "data/plugins/pipe",   "data/tags/sub/patch",  "data/tags2/x",
      "data//tags/./small install", "downloads/b",
  };
  const auto archives = open_archives_outside_tags(paths, "data/tags", access);
  EXPECT_EQ(sources(archives), (std::vector<std::string>{"plugin a", "tags2", "download b"}));
  ASSERT_EQ(archives.size(), 3u);
  EXPECT_EQ(archives[2].origin(), ArchiveOrigin::Gor);

  // The tags folder as written by hand, with a trailing or doubled separator, is the same folder.
  for (const char* tags : {"data/tags/", "data//tags"}) {
    EXPECT_EQ(open_archives_outside_tags(paths, tags, access).size(), 3u) << tags;
  }
}

TEST(ArchivesOutsideTags, EmptyWhenEverythingIsInTheTagsFolder) {
  testing::TempDir dir;
  const auto install = dir.write("data/tags/small install", archive_saying("install"));
  const auto patch = dir.write("data/tags/patch", archive_saying("patch"));
  const common::DiskFileAccess access(dir.path().string());
  const std::vector<std::string> paths = {install.string(), patch.string()};
  EXPECT_TRUE(open_archives_outside_tags(paths, (dir / "data/tags").string(), access).empty());
  EXPECT_TRUE(open_archives_outside_tags({}, (dir / "data/tags").string(), access).empty());
  // A relative tags folder does not cover absolute paths: both are opened.
  EXPECT_EQ(open_archives_outside_tags(paths, "data/tags", access).size(), 2u);
}

// A damaged plugin is left out or opened, never a crash, and the plugin after it still opens.
TEST(ArchivesOutsideTags, DamagedPluginsNeverStopTheRest) {
  testing::TempDir dir;
  dir.write("plugins/z", archive_saying("last"));
  const common::DiskFileAccess access(dir.path().string());
  const std::vector<std::string> paths = {"plugins/damaged", "plugins/z"};
  const ByteVec fixture = MonolithBuilder().entry_tag("e001", "entry", "title").tag(make_tag("unit", "u001", "0123")).bytes();
  std::size_t left_out = 0;
  testing::for_each_corruption(
      fixture,
      [&](std::span<const std::uint8_t> bytes) {
        // A fresh file each time: truncating one in place makes the file system flush it.
        std::filesystem::remove(dir / "plugins/damaged");
        dir.write("plugins/damaged", bytes);
        const auto archives = open_archives_outside_tags(paths, "tags", access);
        ASSERT_FALSE(archives.empty());
        EXPECT_EQ(read_key(archives.back(), kMesh, kKey), "last");
        if (archives.size() == 1) ++left_out;
      },
      2);
  EXPECT_GT(left_out, 0u);
}

}  // namespace
}  // namespace tamarack::tag
