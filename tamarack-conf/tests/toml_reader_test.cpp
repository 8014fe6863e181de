#include "tamarack/conf/toml_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tamarack/conf/shipped_settings.hpp"
#include "tamarack/conf/toml_patch.hpp"

namespace tamarack::conf {
namespace {

TomlDocument parsed(std::string_view text) {
  auto document = parse_toml(text);
  EXPECT_TRUE(document) << document.error().text();
  return std::move(*document);
}

std::vector<std::string> keys_of(TomlItem table) {
  std::vector<std::string> keys;
  for (const TomlEntry entry : entries(table)) keys.emplace_back(entry.key);
  return keys;
}

std::string_view cut(std::string_view text, ByteRange range) { return text.substr(range.begin, range.end - range.begin); }

TEST(TomlReader, KeysKeepDocumentOrderNotSortedOrder) {
  const auto doc = parsed("zeta = 1\nalpha = 2\n[mid]\nb = 1\na = 2\n[mid.sub]\n[first]\n");
  EXPECT_EQ(keys_of(doc.root()), (std::vector<std::string>{"zeta", "alpha", "mid", "first"}));
  EXPECT_EQ(keys_of(*doc.root().find("mid")), (std::vector<std::string>{"b", "a", "sub"}));
}

TEST(TomlReader, ValueRangesCoverTheValueAloneWithQuotesAndBrackets) {
  const std::string text =
      "s = \"x y\"   # note\n"
      "l = 'lit'\n"
      "m = \"\"\"\nline\"\"\"\n"
      "a = [ 1, [2, 3] ] # arr\n"
      "t = { k = 1 }\n"
      "f = -1.5e3\n"
      "d = 1979-05-27 07:32:00Z\n";
  const auto doc = parsed(text);
  const struct {
    const char* key;
    const char* written;
  } cases[] = {{"s", "\"x y\""},          {"l", "'lit'"},     {"m", "\"\"\"\nline\"\"\""},
               {"a", "[ 1, [2, 3] ]"},    {"t", "{ k = 1 }"}, {"f", "-1.5e3"},
               {"d", "1979-05-27 07:32:00Z"}};
  for (const auto& c : cases) {
    const auto item = doc.root().find(c.key);
    ASSERT_TRUE(item) << c.key;
    ASSERT_TRUE(item->value_range()) << c.key;
    EXPECT_EQ(cut(text, *item->value_range()), c.written) << c.key;
  }
  EXPECT_EQ(cut(text, *doc.root().find("a")->element(1).value_range()), "[2, 3]");
  EXPECT_EQ(*doc.root().find("m")->as_string(), "line");
}

TEST(TomlReader, TablesTellHowTheyCameToBe) {
  const std::string text =
      "x.y = 1\n"
      "inl = { p.q = 2 }\n"
      "[a.b]\n"
      "[[arr]]\n"
      "k = 1\n"
      "[[arr]]  # second\n";
  const auto doc = parsed(text);
  const TomlItem root = doc.root();

  const TomlItem x = *root.find("x");
  EXPECT_TRUE(x.is_table());
  EXPECT_TRUE(x.dotted());
  EXPECT_FALSE(x.header_range());

  const TomlItem inl = *root.find("inl");
  EXPECT_TRUE(inl.is_inline_table());
  EXPECT_TRUE(inl.is_value());
  EXPECT_FALSE(inl.dotted());
  EXPECT_TRUE(inl.find("p")->is_inline_table());
  EXPECT_TRUE(inl.find("p")->dotted());

  const TomlItem a = *root.find("a");
  EXPECT_TRUE(a.implicit());
  EXPECT_FALSE(a.header_range());
  const TomlItem b = *a.find("b");
  EXPECT_FALSE(b.implicit());
  EXPECT_EQ(cut(text, *b.header_range()), "[a.b]");

  const TomlItem arr = *root.find("arr");
  EXPECT_TRUE(arr.is_array_of_tables());
  EXPECT_FALSE(arr.is_value());
  ASSERT_EQ(arr.size(), 2u);
  EXPECT_EQ(cut(text, *arr.element(0).header_range()), "[[arr]]");
  EXPECT_EQ(arr.element(1).header_range()->begin, text.rfind("[[arr]]"));
  EXPECT_EQ(arr.element(0).find("k")->as_integer(), 1);
}

TEST(TomlReader, ASuperTableDefinedLaterIsNoLongerImplicit) {
  const std::string text = "[a.b]\nx = 1\n[a]\ny = 2\n";
  const auto doc = parsed(text);
  const TomlItem a = *doc.root().find("a");
  EXPECT_FALSE(a.implicit());
  EXPECT_EQ(cut(text, *a.header_range()), "[a]");
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"b", "y"}));
}

TEST(TomlReader, ScalarsReadAsTheirTypes) {
  const auto doc = parsed(
      "int = 1_000\nhex = 0xFF\noct = 0o17\nbin = 0b101\nneg = -9223372036854775808\n"
      "flt = 6.02e23\ninf = -inf\nyes = true\n"
      "ldt = 1979-05-27T07:32\nld = 1979-05-27\nlt = 07:32:00.123456789123\n"
      "esc = \"\\e\\x41\\u00e9\\U0001F600\"\n");
  const TomlItem r = doc.root();
  EXPECT_EQ(r.find("int")->as_integer(), 1000);
  EXPECT_EQ(r.find("hex")->as_integer(), 255);
  EXPECT_EQ(r.find("oct")->as_integer(), 15);
  EXPECT_EQ(r.find("bin")->as_integer(), 5);
  EXPECT_EQ(r.find("neg")->as_integer(), INT64_MIN);
  EXPECT_EQ(r.find("flt")->as_float(), 6.02e23);
  EXPECT_EQ(r.find("int")->as_number(), 1000.0);
  EXPECT_EQ(r.find("inf")->as_float(), -INFINITY);
  EXPECT_EQ(r.find("yes")->as_bool(), true);
  EXPECT_EQ(r.find("yes")->as_integer(), std::nullopt);
  EXPECT_EQ(r.find("ldt")->type(), TomlType::LocalDateTime);
  EXPECT_EQ(to_string(*r.find("ldt")->as_datetime()), "1979-05-27T07:32:00");
  EXPECT_EQ(r.find("ld")->type(), TomlType::LocalDate);
  EXPECT_EQ(to_string(*r.find("lt")->as_datetime()), "07:32:00.123456789");
  EXPECT_EQ(*r.find("esc")->as_string(), "\x1B" "A\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(toml_type_name(r.find("ld")->type()), "datetime");
}

TEST(TomlReader, ErrorsGiveADescriptionAndWhereTheyAre) {
  const struct {
    const char* text;
    const char* description;
    std::size_t offset, line, column;
  } cases[] = {
      {"a = ", "expected a value", 4, 1, 5},
      {"a = 1\na = 2\n", "duplicate key `a`", 6, 2, 1},
      {"[t]\nx = 1\n[t]\n", "`t` is defined twice", 10, 3, 1},
      {"[t]\nv.w = 1\n[t.v]\n", "`t.v` is defined twice", 12, 3, 1},
      {"a = \"open\n", "line end in a single-line string", 9, 1, 10},
      {"a = 1 2\n", "expected a line end", 6, 1, 7},
      {"x = { a = 1 }\n[x.b]\n", "`x` is not a table and cannot be extended", 15, 2, 2},
      {"a = 01\n", "leading zero in a number", 4, 1, 5},
      {"a = 9223372036854775808\n", "integer out of range", 4, 1, 5},
      {"a = 1979-02-29\n", "invalid date", 4, 1, 5},
      {"a = \"\\q\"\n", "invalid escape sequence", 5, 1, 6},
      {"\xC3\xA9 = \"\xFF\"\n", "invalid UTF-8", 6, 1, 6},
      {"a = 1\r\n\rb = 2", "carriage return without a line feed", 7, 2, 1},
  };
  for (const auto& c : cases) {
    auto result = parse_toml(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().description, c.description) << c.text;
    EXPECT_EQ(result.error().offset, c.offset) << c.text;
    EXPECT_EQ(result.error().line, c.line) << c.text;
    EXPECT_EQ(result.error().column, c.column) << c.text;
  }
  EXPECT_EQ(parse_toml("a = ").error().text(), "TOML parse error at line 1, column 5: expected a value");
}

TEST(TomlReader, DeepNestingIsRefusedAndLongHeadersAreWalkedWithoutRecursion) {
  const std::string deep_array = "a = " + std::string(100000, '[');
  auto refused = parse_toml(deep_array);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().description, "values are nested too deeply");

  // Deep enough that walking it on the call stack would overflow it.
  constexpr int kDepth = 20000;
  std::string long_header = "[k";
  for (int i = 0; i < kDepth; ++i) long_header += ".k";
  long_header += "]\nv = 1\n";
  auto doc = parse_toml(long_header);
  ASSERT_TRUE(doc);
  TomlItem table = doc->root();
  for (int i = 0; i <= kDepth; ++i) table = *table.find("k");
  EXPECT_EQ(table.find("v")->as_integer(), 1);
  const auto headers = table_headers(*doc);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].path.size(), static_cast<std::size_t>(kDepth + 1));
  EXPECT_EQ(table_text(long_header, {"k"})->size(), long_header.size() - 2);  // "k." left out
}

TEST(TomlReader, DamagedCopiesOfTheShippedTextNeverCrash) {
  const std::string text(shipped_settings_text());
  std::size_t refused = 0;
  for (std::size_t cut_at = 0; cut_at < text.size(); cut_at += 211) {
    if (!parse_toml(std::string_view(text).substr(0, cut_at))) ++refused;
  }
  std::string flipped = text;
  for (std::size_t i = 0; i < flipped.size(); i += 173) {
    flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
    auto result = parse_toml(flipped);
    if (!result) {
      ++refused;
      EXPECT_LE(result.error().offset, flipped.size());
    }
    flipped[i] = text[i];
  }
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace tamarack::conf
