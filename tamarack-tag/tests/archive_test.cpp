#include "tamarack/tag/archive.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fmt/core.h>

#include "archive_fixtures.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using fixtures::bytes_of;
using fixtures::error_text;
using fixtures::make_tag;
using fixtures::open_bytes;
using fixtures::read_key;
using fixtures::text_of;
using testing::GorBuilder;
using testing::MonolithBuilder;

constexpr FourCC kMeshClass = FourCC("mesh");
constexpr FourCC kUnit = FourCC("unit");

LooseTag loose(std::string type, std::string id, std::string_view data, std::string name = {}) {
  const testing::TestTag t = make_tag(std::move(type), std::move(id), data, std::move(name));
  std::size_t cursor = 0;
  const ByteVec head = testing::tag_header_bytes(t, 0, 0);
  return LooseTag{*tag_header_parse(head, cursor), t.data};
}

TagArchive loose_archive(std::vector<LooseTag> tags, std::string_view name = "loose") {
  auto archive = loose_archive_build(name, std::move(tags));
  if (!archive) throw std::runtime_error(archive.error().to_string());
  return std::move(*archive);
}

// A copy of the entry whose range is moved, for reading ranges the tables would not hold.
TagEntry with_range(const TagEntry& entry, std::uint32_t offset, std::uint32_t size) {
  TagEntry copy = entry;
  copy.data_offset = offset;
  copy.data_size = size;
  return copy;
}

TEST(ArchiveLookup, TheFirstRowOfAKeyWinsAndClassListsKeepAll) {
  MonolithBuilder builder;
  for (int row = 0; row < 9; ++row) {
    const bool twin = row == 3 || row == 7;
    builder.tag(make_tag(twin ? "mesh" : "unit", twin ? "dupe" : "u00" + std::to_string(row), "row" + std::to_string(row)));
  }
  const TagArchive archive = open_bytes(builder.bytes());
  EXPECT_EQ(archive.origin(), ArchiveOrigin::Monolith);
  const TagEntry* found = archive_find_entry(archive, kMeshClass, FourCC("dupe"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->position, 3u);
  EXPECT_EQ(read_key(archive, kMeshClass, FourCC("dupe")), "row3");
  EXPECT_EQ(read_key(archive, kUnit, FourCC("u008")), "row8");
  EXPECT_EQ(archive_find_entry(archive, kUnit, FourCC("dupe")), nullptr);
  EXPECT_EQ(archive_find_entry(archive, kMeshClass, FourCC("u001")), nullptr);
  const auto meshes = archive_entries_of_type(archive, kMeshClass);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0]->position, 3u);
  EXPECT_EQ(meshes[1]->position, 7u);
  EXPECT_EQ(archive_entries_of_type(archive, kUnit).size(), 7u);
}

TEST(ArchiveLookup, ManyKeysAreAllFound) {
  std::vector<LooseTag> tags;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    LooseTag tag = loose("unit", "", "");
    tag.header.tag_id = FourCC::from_be(i * 2654435761u);
    tag.data = {static_cast<std::uint8_t>(i)};
    tags.push_back(std::move(tag));
  }
  const TagArchive archive = loose_archive(std::move(tags));
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const TagEntry* entry = archive_find_entry(archive, kUnit, FourCC::from_be(i * 2654435761u));
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->position, i);
  }
  EXPECT_EQ(archive_find_entry(archive, kUnit, FourCC::from_be(1)), nullptr);
  EXPECT_EQ(archive_find_entry(loose_archive({}), kUnit, FourCC::from_be(0)), nullptr);
}

TEST(ArchiveLookup, ByNamePrefersExactBytesThenAsciiCase) {
  const TagArchive archive = loose_archive({
      loose("stli", "s001", "1", "Menu Text"),
      loose("stli", "s002", "2", "menu text"),
      loose("font", "f001", "3", "Title"),
      loose("stli", "s003", "4", "\x83t\x8E"),  // Mac Roman: capital and small e-acute
      loose("stli", "s004", "5", "Title"),
  });
  auto name_of = [&](FourCC type, std::string_view name) {
    const TagEntry* e = archive_find_entry_by_name(archive, type, name);
    return e != nullptr ? fourcc_str(e->tag_id) : std::string_view("none");
  };
  EXPECT_EQ(name_of(FourCC("stli"), "menu text"), "s002");
  EXPECT_EQ(name_of(FourCC("stli"), "Menu Text"), "s001");
  EXPECT_EQ(name_of(FourCC("stli"), "MENU TEXT"), "s001");
  EXPECT_EQ(name_of(FourCC("stli"), "title"), "s004");
  EXPECT_EQ(name_of(FourCC("font"), "TITLE"), "f001");
  EXPECT_EQ(name_of(FourCC("stli"), "Menu Tex"), "none");
  EXPECT_EQ(name_of(FourCC("stli"), "\u00C9t\u00E9"), "s003");
  EXPECT_EQ(name_of(FourCC("stli"), "\u00E9t\u00E9"), "none");
}

TEST(ArchiveLookup, LinkedEntriesMatchTheLinkOrTheirOwnId) {
  std::vector<LooseTag> tags = {loose("d256", "aaaa", "1"), loose("d256", "bbbb", "2"), loose("d256", "coll", "3"),
                                loose("d256", "cccc", "4"), loose(".256", "coll", "5")};
  tags[0].header.link_id = FourCC("coll").be();
  tags[1].header.link_id = FourCC("othr").be();
  tags[2].header.link_id = 0;
  tags[3].header.link_id = FourCC("coll").be();
  const TagArchive archive = loose_archive(std::move(tags));
  const auto linked = archive_entries_linked(archive, FourCC("d256"), FourCC("coll"));
  ASSERT_EQ(linked.size(), 3u);
  EXPECT_EQ(linked[0]->tag_id, FourCC("aaaa"));
  EXPECT_EQ(linked[1]->tag_id, FourCC("coll"));
  EXPECT_EQ(linked[2]->tag_id, FourCC("cccc"));
}

TEST(ArchiveRead, MemoryRangesNameStartAndEnd) {
  const TagArchive archive = loose_archive({loose("mesh", "m001", "0123456789", "ten")});
  const TagEntry& entry = archive.entries()[0];
  EXPECT_EQ(archive.source().kind(), TagSource::Kind::Memory);
  EXPECT_EQ(text_of(tag_source_read(archive, with_range(entry, 4, 6))), "456789");
  EXPECT_EQ(error_text(tag_source_read(archive, with_range(entry, 4, 7))),
            "Tag parsing error: tag 'ten' range [4..11] exceeds archive size 10");
  EXPECT_EQ(error_text(tag_source_read(archive, with_range(entry, 0xFFFFFFFF, 0xFFFFFFFF))),
            "Tag parsing error: tag 'ten' range [4294967295..8589934590] exceeds archive size 10");
  EXPECT_EQ(text_of(tag_source_read(archive, with_range(entry, 0xFFFFFFFF, 0))), "");
}

TEST(ArchiveRead, FileRangesNameStartAndLengthAgainstTheLengthAtOpen) {
  testing::TempDir dir;
  const common::DiskFileAccess disk(dir.path().string());
  const ByteVec bytes = MonolithBuilder().tag(make_tag("mesh", "m001", "abcdef", "map")).bytes();
  dir.write("a.tag", bytes);
  const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());

  auto reader = monolith_archive_open(disk, "a.tag");
  auto on_demand = archive_open_on_demand(disk, "a.tag");
  ASSERT_TRUE(reader && on_demand);
  EXPECT_EQ(reader->source().kind(), TagSource::Kind::Reader);
  EXPECT_EQ(on_demand->source().kind(), TagSource::Kind::Provider);
  EXPECT_EQ(on_demand->source().path(), "a.tag");
  // The file grows after opening: the ranges are still judged against the old length.
  ByteVec grown = bytes;
  grown.resize(bytes.size() + 100, 'z');
  dir.write("a.tag", grown);
  for (const TagArchive* archive : {&*reader, &*on_demand}) {
    EXPECT_EQ(archive->total_size(), size);
    const TagEntry& entry = archive->entries()[0];
    EXPECT_EQ(text_of(read_tag_bytes(*archive, entry)), "abcdef");
    EXPECT_EQ(text_of(tag_source_read(*archive, with_range(entry, size - 2, 2))), "ef");
    EXPECT_EQ(error_text(tag_source_read(*archive, with_range(entry, size - 2, 3))),
              fmt::format("Tag parsing error: tag 'map' range [{}..+3] exceeds archive size {}", size - 2, size));
  }
}

TEST(ArchiveRead, AZeroSizeReadNeverTouchesTheSource) {
  testing::TempDir dir;
  const common::DiskFileAccess disk(dir.path().string());
  dir.write("a.tag", MonolithBuilder().tag(make_tag("mesh", "m001", "abc", "map")).tag(make_tag("mesh", "m002", "")).bytes());
  auto archive = archive_open_on_demand(disk, "a.tag");
  ASSERT_TRUE(archive);
  std::filesystem::remove(dir / "a.tag");
  EXPECT_EQ(text_of(read_tag_bytes(*archive, with_range(archive->entries()[1], 0xFFFFFF00, 0))), "");
  EXPECT_EQ(error_text(read_tag_bytes(*archive, archive->entries()[0])),
            "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(archive_open_on_demand(disk, "a.tag").error().to_string(),
            "I/O error: No such file or directory (os error 2)");
}

TEST(ArchiveRead, EntryLoadReadsAPrefix) {
  const TagArchive archive = loose_archive({loose("mesh", "m300", std::string(300, 'a')),
                                            loose("mesh", "m5k", std::string(5000, 'b'))});
  struct Case {
    std::size_t entry;
    std::uint64_t limit;
    std::size_t size;
  };
  const Case cases[] = {{0, 1024, 300}, {1, 1024, 1024}, {1, 0, 0}, {1, 0x1'0000'0000ull, 5000}, {0, 299, 299}};
  for (const Case& c : cases) {
    auto bytes = tag_entry_load(archive, archive.entries()[c.entry], c.limit);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), c.size) << c.limit;
  }
  // A prefix is judged as its own range.
  const TagEntry past = with_range(archive.entries()[1], 5295, 5000);
  EXPECT_EQ(error_text(tag_entry_load(archive, past, 10)),
            "Tag parsing error: tag 'mesh:m5k' range [5295..5305] exceeds archive size 5300");
}

TEST(LooseArchive, PayloadLimits) {
  struct Case {
    std::vector<std::uint64_t> sizes;
    std::string result;
  };
  const std::vector<Case> cases = {
      {{}, "0"},
      {{2147483647}, "2147483647"},
      {{2147483647, 0}, "2147483647"},
      {{2147483648}, "Tag parsing error: monolith archive too large: 2147483648 bytes"},
      {{1073741824, 1073741824}, "Tag parsing error: monolith archive too large: 2147483648 bytes"},
      {{~std::uint64_t{0}, 1}, "Tag parsing error: monolith tag payload size overflow"},
      {std::vector<std::uint64_t>(65535, 0), "0"},
      {std::vector<std::uint64_t>(65536, 0), "Tag parsing error: too many tags: 65536"},
  };
  for (const Case& c : cases) {
    const auto payload = loose_archive_payload(c.sizes);
    EXPECT_EQ(payload ? std::to_string(*payload) : payload.error().to_string(), c.result);
  }
  std::vector<LooseTag> many(65536);
  EXPECT_EQ(loose_archive_build("x", std::move(many)).error().to_string(), "Tag parsing error: too many tags: 65536");
}

TEST(LooseArchive, DataIsJoinedInOrderUnderASynthesizedHeader) {
  LooseTag first = loose("mesh", "m001", "0123456789", "ten");
  first.header.game_code = FourCC("dng2");
  first.header.data_offset = 999;
  first.header.byte_3 = 4;
  const TagArchive archive = loose_archive(
      {first, loose("unit", "u001", ""), loose("unit", "u002", "abcde")}, "a folder label that is rather long");
  ASSERT_EQ(archive.entries().size(), 3u);
  const std::uint32_t offsets[] = {0, 10, 10};
  const std::uint32_t sizes[] = {10, 0, 5};
  for (std::size_t k = 0; k < 3; ++k) {
    const TagEntry& e = archive.entries()[k];
    EXPECT_EQ(e.position, k);
    EXPECT_EQ(e.data_offset, offsets[k]);
    EXPECT_EQ(e.data_size, sizes[k]);
    EXPECT_EQ(e.header.game_code, FourCC("gld2"));
    EXPECT_EQ(e.file_index, 0u);
  }
  EXPECT_EQ(archive.entries()[0].header.byte_3, 4);
  EXPECT_EQ(archive.entries()[0].name, "ten");
  EXPECT_EQ(read_key(archive, FourCC("unit"), FourCC("u002")), "abcde");
  EXPECT_EQ(archive.total_size(), 15u);
  EXPECT_EQ(archive.origin(), ArchiveOrigin::Monolith);
  const ArchiveHeader& h = archive.header();
  EXPECT_EQ(archive_name_text(h), std::string("a folder label that is rather long").substr(0, 31));
  EXPECT_EQ(h.archive_size, 15u);
  EXPECT_EQ(h.game_code, FourCC("dng2"));
  EXPECT_EQ(h.tag_count, 3);
  EXPECT_EQ(h.archive_type, 0);

  const TagArchive empty = loose_archive({});
  EXPECT_TRUE(empty.entries().empty());
  EXPECT_EQ(empty.header().archive_size, 0u);
}

TEST(LooseArchive, FirstGameTagsKeepTheirRowFields) {
  testing::TestTag unit = make_tag("unit", "u001", "", "archer");
  unit.version = 12;
  unit.link_id = 99;
  auto header = kel_tag_header_parse(testing::kel_tag_header_bytes(unit, 5000, 5000));
  ASSERT_TRUE(header);
  const TagArchive archive = kel_loose_archive_build("Local", {{*header, bytes_of("xyz")}, {*header, bytes_of("12")}});
  EXPECT_EQ(archive.origin(), ArchiveOrigin::KelLoose);
  EXPECT_EQ(archive.header().game_code, FourCC("gald"));
  EXPECT_EQ(archive.header().tag_count, 2);
  EXPECT_EQ(archive.header().archive_size, 5u);
  const TagEntry& second = archive.entries()[1];
  EXPECT_EQ(second.name, "archer");
  EXPECT_EQ(second.data_offset, 3u);
  EXPECT_EQ(second.header.version, 12);
  EXPECT_EQ(second.header.link_id, 99u);
  EXPECT_EQ(second.header.game_code, FourCC("gald"));
  // Both rows share a key: the first wins.
  EXPECT_EQ(read_key(archive, kUnit, FourCC("u001")), "xyz");
  EXPECT_EQ(text_of(read_tag_bytes(archive, second)), "12");
}

// M holds K, L and N; A holds K and L; B holds K. A carries one loose file of its own.
class OverlayTest : public ::testing::Test {
 protected:
  static TagArchive base() {
    return open_bytes(MonolithBuilder()
                          .tag(make_tag("mesh", "kkkk", "K from M"))
                          .tag(make_tag("mesh", "llll", "L from M"))
                          .tag(make_tag("mesh", "nnnn", "N from M"))
                          .bytes());
  }
  static TagArchive archive_a() {
    TagArchive a = open_bytes(GorBuilder().tag(make_tag("mesh", "kkkk", "K from A")).tag(make_tag("mesh", "llll", "L from A")).bytes());
    TagArchive nested = loose_archive({loose("unit", "nest", "nested unit")});
    return archive_overlay(std::move(a), [&] {
      std::vector<TagArchive> v;
      v.push_back(std::move(nested));
      return v;
    }());
  }
  static TagArchive archive_b() { return loose_archive({loose("mesh", "kkkk", "K from B"), loose("mesh", "kkkk", "K twice in B")}); }
};

TEST_F(OverlayTest, LaterArchivesOverrideEarlierOnesAndTheBase) {
  std::vector<TagArchive> others;
  others.push_back(archive_a());
  others.push_back(archive_b());
  const TagArchive merged = archive_overlay(base(), std::move(others));
  EXPECT_EQ(read_key(merged, kMeshClass, FourCC("kkkk")), "K from B");
  EXPECT_EQ(read_key(merged, kMeshClass, FourCC("llll")), "L from A");
  EXPECT_EQ(read_key(merged, kMeshClass, FourCC("nnnn")), "N from M");
  EXPECT_EQ(read_key(merged, kUnit, FourCC("nest")), "nested unit");

  // Extra files: A (number 1), A's nested file (2), B (3).
  ASSERT_EQ(merged.extra_files().size(), 3u);
  EXPECT_TRUE(merged.extra_files()[0].extra_files().empty());
  EXPECT_EQ(merged.extra_files()[0].origin(), ArchiveOrigin::Gor);
  // B's entries first (both rows of its key pass), then A's that B lacks (A's own overlay put
  // its nested file's entry first), then M's.
  std::vector<std::pair<std::string, std::uint32_t>> rows;
  for (const TagEntry& e : merged.entries()) rows.emplace_back(std::string(fourcc_str(e.tag_id)), e.file_index);
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"kkkk", 3}, {"kkkk", 3}, {"nest", 2}, {"llll", 1}, {"nnnn", 0}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(text_of(read_tag_bytes(merged, merged.entries()[1])), "K twice in B");
  EXPECT_EQ(merged.header(), base().header());
  EXPECT_EQ(merged.origin(), ArchiveOrigin::Monolith);
}

TEST_F(OverlayTest, FileIndexesAreBoundedByTheExtraFiles) {
  std::vector<TagArchive> others;
  others.push_back(archive_a());
  const TagArchive merged = archive_overlay(base(), std::move(others));
  ASSERT_EQ(merged.extra_files().size(), 2u);
  TagEntry entry = *archive_find_entry(merged, kUnit, FourCC("nest"));
  EXPECT_EQ(entry.file_index, 2u);
  EXPECT_EQ(text_of(read_tag_bytes(merged, entry)), "nested unit");
  entry.file_index = 3;
  entry.name = "nest tag";
  EXPECT_EQ(error_text(read_tag_bytes(merged, entry)), "Tag parsing error: tag 'nest tag': no file 3");
  EXPECT_EQ(error_text(tag_entry_load(merged, entry, 4)), "Tag parsing error: tag 'nest tag': no file 3");
}

TEST_F(OverlayTest, AnEmptyListKeepsTheBase) {
  const TagArchive merged = archive_overlay(base(), {});
  EXPECT_EQ(merged.entries(), base().entries());
  EXPECT_TRUE(merged.extra_files().empty());
  EXPECT_EQ(read_key(merged, kMeshClass, FourCC("nnnn")), "N from M");
}

TEST_F(OverlayTest, NumbersCountEachArchivesNestedFiles) {
  std::vector<TagArchive> others;
  others.push_back(archive_a());  // number 2 after the base's own extra file, its nested file 3
  others.push_back(archive_b());  // number 4
  std::vector<TagArchive> base_extra;
  base_extra.push_back(loose_archive({loose("mesh", "base", "base extra")}));
  TagArchive with_extra = archive_overlay(base(), std::move(base_extra));
  const TagArchive merged = archive_overlay(std::move(with_extra), std::move(others));
  EXPECT_EQ(archive_find_entry(merged, kMeshClass, FourCC("kkkk"))->file_index, 4u);
  EXPECT_EQ(archive_find_entry(merged, kMeshClass, FourCC("llll"))->file_index, 2u);
  EXPECT_EQ(archive_find_entry(merged, kUnit, FourCC("nest"))->file_index, 3u);
  EXPECT_EQ(archive_find_entry(merged, kMeshClass, FourCC("base"))->file_index, 1u);
  EXPECT_EQ(read_key(merged, kMeshClass, FourCC("base")), "base extra");
  EXPECT_EQ(read_key(merged, kUnit, FourCC("nest")), "nested unit");
}

// A stream whose reads fail once told to: with an error, or by throwing as a failing device
// driver might.
enum class Failure { None, Error, Throw };
class FailingStream final : public ReadSeek {
 public:
  FailingStream(ByteVec bytes, const std::atomic<Failure>& failure) : inner_(std::move(bytes)), failure_(failure) {}
  std::expected<std::size_t, common::IoError> read(std::span<std::uint8_t> out) override {
    if (failure_ == Failure::Throw) throw std::runtime_error("device gone");
    if (failure_ == Failure::Error) return std::unexpected(common::IoError::from_os(EIO));
    return inner_.read(out);
  }
  std::expected<std::uint64_t, common::IoError> seek(common::SeekFrom from, std::int64_t offset) override {
    return inner_.seek(from, offset);
  }

 private:
  common::MemoryReadSeek inner_;
  const std::atomic<Failure>& failure_;
};

class ReaderLock : public ::testing::Test {
 protected:
  ReaderLock() {
    auto opened = archive_from_reader(std::make_unique<FailingStream>(bytes, failure));
    if (!opened) throw std::runtime_error(opened.error().to_string());
    archive.emplace(std::move(*opened));
  }
  const ByteVec bytes = MonolithBuilder().tag(make_tag("mesh", "m001", "abc", "map")).tag(make_tag("mesh", "m002", "")).bytes();
  std::atomic<Failure> failure = Failure::None;
  std::optional<TagArchive> archive;
};

TEST_F(ReaderLock, AFailureWhileLockedPoisonsEveryLaterRead) {
  const TagEntry& entry = archive->entries()[0];
  EXPECT_EQ(text_of(read_tag_bytes(*archive, entry)), "abc");
  failure = Failure::Throw;
  EXPECT_EQ(error_text(read_tag_bytes(*archive, entry)), "I/O error: device gone");
  failure = Failure::None;
  const std::string poisoned =
      "Tag parsing error: failed to lock archive reader: poisoned lock: another task failed inside";
  EXPECT_EQ(error_text(read_tag_bytes(*archive, entry)), poisoned);
  EXPECT_EQ(error_text(tag_entry_load(*archive, entry, 1)), poisoned);
  // The range is judged before the lock, and an empty tag needs no lock.
  EXPECT_EQ(error_text(tag_source_read(*archive, with_range(entry, 0, 100000))),
            fmt::format("Tag parsing error: tag 'map' range [0..+100000] exceeds archive size {}", bytes.size()));
  EXPECT_EQ(text_of(read_tag_bytes(*archive, archive->entries()[1])), "");
}

TEST_F(ReaderLock, ReturnedFailuresLeaveTheArchiveUsable) {
  const TagEntry& entry = archive->entries()[0];
  failure = Failure::Error;
  EXPECT_EQ(error_text(read_tag_bytes(*archive, entry)), "I/O error: Input/output error (os error 5)");
  failure = Failure::None;
  EXPECT_EQ(text_of(read_tag_bytes(*archive, entry)), "abc");
}

TEST(ReaderThreads, ManyThreadsReadOneStream) {
  testing::TempDir dir;
  MonolithBuilder builder;
  for (int i = 0; i < 64; ++i) builder.tag(make_tag("unit", fmt::format("u{:03}", i), std::string(100 + i, static_cast<char>('A' + i % 26))));
  dir.write("set.tag", builder.bytes());
  const common::DiskFileAccess disk(dir.path().string());
  auto archive = monolith_archive_open(disk, "set.tag");
  ASSERT_TRUE(archive);
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (int i = (t * 7) % 64, n = 0; n < 64; i = (i + 1) % 64, ++n) {
          const TagEntry& entry = archive->entries()[static_cast<std::size_t>(i)];
          auto bytes = read_tag_bytes(*archive, entry);
          if (!bytes || *bytes != ByteVec(static_cast<std::size_t>(100 + i), static_cast<std::uint8_t>('A' + i % 26))) ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(ArchiveOpen, OpenersAcceptBothFormatsAndReportOpenFailures) {
  testing::TempDir dir;
  const common::DiskFileAccess disk(dir.path().string());
  dir.write("TAGS.GOR", GorBuilder().tag(make_tag("mesh", "m001", "gor data")).bytes());
  dir.write("bad", ByteVec(200, 7));
  auto gor = monolith_archive_open(disk, "TAGS.GOR");
  ASSERT_TRUE(gor);
  EXPECT_EQ(gor->origin(), ArchiveOrigin::Gor);
  EXPECT_EQ(read_key(*gor, kMeshClass, FourCC("m001")), "gor data");
  auto on_demand = archive_open_on_demand(disk, "TAGS.GOR");
  ASSERT_TRUE(on_demand);
  EXPECT_EQ(read_key(*on_demand, kMeshClass, FourCC("m001")), "gor data");
  EXPECT_EQ(monolith_archive_open(disk, "missing").error().to_string(),
            "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(monolith_archive_open(disk, "bad").error().to_string(),
            "Invalid magic identifier: expected dng2 or gld2, found \\x07\\x07\\x07\\x07");
}

}  // namespace
}  // namespace tamarack::tag
