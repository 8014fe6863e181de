#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

constexpr std::int32_t kDelaySecond = 0x10000;

// A delay action (index 0, id 1) holding monsters 101, 102 and 103 for `time`, handing them to
// action 2 (index 1).
struct DelayTable {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 99;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({1, 2});

  explicit DelayTable(std::int32_t time, bool spread = false) {
    for (std::uint16_t id = 101; id <= 103; ++id) {
      Monster m;
      m.id = id;
      m.index = engine.monsters.size();
      engine.monsters.push_back(m);
    }
    actions.actions[0].params = {param("subj", kParamMonster, {101, 102, 103}), param("time", kParamFixed, {time}),
                                 param("resu", kParamAction, {2})};
    if (spread) actions.actions[0].params.push_back(param("dist", kParamFlag, {}, 0));
  }

  EngineResult<MapActionResult> run(std::int32_t tick) {
    MapActionContext context{engine, EngineRng(state, counts, total), tick};
    return update_delay_action(actions, 0, context);
  }

  std::optional<std::vector<std::int32_t>> times() const {
    for (const MapActionParam& p : actions.actions[0].params) {
      if (p.code == FourCC("#del") && p.kind == kParamInt) {
        EXPECT_EQ(static_cast<std::size_t>(p.count), p.values.size());
        return p.values;
      }
    }
    return std::nullopt;
  }

  // The ids written into the result action under `code`, none without that parameter.
  std::optional<std::vector<std::int32_t>> handed(FourCC code = "subj") const {
    const MapActionParam* p = find_map_action_param(actions, 1, kParamAnyCount, code, true, kParamMonster);
    if (p == nullptr) return std::nullopt;
    return p->values;
  }
};

TEST(DelayAction, SetsTheTimesOnItsFirstExecution) {
  // 2 s is 60 ticks; with the first draws of generator state 99.
  std::vector<std::int32_t> random;
  std::uint32_t s = 99;
  for (int i = 0; i < 3; ++i) {
    s = rng_step(s);
    random.push_back(320 + static_cast<std::int32_t>((60 * (s >> 16)) >> 16));
  }
  struct Case {
    const char* name;
    std::int32_t time;
    bool spread;
    std::vector<std::int32_t> expected;
    std::size_t draws;
  };
  const Case cases[] = {
      {"spread", 2 * kDelaySecond, true, {340, 360, 380}, 0},
      {"random", 2 * kDelaySecond, false, random, 3},
      {"below a tick", 0x888, false, {320, 320, 320}, 0},
      {"below a tick, spread", 0x888, true, {320, 320, 320}, 0},
      // A negative product is biased before the shift: -30 >> 16 counts as 0, not -1.
      {"negative, spread", -1, true, {320, 320, 320}, 0},
      {"minus one second, spread", -kDelaySecond, true, {310, 300, 290}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DelayTable t(c.time, c.spread);
    std::vector<RngTraceEntry> draws = rng_trace_capture([&] {
      const auto result = t.run(320);
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, 0u);
    });
    EXPECT_EQ(draws.size(), c.draws);
    for (const RngTraceEntry& d : draws) EXPECT_EQ(d.site, 103u);
    EXPECT_EQ(t.times(), c.expected);
    EXPECT_EQ(t.handed(), std::nullopt);
    EXPECT_EQ(t.actions.actions[1].flags, 0u);
  }
}

TEST(DelayAction, ReleasesSubjectsWhoseTimeHasPassedAndActivatesTheResult) {
  DelayTable t(2 * kDelaySecond, true);
  ASSERT_TRUE(t.run(320));  // times 340, 360, 380
  std::vector<RngTraceEntry> draws = rng_trace_capture([&] {
    const auto result = t.run(352);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0u);
  });
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(t.times(), (std::vector<std::int32_t>{-1, 360, 380}));
  EXPECT_EQ(t.handed(), (std::vector<std::int32_t>{101}));
  EXPECT_EQ(t.actions.actions[1].flags & kMapActionActive, kMapActionActive);

  // A time equal to the tick keeps waiting; the next release replaces the list written before.
  ASSERT_TRUE(t.run(360));
  EXPECT_EQ(t.times(), (std::vector<std::int32_t>{-1, 360, 380}));
  ASSERT_TRUE(t.run(416));
  EXPECT_EQ(t.times(), (std::vector<std::int32_t>{-1, -1, -1}));
  EXPECT_EQ(t.handed(), (std::vector<std::int32_t>{102, 103}));
  // Succeeds one execution after the last release.
  const auto result = t.run(448);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
}

TEST(DelayAction, ADelayBelowOneTickReleasesEveryoneAtTheNextExecution) {
  DelayTable t(0x100);
  ASSERT_TRUE(t.run(32));
  ASSERT_TRUE(t.run(64));
  EXPECT_EQ(t.handed(), (std::vector<std::int32_t>{101, 102, 103}));
  EXPECT_EQ(t.times(), (std::vector<std::int32_t>{-1, -1, -1}));
}

TEST(DelayAction, WritesUnderTheTypeCodeSignExtended) {
  DelayTable t(0x100);
  t.engine.monsters[0].id = 0xFFF0;
  t.actions.actions[0].params[0] = param("subj", kParamMonster, {-16, 102});
  t.actions.actions[0].params.push_back(param("type", kParamField, {static_cast<std::int32_t>(FourCC("atkr").be())}));
  ASSERT_TRUE(t.run(32));
  ASSERT_TRUE(t.run(64));
  EXPECT_EQ(t.handed("atkr"), (std::vector<std::int32_t>{-16, 102}));
  EXPECT_EQ(t.handed("subj"), std::nullopt);
}

TEST(DelayAction, AfterADeathTheRemainingSubjectsTakeTheTimesOfTheirNewPositions) {
  DelayTable t(2 * kDelaySecond, true);
  ASSERT_TRUE(t.run(320));  // 340, 360, 380
  t.engine.monsters[0].flags |= kMonsterRemoved;
  ASSERT_TRUE(t.run(350));
  // 102 now stands first and takes 340; the times are thinned to the two subjects.
  EXPECT_EQ(t.handed(), (std::vector<std::int32_t>{102}));
  EXPECT_EQ(t.times(), (std::vector<std::int32_t>{-1, 360}));
}

TEST(DelayAction, MoreSubjectsThanStoredTimesFail) {
  DelayTable t(2 * kDelaySecond, true);
  t.actions.actions[0].params.push_back(param("#del", kParamInt, {400, 500}));
  const auto result = t.run(320);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (EngineError{"delay_action_proc: 3 subjects, '#del' of action 0 has 2", 104}));
  EXPECT_EQ(t.actions.actions[1].flags, 0u);

  t.actions.actions[0].params.back() = param("#del", kParamInt, {}, -4);
  EXPECT_EQ(t.run(320).error(), (EngineError{"delay_action_proc: 3 subjects, '#del' of action 0 has 0", 104}));
}

TEST(DelayAction, WithoutAResultActionNobodyIsReleased) {
  for (const std::int32_t resu : {0, 55}) {
    SCOPED_TRACE(resu);
    DelayTable t(0x100);
    if (resu == 0) {
      t.actions.actions[0].params.pop_back();
    } else {
      t.actions.actions[0].params.back() = param("resu", kParamAction, {resu});
    }
    ASSERT_TRUE(t.run(32));
    const auto result = t.run(64);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0u);
    EXPECT_EQ(t.times(), (std::vector<std::int32_t>{32, 32, 32}));
    EXPECT_EQ(t.actions.actions[1].flags, 0u);
  }
}

TEST(DelayAction, NothingWithoutSubjectsOrTime) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> params;
  };
  const Case cases[] = {
      {"no time", {param("subj", kParamMonster, {101}), param("resu", kParamAction, {2})}},
      {"no subjects", {param("subj", kParamMonster, {}, 0), param("time", kParamFixed, {kDelaySecond})}},
      {"subjects gone", {param("subj", kParamMonster, {0, 777}), param("time", kParamFixed, {kDelaySecond})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DelayTable t(kDelaySecond);
    t.actions.actions[0].params = c.params;
    const auto result = t.run(32);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0u);
    EXPECT_EQ(t.times(), std::nullopt);
  }
}

TEST(DelayAction, HandsItsSubjectsOnThroughTheRuntime) {
  DelayTable t(0x100);
  t.engine.definitions.emplace_back();
  t.engine.grid_width = 16;
  t.engine.grid_height = 16;
  MapAction& delay = t.actions.actions[0];
  delay.type_code = FourCC("dela").be();
  delay.flags = kMapActionInitiallyActive;
  delay.expiry = kExpiryOnSuccess;
  for (const std::int32_t tick : {0, 32}) {
    MapActionContext context{t.engine, EngineRng(t.state, t.counts, t.total), tick};
    ASSERT_TRUE(update_map_actions(t.actions, context));
  }
  EXPECT_EQ(t.handed(), (std::vector<std::int32_t>{101, 102, 103}));
  EXPECT_NE(t.actions.actions[1].flags & kMapActionHasBeenActivated, 0u);
  EXPECT_NE(t.actions.actions[0].flags & kMapActionActive, 0u);
  // Succeeds, and so ends, at the execution after the last release.
  MapActionContext context{t.engine, EngineRng(t.state, t.counts, t.total), 64};
  ASSERT_TRUE(update_map_actions(t.actions, context));
  EXPECT_EQ(t.actions.actions[0].flags & (kMapActionActive | kMapActionSucceeded), kMapActionSucceeded);
}

}  // namespace
}  // namespace tamarack::sim
