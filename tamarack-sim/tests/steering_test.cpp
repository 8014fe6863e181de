#include "tamarack/sim/steering.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tamarack/math/trig_table.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

const common::TagId kSteerCollection(std::array<std::uint8_t, 4>{'s', 't', 'e', 'r'});

// A world of 32 × 32 open cells and two definitions: 0 the mover's (radius 50), 1 the others'
// (radius 300). A monster's radius comes from its collection: 300 for scale 256.
EngineWorld steering_world() {
  EngineWorld world = empty_engine_world();
  Terrain& t = world.terrain.mut();
  t.width = 32;
  t.height = 32;
  t.cell_words.assign(32 * 32, 0);
  t.model_owners.assign(32 * 32, -1);
  for (std::uint16_t radius : {50, 300}) {
    MonsterDefinition d;
    d.word_42 = radius;
    world.definitions.push_back(d);
  }
  SequenceEntry entry;
  entry.key_values = {300, 0, 100};
  world.sequence_tables.insert_or_assign(kSteerCollection, SequenceTable{entry});
  return world;
}

// A solid monster with object id `id`.
std::uint64_t add_walker(EngineWorld& world, std::uint16_t id, std::int32_t x, std::int32_t y, std::int16_t team,
                         std::uint64_t definition = 1, std::uint8_t motion = 1) {
  Monster m;
  m.index = world.monsters.size();
  m.id = id;
  m.x = x;
  m.y = y;
  m.team = team;
  m.flags = 0x400;
  m.motion_mode = motion;
  m.definition_index = definition;
  m.body.model_handle = id;
  m.body.collection_id = kSteerCollection;
  m.body.scale = 256;
  m.body.sequence_index = 0;
  world.monsters.push_back(m);
  return m.index;
}

SteeringRequest mover_request(std::uint16_t object_id = 1) {
  SteeringRequest request;
  request.object_id = object_id;
  request.definition = 0;
  request.team = 1;
  return request;
}

CellItem mover_item(std::int32_t x, std::int32_t y, std::int16_t radius = 50) {
  CellItem self;
  self.x = x;
  self.y = y;
  self.radius = radius;
  self.object_id = 1;
  self.cls = kCellItemMonster;
  return self;
}

DefinitionSummary mover_definition() {
  DefinitionSummary d;
  d.radius = 50;
  d.blocked_types = 1u << 14;
  return d;
}

SteeringState state_with(std::initializer_list<Obstacle> obstacles) {
  SteeringState state;
  for (const Obstacle& o : obstacles) state.obstacles.push(o);
  state.radii = {50, 50};
  return state;
}

TEST(ArcsinAngle, EdgesOfTheRange) {
  EXPECT_EQ(arcsin_angle(16385), 0);
  EXPECT_EQ(arcsin_angle(-16385), 0);
  EXPECT_EQ(arcsin_angle(0), 0);
  EXPECT_EQ(arcsin_angle(16384), 0x4000);
  // An exact hit at v >> 6 gives v's own bits above the sixth.
  EXPECT_EQ(arcsin_angle(-16384), 0xC000);
}

TEST(ArcsinAngle, TakesTheNearestSineOfItsWalk) {
  const auto& sine = math::trig_tables().sine;
  for (std::int32_t v = -16383; v <= 16383; ++v) {
    const std::int32_t angle = arcsin_angle(v);
    ASSERT_EQ(angle % 64, 0) << v;
    const std::int32_t k = angle / 64;
    ASSERT_GE(k, -256) << v;
    ASSERT_LE(k, 256) << v;
    const auto miss = [&](std::int32_t i) { return std::abs(sine[static_cast<std::uint32_t>(i) & 0x3FFu] - v); };
    EXPECT_LE(miss(k), miss(k - 1)) << v;
    EXPECT_LE(miss(k), miss(k + 1)) << v;
  }
  // Between two entries the nearer wins: sine entry 1 is 101, so 100 gives 64 and 40 gives 0.
  EXPECT_EQ(sine[1], 101);
  EXPECT_EQ(arcsin_angle(100), 64);
  EXPECT_EQ(arcsin_angle(40), 0);
  EXPECT_EQ(arcsin_angle(-100), -64);
}

TEST(ArcsinAngle, TiesGoToTheEntryReachedLast) {
  const auto& sine = math::trig_tables().sine;
  // Find two neighbouring entries (rising) with an odd gap... or an even one: their midpoint ties.
  for (std::int32_t i = 1; i < 255; ++i) {
    const std::int32_t low = sine[static_cast<std::size_t>(i)];
    const std::int32_t high = sine[static_cast<std::size_t>(i + 1)];
    if ((high - low) % 2 != 0) continue;
    const std::int32_t mid = (low + high) / 2;
    // From v >> 6 (below i) the walk goes up and reaches i + 1 last; from above it comes down to i.
    const std::int32_t start = mid >> 6;
    const std::int32_t expected = start <= i ? i + 1 : i;
    EXPECT_EQ(arcsin_angle(mid), expected * 64) << mid;
  }
}

TEST(Steer, ArrivalWithinReach) {
  EngineWorld world = steering_world();
  add_walker(world, 1, 5000, 5000, 1, 0);
  const WorldModel model(world);
  struct Case {
    std::uint32_t flags;
    std::int32_t dx;
    bool arrived;
  };
  for (const Case& c : {Case{0, 127, true}, Case{0, 128, false}, Case{kSteerToMonster, 511, true},
                        Case{kSteerToMonster, 512, false}}) {
    SteeringRequest request = mover_request();
    request.flags = c.flags;
    SteeringState state = state_with({});
    SteeringPoint point;
    point.detouring = true;
    ASSERT_TRUE(steer(model, request, mover_item(5000, 5000), mover_definition(), {5000 + c.dx, 5000 - c.dx}, point,
                      state)
                    .has_value());
    EXPECT_EQ(state.valid, !c.arrived) << c.dx;
    EXPECT_EQ(point.detouring, !c.arrived) << c.dx;
    EXPECT_EQ(point.x, 5000 + c.dx);
  }
}

TEST(Steer, FarTargetsAreCutTo8192Units) {
  EngineWorld world = steering_world();
  add_walker(world, 1, 1000, 1000, 1, 0);
  const WorldModel model(world);
  SteeringState state = state_with({});
  SteeringPoint point;
  ASSERT_TRUE(steer(model, mover_request(), mover_item(1000, 1000), mover_definition(), {21000, 1000}, point, state)
                  .has_value());
  EXPECT_EQ(point.x, 1000 + 8192);
  EXPECT_EQ(point.y, 1000);
  EXPECT_TRUE(state.valid);
  EXPECT_EQ(state.candidate, (PathPoint{1000 + 8192, 1000}));
}

TEST(Steer, AClearLineKeepsTheCandidateAndTheOldDetour) {
  EngineWorld world = steering_world();
  add_walker(world, 1, 5000, 5000, 1, 0);
  add_walker(world, 7, 7000, 8000, 2);
  const WorldModel model(world);
  SteeringState state = state_with({Obstacle{7000, 8000, 0, 300, 7}});
  SteeringPoint point;
  point.detour_obstacle = 9;
  point.side_zero = true;
  ASSERT_TRUE(steer(model, mover_request(), mover_item(5000, 5000), mover_definition(), {9000, 5000}, point, state)
                  .has_value());
  EXPECT_EQ(state.side_points[0], (PathPoint{9000, 5000}));
  EXPECT_EQ(state.side_points[1], kNoSidePoint);
  EXPECT_EQ(point, (SteeringPoint{9000, 5000, 9, false, true}));
}

TEST(Steer, AnObstacleOnTheTargetPullsItBack) {
  // A solid monster (radius 300) stands on the target: 50 + 300 + 95 = 445 keeps 9/10 of the way
  // (400 from it) blocked, and 8/10 (800) free.
  EngineWorld world = steering_world();
  add_walker(world, 1, 5000, 5000, 1, 0);
  add_walker(world, 7, 9000, 5000, 2);
  const WorldModel model(world);
  SteeringState state = state_with({Obstacle{9000, 5000, 0, 300, 7}});
  SteeringPoint point;
  ASSERT_TRUE(steer(model, mover_request(), mover_item(5000, 5000), mover_definition(), {9000, 5000}, point, state)
                  .has_value());
  EXPECT_EQ(state.candidate, (PathPoint{8200, 5000}));
  EXPECT_EQ(point.x, 8200);
  EXPECT_FALSE(point.detouring);

  // Mode bit 1 keeps an obstacle out of the test; an unknown object fails it.
  SteeringState excluded = state_with({Obstacle{9000, 5000, 2, 300, 7}});
  ASSERT_TRUE(steer(model, mover_request(), mover_item(5000, 5000), mover_definition(), {9000, 5000}, point, excluded)
                  .has_value());
  EXPECT_EQ(excluded.candidate, (PathPoint{9000, 5000}));
  SteeringState unknown = state_with({Obstacle{9000, 5000, 0, 300, 44}});
  const auto failed = steer(model, mover_request(), mover_item(5000, 5000), mover_definition(), {9000, 5000}, point, unknown);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (EngineError{"object 44 is not modelled", 317}));
}

// The mover (radius 50) stands 300 from the centre of an obstacle of radius 300, inside it: side 0
// steps out at 90°, 50 + 256 units, and sets the obstacle's radius to 0 for the rest of the step.
// Side 1 then finds the mover outside it and goes round it along the tangent, to (5459, 4747).
struct InsideCase {
  EngineWorld world = steering_world();
  InsideCase() {
    add_walker(world, 1, 5000, 5000, 1, 0);
    add_walker(world, 7, 5300, 5000, 2);
  }
};

TEST(Steer, StepsOutOfAnObstacleAtRightAngles) {
  InsideCase c;
  const WorldModel model(c.world);
  SteeringState state = state_with({Obstacle{5300, 5000, 0, 300, 7}});
  SteeringPoint point;
  ASSERT_TRUE(steer(model, mover_request(), mover_item(5000, 5000), mover_definition(), {9000, 5000}, point, state)
                  .has_value());
  EXPECT_EQ(state.side_points[0], (PathPoint{5000, 5306}));
  EXPECT_EQ(state.side_points[1], (PathPoint{5459, 4747}));
  EXPECT_EQ(state.side_obstacles[0], 7);
  EXPECT_EQ(state.side_obstacles[1], 7);
  EXPECT_EQ(state.obstacles.items()[0].radius, 300);
  EXPECT_FALSE(state.repeat_contact);
  // Side 1 turns less from the way.
  EXPECT_EQ(point, (SteeringPoint{5459, 4747, 7, true, false}));
}

TEST(Steer, SideChoiceByTerrainAndByTheLastDetour) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> blocked_cells;
    std::int16_t last_obstacle;
    bool last_side_zero;
    SteeringPoint expected;
  };
  const Case cases[] = {
      {"side 1 on blocked ground", {{10, 9}}, -1, false, SteeringPoint{5000, 5306, 7, true, true}},
      {"side 0 on blocked ground", {{9, 10}}, -1, true, SteeringPoint{5459, 4747, 7, true, false}},
      {"both on blocked ground", {{10, 9}, {9, 10}}, -1, true, SteeringPoint{9000, 5000, -1, true, true}},
      {"again round the same obstacle", {}, 7, true, SteeringPoint{5000, 5306, 7, true, true}},
      {"round another obstacle", {}, 8, true, SteeringPoint{5459, 4747, 7, true, false}},
  };
  for (const Case& c : cases) {
    InsideCase inside;
    for (const auto& [cx, cy] : c.blocked_cells) inside.world.terrain.mut().cell_words[static_cast<std::size_t>(cx + cy * 32)] = 0xEE;
    const WorldModel model(inside.world);
    SteeringState state = state_with({Obstacle{5300, 5000, 0, 300, 7}});
    SteeringPoint point;
    point.detour_obstacle = c.last_obstacle;
    point.side_zero = c.last_side_zero;
    ASSERT_TRUE(steer(model, mover_request(), mover_item(5000, 5000), mover_definition(), {9000, 5000}, point, state)
                    .has_value())
        << c.name;
    EXPECT_EQ(point, c.expected) << c.name;
    EXPECT_EQ(state.repeat_contact, c.last_obstacle == 7) << c.name;
  }
}

TEST(Steer, DetoursRoundAnObstacleAheadOnTheFreerSide) {
  // An obstacle 2000 ahead, a little above the line: the way below turns less.
  EngineWorld world = steering_world();
  add_walker(world, 1, 5000, 5000, 1, 0);
  add_walker(world, 7, 7000, 5100, 2);
  const WorldModel model(world);
  SteeringState state = state_with({Obstacle{7000, 5100, 0, 300, 7}});
  SteeringPoint point;
  ASSERT_TRUE(steer(model, mover_request(), mover_item(5000, 5000), mover_definition(), {9000, 5000}, point, state)
                  .has_value());
  ASSERT_NE(state.side_points[0], kNoSidePoint);
  ASSERT_NE(state.side_points[1], kNoSidePoint);
  const PathPoint above = state.side_points[0].y > state.side_points[1].y ? state.side_points[0] : state.side_points[1];
  const PathPoint below = state.side_points[0].y > state.side_points[1].y ? state.side_points[1] : state.side_points[0];
  EXPECT_GT(above.y, 5100 + 300);
  EXPECT_LT(below.y, 5100 - 300);
  EXPECT_EQ((PathPoint{point.x, point.y}), below);
  EXPECT_TRUE(point.detouring);
  EXPECT_EQ(point.detour_obstacle, 7);
}

TEST(PlanSteering, WithoutATargetTheMonsterStays) {
  EngineWorld world = steering_world();
  add_walker(world, 1, 4321, 1234, 1, 0);
  const WorldModel model(world);
  SteeringPoint point;
  point.detour_obstacle = 3;
  const auto state = plan_steering(model, mover_request(), 0, std::nullopt, point);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(point, (SteeringPoint{4321, 1234, 3, false, false}));
  EXPECT_EQ(state->obstacles.count, 0u);
  EXPECT_FALSE(state->valid);
  EXPECT_EQ(state->side_points[0], kNoSidePoint);

  const auto missing = plan_steering(model, mover_request(99), 0, PathPoint{0, 0}, point);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (EngineError{"object 99 is not modelled", 317}));
}

// What gather_obstacles files for the mover (object 1 at cell (10, 10), team 1, heading 0).
std::vector<Obstacle> gathered_obstacles(EngineWorld& world, const SteeringRequest& request = mover_request(),
                               std::uint16_t heading = 0) {
  const WorldModel model(world);
  const auto self = model.object_by_id(request.object_id);
  EXPECT_TRUE(self.has_value());
  const auto definition = model.definition_info(0);
  const auto list = gather_obstacles(model, request, *self, *definition, heading, 0xFFFF);
  EXPECT_TRUE(list.has_value());
  if (!list) return {};
  return {list->items().begin(), list->items().end()};
}

TEST(GatherObstacles, TheBlockAheadOfTheHeading) {
  // Heading 0: columns 10 − 4 to 10 + 11 and rows 10 − 8 to 10 + 7.
  EngineWorld world = steering_world();
  add_walker(world, 1, 10 * 512 + 256, 10 * 512 + 256, 1, 0);
  const std::int32_t y = 10 * 512 + 256;
  add_walker(world, 20, 21 * 512 + 100, y, 2);  // column 21: inside
  add_walker(world, 21, 22 * 512 + 100, y, 2);  // column 22: outside
  add_walker(world, 22, 6 * 512 + 100, y, 2);   // column 6: inside
  add_walker(world, 23, 5 * 512 + 100, y, 2);   // column 5: outside
  add_walker(world, 24, 10 * 512, 2 * 512, 2);  // row 2: inside
  add_walker(world, 25, 10 * 512, 1 * 512, 2);  // row 1: outside
  add_walker(world, 26, 10 * 512, 17 * 512, 2);  // row 17: inside
  add_walker(world, 27, 10 * 512, 18 * 512, 2);  // row 18: outside
  // Enemies further than 1536 beyond both radii are avoided only with movement bit 3: give it.
  world.definitions[0].bytes_408[0] = 0x08;
  world.definitions[1].bytes_408[0] = 0x08;
  std::vector<std::uint16_t> ids;
  for (const Obstacle& o : gathered_obstacles(world)) ids.push_back(o.object_id);
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{24, 22, 20, 26}));
}

TEST(GatherObstacles, MonsterRules) {
  struct Case {
    const char* name;
    std::int16_t team;
    std::uint8_t motion;
    std::int32_t distance;
    std::uint8_t movement_bit3;
    std::uint16_t facing;
    std::vector<Obstacle> expected;
  };
  const std::int32_t x = 10 * 512 + 256;
  const std::int32_t y = 10 * 512 + 256;
  const Case cases[] = {
      {"near enemy", 2, 1, 1000, 0, 0, {Obstacle{x + 1000, y, 0, 300, 20}}},
      {"far enemy", 2, 1, 3000, 0, 0, {}},
      {"far enemy, movement bit 3", 2, 1, 3000, 0x08, 0, {Obstacle{x + 3000, y, 0, 300, 20}}},
      // A friend gives way: mode 1 (the mover's second radius) with its definition's radius.
      {"near friend", 1, 1, 1000, 0, 0, {Obstacle{x + 1000, y, 1, 300, 20}}},
      // Walking the same way (both facing 0) and not ahead in order: no obstacle.
      {"friend walking the same way", 1, 4, 1000, 0, 0, {}},
      {"friend walking towards it", 1, 4, 1000, 0, 0x8000, {Obstacle{x + 1000, y, 3, 300, 20}}},
      // An enemy walking the same way is passed by; one coming the other way is avoided, with
      // the lane value 2 of a walker.
      {"enemy walking the same way", 2, 4, 1000, 0, 0, {}},
      {"enemy walking towards it", 2, 4, 1000, 0, 0x8000, {Obstacle{x + 1000, y, 2, 300, 20}}},
  };
  for (const Case& c : cases) {
    EngineWorld world = steering_world();
    add_walker(world, 1, x, y, 1, 0);
    const std::uint64_t other = add_walker(world, 20, x + c.distance, y, c.team, 1, c.motion);
    world.monsters[other].facing = c.facing;
    world.definitions[0].bytes_408[0] = c.movement_bit3;
    world.definitions[1].bytes_408[0] = c.movement_bit3;
    EXPECT_EQ(gathered_obstacles(world), c.expected) << c.name;
  }
}

TEST(GatherObstacles, SkipsItselfAndWhatIsNotSolid) {
  EngineWorld world = steering_world();
  const std::int32_t x = 10 * 512 + 256;
  add_walker(world, 1, x, x, 1, 0);
  const std::uint64_t soft = add_walker(world, 20, x + 500, x, 2);
  world.monsters[soft].flags = 0x600;
  add_walker(world, 21, x + 600, x, 2);
  const std::vector<Obstacle> list = gathered_obstacles(world);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].object_id, 21);
}

TEST(GatherObstacles, KeepsTheFirstSixtyFourInCellOrder) {
  // 70 enemies in one cell ahead.
  EngineWorld world = steering_world();
  const std::int32_t x = 10 * 512 + 256;
  add_walker(world, 1, x, x, 1, 0);
  for (std::uint16_t k = 0; k < 70; ++k) {
    add_walker(world, static_cast<std::uint16_t>(100 + k), 8 * 512 + (k % 10) * 50, 9 * 512 + (k / 10) * 70, 2);
  }
  const std::vector<Obstacle> list = gathered_obstacles(world);
  ASSERT_EQ(list.size(), kObstacleCapacity);
  // One cell holds them all, most recently moved first and then by index: the first 64.
  for (std::size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k].object_id, 100 + k);

  // A monster past the full list is still looked up: one with an unknown definition fails.
  const std::uint64_t broken = add_walker(world, 200, 20 * 512, 10 * 512, 2);
  world.monsters[broken].definition_index = 9;
  const WorldModel model(world);
  const auto self = model.object_by_id(1);
  const auto definition = model.definition_info(0);
  const auto failed = gather_obstacles(model, mover_request(), *self, *definition, 0, 0xFFFF);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (EngineError{"monster definition 9 is not modelled", 317}));
}

}  // namespace
}  // namespace tamarack::sim
