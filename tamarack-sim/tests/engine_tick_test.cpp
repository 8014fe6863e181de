// The engine tick: its order and periodic schedule, the errors it raises, the per-monster draw
// counts, the write-back of movement models, the reserve counter and the loading of sequence
// tables; and a world of fixture units ticked twice alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "map_action_fixture.hpp"
#include "engine_world_fixture.hpp"
#include "hook_world.hpp"
#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_tick.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

EngineResult<void> tick(HookWorld& h, std::uint32_t number) {
  return engine_tick(h.world, h.rng(), nullptr, number, nullptr);
}

TEST(EngineTick, PeriodicPassVisitsOneIndexInSixtyFour) {
  const std::pair<std::uint32_t, std::vector<std::uint64_t>> cases[] = {{5, {5, 69}}, {64, {0, 64, 128}}, {129, {1, 65, 129}}};
  for (const auto& [number, visited] : cases) {
    HookWorld h(130);
    for (Monster& m : h.world.monsters) m.body.object_flags = bit(25) | bit(2);
    ASSERT_TRUE(tick(h, number));
    std::vector<std::uint64_t> cleared;
    for (std::uint64_t i = 0; i < h.world.monsters.size(); ++i) {
      if ((h.monster(i).body.object_flags & bit(25)) == 0) cleared.push_back(i);
      EXPECT_EQ(h.monster(i).body.object_flags & bit(2), bit(2));
    }
    EXPECT_EQ(cleared, visited) << number;
  }
}

TEST(EngineTick, LeavesTheWorldInShape) {
  HookWorld h(3);
  h.world.monster_motion_records.resize(1);  // monsters 1 and 2 stand without models
  h.world.monster_draw_counts = {{9, 9}};
  h.world.pending_commands = fixtures::actions_with_ids({4});
  ASSERT_TRUE(tick(h, 1));
  EXPECT_EQ(h.world.monster_motion_records.size(), 3u);
  EXPECT_TRUE(h.world.monster_motion_records[0]);
  EXPECT_FALSE(h.world.monster_motion_records[1]);
  EXPECT_TRUE(h.world.monster_draw_counts.empty());
  ASSERT_TRUE(h.world.pending_commands);
  EXPECT_EQ(h.world.pending_commands->actions.size(), 1u);
  EXPECT_EQ(h.world.spatial_grid.active, 0);
  EXPECT_EQ(h.total, 0u);
}

TEST(EngineTick, ModelsFollowTheirMonsters) {
  HookWorld h(2);
  h.world.monster_motion_records[1]->x = 7000;
  h.world.monster_motion_records[1]->y = 1000;
  h.world.monster_motion_records[1]->facing = 0x2222;
  h.world.monster_motion_records[1]->velocity_x = -1;
  h.world.monster_motion_records[1]->velocity_z = 5;
  h.monster(1).body.motion_value_a = 0x00020003;  // the tick refreshes the model from the body first
  ASSERT_TRUE(tick(h, 1));
  EXPECT_EQ(h.monster(1).x, 7000);
  EXPECT_EQ(h.monster(1).facing, 0x2222);
  EXPECT_EQ(h.monster(1).body.motion_value_a, 0x00020003);
  EXPECT_EQ(h.monster(1).body.motion_value_b, 0);
  EXPECT_EQ(h.monster(1).creation_stamp, 0x10000u);
  EXPECT_EQ(h.world.object_id_counter, 0x10000u);
}

struct ErrorCase {
  const char* name;
  std::uint8_t mode;
  std::uint32_t flags;
  std::uint32_t flags2;
  bool model;
  EngineError error;
};

TEST(EngineTick, ErrorsNameTheMonster) {
  const ErrorCase cases[] = {
      {"mode 0", 0, 0, 0, true, {"monster 101 in mode 0", 266}},
      {"mode 16", 16, 0, 0, true, {"monster 101 in mode 16", 266}},
      {"mode 2 without model", 2, 0, 0, false, {"monster 101 in mode 2 without a movement model", 266}},
      {"reset without model", 1, bit(6), 0, false, {"monster 101 (1): mode-1 reset without a movement model", 274}},
      {"confused without model", 1, 0, bit(8), false, {"monster 101 (1): confused without a movement model", 259}},
      {"engaged walker without model", 4, bit(0), 0, false, {"monster 101 engaged without a movement model", 116}},
      {"walker without model", 6, 0, 0, false, {"monster 101 walks without a movement model", 472}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    HookWorld h(3);
    h.monster(1).motion_mode = c.mode;
    h.monster(1).flags = c.flags;
    h.monster(1).flags2 = c.flags2;
    if (!c.model) static_cast<void>(h.take(1));
    const auto ticked = tick(h, 1);
    ASSERT_FALSE(ticked);
    EXPECT_EQ(ticked.error(), c.error);
    EXPECT_EQ(static_cast<bool>(h.world.monster_motion_records[1]), c.model);
    EXPECT_EQ(h.world.spatial_grid.active, 0);
  }
}

TEST(EngineTick, OwnedTextAndOrdersWithoutModels) {
  HookWorld h(3);
  h.monster(2).owned_text = "held by a script";
  auto ticked = tick(h, 0);
  ASSERT_FALSE(ticked);
  EXPECT_EQ(ticked.error(), (EngineError{"monster 102 (2): held by a script", 276}));
  EXPECT_TRUE(h.world.monster_motion_records[2]);  // written back after the error

  HookWorld o(3);
  static_cast<void>(o.take(2));
  o.world.movement_orders.push_back(MovementOrder{{{1, 1}}, 2, 0, 0, 0});
  ticked = tick(o, 0);
  ASSERT_FALSE(ticked);
  EXPECT_EQ(ticked.error(), (EngineError{"monster 102 (2): ordered by a map action without a movement model", 270}));
}

TEST(EngineTick, NotesStopAllButAPlainIdleMonster) {
  HookWorld h(2);
  h.world.monster_motion_records[1]->note = EngineError{"mons mon0 speed 40 is jittered by a creation draw", 281};
  ASSERT_TRUE(tick(h, 1));
  h.monster(1).flags = bit(5);
  const auto ticked = tick(h, 2);
  ASSERT_FALSE(ticked);
  EXPECT_EQ(ticked.error(), (EngineError{"monster 101: mons mon0 speed 40 is jittered by a creation draw", 281}));
}

TEST(EngineTick, RemovedAndFreeSlotsAreSkipped) {
  HookWorld h(3);
  h.monster(0).id = 0;
  h.monster(0).motion_mode = 0;
  h.monster(1).flags = bit(30);
  h.monster(1).motion_mode = 0;
  EXPECT_TRUE(tick(h, 1));
}

TEST(EngineTick, DrawCountsListOnlyMonstersThatDrew) {
  HookWorld h(4);
  h.monster(1).body.ticks_per_frame = 1;  // a frame ends every tick: a resting monster's stance moves on
  h.monster(3).body.ticks_per_frame = 1;
  ASSERT_TRUE(tick(h, 1));
  ASSERT_EQ(h.world.monster_draw_counts.size(), 2u);
  EXPECT_EQ(h.world.monster_draw_counts[0].monster_index, 1u);
  EXPECT_EQ(h.world.monster_draw_counts[1].monster_index, 3u);
  std::int64_t sum = 0;
  for (const MonsterDrawCount& c : h.world.monster_draw_counts) {
    EXPECT_GE(c.draws, 2);  // 169, then 170 or the new stance's 318
    sum += c.draws;
  }
  EXPECT_EQ(static_cast<std::uint64_t>(sum), h.total);
}

TEST(EngineTick, WinnersCelebrateOnTheirTurn) {
  HookWorld h(3);
  h.world.winner = 0;
  h.monster(2).flags = bit(5) | bit(7);
  h.monster(2).flags2 = bit(20);
  h.world.monster_motion_records[2]->path = {{4, 4}};
  h.world.monster_motion_records[2]->route_pending = 3;
  const auto trace = rng_trace_capture([&] { ASSERT_TRUE(periodic_monster_pass(h.world, 66, h.rng(), nullptr)); });
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0].site, 52u);
  const std::uint32_t r = rng_step(trace[0].state) >> 16;
  EXPECT_EQ(h.monster(2).motion_mode, 2);
  EXPECT_EQ(h.monster(2).mode_state, 30 + ((r * 5) >> 14));
  const MovementModel& model = *h.world.monster_motion_records[2];
  EXPECT_EQ(model.mode_copy, 2);
  EXPECT_TRUE(model.path.empty());
  EXPECT_EQ(model.route_pending, 0u);
  EXPECT_EQ(h.monster(2).flags & (bit(5) | bit(7)), 0u);
  EXPECT_EQ(h.monster(2).flags2 & bit(20), 0u);
  EXPECT_EQ(h.monster(0).motion_mode, 1);  // not its turn
}

TEST(EngineTick, CelebrationNeedsTheRightSideModeAndClass) {
  HookWorld h(2);
  h.world.winner = 0;
  h.monster(1).definition_index = h.add_definition(testing::MonsTagBuilder().monster_class(5));
  h.monster(0).flags = bit(25);
  ASSERT_TRUE(periodic_monster_pass(h.world, 0, h.rng(), nullptr));
  ASSERT_TRUE(periodic_monster_pass(h.world, 1, h.rng(), nullptr));
  EXPECT_EQ(h.total, 0u);

  HookWorld w(1);
  w.world.winner = 0;
  w.monster(0).motion_mode = 5;
  static_cast<void>(w.take(0));
  const auto celebrated = tick(w, 0);
  ASSERT_FALSE(celebrated);
  EXPECT_EQ(celebrated.error(), (EngineError{"monster 100 celebrates without a movement model", 53}));
}

TEST(EngineTick, PathPlanningFailsPastFourHundredMonsters) {
  for (const std::size_t count : {400u, 401u}) {
    HookWorld h(count);
    h.monster(7).motion_mode = 4;
    h.world.monster_motion_records[7]->mode_copy = 4;
    const auto ticked = tick(h, 7);
    if (count == 400) {
      EXPECT_TRUE(ticked) << ticked.error();
    } else {
      ASSERT_FALSE(ticked);
      EXPECT_EQ(ticked.error(), (EngineError{"more monsters than path records (new_datum can fail)", 338}));
    }
  }
}

TEST(EngineTick, GroupSpawnWaitsForTheGame) {
  HookWorld h(1);
  h.monster(0).flags2 = bit(22);
  h.world.game_state = 0;
  ASSERT_TRUE(tick(h, 1));
  EXPECT_EQ(h.monster(0).flags2, bit(22));
  h.world.game_state = 2;
  ASSERT_TRUE(tick(h, 2));
  EXPECT_EQ(h.monster(0).flags2, 0u);
}

struct ReserveCase {
  std::int32_t version;
  std::size_t tag_size;
  std::uint16_t maximum;
  std::int16_t change;
  std::uint32_t flags2;
  std::int16_t counter;
  std::int16_t expected;
};

TEST(TickMonsterReserve, CountsTowardTheMaximumByVersion) {
  const ReserveCase cases[] = {
      {1852, 548, 10, 3, 0, 2, 5},      {1852, 548, 10, 3, 0, 9, 10},      {1852, 548, 10, -3, 0, 2, 0},
      {1852, 548, 10, -3, 0, 0, 0},     {1852, 548, 10, 3, bit(25), 2, 2}, {1852, 548, 0, 3, 0, 2, 2},
      {1852, 535, 10, 3, 0, 2, 2},      {1852, 533, 10, 3, 0, 2, 2},       {1300, 548, 10, -3, 0, 10, 10},
      {1300, 548, 10, -3, 0, 5, 2},     {1300, 548, 10, 3, bit(25), 2, 5}, {1301, 548, 10, -3, 0, 10, 7},
  };
  for (const ReserveCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.version << " size " << c.tag_size << " m " << c.maximum << " d " << c.change
                                      << " c " << c.counter);
    HookWorld h(1);
    h.world.gameplay_version = c.version;
    std::vector<std::uint8_t>& raw = h.world.definitions[0].raw;
    common::store_be<std::uint16_t>(raw.data() + 532, c.maximum);
    common::store_be<std::int16_t>(raw.data() + 534, c.change);
    raw.resize(c.tag_size);
    h.monster(0).flags2 = c.flags2;
    attack_ai_state_mut(h.world, 0).charge = c.counter;
    tick_monster_reserve(h.world, 0);
    EXPECT_EQ(h.world.attack_ai_records[0].charge, c.expected);
  }
}

TEST(TickMonsterReserve, GrowsTheRecordList) {
  HookWorld h(3);
  common::store_be<std::uint16_t>(h.world.definitions[0].raw.data() + 532, 8);
  common::store_be<std::int16_t>(h.world.definitions[0].raw.data() + 534, 1);
  tick_monster_reserve(h.world, 2);
  ASSERT_EQ(h.world.attack_ai_records.size(), 3u);
  EXPECT_EQ(h.world.attack_ai_records[2].charge, 1);
}

TEST(LoadModelSequences, FetchesACollectionOnce) {
  fixtures::CountingSource source;
  source.add(".256", "col5", testing::SyntheticMap::collection_tag(std::vector<testing::SyntheticSequence>(3)));
  EngineWorld world = empty_engine_world();
  ASSERT_TRUE(load_model_sequences(world, source, TagId("col5")));
  ASSERT_TRUE(load_model_sequences(world, source, TagId("col5")));
  EXPECT_EQ(source.fetches(".256", "col5"), 1);
  EXPECT_EQ(sequence_table_entry(world, TagId("col5")).size(), 3u);
  const auto* frames = world.frame_lists.find(TagId("col5"));
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->size(), 3u);
}

TEST(LoadModelSequences, MissingAndUnreadableCollections) {
  fixtures::CountingSource source;
  source.add(".256", "col6", {1, 2, 3});
  EngineWorld world = empty_engine_world();
  auto loaded = load_model_sequences(world, source, TagId("col9"));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), (EngineError{"collection col9 missing", 72}));
  loaded = load_model_sequences(world, source, TagId("col6"));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), (EngineError{"collection col6: collection header truncated", 71}));
  EXPECT_TRUE(world.sequence_tables.empty());
}

struct TickedRun {
  std::vector<RngTraceEntry> trace;
  std::vector<std::vector<MonsterDrawCount>> draw_counts;
  EngineWorld world;
  std::uint32_t state;
};

TickedRun tick_fixture_world(std::uint32_t ticks) {
  auto built = fixtures::fixture_engine_world(fixtures::idle_units_map(12));
  EXPECT_TRUE(built) << built.error();
  TickedRun run{{}, {}, std::move(*built), 777};
  for (std::size_t i = 0; i < run.world.monsters.size(); i += 2) run.world.monsters[i].body.ticks_per_frame = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  run.trace = rng_trace_capture([&] {
    for (std::uint32_t t = 0; t < ticks; ++t) {
      EXPECT_TRUE(engine_tick(run.world, EngineRng(run.state, counts, total), nullptr, t, nullptr));
      run.draw_counts.push_back(run.world.monster_draw_counts);
    }
  });
  return run;
}

bool same_draw_counts(const std::vector<MonsterDrawCount>& a, const std::vector<MonsterDrawCount>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MonsterDrawCount& x, const MonsterDrawCount& y) {
    return x.monster_index == y.monster_index && x.draws == y.draws;
  });
}

TEST(EngineTick, FixtureWorldTicksAlikeTwice) {
  const TickedRun first = tick_fixture_world(70);
  const TickedRun second = tick_fixture_world(70);
  ASSERT_EQ(first.world.monsters.size(), 12u);
  EXPECT_FALSE(first.trace.empty());
  EXPECT_EQ(first.trace, second.trace);
  EXPECT_EQ(first.state, second.state);
  ASSERT_EQ(first.draw_counts.size(), second.draw_counts.size());
  for (std::size_t t = 0; t < first.draw_counts.size(); ++t) {
    EXPECT_TRUE(same_draw_counts(first.draw_counts[t], second.draw_counts[t])) << t;
  }
  EXPECT_EQ(first.world.monsters, second.world.monsters);
  EXPECT_EQ(first.world.monster_motion_records, second.world.monster_motion_records);
  EXPECT_EQ(first.world.attack_ai_records, second.world.attack_ai_records);
  // Idle units stay where they were placed.
  EXPECT_EQ(first.world.monsters[4].x, 512 + 1200 * 4);
  EXPECT_EQ(first.world.monsters[4].facing, 0x4000);
  EXPECT_EQ(first.world.monsters[0].team, 2);
}

}  // namespace
}  // namespace tamarack::sim
