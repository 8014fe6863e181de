// A loaded map with a flag and a unit whose definition names a two-part initial inventory (a wand
// that carries an artifact, and arrows the unit consumes), ticked headless: the load gives the
// unit its objects as the pick-up rules of the gameplay version allow, the flag pass runs every 15
// ticks and gives the flag to the unit's team once the unit, ordered there, stands within its
// reach; two runs agree tick by tick and draw for draw, and a world copied midway finishes as the
// original does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine_world_fixture.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/client_calls.hpp"
#include "tamarack/sim/map_start_calls.hpp"
#include "tamarack/sim/scoring_flags.hpp"
#include "tamarack/sim/standings.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/sim/world_construction.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {
// Its own namespace keeps these names apart from other tests' in a unity build.
namespace carried_flag_e2e {

constexpr std::uint16_t kUnitId = 1;
constexpr std::int16_t kUnitTeam = 0;  // the team of player slot 0, the local player
constexpr std::int32_t kUnitX = 4000;
constexpr std::int32_t kUnitY = 8000;
constexpr std::int32_t kFlagX = 7600;  // 3600 east: outside the flag's reach of 2560
constexpr std::int32_t kFlagY = 8000;
constexpr std::int16_t kFlagGameType = 13;  // a new game's type; its flags count for holding
const std::int32_t kFlagReach = flag_radius(kFlagGameType);
constexpr std::uint16_t kFlagTakenByLocalTeam = 11;
constexpr std::uint32_t kTicks = 300;
constexpr std::uint32_t kCopyAt = 140;  // a few ticks before the unit comes within reach

constexpr common::TagId kWand("jw00");
constexpr common::TagId kArrow("ja00");
// The wand's artifact: 5 charges plus up to 3 more drawn at the first pick-up.
constexpr std::int16_t kWandBaseCharges = 5;
constexpr std::int16_t kWandExtraCharges = 3;

// The initial inventory's draws: the arrow part's count, one choice per object, the wand's
// charges at its first pick-up.
constexpr std::uint32_t kCountSite = 174;
constexpr std::uint32_t kChoiceSite = 177;
constexpr std::uint32_t kChargesSite = 153;

constexpr std::uint8_t kKeepsInventory = 0x20;  // 'mons' byte 1

// The map: one unit of team 0 and one flag scenery object. The unit's 'mons' names the initial
// inventory 'ig00' (one wand, then one arrow plus 0 to 1 more) and the arrow as the projectile
// it consumes, at most 5 of them.
testing::SyntheticMapData carried_flag_map(std::uint8_t mons_flags_byte) {
  testing::SyntheticMap map(2, 2);
  testing::SyntheticUnitType unit = fixtures::numbered_unit_type('1');
  unit.mons_fields.u8(1, mons_flags_byte).tag(544, "ig00").tag(492, "ja00").i16(410, 5);
  const std::int16_t u = map.unit_type(unit, kUnitTeam);
  testing::SyntheticScenery flag;
  flag.scenery = "scf0";
  flag.core = "cor2";
  flag.collection = "col2";
  flag.object = "obj2";
  const std::int16_t f = map.scenery_type(flag);
  map.marker(testing::SyntheticMarker{3, u, kUnitId, kUnitX, kUnitY, 0, 0});
  map.marker(testing::SyntheticMarker{1, f, 20, kFlagX, kFlagY});

  map.tag("prgr", "ig00", testing::prgr_fixture({{"jw00", "", 1, 0}, {"ja00", "", 1, 2}}).bytes());
  testing::FieldTag wand = testing::proj_fixture("col1", "obj1");
  wand.ref(120, "aw00");
  map.tag("proj", "jw00", wand.bytes());
  map.tag("proj", "ja00", testing::proj_fixture("col1", "obj1").bytes());
  // The artifact: no flags, any owner, maximum 20 charges, base and extra charges, no rechargers.
  testing::FieldTag artifact(168);
  artifact.no_ref(4).i16(8, 20).i16(10, kWandBaseCharges).i16(12, kWandExtraCharges);
  for (const std::size_t at : {28, 32, 36, 40, 88}) artifact.no_ref(at);
  map.tag("arti", "aw00", artifact.bytes());

  testing::SyntheticMapData data = map.build();
  // The scenery is a flag: flag bit 0x8, the game type it counts in at 16 and no home team (a
  // flag of any team) at 18.
  for (testing::FixtureTag& t : data.tags) {
    if (t.class_code != "scen" || t.id != "scf0") continue;
    t.bytes[3] = 0x08;
    t.bytes[16] = 0;
    t.bytes[17] = static_cast<std::uint8_t>(kFlagGameType);
    t.bytes[18] = 0xFF;
    t.bytes[19] = 0xFF;
  }
  return data;
}

// A new game over the map, loaded through the map-start calls; the unit is the local player's.
SimWorld carried_flag_world(std::int32_t version = 1852, std::uint8_t mons_flags_byte = 0) {
  const testing::SyntheticMapData data = carried_flag_map(mons_flags_byte);
  const MemoryTagSource source = fixtures::fixture_source(data);
  // One side has the map's only unit: without defeats the standings keep the game going.
  SimWorld world = new_game_world(99, kOptionNoDefeats);
  const auto loaded = start_map_objects(world, data.mesh, source, make_version_word(version, 1, 0), GameSetup{}, kStartGame);
  if (!loaded) {
    ADD_FAILURE() << loaded.error();
    return world;
  }
  start_map_units(world, tag::mesh_decode(data.mesh).value(), source, kStartGame, std::nullopt);
  world.play_mode = kPlayModeLocal;
  world.input_delay = 1;
  return world;
}

std::int32_t carried_flag_distance(const Monster& m) {
  return math::hypot_saturating(math::wrap_sub_i32(m.x, kFlagX), math::wrap_sub_i32(m.y, kFlagY));
}

const MapItem* carried_flag_item(const EngineWorld& e, std::int16_t id) {
  const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
  const auto at = std::find_if(e.map_items.begin(), e.map_items.end(), [wide](const MapItem& o) { return o.object_id() == wide; });
  return at == e.map_items.end() ? nullptr : &*at;
}

TEST(CarriedFlagEndToEnd, TheLoadGivesTheUnitItsInitialInventoryByVersion) {
  struct Row {
    const char* what;
    std::int32_t version;  // the load takes 1830 and 1852
    std::uint8_t mons_flags;
    bool wand_held;  // the wand is taken into the hand
  };
  // A definition that keeps an inventory takes objects only while the inventory is below its
  // capacity, which nothing raises from 0: above version 1510 it cannot take the wand at all.
  const Row rows[] = {
      {"hand only", 1852, 0, true},
      {"hand only, version 1830", 1830, 0, true},
      {"keeps an inventory of capacity 0", 1852, kKeepsInventory, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const SimWorld world = carried_flag_world(row.version, row.mons_flags);
    ASSERT_FALSE(world.engine_error) << *world.engine_error;
    const EngineWorld& e = world.engine;
    ASSERT_EQ(e.monsters.size(), 1u);
    ASSERT_EQ(e.scoring_objects.objects.size(), 1u);
    const AttackAiState* record = attack_ai_record(e, 0);
    ASSERT_NE(record, nullptr);

    EXPECT_EQ(world.draw_counts.count(kCountSite), 1u);
    const std::uint64_t choices = world.draw_counts.count(kChoiceSite);
    ASSERT_TRUE(choices == 2 || choices == 3) << choices;
    EXPECT_EQ(record->consumed_count, static_cast<std::int8_t>(choices - 1));
    EXPECT_EQ(record->carried_flags & 0x80, 0x80);
    // Nothing goes into the inventory: the inventory's capacity is 0.
    EXPECT_EQ(record->inventory_count, 0);
    EXPECT_TRUE(std::all_of(record->inventory.begin(), record->inventory.end(), [](std::int16_t s) { return s == -1; }));
    // Nothing is left in flight, and no object remains but a held wand.
    EXPECT_TRUE(e.projectile_list.records.empty());
    EXPECT_TRUE(world.front.projectile_list.records.empty());
    if (!row.wand_held) {
      EXPECT_EQ(record->object_in_hand, -1);
      EXPECT_EQ(record->artifact, -1);
      EXPECT_TRUE(e.map_items.empty());
      EXPECT_EQ(world.draw_counts.count(kChargesSite), 0u);
      continue;
    }
    ASSERT_EQ(e.map_items.size(), 1u);
    const MapItem& wand = e.map_items[0];
    EXPECT_EQ(wand.tag_id, kWand);
    EXPECT_EQ(record->object_in_hand, static_cast<std::int16_t>(wand.object_id()));
    EXPECT_EQ(record->artifact, 0);
    EXPECT_EQ(record->carried_flags & 0x08, 0x08);
    EXPECT_EQ(wand.carried, 1);
    // Its charges were drawn at its first pick-up.
    EXPECT_EQ(world.draw_counts.count(kChargesSite), 1u);
    EXPECT_GE(wand.charges, kWandBaseCharges);
    EXPECT_LT(wand.charges, kWandBaseCharges + kWandExtraCharges);
  }
}

// What a run leaves per tick and at its end.
struct CarriedFlagRun {
  std::vector<TickResult> ticks;
  std::vector<std::int16_t> samples;  // the flag passes counted after each tick
  std::vector<std::int16_t> holder;   // the flag's holder after each tick
  std::vector<std::int32_t> distance;  // the unit's distance from the flag after each tick
  std::vector<std::int16_t> hand;     // the unit's object in hand after each tick
  std::vector<RngTraceEntry> trace;
  std::vector<std::uint16_t> game_events;
  std::vector<Monster> monsters;
  std::vector<AttackAiState> records;
  std::vector<MapItem> items;
  ScoringObjects flags;
  GameStatistics statistics;
  std::optional<EngineError> error;
};

void carried_flag_order(SimWorld& world) {
  const std::uint32_t ids[] = {kUnitId};
  const auto moved = plan_monster_group_move(world, ids, MoveClick{false, kFlagX, kFlagY}, 1, 0, false);
  ASSERT_TRUE(moved && *moved);
}

void carried_flag_tick(SimWorld& world, CarriedFlagRun& run, std::uint32_t ticks) {
  for (std::uint32_t t = 0; t < ticks && !run.error; ++t) {
    if (world.tick == 0) carried_flag_order(world);
    run.ticks.push_back(advance_world_tick(world));
    run.error = world.engine_error;
    const EngineWorld& e = world.engine;
    run.samples.push_back(e.statistics.samples);
    run.holder.push_back(e.scoring_objects.objects.empty() ? std::int16_t{-2} : e.scoring_objects.objects[0].team_state[0]);
    run.distance.push_back(e.monsters.empty() ? -1 : carried_flag_distance(e.monsters[0]));
    const AttackAiState* record = attack_ai_record(e, 0);
    run.hand.push_back(record != nullptr ? record->object_in_hand : std::int16_t{-2});
  }
}

void carried_flag_finish(const SimWorld& world, CarriedFlagRun& run) {
  const EngineWorld& e = world.engine;
  run.game_events = e.game_events;
  run.monsters = e.monsters;
  run.records = e.attack_ai_records;
  run.items = e.map_items;
  run.flags = e.scoring_objects;
  run.statistics = e.statistics;
}

CarriedFlagRun carried_flag_run() {
  CarriedFlagRun run;
  // The load's draws (the initial inventory's among them) are traced with the ticks'.
  run.trace = rng_trace_capture([&] {
    SimWorld world = carried_flag_world();
    carried_flag_tick(world, run, kTicks);
    carried_flag_finish(world, run);
  });
  return run;
}

TEST(CarriedFlagEndToEnd, TheFlagPassRunsEveryFifteenTicksAndTheUnitTakesTheFlag) {
  const SimWorld start = carried_flag_world();
  ASSERT_FALSE(start.engine_error) << *start.engine_error;
  // The load ran the first pass; the flag is far from the unit and nobody holds it.
  EXPECT_EQ(start.engine.statistics.samples, 1);
  EXPECT_EQ(start.engine.scoring_objects.objects.at(0).team_state[0], -1);
  const std::int16_t wand = attack_ai_record(start.engine, 0)->object_in_hand;
  ASSERT_NE(wand, -1);

  const CarriedFlagRun run = carried_flag_run();
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_EQ(run.ticks.size(), kTicks);

  // A pass on every fifteenth tick and on no other.
  std::vector<std::size_t> passes;
  std::int16_t before = start.engine.statistics.samples;
  for (std::size_t t = 0; t < run.samples.size(); ++t) {
    if (run.samples[t] != before) {
      EXPECT_EQ(run.samples[t], before + 1) << t;
      passes.push_back(t);
    }
    before = run.samples[t];
  }
  ASSERT_GE(passes.size(), kTicks / 15 - 1);
  for (std::size_t k = 1; k < passes.size(); ++k) EXPECT_EQ(passes[k] - passes[k - 1], 15u) << k;

  // The holder changes only at a pass, and only once: at the first pass that finds the unit
  // within reach.
  std::optional<std::size_t> taken;
  for (std::size_t t = 0; t < run.holder.size(); ++t) {
    const std::int16_t previous = t == 0 ? std::int16_t{-1} : run.holder[t - 1];
    if (run.holder[t] == previous) continue;
    ASSERT_FALSE(taken) << "the holder changed again at " << t;
    EXPECT_TRUE(std::ranges::find(passes, t) != passes.end()) << t;
    EXPECT_EQ(run.holder[t], kUnitTeam);
    taken = t;
  }
  ASSERT_TRUE(taken) << "the unit never took the flag";
  EXPECT_LT(run.distance[*taken], kFlagReach);
  ASSERT_GE(*taken, 15u);
  EXPECT_GE(run.distance[*taken - 15], kFlagReach);
  // The flag's taking is told once, as taken by the local team.
  EXPECT_EQ(run.game_events, std::vector<std::uint16_t>{kFlagTakenByLocalTeam});
  // The wand stays in hand throughout.
  EXPECT_TRUE(std::ranges::all_of(run.hand, [wand](std::int16_t h) { return h == wand; }));
  const MapItem* held = carried_flag_item(start.engine, wand);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(run.items.size(), 1u);
  EXPECT_EQ(run.items[0].object_id(), held->object_id());
  EXPECT_EQ(run.items[0].carried, 1);
}

TEST(CarriedFlagEndToEnd, TwoRunsAgreeTickByTickAndDrawForDraw) {
  const CarriedFlagRun a = carried_flag_run();
  const CarriedFlagRun b = carried_flag_run();
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.holder, b.holder);
  EXPECT_EQ(a.distance, b.distance);
  EXPECT_EQ(a.hand, b.hand);
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.game_events, b.game_events);
  EXPECT_EQ(a.monsters, b.monsters);
  EXPECT_EQ(a.records, b.records);
  EXPECT_EQ(a.items, b.items);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.statistics, b.statistics);
}

TEST(CarriedFlagEndToEnd, AWorldCopiedMidwayFinishesAlike) {
  const CarriedFlagRun whole = carried_flag_run();
  ASSERT_FALSE(whole.error) << *whole.error;
  // The copy is taken before the flag is held, so the taking happens after it.
  ASSERT_EQ(whole.holder[kCopyAt - 1], -1);
  ASSERT_EQ(whole.holder.back(), kUnitTeam);

  SimWorld original = carried_flag_world();
  CarriedFlagRun before;
  carried_flag_tick(original, before, kCopyAt);
  ASSERT_FALSE(before.error) << *before.error;
  SimWorld copy = original;
  CarriedFlagRun from_original;
  CarriedFlagRun from_copy;
  // The copy is ticked first: nothing it does may reach the original through shared state.
  carried_flag_tick(copy, from_copy, kTicks - kCopyAt);
  carried_flag_tick(original, from_original, kTicks - kCopyAt);
  carried_flag_finish(original, from_original);
  carried_flag_finish(copy, from_copy);
  ASSERT_FALSE(from_copy.error) << *from_copy.error;
  EXPECT_EQ(from_copy.ticks, from_original.ticks);
  EXPECT_EQ(from_copy.samples, from_original.samples);
  EXPECT_EQ(from_copy.holder, from_original.holder);
  EXPECT_EQ(from_copy.hand, from_original.hand);
  EXPECT_EQ(from_copy.game_events, from_original.game_events);
  EXPECT_EQ(from_copy.monsters, from_original.monsters);
  EXPECT_EQ(from_copy.records, from_original.records);
  EXPECT_EQ(from_copy.items, from_original.items);
  EXPECT_EQ(from_copy.flags, from_original.flags);
  EXPECT_EQ(from_copy.statistics, from_original.statistics);
  // And both agree with the run that was never copied.
  EXPECT_EQ(std::vector<TickResult>(whole.ticks.begin() + kCopyAt, whole.ticks.end()), from_original.ticks);
  EXPECT_EQ(std::vector<std::int16_t>(whole.holder.begin() + kCopyAt, whole.holder.end()), from_original.holder);
  EXPECT_EQ(whole.monsters, from_original.monsters);
  EXPECT_EQ(whole.records, from_original.records);
  EXPECT_EQ(whole.flags, from_original.flags);
  EXPECT_EQ(whole.statistics, from_original.statistics);
}

}  // namespace carried_flag_e2e
}  // namespace
}  // namespace tamarack::sim
