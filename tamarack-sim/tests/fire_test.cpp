#include "tamarack/sim/fire.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tamarack/sim/path_search.hpp"
#include "tamarack/sim/stains.hpp"
#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_phases.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kSide = 8;
constexpr std::uint16_t kGrass = 0x44;  // two triangles of type 4: ignites at 65535, spreads at 32768

// An 8 x 8 map of burnable ground, ground height 100 under media height 300.
SimWorld fire_world() {
  SimWorld world = new_sim_world(4321);
  world.engine_error.reset();
  world.engine.fire_active = 1;
  Terrain& terrain = world.engine.terrain.mut();
  terrain.width = kSide;
  terrain.height = kSide;
  terrain.cell_words.assign(kSide * kSide, kGrass);
  terrain.model_owners.assign(kSide * kSide, -1);
  terrain.heights.assign(kSide * kSide, HeightPair{100, 300});
  terrain.vertex_flags.assign(kSide * kSide, 0x0800);
  return world;
}

std::uint16_t& cell_word(SimWorld& world, std::int32_t x, std::int32_t y) {
  return world.engine.terrain.mut().cell_words[static_cast<std::size_t>(y * kSide + x)];
}

// The generator state whose next draw is `draw`.
std::uint32_t state_drawing(std::uint16_t draw) {
  std::uint32_t inverse = 1664525u;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 1664525u * inverse;
  return ((std::uint32_t{draw} << 16) - 1013904223u) * inverse;
}

std::uint16_t next_draw(std::uint32_t& state) {
  state = rng_step(state);
  return static_cast<std::uint16_t>(state >> 16);
}

std::vector<std::uint32_t> sites_of(const std::vector<RngTraceEntry>& trace) {
  std::vector<std::uint32_t> sites;
  for (const RngTraceEntry& e : trace) sites.push_back(e.site);
  return sites;
}

// A monster at the centre of a cell, of a definition whose fifth damage modifier is `fire`.
void add_monster(SimWorld& world, std::int32_t cx, std::int32_t cy, std::uint16_t fire, bool model = true) {
  MonsterDefinition definition;
  definition.object_values[4] = fire;
  world.engine.definitions.push_back(definition);
  Monster m;
  m.id = static_cast<std::uint16_t>(world.engine.monsters.size() + 1);
  m.body.model_handle = 50 + m.id;
  m.definition_index = world.engine.definitions.size() - 1;
  m.x = cx * 512 + 200;
  m.y = cy * 512 + 300;
  world.engine.monsters.push_back(m);
  if (!model) {
    world.engine.monster_motion_records.emplace_back(std::nullopt);
    return;
  }
  MovementModel made;
  made.mode_copy = 0;
  made.final_facing = static_cast<std::uint16_t>(0x1000 * m.id);
  world.engine.monster_motion_records.emplace_back(std::move(made));
}

TEST(FireChance, MeanOfTheTwoTrianglesTableValues) {
  struct Case {
    std::uint16_t word;
    std::uint16_t ignition;
    std::uint16_t spread;
  };
  const Case cases[] = {
      {0x00, 0, 0},          {0x44, 65535, 32768},  {0x4A, 32767, 16384}, {0x0A, 0, 0},
      {0x55, 65535, 0},      {0x78, 65535, 0},      {0xB9, 65535, 32768}, {0xEF, 65535, 32768},
      {0x0C, 32767, 0},      {0x1F44, 65535, 32768},  // the flag byte plays no part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(fire_ignition_chance(c.word), c.ignition);
    EXPECT_EQ(fire_spread_chance(c.word), c.spread);
  }
}

TEST(FireStart, MarksTheCellKeepsTheRecordAndLightsTwoFlames) {
  SimWorld world = fire_world();
  world.engine.fire_cells = {FireCell{1, 6, 6, 9, 0, 0, 0}, FireCell{0, 0, 0, 0, 0, 0, 0}, FireCell{1, 7, 7, 9, 0, 0, 0}};
  std::uint32_t state = world.rng_state;
  const std::uint16_t burn = next_draw(state);
  const std::uint16_t ground = next_draw(state);
  const std::uint16_t upper = next_draw(state);
  const auto trace = rng_trace_capture([&] {
    ASSERT_TRUE(start_fire_at_cell(world.engine, world.rng(), FireRecord{2, 3, 43690, 11, 12, 13}));
  });
  EXPECT_EQ(sites_of(trace), (std::vector<std::uint32_t>{139, 138, 140}));
  EXPECT_EQ(cell_word(world, 2, 3), kGrass | kFireBurnMark);
  // The first free slot is taken.
  EXPECT_EQ(world.engine.fire_cells[1], (FireCell{1, 2, 3, 43690, 11, 12, 13}));
  ASSERT_EQ(world.engine.fire_effects.size(), 2u);
  FireEffect flame;
  flame.x = 2 * 512 + 256;
  flame.y = 3 * 512 + 256;
  flame.z = 100;  // the ground height, under the media
  flame.burn_ticks = static_cast<std::int32_t>(((burn * 120u) >> 16) + 90u);
  flame.variant = static_cast<std::uint8_t>((ground * 5u) >> 16);
  flame.kind = kFlameGround;
  EXPECT_EQ(world.engine.fire_effects[0], flame);
  flame.z = 740;
  flame.variant = static_cast<std::uint8_t>((upper * 3u) >> 16);
  flame.kind = kFlameUpper;
  EXPECT_EQ(world.engine.fire_effects[1], flame);
  EXPECT_TRUE(cell_has_fire(world.engine, 2, 3));
  EXPECT_FALSE(cell_has_fire(world.engine, 3, 2));
}

TEST(FireStart, ARecordOffTheMapMarksTheClampedCell) {
  SimWorld world = fire_world();
  ASSERT_TRUE(start_fire_at_cell(world.engine, world.rng(), FireRecord{-3, 9, 0, 0, 0, 0}));
  EXPECT_EQ(cell_word(world, 0, kSide - 1), kGrass | kFireBurnMark);
  EXPECT_EQ(world.engine.fire_cells, (std::vector<FireCell>{FireCell{1, -3, 9, 0, 0, 0, 0}}));
}

TEST(FireStart, FullListsStillMarkTheCellButAddNothing) {
  SimWorld world = fire_world();
  world.engine.fire_cells.assign(kMaxFireCells, FireCell{1, 7, 7, 0, 0, 0, 0});
  const auto none = rng_trace_capture([&] { ASSERT_TRUE(start_fire_at_cell(world.engine, world.rng(), FireRecord{1, 1})); });
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(cell_word(world, 1, 1), kGrass | kFireBurnMark);
  EXPECT_EQ(world.engine.fire_cells.size(), kMaxFireCells);
  EXPECT_TRUE(world.engine.fire_effects.empty());

  // With room for cells but none for flames, the draws are still made and the flames dropped.
  world.engine.fire_cells.clear();
  FireEffect busy;
  busy.kind = kFlameGround;
  world.engine.fire_effects.assign(kMaxFireEffects, busy);
  const auto drawn = rng_trace_capture([&] { ASSERT_TRUE(start_fire_at_cell(world.engine, world.rng(), FireRecord{2, 2})); });
  EXPECT_EQ(sites_of(drawn), (std::vector<std::uint32_t>{139, 138, 140}));
  EXPECT_EQ(world.engine.fire_cells.size(), 1u);
  EXPECT_EQ(world.engine.fire_effects.size(), kMaxFireEffects);
}

TEST(FireStart, MonstersNearAreWarnedAndThoseBesideItSentOneCellAway) {
  SimWorld world = fire_world();
  add_monster(world, 7, 7, 1);         // 0: beside the fire at the map's corner: sent to the clamped edge
  add_monster(world, 6, 6, 1);         // 1: in the burning cell: its own position
  add_monster(world, 4, 7, 2);         // 2: two cells away: warned, not sent
  add_monster(world, 7, 6, 0);         // 3: does not mind fire
  add_monster(world, 6, 7, 1, false);  // 4: no movement model: warned only
  add_monster(world, 3, 6, 1);         // 5: outside the 5 x 5 block
  add_monster(world, 7, 5, 1);         // 6: a model busy with an action
  world.engine.monster_motion_records[6]->mode_copy = 4;
  world.engine.monsters[1].flags = 0x80000000u;  // 1 also refuses orders
  add_monster(world, 6, 5, 1);         // 7
  ASSERT_TRUE(start_fire_at_cell(world.engine, world.rng(), FireRecord{6, 6, 0, 0, 0, 0}));

  std::vector<std::uint32_t> warned;
  for (const Monster& m : world.engine.monsters) warned.push_back(m.flags & 0x20);
  EXPECT_EQ(warned, (std::vector<std::uint32_t>{0x20, 0x20, 0x20, 0, 0x20, 0, 0x20, 0x20}));
  const std::int32_t last = kSide * 512 - 1;
  const std::vector<MovementOrder> expected = {
      MovementOrder{{PathPoint{last, last}}, 0, 0, 0x1000, 0xFFFF},
      MovementOrder{{PathPoint{6 * 512 + 200, 4 * 512 + 300}}, 7, 0, 0x8000, 0xFFFF},
  };
  // Orders follow the spatial query's order: rows first.
  std::vector<MovementOrder> orders = world.engine.movement_orders;
  std::ranges::sort(orders, {}, &MovementOrder::monster_index);
  EXPECT_EQ(orders, expected);
}

TEST(FireStart, AMonsterStandingInTheCellIsOrderedToItsOwnPosition) {
  SimWorld world = fire_world();
  add_monster(world, 3, 3, 1);
  ASSERT_TRUE(start_fire_at_cell(world.engine, world.rng(), FireRecord{3, 3, 0, 0, 0, 0}));
  ASSERT_EQ(world.engine.movement_orders.size(), 1u);
  EXPECT_EQ(world.engine.movement_orders[0].points, (std::vector<PathPoint>{PathPoint{3 * 512 + 200, 3 * 512 + 300}}));
}

TEST(FireIgnition, ObjectFiresDrawOnceAgainstTheIgnitionChance) {
  struct Case {
    const char* name;
    std::uint16_t word;
    std::uint16_t draw;
    bool shielded;
    std::vector<std::uint32_t> sites;
    bool lit;
  };
  const std::vector<std::uint32_t> lit_sites = {142, 139, 138, 140};
  const Case cases[] = {
      {"grass, highest draw", kGrass, 65535, false, lit_sites, true},
      {"types 0 and 10 still light on a draw of 0", 0x0A, 0, false, lit_sites, true},
      {"types 0 and 10 on a draw of 1", 0x0A, 1, false, {142}, false},
      {"half burnable at its chance", 0x4A, 32767, false, lit_sites, true},
      {"half burnable above its chance", 0x4A, 32768, false, {142}, false},
      {"burnt before", kGrass | kFireBurnMark, 0, false, {}, false},
      {"beside a model", kGrass, 0, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = fire_world();
    cell_word(world, 4, 4) = c.word;
    if (c.shielded) world.engine.terrain.mut().model_owners[5 * kSide + 5] = 3;
    world.rng_state = state_drawing(c.draw);
    const std::uint64_t source = (std::uint64_t{7} << 32) | (std::uint64_t{2} << 16) | 9;
    const auto trace =
        rng_trace_capture([&] { ASSERT_TRUE(ignite_cell_from_source(world.engine, world.rng(), source, 4, 4)); });
    EXPECT_EQ(sites_of(trace), c.sites);
    if (c.lit) {
      EXPECT_EQ(world.engine.fire_cells, (std::vector<FireCell>{FireCell{1, 4, 4, 65535, 9, 2, 7}}));
    } else {
      EXPECT_TRUE(world.engine.fire_cells.empty());
    }
  }
}

TEST(FireIgnition, AFlyingObjectLightsItsCellWithItsOwnerAsTheSource) {
  struct Case {
    std::uint16_t owner_index;
    std::uint16_t owner_id;
  };
  for (const Case& c : {Case{0, 1}, Case{0x8000, 0xFFFF}, Case{5, 0xFFFF}}) {
    SimWorld world = fire_world();
    add_monster(world, 0, 0, 0);
    ProjectileRecord record;
    record.x = 3 * 512 + 10;
    record.y = 5 * 512 + 500;
    record.flight.ownership[0] = c.owner_index;
    record.flight.ownership[1] = 0x33;
    world.rng_state = state_drawing(0);
    ASSERT_TRUE(start_fire_from_object(world, record));
    EXPECT_EQ(world.engine.fire_cells, (std::vector<FireCell>{FireCell{1, 3, 5, 65535, 0x33, c.owner_index, c.owner_id}}));
  }
}

// The path a fire bomb takes: the object's fire warns the units about its cell at once. (The
// warning shares bit 0x20 with the walking flag, so an idle unit's own step later in the same
// world tick clears it again; it is seen here, straight after the start.)
TEST(FireIgnition, AnObjectsFireWarnsTheUnitsAroundItsCell) {
  SimWorld world = fire_world();
  add_monster(world, 3, 5, 256);  // 0: in the cell that catches fire
  add_monster(world, 4, 6, 1);    // 1: diagonally beside it
  add_monster(world, 2, 5, 0);    // 2: beside it, does not mind fire
  add_monster(world, 1, 3, 1);    // 3: two cells off
  add_monster(world, 6, 5, 1);    // 4: three cells off, outside the block
  ProjectileRecord record;
  record.x = 3 * 512 + 10;
  record.y = 5 * 512 + 500;
  world.rng_state = state_drawing(0);
  ASSERT_TRUE(start_fire_from_object(world, record));
  ASSERT_EQ(world.engine.fire_cells.size(), 1u);

  std::vector<std::uint32_t> warned;
  for (const Monster& m : world.engine.monsters) warned.push_back(m.flags & 0x20);
  EXPECT_EQ(warned, (std::vector<std::uint32_t>{0x20, 0x20, 0, 0x20, 0}));
}

TEST(FireIgnition, TwoFiresInOneCellCannotExist) {
  SimWorld world = fire_world();
  world.rng_state = state_drawing(0);
  ASSERT_TRUE(ignite_cell_from_source(world.engine, world.rng(), 0, 1, 2));
  world.rng_state = state_drawing(0);
  ASSERT_TRUE(ignite_cell_from_source(world.engine, world.rng(), 0, 1, 2));
  EXPECT_EQ(world.engine.fire_cells.size(), 1u);
  EXPECT_EQ(world.engine.fire_effects.size(), 2u);
}

TEST(FireIgnition, AMapWithoutCellsBurnsNothing) {
  SimWorld world = fire_world();
  world.engine.terrain.mut().width = 0;
  const auto trace = rng_trace_capture([&] {
    ASSERT_TRUE(ignite_cell_from_source(world.engine, world.rng(), 0, 0, 0));
    ASSERT_TRUE(start_fire_at_cell(world.engine, world.rng(), FireRecord{}));
  });
  EXPECT_TRUE(trace.empty());
  EXPECT_TRUE(world.engine.fire_cells.empty());
}

TEST(FireQueue, CellsAreQueuedOneGenerationLowerAfterOneDraw) {
  struct Case {
    const char* name;
    std::int32_t x;
    std::int32_t y;
    std::uint16_t chance;
    std::uint16_t draw;
    std::size_t draws;
    std::optional<std::uint16_t> queued;
  };
  const Case cases[] = {
      {"off the map to the left", -1, 3, 65535, 0, 0, std::nullopt},
      {"off the map below", 3, kSide, 65535, 0, 0, std::nullopt},
      {"draw below the chance", 3, 3, 65535, 65534, 1, 43690},
      {"draw at the chance", 3, 3, 43690, 43690, 1, std::nullopt},
      {"third generation", 3, 3, 21845, 0, 1, 0},
      {"last generation", 3, 3, 21844, 0, 1, 0},
      {"a chance of 0 never spreads", 3, 3, 0, 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = fire_world();
    world.rng_state = state_drawing(c.draw);
    std::vector<FireRecord> queue;
    const FireCell fire{1, 2, 3, c.chance, 4, 5, 6};
    queue_fire_cell(world.engine, world.rng(), queue, fire, c.x, c.y);
    EXPECT_EQ(world.draw_counts.count(kFireQueueSite), c.draws);
    if (c.queued) {
      EXPECT_EQ(queue, (std::vector<FireRecord>{FireRecord{c.x, c.y, *c.queued, 4, 5, 6}}));
    } else {
      EXPECT_TRUE(queue.empty());
    }
  }
}

TEST(FireQueue, ShieldedMarkedAndFullQueuesDrawNothing) {
  SimWorld world = fire_world();
  const FireCell fire{1, 0, 0, 65535, 0, 0, 0};
  std::vector<FireRecord> queue;
  cell_word(world, 1, 1) |= kFireBurnMark;
  queue_fire_cell(world.engine, world.rng(), queue, fire, 1, 1);
  world.engine.terrain.mut().model_owners[0] = 2;  // shields (1, 0) through the clamped block
  queue_fire_cell(world.engine, world.rng(), queue, fire, 1, 0);
  std::vector<FireRecord> full(kMaxQueuedFireCells);
  queue_fire_cell(world.engine, world.rng(), full, fire, 5, 5);
  EXPECT_EQ(world.draw_counts.count(kFireQueueSite), 0u);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(full.size(), kMaxQueuedFireCells);
}

TEST(FireQueue, ACellReachedTwiceKeepsTheLargerChance) {
  SimWorld world = fire_world();
  std::vector<FireRecord> queue;
  world.rng_state = state_drawing(0);
  queue_fire_cell(world.engine, world.rng(), queue, FireCell{1, 2, 3, 30000, 1, 1, 1}, 3, 3);
  world.rng_state = state_drawing(0);
  queue_fire_cell(world.engine, world.rng(), queue, FireCell{1, 4, 3, 65535, 2, 2, 2}, 3, 3);
  world.rng_state = state_drawing(0);
  queue_fire_cell(world.engine, world.rng(), queue, FireCell{1, 3, 4, 40000, 3, 3, 3}, 3, 3);
  EXPECT_EQ(queue, (std::vector<FireRecord>{FireRecord{3, 3, 43690, 1, 1, 1}}));
}

TEST(FireTimer, CountsOnlyWhileItsSwitchIsOnAndDrawsWhenItRunsOut) {
  SimWorld world = fire_world();
  world.engine.fire_spread_timer = FireSpreadTimer{0, 1};
  EXPECT_FALSE(fire_spread_timer_step(world.engine, world.rng()));
  EXPECT_EQ(world.engine.fire_spread_timer, (FireSpreadTimer{0, 1}));

  world.engine.fire_spread_timer = FireSpreadTimer{1, 3};
  EXPECT_FALSE(fire_spread_timer_step(world.engine, world.rng()));
  EXPECT_FALSE(fire_spread_timer_step(world.engine, world.rng()));
  EXPECT_EQ(world.draw_counts.count(kFireTimerSite), 0u);
  for (const std::uint16_t draw : {std::uint16_t{0}, std::uint16_t{65535}}) {
    world.rng_state = state_drawing(draw);
    EXPECT_TRUE(fire_spread_timer_step(world.engine, world.rng()));
    EXPECT_EQ(world.engine.fire_spread_timer.countdown, draw == 0 ? 120 : 269);
    world.engine.fire_spread_timer.countdown = 0;  // a countdown below 1 runs out as well
  }
  EXPECT_EQ(world.draw_counts.count(kFireTimerSite), 2u);
}

TEST(FireEffects, FlamesGrowBurnAndFadeAndTheGroundFlamePutsTheCellOut) {
  SimWorld world = fire_world();
  add_monster(world, 2, 2, 1);
  add_monster(world, 3, 2, 0);
  world.engine.fire_cells = {FireCell{1, 1, 1, 0, 0, 0, 0}, FireCell{1, 2, 2, 0, 0, 0, 0}};
  FireEffect ground;
  ground.x = 2 * 512 + 256;
  ground.y = 2 * 512 + 256;
  ground.burn_ticks = 2;
  ground.kind = kFlameGround;
  FireEffect upper = ground;
  upper.kind = kFlameUpper;
  FireEffect forever = ground;
  forever.burn_ticks = -1;
  forever.x = 512;
  forever.y = 512;
  world.engine.fire_effects = {forever, ground, upper};

  const auto advance = [&] { ASSERT_TRUE(advance_fire_effects(world.engine)); };
  advance();
  EXPECT_EQ(world.engine.fire_effects[1].intensity, static_cast<std::uint16_t>(((65536u / 150u) * 65535u) >> 16));
  for (int i = 0; i < 148; ++i) advance();
  EXPECT_EQ(world.engine.fire_effects[1].step, 149);
  EXPECT_EQ(world.engine.fire_effects[1].intensity,
            static_cast<std::uint16_t>((((149u * 65536u) / 150u) * 65535u) >> 16));
  advance();  // step 150: burning
  EXPECT_EQ(world.engine.fire_effects[1].phase, kFlameBurning);
  EXPECT_EQ(world.engine.fire_effects[1].step, 0);
  EXPECT_EQ(world.engine.fire_effects[1].intensity, kFlameBurningIntensity);
  for (int i = 0; i < 3; ++i) advance();  // burn ticks 2, 1, 0, then -1: fading
  EXPECT_EQ(world.engine.fire_effects[1].phase, kFlameFading);
  EXPECT_EQ(world.engine.fire_effects[1].burn_ticks, -1);
  advance();
  EXPECT_EQ(world.engine.fire_effects[1].intensity,
            static_cast<std::uint16_t>(((65535u - (65536u / 150u)) * 65535u) >> 16));
  for (int i = 0; i < 148; ++i) advance();
  EXPECT_TRUE(world.engine.fire_cells[1].used());
  EXPECT_EQ(world.engine.monsters[0].flags & 0x20, 0u);
  advance();  // step 150: both flames end; the ground flame frees its cell
  EXPECT_EQ(world.engine.fire_cells, (std::vector<FireCell>{FireCell{1, 1, 1, 0, 0, 0, 0}}));
  EXPECT_EQ(world.engine.monsters[0].flags & 0x20, 0x20u);
  EXPECT_EQ(world.engine.monsters[1].flags & 0x20, 0u);
  ASSERT_EQ(world.engine.fire_effects.size(), 1u);  // trailing free slots dropped
  EXPECT_EQ(world.engine.fire_effects[0].phase, kFlameBurning);
  EXPECT_EQ(world.engine.fire_effects[0].burn_ticks, -1);
}

TEST(FireEffects, AnUpperFlameLeavesItsCellBurning) {
  SimWorld world = fire_world();
  world.engine.fire_cells = {FireCell{1, 0, 0, 0, 0, 0, 0}};
  FireEffect upper;
  upper.kind = kFlameUpper;
  upper.phase = kFlameFading;
  upper.step = 149;
  world.engine.fire_effects = {upper};
  ASSERT_TRUE(advance_fire_effects(world.engine));
  EXPECT_TRUE(world.engine.fire_effects.empty());
  EXPECT_TRUE(cell_has_fire(world.engine, 0, 0));
}

TEST(FireNeighbours, TheFiveByFiveBlockClampedToTheMapInQueryOrder) {
  SimWorld world = fire_world();
  add_monster(world, 2, 1, 1);
  add_monster(world, 0, 0, 1);
  add_monster(world, 3, 0, 1);  // beyond the block
  add_monster(world, 1, 2, 1);
  add_monster(world, 0, 3, 1);  // beyond the block
  std::vector<MonsterNearCell> near;
  monsters_near_cell(world.engine, 0, 0, near);
  EXPECT_EQ(near, (std::vector<MonsterNearCell>{{1, 0, 0}, {0, 2, 1}, {3, 1, 2}}));
}

TEST(FirePathCallbacks, BurningCellsAndTheMoversFireModifier) {
  SimWorld world = fire_world();
  add_monster(world, 0, 0, 7);
  world.engine.fire_cells = {FireCell{1, 3, 4, 0, 0, 0, 0}, FireCell{0, 5, 5, 0, 0, 0, 0}};
  const EnginePathCallbacks callbacks(&world.engine, 0);
  EXPECT_TRUE(callbacks.fire_cells_present());
  EXPECT_TRUE(callbacks.cell_has_fire(3, 4, kFireBurnMark));
  EXPECT_FALSE(callbacks.cell_has_fire(5, 5, kFireBurnMark));
  EXPECT_EQ(callbacks.monster_fire_modifier(), std::int16_t{7});
  const EnginePathCallbacks without(nullptr, 0x8000);
  EXPECT_FALSE(without.cell_has_fire(3, 4, kFireBurnMark));
  EXPECT_EQ(without.monster_fire_modifier(), std::int16_t{0});
}

TEST(FireDamage, ABurningCellsDamageIsAreaDamageWithTheFireDefinition) {
  const tag::DamageDefinition fire = fire_damage_definition();
  EXPECT_EQ(fire.type(), kDamageTypeFire);
  EXPECT_EQ(fire.flags(), 0x5000);
  EXPECT_EQ(fire.damage_lower(), 64);
  EXPECT_EQ(fire.damage_delta(), 32);
  EXPECT_EQ(fire.radius_lower(), 256);
  EXPECT_EQ(fire.radius_delta(), 256);
  SimWorld world = fire_world();
  const auto trace = rng_trace_capture([&] { ASSERT_TRUE(apply_fire_damage(world, 5, 7, WorldPoint{768, 768, 0})); });
  EXPECT_EQ(sites_of(trace), std::vector<std::uint32_t>{kAreaRadiusSite});
}

// The whole step with the client's services: one fire of chance 65535 spreads for a while.
SimWorld run_burning_map(std::uint32_t ticks) {
  SimWorld world = fire_world();
  world.engine.fire_spread_timer = FireSpreadTimer{1, 1};
  world.rng_state = 99;
  EXPECT_TRUE(ignite_cell_from_source(world.engine, world.rng(), 0, 4, 4));
  for (std::uint32_t tick = 1; tick <= ticks && !world.engine_error; ++tick) {
    run_fire_phase(world, tick, default_tick_services());
  }
  return world;
}

TEST(FireStep, FireSpreadsInWeakeningGenerationsAndTwoRunsAgree) {
  const SimWorld first = run_burning_map(1200);
  const SimWorld second = run_burning_map(1200);
  EXPECT_FALSE(first.engine_error.has_value());
  EXPECT_EQ(first.engine.fire_cells, second.engine.fire_cells);
  EXPECT_EQ(first.engine.fire_effects, second.engine.fire_effects);
  EXPECT_EQ(first.rng_state, second.rng_state);
  EXPECT_EQ(first.engine.terrain->cell_words, second.engine.terrain->cell_words);
  std::size_t marked = 0;
  for (const std::uint16_t word : first.engine.terrain->cell_words) marked += (word & kFireBurnMark) != 0 ? 1 : 0;
  EXPECT_GT(marked, 1u);
  EXPECT_GT(first.draw_counts.count(kFireSpreadSite), 0u);
  EXPECT_GT(first.draw_counts.count(kFireTimerSite), 1u);
  // Every fire burns out (150 growing, at most 210 burning and 150 fading ticks) and the fourth
  // generation, of chance 0, spreads no further.
  const SimWorld later = run_burning_map(3000);
  EXPECT_TRUE(later.engine.fire_effects.empty());
  EXPECT_TRUE(later.engine.fire_cells.empty());
  for (const FireCell& cell : first.engine.fire_cells) {
    if (!cell.used()) continue;
    EXPECT_TRUE(cell.spread_chance == 65535 || cell.spread_chance == 43690 || cell.spread_chance == 21845 ||
                cell.spread_chance == 0)
        << cell.spread_chance;
  }
}

}  // namespace
}  // namespace tamarack::sim
