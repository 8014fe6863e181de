#include "tamarack/sim/world.hpp"

#include <gtest/gtest.h>

namespace tamarack::sim {
namespace {

TEST(SimWorld, NewWorldCarriesNoMapLoad) {
  const SimWorld world = new_sim_world(0);
  EXPECT_EQ(world.engine_error, (EngineError{"no engine map load", 315}));
  EXPECT_EQ(tick_mode(world), TickMode::Stopped);
  EXPECT_EQ(world.rng_state, 0u);  // the game constructors turn 0 into 65005
  EXPECT_EQ(world.setup_word, 0u);
  EXPECT_EQ(world.tick, 0u);
  EXPECT_EQ(world.draw_total, 0u);
  EXPECT_TRUE(world.draw_counts.empty());
  EXPECT_EQ(world.next_extras_id, 1u);
  EXPECT_EQ(world.second_extras_counter, 1u);
  EXPECT_EQ(world.setup_replay_state, 2);
  EXPECT_EQ(world.periodic_countdown, 169);
  EXPECT_EQ(world.stop_on_engine_error, 0);
  EXPECT_EQ(world.trailing_byte, 1);
  EXPECT_FALSE(world.view_grid);
  EXPECT_FALSE(world.setup_copy);
  EXPECT_TRUE(world.monster_extras.empty());

  const SimWorld seeded = new_sim_world(1234);
  EXPECT_EQ(seeded.rng_state, 1234u);
  EXPECT_EQ(seeded.setup_word, 1234u);
}

TEST(SimWorld, MonsterExtrasAreKeyedByTheWhole32BitId) {
  // Ids given to placements without an engine monster go past 16 bits; each keeps its record.
  SimWorld world = new_sim_world(1);
  world.monster_extras[1];
  world.monster_extras[0x10001];
  world.monster_extras[0x80000001u];
  EXPECT_EQ(world.monster_extras.size(), 3u);
  EXPECT_TRUE(world.monster_extras.erase(1));
  EXPECT_TRUE(world.monster_extras.contains(0x10001));
  EXPECT_TRUE(world.monster_extras.contains(0x80000001u));
  EXPECT_EQ(MonsterIdHash{}(0x10001), std::uint64_t{0x10001} * kHashMultiplier);
  EXPECT_EQ(MonsterIdHash{}(0xFFFFFFFFu), std::uint64_t{0xFFFFFFFFu} * kHashMultiplier);
}

TEST(SimWorld, SeedingTurnsZeroInto65005) {
  SimWorld world = new_sim_world(0);
  set_random_seed(world, 0);
  EXPECT_EQ(world.rng_state, 65005u);
  set_random_seed(world, 9);
  EXPECT_EQ(world.rng_state, 9u);
}

TEST(SimWorld, DrawsThroughTheWorldsGenerator) {
  SimWorld world = new_sim_world(0);
  EXPECT_EQ(engine_random(world.rng(), 241), 15470u);
  EXPECT_EQ(engine_random(world.rng(), 137), 18256u);
  EXPECT_EQ(world.draw_total, 2u);
  EXPECT_EQ(world.draw_counts.count(241), 1u);
  // A clone continues the same sequence.
  SimWorld clone = world;
  EXPECT_EQ(engine_random(clone.rng(), 1), engine_random(world.rng(), 1));
}

TEST(EngineWorld, EmptyEngineInitialValues) {
  const EngineWorld e = empty_engine_world();
  EXPECT_EQ(e.gameplay_version, 1852);
  EXPECT_EQ(e.version_copy, 1852);
  EXPECT_EQ(e.formation_params, (std::array<std::uint16_t, 20>{4, 640, 8, 640, 4, 1024, 4, 1024, 640, 768, 384, 1536,
                                                               768, 16384, 21845, 256, 512, 512, 768, 0}));
  EXPECT_EQ(e.game_state, 1);
  EXPECT_EQ(e.winner, -1);
  EXPECT_EQ(e.end_word, 3);
  EXPECT_EQ(e.player_flags, 0x200C40FCu);
  EXPECT_EQ(e.game_mode_copy, 2);
  EXPECT_EQ(e.particle_system.kind, 2);
  EXPECT_EQ(e.media_ref.flag, 2);
  EXPECT_EQ(e.replay_state, 2);
  EXPECT_EQ(e.monster_creation_counter, 0xFFFF);
  EXPECT_EQ(e.lightning_word, 0x8000);
  EXPECT_EQ(e.alliances, AllianceMatrix{});
  EXPECT_TRUE(e.monsters.empty());
  EXPECT_TRUE(e.sequence_tables.empty());
  ASSERT_TRUE(e.terrain);
  ASSERT_TRUE(e.terrain_flags);
  EXPECT_FALSE(e.map_data);
  EXPECT_EQ(e.terrain->width, 0);
  // Each empty engine has shared records of its own.
  const EngineWorld other = empty_engine_world();
  EXPECT_FALSE(e.terrain.shares_with(other.terrain));
}

TEST(EngineWorld, StandInIsEmptyAndCopiesSharedRecordsOnWrite) {
  EngineWorld a = engine_stand_in();
  const EngineWorld b = engine_stand_in();
  const EngineWorld empty = empty_engine_world();
  ASSERT_TRUE(a.terrain);
  ASSERT_TRUE(a.terrain_flags);
  EXPECT_EQ(a.terrain->width, 0);
  EXPECT_TRUE(a.terrain->cell_words.empty());
  EXPECT_EQ(a.player_flags, empty.player_flags);
  EXPECT_EQ(a.monster_creation_counter, empty.monster_creation_counter);
  EXPECT_TRUE(a.terrain.shares_with(b.terrain));
  EXPECT_TRUE(a.terrain_flags.shares_with(b.terrain_flags));
  // A write into one stand-in leaves every other untouched.
  a.terrain.mut().cell_words = {7};
  EXPECT_FALSE(a.terrain.shares_with(b.terrain));
  EXPECT_TRUE(b.terrain->cell_words.empty());
  EXPECT_TRUE(engine_stand_in().terrain->cell_words.empty());
}

TEST(EngineError, FirstRecordedErrorWins) {
  SimWorld world = new_sim_world(1);
  world.engine_error.reset();
  EXPECT_EQ(tick_mode(world), TickMode::Full);
  record_engine_error(world, {"monster 3 in mode 40", 266});
  record_engine_error(world, {"collection 9 missing", 72});
  EXPECT_EQ(world.engine_error, (EngineError{"monster 3 in mode 40", 266}));
  EXPECT_EQ(tick_mode(world), TickMode::Reduced);
  world.stop_on_engine_error = 1;
  EXPECT_EQ(tick_mode(world), TickMode::Stopped);
}

TEST(EngineError, CodeThreeFifteenStopsTheWorld) {
  SimWorld world = new_sim_world(1);
  world.engine_error = EngineError{"the map load stopped: mesh: too short", 315};
  record_engine_error(world, {"later", 1});
  EXPECT_EQ(world.engine_error->site, 315u);
  EXPECT_EQ(tick_mode(world), TickMode::Stopped);
}

TEST(SimWorld, CloneSharesTerrainUntilAWrite) {
  SimWorld world = new_sim_world(1);
  world.engine.terrain.mut().cell_words = {1, 2, 3};
  SimWorld clone = world;
  EXPECT_TRUE(clone.engine.terrain.shares_with(world.engine.terrain));
  clone.engine.terrain.mut().cell_words[1] = 99;
  EXPECT_FALSE(clone.engine.terrain.shares_with(world.engine.terrain));
  EXPECT_EQ(world.engine.terrain->cell_words, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(clone.engine.terrain->cell_words, (std::vector<std::uint16_t>{1, 99, 3}));
  // The sole holder writes in place.
  const Terrain* before = world.engine.terrain.get();
  world.engine.terrain.mut().cell_words[0] = 7;
  EXPECT_EQ(world.engine.terrain.get(), before);
}

TEST(SimWorld, EngineRunsMovedOutAndIsPutBack) {
  SimWorld world = new_sim_world(1);
  world.engine.gameplay_version = 1830;
  record_list_add(world.front.projectile_list.ids, 5);
  world.engine.game_events = {25};
  const EngineResult<int> result = with_engine_taken(world, [&](EngineWorld& engine) -> EngineResult<int> {
    // The world holds a stand-in; the engine has the world's projectiles.
    EXPECT_EQ(world.engine.gameplay_version, 1852);
    EXPECT_TRUE(world.engine.game_events.empty());
    EXPECT_TRUE(engine.projectile_list.ids.contains(5));
    EXPECT_FALSE(world.front.projectile_list.ids.contains(5));
    engine.game_events.push_back(19);
    record_list_add(engine.projectile_list.ids, 6);
    return std::unexpected(EngineError{"collection 4 missing", 72});
  });
  ASSERT_FALSE(result);
  // The failing step's work stays; the caller records its error.
  EXPECT_EQ(world.engine.gameplay_version, 1830);
  EXPECT_EQ(world.engine.game_events, (std::vector<std::uint16_t>{25, 19}));
  EXPECT_TRUE(world.front.projectile_list.ids.contains(6));
  EXPECT_TRUE(world.engine.projectile_list.ids.counts.empty());

  int runs = 0;
  with_engine_taken(world, [&](EngineWorld&) { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(world.engine.gameplay_version, 1830);
}

TEST(SimWorld, DefinitionFlagNeedsALinkedEntryWhoseLinkExists) {
  SimWorld world = new_sim_world(1);
  auto& engine = world.engine;
  engine.definition_table.insert_or_assign(1, DefinitionEntry{.linked = 1, .link_key = 77, .flags = 0x40});
  engine.definition_table.insert_or_assign(2, DefinitionEntry{.linked = 1, .link_key = 78, .flags = 0x40});
  engine.definition_table.insert_or_assign(3, DefinitionEntry{.linked = 0, .link_key = 77, .flags = 0x40});
  engine.definition_table.insert_or_assign(4, DefinitionEntry{.linked = 1, .link_key = 77, .flags = 0xBF});
  engine.definition_table.insert_or_assign(5, DefinitionEntry{.linked = 2, .link_key = 77, .flags = 0xFF});
  engine.definition_links.insert(77);
  struct Case {
    std::uint32_t id;
    bool flag;
  };
  const Case cases[] = {{1, true}, {2, false}, {3, false}, {4, false}, {5, false}, {9, false}};
  for (const Case& c : cases) EXPECT_EQ(definition_flag(world, c.id), c.flag) << c.id;
}

}  // namespace
}  // namespace tamarack::sim
