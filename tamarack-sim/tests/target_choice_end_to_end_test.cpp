// Target choice live in the world tick over a synthetic map: two teams stand within each other's
// search range, and the tick's attack AI makes every monster pick a target of the other team.
// Two runs agree tick for tick, and a world copied part-way agrees with the one it was copied
// from.
//
// The monster definitions do not read their search and close ranges from the tags yet: the test
// gives the loaded definitions the ranges map load will read.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/sim/world_events.hpp"

namespace tamarack::sim {
namespace {
// Its own namespace keeps these names apart from other tests' in a unity build.
namespace target_e2e {

constexpr std::uint16_t kPerTeam = 6;
constexpr std::int32_t kTeamOneX = 9000;
constexpr std::int32_t kTeamTwoX = 12500;  // 3500 away: inside the 21-cell search of either side
constexpr std::int32_t kFirstY = 7000;
constexpr std::int32_t kRowStep = 900;
constexpr std::int16_t kSearchRange = 10240;
constexpr std::int16_t kCloseRange = 1536;
constexpr std::uint32_t kTicks = 48;
constexpr std::uint32_t kCopyAt = 17;
constexpr std::uint32_t kTargetFlag = 0x8;

// Team 1 faces +x toward team 2, which faces back; an odd unit of each side stands a little
// out of its line.
testing::SyntheticMapData target_e2e_map() {
  testing::SyntheticMap map(2, 2);
  const std::int16_t one = map.unit_type(fixtures::numbered_unit_type('1'), 1);
  const std::int16_t two = map.unit_type(fixtures::numbered_unit_type('2'), 2);
  std::uint16_t id = 1;
  for (std::uint16_t k = 0; k < kPerTeam; ++k) {
    const std::int32_t y = kFirstY + kRowStep * k;
    const std::int32_t step = k % 2 == 0 ? 0 : 400;
    map.marker(testing::SyntheticMarker{3, one, id++, kTeamOneX - step, y, 0, 0});
    map.marker(testing::SyntheticMarker{3, two, id++, kTeamTwoX + step, y + 100, 0, 0x8000});
  }
  return map.build();
}

SimWorld target_e2e_world() {
  SimWorld world = fixtures::two_team_sim_world(target_e2e_map());
  for (MonsterDefinition& d : world.engine.definitions) {
    d.search_range = kSearchRange;
    d.close_range = kCloseRange;
  }
  return world;
}

struct TargetRun {
  std::vector<TickResult> ticks;
  std::vector<std::vector<std::int16_t>> targets;  // per tick, every monster's target while it has one
  std::optional<EngineError> error;
  std::vector<Monster> monsters;
  std::vector<AttackAiState> records;
  std::vector<WorldEvent> events;
};

std::vector<std::int16_t> current_targets(const EngineWorld& e) {
  std::vector<std::int16_t> out;
  for (std::uint64_t i = 0; i < e.monsters.size(); ++i) {
    const bool has = (e.monsters[i].flags & kTargetFlag) != 0 && i < e.attack_ai_records.size();
    out.push_back(has ? e.attack_ai_records[i].target : std::int16_t{-1});
  }
  return out;
}

void tick_into(SimWorld& world, TargetRun& run, std::uint32_t ticks) {
  for (std::uint32_t t = 0; t < ticks && !run.error; ++t) {
    run.ticks.push_back(advance_world_tick(world));
    run.targets.push_back(current_targets(world.engine));
    run.error = world.engine_error;
  }
}

void finish(const SimWorld& world, TargetRun& run) {
  run.monsters = world.engine.monsters;
  run.records = world.engine.attack_ai_records;
  run.events = world.front.world_events;
}

TargetRun run_targets() {
  TargetRun run;
  SimWorld world = target_e2e_world();
  tick_into(world, run, kTicks);
  finish(world, run);
  return run;
}

TEST(TargetChoiceEndToEnd, EveryMonsterTargetsOneOfTheOtherTeam) {
  const SimWorld start = target_e2e_world();
  ASSERT_EQ(start.engine.monsters.size(), 2u * kPerTeam);
  for (const std::int16_t t : current_targets(start.engine)) EXPECT_EQ(t, -1) << "nobody has a target at load";

  const TargetRun run = run_targets();
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_EQ(run.ticks.size(), kTicks);
  const std::vector<std::int16_t>& last = run.targets.back();
  for (std::uint64_t i = 0; i < run.monsters.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "monster " << i);
    const Monster& m = run.monsters[i];
    ASSERT_NE(m.id, 0) << "nobody leaves play: no attack is chosen yet";
    ASSERT_GE(last[i], 0) << "within search range of the other team";
    const Monster& target = run.monsters.at(static_cast<std::size_t>(last[i]));
    EXPECT_NE(target.team, m.team);
    EXPECT_NE(target.id, 0);
  }
  // The choice came from the tick, not at once: on the first tick not everyone has looked yet.
  std::size_t first_tick_targets = 0;
  for (const std::int16_t t : run.targets.front()) first_tick_targets += t >= 0 ? 1 : 0;
  EXPECT_LT(first_tick_targets, run.monsters.size());
}

TEST(TargetChoiceEndToEnd, TwoRunsAgreeTickForTick) {
  const TargetRun a = run_targets();
  const TargetRun b = run_targets();
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.targets, b.targets);
  EXPECT_EQ(a.monsters, b.monsters);
  EXPECT_EQ(a.records, b.records);
  EXPECT_EQ(a.events, b.events);
}

TEST(TargetChoiceEndToEnd, ACopiedWorldAgreesWithTheOriginal) {
  SimWorld original = target_e2e_world();
  TargetRun before;
  tick_into(original, before, kCopyAt);
  ASSERT_FALSE(before.error) << *before.error;

  SimWorld copy = original;
  TargetRun from_original;
  TargetRun from_copy;
  // The copy is ticked first: nothing it does may reach the original through shared state.
  tick_into(copy, from_copy, kTicks - kCopyAt);
  tick_into(original, from_original, kTicks - kCopyAt);
  finish(original, from_original);
  finish(copy, from_copy);
  ASSERT_FALSE(from_original.error) << *from_original.error;
  EXPECT_EQ(from_copy.ticks, from_original.ticks);
  EXPECT_EQ(from_copy.targets, from_original.targets);
  EXPECT_EQ(from_copy.monsters, from_original.monsters);
  EXPECT_EQ(from_copy.records, from_original.records);
  EXPECT_EQ(from_copy.events, from_original.events);

  // And both agree with a run that was never copied.
  const TargetRun whole = run_targets();
  ASSERT_EQ(whole.ticks.size(), kTicks);
  EXPECT_EQ(std::vector<TickResult>(whole.ticks.begin() + kCopyAt, whole.ticks.end()), from_original.ticks);
  EXPECT_EQ(whole.monsters, from_original.monsters);
}

}  // namespace target_e2e
}  // namespace
}  // namespace tamarack::sim
