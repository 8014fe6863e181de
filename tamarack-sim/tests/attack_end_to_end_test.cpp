// A monster's projectile attack played out through the world tick over a synthetic map: an
// archer begins an attack on an enemy unit, its attack animation releases an arrow at the key
// frame, the arrow flies its arc under the flight pass and bursts where it touches the ground by
// the enemy, and the burst reaches the enemy through the engine: it is hit, dies with its death
// group and leaves play. Two runs agree tick for tick and draw for draw.
//
// The attack AI does not choose attacks yet, so the begin its choice would run (`begin_attack`)
// is called directly between two ticks; everything after it is the world's own tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archer_fixture.hpp"
#include "sim_world_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_attacks.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/projectile_detonation.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/sim/world_events.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"

namespace tamarack::sim {
namespace {
// Its own namespace keeps these names apart from other tests' in a unity build.
namespace attack_e2e {


constexpr std::int32_t kAttackMapCells = 32;
constexpr std::uint16_t kArcherId = 1;
constexpr std::uint16_t kEnemyId = 2;
constexpr std::uint64_t kArcherIndex = 0;
constexpr std::uint64_t kEnemyIndex = 1;
constexpr WorldPoint kArcherAt{4000, 8000, 0};
constexpr WorldPoint kEnemyAt{7000, 8000, 0};
constexpr std::int32_t kEnemyVitality = 10;
constexpr std::uint32_t kMostTicks = 200;
const common::TagId kArrow = fixtures::kArcherArrow;
const common::TagId kDeathGroup = fixtures::kArcherDeathGroup;
constexpr std::uint16_t kBurstRadius = fixtures::kArcherBurstRadius;
constexpr std::int16_t kShotKeyFrame = fixtures::kArcherShotKeyFrame;
constexpr std::int16_t kShotTicksPerFrame = fixtures::kArcherShotTicksPerFrame;
constexpr SequenceFrame kShotKeyPoint = fixtures::kArcherShotKeyPoint;
// The draw that picks the sequence of the attacking animation (mode 8).
constexpr std::uint32_t kAttackShotSequenceSite = 61;

testing::SyntheticMapData attack_e2e_map() {
  testing::SyntheticMap map(1, 1);
  const testing::SyntheticUnitType archer = fixtures::archer_unit_type();
  testing::SyntheticUnitType enemy = fixtures::numbered_unit_type('1');
  enemy.mons_fields.tag(404, "dth0").tag(420, "dth0");  // its violent and ordinary death groups
  const std::int16_t a = map.unit_type(archer, 1);
  const std::int16_t e = map.unit_type(enemy, 2);
  map.marker(testing::SyntheticMarker{3, a, kArcherId, kArcherAt.x, kArcherAt.y, 0, 0});
  map.marker(testing::SyntheticMarker{3, e, kEnemyId, kEnemyAt.x, kEnemyAt.y, 0, 0x8000});
  return map.build();
}

SimWorld attack_e2e_world() {
  SimWorld world = fixtures::two_team_sim_world(attack_e2e_map());
  EngineWorld& e = world.engine;
  fixtures::prepare_archer_world(world, kAttackMapCells);

  Monster& enemy = e.monsters.at(kEnemyIndex);
  enemy.body.vitality = kEnemyVitality;
  copy_monster_values(fixtures::extras_of(world, kEnemyId), enemy);
  return world;
}

// The archer aims at the enemy and begins its attack 0, as the attack AI's choice would, with
// its movement model where the world keeps it between ticks.
EngineResult<bool> begin_archer_attack(SimWorld& world) {
  EngineWorld& e = world.engine;
  e.monsters.at(kArcherIndex).flags |= 0x8;  // the target is a monster
  attack_ai_state_mut(e, kArcherIndex).target = static_cast<std::int16_t>(kEnemyIndex);
  MovementModel& mover = fixtures::model_of(world, kArcherId);
  EngineHookContext context{e, nullptr, EngineRng(world.rng_state, world.draw_counts, world.draw_total), nullptr,
                            kArcherIndex, world.tick};
  return begin_attack(context, mover, 0, 0);
}

struct ArrowSample {
  std::uint32_t tick = 0;
  std::int32_t x = 0;
  std::int32_t z = 0;
};

struct AttackRun {
  EngineResult<bool> begun = false;
  std::uint8_t mode_after_begin = 0;
  std::optional<std::uint32_t> shot_started;  // the first tick the archer was in mode 8
  std::optional<std::uint32_t> released;      // the first tick the arrow was listed
  std::optional<ProjectileRecord> arrow_at_release;
  std::vector<ArrowSample> flight;
  std::optional<std::uint32_t> enemy_gone;  // the tick its extras left the map
  std::vector<TickResult> ticks;
  std::vector<RngTraceEntry> trace;
  std::vector<WorldEvent> events;
  std::vector<Monster> monsters;
  MonsterExtrasMap extras;
  std::vector<ProjectileRecord> projectiles;
  std::optional<EngineError> error;
  std::vector<ProjectileError> projectile_errors;
};

const ProjectileRecord* listed_arrow(const SimWorld& world) {
  for (const ProjectileRecord& p : world.front.projectile_list.records) {
    if (p.tag_id == kArrow) return &p;
  }
  return nullptr;
}

AttackRun run_attack() {
  AttackRun run;
  SimWorld world = attack_e2e_world();
  run.trace = rng_trace_capture([&] {
    run.begun = begin_archer_attack(world);
    run.mode_after_begin = world.engine.monsters[kArcherIndex].motion_mode;
    if (!run.begun || !*run.begun) return;
    for (std::uint32_t t = 0; t < kMostTicks && !run.enemy_gone; ++t) {
      run.ticks.push_back(advance_world_tick(world));
      if (world.engine_error) break;
      const std::uint32_t tick = world.tick;
      if (!run.shot_started && world.engine.monsters[kArcherIndex].motion_mode == kAttackReleaseMode) {
        run.shot_started = tick;
      }
      if (const ProjectileRecord* arrow = listed_arrow(world)) {
        if (!run.released) {
          run.released = tick;
          run.arrow_at_release = *arrow;
        }
        run.flight.push_back(ArrowSample{tick, arrow->x, arrow->z});
      }
      if (world.monster_extras.find(kEnemyId) == nullptr) run.enemy_gone = tick;
    }
  });
  run.events = world.front.world_events;
  run.monsters = world.engine.monsters;
  run.extras = world.monster_extras;
  run.projectiles = world.front.projectile_list.records;
  run.error = world.engine_error;
  run.projectile_errors = world.front.projectile_errors;
  return run;
}

TEST(AttackEndToEnd, BeginStartsTheAttackingModeWithoutShooting) {
  SimWorld world = attack_e2e_world();
  const EngineResult<bool> begun = begin_archer_attack(world);
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_TRUE(*begun);
  const Monster& archer = world.engine.monsters[kArcherIndex];
  EXPECT_EQ(archer.motion_mode, kAttackTurnMode);
  EXPECT_EQ(current_attack_index(archer), 0);
  EXPECT_EQ(fixtures::model_of(world, kArcherId).facing, 0) << "toward the enemy along +x";
  EXPECT_EQ(listed_arrow(world), nullptr);
}

TEST(AttackEndToEnd, TheShotFliesBurstsAndKillsTheEnemy) {
  const AttackRun run = run_attack();
  ASSERT_TRUE(run.begun) << run.begun.error();
  ASSERT_TRUE(*run.begun);
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_TRUE(run.projectile_errors.empty()) << run.projectile_errors[0].error;
  EXPECT_EQ(run.mode_after_begin, kAttackTurnMode);

  // The tick turns the begun attack into the shot, which releases the arrow at its key frame.
  ASSERT_TRUE(run.shot_started);
  ASSERT_TRUE(run.released);
  EXPECT_EQ(*run.released - *run.shot_started, kShotKeyFrame * kShotTicksPerFrame) << "at the key frame";
  const ProjectileRecord& arrow = *run.arrow_at_release;
  EXPECT_EQ(arrow.flight.ownership[0], kArcherIndex);
  EXPECT_EQ(arrow.flight.target_id, kEnemyId);
  EXPECT_GT(arrow.velocity[0], 0) << "shot toward the enemy";
  EXPECT_GT(arrow.velocity[2], 0) << "along a rising arc";

  // The attack's own draws in their order: the begin (sequence, recovery), the shot's sequence,
  // the release (sequence, skip, recovery), then at the touch the burst chance and the dud test
  // (both drawn at 366).
  std::vector<std::uint32_t> attack_sites;
  for (const RngTraceEntry& d : run.trace) {
    if (d.site == kAttackSequenceDrawSite || d.site == kAttackShotSequenceSite || d.site == kAttackSkipDrawSite ||
        d.site == kRecoveryDrawSite || d.site == kDudSite) {
      attack_sites.push_back(d.site);
    }
  }
  EXPECT_EQ(attack_sites, (std::vector<std::uint32_t>{27, 377, 61, 27, 380, 377, 366, 366}));

  // It leaves from the key point and flies for many ticks, rising above where it left and
  // coming down by the enemy.
  ASSERT_GE(run.flight.size(), 10u);
  EXPECT_EQ(run.flight.front().x, kArcherAt.x + kShotKeyPoint[0]);
  EXPECT_EQ(run.flight.front().z, kShotKeyPoint[2]);
  const auto highest = std::max_element(run.flight.begin(), run.flight.end(),
                                        [](const ArrowSample& a, const ArrowSample& b) { return a.z < b.z; });
  EXPECT_GT(highest->z, run.flight.front().z);
  for (std::size_t k = 1; k < run.flight.size(); ++k) EXPECT_GT(run.flight[k].x, run.flight[k - 1].x) << k;

  // The enemy's events in order: its lethal hit, its death group, its death; then the arrow's
  // burst that dealt the hit, all in one tick.
  std::vector<std::string> story;
  std::vector<std::uint32_t> story_ticks;
  for (const WorldEvent& e : run.events) {
    const std::size_t before = story.size();
    if (const auto* d = std::get_if<ProjectileDetonated>(&e.data)) {
      if (d->definition == kArrow) story.emplace_back("burst");
    } else if (const auto* damaged = std::get_if<UnitDamaged>(&e.data)) {
      EXPECT_EQ(damaged->unit_id, kEnemyId) << "only the enemy is in reach";
      story.emplace_back(damaged->lethal ? "lethal hit" : "hit");
      EXPECT_EQ(damaged->hp_before, kEnemyVitality);
      EXPECT_EQ(damaged->hp_after, 0);
      EXPECT_EQ(damaged->amount, kEnemyVitality);
      EXPECT_EQ(damaged->definition, kArrow);
    } else if (const auto* group = std::get_if<ProjectileGroupLaunched>(&e.data)) {
      if (group->group == kDeathGroup) story.emplace_back("death group");
    } else if (const auto* killed = std::get_if<UnitKilled>(&e.data)) {
      EXPECT_EQ(killed->unit_id, kEnemyId);
      story.emplace_back("killed");
    }
    if (story.size() != before) story_ticks.push_back(e.tick);
  }
  EXPECT_EQ(story, (std::vector<std::string>{"lethal hit", "death group", "killed", "burst"}));
  ASSERT_FALSE(story_ticks.empty());
  EXPECT_TRUE(std::all_of(story_ticks.begin(), story_ticks.end(), [&](std::uint32_t t) { return t == story_ticks[0]; }));
  // Where the arrow was last seen in flight: a step short of the enemy.
  const ArrowSample& last = run.flight.back();
  EXPECT_LT(std::abs(last.x - kEnemyAt.x), std::int32_t{kBurstRadius});
  EXPECT_LT(last.z, run.flight.front().z);

  // The enemy left play: its slot is deleted, its extras gone. The archer is untouched and the
  // arrow spent.
  ASSERT_TRUE(run.enemy_gone);
  EXPECT_GT(*run.enemy_gone, *run.released);
  const Monster& enemy = run.monsters.at(kEnemyIndex);
  EXPECT_EQ(enemy.id, 0);
  EXPECT_EQ(enemy.deleted, 1);
  EXPECT_EQ(run.extras.find(kEnemyId), nullptr);
  const Monster& archer = run.monsters.at(kArcherIndex);
  EXPECT_EQ(archer.id, kArcherId);
  EXPECT_EQ(archer.body.vitality, fixtures::kFixtureVitality);
  EXPECT_NE(run.extras.find(kArcherId), nullptr);
  for (const ProjectileRecord& p : run.projectiles) EXPECT_NE(p.tag_id, kArrow);
}

TEST(AttackEndToEnd, TwoRunsGiveEqualHashesAndDraws) {
  const AttackRun a = run_attack();
  const AttackRun b = run_attack();
  ASSERT_FALSE(a.error) << *a.error;
  ASSERT_TRUE(a.enemy_gone);
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.monsters, b.monsters);
  EXPECT_EQ(a.extras, b.extras);
  EXPECT_EQ(a.projectiles, b.projectiles);
}

}  // namespace attack_e2e
}  // namespace
}  // namespace tamarack::sim
