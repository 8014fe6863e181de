#include "tamarack/sim/unit_trading.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_world_fixture.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/sim/world_queries.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

TradingEntry entry(std::uint32_t code, std::int16_t palette, std::int16_t current, std::int16_t minimum,
                   std::int16_t maximum, std::int16_t cost, std::uint8_t tradeable) {
  return TradingEntry{code, 0, palette, current, minimum, maximum, cost, tradeable};
}

std::vector<std::uint32_t> codes(const std::vector<TradingEntry>& entries) {
  std::vector<std::uint32_t> out;
  for (const TradingEntry& e : entries) out.push_back(e.unit_code);
  return out;
}

TEST(SortTradingEntries, FourKeysStableAndPaletteIndexFrom1601) {
  const std::vector<TradingEntry> given = {
      entry(1, 0, 0, 0, 4, 10, 0), entry(2, 1, 0, 0, 4, 10, 1), entry(3, 2, 0, 0, 6, 10, 1),
      entry(4, 3, 0, 0, 6, 20, 1), entry(5, 4, 0, 0, 6, 10, 1), entry(6, 5, 0, 0, 4, 10, 0),
  };
  auto old_order = given;
  sort_trading_entries(old_order, 1600);
  EXPECT_EQ(codes(old_order), (std::vector<std::uint32_t>{4, 3, 5, 2, 1, 6}));
  auto new_order = given;
  sort_trading_entries(new_order, 1601);
  EXPECT_EQ(codes(new_order), (std::vector<std::uint32_t>{4, 5, 3, 2, 6, 1}));
}

struct FillCase {
  const char* name;
  std::vector<TradingEntry> entries;
  std::vector<std::int16_t> counts;
  std::int32_t version;
  std::optional<std::vector<std::int16_t>> filled;  // the first counts.size() slots
};

TEST(CompleteTradeRequest, ChecksRangesAndFillsTheBudgetInTableOrder) {
  const std::vector<FillCase> cases = {
      {"budget 100 fills both types", {entry(1, 0, 5, 0, 8, 10, 1), entry(2, 1, 10, 0, 8, 5, 1)}, {4, 2}, 1852,
       std::vector<std::int16_t>{8, 4}},
      {"a zero-cost type is not raised from 1701", {entry(1, 0, 2, 0, 5, 0, 1), entry(2, 1, 2, 0, 4, 5, 1)}, {0, 2},
       1701, std::vector<std::int16_t>{0, 2}},
      {"a zero-cost type is raised to its maximum before 1701",
       {entry(1, 0, 2, 0, 5, 0, 1), entry(2, 1, 2, 0, 4, 5, 1)}, {0, 2}, 1700, std::vector<std::int16_t>{5, 2}},
      {"below a minimum refuses", {entry(1, 0, 4, 2, 8, 10, 1)}, {1}, 1852, std::nullopt},
      {"above a maximum refuses", {entry(1, 0, 4, 0, 8, 10, 1)}, {9}, 1852, std::nullopt},
      {"over budget refuses", {entry(1, 0, 2, 0, 8, 10, 1), entry(2, 1, 0, 0, 8, 5, 1)}, {2, 1}, 1852, std::nullopt},
      {"an entry short of one unit's cost is skipped", {entry(1, 0, 3, 0, 8, 10, 1), entry(2, 1, 0, 0, 8, 3, 1)},
       {2, 0}, 1852, std::vector<std::int16_t>{3, 0}},
      {"an exact trade stays", {entry(1, 0, 3, 0, 8, 10, 1), entry(2, 1, 0, 0, 8, 5, 1)}, {1, 4}, 1852,
       std::vector<std::int16_t>{1, 4}},
  };
  for (const auto& c : cases) {
    const auto slots = complete_trade_request(c.entries, c.counts, c.version);
    ASSERT_EQ(slots.has_value(), c.filled.has_value()) << c.name;
    if (!slots) continue;
    EXPECT_EQ(slots->size(), 16u) << c.name;
    EXPECT_EQ(std::vector<std::int16_t>(slots->begin(), slots->begin() + static_cast<std::ptrdiff_t>(c.counts.size())),
              *c.filled)
        << c.name;
  }
}

TEST(TradeRequestAllowed, TradingOptionShownCountAndTheLateWindow) {
  EngineWorld engine = empty_engine_world();
  engine.game_options = 0x10;
  engine.game_state = 0;
  EXPECT_TRUE(trade_request_allowed(engine, 8, 8));
  EXPECT_FALSE(trade_request_allowed(engine, 10, 8)) << "a table of ten shows eight";
  EXPECT_FALSE(trade_request_allowed(engine, 16, 16));
  engine.game_options = 0;
  EXPECT_FALSE(trade_request_allowed(engine, 8, 8));
  engine.game_options = 0x10;
  engine.game_state = 2;
  engine.time_limit = 10000;
  engine.end_countdown = 10000 - 449;
  EXPECT_TRUE(trade_request_allowed(engine, 2, 2));
  engine.end_countdown = 10000 - 450;
  EXPECT_FALSE(trade_request_allowed(engine, 2, 2));
  engine.game_state = 1;
  EXPECT_FALSE(trade_request_allowed(engine, 2, 2));
}

// Team 1's units: archers (cost 10, tradeable) on two palette entries, dwarves (cost 5,
// tradeable), knights (cost 7, not tradeable), and two types that never enter the table: one of
// team 2 and one with palette flag 0x08.
struct TradingMap {
  explicit TradingMap(std::int32_t version) {
    testing::SyntheticMap map(2, 2);
    const auto type = [&](const std::string& n, std::uint16_t cost, std::int16_t team, std::uint16_t flags) {
      testing::SyntheticUnitType t;
      t.unit = "unt" + n;
      t.mons = "mon" + n;
      t.core = "cor" + n;
      t.collection = "col" + n;
      t.object = "obj" + n;
      t.mons_fields.u16(502, cost);
      return map.unit_type(t, team, flags);
    };
    const std::int16_t archers = type("0", 10, 1, 0x02);
    const std::int16_t dwarves = type("1", 5, 1, 0x02);
    const std::int16_t foreign = type("2", 9, 2, 0x02);
    const std::int16_t fixed = type("3", 9, 1, 0x0A);
    const std::int16_t knights = type("4", 7, 1, 0);
    const std::int16_t more_archers = type("0", 10, 1, 0);
    std::uint16_t id = 1;
    const auto marker = [&](std::int16_t palette, std::uint32_t flags, std::uint16_t difficulty) {
      testing::SyntheticMarker m{3, palette, id, 512 + 300 * id, 512, 0, 0};
      m.flags = flags;
      m.minimum_difficulty = difficulty;
      map.marker(m);
      ++id;
    };
    marker(archers, 0, 0);
    marker(archers, 0, 0);
    marker(archers, 1, 0);  // starts disabled
    marker(dwarves, 0, 0);
    marker(dwarves, 0, 5);  // above the game's difficulty
    marker(foreign, 0, 0);
    marker(fixed, 0, 0);
    marker(knights, 0, 0);
    marker(more_archers, 0, 0);
    data = map.build();
    source = fixtures::fixture_source(data);
    mesh = tag::mesh_decode(data.mesh).value();
    engine = empty_engine_world();
    fixtures::two_team_placement(context, mesh, source);
    context.settings.gameplay_version = version;
    if (!fixtures::resolve_unit_palette(context, engine, EngineRng(state, counts, total))) std::abort();
  }

  testing::SyntheticMapData data;
  MemoryTagSource source;
  tag::Mesh mesh;
  EngineWorld engine;
  MapLoadContext context;
  std::uint32_t state = 7;
  DrawCounts counts;
  std::uint64_t total = 0;
};

std::uint32_t code(std::string_view unit) {
  return fixtures::fixture_id(unit).be();
}

TEST(BuildTradingTable, OneEntryPerUnitTypeOfTheTeamSorted) {
  TradingMap m(1852);
  const auto table = build_trading_table(m.engine, m.context, 1);
  ASSERT_TRUE(table) << table.error().reason;
  ASSERT_EQ(table->entries.size(), 2u) << "the untradeable knights are dropped above 1710";
  EXPECT_EQ(table->shown, 2u);
  const std::uint16_t owner = m.context.unit_resolutions[0].colour_owner;
  // Archers: three counted markers of the first entry (two enabled, none kept back) and one kept
  // back of the second.
  EXPECT_EQ(table->entries[0], (TradingEntry{code("unt0"), owner, 0, 3, 1, 4, 10, 1}));
  EXPECT_EQ(table->entries[1], (TradingEntry{code("unt1"), owner, 1, 1, 0, 1, 5, 1}));
}

TEST(BuildTradingTable, OlderVersionsKeepUntradeableTypesAndCountEveryDifficulty) {
  TradingMap m(1300);
  const auto table = build_trading_table(m.engine, m.context, 1);
  ASSERT_TRUE(table) << table.error().reason;
  ASSERT_EQ(table->entries.size(), 3u);
  EXPECT_EQ(codes(table->entries), (std::vector<std::uint32_t>{code("unt0"), code("unt1"), code("unt4")}));
  EXPECT_EQ(table->entries[1].maximum, 2) << "the difficulty is not asked before 1301";
  EXPECT_EQ(table->entries[2], (TradingEntry{code("unt4"), table->entries[2].colour_owner, 4, 1, 1, 1, 7, 0}));
}

TEST(BuildTradingTable, ADisabledMarkerStateCountsOnlyForTheMaximum) {
  TradingMap m(1852);
  m.engine.marker_states[1] = 1;
  const auto table = build_trading_table(m.engine, m.context, 1);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->entries[0].current, 2);
  EXPECT_EQ(table->entries[0].maximum, 4);
}

TEST(TeamTradingTable, NoneWithoutTheMapData) {
  EngineWorld engine = empty_engine_world();
  EXPECT_EQ(team_trading_table(engine, 1), std::nullopt);
}

// TradingMap's units placed from their markers (the archers' third marker is off, the second
// dwarf above the game's difficulty) in a world that keeps the map data, before a game that
// allows trading.
struct TradingWorld : TradingMap {
  TradingWorld() : TradingMap(1852) {
    engine.terrain = fixtures::fixture_engine_world(data).value().terrain;
    engine.unit_marker_points = unit_marker_points(mesh);
    engine.players_record = context.players;
    for (const tag::MeshMarker& marker : mesh.markers) {
      if (!place_unit_marker(context, engine, marker, rng())) std::abort();
    }
    engine.map_data = common::CowPtr<MapData>(build_map_data(context, TagTables{}));
    return_definition_index(engine, context);
    engine.game_options = 0x10;
    engine.game_state = 0;
    mark_marker_units_after_load(engine);
  }
  EngineRng rng() { return EngineRng(state, counts, total); }
  EngineResult<std::vector<std::uint16_t>> trade(std::vector<std::int16_t> asked) {
    return adjust_unit_placement(engine, 1, asked, rng(), 0);
  }
  const Monster& unit(std::uint16_t id) const {
    for (const Monster& m : engine.monsters) {
      if (m.id == id) return m;
    }
    std::abort();
  }
};

TEST(AdjustUnitPlacement, ATradeMovesTheTeamsUnitsToTheRequestedMarkers) {
  TradingWorld w;
  const std::size_t placed = w.engine.monsters.size();
  const auto removed = w.trade({2, 0});
  ASSERT_TRUE(removed) << removed.error().reason;
  // Archers 2 + 1 and a dwarf from the budget of 35: every placed unit of the traded types is
  // taken off its marker.
  EXPECT_EQ(*removed, (std::vector<std::uint16_t>{1, 2, 4, 9}));
  // The archers' count of three keeps markers 1 and 2, turns marker 3 on and the second archer
  // entry's marker 9 off; the dwarf above the difficulty is turned off.
  EXPECT_EQ(w.engine.marker_states, (std::map<std::uint16_t, std::uint8_t>{{3, 0}, {5, 1}, {9, 1}}));
  EXPECT_GT(w.engine.monsters.size(), placed);
  EXPECT_EQ(w.engine.definition_index.size(), w.engine.definitions.size()) << "the index is back in the world";
  EXPECT_EQ(w.unit(8).flags2 & 0x800000u, 0u) << "an untraded type's units lose the mark";
  EXPECT_EQ(w.unit(6).flags2 & 0x800000u, 0x800000u) << "another team's units keep it";
  // The units placed again on markers 1 to 4 wait for their movement models.
  std::vector<std::uint16_t> waiting;
  for (const std::uint64_t i : w.engine.pending_monsters) waiting.push_back(w.engine.monsters[i].id);
  EXPECT_EQ(waiting, (std::vector<std::uint16_t>{1, 2, 3, 4}));
}

TEST(AdjustUnitPlacement, RefusedRequestsChangeNothing) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> counts;
    std::uint16_t game_state;
    std::uint32_t options;
  };
  const std::vector<Case> cases = {
      {"below the archers' minimum", {0, 1}, 0, 0x10},
      {"over the budget", {4, 1}, 0, 0x10},
      {"not the shown count", {3}, 0, 0x10},
      {"trading not allowed", {3, 1}, 0, 0},
      {"the game has started", {3, 1}, 1, 0x10},
  };
  for (const Case& c : cases) {
    TradingWorld w;
    w.engine.game_state = c.game_state;
    w.engine.game_options = c.options;
    const std::vector<Monster> before = w.engine.monsters;
    const auto removed = w.trade(c.counts);
    ASSERT_TRUE(removed) << c.name;
    EXPECT_TRUE(removed->empty()) << c.name;
    EXPECT_TRUE(w.engine.marker_states.empty()) << c.name;
    EXPECT_EQ(w.engine.monsters, before) << c.name;
    EXPECT_FALSE(w.engine.definition_index.empty()) << c.name;
  }
}

TEST(AdjustUnitPlacement, NeedsTheMapData) {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  const std::vector<std::int16_t> asked = {1};
  EXPECT_EQ(adjust_unit_placement(engine, 1, asked, EngineRng(state, counts, total), 0).error(),
            (EngineError{"adjust_unit_placement without the load's markers", 7}));
}

}  // namespace
}  // namespace tamarack::sim
