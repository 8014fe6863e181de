#include "tamarack/common/path_components.hpp"

#include <gtest/gtest.h>

namespace tamarack::common {
namespace {

TEST(PathComponents, FileNames) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {"a/b.tag", "b.tag"}, {"b.tag", "b.tag"}, {"a/b/", "b"}, {"a/b/.", "b"}, {"/x", "x"},
      {"", std::nullopt},   {"/", std::nullopt}, {".", std::nullopt}, {"a/..", std::nullopt}, {"..", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(PathComponents, CompareComponentByComponent) {
  struct Case {
    std::string_view a, b;
    int order;
  };
  const Case cases[] = {
      {"a/b", "a//b", 0},       {"a/b/", "a/b", 0},     {"a/./b", "a/b", 0},  {"./a", "a", -1},
      {"/a", "a", -1},          {"/a", "./a", -1},      {"../a", "a", -1},    {"a/b", "a-b", -1},
      {"a", "a/b", -1},         {"plugins/B", "plugins/a", -1},               {"x/\xC3\xA9", "x/z", 1},
      {"", "", 0},              {"", "a", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_compare(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(path_compare(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  EXPECT_TRUE(path_equal("tags//small install", "tags/small install"));
  EXPECT_TRUE(path_less("plugins/A", "plugins/a"));
}

TEST(PathComponents, StartsWithWholeComponents) {
  struct Case {
    std::string_view path, base;
    bool under;
  };
  const Case cases[] = {
      {"data/tags/a.tag", "data/tags", true},   {"data/tags/a.tag", "data/tags/", true},
      {"data//tags/./a", "data/tags", true},    {"data/tags", "data/tags", true},
      {"data/tags2/a.tag", "data/tags", false}, {"data/tag", "data/tags", false},
      {"data", "data/tags", false},             {"/data/tags/a", "data/tags", false},
      {"data/tags/a", "/data/tags", false},     {"./data/tags/a", "data/tags", false},
      {"./data/tags/a", "./data/tags", true},   {"data/../tags/a", "tags", false},
      {"/x", "/", true},                        {"anything", "", true},
      {"", "tags", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_starts_with(c.path, c.base), c.under) << c.path << " under " << c.base;
  const Case more[] = {
      {"/a/b/c", "/a/b", true},  {"/a/b/c", "/a/b/", true}, {"/a/b", "/a/b", true},   {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},     {"/a/b", "/", true},       {"a/b", "/a", false},     {"/a/./b//c", "/a/b", true},
      {"/a/b", "", true},        {"/x/../a", "/a", false},  {"a/b", "a", true},       {"/A/b", "/a", false},
  };
  for (const Case& c : more) EXPECT_EQ(path_starts_with(c.path, c.base), c.under) << c.path << " under " << c.base;
}

}  // namespace
}  // namespace tamarack::common
