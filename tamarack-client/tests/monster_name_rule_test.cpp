#include "tamarack/client/kel_rule.hpp"
#include "tamarack/client/monster_display_name.hpp"

#include "captured_log.hpp"
#include "tamarack/tag/tag_set.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tamarack::client {
namespace {

using common::FourCC;

std::vector<std::uint8_t> mons_tag(std::size_t size, std::string_view list_id) {
  std::vector<std::uint8_t> bytes(size, 0);
  if (size >= 428) std::copy(list_id.begin(), list_id.end(), bytes.begin() + 424);
  return bytes;
}

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct Sources {
  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> tags;
  TagSourcesLookup lookup() const {
    return [this](FourCC tag_class, common::TagId id) -> std::optional<std::vector<std::uint8_t>> {
      const auto found = tags.find({std::string(common::fourcc_str(tag_class)), std::string(common::fourcc_str(id))});
      if (found == tags.end()) return std::nullopt;
      return found->second;
    };
  }
};

TEST(MonsterDisplayName, Table) {
  const struct {
    std::vector<std::uint8_t> mons;  // empty: no mons tag
    std::optional<std::string> list;
    std::string name;
  } cases[] = {
      {mons_tag(428, "nm01"), "Soulless\nThrall\n", "Soulless"},
      {mons_tag(500, "nm01"), std::string("\0\r  Ghol \x8e\r", 12), "Ghol \xc3\xa9"},  // Mac Roman, trimmed
      {mons_tag(400, "nm01"), "Unused", "th"},  // too short to name a list
      {mons_tag(427, "nm01"), "Unused", "th"},
      {mons_tag(428, "nm01"), std::nullopt, "th"},
      {mons_tag(428, "nm01"), std::string("\n\r\0", 3), "th"},  // no texts
      {mons_tag(428, "nm01"), "   \n", "th"},                   // a blank first text
      {{}, "Soulless", "th"},
  };
  for (const auto& c : cases) {
    Sources sources;
    if (!c.mons.empty()) sources.tags[{"mons", " th "}] = c.mons;
    if (c.list) sources.tags[{"stli", "nm01"}] = text_bytes(*c.list);
    EXPECT_EQ(monster_display_name(sources.lookup(), nullptr, FourCC(" th ")), c.name) << c.name;
  }
}

TEST(MonsterDisplayName, TheLocalTagSetIsTheLastPlaceLooked) {
  tamarack::testing::TempDir dir;
  const auto path = dir.write("local", tamarack::testing::MonolithBuilder()
                                           .tag({.type = "stli", .id = "nm02", .data = text_bytes("Local name")})
                                           .bytes());
  const tag::TagSet local = tag::archives_open_paths({path.string()});
  ASSERT_EQ(local.archives.size(), 1U);
  Sources sources;
  sources.tags[{"mons", "wolf"}] = mons_tag(428, "nm02");
  EXPECT_EQ(monster_display_name(sources.lookup(), &local, FourCC("wolf")), "Local name");
  EXPECT_EQ(monster_display_name(sources.lookup(), nullptr, FourCC("wolf")), "wolf");
  sources.tags[{"stli", "nm02"}] = text_bytes("Source name");
  EXPECT_EQ(monster_display_name(sources.lookup(), &local, FourCC("wolf")), "Source name");
}

TEST(KelRule, Table) {
  testing::capture_log();
  (void)testing::take_log();
  using Got = std::expected<std::optional<bool>, std::string>;
  const struct {
    std::optional<std::filesystem::path> path;
    Got got;
    std::optional<bool> value;
    std::string warning;
  } cases[] = {
      {"/s/tamarack.toml", Got(true), true, ""},
      {"/s/tamarack.toml", Got(false), false, ""},
      {"/s/tamarack.toml", Got(std::nullopt), std::nullopt, ""},
      {"/s/tamarack.toml", Got(std::unexpect, "bad toml at line 3"), std::nullopt,
       "settings: bad toml at line 3; unit trails"},
      {std::nullopt, Got(true), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::optional<std::filesystem::path> asked;
    const SettingsBoolGetter getter = [&](const std::filesystem::path& path) {
      asked = path;
      return c.got;
    };
    EXPECT_EQ(read_kel_rule(c.path, getter, "unit trails"), c.value);
    EXPECT_EQ(asked, c.path);
    const std::vector<std::string> log = testing::take_log();
    if (c.warning.empty()) {
      EXPECT_TRUE(log.empty());
    } else {
      ASSERT_EQ(log.size(), 1U);
      EXPECT_NE(log[0].find(c.warning), std::string::npos) << log[0];
    }
  }
}

}  // namespace
}  // namespace tamarack::client
