#include "tamarack/tag/name_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tamarack::tag {
namespace {

TEST(NameOrder, CaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_TRUE(ascii_equal_ignore_case("Patch 1.2", "pATCH 1.2"));
  EXPECT_FALSE(ascii_equal_ignore_case("Patch", "Patch "));
  EXPECT_FALSE(ascii_equal_ignore_case("\u00C9t\u00E9", "\u00E9t\u00E9"));
  EXPECT_FALSE(ascii_equal_ignore_case("[", "{"));  // 0x5B and 0x7B are not letters
  EXPECT_EQ(ascii_compare_ignore_case("abc", "ABC"), 0);
  EXPECT_LT(ascii_compare_ignore_case("ab", "ABC"), 0);
  // Folded, 'Z' compares as 'z' (0x7A), so it sorts after '_' (0x5F) though its own byte is lower.
  EXPECT_GT(ascii_compare_ignore_case("Z", "_"), 0);
  EXPECT_LT(ascii_compare_ignore_case("_", "Z"), 0);
  EXPECT_LT(ascii_compare_ignore_case("z", "\u00E9"), 0);  // bytes above 0x7F after ASCII
}

TEST(NameOrder, TieBreaks) {
  EXPECT_FALSE(name_less_ci("ABC", "abc"));
  EXPECT_FALSE(name_less_ci("abc", "ABC"));
  EXPECT_TRUE(name_less_ci_then_exact("ABC", "abc"));
  EXPECT_FALSE(name_less_ci_then_exact("abc", "ABC"));
  EXPECT_TRUE(name_less_ci_then_exact("abc", "ABD"));

  EXPECT_TRUE(named_path_less({"abc", "z"}, {"ABD", "a"}));
  EXPECT_TRUE(named_path_less({"ABC", "z"}, {"abc", "a"}));
  EXPECT_TRUE(named_path_less({"abc", "plugins/a"}, {"abc", "plugins/b"}));
  EXPECT_FALSE(named_path_less({"abc", "plugins//b"}, {"abc", "plugins/b"}));
  EXPECT_FALSE(named_path_less({"abc", "plugins/b"}, {"abc", "plugins//b"}));
  // Paths compare by component: "a/b" comes before "a-b" although '/' sorts after '-'.
  EXPECT_TRUE(named_path_less({"x", "a/b"}, {"x", "a-b"}));

  EXPECT_TRUE(versioned_named_path_less({-1, "zzz", "z"}, {1, "aaa", "a"}));
  EXPECT_TRUE(versioned_named_path_less({3, "aaa", "z"}, {3, "AAB", "a"}));
  EXPECT_FALSE(versioned_named_path_less({3, "aaa", "z"}, {3, "aaa", "z"}));
}

TEST(NameOrder, FileNamesOfPaths) {
  std::vector<std::string> paths = {"gor/b.gor", "Z/A.GOR", "x/..", "c.gor", "/", "a/C.gor"};
  std::stable_sort(paths.begin(), paths.end(), path_file_name_less_ci);
  const std::vector<std::string> expected = {"x/..", "/", "Z/A.GOR", "gor/b.gor", "c.gor", "a/C.gor"};
  EXPECT_EQ(paths, expected);
}

}  // namespace
}  // namespace tamarack::tag
