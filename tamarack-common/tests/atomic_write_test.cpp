#include "tamarack/common/atomic_write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::common {
namespace {

using ByteVector = std::vector<std::uint8_t>;

std::size_t count_files(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(AtomicWrite, CreatesTheFolderChainAndReplaces) {
  testing::TempDir dir;
  const auto target = dir / "a/b/c/pending-17.json";
  ASSERT_TRUE(write_file_atomically(target, ByteVector{'o', 'l', 'd'}));
  ASSERT_TRUE(write_file_atomically(target, ByteVector{'n', 'e', 'w', '!'}));
  EXPECT_EQ(testing::read_file(target), (ByteVector{'n', 'e', 'w', '!'}));
  EXPECT_EQ(count_files(target.parent_path()), 1u);  // no temporary left behind
}

TEST(AtomicWrite, EmptyBufferGivesAnEmptyFile) {
  testing::TempDir dir;
  const auto target = dir / "empty";
  ASSERT_TRUE(write_file_atomically(target, {}));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(AtomicWrite, PathWithoutFileNameIsRefused) {
  auto result = write_file_atomically("some/dir/..", ByteVector{1});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), IoError::Kind::InvalidInput);
  EXPECT_EQ(result.error().text(), "target path has no file name: some/dir/..");
  EXPECT_FALSE(write_file_atomically("/", ByteVector{1}));
}

TEST(AtomicWrite, StaleTemporariesAreSkippedNotOverwritten) {
  testing::TempDir dir;
  const auto target = dir / "t.json";
  // Occupy the next several counter values this process could pick.
  ASSERT_TRUE(write_file_atomically(dir / "probe", ByteVector{}));
  std::vector<std::filesystem::path> stale;
  for (int n = 0; n < 64; ++n) {
    // The counter is process-wide; cover a range after whatever it has reached.
    const auto p = dir / (".t.json." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp");
    std::ofstream(p) << "stale";
    stale.push_back(p);
  }
  ASSERT_TRUE(write_file_atomically(target, ByteVector{'x'}));
  EXPECT_EQ(testing::read_file(target), ByteVector{'x'});
  for (const auto& p : stale) {
    std::ifstream in(p);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "stale") << p;
  }
}

TEST(AtomicWrite, FailedRenameLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  // The target is a non-empty folder: the rename fails after the temporary was written.
  const auto target = dir / "target";
  dir.write_text("target/inside", "keep");
  auto result = write_file_atomically(target, ByteVector{'x'});
  ASSERT_FALSE(result);
  EXPECT_EQ(testing::read_file(target / "inside"), (ByteVector{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(count_files(dir.path()), 1u);
}

TEST(AtomicWrite, UnwritableFolderFailsAndLeavesTheTargetIntact) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  testing::TempDir dir;
  const auto target = dir.write_text("ro/file", "old");
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_FALSE(write_file_atomically(target, ByteVector{'n'}));
  EXPECT_EQ(testing::read_file(target), (ByteVector{'o', 'l', 'd'}));
}

TEST(AtomicWrite, ConcurrentWritersNeverInterleave) {
  testing::TempDir dir;
  const auto target = dir / "shared";
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(write_file_atomically(target, ByteVector(4096, static_cast<std::uint8_t>('a' + w))));
      }
    });
  }
  for (int r = 0; r < 200; ++r) {
    const ByteVector seen = testing::read_file(target);
    if (seen.empty()) continue;  // not written yet
    ASSERT_EQ(seen.size(), 4096u);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](std::uint8_t b) { return b == seen[0]; }));
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(count_files(dir.path()), 1u);
}

TEST(ReplaceFileThrough, RemovesAStaleTemporaryAndWritesThroughAFreshOne) {
  testing::TempDir dir;
  const auto target = dir.write_text("s.toml", "old");
  const auto temp = dir.write_text("s.toml.new", "half-written by a crash");
  ASSERT_TRUE(replace_file_through(target, temp, "new"));
  EXPECT_EQ(testing::read_file(target), (ByteVector{'n', 'e', 'w'}));
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(ReplaceFileThrough, NeverWritesThroughALinkInTheTemporarysPlace) {
  testing::TempDir dir;
  const auto victim = dir.write_text("victim", "precious");
  const auto target = dir / "s.toml";
  const auto temp = dir / "s.toml.new";
  std::filesystem::create_symlink(victim, temp);
  ASSERT_TRUE(replace_file_through(target, temp, "new"));
  EXPECT_EQ(testing::read_file(victim), (ByteVector{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_EQ(testing::read_file(target), (ByteVector{'n', 'e', 'w'}));
}

TEST(ReplaceFileThrough, AFailedRenameLeavesTheTargetAndNoTemporary) {
  testing::TempDir dir;
  const auto target = dir / "s.toml";
  dir.write_text("s.toml/inside", "keep");  // a folder in the way makes the rename fail
  const auto temp = dir / "s.toml.new";
  auto result = replace_file_through(target, temp, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(testing::read_file(target / "inside"), (ByteVector{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
}  // namespace tamarack::common
