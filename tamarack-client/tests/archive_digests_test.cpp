#include "tamarack/client/crash_report/archive_digests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

namespace fs = std::filesystem;
using common::report::ArchiveDigest;

constexpr const char* kEmptyPrefix = "e3b0c44298fc1c14";  // the SHA-256 of no bytes
constexpr const char* kAbcPrefix = "ba7816bf8f01cfea";    // of "abc"

TEST(ArchiveDigests, PrefixesOfWholeFiles) {
  tamarack::testing::TempDir dir;
  EXPECT_EQ(sha256_prefix(dir.write_text("empty", "")), kEmptyPrefix);
  EXPECT_EQ(sha256_prefix(dir.write_text("abc", "abc")), kAbcPrefix);
  // Past one 64 KiB block: the same as the digest of the bytes in one piece.
  const std::string big(200000, 'z');
  EXPECT_EQ(sha256_prefix(dir.write_text("big", big))->size(), 16u);
  EXPECT_EQ(sha256_prefix(dir / "missing"), std::nullopt);
}

TEST(ArchiveDigests, TheFirst64FilesOfTheTagsFolderInNameOrder) {
  tamarack::testing::TempDir dir;
  for (int i = 69; i >= 0; --i) dir.write_text(fmt::format("tags/a{:02}", i), "abc");
  dir.make_dir("tags/a00-folder");
  DigestCache cache;
  const auto digests = digest_tag_archives(dir / "tags", cache);
  ASSERT_EQ(digests.size(), 64u);
  EXPECT_EQ(digests.front().name, "a00");
  EXPECT_EQ(digests.back().name, "a63");
  EXPECT_EQ(digests.front().size_bytes, 3u);
  EXPECT_EQ(digests.front().sha256_prefix, kAbcPrefix);
  EXPECT_EQ(cache.entries.size(), 64u);
  EXPECT_TRUE(cache.dirty);
  EXPECT_TRUE(digest_tag_archives(dir / "missing", cache).empty());
}

TEST(ArchiveDigests, PluginsByNameWithTheirSuffixOrMissing) {
  tamarack::testing::TempDir dir;
  dir.write_text("plugins/Raza Water.tag", "abc");
  dir.write_text("plugins/exact", "");
  DigestCache cache;
  const auto digests = digest_plugins(dir / "plugins", {"Raza Water", "exact", std::string(200, 'n')}, cache);
  ASSERT_EQ(digests.size(), 3u);
  EXPECT_EQ(digests[0].name, "Raza Water.tag");
  EXPECT_EQ(digests[0].sha256_prefix, kAbcPrefix);
  EXPECT_EQ(digests[1].name, "exact");
  EXPECT_EQ(digests[1].sha256_prefix, kEmptyPrefix);
  EXPECT_EQ(digests[2].name, std::string(128, 'n'));
  EXPECT_EQ(digests[2].size_bytes, 0u);
  EXPECT_EQ(digests[2].sha256_prefix, "");
  std::vector<std::string> many(70, "none");
  EXPECT_EQ(digest_plugins(dir / "plugins", many, cache).size(), 64u);
}

// An unchanged file is not read again: its cached prefix stands even for changed bytes of the
// same size and time.
TEST(ArchiveDigests, TheCacheSkipsUnchangedFilesAndSurvivesASave) {
  tamarack::testing::TempDir dir;
  const fs::path archive = dir.write_text("tags/small install", "abc");
  const auto when = fs::last_write_time(archive);
  const fs::path cache_path = dir / "crash/archive-digests.json";
  {
    DigestCache cache = load_digest_cache(cache_path);
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_EQ(digest_archive(archive, cache)->sha256_prefix, kAbcPrefix);
    ASSERT_TRUE(save_digest_cache(cache, cache_path));
    EXPECT_FALSE(cache.dirty);
  }
  dir.write_text("tags/small install", "xyz");
  fs::last_write_time(archive, when);
  DigestCache second = load_digest_cache(cache_path);
  EXPECT_EQ(second.entries.size(), 1u);
  EXPECT_EQ(digest_archive(archive, second)->sha256_prefix, kAbcPrefix);
  EXPECT_FALSE(second.dirty);
  // A new time is a new key; the old entry stays.
  fs::last_write_time(archive, when + std::chrono::seconds(5));
  EXPECT_EQ(digest_archive(archive, second)->sha256_prefix, "3608bca1e44ea6c4");
  EXPECT_EQ(second.entries.size(), 2u);
  EXPECT_TRUE(second.dirty);
}

TEST(ArchiveDigests, CacheTextAndWhatItsReaderRefuses) {
  DigestCache cache;
  cache.entries[{"b \"q\"\n", 2, 9}] = "0011223344556677";
  cache.entries[{"a", 1, 8}] = "8899aabbccddeeff";
  cache.dirty = true;
  const std::string text = digest_cache_text(cache);
  EXPECT_EQ(text,
            "{\"version\":1,\"entries\":[{\"name\":\"a\",\"size_bytes\":1,\"mtime_secs\":8,\"sha256_prefix\":"
            "\"8899aabbccddeeff\"},{\"name\":\"b \\\"q\\\"\\n\",\"size_bytes\":2,\"mtime_secs\":9,\"sha256_prefix\":"
            "\"0011223344556677\"}]}\n");

  tamarack::testing::TempDir dir;
  const auto load = [&](const std::string& content) { return load_digest_cache(dir.write_text("c.json", content)); };
  EXPECT_EQ(load(text).entries, cache.entries);
  const std::string entry = R"({"name":"x","size_bytes":1,"mtime_secs":2,"sha256_prefix":"p"})";
  const struct {
    std::string content;
    std::size_t entries;
  } cases[] = {
      {R"({"version":1,"entries":[)" + entry + "]}", 1},
      {R"( { "entries" : [ )" + entry + R"( ], "version" : 1 , "other": {"a":[1,{"b":"]"}]} } )", 1},
      {R"({"version":2,"entries":[)" + entry + "]}", 0},
      {R"({"entries":[)" + entry + "]}", 0},
      {R"({"version":1 "entries":[]})", 0},
      {R"({"version":1,"entries":[)" + entry + "]} x", 0},
      {R"({"version":1,"entries":[{"name":"x","size_bytes":1,"sha256_prefix":"p"},)" + entry + "]}", 1},
      {R"({"version":1,"entries":[{"name":"\ud800","size_bytes":1,"mtime_secs":2,"sha256_prefix":"p"}]})", 0},
      {R"({"version":1,"entries":[{"name":"\u00e9\/","size_bytes":1,"mtime_secs":2,"sha256_prefix":"p"}]})", 1},
      {R"({"version":1,"entries":[{"name":"x","size_bytes":18446744073709551616,"mtime_secs":2,"sha256_prefix":"p"}]})", 0},
      {R"({"version":1,"entries":[{"name":"x","size_bytes":1,"mtime_secs":2,"sha256_prefix":"p","name":"y"}]})", 1},
      {R"({"version":1,"entries":[1]})", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.content).entries.size(), c.entries) << c.content;
  EXPECT_EQ(load(cases[8].content).entries.begin()->first.name, "\xc3\xa9/");
  EXPECT_EQ(load(cases[10].content).entries.begin()->first.name, "y");
}

TEST(ArchiveDigests, AFullCacheDropsTheEntryThatSortsFirst) {
  tamarack::testing::TempDir dir;
  DigestCache cache;
  for (int i = 0; i < 512; ++i) cache.entries[{fmt::format("n{:03}", i), 1, 1}] = "p";
  const fs::path file = dir.write_text("z", "abc");
  ASSERT_TRUE(digest_archive(file, cache));
  EXPECT_EQ(cache.entries.size(), 512u);
  EXPECT_EQ(cache.entries.begin()->first.name, "n001");
}

}  // namespace
}  // namespace tamarack::client::crash_report
