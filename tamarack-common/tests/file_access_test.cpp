#include "tamarack/common/file_access.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>
#include <vector>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::common {
namespace {

using ByteVector = std::vector<std::uint8_t>;

class DiskFileAccessTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  DiskFileAccess disk{dir.path().string()};
};

TEST_F(DiskFileAccessTest, RelativePathsJoinTheRootAbsoluteOnesDoNot) {
  dir.write_text("tags/x", "relative");
  testing::TempDir other;
  const auto absolute = other.write_text("x", "absolute");
  auto rel = disk.read("tags/x");
  ASSERT_TRUE(rel);
  EXPECT_EQ(std::string(rel->begin(), rel->end()), "relative");
  auto abs = disk.read(absolute.string());
  ASSERT_TRUE(abs);
  EXPECT_EQ(std::string(abs->begin(), abs->end()), "absolute");
  EXPECT_EQ(disk.resolve("tags/x"), dir.path().string() + "/tags/x");
  EXPECT_EQ(DiskFileAccess(".").resolve("tags/small install"), "./tags/small install");
}

TEST_F(DiskFileAccessTest, ReadingAFolderOrAMissingFileFailsWithTheSystemError) {
  dir.make_dir("folder");
  auto missing = disk.read("nothing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  auto folder = disk.read("folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().os_code(), EISDIR);
  EXPECT_TRUE(disk.exists("folder"));
  EXPECT_FALSE(disk.is_file("folder"));
  EXPECT_FALSE(disk.exists("nothing"));
}

// A named pipe that nobody writes reads as empty instead of waiting for a writer forever.
TEST_F(DiskFileAccessTest, APipeWithoutWriterDoesNotWait) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  auto whole = disk.read("pipe");
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->empty());
  auto stream = disk.open("pipe");
  ASSERT_TRUE(stream);
  auto rest = (*stream)->read_to_end();
  ASSERT_TRUE(rest);
  EXPECT_TRUE(rest->empty());
  EXPECT_FALSE((*stream)->seek(SeekFrom::End, 0));
}

TEST_F(DiskFileAccessTest, LinksAreFollowed) {
  const auto target = dir.write_text("real", "r");
  ASSERT_EQ(::symlink(target.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "broken").c_str()), 0);
  dir.make_dir("d");
  ASSERT_EQ(::symlink((dir / "d").c_str(), (dir / "dlink").c_str()), 0);
  EXPECT_TRUE(disk.is_file("link"));
  EXPECT_FALSE(disk.exists("broken"));
  EXPECT_TRUE(disk.exists("dlink"));
  EXPECT_FALSE(disk.is_file("dlink"));
}

TEST_F(DiskFileAccessTest, ReadDirJoinsThePathAsGiven) {
  dir.write_text("plugins/a.tag", "a");
  dir.write_text("plugins/b.tag", "b");
  auto entries = disk.read_dir("plugins");
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"plugins/a.tag", "plugins/b.tag"}));
  auto with_slash = disk.read_dir("plugins/");
  std::sort(with_slash.begin(), with_slash.end());
  EXPECT_EQ(with_slash.front(), "plugins/a.tag");
  EXPECT_TRUE(disk.read_dir("missing").empty());
  EXPECT_TRUE(disk.read_dir("plugins/a.tag").empty());
}

TEST_F(DiskFileAccessTest, ReadDirReplacesInvalidNames) {
  dir.write_text(std::string("q/bad\xff") + "name", "x");
  const auto entries = disk.read_dir("q");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], "q/bad\uFFFDname");
}

TEST_F(DiskFileAccessTest, StreamReadExactSeekAndPosition) {
  dir.write_text("six", "abcdef");
  auto stream = disk.open("six");
  ASSERT_TRUE(stream);
  std::uint8_t ten[10];
  auto short_read = (*stream)->read_exact(ten);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().text(), "failed to fill whole buffer");
  EXPECT_EQ((*stream)->seek(SeekFrom::End, 0).value(), 6u);
  EXPECT_EQ((*stream)->position().value(), 6u);
  ASSERT_TRUE((*stream)->seek(SeekFrom::Start, 1));
  std::uint8_t two[2];
  ASSERT_TRUE((*stream)->read_exact(two));
  EXPECT_EQ(two[0], 'b');
  // The buffer holds the rest of the file; the position is still ours, not the file's.
  EXPECT_EQ((*stream)->position().value(), 3u);
  ASSERT_TRUE((*stream)->seek(SeekFrom::Current, -2));
  EXPECT_EQ((*stream)->read_to_string().value(), "bcdef");
  EXPECT_FALSE(disk.open("missing"));
}

TEST_F(DiskFileAccessTest, LargeFilesStreamAcrossTheBuffer) {
  ByteVector big(100000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
  dir.write("big", big);
  auto stream = disk.open("big");
  ASSERT_TRUE(stream);
  ByteVector head(5000);
  ASSERT_TRUE((*stream)->read_exact(head));
  ByteVector middle(20000);
  ASSERT_TRUE((*stream)->read_exact(middle));
  EXPECT_TRUE(std::equal(middle.begin(), middle.end(), big.begin() + 5000));
  auto rest = (*stream)->read_to_end();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), big.size() - 25000);
  EXPECT_TRUE(std::equal(rest->begin(), rest->end(), big.begin() + 25000));
}

TEST_F(DiskFileAccessTest, SharedReadsAreIndependentBuffers) {
  dir.write_text("s", "shared");
  auto a = disk.read_shared("s");
  auto b = disk.read_shared("s");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->get(), b->get());
  SharedBytes keep = *a;
  a->reset();
  EXPECT_EQ(std::string(keep->begin(), keep->end()), "shared");
}

TEST(FileAccessProvider, ConcurrentFirstCallsShareOneProvider) {
  std::vector<const FileAccess*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &file_access(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<const FileAccess*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(dynamic_cast<const DiskFileAccess&>(file_access()).root(), ".");
}

TEST(MemoryReadSeek, ReadsAndSeeks) {
  MemoryReadSeek stream(ByteVector{1, 2, 3, 4});
  std::uint8_t two[2];
  ASSERT_TRUE(stream.read_exact(two));
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(stream.seek(SeekFrom::End, -1).value(), 3u);
  EXPECT_FALSE(stream.seek(SeekFrom::Start, -1));
  EXPECT_EQ(stream.read_to_end().value(), ByteVector{4});
}

TEST(PathJoin, Rules) {
  EXPECT_EQ(path_join("plugins", "a"), "plugins/a");
  EXPECT_EQ(path_join("plugins/", "a"), "plugins/a");
  EXPECT_EQ(path_join("", "a"), "a");
  EXPECT_EQ(path_join("x", "/abs"), "/abs");
}

}  // namespace
}  // namespace tamarack::common
