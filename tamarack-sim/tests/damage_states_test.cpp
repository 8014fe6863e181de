// The per-tick steps of held, stunned and staged monsters, their effect groups, the strike hook
// and the harass action's approach point.

#include "tamarack/sim/damage_states.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

void load_state_group(HookWorld& h, common::TagId id) {
  tag::ProjectileGroup group;
  group.tag_id = id;
  group.sound.reset();
  h.world.tag_tables.projectile_groups.insert_or_assign(id, std::make_shared<const tag::ProjectileGroup>(group));
}

std::vector<common::TagId> state_launches(const HookWorld& h) {
  std::vector<common::TagId> out;
  for (const ProjectileGroupLaunch& launch : h.world.group_launches) out.push_back(launch.group);
  return out;
}

// A monster in `mode` with sub-state `state`, its model's timer at `timer`, every state effect
// loaded.
struct StateWorld {
  explicit StateWorld(std::uint8_t mode, std::uint8_t state = 0, std::int16_t timer = 5,
                      const testing::MonsTagBuilder& mons = testing::MonsTagBuilder())
      : h(2, mons) {
    h.monster(0).motion_mode = mode;
    h.monster(0).mode_state = state;
    h.monster(0).body.maximum_vitality = 750;
    h.monster(0).body.vitality = 750;
    h.monster(1).team = 1;
    for (const common::TagId id : {kStunnedEffectGroup, kHeldEffectGroup, kModeThirteenEffectGroup,
                                   kModeFourteenEffectGroup, kModeFourteenEndGroup}) {
      load_state_group(h, id);
    }
    model = h.take(0);
    model.countdown = timer;
  }

  EngineResult<void> tick() {
    EngineHookContext context = h.context(0);
    if (recovery_fraction != 0) return tick_held(context, model, recovery_fraction);
    return tick_damage_state(context, model, h.monster(0).motion_mode);
  }
  // The model goes back into its slot, as the tick puts it.
  void put_back() { h.world.monster_motion_records.at(0) = model; }

  HookWorld h;
  MovementModel model;
  std::int16_t recovery_fraction = 0;  // given to the held step when not 0
};

TEST(SpawnEffectGroup, SpawnsAtTheModelOnlyWhenLoaded) {
  StateWorld w(1);
  w.model.x = 4321;
  w.model.y = 8765;
  w.h.monster(0).body.height = 12;
  EngineHookContext context = w.h.context(0);
  ASSERT_TRUE(spawn_effect_group(context, w.model, common::TagId("none"), 0));
  EXPECT_TRUE(w.h.world.group_launches.empty());
  ASSERT_TRUE(spawn_effect_group(context, w.model, kHeldEffectGroup, 0x10));
  ASSERT_EQ(state_launches(w.h), std::vector<common::TagId>{kHeldEffectGroup});
  EXPECT_EQ(w.h.world.group_launches[0].flags, 0x10u);
  EXPECT_EQ(w.h.world.group_launches[0].point, (WorldPoint{4321, 8765, 12}));
}

TEST(TickHeld, LosesA75thOfTheMaximumWithoutARecoveryFraction) {
  struct Case {
    std::int32_t maximum;
    std::int32_t current;
    std::int32_t after;
  };
  const Case cases[] = {
      {750, 100, 90},
      {74, 5, 5},    // 74 / 75 = 0: it never dies of it
      {750, 5, -1},  // below 0 becomes -1
      {750, 0, -1},
  };
  for (const Case& c : cases) {
    StateWorld w(11);
    w.h.monster(0).body.maximum_vitality = c.maximum;
    w.h.monster(0).body.vitality = c.current;
    w.model.countdown = -1;
    ASSERT_TRUE(w.tick()) << c.maximum << " " << c.current;
    EXPECT_EQ(w.h.monster(0).body.vitality, c.after) << c.maximum << " " << c.current;
    EXPECT_EQ(w.h.monster(0).id, 100);
    EXPECT_EQ(state_launches(w.h), std::vector<common::TagId>{kHeldEffectGroup});
  }
}

TEST(TickHeld, CreditsTheHolderRowByVersionUnlessTheOptionIsSet) {
  struct Case {
    std::int32_t version;
    std::uint32_t options;
    std::vector<std::string> trace;
  };
  // Held by row 7; the last attacker (monster 1) counts in row 3. The credit is min(10, 4).
  const Case cases[] = {
      {1852, 0, {"0 A 7 0 4 0 0 0 1 -1 -1"}},
      {1822, 0, {"0 A 3 0 4 0 0 0 1 -1 -1"}},
      {1852, kOptionNoHeldStatistics, {}},
  };
  for (const Case& c : cases) {
    StateWorld w(11);
    w.h.world.gameplay_version = c.version;
    w.h.world.game_options = c.options;
    w.h.world.statistics.trace.emplace();
    w.h.world.statistics.monster_entries = {-1, 3};
    w.h.monster(0).body.vitality = 4;
    AttackAiState& record = attack_ai_state_mut(w.h.world, 0);
    record.held_by = 7;
    record.threat = 1;
    ASSERT_TRUE(w.tick());
    EXPECT_EQ(*w.h.world.statistics.trace, c.trace) << c.version;
    EXPECT_EQ(w.h.monster(0).body.vitality, -1);
  }
}

TEST(TickHeld, RecoversTowardTheFractionThenResets) {
  struct Case {
    std::int32_t current;
    std::uint32_t flags;
    std::int16_t timer;
    std::int32_t after;
    bool reset;
  };
  // Fraction 128 of 300: L = 150, a step of 2.
  const Case cases[] = {
      {100, 0, -1, 102, false},
      {149, 0, -1, 150, false},
      {150, 0, 3, 150, false},
      {150, 0, -1, 150, true},
      {100, 0x04000000, -1, 100, true},  // marked not to heal
  };
  for (const Case& c : cases) {
    StateWorld w(11);
    w.recovery_fraction = 128;
    w.h.monster(0).body.maximum_vitality = 300;
    w.h.monster(0).body.vitality = c.current;
    w.h.monster(0).flags = c.flags;
    w.model.countdown = c.timer;
    attack_ai_state_mut(w.h.world, 0).held_by = 5;
    ASSERT_TRUE(w.tick()) << c.current;
    EXPECT_EQ(w.h.monster(0).body.vitality, c.after) << c.current;
    EXPECT_EQ(state_launches(w.h), std::vector<common::TagId>{kHeldEffectGroup});
    EXPECT_EQ(attack_ai_state_mut(w.h.world, 0).held_by, c.reset ? 0xFFFF : 5) << c.current;
    EXPECT_EQ(w.h.monster(0).motion_mode != 11, c.reset) << c.current;
  }
}

TEST(TickHeld, DiesOnceTheTimerRunsOut) {
  testing::MonsTagBuilder mons;
  mons.i16(442, -40).tag(404, "dth1").tag(420, "dth2");
  StateWorld w(11, 0, 3, mons);
  w.h.monster(0).body.vitality = -1;
  attack_ai_state_mut(w.h.world, 0).threat = 1;
  attack_ai_state_mut(w.h.world, 1).excitement = 250;
  load_state_group(w.h, common::TagId("dth1"));
  load_state_group(w.h, common::TagId("dth2"));

  ASSERT_TRUE(w.tick());
  EXPECT_EQ(w.h.monster(0).id, 100);
  EXPECT_EQ(state_launches(w.h), std::vector<common::TagId>{kHeldEffectGroup});

  w.model.countdown = -1;
  ASSERT_TRUE(w.tick());
  EXPECT_EQ(w.h.monster(0).id, 0);
  EXPECT_EQ(w.h.monster(0).deleted, 1);
  EXPECT_EQ(state_launches(w.h),
            (std::vector<common::TagId>{kHeldEffectGroup, kHeldEffectGroup, common::TagId("dth2")}));
  EXPECT_EQ(w.h.world.group_launches.back().flags, 0x10u);
  EXPECT_EQ(attack_ai_state_mut(w.h.world, 1).excitement, 255);
  EXPECT_EQ(attack_ai_state_mut(w.h.world, 1).engine_value & 0x02, 0x02);
}

TEST(TickHeld, TheDeathRewardsOnlyALiveEnemyAndTakesTheFirstGroupWithoutTheSecond) {
  struct Case {
    std::int16_t attacker_team;
    std::uint16_t attacker_id;
    std::uint8_t excitement;
  };
  const Case cases[] = {{1, 101, 30}, {0, 101, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    testing::MonsTagBuilder mons;
    mons.i16(442, 30).tag(404, "dth1");
    StateWorld w(11, 0, -1, mons);
    load_state_group(w.h, common::TagId("dth1"));
    w.h.monster(0).body.vitality = -1;
    w.h.monster(1).team = c.attacker_team;
    w.h.monster(1).id = c.attacker_id;
    attack_ai_state_mut(w.h.world, 0).threat = 1;
    ASSERT_TRUE(w.tick());
    EXPECT_EQ(attack_ai_state_mut(w.h.world, 1).excitement, c.excitement) << c.attacker_team << " " << c.attacker_id;
    EXPECT_EQ(state_launches(w.h).back(), common::TagId("dth1"));
  }
}

TEST(TickHeld, AMonsterHoldingObjectsCannotDie) {
  StateWorld w(11, 0, -1);
  w.h.monster(0).body.vitality = -1;
  attack_ai_state_mut(w.h.world, 0).object_in_hand = 9;
  const auto ticked = w.tick();
  ASSERT_FALSE(ticked);
  EXPECT_EQ(ticked.error().reason, "kill_monster: monster 100 drops an inventory");
  EXPECT_EQ(ticked.error().site, kHeldDiesWithInventorySite);
  EXPECT_EQ(w.h.monster(0).id, 100);
}

TEST(TickStunned, RecoversByVersionAndRecoveryMode) {
  struct Case {
    std::int32_t version;
    std::uint8_t recovery;
    std::uint8_t mode;
    std::uint8_t state;
  };
  const Case cases[] = {
      {1510, 1, 1, 26}, {1510, 2, 1, 26}, {1852, 1, 13, 22}, {1852, 2, 14, 24}, {1852, 0, 1, 26}, {1852, 3, 1, 26},
  };
  for (const Case& c : cases) {
    StateWorld w(12, 0, -1);
    w.h.world.gameplay_version = c.version;
    w.h.monster(0).recovery_mode = c.recovery;
    ASSERT_TRUE(w.tick()) << c.version << " " << int{c.recovery};
    EXPECT_EQ(w.h.monster(0).motion_mode, c.mode) << c.version << " " << int{c.recovery};
    EXPECT_EQ(w.h.monster(0).mode_state, c.state) << c.version << " " << int{c.recovery};
    ASSERT_FALSE(w.h.world.group_launches.empty());
    EXPECT_EQ(w.h.world.group_launches[0].group, kStunnedEffectGroup);
  }
}

TEST(TickStunned, WaitsWhileTheTimerRuns) {
  StateWorld w(12, 0, 0);
  w.h.monster(0).recovery_mode = 1;
  ASSERT_TRUE(w.tick());
  EXPECT_EQ(w.h.monster(0).motion_mode, 12);
  EXPECT_EQ(state_launches(w.h), std::vector<common::TagId>{kStunnedEffectGroup});
}

TEST(TickModeThirteen, OnlySubState21Counts) {
  struct Case {
    std::uint8_t state;
    std::int16_t timer;
    std::uint8_t after;
    std::size_t effects;
  };
  const Case cases[] = {{21, 4, 21, 1}, {21, -1, 22, 1}, {22, -1, 22, 0}, {0, -1, 0, 0}};
  for (const Case& c : cases) {
    StateWorld w(13, c.state, c.timer);
    ASSERT_TRUE(w.tick());
    EXPECT_EQ(w.h.monster(0).mode_state, c.after) << int{c.state};
    EXPECT_EQ(w.h.world.group_launches.size(), c.effects) << int{c.state};
    EXPECT_EQ(w.h.monster(0).motion_mode, 13);
  }
}

TEST(TickModeFourteen, TheFirstStageDrawsItsTimerAt326) {
  StateWorld w(14, 23, -1);
  w.h.world.definitions[0].object_values[5] = 512;
  const std::uint32_t before = w.h.rng_state;
  std::vector<RngTraceEntry> trace;
  trace = rng_trace_capture([&] { ASSERT_TRUE(w.tick()); });
  ASSERT_EQ(trace, (std::vector<RngTraceEntry>{{kModeFourteenTimerSite, before}}));
  const std::uint32_t r = rng_step(before) >> 16;
  EXPECT_EQ(w.model.countdown, static_cast<std::int16_t>(((((r * 210) >> 16) + 150) * 512) >> 8));
  EXPECT_EQ(w.h.monster(0).mode_state, 24);
  EXPECT_EQ(state_launches(w.h), std::vector<common::TagId>{kModeFourteenEffectGroup});
}

TEST(TickModeFourteen, TheSecondStageFadesAndTheThirdResets) {
  StateWorld w(14, 24, -1);
  w.h.monster(0).recovery_mode = 2;
  const auto trace = rng_trace_capture([&] { ASSERT_TRUE(w.tick()); });
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(w.h.monster(0).mode_state, 25);
  EXPECT_EQ(w.model.countdown, 30);
  EXPECT_EQ(w.h.monster(0).recovery_mode, 0);
  EXPECT_EQ(w.h.world.group_records.records.size(), 1u);
  EXPECT_EQ(state_launches(w.h), (std::vector<common::TagId>{kModeFourteenEffectGroup, kModeFourteenEndGroup}));

  ASSERT_TRUE(w.tick());  // the timer still runs
  EXPECT_EQ(w.h.monster(0).mode_state, 25);
  w.model.countdown = -1;
  ASSERT_TRUE(w.tick());
  EXPECT_EQ(w.h.monster(0).motion_mode, 1);
}

TEST(TickModeFourteen, TheFadeOfAnOldGameplayStopsTheStep) {
  StateWorld w(14, 24, -1);
  w.h.world.gameplay_version = 1717;
  const auto ticked = w.tick();
  ASSERT_FALSE(ticked);
  EXPECT_EQ(ticked.error().site, kFadeOfGameplaySite);
  EXPECT_EQ(w.h.monster(0).mode_state, 24);
}

TEST(StrikeHook, WithoutAnAttackOnlyTheStrikingFlagComesAndGoes) {
  StateWorld w(1);
  w.h.monster(0).flags = 0x40;
  EngineHookContext context = w.h.context(0);
  const auto trace = rng_trace_capture([&] { ASSERT_TRUE(strike_hook(context, w.model)); });
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(w.h.monster(0).flags, 0x40u);
}

// The engine tick counts the timer of a held monster down and runs its step: the loss each
// tick, then death once the timer is out with the vitality gone.
TEST(DamageStatesInTheTick, AHeldMonsterLosesThenDies) {
  HookWorld h(1);
  load_state_group(h, kHeldEffectGroup);
  h.monster(0).motion_mode = 11;
  h.monster(0).body.maximum_vitality = 750;
  h.monster(0).body.vitality = 15;
  h.world.monster_motion_records[0]->countdown = 1;
  const auto tick = [&](std::uint32_t n) { return engine_tick(h.world, h.rng(), nullptr, n, nullptr); };
  ASSERT_TRUE(tick(1));
  EXPECT_EQ(h.monster(0).body.vitality, 5);
  ASSERT_TRUE(tick(2));
  EXPECT_EQ(h.monster(0).body.vitality, -1);
  EXPECT_EQ(h.monster(0).id, 100);
  ASSERT_TRUE(tick(3));  // the timer ran out a tick ago
  EXPECT_EQ(h.monster(0).id, 0);
  EXPECT_EQ(state_launches(h), (std::vector<common::TagId>{kHeldEffectGroup, kHeldEffectGroup, kHeldEffectGroup}));
}

TEST(HarassApproachPoint, HoldFlankOrGoAhead) {
  const math::TrigTables& t = trig_table();
  const auto along = [&](std::int32_t x, std::int32_t y, std::int32_t d, std::uint16_t g) {
    const std::size_t k = trig_index(g);
    return std::pair{x + ((d * t.cosine[k]) >> 14), y + ((d * t.sine[k]) >> 14)};
  };
  const HarassTarget facing_east{10000, 10000, 2000, 0, 1000, 0};
  HarassTarget holding = facing_east;
  holding.hold = 1;

  // Behind and holding: kind 4 at the target with its range.
  EXPECT_EQ(harass_approach_point(9000, 10000, holding, 0), (HarassApproach{4, 0, 10000, 10000, 2000, 0}));

  // Behind: flank at the bearing (0x8000) less 0x800, plus 0x1000 with bit 0 of the word.
  for (const auto& [word, g] : {std::pair<std::uint16_t, std::uint16_t>{0, 0x7800}, {1, 0x8800}}) {
    const auto [px, py] = along(10000, 10000, 2000, g);
    EXPECT_EQ(harass_approach_point(9000, 10000, facing_east, word),
              (HarassApproach{6, 1, px, py, 0, static_cast<std::uint16_t>(g ^ 0x8000)}))
        << word;
  }

  // Ahead within a quarter turn of the facing: 0x1000 + 0x3000 = +y, at 0x400 past both ranges.
  EXPECT_EQ(harass_approach_point(11000, 10000, facing_east, 0), (HarassApproach{3, 1, 10000, 14024, 0, 0x4000}));
  // The least distance is 0xC00.
  HarassTarget short_reach = facing_east;
  short_reach.range = 100;
  short_reach.second_range = 0;
  EXPECT_EQ(harass_approach_point(11000, 10000, short_reach, 0), (HarassApproach{3, 1, 10000, 13072, 0, 0x4000}));
  // Ahead but more than a quarter turn round from the facing: a = the facing itself.
  const HarassTarget facing_1000{10000, 10000, 2000, 0x1000, 1000, 0};
  EXPECT_EQ(harass_approach_point(11000, 9000, facing_1000, 0), (HarassApproach{3, 1, 10000, 14024, 0, 0x4000}));
}

TEST(TimidReachZero, Text) {
  const EngineError e = timid_reach_zero_error();
  EXPECT_EQ(e.reason, "girl timd: an enemy group of reach 0");
  EXPECT_EQ(e.site, kTimidReachZeroSite);
}

}  // namespace
}  // namespace tamarack::sim
