// Two teams of archers fight headless through the world tick over a synthetic map: they stand
// within each other's search range and reach, the attack AI picks targets and attacks, arrows
// fly and burst, units die, until one side is gone. Two runs agree tick for tick and draw for
// draw, and a world copied in the middle of the fight finishes it as the original does.
//
// The monster definitions do not read their search and close ranges from the tags yet: the test
// gives the loaded definitions the ranges map load will read.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "archer_fixture.hpp"
#include "sim_world_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/sim/world_events.hpp"

namespace tamarack::sim {
namespace {
// Its own namespace keeps these names apart from other tests' in a unity build.
namespace fight_e2e {

constexpr std::int32_t kFightMapCells = 32;
constexpr std::uint16_t kPerTeam = 3;
constexpr std::int32_t kTeamOneX = 4000;
constexpr std::int32_t kTeamTwoX = 7500;  // 3500 away: inside the reach of 6000 and either search
constexpr std::int32_t kFirstY = 6000;
constexpr std::int32_t kRowStep = 1400;   // beyond the burst radius of a neighbour's arrow
constexpr std::int16_t kSearchRange = 10240;
constexpr std::int16_t kCloseRange = 1536;
constexpr std::uint32_t kMostTicks = 3000;

testing::SyntheticMapData fight_e2e_map() {
  testing::SyntheticMap map(1, 1);
  testing::SyntheticUnitType archer = fixtures::archer_unit_type();
  archer.mons_fields.tag(404, "dth0").tag(420, "dth0");  // its violent and ordinary death groups
  const std::int16_t one = map.unit_type(archer, 1);
  const std::int16_t two = map.unit_type(archer, 2);
  std::uint16_t id = 1;
  for (std::uint16_t k = 0; k < kPerTeam; ++k) {
    const std::int32_t y = kFirstY + kRowStep * k;
    map.marker(testing::SyntheticMarker{3, one, id++, kTeamOneX, y, 0, 0});
    map.marker(testing::SyntheticMarker{3, two, id++, kTeamTwoX, y + 200, 0, 0x8000});
  }
  return map.build();
}

SimWorld fight_e2e_world() {
  SimWorld world = fixtures::two_team_sim_world(fight_e2e_map());
  for (MonsterDefinition& d : world.engine.definitions) {
    d.search_range = kSearchRange;
    d.close_range = kCloseRange;
  }
  fixtures::prepare_archer_world(world, kFightMapCells);
  return world;
}

// Units of a team still in play.
std::size_t fight_e2e_standing(const SimWorld& world, std::int16_t team) {
  std::size_t n = 0;
  for (const Monster& m : world.engine.monsters) n += m.id != 0 && m.team == team ? 1 : 0;
  return n;
}

struct FightRun {
  std::vector<TickResult> ticks;
  std::vector<std::vector<std::int32_t>> vitality;  // per tick, every monster's
  std::optional<std::uint32_t> first_death;
  std::optional<std::uint32_t> over;  // the tick one side was gone
  std::vector<RngTraceEntry> trace;
  std::vector<WorldEvent> events;
  std::vector<Monster> monsters;
  std::vector<AttackAiState> records;
  std::optional<EngineError> error;
};

void fight_e2e_tick(SimWorld& world, FightRun& run, std::uint32_t ticks) {
  for (std::uint32_t t = 0; t < ticks && !run.over && !run.error; ++t) {
    run.ticks.push_back(advance_world_tick(world));
    run.error = world.engine_error;
    std::vector<std::int32_t> v;
    for (const Monster& m : world.engine.monsters) v.push_back(m.id != 0 ? m.body.vitality : -1);
    run.vitality.push_back(std::move(v));
    const std::size_t one = fight_e2e_standing(world, 1);
    const std::size_t two = fight_e2e_standing(world, 2);
    if (!run.first_death && one + two < 2u * kPerTeam) run.first_death = world.tick;
    if (one == 0 || two == 0) run.over = world.tick;
  }
}

void fight_e2e_finish(const SimWorld& world, FightRun& run) {
  run.events = world.front.world_events;
  run.monsters = world.engine.monsters;
  run.records = world.engine.attack_ai_records;
}

FightRun fight_e2e_run() {
  FightRun run;
  SimWorld world = fight_e2e_world();
  run.trace = rng_trace_capture([&] { fight_e2e_tick(world, run, kMostTicks); });
  fight_e2e_finish(world, run);
  return run;
}

TEST(FightEndToEnd, TheTeamsFightUntilOneSideIsGone) {
  const SimWorld start = fight_e2e_world();
  ASSERT_EQ(fight_e2e_standing(start, 1), kPerTeam);
  ASSERT_EQ(fight_e2e_standing(start, 2), kPerTeam);

  const FightRun run = fight_e2e_run();
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_TRUE(run.first_death) << "nobody died in " << run.ticks.size() << " ticks";
  ASSERT_TRUE(run.over) << "the fight did not end in " << kMostTicks << " ticks";
  std::size_t kills = 0;
  std::size_t arrows = 0;
  for (const WorldEvent& e : run.events) {
    if (std::holds_alternative<UnitKilled>(e.data)) ++kills;
    if (const auto* d = std::get_if<ProjectileDetonated>(&e.data); d != nullptr && d->definition == fixtures::kArcherArrow) {
      ++arrows;
    }
  }
  // One side stands; every unit missing was killed, by the arrows' bursts.
  std::size_t standing[3] = {0, 0, 0};
  for (const Monster& m : run.monsters) {
    if (m.id == 0) continue;
    ASSERT_TRUE(m.team == 1 || m.team == 2);
    ++standing[m.team];
    EXPECT_GT(m.body.vitality, 0);
  }
  EXPECT_TRUE((standing[1] == 0) != (standing[2] == 0));
  EXPECT_EQ(kills, 2u * kPerTeam - standing[1] - standing[2]);
  EXPECT_GE(arrows, kills);
}

TEST(FightEndToEnd, TwoRunsAgreeTickForTickAndDrawForDraw) {
  const FightRun a = fight_e2e_run();
  const FightRun b = fight_e2e_run();
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.vitality, b.vitality);
  EXPECT_EQ(a.over, b.over);
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.monsters, b.monsters);
  EXPECT_EQ(a.records, b.records);
}

TEST(FightEndToEnd, AWorldCopiedInTheFightFinishesItAlike) {
  const FightRun whole = fight_e2e_run();
  ASSERT_FALSE(whole.error) << *whole.error;
  ASSERT_TRUE(whole.first_death);
  // Copied a little before the first death, while arrows are in the air.
  const std::uint32_t copy_at = *whole.first_death > 20 ? *whole.first_death - 20 : 1;

  SimWorld original = fight_e2e_world();
  FightRun before;
  fight_e2e_tick(original, before, copy_at);
  ASSERT_FALSE(before.error) << *before.error;
  SimWorld copy = original;
  FightRun from_original;
  FightRun from_copy;
  // The copy is ticked first: nothing it does may reach the original through shared state.
  fight_e2e_tick(copy, from_copy, kMostTicks);
  fight_e2e_tick(original, from_original, kMostTicks);
  fight_e2e_finish(original, from_original);
  fight_e2e_finish(copy, from_copy);
  EXPECT_EQ(from_copy.ticks, from_original.ticks);
  EXPECT_EQ(from_copy.vitality, from_original.vitality);
  EXPECT_EQ(from_copy.over, from_original.over);
  EXPECT_EQ(from_copy.events, from_original.events);
  EXPECT_EQ(from_copy.monsters, from_original.monsters);
  EXPECT_EQ(from_copy.records, from_original.records);
  // And both agree with the run that was never copied.
  ASSERT_EQ(whole.ticks.size(), copy_at + from_original.ticks.size());
  EXPECT_EQ(std::vector<TickResult>(whole.ticks.begin() + copy_at, whole.ticks.end()), from_original.ticks);
  EXPECT_EQ(whole.monsters, from_original.monsters);
  EXPECT_EQ(whole.over, from_original.over);
}

}  // namespace fight_e2e
}  // namespace
}  // namespace tamarack::sim
