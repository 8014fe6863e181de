#include "tamarack/client/app/frame_support.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "captured_log.hpp"
#include "tamarack/common/bytes.hpp"
#include "tamarack/conf/binding_presets.hpp"
#include "tamarack/tag/archive.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A game description of `size` bytes with the player count and records (id, value, final flag).
Bytes description(std::size_t size, std::uint16_t count, const std::vector<PlayerData>& players) {
  Bytes bytes(size, 0);
  if (size >= 12) common::store_be<std::uint32_t>(bytes.data() + 8, 0xCAFEF00D);
  if (size >= 558) common::store_be<std::uint16_t>(bytes.data() + 556, count);
  for (std::size_t i = 0; i < players.size(); ++i) {
    const std::size_t at = 560 + 124 * i;
    if (at + 124 > size) break;
    common::store_be<std::int32_t>(bytes.data() + at + 12, players[i].id);
    common::store_be<std::uint32_t>(bytes.data() + at + 24, players[i].value);
    bytes[at + 28] = players[i].final_flag;
  }
  return bytes;
}

TEST(FrameSupport, DescriptionPlayers) {
  const std::vector<PlayerData> three{{1, 10, 1}, {2, 20, 0}, {3, 30, 1}};
  const struct {
    const char* name;
    std::size_t size;
    std::uint16_t count;
    std::size_t players;
  } cases[] = {
      {"557 bytes", 557, 3, 0},
      {"count 0", 560 + 124 * 3, 0, 0},
      {"room for all", 560 + 124 * 3, 3, 3},
      {"room for two", 560 + 124 * 3 - 1, 3, 2},
      {"count 20", 560 + 124 * 20, 20, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto players = description_players(description(c.size, c.count, three));
    EXPECT_EQ(players.size(), c.players);
    for (std::size_t i = 0; i < std::min<std::size_t>(players.size(), 3); ++i) EXPECT_EQ(players[i], three[i]);
  }
}

TEST(FrameSupport, NetEndSummary) {
  EndResults results;
  results.game_state_word = 0x80 | 0x3;
  results.count = -4;
  results.teams = {{100, 7, 0}, {200, 7, 3}, {300, 9, 15}, {400, 9, 16}};
  results.team_table = {1, 0, 0, 3};  // index 15 lies past its end
  results.players = {{5, 0, {1, 2}, 0x4}, {6, 1, {0, 0}, 0}, {-2, 0, {4, -1}, 0x3}, {8, 0, {0, 3}, 0}};
  auto text = std::make_shared<const std::string>("kills");
  EndStatRecord first_stat{2, {11, 0, 0, 0, 0, 66, 0, 0}, text};
  EndStatRecord later_stat{2, {99, 0, 0, 0, 0, 99, 0, 0}, nullptr};
  results.stats = {first_stat, later_stat};
  // Player 5's description record is final with value 55; player 8's is not final.
  const Bytes desc = description(560 + 124 * 2, 2, {{5, 55, 1}, {8, 88, 0}});

  const NetEndSummary summary = net_end_summary(42, results, 1234, desc, 0);
  EXPECT_EQ(summary.arg_a, 42u);
  EXPECT_EQ(summary.world_word, 0x83u);
  EXPECT_EQ(summary.world_flag, 1);
  EXPECT_EQ(summary.world_count, 0);
  EXPECT_EQ(summary.description_word, 0xCAFEF00Du);
  EXPECT_EQ(summary.tick, 1234u);
  EXPECT_EQ(summary.arg_b, 0xFFFFFFFFu);
  EXPECT_EQ(summary.team_count, 3);
  EXPECT_EQ(summary.teams[0], (NetEndTeam{100, 7, 1, 1, 1}));
  EXPECT_EQ(summary.teams[3], (NetEndTeam{200, 7, 1, 1, 1}));
  EXPECT_EQ(summary.teams[15], (NetEndTeam{300, 9, 0, 1, 0}));
  EXPECT_EQ(summary.teams[1], NetEndTeam{});

  ASSERT_EQ(summary.players.size(), 3u);  // the skipped record is left out
  EXPECT_EQ(summary.players[0].id, 55u);
  EXPECT_EQ(summary.players[0].description_value, 55u);
  EXPECT_EQ(summary.players[0].team, 2);
  EXPECT_EQ(summary.players[0].flag, 1);
  EXPECT_EQ(summary.players[0].stat_first, 0u);
  EXPECT_EQ(summary.players[1].id, 0u);  // a negative id reads 0
  EXPECT_EQ(summary.players[1].team, 4);  // the second team byte is negative
  EXPECT_EQ(summary.players[1].flag, 0);
  EXPECT_EQ(summary.players[1].stat_first, 11u);
  EXPECT_EQ(summary.players[1].stat_sixth, 66u);
  EXPECT_EQ(summary.players[1].text, text);
  EXPECT_EQ(summary.players[2].id, 8u);
  EXPECT_EQ(summary.players[2].description_value, 0u);

  const NetEndSummary plain = net_end_summary(0, EndResults{}, 0, Bytes(11, 0xFF), 5);
  EXPECT_EQ(plain.description_word, 0u);
  EXPECT_EQ(plain.arg_b, 5u);
  EXPECT_EQ(net_end_summary(0, EndResults{}, 0, std::nullopt, 0).description_word, 0u);
}

TEST(FrameSupport, ReadKelControls) {
  tamarack::testing::TempDir dir;
  const auto defaults = read_kel_controls(std::nullopt);
  EXPECT_EQ(defaults.bindings, conf::kel_default_bindings());
  EXPECT_TRUE(defaults.problems.empty());

  const auto missing = read_kel_controls(dir.path() / "missing.toml");
  EXPECT_EQ(missing.bindings, conf::kel_default_bindings());
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_TRUE(missing.problems[0].starts_with("cannot read settings file: ")) << missing.problems[0];
  EXPECT_TRUE(missing.problems[0].ends_with("; using the defaults")) << missing.problems[0];

  const auto path = dir.write_text("settings.toml", "[kel.controls.bindings]\nno_such_action = \"G\"\n");
  const auto read = read_kel_controls(path);
  EXPECT_EQ(read.path, path);
  ASSERT_FALSE(read.problems.empty());
  EXPECT_NE(read.problems[0].find(path.string()), std::string::npos) << read.problems[0];
}

TEST(FrameSupport, KelLightningInstances) {
  KelLightning lightning{true, {LightningSegment{}, LightningSegment{}}};
  CameraBasis camera;
  camera.position = {1.0f, -2.0f, 0.5f};
  LightningView seen;
  const LightningBillboards build = [&](const KelLightning& l, const CameraBasis&, const LightningView& view) {
    seen = view;
    return std::vector<BillboardInstance>(l.segments.size(), BillboardInstance{{}, {}, 0x3});
  };
  const auto instances = kel_lightning_instances(lightning, camera, 3.0f, 0.0f, {1.0f, 0.0f, 0.0f}, build);
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0].flags, 0x13u);
  EXPECT_EQ(seen.viewer, (std::array<std::int32_t, 3>{1024, -1024, 256}));
  EXPECT_EQ(seen.progress, 3.0f);
  EXPECT_TRUE(kel_lightning_instances(KelLightning{false, lightning.segments}, camera, 0, 1, {}, build).empty());
  EXPECT_TRUE(kel_lightning_instances(KelLightning{true, {}}, camera, 0, 1, {}, build).empty());

  EXPECT_EQ(camera_to_world_units(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(camera_to_world_units(1e30f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(camera_to_world_units(-1e30f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(camera_to_world_units(-0.5f), -256);
}

TEST(FrameSupport, ReportFinishedMoveOrders) {
  client::test_log::capture_log();
  common::log::set_filter("debug");
  std::set<std::uint32_t> watched{1, 2, 3, 4};
  const UnitLookup units = [](std::uint32_t id) -> std::optional<WatchedUnit> {
    switch (id) {
      case 1: return std::nullopt;
      case 2: return WatchedUnit{"gone", 2, false, 0, 0, 0};
      case 3: return WatchedUnit{"walker", 0, true, 0, 0, 0};
      default: return WatchedUnit{"Archer|1", 0, false, 1536, -512, 0x0008};
    }
  };
  (void)client::test_log::take_log();
  report_finished_move_orders(watched, units, [](std::int32_t, std::int32_t) -> std::uint8_t { return 3; });
  EXPECT_EQ(watched, std::set<std::uint32_t>{3});
  EXPECT_EQ(client::test_log::log_count(
                "Unit 4 'Archer|1' ended its move order at world (1536, -512): terrain type 3, closed to it: true"),
            1u);
  common::log::set_filter("info");
}

TEST(FrameSupport, KeepInMarkedCells) {
  // 20 cells wide (not a multiple of 16: one word a row), 2 rows, two words in all.
  CellMarks map{20, 2, {0, 0}};
  map.words[0] = 0x1u << (2 * 3);   // cell (3, 0)
  map.words[1] = 0x2u << (2 * 15);  // cell (15, 1)
  const auto at = [](std::int32_t cx, std::int32_t cy) { return WorldPoint{cx * 512 + 7, cy * 512 + 3}; };
  std::vector<WorldPoint> points{at(3, 0), at(15, 1), at(4, 0), WorldPoint{-1, 0}, at(20, 0), at(0, 2),
                                 at(17, 1)};  // (17, 1) reads word 2, past the table
  std::vector<WorldPoint> kept = points;
  keep_in_marked_cells(kept, map, 0);
  EXPECT_EQ(kept, (std::vector<WorldPoint>{at(3, 0), at(15, 1)}));
  kept = points;
  keep_in_marked_cells(kept, map, 0x20);
  EXPECT_EQ(kept, points);
}

TEST(FrameSupport, CollectArchiveRefs) {
  const auto archive = [](std::string_view name) {
    auto built = tag::loose_archive_build(name, {});
    EXPECT_TRUE(built.has_value());
    return std::make_shared<const tag::TagArchive>(std::move(*built));
  };
  const ArchiveRef first = archive("first"), second = archive("second");
  const std::vector<ArchiveRef> plugins{archive("p1"), archive("p2"), archive("p3")};
  EXPECT_EQ(collect_archive_refs(nullptr, nullptr, plugins), plugins);
  EXPECT_EQ(collect_archive_refs(first, second, plugins),
            (std::vector<ArchiveRef>{first, second, plugins[0], plugins[1], plugins[2]}));
  EXPECT_EQ(collect_archive_refs(nullptr, second, {}), std::vector<ArchiveRef>{second});
}

TEST(FrameSupport, CarnageRows) {
  const std::vector<CarnageRecord> records{
      {"idle", {}, 0, {}},
      {"Red|Band", {4, 5}, -12, {1, 0, 0, 0, 0, 0, 0, 2}},
      {"Blue", {}, 30, {0, 0, 0, 0, 0, 0, 0, 9}},
  };
  std::size_t next = 0;
  const auto first = next_carnage_row(records, next);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (CarnageRow{"Red||Band", "1", {4, 5}, "-12", {"1", "0", "0", "0", "0", "0", "0", "2"}}));
  const auto second = next_carnage_row(records, next);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->position, "2");
  EXPECT_EQ(second->score, "30");
  EXPECT_EQ(next_carnage_row(records, next), std::nullopt);
}

TEST(FrameSupport, ListFilters) {
  using common::FourCC;
  std::vector<TaggedEntry> entries{{FourCC("aaaa"), "a"}, {FourCC("bbbb"), "b"}, {FourCC("cccc"), "c"}, {FourCC("dddd"), "d"}};
  const std::map<FourCC, std::optional<std::vector<std::uint8_t>>> tags{
      {FourCC("aaaa"), std::vector<std::uint8_t>{1}}, {FourCC("bbbb"), std::vector<std::uint8_t>{}}, {FourCC("cccc"), std::nullopt}};
  retain_loaded_tag_entries(entries, tags);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "a");

  std::vector<IdEntry> ids{{"a", "x", 1}, {"b", "y", 2}, {"c", "z", 3}, {"d", "w", 2}};
  const std::uint32_t listed[] = {2, 9};
  remove_listed_ids(ids, listed);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].first, "a");
  EXPECT_EQ(ids[1].first, "c");

  std::map<std::uint32_t, std::string> map{{1, "one"}, {4, "four"}, {7, "seven"}, {9, "nine"}};
  const std::uint32_t keys[] = {0, 4, 9, 12};
  const auto taken = extract_listed_keys(map, std::span<const std::uint32_t>(keys));
  EXPECT_EQ(taken, (std::vector<std::pair<std::uint32_t, std::string>>{{4, "four"}, {9, "nine"}}));
  EXPECT_EQ(map, (std::map<std::uint32_t, std::string>{{1, "one"}, {7, "seven"}}));
}

}  // namespace
}  // namespace tamarack::client::app
