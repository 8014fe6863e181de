#include "tamarack/sim/projectile_flight.hpp"

#include <gtest/gtest.h>

#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

TEST(ProjectileFlightMargin, KeepsProjectilesInsideTheMargin) {
  struct Case {
    std::int32_t moved;
    std::int16_t velocity;
    std::int32_t cells;
    MarginMove expected;
  };
  const Case cases[] = {
      {900, -92, 10, {992, 92, true}},
      {4200, 73, 10, {4127, -73, true}},
      {4126, 5, 10, {4126, 5, false}},
      {992, -1, 10, {992, -1, false}},
      // Too small a map for both tests: the point ends at the far bound, negated once.
      {500, -10, 3, {3 * 512 - 993, 10, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keep_inside_margin(c.moved, c.velocity, c.cells), c.expected) << c.moved << " on " << c.cells;
  }
}

TEST(ProjectileFlightMedia, OddSpansAreMedia) {
  MediaGrid coverage;
  coverage.width = 64;
  coverage.height = 4;
  coverage.rows = {{}, {10, 20, 30, 40}, {5}};
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t span;
  };
  const Case cases[] = {
      {15 * 64, 0, 0},       // empty row
      {5 * 64, 64, 0},       // left of the first boundary
      {10 * 64, 64, 0},      // on the first boundary
      {11 * 64, 64, 1},      // inside the first span
      {20 * 64, 64, 1},      // on its closing boundary
      {21 * 64, 64, 2},      //
      {35 * 64, 64, 3},      //
      {50 * 64, 64, 4},      // past every boundary
      {9 * 64, 128, 1},      // one boundary: the rest of the row
      {9 * 64, 3 * 64, 0},   // a row past the list
      {9 * 64, 4 * 64, 0},   // past the coverage
      {-64, 64, 0},          // negative
      {64 * 64, 64, 0},      // past the width
  };
  for (const Case& c : cases) EXPECT_EQ(media_edges_at(coverage, c.x, c.y), c.span) << c.x << ", " << c.y;
}

TEST(ProjectileFlightTerrain, TriangleTypeByTheCheckerboard) {
  const std::uint16_t word = 0x0705;
  EXPECT_EQ(triangle_terrain_type(word, 10, 100), 7);          // bits agree, fx < fy: upper
  EXPECT_EQ(triangle_terrain_type(word, 100, 10), 5);
  EXPECT_EQ(triangle_terrain_type(word, 512 + 10, 10), 7);     // bits differ, fy < 512 - fx
  EXPECT_EQ(triangle_terrain_type(word, 512 + 500, 100), 5);
}

TEST(ProjectileFlightResponse, ElasticityAndSteepSurfaces) {
  const HemisphereDirection up{0, 0, 0x4000};
  // Elasticity 0 stops the motion along and across the surface.
  EXPECT_EQ(respond_to_surface({40, -30, -100}, up, 0, kContactGround), (FlightVector{0, 0, 0}));
  // 256 reflects without loss.
  EXPECT_EQ(respond_to_surface({40, -30, -100}, up, 256, kContactGround), (FlightVector{40, -30, 100}));
  // |nz| 0x400 raises elasticity 64 to 128.
  const HemisphereDirection steep{0, 0x3000, 0x400};
  const FlightVector v{0, -64, 0};
  const std::int32_t dot = (0x3000 * -64) >> 14;
  const std::int32_t along = -64 - ((0x3000 * dot) >> 13);
  EXPECT_EQ(respond_to_surface(v, steep, 64, kContactGround)[1], static_cast<std::int16_t>((along * 128) >> 8));
  // Not when a shape was struck.
  EXPECT_EQ(respond_to_surface(v, steep, 64, kContactShape)[1], static_cast<std::int16_t>((along * 64) >> 8));
}

TEST(ProjectileFlightResponse, RestAtAManhattanSpeedOfFour) {
  EXPECT_TRUE(slow_enough_to_rest({1, -2, 1}));
  EXPECT_TRUE(slow_enough_to_rest({0, 0, -4}));
  EXPECT_FALSE(slow_enough_to_rest({2, -2, 1}));
}

TEST(ProjectileFlightHoming, TurnsAtMostTheLimit) {
  EXPECT_EQ(homing_heading(0, 0x8000, 80), 0xFFB0);  // straight behind: d = -32768
  EXPECT_EQ(homing_heading(0x1000, 0x1040, 80), 0x1040);
  EXPECT_EQ(homing_heading(0x1000, 0x2000, 80), 0x1050);
  EXPECT_EQ(homing_heading(0x0010, 0xFF00, 80), 0xFFC0);
}

TEST(ProjectileFlightTrail, RateStepsTowardItsTarget) {
  EXPECT_EQ(stepped_trail_rate(100, 30, 50), 70);
  EXPECT_EQ(stepped_trail_rate(60, 30, 50), 50);
  EXPECT_EQ(stepped_trail_rate(10, 30, 50), 40);
  EXPECT_EQ(stepped_trail_rate(45, 30, 50), 50);
  EXPECT_EQ(stepped_trail_rate(50, 30, 50), 50);
}

TEST(ProjectileFlightStains, OnlyWithinReachOfTheLastStain) {
  EXPECT_TRUE(stain_in_reach(40, 40, 0, 0));      // 56.6
  EXPECT_TRUE(stain_in_reach(63, 0, 0, 0));
  EXPECT_FALSE(stain_in_reach(64, 0, 0, 0));
  EXPECT_FALSE(stain_in_reach(5000, 7000, 0, 0));
  EXPECT_TRUE(stain_in_reach(5000, 7000, 4990, 7010));
}

}  // namespace
}  // namespace tamarack::sim

namespace tamarack::sim {
namespace {

// A world the step can ask: answers set by the test, every call noted in order.
class FakeStepContext final : public ProjectileStepContext {
 public:
  std::vector<std::uint32_t> calls;  // sites of chances and draws, in order
  std::vector<bool> chance_answers;  // consumed in order; false when used up
  std::uint16_t draw_answer = 0;
  std::optional<std::array<std::int32_t, 2>> monster_point;
  std::optional<BoltView> bolt;
  std::vector<std::pair<std::uint32_t, std::int16_t>> stains;
  std::vector<ProjectileRequest> launched;
  std::vector<std::uint32_t> splashes;
  std::vector<std::uint16_t> released;
  std::vector<std::uint32_t> struck_objects;
  std::uint32_t mode_bits = 0;

  bool chance(std::uint32_t site, std::uint16_t) override {
    calls.push_back(site);
    if (chance_answers.empty()) return false;
    const bool answer = chance_answers.front();
    chance_answers.erase(chance_answers.begin());
    return answer;
  }
  std::uint16_t draw(std::uint32_t site) override {
    calls.push_back(site);
    return draw_answer;
  }
  void add_stain(std::uint32_t argument, std::int16_t stain, const WorldPoint&) override {
    stains.emplace_back(argument, stain);
  }
  EngineResult<std::optional<std::uint32_t>> launch_projectile(const ProjectileRecord&,
                                                               const ProjectileRequest& request) override {
    launched.push_back(request);
    return std::optional<std::uint32_t>{7};
  }
  std::uint32_t world_mode_bits() override { return mode_bits; }
  EngineResult<void> media_splash(const ProjectileRecord&, std::uint32_t type) override {
    splashes.push_back(type);
    return {};
  }
  std::optional<std::array<std::int32_t, 2>> monster_point_by_id(std::uint16_t) override { return monster_point; }
  std::optional<BoltView> bolt_view(std::uint16_t, std::uint16_t) override { return bolt; }
  void release_bolt_target(std::uint16_t id) override { released.push_back(id); }
  void bolt_struck_object(std::uint16_t, std::uint32_t object) override { struck_objects.push_back(object); }
};

constexpr std::int32_t kCells = 16;

TerrainMeshRecord flat_mesh(std::int16_t ground = 0) {
  TerrainMeshRecord mesh;
  mesh.columns = kCells;
  mesh.rows = kCells;
  mesh.cells.assign(kCells * kCells, TerrainMeshCell{ground, ground, 0});
  return mesh;
}

void set_field(tag::ProjectileTag& tag, std::size_t offset, std::uint16_t value) {
  tag.kept[offset] = static_cast<std::uint8_t>(value >> 8);
  tag.kept[offset + 1] = static_cast<std::uint8_t>(value);
}

struct StepFixture {
  tag::ProjectileTag tag;
  ProjectileDefinition definition;
  ProjectileRecord record;
  TerrainMeshRecord mesh = flat_mesh();
  FakeStepContext context;
  std::vector<CollisionShape> shapes;

  StepFixture() {
    tag.tag_id = common::TagId("test");
    definition.tag_id = tag.tag_id;
    definition.words[6] = 0xFFFF;  // no stain
    record.tag_id = tag.tag_id;
    record.x = 4000;
    record.y = 4000;
    record.z = 1000;
    record.flight.lifetime = 100;
    record.flight.extents = {16, -8, 8};
  }
  void field(std::size_t offset, std::uint16_t value) { set_field(tag, offset, value); }
  EngineResult<StepOutcome> step(std::uint32_t tick = 1) {
    definition.decoded = std::make_shared<const tag::ProjectileTag>(tag);
    return step_projectile(record, definition, {}, mesh, shapes, tick, context);
  }
};

TEST(ProjectileStep, DelayHoldsTheProjectileThenWakesIt) {
  StepFixture f;
  f.record.flight.delay = 3;
  f.record.state = 1;
  f.record.velocity = {10, 0, 0};
  for (int n = 0; n < 2; ++n) {
    const auto outcome = f.step();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, StepOutcomeKind::Fly);
    EXPECT_EQ(f.record.x, 4000);
  }
  ASSERT_TRUE(f.step());
  EXPECT_EQ(f.record.flight.delay, 0);
  EXPECT_EQ(f.record.state, 0);
  EXPECT_EQ(f.record.x, 4010);
}

TEST(ProjectileStep, HomingTurnsOnlyOnEveryEighthTick) {
  StepFixture f;
  f.definition.flags = 0x2;
  f.definition.physics[0] = 0x4 | 0x8;  // follows the ground, no shapes: a flat move
  f.field(90, 10);
  f.record.flight.target_kind = kFlightTargetMonster;
  f.record.flight.target_id = 9;
  f.record.flight.horizontal_speed = 100;
  f.record.velocity = {100, 0, 0};
  f.context.monster_point = std::array<std::int32_t, 2>{1000, 4000};  // straight behind
  ASSERT_TRUE(f.step(14));
  EXPECT_EQ(f.record.velocity[1], 0);
  f.record.x = 4000;
  ASSERT_TRUE(f.step(15));
  const std::size_t at = trig_index(static_cast<std::uint16_t>(0 - 80));
  EXPECT_EQ(f.record.velocity[0], (trig_table().cosine[at] * 100) >> 14);
  EXPECT_EQ(f.record.velocity[1], (trig_table().sine[at] * 100) >> 14);

  f.context.monster_point.reset();
  const auto lost = f.step(23);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), (EngineError{"proj test: homing target 9 position not found", 168}));
}

TEST(ProjectileStep, MarginTurnsTheProjectileBack) {
  StepFixture f;
  f.record.x = 1000;
  f.record.velocity = {-100, 0, 0};
  const auto outcome = f.step();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(f.record.x, 992);
  EXPECT_EQ(f.record.velocity[0], 100);
  EXPECT_EQ(outcome->kind, StepOutcomeKind::Fly);  // the margin alone is no rebound
}

TEST(ProjectileStep, GroundContactRestsReboundsOrDetonates) {
  struct Case {
    std::uint32_t flags;
    std::uint16_t elasticity;
    StepOutcomeKind kind;
    std::uint16_t shape_bits;
  };
  // Elasticity 0 stops it on the ground; one half leaves |v| = 1 + 0 + 10 and it bounces on.
  const Case cases[] = {
      {0, 0, StepOutcomeKind::Rebound, kShapeRestBits},
      {0x100, 0, StepOutcomeKind::Rest, kShapeRestBits},
      {0x20, 0, StepOutcomeKind::Detonate, kShapeRestBits},
      {0x100, 128, StepOutcomeKind::Rebound, 0},
  };
  for (const Case& c : cases) {
    StepFixture f;
    f.definition.flags = c.flags;
    f.definition.physics[2] = c.elasticity;
    f.definition.reference_64 = common::TagId("boun");
    f.record.z = 10;
    f.record.velocity = {3, 0, -20};
    const auto outcome = f.step();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, c.kind) << c.flags;
    EXPECT_EQ(f.record.flight.shape_flags, c.shape_bits) << c.flags;
    EXPECT_EQ(f.record.z, 0);
    EXPECT_EQ(f.context.calls, (std::vector<std::uint32_t>{kContactChanceSite}));
    if (c.kind == StepOutcomeKind::Rebound) {
      EXPECT_EQ(outcome->sound, common::TagId("boun"));
    }
  }
}

TEST(ProjectileStep, AtRestTheStepSettlesWithoutMoving) {
  StepFixture f;
  f.definition.flags = 0x1000;
  f.record.flight.shape_flags = kShapeRestBits;
  f.record.flight.lifetime = 2;
  f.record.z = 0;
  auto outcome = f.step();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, StepOutcomeKind::Fly);
  EXPECT_EQ(f.record.flight.ticks_flown, 0u);
  outcome = f.step();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, StepOutcomeKind::Expire);  // lifetime ran out with flag 0x1000
}

TEST(ProjectileStep, LifetimeEndsInExpiryOrDetonation) {
  for (const std::uint32_t flags : {0x1000u, 0u, 0x1000u | 0x4000000u}) {
    StepFixture f;
    f.definition.flags = flags;
    f.record.flight.lifetime = 1;
    f.record.velocity = {4, 0, 0};
    const auto outcome = f.step();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, flags == 0x1000u ? StepOutcomeKind::Expire : StepOutcomeKind::Detonate) << flags;
  }
}

TEST(ProjectileStep, EnteringMediaSplashesAndExpires) {
  StepFixture f;
  f.definition.flags = 0x10000;
  f.mesh.cells[8 + 8 * kCells] = TerrainMeshCell{-200, 100, 0x0800};
  auto media = std::make_shared<MediaGrid>();
  media->width = kCells * 8;
  media->height = kCells * 8;
  media->rows.assign(kCells * 8, {});
  for (std::size_t row = 8 * 8; row < 9 * 8; ++row) media->rows[row] = {8 * 8 - 1, 9 * 8};
  f.mesh.media = media;
  f.record.x = 8 * 512 + 100;
  f.record.y = 8 * 512 + 100;
  f.record.z = 120;
  f.record.velocity = {0, 0, -40};
  const auto outcome = f.step();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(f.context.splashes, (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(f.record.flight.shape_flags & kShapeInMedia, kShapeInMedia);
  EXPECT_EQ(f.context.calls, (std::vector<std::uint32_t>{kMediaChanceSite}));
  EXPECT_EQ(outcome->kind, StepOutcomeKind::Expire);

  StepFixture bare;
  bare.mesh.cells[8 + 8 * kCells] = TerrainMeshCell{0, 100, 0x1000};
  bare.record.x = 8 * 512 + 100;
  bare.record.y = 8 * 512 + 100;
  const auto refused = bare.step();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (EngineError{"projectile over a media cell without the media coverage", 369}));
}

TEST(ProjectileStep, TrailSpawnsAtMostItsLimitNeverOnConsecutiveTicks) {
  StepFixture f;
  f.definition.has_reference_20 = true;
  f.tag.references[2] = common::TagId("trai");
  f.field(24, 0);
  f.field(26, 3);
  f.record.flight.trail_rate = 0xFFFF;
  f.record.velocity = {1, 0, 0};
  f.definition.physics[0] = 0x4 | 0x8;
  int spawned_on_previous = -2;
  for (int tick = 0; tick < 12; ++tick) {
    const std::size_t before = f.context.launched.size();
    ASSERT_TRUE(f.step(static_cast<std::uint32_t>(tick)));
    if (f.context.launched.size() != before) {
      EXPECT_NE(spawned_on_previous, tick - 1);
      spawned_on_previous = tick;
    }
  }
  ASSERT_EQ(f.context.launched.size(), 3u);
  const ProjectileRequest& request = f.context.launched[0];
  EXPECT_EQ(request.definition, common::TagId("trai"));
  EXPECT_EQ(request.direction, (std::array<std::int16_t, 3>{1, 0, 0}));
  EXPECT_EQ(request.owner, kNoRequestIndex);
  EXPECT_EQ(request.target, kNoRequestIndex);

  StepFixture unresolved;
  unresolved.definition.has_reference_20 = true;
  unresolved.field(26, 1);
  unresolved.record.flight.trail_ticks = 1;
  const auto failed = unresolved.step();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().site, 456u);
  EXPECT_EQ(unresolved.context.calls, (std::vector<std::uint32_t>{kTrailDrawSite}));
}

TEST(ProjectileStep, AnimationEventsNeedAShape) {
  StepFixture f;
  f.definition.flags = 0x08;
  f.record.state = kProjectileInactive;
  const auto outcome = f.step();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (EngineError{"proj flags 8 / 0x10 (animation events) without a shape", 365}));
}

TEST(ProjectileStep, GroundStainsOnlyNearTheLastStainPoint) {
  for (const std::int32_t x : {4040, 6000}) {
    StepFixture f;
    f.definition.words[6] = 3;
    f.record.flight.last_stain_x = 4000;
    f.record.flight.last_stain_y = 1000;
    f.record.x = x;
    f.record.y = 1000;
    f.record.z = 5;
    f.record.velocity = {0, 0, -10};
    f.tag.references[0] = common::TagId("coll");
    ASSERT_TRUE(f.step());
    if (x == 4040) {
      ASSERT_EQ(f.context.stains.size(), 1u);
      EXPECT_EQ(f.context.stains[0], (std::pair<std::uint32_t, std::int16_t>{common::TagId("coll").be(), 3}));
      EXPECT_EQ(f.record.flight.last_stain_x, f.record.x);
    } else {
      EXPECT_TRUE(f.context.stains.empty());
    }
  }
}

TEST(ProjectileStep, ChancesComeInTheirOrder) {
  StepFixture f;
  f.definition.has_reference_20 = true;
  f.tag.references[2] = common::TagId("trai");
  f.field(26, 5);
  f.record.flight.trail_ticks = 1;
  f.record.flight.trail_rate = 0xFFFF;
  f.definition.flags = 0x10000;
  f.definition.byte_223 = 1;
  f.mesh.cells[8 + 8 * kCells] = TerrainMeshCell{-200, 100, 0x0800};
  auto media = std::make_shared<MediaGrid>();
  media->width = kCells * 8;
  media->height = kCells * 8;
  media->rows.assign(kCells * 8, std::vector<std::uint16_t>{0, 200});
  f.mesh.media = media;
  f.record.x = 8 * 512 + 100;
  f.record.y = 8 * 512 + 100;
  f.record.z = 120;
  f.record.velocity = {0, 0, -340};
  f.definition.physics[2] = 256;  // it leaves the floor as fast as it came
  f.context.mode_bits = 0x20;
  ASSERT_TRUE(f.step(31));
  // Trail, the contact chance, the speed chance, then media in mode 0x20.
  EXPECT_EQ(f.context.calls, (std::vector<std::uint32_t>{kTrailDrawSite, kContactChanceSite, kSpeedChanceSite,
                                                         kMediaModeChanceSite}));
}

TEST(ProjectileStep, LightningFollowsItsBolt) {
  StepFixture f;
  f.definition.flags = 0x01000000;
  f.record.flight.lightning_result = 1;
  auto outcome = f.step();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, StepOutcomeKind::Fly);  // no bolt, the animation not ended

  CollisionShape target;
  target.key = 77;
  target.cls = 2;
  target.x = 6000;
  target.y = 6000;
  f.shapes = {CollisionShape{}, target};
  f.context.bolt = BoltView{{4100, 4000, 1000}, {6000, 6000, 0}, 0, 77, 1, true};
  outcome = f.step();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, StepOutcomeKind::DetonateOnShape);
  EXPECT_EQ(outcome->shape, 1u);
  EXPECT_EQ(f.record.x, 6000);
  EXPECT_EQ(f.record.flight.cell_changed, 1);

  f.shapes = {CollisionShape{}};
  const auto lost = f.step();
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), (EngineError{"lightning target object 77 not collidable", 211}));

  f.context.bolt = BoltView{{6000, 6100, -50}, {6000, 6000, 0}, 0, -1, 0, false};
  f.record.z = 0;
  outcome = f.step();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, StepOutcomeKind::Detonate);
  EXPECT_EQ(f.context.released, (std::vector<std::uint16_t>{0}));
}

TEST(ProjectileStep, ShapesStopOrLetTheSearchGoOn) {
  CollisionShape unit;
  unit.x = 4000;
  unit.y = 4000;
  unit.z = 1000;
  unit.extents = {50, -20, 20};
  unit.cls = 1;
  ShapeProbe probe;
  probe.point = {4010, 4000, 1000};
  probe.velocity = {10, 0, 0};
  probe.extents = {16, -8, 8};
  EXPECT_EQ(shape_hit_test(unit, 4, probe), ShapeHit::Strike);
  EXPECT_EQ(probe.contact, kContactShape);
  EXPECT_EQ(probe.shape, 4u);
  EXPECT_EQ(probe.point.x, 4000 + 66 + 32);
  EXPECT_EQ(shape_hit_test(unit, 5, probe), ShapeHit::Miss);  // pushed out of reach
  probe.point = {4010, 4000, 1000};
  EXPECT_EQ(shape_hit_test(unit, 5, probe), ShapeHit::StopNow);
  EXPECT_EQ(probe.contact, kContactShape | kContactShapeAgain);
  EXPECT_EQ(probe.shape, 4u);

  ShapeProbe ignored;
  ignored.point = {4000, 4000, 1000};
  ignored.extents = {16, -8, 8};
  ignored.ignored = unit.key;
  EXPECT_EQ(shape_hit_test(unit, 0, ignored), ShapeHit::Miss);

  CollisionShape projectile = unit;
  projectile.cls = kProjectileShapeClass;
  projectile.flag = 1;
  ShapeProbe from_above;
  from_above.point = {4000, 4000, 1025};
  from_above.velocity = {0, 0, -10};
  from_above.extents = {16, -8, 8};
  EXPECT_EQ(shape_hit_test(projectile, 0, from_above), ShapeHit::StopAfterCell);
  EXPECT_EQ(from_above.contact, kContactShape | kContactShapeFlag);
  EXPECT_EQ(from_above.normal, (HemisphereDirection{0, 0, 0x4000}));
  EXPECT_EQ(from_above.point.z, 1028);
}

}  // namespace
}  // namespace tamarack::sim
