#include "tamarack/sim/ownership.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

const std::uint32_t kUnit = TagId("warr").be();

StatisticsEntry row(std::int16_t owner, std::uint32_t unit = kUnit) {
  StatisticsEntry e;
  e.owner = owner;
  e.unit_id = unit;
  return e;
}

// What an owner change may touch.
bool same_owners(const EngineWorld& a, const EngineWorld& b) {
  return a.monsters == b.monsters && a.statistics == b.statistics && a.game_events == b.game_events &&
         a.attack_ai_records == b.attack_ai_records;
}

struct Detach : ::testing::Test {
  void SetUp() override {
    engine.players_record.slots.resize(3);
    engine.players_record.slots[1].team = 4;
    engine.players_record.slots[2].flags = 0x04;
    engine.local_player = 0;
    Monster m;
    m.id = 0x8001;
    m.owner = 0;
    m.team = 1;
    m.body.vitality = 0x10020;
    m.body.permutation = 5;
    engine.monsters = {m};
    engine.attack_ai_records.resize(1);
    engine.statistics.entries = {row(0), row(1)};
    engine.statistics.monster_entries = {0};
  }
  const Monster& monster() const { return engine.monsters[0]; }

  EngineWorld engine;
};

TEST_F(Detach, NothingForNoOneTheOwnerOrAPlayerWhoLeft) {
  const EngineWorld before = engine;
  for (const std::int16_t owner : {-1, 0, 2}) {
    EXPECT_TRUE(detach_monster(engine, 0, owner, 0)) << owner;
    EXPECT_TRUE(same_owners(engine, before)) << owner;
  }
}

TEST_F(Detach, ErrorsNameThePlayerOrTheMonster) {
  EXPECT_EQ(detach_monster(engine, 0, 7, 0).error(), (EngineError{"detach_monster: player 7 isn't a player", 108}));
  EXPECT_EQ(detach_monster(engine, 0, -2, 0).error().site, 108u);
  engine.statistics.monster_entries = {-1};
  EXPECT_EQ(detach_monster(engine, 0, 1, 0).error(), (EngineError{"detach_monster: monster 0 has no unit row", 109}));
  engine.statistics.monster_entries.clear();
  EXPECT_EQ(detach_monster(engine, 0, 1, 0).error().site, 109u);
}

TEST_F(Detach, TheMonsterMovesWithItsRowAndTheLocalPlayerHearsOfIt) {
  ASSERT_TRUE(detach_monster(engine, 0, 1, 0));
  EXPECT_EQ(monster().owner, 1);
  EXPECT_EQ(monster().team, 4);
  EXPECT_EQ(engine.statistics.monster_entries[0], 1);
  EXPECT_EQ(engine.attack_ai_records[0].unit_code, kUnit);
  EXPECT_EQ(engine.attack_ai_records[0].colour_owner, 1);
  EXPECT_EQ(engine.game_events, (std::vector<std::uint16_t>{kUnitGivenAwayEvent}));
  ASSERT_TRUE(detach_monster(engine, 0, 0, 0));
  EXPECT_EQ(engine.game_events, (std::vector<std::uint16_t>{kUnitGivenAwayEvent, kUnitReceivedEvent}));
  ASSERT_TRUE(detach_monster(engine, 0, 1, 1));
  EXPECT_EQ(engine.game_events.size(), 2u) << "quiet";
  EXPECT_EQ(monster().owner, 1);
}

TEST_F(Detach, NeutralUnitsAndRowsFoundByKind) {
  engine.monsters[0].flags = 0x10000000;
  for (StatisticsEntry& e : engine.statistics.entries) e.owner_row = 1;
  engine.statistics.entries.push_back(row(-1));
  ASSERT_TRUE(detach_monster(engine, 0, 1, 0));
  EXPECT_EQ(engine.statistics.monster_entries[0], 2) << "the unit type's neutral row";

  SetUp();
  MonsterDefinition definition;
  definition.mons_tag_id = TagId("mons");
  engine.definitions = {definition};
  StatisticsEntry other_unit = row(1, TagId("arch").be());
  other_unit.kind_id = TagId("mons").be();
  engine.statistics.entries = {row(0), other_unit};
  ASSERT_TRUE(detach_monster(engine, 0, 1, 0));
  EXPECT_EQ(engine.statistics.monster_entries[0], 1) << "the new owner's row of the same kind";
  EXPECT_EQ(engine.attack_ai_records[0].unit_code, TagId("arch").be());
}

TEST_F(Detach, WithoutARowForTheNewOwnerTheMonsterStays) {
  engine.statistics.entries[1].free = 1;
  const EngineWorld before = engine;
  ASSERT_TRUE(detach_monster(engine, 0, 1, 0));
  EXPECT_TRUE(same_owners(engine, before));
}

TEST_F(Detach, ColourCandidatesLowerThePermutationFrom1842) {
  engine.players_record.slots[1].flags = 0x01;
  MapData data;
  data.tags.insert_or_assign(TagKey{kClassUnit, TagId("warr")}, fixtures::unit_tag("mons", "cor0"));
  data.tags.insert_or_assign(TagKey{kClassCore, TagId("cor0")}, fixtures::core_tag("col0", 3));
  engine.map_data = common::CowPtr<MapData>(std::move(data));
  engine.gameplay_version = 1841;
  EngineWorld older = engine;
  ASSERT_TRUE(detach_monster(older, 0, 1, 0));
  EXPECT_EQ(older.monsters[0].body.permutation, 5);
  engine.gameplay_version = 1842;
  EngineWorld remapped = engine;
  ASSERT_TRUE(detach_monster(engine, 0, 1, 0));
  EXPECT_EQ(monster().body.permutation, 2) << "three colourings";
  remapped.colour_owner_cache[{TagId("warr"), 1}] = ColourOwner{1, 1};
  ASSERT_TRUE(detach_monster(remapped, 0, 1, 0));
  EXPECT_EQ(remapped.monsters[0].body.permutation, 0);
}

tag::MeshMarker unit_marker(std::uint16_t id, std::int16_t palette, std::uint32_t flags = 0) {
  tag::MeshMarker m;
  m.marker_type = tag::kUnitMarkerType;
  m.identifier = id;
  m.palette_index = palette;
  m.flags = flags;
  return m;
}

TEST(Markers, TheRunTimeStateReplacesTheMarkersOwnBit) {
  EngineWorld engine;
  EXPECT_TRUE(marker_disabled(engine, unit_marker(5, 0, 1)));
  EXPECT_FALSE(marker_disabled(engine, unit_marker(5, 0, 0)));
  engine.marker_states[5] = 0;
  EXPECT_FALSE(marker_disabled(engine, unit_marker(5, 0, 1)));
  engine.marker_states[5] = 3;
  EXPECT_TRUE(marker_disabled(engine, unit_marker(5, 0, 0)));
}

struct MarkUnits : ::testing::Test {
  void SetUp() override {
    MapData data;
    tag::MarkerPaletteEntry scenery;
    scenery.marker_type = 1;
    tag::MarkerPaletteEntry unit;
    unit.marker_type = 3;
    tag::MarkerPaletteEntry untradable = unit;
    untradable.flags = 0x08;
    data.mesh.marker_palette = {scenery, unit, untradable};
    // Palette index n is the n-th unit entry: 0 tradable, 1 not, 2 none.
    data.mesh.markers = {unit_marker(7, 0), unit_marker(8, 1), unit_marker(9, 2), unit_marker(0, 0),
                         unit_marker(10, -1)};
    engine.map_data = common::CowPtr<MapData>(std::move(data));
    engine.game_options = 0x10;
    engine.game_state = 0;
    for (const std::uint16_t id : {7, 8, 9, 7, 10, 0}) {
      Monster m;
      m.id = id;
      engine.monsters.push_back(m);
    }
  }
  std::vector<bool> marked() const {
    std::vector<bool> out;
    for (const Monster& m : engine.monsters) {
      out.push_back(m.flags == 0x400040u && m.flags2 == 0x800000u);
    }
    return out;
  }
  EngineWorld engine;
};

TEST_F(MarkUnits, TheFirstMonsterOfEachTradableMarker) {
  mark_marker_units_after_load(engine);
  EXPECT_EQ(marked(), (std::vector<bool>{true, false, false, false, false, false}));
}

TEST_F(MarkUnits, OnlyWithTradingAtTheStart) {
  engine.game_options = 0;
  mark_marker_units_after_load(engine);
  engine.game_options = 0x10;
  engine.game_state = 1;
  mark_marker_units_after_load(engine);
  EXPECT_EQ(marked(), std::vector<bool>(6, false));
}

}  // namespace
}  // namespace tamarack::sim
