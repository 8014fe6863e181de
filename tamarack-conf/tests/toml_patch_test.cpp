#include "tamarack/conf/toml_patch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamarack::conf {
namespace {

std::string patched(std::string_view text, const TablePath& path, const std::vector<PatchEdit>& edits) {
  auto result = patch_table(text, path, edits);
  EXPECT_TRUE(result) << result.error();
  return result.value_or("");
}

std::string refusal(std::string_view text, const TablePath& path, const std::vector<PatchEdit>& edits) {
  auto result = patch_table(text, path, edits);
  EXPECT_FALSE(result) << *result;
  return result ? "" : result.error().text();
}

TEST(TextForms, KeysStringsValuesAndHeaders) {
  EXPECT_EQ(key_text("ui_zoom"), "ui_zoom");
  EXPECT_EQ(key_text("a-b_9"), "a-b_9");
  EXPECT_EQ(key_text("my key"), "\"my key\"");
  EXPECT_EQ(key_text(""), "\"\"");
  EXPECT_EQ(key_text("85tl.x"), "\"85tl.x\"");

  EXPECT_EQ(quote_string("tab\there"), "\"tab\\u0009here\"");
  EXPECT_EQ(quote_string("a\"b\\c\nd"), "\"a\\\"b\\\\c\\u000Ad\"");
  EXPECT_EQ(quote_string("\x7F\xC2\x85\xC2\xA0\xC3\x95"), "\"\\u007F\\u0085\xC2\xA0\xC3\x95\"");

  const struct {
    PatchValue value;
    const char* text;
  } values[] = {
      {true, "true"},
      {std::int64_t{-42}, "-42"},
      {1.0, "1.00"},
      {0.4, "0.40"},
      {std::string("sharp"), "\"sharp\""},
      {std::vector<std::int64_t>{22936, 0, -1}, "[22936, 0, -1]"},
      {std::vector<std::string>{"85tl", "a\"b"}, "[\"85tl\", \"a\\\"b\"]"},
      {std::vector<std::string>{}, "[]"},
  };
  for (const auto& v : values) EXPECT_EQ(value_text(v.value), v.text);

  EXPECT_EQ(header_text({"net", "metaserver"}, false), "[net.metaserver]");
  EXPECT_EQ(header_text({"a b", "c"}, true), "[[\"a b\".c]]");
}

TEST(TextForms, LineBoundsCoverWholeLines) {
  const std::string text = "one\ntwo = 2\nthree";
  EXPECT_EQ(line_bounds(text, 6, 9), std::make_pair(std::size_t{4}, std::size_t{12}));
  EXPECT_EQ(line_bounds(text, 0, 0), std::make_pair(std::size_t{0}, std::size_t{4}));
  EXPECT_EQ(line_bounds(text, 13, 15), std::make_pair(std::size_t{12}, text.size()));
  EXPECT_EQ(line_bounds(text, 4, 4), std::make_pair(std::size_t{4}, std::size_t{12}));
}

TEST(TableHeaders, ListsHeaderLinesInTextOrderWithArrayFlags) {
  const std::string text =
      "[b.c]\n"
      "x.y = 1\n"
      "[[arr]]\n"
      "[a]\n"
      "[[arr]]\n"
      "[arr.sub]\n"
      "[b]\n";
  const auto document = parse_toml(text);
  ASSERT_TRUE(document);
  const auto headers = table_headers(*document);
  const std::vector<TableHeader> expected = {
      {{"b", "c"}, {0, 5}, false},  {{"arr"}, {14, 21}, true},        {{"a"}, {22, 25}, false},
      {{"arr"}, {26, 33}, true},    {{"arr", "sub"}, {34, 43}, false}, {{"b"}, {44, 47}, false},
  };
  EXPECT_EQ(headers, expected);
}

TEST(TableText, CutsOutOneTableKeepingEveryLineNumber) {
  const std::string text =
      "[net]\n"
      "name = \"x\"\n"
      "[display]  # look\n"
      "fog = \"on\"\n"
      "[display.kel]\n"
      "smoothing = false\n";
  EXPECT_EQ(table_text(text, {"display"}), "\n\n\nfog = \"on\"\n[kel]\nsmoothing = false\n");
  EXPECT_EQ(table_text(text, {"display", "kel"}), "\n\n\n\n\nsmoothing = false\n");
  EXPECT_EQ(table_text(text, {"sound"}), "\n\n\n\n\n\n");
}

TEST(TableText, KeepsLineEndsAndRelativeArrayHeaders) {
  const std::string text = "# top\r\n[controls]\r\nk = 1\r\n[[controls.list]]\r\nv = 2";
  EXPECT_EQ(table_text(text, {"controls"}), "\r\n\r\nk = 1\r\n[[list]]\r\nv = 2");
}

TEST(TableText, GivesNonTomlBackWholeAndRefusesInlineOrDottedTables) {
  EXPECT_EQ(table_text("this is = = not toml", {"display"}), "this is = = not toml");
  EXPECT_EQ(table_text("display = { ui_zoom = 100 }\n", {"display"}), std::nullopt);
  EXPECT_EQ(table_text("display.ui_zoom = 100\n", {"display"}), std::nullopt);
  EXPECT_EQ(table_text("display = 5\n", {"display", "kel"}), std::nullopt);
  EXPECT_EQ(table_text("[display]\nkel = { a = 1 }\n", {"display", "kel"}), std::nullopt);
}

TEST(PatchTable, ReplacesOnlyTheValueKeepingSpacingAndComment) {
  const std::string text = "# mine\n[display]\nui_zoom = 125   # my zoom\nfog = 'on'\n";
  EXPECT_EQ(patched(text, {"display"}, {{"ui_zoom", std::int64_t{150}}}),
            "# mine\n[display]\nui_zoom = 150   # my zoom\nfog = 'on'\n");
}

TEST(PatchTable, FindsQuotedKeysAndRewritesValuesInItsOwnForm) {
  EXPECT_EQ(patched("[display]\n\"ui_zoom\" = 100\n", {"display"}, {{"ui_zoom", std::int64_t{200}}}),
            "[display]\n\"ui_zoom\" = 200\n");
  EXPECT_EQ(patched("[display]\nui_filter = 'sharp'\nscale = 1.0\n", {"display"},
                    {{"ui_filter", std::string("sharp")}, {"scale", 1.0}}),
            "[display]\nui_filter = \"sharp\"\nscale = 1.00\n");
  const std::string same = "[display]\nui_filter = \"sharp\"\nscale = 1.00\n";
  EXPECT_EQ(patched(same, {"display"}, {{"ui_filter", std::string("sharp")}, {"scale", 1.0}}), same);
}

TEST(PatchTable, NewKeysGoUnderTheHeaderInEditOrder) {
  const std::string text = "[display]   # look\r\nfog = \"on\"\r\n[net]\r\n";
  EXPECT_EQ(patched(text, {"display"}, {{"ui_zoom", std::int64_t{150}}, {"fog", std::string("off")}, {"my key", true}}),
            "[display]   # look\r\nui_zoom = 150\n\"my key\" = true\nfog = \"off\"\r\n[net]\r\n");
  EXPECT_EQ(patched("x = 1\n[display]", {"display"}, {{"vsync", true}}), "x = 1\n[display]\nvsync = true\n");
}

TEST(PatchTable, AMissingTableIsAppendedAfterTheRightSeparator) {
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"", "[net.metaserver]\nlogin = \"me\"\n"},
      {"[net]\nport = 1\n", "[net]\nport = 1\n\n[net.metaserver]\nlogin = \"me\"\n"},
      {"[net]\r\nport = 1\r\n", "[net]\r\nport = 1\r\n\n[net.metaserver]\nlogin = \"me\"\n"},
      {"[net]\nport = 1\n\n", "[net]\nport = 1\n\n[net.metaserver]\nlogin = \"me\"\n"},
      {"[net]\nport = 1", "[net]\nport = 1\n\n[net.metaserver]\nlogin = \"me\"\n"},
      {"\n", "\n\n[net.metaserver]\nlogin = \"me\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patched(c.text, {"net", "metaserver"}, {{"login", std::string("me")}}), c.result) << c.text;
  }
}

// Placed at the end, the new header would follow "[display.kel]" and its keys would be read as
// the sub-table's on the next start; it goes in front of the first sub-table instead.
TEST(PatchTable, AnImplicitTableGetsAHeaderOfItsOwnBeforeItsSubTables) {
  const std::string text = "# look\n[display.kel]\nsmoothing = true\n[display.g3]\nx = 1\n";
  const std::string result = patched(text, {"display"}, {{"ui_zoom", std::int64_t{125}}});
  EXPECT_EQ(result, "# look\n[display]\nui_zoom = 125\n\n[display.kel]\nsmoothing = true\n[display.g3]\nx = 1\n");
  auto own = table_text(result, {"display"});
  ASSERT_TRUE(own);
  auto document = parse_toml(*own);
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->root().find("ui_zoom"));
  EXPECT_EQ(document->root().find("ui_zoom")->as_integer(), std::optional<std::int64_t>(125));
  EXPECT_EQ(patched("[display.kel]\n", {"display"}, {{"ui_zoom", std::int64_t{1}}}),
            "[display]\nui_zoom = 1\n\n[display.kel]\n");
  // Without sub-tables the new table is still appended at the end.
  EXPECT_EQ(patched("[sound]\nvolume = 1\n", {"display"}, {{"ui_zoom", std::int64_t{1}}}),
            "[sound]\nvolume = 1\n\n[display]\nui_zoom = 1\n");
}

TEST(PatchTable, Refusals) {
  EXPECT_EQ(refusal("display = { ui_zoom = 100 }\n", {"display"}, {{"ui_zoom", std::int64_t{150}}}),
            "`display` is written inline or with dotted keys; left as it is");
  EXPECT_EQ(refusal("display.ui_zoom = 100\n", {"display"}, {{"ui_zoom", std::int64_t{150}}}),
            "`display` is written inline or with dotted keys; left as it is");
  EXPECT_EQ(refusal("[display]\nkel.smoothing = true\n", {"display", "kel"}, {{"smoothing", false}}),
            "`display.kel` is written inline or with dotted keys; left as it is");
  EXPECT_EQ(refusal("[display]\n[display.kel]\n", {"display"}, {{"ui_zoom", std::int64_t{1}}, {"kel", true}}),
            "`kel` is a table");
  EXPECT_EQ(refusal("[display\nfog = 1\n", {"display"}, {{"fog", true}}), "expected `]` after a table name");
  // A result that does not read back is refused too: two edits of one missing key.
  EXPECT_EQ(refusal("", {"display"}, {{"fog", true}, {"fog", false}}), "duplicate key `fog`");
}

TEST(PatchTable, AnArrayOfTablesCountsAsMissingAndTheNewTableDoesNotReadBack) {
  EXPECT_EQ(refusal("[[net]]\nport = 1\n", {"net"}, {{"port", std::int64_t{2}}}), "`net` is defined twice");
}

}  // namespace
}  // namespace tamarack::conf
