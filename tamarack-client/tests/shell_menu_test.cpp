#include "tamarack/client/app/shell_menu.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tamarack/tag/archive.hpp"
#include "tamarack/tag/tag_set.hpp"
#include "tamarack/testing/string_list_builder.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"

namespace tamarack::client::app {
namespace {

using common::FourCC;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

tag::LooseTag loose(std::string type, std::string id, Bytes data) {
  tamarack::testing::TestTag t;
  t.type = std::move(type);
  t.id = std::move(id);
  t.data = std::move(data);
  const Bytes head = tamarack::testing::tag_header_bytes(t, 0, 0);
  std::size_t cursor = 0;
  return tag::LooseTag{*tag::tag_header_parse(head, cursor), t.data};
}

std::shared_ptr<const tag::TagArchive> archive_of(std::vector<tag::LooseTag> tags, std::string_view name = "test") {
  auto archive = tag::loose_archive_build(name, std::move(tags));
  EXPECT_TRUE(archive.has_value());
  return std::make_shared<const tag::TagArchive>(std::move(*archive));
}

TEST(ShellCallbacks, TagBytesReader) {
  auto archive = archive_of({loose("mesh", "m001", bytes_of("abc"))});
  TagBytesReader reader(archive);
  EXPECT_EQ(reader(FourCC("mesh"), FourCC("m001")), bytes_of("abc"));
  EXPECT_EQ(reader(FourCC("mesh"), FourCC("m002")), std::nullopt);
  EXPECT_EQ(reader(FourCC("unit"), FourCC("m001")), std::nullopt);
  const long held = archive.use_count();
  EXPECT_EQ(std::move(reader).call_once(FourCC("mesh"), FourCC("m001")), bytes_of("abc"));
  EXPECT_EQ(archive.use_count(), held - 1);
}

TEST(ShellCallbacks, ClockSinceCountsFromItsStart) {
  const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(2500);
  const ClockSince clock(start);
  const Elapsed first = clock();
  EXPECT_EQ(first.seconds, 2u);
  EXPECT_GE(first.nanoseconds, 500000000u);
  EXPECT_LT(first.nanoseconds, 1000000000u);
  const Elapsed again = ClockSince(clock).call_once();
  EXPECT_GE(again.seconds * 1000000000ull + again.nanoseconds, first.seconds * 1000000000ull + first.nanoseconds);
}

TEST(ShellCallbacks, KelStringEntry) {
  Bytes list = bytes_of("first");
  list.push_back(0);
  const Bytes rest = bytes_of("second\nthird");
  list.insert(list.end(), rest.begin(), rest.end());
  const auto archive = archive_of({loose("stli", "s001", list)});
  const struct {
    std::optional<common::TagId> id;
    std::uint64_t index;
    std::string text;
  } cases[] = {
      {FourCC("s001"), 0, "first"}, {FourCC("s001"), 2, "third"}, {FourCC("s001"), 3, ""},
      {FourCC("s002"), 0, ""},      {std::nullopt, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kel_string_entry(*archive, c.id, c.index), c.text);
}

TEST(ShellCallbacks, G3NoteLocalTeam) {
  const struct {
    std::int16_t local_player;
    std::int16_t team;
  } cases[] = {{1, 7}, {-1, -1}, {5, -1}};
  for (const auto& c : cases) {
    const G3World world{120, {{1, 3}, {2, 7}}, c.local_player, {3, 7}};
    G3TeamTracker tracker;
    g3_note_local_team(world, tracker);
    EXPECT_EQ(tracker.tick, 120u);
    EXPECT_EQ(tracker.units_seen, 2u);
    EXPECT_EQ(tracker.local_team, c.team);
    EXPECT_EQ(tracker.updates, 1u);
  }
}

TEST(ShellCallbacks, CachedCollectionLookupOpensOncePerPluginList) {
  std::vector<std::vector<std::string>> opened;
  TagSetOpener opener = [&](const std::string& folder, const std::vector<std::string>& plugins,
                            const std::optional<std::string>& first, const std::optional<std::string>& second) {
    EXPECT_EQ(folder, "/data");
    EXPECT_EQ(first, std::optional<std::string>("iface"));
    EXPECT_EQ(second, std::nullopt);
    opened.push_back(plugins);
    auto set = std::make_shared<tag::TagSet>();
    set->archives.push_back(archive_of({loose(".256", "c001", bytes_of("base")), loose(".256", "c002", bytes_of("b2"))}));
    // The last archive wins: a plugin's copy of c001.
    for (const std::string& plugin : plugins) set->archives.push_back(archive_of({loose(".256", "c001", bytes_of(plugin))}));
    return std::shared_ptr<const tag::TagSet>(std::move(set));
  };
  CachedCollectionLookup lookup("/data", "iface", std::nullopt, opener);
  const std::vector<std::string> ab{"a", "b"};
  const std::vector<std::string> ba{"b", "a"};
  EXPECT_EQ(lookup(ab, FourCC("c001")), bytes_of("b"));
  EXPECT_EQ(lookup(ab, FourCC("c002")), bytes_of("b2"));
  EXPECT_EQ(lookup(ab, FourCC("c003")), std::nullopt);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(lookup(ba, FourCC("c001")), bytes_of("a"));
  EXPECT_EQ(lookup({"b"}, FourCC("c001")), bytes_of("b"));
  EXPECT_EQ(std::move(lookup).call_once({"b"}, FourCC("c002")), bytes_of("b2"));
  EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{ab, ba, {"b"}}));
}

}  // namespace
}  // namespace tamarack::client::app
