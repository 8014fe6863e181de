// A scripted battle plays headless through the world tick over a synthetic map: the map's actions
// move the first team's archers up to the second team, then order them to attack it; a test of
// the second team's numbers, once none of its units is left, runs the end-game action, which
// ends the game. Two runs agree tick for tick and draw for draw, and a world copied in the middle
// of the battle finishes it as the original does.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <optional>
#include <vector>

#include "archer_fixture.hpp"
#include "sim_world_fixture.hpp"
#include "tamarack/sim/game_clock.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/testing/map_action_table_builder.hpp"

namespace tamarack::sim {
namespace {
// Its own namespace keeps these names apart from other tests' in a unity build.
namespace scripted_e2e {

namespace tt = tamarack::testing;

constexpr std::int32_t kScriptMapCells = 48;
constexpr std::uint16_t kAttackers = 4;
constexpr std::uint16_t kDefenders = 2;
constexpr std::int32_t kAttackersX = 3000;
constexpr std::int32_t kDefendersX = 18000;  // 15000 away: beyond either side's search range
constexpr std::int32_t kFirstY = 6000;
constexpr std::int32_t kRowStep = 1400;
constexpr std::int32_t kMeetingX = 13000;  // in reach of the defenders
constexpr std::int16_t kSearchRange = 10240;
constexpr std::int16_t kCloseRange = 1536;
constexpr std::uint32_t kMostTicks = 6000;

std::int32_t attacker_id(std::uint16_t k) { return 1 + k; }
std::int32_t defender_id(std::uint16_t k) { return 1 + kAttackers + k; }

tt::SyntheticMapData scripted_e2e_map() {
  tt::SyntheticMap map(1, 1);
  tt::SyntheticUnitType archer = fixtures::archer_unit_type();
  archer.mons_fields.tag(404, "dth0").tag(420, "dth0");
  const std::int16_t one = map.unit_type(archer, 1);
  const std::int16_t two = map.unit_type(archer, 2);
  std::vector<std::int32_t> attackers;
  for (std::uint16_t k = 0; k < kAttackers; ++k) {
    map.marker(tt::SyntheticMarker{3, one, static_cast<std::uint16_t>(attacker_id(k)), kAttackersX, kFirstY + kRowStep * k, 0, 0});
    attackers.push_back(attacker_id(k));
  }
  for (std::uint16_t k = 0; k < kDefenders; ++k) {
    map.marker(tt::SyntheticMarker{3, two, static_cast<std::uint16_t>(defender_id(k)), kDefendersX,
                                   kFirstY + kRowStep * k + 200, 0, 0x8000});
  }
  tt::MapActionTableBuilder table;
  // 1: march up to the defenders, activating the attack as it runs.
  table.action({.id = 1, .expiry = kExpiryOnExecution, .type = "move", .flags = kMapActionInitiallyActive,
                .params = {{"subj", kParamMonster, attackers, {}},
                           {"wayp", kParamPoint2d, {kMeetingX, kFirstY + kRowStep}, {}},
                           {"acoe", kParamAction, {2}, {}}}});
  // 2: once under way, attack every unit of team 2.
  table.action({.id = 2, .expiry = kExpiryOnExecution, .type = "atta", .delay = 96,
                .params = {{"subj", kParamMonster, attackers, {}}, {"team", kParamInt, {2}, {}}}});
  // 3: team 2 has no unit left: end the game.
  table.action({.id = 3, .expiry = kExpiryOnSuccess, .type = "tuni", .flags = kMapActionInitiallyActive,
                .params = {{"team", kParamInt, {2}, {}}, {"___<", kParamInt, {1}, {}}, {"acos", kParamAction, {4}, {}}}});
  table.action({.id = 4, .expiry = kExpiryOnExecution, .type = "endg"});
  map.map_actions(table);
  return map.build();
}

SimWorld scripted_e2e_world() {
  const tt::SyntheticMapData map = scripted_e2e_map();
  SimWorld world = fixtures::two_team_sim_world(map);
  for (MonsterDefinition& d : world.engine.definitions) {
    d.search_range = kSearchRange;
    d.close_range = kCloseRange;
  }
  fixtures::prepare_archer_world(world, kScriptMapCells);
  world.engine.pending_commands = build_map_actions(tag::map_actions_decode(map.mesh).value());
  return world;
}

struct ScriptRun {
  std::vector<TickResult> ticks;
  std::optional<std::uint32_t> ended;  // the tick the game's result was recorded
  std::vector<RngTraceEntry> trace;
  std::vector<Monster> monsters;
  std::map<std::string, std::uint64_t, std::less<>> executions;
  std::optional<EngineError> error;
};

bool scripted_e2e_over(const SimWorld& world) { return world.engine.game_state == kGameResultRecorded; }

void scripted_e2e_tick(SimWorld& world, ScriptRun& run, std::uint32_t ticks) {
  for (std::uint32_t t = 0; t < ticks && !run.ended && !run.error; ++t) {
    run.ticks.push_back(advance_world_tick(world));
    run.error = world.engine_error;
    if (scripted_e2e_over(world)) run.ended = world.tick;
  }
}

void scripted_e2e_finish(const SimWorld& world, ScriptRun& run) {
  run.monsters = world.engine.monsters;
  if (world.engine.pending_commands) run.executions = world.engine.pending_commands->executions_by_type;
}

ScriptRun scripted_e2e_run() {
  ScriptRun run;
  SimWorld world = scripted_e2e_world();
  run.trace = rng_trace_capture([&] { scripted_e2e_tick(world, run, kMostTicks); });
  scripted_e2e_finish(world, run);
  return run;
}

TEST(ScriptedBattleEndToEnd, TheScriptMovesAttacksTestsAndEndsTheGame) {
  const ScriptRun run = scripted_e2e_run();
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_TRUE(run.ended) << "the game did not end in " << kMostTicks << " ticks";
  EXPECT_EQ(run.executions.at("move"), 1u);
  EXPECT_EQ(run.executions.at("atta"), 1u);
  EXPECT_GE(run.executions.at("tuni"), 2u);
  EXPECT_EQ(run.executions.at("endg"), 1u);
  std::size_t defenders = 0;
  std::size_t attackers = 0;
  for (const Monster& m : run.monsters) {
    if (m.id == 0) continue;
    (m.team == 2 ? defenders : attackers) += 1;
    // The attackers marched: none stands where it started.
    if (m.team == 1) {
      EXPECT_GT(m.x, kAttackersX + 2000) << m.id;
    }
  }
  EXPECT_EQ(defenders, 0u);
  EXPECT_GT(attackers, 0u);
}

TEST(ScriptedBattleEndToEnd, TwoRunsAgreeTickForTickAndDrawForDraw) {
  const ScriptRun a = scripted_e2e_run();
  const ScriptRun b = scripted_e2e_run();
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.ended, b.ended);
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.monsters, b.monsters);
  EXPECT_EQ(a.executions, b.executions);
}

TEST(ScriptedBattleEndToEnd, AWorldCopiedInTheBattleFinishesItAlike) {
  const ScriptRun whole = scripted_e2e_run();
  ASSERT_FALSE(whole.error) << *whole.error;
  ASSERT_TRUE(whole.ended);
  const std::uint32_t copy_at = *whole.ended / 2;

  SimWorld original = scripted_e2e_world();
  ScriptRun before;
  scripted_e2e_tick(original, before, copy_at);
  ASSERT_FALSE(before.error) << *before.error;
  SimWorld copy = original;
  ScriptRun from_original;
  ScriptRun from_copy;
  // The copy runs first: nothing it does may reach the original through shared state.
  scripted_e2e_tick(copy, from_copy, kMostTicks);
  scripted_e2e_tick(original, from_original, kMostTicks);
  scripted_e2e_finish(original, from_original);
  scripted_e2e_finish(copy, from_copy);
  EXPECT_EQ(from_copy.ticks, from_original.ticks);
  EXPECT_EQ(from_copy.ended, from_original.ended);
  EXPECT_EQ(from_copy.monsters, from_original.monsters);
  EXPECT_EQ(from_copy.executions, from_original.executions);
  ASSERT_EQ(whole.ticks.size(), copy_at + from_original.ticks.size());
  EXPECT_EQ(whole.monsters, from_original.monsters);
  EXPECT_EQ(whole.ended, from_original.ended);
}

}  // namespace scripted_e2e
}  // namespace
}  // namespace tamarack::sim
