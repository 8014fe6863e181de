#include "tamarack/tag/stli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/string_list_builder.hpp"
#include "result_text.hpp"

namespace tamarack::tag {
namespace {

using testing::ByteBuilder;
using testing::string_list_tag;

std::vector<std::uint8_t> stli_bytes(std::string_view text) { return {text.begin(), text.end()}; }

ByteStringList lines_of(std::initializer_list<std::string_view> lines) {
  ByteStringList out;
  for (auto line : lines) out.push_back(stli_bytes(line));
  return out;
}

TEST(StringListDecode, OffsetTableOfEitherWidth) {
  for (int width : {2, 4}) {
    SCOPED_TRACE(width);
    const auto tag = string_list_tag({"Hello", "", "W\xA5rld", std::string_view("cut\0here", 8)}, width);
    EXPECT_EQ(string_list_decode(tag), (StringList{"Hello", "", "W\u2022rld", "cut"}));
  }
}

TEST(StringListDecode, InvalidTablesFallBackToTheSeparatorCut) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    StringList expected;
  };
  const Case cases[] = {
      // Width 2 reads 4096 (too many); width 4 reads 0x1000xxxx.
      {"count 4096", ByteBuilder().u16(4096).u16(6).text("ab\ncd").bytes(), {"\x10", "\x06" "ab", "cd"}},
      {"gap after the table", ByteBuilder().u16(1).u16(5).text("xab").bytes(), {"\x01", "\x05xab"}},
      {"offsets going down", ByteBuilder().u16(2).u16(6).u16(5).text("pq").bytes(), {"\x02", "\x06", "\x05pq"}},
      {"offset past the end", ByteBuilder().u16(2).u16(6).u16(9).text("pq").bytes(), {"\x02", "\x06", "\tpq"}},
      {"table past the end", ByteBuilder().u16(3).u16(8).bytes(), {"\x03", "\b"}},
      {"CR LF between", stli_bytes("a\r\nb"), {"a", "b"}},
      {"separators only", stli_bytes("\r\r"), {}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(string_list_decode(c.bytes), c.expected);
  }
}

TEST(StringListDecode, EqualOffsetsGiveEmptyStrings) {
  const auto tag = ByteBuilder().u16(3).u16(8).u16(8).u16(8).text("z").bytes();
  EXPECT_EQ(string_list_decode(tag), (StringList{"", "", "z"}));
}

TEST(StringListDecode, DamagedTagsNeverCrash) {
  const auto tag = string_list_tag({"one", "two", "three"});
  testing::for_each_corruption(tag, [](std::span<const std::uint8_t> bytes) {
    for (const auto& s : string_list_decode(bytes)) EXPECT_LE(s.size(), bytes.size() * 3);
  });
}

TEST(SplitStringListLines, DropsEmptyPieces) {
  EXPECT_EQ(split_string_list_lines(stli_bytes("a\n\nb")), lines_of({"a", "b"}));
  EXPECT_EQ(split_string_list_lines(stli_bytes(std::string_view("\0\r\nx\0", 5))), lines_of({"x"}));
  EXPECT_EQ(split_string_list_lines(stli_bytes(std::string_view("\0\n\r", 3))), ByteStringList{});
  EXPECT_EQ(string_list_split(stli_bytes("\xA5z\r")), lines_of({"\xA5z"}));
}

TEST(KelStringList, VersionOneSplitsAndOtherVersionsFail) {
  const common::TagId id("ab\x01" "d");
  auto v1 = kel_string_list_decode(id, 1, stli_bytes("x\ry\n"));
  ASSERT_TRUE(v1);
  EXPECT_EQ(*v1, lines_of({"x", "y"}));
  auto v2 = kel_string_list_decode(id, 2, stli_bytes("x"));
  EXPECT_EQ(result_text(v2), tag_parse_text("KEL stli 'ab\\x01d': version 2, the KEL 1.5 reader knows 1"));
}

TEST(DialogTextDecode, LineBreaksAndEscapes) {
  struct Case {
    std::string_view input;
    ByteStringList expected;
  };
  const Case cases[] = {
      {"a\n\nb", lines_of({"a", "b"})},
      {"a\r\rb", lines_of({"a", "", "b"})},
      {"a\r\nb", lines_of({"a", "b"})},
      {"a\n\rb", lines_of({"a", "", "b"})},
      {"x|ry", lines_of({"x\r\ny"})},
      {"\ra", lines_of({"", "a"})},
      {"a\r", lines_of({"a"})},
      {std::string_view("a\rb\0c\rd", 7), lines_of({"a", "b"})},
      {std::string_view("\0a", 2), {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(dialog_text_decode(stli_bytes(c.input)), c.expected);
  }
}

TEST(StringLineUnescape, OnlyTheBarRPairChanges) {
  EXPECT_EQ(string_line_unescape(stli_bytes("x|ry")), stli_bytes("x\r\ny"));
  // `||` is a pair of its own, so the r after it stays.
  EXPECT_EQ(string_line_unescape(stli_bytes("a||r|b")), stli_bytes("a||r|b"));
  EXPECT_EQ(string_line_unescape(stli_bytes("|r|r")), stli_bytes("\r\n\r\n"));
  EXPECT_EQ(string_line_unescape(stli_bytes("end|")), stli_bytes("end|"));
}

TEST(StringListLines, CutAtCarriageReturns) {
  struct Case {
    std::string_view input;
    ByteStringList expected;
  };
  const Case cases[] = {
      {"a\rb\r", lines_of({"a", "b"})},
      {"a\r\r", lines_of({"a", ""})},
      {"a\nb", lines_of({"a\nb"})},
      {"\r", lines_of({""})},
      {"a|r\rb", lines_of({"a\r\n", "b"})},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(string_list_lines(stli_bytes(c.input)), c.expected);
  }
}

TEST(StringListGet, PastTheEndIsEmpty) {
  const StringList list{"a", "b"};
  EXPECT_EQ(string_list_get(list, 1), "b");
  EXPECT_EQ(string_list_get(list, 2), "");
  EXPECT_EQ(string_list_get(list, UINT64_MAX), "");
  const ByteStringList bytes = lines_of({"q"});
  EXPECT_EQ(string_list_get(bytes, 0), stli_bytes("q"));
  EXPECT_EQ(string_list_get(bytes, 1), ByteString{});
}

}  // namespace
}  // namespace tamarack::tag
