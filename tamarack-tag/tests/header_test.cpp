#include "tamarack/tag/header.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "archive_fixtures.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using testing::ByteBuilder;

TEST(NameText, FieldsStopAtTheFirstZeroAndDecodeMacRoman) {
  std::array<std::uint8_t, 32> full{};
  full.fill('a');
  EXPECT_EQ(tag_name_text(full), std::string(32, 'a'));
  std::array<std::uint8_t, 32> empty{};
  empty[1] = 'x';
  EXPECT_EQ(tag_name_text(empty), "");
  std::array<std::uint8_t, 32> euro{'1', 0xDB, 0, 'z'};
  EXPECT_EQ(tag_name_text(euro), "1\u20AC");

  ArchiveHeader header;
  header.name.fill('n');
  header.description[0] = 0x8A;  // a-umlaut
  EXPECT_EQ(archive_name_text(header), std::string(32, 'n'));
  EXPECT_EQ(archive_description_text(header), "\u00E4");
}

// The in-place decoding of name fields must give tag_name_text's text for every field.
TEST(TagNames, FieldsDecodeAsTheirText) {
  const auto field = [](std::string_view bytes) {
    std::array<std::uint8_t, 32> out{};
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 32), out.begin());
    return out;
  };
  const std::array<std::uint8_t, 32> cases[] = {
      field(""),
      field("archer"),
      field(std::string(31, 'b')),                       // the longest name held in place
      field(std::string(32, 'c')),                       // no zero byte: 32 bytes of text
      field(std::string("ab\0\x80\xFFzz", 7)),           // bytes after the first zero are not text
      field(std::string(7, 'd') + "\x8A" + "e"),         // a Mac OS Roman letter in the first word
      field(std::string(30, 'f') + "\xD0"),              // one at the end of the longest in-place name
      field(std::string(32, '\xD0')),                    // 32 en dashes: 96 bytes of UTF-8
      field(std::string(24, 'g') + "\x7F\x01"),          // control bytes below 0x80 are ASCII
  };
  for (const auto& c : cases) {
    const TagName name = TagName(c);
    EXPECT_EQ(name, tag_name_text(c));
    EXPECT_EQ(name.size(), tag_name_text(c).size());
  }
  // Every zero position and high byte placement the word-wise scan handles, against the plain rule.
  std::uint32_t state = 7;
  for (int round = 0; round < 2000; ++round) {
    std::array<std::uint8_t, 32> bytes{};
    for (auto& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(0x20 + (state >> 25));  // 0x20 to 0x9F
    }
    state = state * 1664525u + 1013904223u;
    if (state % 4 != 0) bytes[(state >> 8) % 32] = 0;
    EXPECT_EQ(TagName(bytes), tag_name_text(bytes));
  }
}

TEST(TagNames, CopiesAndMovesKeepTheText) {
  for (const std::string& text : {std::string("short"), std::string(31, 's'), std::string(70, 'l')}) {
    TagName name(text);
    EXPECT_EQ(name.view(), text);
    TagName copy = name;
    EXPECT_EQ(copy, name);
    TagName moved = std::move(copy);
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from name is empty
    TagName assigned("x");
    assigned = moved;
    EXPECT_EQ(assigned, text);
    assigned = TagName(std::string(40, 'y'));
    EXPECT_EQ(assigned, std::string(40, 'y'));
    assigned = assigned;
    EXPECT_EQ(assigned.str(), std::string(40, 'y'));
    EXPECT_EQ(fmt::format("<{}>", name), "<" + text + ">");
  }
}

TEST(TagHeader, FieldsComeFromTheirOffsets) {
  const ByteVec row = ByteBuilder()
                          .u16(0x0102)
                          .u8(3)
                          .u8(4)
                          .field("row name", 32)
                          .text("mesh")
                          .text("m001")
                          .i32(200)
                          .i32(-5)
                          .u32(0x0A0B0C0D)
                          .u16(7)
                          .u8(8)
                          .u8(9)
                          .text("gld2")
                          .bytes();
  std::size_t cursor = 0;
  auto parsed = tag_header_parse(row, cursor);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(cursor, 64u);
  EXPECT_EQ(parsed->word_0, 0x0102);
  EXPECT_EQ(parsed->byte_2, 3);
  EXPECT_EQ(parsed->byte_3, 4);
  EXPECT_EQ(tag_name_text(parsed->name), "row name");
  EXPECT_EQ(parsed->tag_type, FourCC("mesh"));
  EXPECT_EQ(parsed->tag_id, FourCC("m001"));
  EXPECT_EQ(parsed->data_offset, 200);
  EXPECT_EQ(parsed->data_size, -5);
  EXPECT_EQ(parsed->link_id, 0x0A0B0C0Du);
  EXPECT_EQ(parsed->version, 7);
  EXPECT_EQ(parsed->byte_58, 8);
  EXPECT_EQ(parsed->byte_59, 9);
  EXPECT_EQ(parsed->game_code, FourCC("gld2"));

  common::MemoryReadSeek stream(row);
  auto read = tag_header_read(stream);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, *parsed);
}

TEST(TagHeader, ParseOfAShortRemainderFailsAndMovesToTheEnd) {
  const ByteVec two_rows_less_one(127, 0);
  std::size_t cursor = 0;
  ASSERT_TRUE(tag_header_parse(two_rows_less_one, cursor));
  auto second = tag_header_parse(two_rows_less_one, cursor);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().to_string(), "I/O error: failed to fill whole buffer");
  EXPECT_EQ(cursor, 127u);

  common::MemoryReadSeek stream(ByteVec(63, 0));
  EXPECT_EQ(tag_header_read(stream).error().to_string(), "I/O error: failed to fill whole buffer");
}

TEST(KelTagHeader, ParsesFieldsAndChecksLengthAndSignature) {
  testing::TestTag tag = fixtures::make_tag("unit", "u001", "", "archer");
  tag.version = 0x1234;
  tag.link_id = 77;
  const ByteVec row = testing::kel_tag_header_bytes(tag, 300, 40);
  auto parsed = kel_tag_header_parse(row);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->name, "archer");
  EXPECT_EQ(parsed->raw_name[0], 'a');
  EXPECT_EQ(parsed->tag_type, FourCC("unit"));
  EXPECT_EQ(parsed->tag_id, FourCC("u001"));
  EXPECT_EQ(parsed->data_offset, 300u);
  EXPECT_EQ(parsed->data_size, 40u);
  EXPECT_EQ(parsed->word_56, 77u);
  EXPECT_EQ(parsed->words, (std::array<std::uint16_t, 4>{1, 0x1234, 3, 4}));

  const TagHeader header = tag_header_from_kel(*parsed, 9, 10);
  EXPECT_EQ(header.version, 0x1234);
  EXPECT_EQ(header.link_id, 77u);
  EXPECT_EQ(header.game_code, FourCC("gald"));
  EXPECT_EQ(header.data_offset, 9);
  EXPECT_EQ(header.data_size, 10);

  EXPECT_EQ(kel_tag_header_parse(std::span(row).first(63)).error().to_string(),
            "Tag parsing error: KEL tag header needs 64 bytes, got 63");
  ByteVec bad = testing::kel_tag_header_bytes(tag, 0, 0, "ga\xffX");
  EXPECT_EQ(kel_tag_header_parse(bad).error().to_string(),
            "Invalid magic identifier: expected gald, found ga\uFFFDX");
}

TEST(ArchiveHeader, ReadsFromStreamsAndFiles) {
  const ByteVec bytes = testing::MonolithBuilder().archive_type(6).version(0xFFFF).name("Pack").description("a pack")
                            .checksum(0xDEADBEEF).bytes();
  common::MemoryReadSeek stream(bytes);
  auto header = read_tag_archive_header(stream);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->archive_type, 6);
  EXPECT_EQ(header->version, 0xFFFF);
  EXPECT_EQ(archive_name_text(*header), "Pack");
  EXPECT_EQ(archive_description_text(*header), "a pack");
  EXPECT_EQ(header->checksum, 0xDEADBEEFu);
  EXPECT_EQ(header->archive_size, 128u);
  EXPECT_EQ(header->game_code, FourCC("dng2"));

  testing::TempDir dir;
  const auto path = dir.write("plugin", bytes);
  auto from_file = read_tag_archive_header_file(path.string());
  ASSERT_TRUE(from_file);
  EXPECT_EQ(*from_file, *header);
  EXPECT_EQ(read_tag_archive_header_file((dir / "absent").string()).error().to_string(),
            "I/O error: No such file or directory (os error 2)");
  const auto short_path = dir.write("short", std::span(bytes).first(127));
  EXPECT_EQ(read_tag_archive_header_file(short_path.string()).error().to_string(),
            "I/O error: failed to fill whole buffer");
}

}  // namespace
}  // namespace tamarack::tag
