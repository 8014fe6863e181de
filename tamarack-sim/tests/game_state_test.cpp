#include "tamarack/sim/game_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

tag::MeshMarker elimination_marker(std::uint16_t id, std::int16_t palette) {
  tag::MeshMarker marker;
  marker.marker_type = tag::kUnitMarkerType;
  marker.identifier = id;
  marker.palette_index = palette;
  return marker;
}

// Teams 0 (one player, the local one) and 1 (two players); no markers unless a test adds them.
struct Elimination : ::testing::Test {
  void SetUp() override {
    PlayersRecord& players = engine.players_record;
    players.slots.resize(3);
    players.slots[0].team = 0;
    players.slots[1].team = 1;
    players.slots[2].team = 1;
    players.teams = {TeamEntry{0, 0, 1, 0}, TeamEntry{0, 1, 2, 0}};
    engine.local_player = 0;
    engine.game_options = 0x84;
  }
  // Marker units: 20 (team 1), 21 (team 1, its palette entry exempt), 22 (team 0); monster 23 of
  // team 1 has no marker.
  void add_markers() {
    MapData data;
    tag::MarkerPaletteEntry unit;
    unit.marker_type = 3;
    tag::MarkerPaletteEntry exempt = unit;
    exempt.flags = 0x10;
    data.mesh.marker_palette = {unit, exempt};
    data.mesh.markers = {elimination_marker(20, 0), elimination_marker(21, 1), elimination_marker(22, 0)};
    for (std::uint64_t i = 0; i < data.mesh.markers.size(); ++i) {
      data.unit_markers.insert_or_assign(data.mesh.markers[i].identifier, i);
    }
    engine.map_data = common::CowPtr<MapData>(std::move(data));
    MonsterDefinition definition;
    definition.raw.assign(548, 0);
    engine.definitions.push_back(definition);
    for (const auto& [id, team] : {std::pair<std::uint16_t, std::int16_t>{20, 1}, {21, 1}, {22, 0}, {23, 1}}) {
      Monster m;
      m.id = id;
      m.team = team;
      m.owner = team == 0 ? 0 : 1;
      engine.monsters.push_back(m);
    }
    engine.attack_ai_records.resize(engine.monsters.size());
  }
  EngineRng rng() { return EngineRng(state, counts, total); }

  EngineWorld engine;
  std::uint32_t state = 99;
  DrawCounts counts;
  std::uint64_t total = 0;
};

TEST_F(Elimination, NothingForStoppedWorldsBadTeamsAndSpentTeams) {
  struct Case {
    const char* what;
    std::int16_t team;
    std::uint32_t world_flags;
    std::uint16_t team_flags;
    std::uint8_t members;
  };
  const Case cases[] = {{"a result is recorded", 1, 0x02, 0, 2},
                        {"negative team", -1, 0, 0, 2},
                        {"past the teams", 2, 0, 0, 2},
                        {"already eliminated", 1, 0, 1, 2},
                        {"no players", 1, 0, 0, 0}};
  for (const Case& c : cases) {
    SetUp();
    engine.world_flags = c.world_flags;
    engine.players_record.teams[1].flags = c.team_flags;
    engine.players_record.teams[1].members = c.members;
    const PlayersRecord before = engine.players_record;
    ASSERT_TRUE(eliminate_team(engine, c.team, std::nullopt)) << c.what;
    EXPECT_EQ(engine.players_record, before) << c.what;
    EXPECT_TRUE(engine.game_events.empty()) << c.what;
    EXPECT_EQ(engine.game_options, 0x84u) << c.what;
  }
}

TEST_F(Elimination, ATeamIsMarkedWithItsEventAndNoKillWithoutMarkers) {
  ASSERT_TRUE(eliminate_team(engine, 1, std::nullopt));
  EXPECT_EQ(engine.players_record.teams[1].flags, 1);
  ASSERT_TRUE(eliminate_team(engine, 0, std::nullopt));
  EXPECT_EQ(engine.players_record.teams[0].flags, 1);
  EXPECT_EQ(engine.game_events, (std::vector<std::uint16_t>{10, 9}));
}

TEST_F(Elimination, TheLocalTeamLosesItsLiveBitsUnlessKept) {
  struct Case {
    std::int16_t local_player;
    std::uint16_t game_mode;
    std::uint32_t options;
    std::uint32_t after;
  };
  // Team 0: the local player's own, or the fallback of a world without a valid local player
  // in game mode 0; in another game mode the fallback is -1.
  const Case cases[] = {{0, 0, 0x04, 0x00}, {0, 0, 0x0C, 0x08}, {0, 0, 0x84, 0x84}, {0, 0, 0x104, 0x100},
                        {-1, 0, 0x04, 0x00}, {-1, 1, 0x04, 0x04}, {1, 0, 0x04, 0x04}};
  for (const Case& c : cases) {
    SetUp();
    engine.local_player = c.local_player;
    engine.game_mode = c.game_mode;
    engine.game_options = c.options;
    ASSERT_TRUE(eliminate_team(engine, 0, std::nullopt));
    EXPECT_EQ(engine.game_options, c.after) << c.local_player << " " << c.options;
  }
}

TEST_F(Elimination, MarkerUnitsWithoutAGeneratorFailAfterTheMark) {
  add_markers();
  const auto eliminated = eliminate_team(engine, 1, std::nullopt);
  ASSERT_FALSE(eliminated);
  EXPECT_EQ(eliminated.error(), (EngineError{"eliminate_team 1: living units without RNG", 115}));
  EXPECT_EQ(engine.players_record.teams[1].flags, 1);
  EXPECT_EQ(engine.game_events, (std::vector<std::uint16_t>{10}));
  // A team whose marker units are all exempt or elsewhere needs none.
  engine.players_record.teams[0].members = 2;
  engine.monsters[2].team = 1;
  ASSERT_TRUE(eliminate_team(engine, 0, std::nullopt));
}

TEST_F(Elimination, TheTeamsMarkerUnitsStartDyingWithTheActionsHeldAside) {
  add_markers();
  engine.pending_commands.emplace();
  const std::uint32_t drawn_before = static_cast<std::uint32_t>(counts.count(189));
  ASSERT_TRUE(eliminate_team(engine, 1, rng()));
  EXPECT_EQ(counts.count(189), drawn_before + 1u) << "only unit 20 dies";
  EXPECT_TRUE(engine.pending_commands.has_value()) << "the map actions are put back";
  EXPECT_EQ(engine.monsters[1].id, 21);
  EXPECT_EQ(engine.monsters[3].id, 23);
  EXPECT_EQ(engine.monsters[2].id, 22);
}

TEST(GameTypeScoreMask, ByType) {
  const std::uint8_t expected[16] = {0xF3, 0x7F, 0x7F, 0xF7, 0xF7, 0xF3, 0xF3, 0xF7,
                                     0xF7, 0xF3, 0x73, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3};
  for (std::uint16_t t = 0; t < 16; ++t) EXPECT_EQ(game_type_score_mask(t), expected[t]) << t;
  for (const std::uint16_t t : {16, 100, 0xFFFF}) EXPECT_EQ(game_type_score_mask(t), 0x73) << t;
}

std::vector<std::uint8_t> name_bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct DisplayNames : ::testing::Test {
  void add_monster(TagId id, std::size_t size, TagId list) {
    TagBytes tag(size, 0);
    if (size >= 428) {
      const std::uint32_t be = list.be();
      for (int i = 0; i < 4; ++i) tag[424 + i] = static_cast<std::uint8_t>(be >> (24 - 8 * i));
    }
    source.add(kClassMonster, id, tag);
  }
  void add_list(TagId id, std::string_view text) { source.add(kClassStringList, id, name_bytes(text)); }
  MemoryTagSource source;
};

TEST_F(DisplayNames, SingularAndPlural) {
  add_monster(TagId("arch"), 428, TagId("arcn"));
  add_list(TagId("arcn"), std::string_view("Archer\0Archers\0", 15));
  add_monster(TagId("dwar"), 600, TagId("dwan"));
  add_list(TagId("dwan"), "Dwarf\rDwarves");
  add_monster(TagId("myrm"), 428, TagId("myrn"));
  add_list(TagId("myrn"), "Myrmidon\r");
  add_monster(TagId("solo"), 428, TagId("soln"));
  add_list(TagId("soln"), "");
  add_monster(TagId("nosp"), 428, TagId("nosn"));
  add_list(TagId("nosn"), "");
  struct Case {
    TagId monster;
    std::int32_t count;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {{TagId("arch"), 1, "Archer"},  {TagId("arch"), 2, "Archers"}, {TagId("arch"), 0, "Archers"},
                        {TagId("dwar"), 1, "Dwarf"},   {TagId("dwar"), 5, "Dwarves"}, {TagId("myrm"), 3, "Myrmidon"},
                        {TagId("solo"), 1, ""},        {TagId("solo"), 2, std::nullopt}};
  for (const Case& c : cases) {
    const auto name = monster_display_name(source, c.monster, c.count);
    if (c.name) {
      ASSERT_TRUE(name.has_value()) << c.count;
      EXPECT_EQ(*name, name_bytes(*c.name)) << c.count;
    } else {
      EXPECT_FALSE(name.has_value()) << c.count;
    }
  }
}

TEST_F(DisplayNames, ShortTagsAndMissingListsHaveNone) {
  add_monster(TagId("shrt"), 427, TagId("arcn"));
  add_list(TagId("arcn"), "Archer");
  add_monster(TagId("lost"), 428, TagId("gone"));
  EXPECT_FALSE(monster_display_name(source, TagId("shrt"), 1));
  EXPECT_FALSE(monster_display_name(source, TagId("lost"), 1));
  EXPECT_FALSE(monster_display_name(source, TagId("none"), 1));
}

TEST(CellModelHeight, FreeCellsNoneAndUnknownModelsFail) {
  Terrain cells;
  cells.width = 2;
  cells.height = 2;
  cells.model_owners = {-1, 0, 5, -2};
  const std::vector<ModelRecord> models(1);  // no hit shape
  struct Case {
    std::int32_t x;
    std::int32_t y;
  };
  for (const Case& c : {Case{-1, 0}, Case{0, -1}, Case{1024, 0}, Case{0, 1024}, Case{100, 100}, Case{600, 0}}) {
    const auto height = cell_model_height_at(cells, models, 1, c.x, c.y, 77);
    ASSERT_TRUE(height) << c.x << "," << c.y;
    EXPECT_FALSE(height->has_value()) << c.x << "," << c.y;
  }
  auto height = cell_model_height_at(cells, models, 1, 10, 600, 77);
  ASSERT_FALSE(height);
  EXPECT_EQ(height.error(), (EngineError{"no record of model 5", 77}));
  height = cell_model_height_at(cells, models, 1, 600, 600, 300);
  ASSERT_FALSE(height);
  EXPECT_EQ(height.error(), (EngineError{"no record of model -2", 300}));
  // The model count decides, not the list.
  height = cell_model_height_at(cells, models, 0, 600, 0, 12);
  ASSERT_FALSE(height);
  EXPECT_EQ(height.error(), (EngineError{"no record of model 0", 12}));
}

TEST(SiteDraws, TheSiteAndTheTotalGrow) {
  DrawCounts counts;
  std::uint64_t total = 5;
  add_site_draws(counts, total, 12, 3);
  add_site_draws(counts, total, 12, 4);
  add_site_draws(counts, total, 100000, 1u << 20);
  add_site_draws(counts, total, 13, 0);
  EXPECT_EQ(counts.count(12), 7u);
  EXPECT_EQ(counts.count(100000), 1u << 20);
  EXPECT_EQ(total, 5u + 7u + (1u << 20));
}

TEST(Statistics, AccountingSteps) {
  struct Case {
    const char* what;
    std::uint16_t source, source_side, other, other_side;
    std::int32_t value;
    std::uint8_t counted;
    std::uint16_t watched;
    StatisticsTables after;
  };
  // Two totals, three sides; every case starts from zero.
  const auto tables = [](std::vector<std::int32_t> totals, std::vector<SideCounters> sides) {
    return StatisticsTables{std::move(totals), std::move(sides)};
  };
  const std::vector<SideCounters> zero(3);
  const Case cases[] = {
      {"own total, no other side", 1, 0, 1, 0xFFFF, 5, 1, 0, tables({0, 5}, zero)},
      {"another source keeps the totals", 0, 0, 1, 0xFFFF, 5, 1, 0, tables({0, 0}, zero)},
      {"a source past the list", 7, 0, 7, 0xFFFF, 5, 1, 0, tables({0, 0}, zero)},
      {"other side summed and counted", 0, 0, 1, 2, 5, 1, 1,
       tables({0, 0}, {SideCounters{}, SideCounters{}, SideCounters{1, 5, 0}})},
      {"not counted: only the sum", 0, 0, 1, 2, 5, 0, 2,
       tables({0, 0}, {SideCounters{}, SideCounters{}, SideCounters{0, 5, 0}})},
      {"the watched side credits the source side", 0, 0, 1, 2, 5, 1, 2,
       tables({0, 0}, {SideCounters{0, 0, 1}, SideCounters{}, SideCounters{1, 5, 0}})},
      {"same side, watched and counted: credit only", 0, 1, 1, 1, 5, 1, 1,
       tables({0, 0}, {SideCounters{}, SideCounters{0, 0, 1}, SideCounters{}})},
      {"same side, not watched: nothing", 0, 1, 1, 1, 5, 1, 2, tables({0, 0}, zero)},
      {"side past the list, watched", 0, 0, 1, 9, 5, 1, 9,
       tables({0, 0}, {SideCounters{0, 0, 1}, SideCounters{}, SideCounters{}})},
      {"bit 15 side, watched but not counted", 0, 0, 1, 0x8001, 5, 0, 0x8001, tables({0, 0}, zero)},
      {"credit for a negative source side is dropped", 0, 0xFFFE, 1, 2, 5, 1, 2,
       tables({0, 0}, {SideCounters{}, SideCounters{}, SideCounters{1, 5, 0}})},
  };
  for (const Case& c : cases) {
    StatisticsTables record = tables({0, 0}, zero);
    accumulate_statistics(record, c.source, c.source_side, c.other, c.other_side, c.value, c.counted, c.watched);
    EXPECT_EQ(record, c.after) << c.what;
  }
  StatisticsTables wrapping = tables({0x7FFFFFFF}, zero);
  accumulate_statistics(wrapping, 0, 0, 0, 0xFFFF, 1, 0, 0);
  EXPECT_EQ(wrapping.totals[0], INT32_MIN) << "sums wrap";
}

}  // namespace
}  // namespace tamarack::sim
