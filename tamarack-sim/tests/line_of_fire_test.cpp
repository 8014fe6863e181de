#include "tamarack/sim/line_of_fire.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/model_hit.hpp"

namespace tamarack::sim {
namespace {

using LofCell = std::pair<std::int32_t, std::int32_t>;

constexpr std::uint32_t kLofCellMode = kTerrainLineCellMode;

// A w × h-cell world of open ground at the given height.
EngineWorld lof_world(std::int32_t w, std::int32_t h, std::int16_t ground = 0) {
  EngineWorld world = empty_engine_world();
  Terrain& t = world.terrain.mut();
  t.width = w;
  t.height = h;
  t.cell_words.assign(static_cast<std::size_t>(w * h), 0x66);
  t.model_owners.assign(static_cast<std::size_t>(w * h), -1);
  t.heights.assign(static_cast<std::size_t>((w + 1) * (h + 1)), HeightPair{ground, ground});
  t.vertex_flags.assign(static_cast<std::size_t>((w + 1) * (h + 1)), 0);
  world.grid_width = w;
  world.grid_height = h;
  return world;
}

// The cells the walk should visit, computed cell by cell in 64 bits: every major cell from the
// start's to the end's, its minor cell from the 8.8 slope at the boundary entered, and the cell
// of a minor change before it.
std::vector<LofCell> lof_reference_walk(WorldPoint from, WorldPoint to, std::int32_t w, std::int32_t h) {
  const auto cx = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v >> 9, 0, w - 1)); };
  const auto cy = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v >> 9, 0, h - 1)); };
  std::vector<LofCell> cells{{cx(from.x), cy(from.y)}};
  const LofCell end{cx(to.x), cy(to.y)};
  if (cells[0].first == end.first || cells[0].second == end.second) {
    LofCell c = cells[0];
    while (c != end) {
      c.first += (end.first > c.first) - (end.first < c.first);
      c.second += (end.second > c.second) - (end.second < c.second);
      cells.push_back(c);
    }
    return cells;
  }
  const std::int64_t dx = std::int64_t{to.x} - from.x;
  const std::int64_t dy = std::int64_t{to.y} - from.y;
  const bool x_major = std::llabs(dy) < std::llabs(dx);
  const std::int64_t major_d = x_major ? dx : dy;
  const std::int64_t minor_d = x_major ? dy : dx;
  const std::int64_t slope = static_cast<std::int16_t>(minor_d * 256 / major_d);
  const std::int64_t major_start = x_major ? from.x : from.y;
  const std::int64_t minor_start = x_major ? from.y : from.x;
  const std::int32_t limit = x_major ? h : w;
  std::int64_t major = x_major ? cells[0].first : cells[0].second;
  std::int64_t minor = x_major ? cells[0].second : cells[0].first;
  const std::int64_t last = x_major ? end.first : end.second;
  const std::int64_t step = last > major ? 1 : -1;
  const auto put = [&](std::int64_t a, std::int64_t b) {
    cells.push_back(x_major ? LofCell{a, b} : LofCell{b, a});
  };
  while (major != last) {
    const std::int64_t entered = major + step;
    std::int64_t next = (minor_start + ((slope * (entered << 9)) >> 8) - ((slope * major_start) >> 8)) >> 9;
    next = std::clamp<std::int64_t>(next, 0, limit - 1);
    if (next != minor) step > 0 ? put(major, next) : put(entered, minor);
    major = entered;
    minor = next;
    put(major, minor);
  }
  return cells;
}

TEST(TerrainLineOfFire, TheCellWalkBlocksExactlyOnTheCellsOfABruteForceRasteriser) {
  constexpr std::int32_t kSize = 12;
  std::uint32_t seed = 17;
  const auto next = [&seed](std::int32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  EngineWorld world = lof_world(kSize, kSize);
  std::vector<std::pair<WorldPoint, WorldPoint>> ways = {
      {{100, 100, 0}, {100, 100, 0}},        // one cell
      {{100, 300, 0}, {5000, 400, 0}},       // one row
      {{3000, 5000, 0}, {3100, 200, 0}},     // one column, downwards
      {{256, 256, 0}, {5888, 5888, 0}},      // the diagonal
      {{5000, 300, 0}, {200, 1900, 0}},      // x major, stepping down
      {{700, 5800, 0}, {1900, 100, 0}},      // y major, stepping down
      {{-900, 100, 0}, {9000, 4000, 0}},     // ends outside the grid, clamped
  };
  for (int i = 0; i < 40; ++i) {
    ways.push_back({{next(kSize * 512), next(kSize * 512), 0}, {next(kSize * 512), next(kSize * 512), 0}});
  }
  for (const auto& [from, to] : ways) {
    const std::vector<LofCell> expected = lof_reference_walk(from, to, kSize, kSize);
    const std::set<LofCell> on_way(expected.begin(), expected.end());
    for (std::int32_t y = 0; y < kSize; ++y) {
      for (std::int32_t x = 0; x < kSize; ++x) {
        Terrain& t = world.terrain.mut();
        std::ranges::fill(t.cell_words, std::uint16_t{0x66});
        t.cell_words[static_cast<std::size_t>(y * kSize + x)] = 0xF0;
        EXPECT_EQ(attack_path_blocked_by_terrain(world, kLofCellMode, from, to, 0, false, 0), on_way.contains({x, y}))
            << "cell (" << x << ", " << y << ") for (" << from.x << ", " << from.y << ") -> (" << to.x << ", " << to.y
            << ")";
      }
    }
  }
}

TEST(TerrainLineOfFire, WhichCellWordsBlock) {
  const struct {
    std::uint16_t word;
    bool blocks;
  } cases[] = {{0x00F0, true}, {0x00FF, true}, {0x000F, true}, {0x003F, true}, {0x00F3, true},
               {0x00E0, false}, {0x00EE, false}, {0x0066, false}, {0x4066, false}, {0xFF00, false}};
  for (const auto& c : cases) {
    EngineWorld world = lof_world(4, 4);
    world.terrain.mut().cell_words[1 * 4 + 2] = c.word;
    EXPECT_EQ(attack_path_blocked_by_terrain(world, kLofCellMode, {100, 700, 0}, {1900, 700, 0}, 0, false, 0), c.blocks) << c.word;
  }
}

TEST(TerrainLineOfFire, SampledPointsBelowTheGroundBlock) {
  EngineWorld world = lof_world(16, 16, 100);
  // Standing on the ground and aiming flat along it: no sample is below.
  EXPECT_FALSE(attack_path_blocked_by_terrain(world, {1000, 1000, 100}, {3000, 1000, 100}, 0, false, 0));
  // Below the ground all the way.
  EXPECT_TRUE(attack_path_blocked_by_terrain(world, {1000, 1000, 50}, {3000, 1000, 50}, 0, false, 0));
  // A way of length 0 tests the ground at its start only.
  EXPECT_TRUE(attack_path_blocked_by_terrain(world, {1000, 1000, 99}, {1000, 1000, 99}, 0, false, 0));
  EXPECT_FALSE(attack_path_blocked_by_terrain(world, {1000, 1000, 100}, {1000, 1000, 100}, 0, false, 0));

  // A ridge from x = 2560 on, 600 high: a flat shot from 150 meets it, a rising one clears it
  // within the checked reach only when the full angle is used.
  Terrain& t = world.terrain.mut();
  for (std::int32_t y = 0; y <= 16; ++y) {
    for (std::int32_t x = 5; x < 16; ++x) t.heights[static_cast<std::size_t>(y * 16 + x)] = HeightPair{600, 600};
  }
  const WorldPoint from{1000, 1000, 150};
  const WorldPoint to{4000, 1000, 150};
  EXPECT_TRUE(attack_path_blocked_by_terrain(world, from, to, 0, false, 0));
  EXPECT_TRUE(attack_path_blocked_by_terrain(world, from, to, 0x1000, false, 0)) << "half the angle is not enough";
  EXPECT_FALSE(attack_path_blocked_by_terrain(world, from, to, 0x1000, true, 0));
  EXPECT_TRUE(attack_path_blocked_by_terrain(world, from, to, 0x1000, true, -1)) << "a falling arc takes half";
}

// A 4000-unit floor at model height 100 placed with the identity orientation at the origin.
ModelRecord lof_floor_record() {
  auto mesh = std::make_shared<tag::ModelHitMesh>();
  mesh->vertices = {{0, 0, 100}, {0, 4000, 100}, {4000, 0, 100}, {4000, 4000, 100}};
  const tag::HitTriangle a{-16384 * 100, 0, {0, 0, 16384}, {0, 1, 2}};
  const tag::HitTriangle b{-16384 * 100, 0, {0, 0, 16384}, {1, 3, 2}};
  mesh->triangles = {a, b};
  mesh->corner_b = {4000, 4000, 200};
  const tag::ModelHitBox box = tag::model_hit_oriented_box({0, 0, 0}, 0x4000, 0xC000, *mesh);
  ModelRecord model;
  model.corner_a = {box.corner_a[0], box.corner_a[1], box.corner_a[2]};
  model.corner_b = {box.corner_b[0], box.corner_b[1], box.corner_b[2]};
  model.orientation = box.basis;
  model.inverse_orientation = box.basis_t;
  model.hit_shape = std::move(mesh);
  return model;
}

TEST(ModelLineOfFire, AShortWayIsOneSegmentAndALongOneSkipsItsMiddle) {
  EngineWorld world = lof_world(16, 16);
  world.model_records.push_back(lof_floor_record());
  world.terrain.mut().model_owners[2 * 16 + 1] = 0;  // the start cell (1, 2)
  // Both ways go down through the floor (z 100) from 300 to -100; their lengths are 2047 and 2048.
  const struct {
    std::int32_t dx;
    bool hit;
  } cases[] = {{2008, true}, {2009, false}};
  for (const auto& c : cases) {
    const WorldPoint from{600, 1100, 300};
    const WorldPoint to{600 + c.dx, 1100, -100};
    const auto hits = attack_path_hits_model(world, from, to, 0, false);
    ASSERT_TRUE(hits) << c.dx;
    EXPECT_EQ(hits->first, c.hit) << c.dx;
    EXPECT_EQ(hits->second, c.hit) << c.dx;
    if (c.hit) {
      EXPECT_NEAR(hits->point.z, 100, 2);
      EXPECT_NEAR(hits->point.x, 600 + c.dx / 2, 8);
    } else {
      EXPECT_EQ(hits->point, to) << "the flat end segments pass above and below the floor";
    }
  }
}

TEST(ModelLineOfFire, ASegmentMeetsOnlyModelsOfTheCellsItCrosses) {
  EngineWorld world = lof_world(16, 16);
  world.model_records.push_back(lof_floor_record());
  WorldPoint to{1100, 1100, -100};
  // Registered away from the way: no hit, the end stays.
  world.terrain.mut().model_owners[9 * 16 + 9] = 0;
  EXPECT_FALSE(segment_hits_model(world, {1100, 1100, 300}, to, false).value());
  EXPECT_EQ(to, (WorldPoint{1100, 1100, -100}));
  // In the one cell of a vertical way: the end moves to the hit.
  world.terrain.mut().model_owners[2 * 16 + 2] = 0;
  EXPECT_TRUE(segment_hits_model(world, {1100, 1100, 300}, to, false).value());
  EXPECT_EQ(to.x, 1100);
  EXPECT_NEAR(to.z, 100, 2);
}

TEST(ModelLineOfFire, CellsWithoutAModelAndAMissingRecord) {
  EngineWorld world = lof_world(8, 8);
  WorldPoint to{0, 0, 0};
  const WorldPoint from{0, 0, 0};
  ModelHitContext context{world, from, to, false};
  EXPECT_FALSE(object_hit_model_index(-1, 0, context).value());
  EXPECT_FALSE(object_hit_model_index(0x8001, 2, context).value());
  EXPECT_FALSE(object_hit_model_index(8, 0, context).value());
  EXPECT_FALSE(object_hit_model_index(3, 3, context).value()) << "-1: no model";
  world.terrain.mut().model_owners[3 * 8 + 5] = 4;
  const auto missing = object_hit_model_index(5, 3, context);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (EngineError{"object_hit_model_index: model 4 in cell (5, 3): no model record", 413}));
  // The walk passes the error up at the first such cell.
  const auto walked = attack_path_hits_model(world, {100, 1700, 0}, {3900, 1700, 0}, 0, false);
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().site, 413u);
}

// A world with monsters standing as solid shapes of radius 100 (bottom 0, top 200).
struct LofObstacleWorld {
  LofObstacleWorld() : world(lof_world(32, 32)) {
    SequenceEntry shape;
    shape.key_values = {100, 0, 200};
    world.sequence_tables.insert_or_assign(common::TagId("colo"), SequenceTable{shape});
    world.definitions.emplace_back();
  }
  std::uint64_t add(std::int32_t x, std::int32_t y, std::uint64_t stamp = 0) {
    Monster m;
    m.id = static_cast<std::uint16_t>(world.monsters.size() + 1);
    m.x = x;
    m.y = y;
    m.flags = kSolidValue;
    m.creation_stamp = stamp;
    m.body.model_handle = 40 + world.monsters.size();
    m.body.collection_id = common::TagId("colo");
    m.body.sequence_index = 0;
    m.body.scale = 256;
    world.monsters.push_back(m);
    return world.monsters.size() - 1;
  }
  ObstacleHit scan(std::optional<std::uint64_t> attacker, WorldPoint from, WorldPoint to, std::int32_t reach,
                   bool height_test = false, bool kind2_always = false, std::uint8_t tolerance = 0,
                   std::uint16_t angle = 0) const {
    return first_obstacle_on_path(world, attacker, from, to, reach, angle, height_test, kind2_always, tolerance);
  }
  EngineWorld world;
};

TEST(ObstacleLineOfFire, ReachTargetAndSideDistanceLimitTheScan) {
  const struct {
    std::int32_t x;
    std::int32_t y;
    std::int32_t reach;
    std::uint8_t tolerance;
    bool found;
  } cases[] = {
      {3000, 5000, 4000, 0, true},    // on the line
      {6100, 5000, 4000, 0, false},   // beyond the reach
      {7500, 5000, 9000, 0, false},   // in reach but beyond the target
      {4000, 5355, 4000, 0, true},    // 355 to the side: below 100 + 256
      {4000, 5356, 4000, 0, false},   // 356: not below
      {4000, 5612, 4000, 1, false},   // a wider tolerance: 100 + 512
      {4000, 5612, 4000, 2, true},
      {1500, 5000, 4000, 0, false},   // behind the start: its projection is negative
  };
  for (const auto& c : cases) {
    LofObstacleWorld w;
    w.add(c.x, c.y);
    const ObstacleHit hit = w.scan(std::nullopt, {2000, 5000, 0}, {7000, 5000, 0}, c.reach, false, false, c.tolerance);
    EXPECT_EQ(hit.found, c.found) << c.x << ", " << c.y;
    if (hit.found) {
      EXPECT_EQ(hit.shape.x, c.x);
      EXPECT_EQ(hit.shape.kind, kCellItemMonster);
      EXPECT_EQ(hit.shape.word_c, 0) << "the monster's index";
      EXPECT_EQ(hit.shape.radius, 100);
    }
  }
}

TEST(ObstacleLineOfFire, TheNearestWinsAndATieKeepsTheOneMetFirst) {
  LofObstacleWorld w;
  // The farther one stands in an earlier row than the nearer one.
  w.add(4000, 4600);
  const std::uint64_t nearer = w.add(3000, 5100);
  ObstacleHit hit = w.scan(std::nullopt, {2000, 5000, 0}, {7000, 5000, 0}, 8000, false, false, 2);
  ASSERT_TRUE(hit.found);
  EXPECT_EQ(hit.shape.word_c, static_cast<std::int16_t>(nearer));

  // Two at the same distance in one cell: the most recently moved is met first.
  LofObstacleWorld tie;
  tie.add(3000, 5000, 0x10000);
  const std::uint64_t recent = tie.add(3000, 5000, 0x30000);
  tie.add(3000, 5000, 0x20000);
  hit = tie.scan(std::nullopt, {2000, 5000, 0}, {7000, 5000, 0}, 8000);
  ASSERT_TRUE(hit.found);
  EXPECT_EQ(hit.shape.word_c, static_cast<std::int16_t>(recent));
}

TEST(ObstacleLineOfFire, TheAttackersOwnShapeAndShapesThatAreNotSolidAreLeftOut) {
  LofObstacleWorld w;
  const std::uint64_t shooter = w.add(2000, 5000);
  EXPECT_TRUE(w.scan(std::nullopt, {1900, 5000, 0}, {7000, 5000, 0}, 8000).found);
  EXPECT_FALSE(w.scan(shooter, {1900, 5000, 0}, {7000, 5000, 0}, 8000).found);
  const std::uint64_t other = w.add(4000, 5000);
  w.world.monsters[other].flags = 0x600;
  EXPECT_FALSE(w.scan(shooter, {1900, 5000, 0}, {7000, 5000, 0}, 8000).found);
  w.world.monsters[other].flags = kSolidValue;
  EXPECT_TRUE(w.scan(shooter, {1900, 5000, 0}, {7000, 5000, 0}, 8000).found);
  // A way of length 0 meets nothing.
  EXPECT_FALSE(w.scan(std::nullopt, {4000, 5000, 0}, {4000, 5000, 0}, 8000).found);
}

TEST(ObstacleLineOfFire, TheHeightTestAndMonstersReportedWithoutIt) {
  const struct {
    std::int32_t z;
    bool height_test;
    bool kind2_always;
    bool found;
  } cases[] = {
      {0, true, false, true},      // at the bottom: inclusive
      {200, true, false, true},    // at the top: inclusive
      {201, true, false, false},   // above it
      {-1, true, false, false},    // below it
      {201, false, false, true},   // no height test
      {201, true, true, true},     // a monster always
  };
  for (const auto& c : cases) {
    LofObstacleWorld w;
    w.add(4000, 5000);
    EXPECT_EQ(w.scan(std::nullopt, {2000, 5000, c.z}, {7000, 5000, c.z}, 8000, c.height_test, c.kind2_always).found,
              c.found)
        << c.z << " " << c.height_test << " " << c.kind2_always;
  }
  // The rise: the sine of a quarter of the launch angle over the distance to the shape (about 49
  // for 0x400, within the shape; about 765 for 0x4000, above it).
  LofObstacleWorld w;
  w.add(4000, 5000);
  EXPECT_TRUE(w.scan(std::nullopt, {2000, 5000, 0}, {7000, 5000, 0}, 8000, true, false, 0, 0x0400).found);
  EXPECT_FALSE(w.scan(std::nullopt, {2000, 5000, 0}, {7000, 5000, 0}, 8000, true, false, 0, 0x4000).found);
}

TEST(LineLength, RoundsAndSaturates) {
  EXPECT_EQ(line_length_saturating(3, 4, 0), 5);
  EXPECT_EQ(line_length_saturating(2008, 0, 400), 2047);
  EXPECT_EQ(line_length_saturating(2009, 0, 400), 2048);
  EXPECT_EQ(line_length_saturating(32766, 32766, 0), 32767);
  EXPECT_EQ(line_length_saturating(0, 0, -32768), 32767);
  EXPECT_EQ(line_length_saturating(0, 0, 0), 0);
}

TEST(StepProbe, StoresTheGroundAndTheContactsOrFailsForAnUnknownDefinition) {
  EngineWorld world = lof_world(8, 8, 40);
  world.definitions.emplace_back();
  Monster m;
  m.id = 1;
  m.x = 1000;
  m.y = 1000;
  world.monsters.push_back(m);
  const MonsterStepSetup setup;
  StepProbeRecord record;
  std::optional<ContactResult> result;
  StepProbe probe{world, 0, setup, PathPoint{1000, 1000}, 40, record, result};
  ASSERT_TRUE(collide_step_probe(probe, 1300, 1200));
  EXPECT_EQ(record.x, 1300);
  EXPECT_EQ(record.y, 1200);
  EXPECT_EQ(record.height, 40);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->x, 1300) << "nothing to push it";
  EXPECT_FALSE(result->blocked);

  world.monsters[0].definition_index = 3;
  result.reset();
  const auto failed = collide_step_probe(probe, 1400, 1200);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (EngineError{"monster definition 3 is not modelled", 317}));
  EXPECT_EQ(record.x, 1300) << "nothing probed";
  EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace tamarack::sim
