// A legion against a guerrilla band, both steered by the unit AI, plays headless through the world
// tick over a synthetic map: the legion's archers advance along their line towards the band, the
// band's archers skirmish around their rally point. Two runs agree tick for tick and draw for draw,
// and a world copied in the middle of the fight plays on as the original does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <optional>
#include <vector>

#include "archer_fixture.hpp"
#include "sim_world_fixture.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/testing/map_action_table_builder.hpp"

namespace tamarack::sim {
namespace {
// Its own namespace keeps these names apart from other tests' in a unity build.
namespace unit_ai_e2e {

namespace tt = tamarack::testing;

constexpr std::int32_t kScriptMapCells = 48;
constexpr std::uint16_t kLegionUnits = 4;
constexpr std::uint16_t kBandUnits = 3;
constexpr std::int32_t kLegionX = 3000;
constexpr std::int32_t kBandX = 16000;
constexpr std::int32_t kFirstY = 6000;
constexpr std::int32_t kRowStep = 1400;
constexpr std::int16_t kSearchRange = 10240;
constexpr std::int16_t kCloseRange = 1536;
constexpr std::uint32_t kTicks = 1600;

std::int32_t legion_id(std::uint16_t k) { return 1 + k; }
std::int32_t band_id(std::uint16_t k) { return 1 + kLegionUnits + k; }

tt::SyntheticMapData unit_ai_e2e_map() {
  tt::SyntheticMap map(1, 1);
  tt::SyntheticUnitType archer = fixtures::archer_unit_type();
  archer.mons_fields.tag(404, "dth0").tag(420, "dth0");
  const std::int16_t one = map.unit_type(archer, 1);
  const std::int16_t two = map.unit_type(archer, 2);
  std::vector<std::int32_t> legion;
  std::vector<std::int32_t> band;
  for (std::uint16_t k = 0; k < kLegionUnits; ++k) {
    map.marker(tt::SyntheticMarker{3, one, static_cast<std::uint16_t>(legion_id(k)), kLegionX, kFirstY + kRowStep * k, 0, 0});
    legion.push_back(legion_id(k));
  }
  for (std::uint16_t k = 0; k < kBandUnits; ++k) {
    map.marker(tt::SyntheticMarker{3, two, static_cast<std::uint16_t>(band_id(k)), kBandX,
                                   kFirstY + kRowStep * k + 200, 0, 0x8000});
    band.push_back(band_id(k));
  }
  tt::MapActionTableBuilder table;
  // 1: the legion, one group whose units action 2 lists, advancing along its line.
  table.action({.id = 1, .expiry = kExpiryNever, .type = "legi", .flags = kMapActionInitiallyActive,
                .params = {{"line", kParamPoint2d, {kLegionX, kFirstY + 2000, kBandX, kFirstY + 2000}, {}},
                           {"coun", kParamInt, {1}, {}},
                           {"grun", kParamAction, {2}, {}}}});
  table.action({.id = 2, .expiry = kExpiryNever, .params = {{"subj", kParamMonster, legion, {}}}});
  // 3: the guerrilla band, rallying where it stands.
  table.action({.id = 3, .expiry = kExpiryNever, .type = "girl", .flags = kMapActionInitiallyActive,
                .params = {{"subj", kParamMonster, band, {}},
                           {"wayp", kParamPoint2d, {kBandX, kFirstY + 1600}, {}},
                           {"radi", kParamDistance, {12000}, {}}}});
  map.map_actions(table);
  return map.build();
}

SimWorld unit_ai_e2e_world() {
  const tt::SyntheticMapData map = unit_ai_e2e_map();
  SimWorld world = fixtures::two_team_sim_world(map);
  for (MonsterDefinition& d : world.engine.definitions) {
    d.search_range = kSearchRange;
    d.close_range = kCloseRange;
  }
  fixtures::prepare_archer_world(world, kScriptMapCells);
  fixtures::keep_game_undecided(world.engine);
  world.engine.pending_commands = build_map_actions(tag::map_actions_decode(map.mesh).value());
  return world;
}

struct UnitAiRun {
  std::vector<TickResult> ticks;
  std::vector<RngTraceEntry> trace;
  std::vector<Monster> monsters;
  std::map<std::string, std::uint64_t, std::less<>> executions;
  std::optional<EngineError> error;
  std::int32_t legion_furthest = 0;  // the furthest any legion unit came towards the band
};

void unit_ai_e2e_tick(SimWorld& world, UnitAiRun& run, std::uint32_t ticks) {
  for (std::uint32_t t = 0; t < ticks && !run.error; ++t) {
    run.ticks.push_back(advance_world_tick(world));
    run.error = world.engine_error;
    for (const Monster& m : world.engine.monsters) {
      if (m.id != 0 && m.team == 1) run.legion_furthest = std::max(run.legion_furthest, m.x);
    }
  }
}

void unit_ai_e2e_finish(const SimWorld& world, UnitAiRun& run) {
  run.monsters = world.engine.monsters;
  if (world.engine.pending_commands) run.executions = world.engine.pending_commands->executions_by_type;
}

UnitAiRun unit_ai_e2e_run() {
  UnitAiRun run;
  SimWorld world = unit_ai_e2e_world();
  run.trace = rng_trace_capture([&] { unit_ai_e2e_tick(world, run, kTicks); });
  unit_ai_e2e_finish(world, run);
  return run;
}

TEST(UnitAiEndToEnd, TheLegionAdvancesAndTheBandFightsIt) {
  const UnitAiRun run = unit_ai_e2e_run();
  ASSERT_FALSE(run.error) << *run.error;
  // The band ran on every 32nd tick; the legion until it had no unit left, if it came to that.
  EXPECT_GE(run.executions.at("girl"), kTicks / 32 - 1);
  EXPECT_GE(run.executions.at("legi"), 4u);
  // The legion left its starting line towards the band, and the two fought: units fell.
  EXPECT_GT(run.legion_furthest, kLegionX + 2000);
  std::size_t standing = 0;
  for (const Monster& m : run.monsters) standing += m.id != 0 ? 1 : 0;
  EXPECT_LT(standing, std::size_t{kLegionUnits} + kBandUnits);
}

TEST(UnitAiEndToEnd, TwoRunsAgreeTickForTickAndDrawForDraw) {
  const UnitAiRun a = unit_ai_e2e_run();
  const UnitAiRun b = unit_ai_e2e_run();
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.monsters, b.monsters);
  EXPECT_EQ(a.executions, b.executions);
  EXPECT_EQ(a.legion_furthest, b.legion_furthest);
}

TEST(UnitAiEndToEnd, AWorldCopiedInTheFightPlaysOnAlike) {
  const UnitAiRun whole = unit_ai_e2e_run();
  ASSERT_FALSE(whole.error) << *whole.error;
  constexpr std::uint32_t kCopyAt = kTicks / 2;

  SimWorld original = unit_ai_e2e_world();
  UnitAiRun before;
  unit_ai_e2e_tick(original, before, kCopyAt);
  ASSERT_FALSE(before.error) << *before.error;
  SimWorld copy = original;
  UnitAiRun from_original;
  UnitAiRun from_copy;
  // The copy runs first: nothing it does may reach the original through shared state.
  unit_ai_e2e_tick(copy, from_copy, kTicks - kCopyAt);
  unit_ai_e2e_tick(original, from_original, kTicks - kCopyAt);
  unit_ai_e2e_finish(original, from_original);
  unit_ai_e2e_finish(copy, from_copy);
  EXPECT_EQ(from_copy.ticks, from_original.ticks);
  EXPECT_EQ(from_copy.monsters, from_original.monsters);
  EXPECT_EQ(from_copy.executions, from_original.executions);
  EXPECT_EQ(std::vector<TickResult>(whole.ticks.begin() + kCopyAt, whole.ticks.end()), from_original.ticks);
  EXPECT_EQ(whole.monsters, from_original.monsters);
}

}  // namespace unit_ai_e2e
}  // namespace
}  // namespace tamarack::sim
