#include "tamarack/tag/archive_tables.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "archive_fixtures.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using fixtures::make_tag;
using fixtures::tables_of;
using testing::ByteBuilder;
using testing::GorBuilder;
using testing::MonolithBuilder;

std::string error_of(const CommonResult<ArchiveTables>& tables) {
  return tables ? std::string("(no error)") : tables.error().to_string();
}

TEST(MonolithTables, EntryTagsAndRowsAreReadInOrder) {
  testing::TestTag linked = make_tag("d256", "d001", "xyz", "detail");
  linked.link_id = FourCC(".256").be();
  linked.version = 3;
  linked.byte_3 = 9;
  const ByteVec bytes = MonolithBuilder()
                            .entry_tag("m001", "First", "The first map")
                            .entry_tag("m002", "Second", "")
                            .entry_tag("m003", "Third", "")
                            .tag(make_tag("mesh", "m001", "hello", "map one"))
                            .tag(linked)
                            .bytes();
  auto tables = tables_of(bytes);
  ASSERT_TRUE(tables) << error_of(tables);
  EXPECT_EQ(tables->origin, ArchiveOrigin::Monolith);
  ASSERT_EQ(tables->entry_tags.size(), 3u);
  const EntryTag& first = tables->entry_tags[0];
  EXPECT_EQ(first.entry_id, FourCC("m001"));
  EXPECT_EQ(tag_name_text(first.name), "First");
  EXPECT_EQ(common::mac_roman_field(first.title, 64), "The first map");
  EXPECT_EQ(first.carried[3], 0x04);
  EXPECT_EQ(tables->entry_tags[2].entry_id, FourCC("m003"));

  ASSERT_EQ(tables->entries.size(), 2u);
  // The rows follow the three entry tags, so the data starts after 128 + 3 * 112 + 2 * 64.
  const std::uint32_t data_start = 128 + 3 * 112 + 2 * 64;
  const TagEntry& mesh = tables->entries[0];
  EXPECT_EQ(mesh.name, "map one");
  EXPECT_EQ(mesh.position, 0u);
  EXPECT_EQ(mesh.tag_type, FourCC("mesh"));
  EXPECT_EQ(mesh.tag_id, FourCC("m001"));
  EXPECT_EQ(mesh.data_offset, data_start);
  EXPECT_EQ(mesh.data_size, 5u);
  EXPECT_EQ(mesh.file_index, 0u);
  const TagEntry& detail = tables->entries[1];
  EXPECT_EQ(detail.position, 1u);
  EXPECT_EQ(detail.data_offset, data_start + 5);
  EXPECT_EQ(detail.header.link_id, FourCC(".256").be());
  EXPECT_EQ(detail.header.version, 3);
  EXPECT_EQ(detail.header.byte_3, 9);
  EXPECT_EQ(detail.header.byte_59, 0xFF);
  EXPECT_EQ(tables->header.tag_count, 2);
  EXPECT_EQ(tables->header.entry_tag_count, 3);
}

TEST(MonolithTables, BothGameCodesOpenAndAnEmptyTableIsNoError) {
  for (const char* code : {"dng2", "gld2"}) {
    auto tables = tables_of(MonolithBuilder().game_code(code).bytes());
    ASSERT_TRUE(tables) << code;
    EXPECT_TRUE(tables->entries.empty());
    EXPECT_TRUE(tables->entry_tags.empty());
  }
}

TEST(MonolithTables, RowRangesAreNotJudgedWhenTablesAreRead) {
  ByteVec bytes = MonolithBuilder().tag(make_tag("mesh", "m001", "abc")).bytes();
  ByteBuilder patched;
  patched.raw(bytes).set_u32(MonolithBuilder::row_offset(0, 0) + 44, 0x7FFFFFF0);
  auto tables = tables_of(patched.bytes());
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->entries[0].data_offset, 0x7FFFFFF0u);
}

// Rows are checked in order, and within a row the signature, then the offset, then the size.
TEST(MonolithTables, DamagedRowsGiveTheirErrors) {
  struct Damage {
    std::size_t row;
    std::size_t at;  // within the row
    std::uint32_t value;
  };
  struct Case {
    std::vector<Damage> damage;
    std::size_t keep;  // bytes kept from the start, 0 for all
    std::string error;
  };
  constexpr std::uint32_t kDng2 = 0x646E6732;
  const Case cases[] = {
      {{{0, 60, kDng2}}, 0, "Tag parsing error: Tag header 0 has invalid signature: expected 'gld2', got 'dng2'"},
      {{{1, 60, 0x00FF4142}}, 0, "Tag parsing error: Tag header 1 has invalid signature: expected 'gld2', got '\\x00\\xffAB'"},
      {{{1, 44, 0xFFFFFFFF}}, 0, "Tag parsing error: Tag header 1 has negative offset -1"},
      {{{1, 48, 0xFFFFFFFE}}, 0, "Tag parsing error: Tag header 1 has negative size -2"},
      {{{1, 44, 0x80000000}, {1, 48, 0xFFFFFFFF}, {1, 60, kDng2}}, 0,
       "Tag parsing error: Tag header 1 has invalid signature: expected 'gld2', got 'dng2'"},
      {{{1, 44, 0x80000000}, {1, 48, 0xFFFFFFFF}}, 0, "Tag parsing error: Tag header 1 has negative offset -2147483648"},
      {{{0, 48, 0xFFFFFFFF}, {1, 60, kDng2}}, 0, "Tag parsing error: Tag header 0 has negative size -1"},
      {{}, 128 + 64 + 10, "I/O error: failed to fill whole buffer"},
      {{{0, 60, kDng2}}, 128 + 64 + 10, "Tag parsing error: Tag header 0 has invalid signature: expected 'gld2', got 'dng2'"},
  };
  const ByteVec good = MonolithBuilder().tag(make_tag("mesh", "m001", "a")).tag(make_tag("mesh", "m002", "b")).bytes();
  for (const Case& c : cases) {
    ByteBuilder bytes;
    bytes.raw(good);
    for (const Damage& d : c.damage) bytes.set_u32(MonolithBuilder::row_offset(0, d.row) + d.at, d.value);
    ByteVec damaged = bytes.bytes();
    if (c.keep != 0) damaged.resize(c.keep);
    EXPECT_EQ(error_of(tables_of(damaged)), c.error);
  }
}

// A stream over bytes that hands out at most `chunk` bytes a read and fails with EIO once its
// position reaches `fail_at`.
class ChoppyStream final : public ReadSeek {
 public:
  ChoppyStream(ByteVec bytes, std::size_t chunk, std::size_t fail_at = SIZE_MAX)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_at_(fail_at) {}

  std::expected<std::size_t, common::IoError> read(std::span<std::uint8_t> out) override {
    if (position_ >= fail_at_) return std::unexpected(common::IoError::from_os(EIO));
    const std::size_t n = std::min({out.size(), chunk_, bytes_.size() - std::min(position_, bytes_.size()),
                                    fail_at_ - position_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, out.begin());
    position_ += n;
    return n;
  }
  std::expected<std::uint64_t, common::IoError> seek(common::SeekFrom from, std::int64_t offset) override {
    const std::int64_t base = from == common::SeekFrom::Start ? 0
                              : from == common::SeekFrom::End ? static_cast<std::int64_t>(bytes_.size())
                                                              : static_cast<std::int64_t>(position_);
    position_ = static_cast<std::size_t>(base + offset);
    return position_;
  }

 private:
  ByteVec bytes_;
  std::size_t chunk_;
  std::size_t fail_at_;
  std::size_t position_ = 0;
};

// Tables larger than the reader's 64 KiB block, read through streams that return odd-sized
// pieces: records that straddle blocks and reads come out whole, and a failure is reported at
// the record it cuts, after the checks of every whole record before it.
TEST(MonolithTables, LargeTablesReadAcrossBlocksAndShortReads) {
  constexpr std::size_t kRows = 2500;  // 3 x 112 + 2500 x 64 bytes: three blocks
  MonolithBuilder builder;
  builder.entry_tag("m001", "a", "b").entry_tag("m002", "c", "d").entry_tag("m003", "e", "f");
  for (std::size_t k = 0; k < kRows; ++k) {
    const std::string id = fmt::format("{:04}", k);
    builder.tag(make_tag("unit", id, "", fmt::format("row {} of a table that is long", k)));
  }
  const ByteVec good = builder.bytes();
  for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}, std::size_t{65536 - 64}}) {
    ChoppyStream stream(good, chunk);
    auto tables = archive_read_tables(stream);
    ASSERT_TRUE(tables) << error_of(tables);
    ASSERT_EQ(tables->entries.size(), kRows);
    EXPECT_EQ(tables->entry_tags[2].entry_id, FourCC("m003"));
    for (std::size_t k = 0; k < kRows; k += 97) {
      const TagEntry& entry = tables->entries[k];
      EXPECT_EQ(entry.name, fmt::format("row {} of a table that is long", k));
      EXPECT_EQ(entry.position, k);
      EXPECT_EQ(entry.tag_id, TagId::from_bytes(reinterpret_cast<const std::uint8_t*>(fmt::format("{:04}", k).data())));
    }
    // The table ends the reads: the stream stands at the start of the data.
    EXPECT_EQ(stream.position(), MonolithBuilder::row_offset(3, kRows));
  }

  // Row 1018 lies across the first block's end (336 + 1018 x 64 < 65536 < 336 + 1019 x 64).
  const std::size_t row_1018 = MonolithBuilder::row_offset(3, 1018);
  const std::size_t row_1100 = MonolithBuilder::row_offset(3, 1100);
  struct Case {
    std::size_t damaged_row;  // SIZE_MAX for none
    std::size_t keep;         // bytes kept
    std::size_t fail_at;      // where the stream fails
    std::string error;
  };
  const Case cases[] = {
      {SIZE_MAX, row_1018 + 20, SIZE_MAX, "I/O error: failed to fill whole buffer"},
      {1017, row_1018 + 20, SIZE_MAX, "Tag parsing error: Tag header 1017 has invalid signature: expected 'gld2', got 'dng2'"},
      {1018, row_1100, SIZE_MAX, "Tag parsing error: Tag header 1018 has invalid signature: expected 'gld2', got 'dng2'"},
      {SIZE_MAX, good.size(), row_1018 + 20, "I/O error: " + common::IoError::from_os(EIO).text()},
      {1017, good.size(), row_1018 + 20, "Tag parsing error: Tag header 1017 has invalid signature: expected 'gld2', got 'dng2'"},
      {1100, good.size(), row_1018 + 20, "I/O error: " + common::IoError::from_os(EIO).text()},
  };
  for (const Case& c : cases) {
    ByteBuilder bytes;
    bytes.raw(good);
    if (c.damaged_row != SIZE_MAX) bytes.set_u32(MonolithBuilder::row_offset(3, c.damaged_row) + 60, 0x646E6732);
    ByteVec damaged = bytes.bytes();
    damaged.resize(c.keep);
    ChoppyStream stream(std::move(damaged), 5000, c.fail_at);
    EXPECT_EQ(error_of(archive_read_tables(stream)), c.error) << c.damaged_row << " " << c.keep;
  }
}

TEST(MonolithTables, TruncatedEntryTagsFailWithTheStreamError) {
  ByteVec bytes = MonolithBuilder().entry_tag("m001", "a", "b").entry_tag("m002", "c", "d").bytes();
  bytes.resize(128 + 112 + 50);
  EXPECT_EQ(error_of(tables_of(bytes)), "I/O error: failed to fill whole buffer");
}

TEST(ArchiveProbe, NeitherKindGivesInvalidMagicOnlyWithAWholeHeader) {
  struct Case {
    ByteVec bytes;
    std::string error;
  };
  const Case cases[] = {
      {MonolithBuilder().game_code("abcd").bytes(), "Invalid magic identifier: expected dng2 or gld2, found abcd"},
      {MonolithBuilder().game_code(std::string("\x01gl\x7f", 4)).bytes(),
       "Invalid magic identifier: expected dng2 or gld2, found \\x01gl\\x7f"},
      {MonolithBuilder().game_code("DNG2").bytes(), "Invalid magic identifier: expected dng2 or gld2, found DNG2"},
      {ByteVec(127, 0), "I/O error: failed to fill whole buffer"},
      {ByteVec(10, 0), "I/O error: failed to fill whole buffer"},
      {ByteVec(), "I/O error: failed to fill whole buffer"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(tables_of(c.bytes)), c.error);
}

TEST(GorTables, RowsBecomeEntriesUnderASynthesizedHeader) {
  testing::TestTag unit = make_tag("unit", "u001", "unit data", "archer");
  unit.version = 5;
  unit.link_id = 0x11223344;
  const ByteVec bytes = GorBuilder()
                            .archive_type(2)
                            .version(7)
                            .name("TAGS.GOR")
                            .checksum(0xCAFEF00D)
                            .word_48(0x4242)
                            .tag(make_tag("mesh", "m001", "map"))
                            .tag(unit)
                            .bytes();
  auto tables = tables_of(bytes);
  ASSERT_TRUE(tables) << error_of(tables);
  EXPECT_EQ(tables->origin, ArchiveOrigin::Gor);
  EXPECT_TRUE(tables->entry_tags.empty());
  ASSERT_EQ(tables->entries.size(), 2u);
  const TagEntry& entry = tables->entries[1];
  EXPECT_EQ(entry.name, "archer");
  EXPECT_EQ(entry.position, 1u);
  EXPECT_EQ(entry.tag_type, FourCC("unit"));
  EXPECT_EQ(entry.data_offset, 128u + 3);
  EXPECT_EQ(entry.data_size, 9u);
  EXPECT_EQ(entry.header.version, 5);
  EXPECT_EQ(entry.header.link_id, 0x11223344u);
  EXPECT_EQ(entry.header.game_code, FourCC("gald"));
  EXPECT_EQ(entry.header.byte_59, 0);

  const ArchiveHeader& header = tables->header;
  EXPECT_EQ(archive_name_text(header), "TAGS.GOR");
  EXPECT_EQ(header.archive_type, 2);
  EXPECT_EQ(header.version, 7);
  EXPECT_EQ(header.checksum, 0xCAFEF00Du);
  EXPECT_EQ(header.word_108, 0x4242u);
  EXPECT_EQ(header.archive_size, 128u + 12);
  EXPECT_EQ(header.game_code, FourCC("gald"));
  EXPECT_EQ(header.tag_count, 2);
  EXPECT_EQ(header.entry_tag_count, 0);
}

TEST(GorTables, ANameIsCutTo31BytesOfItsText) {
  // 0xA5 is a bullet, three bytes in UTF-8: 11 of them make 33 bytes of text.
  const ByteVec bytes = GorBuilder().name(std::string(11, '\xA5')).bytes();
  auto tables = tables_of(bytes);
  ASSERT_TRUE(tables);
  const std::string cut(reinterpret_cast<const char*>(tables->header.name.data()), 32);
  std::string bullets;
  for (int i = 0; i < 10; ++i) bullets += "\u2022";
  EXPECT_EQ(cut.substr(0, 30), bullets);
  EXPECT_EQ(static_cast<unsigned char>(cut[30]), 0xE2);
  EXPECT_EQ(cut[31], '\0');
}

TEST(GorTables, AnEmptyGorOfSixtyFourBytesOpens) {
  const ByteVec bytes = ByteBuilder().u16(0).u16(0).field("EMPTY", 32).u32(0).u32(64).u16(0).u16(64).zeros(16).bytes();
  ASSERT_EQ(bytes.size(), 64u);
  auto tables = tables_of(bytes);
  ASSERT_TRUE(tables) << error_of(tables);
  EXPECT_EQ(tables->origin, ArchiveOrigin::Gor);
  EXPECT_TRUE(tables->entries.empty());
}

TEST(GorTables, TheLengthRuleDecidesWhatIsAGor) {
  const ByteVec good = GorBuilder().tag(make_tag("mesh", "m001", "abcd")).bytes();
  ASSERT_TRUE(tables_of(good));

  ByteVec longer = good;
  longer.push_back(0);
  // Not a .gor, and bytes 124-127 (the zero padding before its data) are no game code.
  EXPECT_EQ(error_of(tables_of(longer)), "Invalid magic identifier: expected dng2 or gld2, found \\x00\\x00\\x00\\x00");

  ByteBuilder row_size;
  row_size.raw(good).set_u16(46, 63);
  EXPECT_EQ(tables_of(row_size.bytes()).error().kind(), CommonError::Kind::InvalidMagic);

  // A table said to start inside the head is no table, even when the length would match.
  const ByteVec low = ByteBuilder().u16(0).u16(0).field("X", 32).u32(0).u32(0).u16(2).u16(64).pad_to(128).bytes();
  EXPECT_EQ(tables_of(low).error().kind(), CommonError::Kind::InvalidMagic);

  // Shorter than a whole archive header and not a .gor: the stream's error.
  ByteVec short_gor = ByteBuilder().u16(0).u16(0).field("X", 32).u32(0).u32(64).u16(1).u16(64).zeros(16).bytes();
  short_gor.resize(100);
  EXPECT_EQ(error_of(tables_of(short_gor)), "I/O error: failed to fill whole buffer");
}

TEST(GorTables, RowsOutsideTheDataAreaMeanALooseTagIndex) {
  const std::string error = "Tag parsing error: 'TAGS.GOR' indexes loose tags (tags/Local) and holds no tag data";
  const GorBuilder builder = GorBuilder().tag(make_tag("mesh", "m001", "abcd")).tag(make_tag("mesh", "m002", "ef"));
  const ByteVec good = builder.bytes();
  const std::size_t table = builder.table_offset();
  struct Case {
    std::size_t row;
    std::uint32_t offset, size;
    bool ok;
  };
  const Case cases[] = {
      {0, 64, 4, false},                                     // inside the 128-byte prefix
      {0, 127, 1, false},                                    //
      {1, static_cast<std::uint32_t>(table - 2), 2, true},   // ends exactly at the table
      {1, static_cast<std::uint32_t>(table - 2), 3, false},  // one past it
      {1, 0xFFFFFFFF, 2, false},                             // the end would overflow 32 bits
      {1, 128, 0, true},
  };
  for (const Case& c : cases) {
    ByteBuilder bytes;
    bytes.raw(good).set_u32(table + c.row * 64 + 48, c.offset).set_u32(table + c.row * 64 + 52, c.size);
    const auto tables = tables_of(bytes.bytes());
    EXPECT_EQ(tables.has_value(), c.ok) << c.offset << "+" << c.size;
    if (!c.ok) {
      EXPECT_EQ(error_of(tables), error);
    }
  }
}

TEST(GorTables, ARowWithoutItsSignatureFailsTheWholeRead) {
  const GorBuilder builder = GorBuilder().tag(make_tag("mesh", "m001", "abcd")).tag(make_tag("mesh", "m002", "ef"));
  ByteBuilder bytes;
  bytes.raw(builder.bytes()).set_u32(builder.table_offset() + 64 + 60, 0x47414C44);  // "GALD"
  EXPECT_EQ(error_of(tables_of(bytes.bytes())), "Invalid magic identifier: expected gald, found GALD");
}

TEST(GorProbe, ReportsTheHeadNameAndLength) {
  const ByteVec bytes = GorBuilder().name("ART\x8A").tag(make_tag("soun", "s001", "12345")).bytes();
  common::MemoryReadSeek stream(bytes);
  auto probe = gor_header_probe(stream);
  ASSERT_TRUE(probe && *probe);
  EXPECT_EQ((*probe)->name, "ART\u00E4");
  EXPECT_EQ((*probe)->length, bytes.size());
  EXPECT_EQ((*probe)->head.table_offset, 133u);
  EXPECT_EQ((*probe)->head.tag_count, 1);
  common::MemoryReadSeek tiny(ByteVec(63, 0));
  auto none = gor_header_probe(tiny);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// Every truncation and every single-bit flip of small archives of both kinds either opens or
// fails with one of the reader's errors; reading each tag of what opens never crashes either.
TEST(ArchiveFuzz, TruncatedAndFlippedArchivesFailCleanly) {
  const ByteVec samples[] = {
      MonolithBuilder()
          .entry_tag("m001", "map", "title")
          .tag(make_tag("mesh", "m001", "0123456789"))
          .tag(make_tag("unit", "u001", "abc"))
          .tag(make_tag("mesh", "m001", ""))
          .bytes(),
      GorBuilder().tag(make_tag("mesh", "m001", "0123456789")).tag(make_tag("unit", "u001", "abc")).bytes(),
  };
  std::size_t opened = 0;
  auto check = [&](const ByteVec& bytes) {
    auto archive = archive_from_reader(std::make_unique<common::MemoryReadSeek>(bytes));
    if (!archive) {
      const auto kind = archive.error().kind();
      EXPECT_TRUE(kind == CommonError::Kind::Io || kind == CommonError::Kind::InvalidMagic ||
                  kind == CommonError::Kind::TagParse);
      EXPECT_FALSE(archive.error().to_string().empty());
      return;
    }
    ++opened;
    for (const TagEntry& entry : archive->entries()) {
      auto read = read_tag_bytes(*archive, entry);
      if (read) {
        EXPECT_EQ(read->size(), entry.data_size);
      }
    }
  };
  for (const ByteVec& sample : samples) {
    for (std::size_t keep = 0; keep < sample.size(); ++keep) check(ByteVec(sample.begin(), sample.begin() + keep));
    for (std::size_t bit = 0; bit < sample.size() * 8; ++bit) {
      ByteVec flipped = sample;
      flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      check(flipped);
    }
  }
  EXPECT_GT(opened, 0u);
}

}  // namespace
}  // namespace tamarack::tag
