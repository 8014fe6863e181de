// Placed models through map load and their animations during play: the ground a model takes,
// overlaps, id reuse, frame steps in each play mode with their events, and frame changes.

#include "tamarack/sim/model_placement.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "engine_world_fixture.hpp"
#include "tamarack/sim/map_load.hpp"
#include "tamarack/sim/model_ground.hpp"
#include "tamarack/sim/models.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using fixtures::fixture_source;
using testing::SyntheticAnimation;
using testing::SyntheticMap;
using testing::SyntheticMarker;
using testing::SyntheticModel;

constexpr std::uint16_t kFlat = 0x4000;  // the yaw that lays a model's footprint on the ground

// A model whose footprint, seen from its position p with yaw 0x4000, covers the cells of
// p - 256 (solid), p - (256, 768) (covered) and p - (768, 256) (type 15); its box the 2 x 2
// cells below and left of p; its one marked point lands on p, 200 above it.
SyntheticModel block(std::string mode, std::string geom) {
  SyntheticModel m;
  m.mode = std::move(mode);
  m.geom = std::move(geom);
  m.anchors = {{0, 0, 1}, {1, 0, 2}, {0, 1, 4}, {1, 1, 0}};
  m.marked_points = {{0, 0, -200}, {256, 0, 0}};
  m.point_b = {1024, 1024, 0};
  return m;
}

std::size_t cell(std::int32_t column, std::int32_t row) { return static_cast<std::size_t>(row * 32 + column); }

struct World {
  EngineWorld engine;
  std::uint32_t state = 99;
};

World load_whole(const SyntheticMap& map, std::int32_t version = 1852) {
  const auto data = map.build();
  const MemoryTagSource source = fixture_source(data);
  World out;
  LoadDrawCounts counts;
  auto loaded = load_map(out.state, data.mesh, source, make_version_word(version, 1, 0), counts, LoadMode::Whole, GameSetup{});
  EXPECT_TRUE(loaded) << loaded.error();
  if (loaded) out.engine = std::move(loaded->engine);
  return out;
}

SyntheticMap ground_map() {
  SyntheticMap map(1, 1);
  for (const auto& [x, y] : {std::pair{15, 15}, std::pair{16, 15}, std::pair{15, 16}, std::pair{16, 16}, std::pair{15, 14},
                            std::pair{14, 15}}) {
    map.cell(static_cast<std::size_t>(x), static_cast<std::size_t>(y), {0, 0, 0x0411, 0, 0, 0});
  }
  return map;
}

TEST(PlaceModelMarker, TakesTheGroundUnderIt) {
  for (const std::int32_t version : {1830, 1852}) {
    SCOPED_TRACE(version);
    SyntheticMap map = ground_map();
    const std::int16_t m = map.model_type(block("mdl0", "geo0"));
    map.marker(SyntheticMarker{6, m, 21, 8192, 8192, 1000, kFlat, 0, 0, 0, 7});
    const World w = load_whole(map, version);
    const EngineWorld& e = w.engine;
    ASSERT_EQ(e.model_records.size(), 1u);
    const Terrain& t = *e.terrain;
    EXPECT_EQ(t.cell_words[cell(15, 15)], version > 1830 ? 0x40EE : 0x44EE);
    EXPECT_EQ(t.cell_words[cell(16, 15)], version > 1830 ? 0x0011 : 0x0411);
    EXPECT_EQ(t.cell_words[cell(16, 16)], version > 1830 ? 0x0011 : 0x0411);
    EXPECT_EQ(t.cell_words[cell(15, 14)], 0x04EE);  // covered: only the low byte
    EXPECT_EQ(t.cell_words[cell(14, 15)], 0x04FF);  // type 15
    for (const auto& [c, r] : {std::pair{14, 14}, std::pair{15, 14}, std::pair{14, 15}, std::pair{15, 15}}) {
      EXPECT_EQ(t.model_owners[cell(c, r)], 0);
    }
    EXPECT_EQ(t.model_owners[cell(16, 15)], -1);
    EXPECT_EQ(t.heights[cell(16, 16)].lower, 1200);  // the marked point on vertex (16, 16)
    const ModelRecord& r = e.model_records[0];
    EXPECT_EQ(r.model_key, 21);  // linked to its marker
    EXPECT_EQ(r.state_current, 7);
    EXPECT_EQ(r.turn_words, (std::array<std::uint16_t, 2>{0, kFlat}));
    EXPECT_EQ(r.instance_index, -1);
    EXPECT_EQ(r.multi_frame, 0);
    EXPECT_FALSE(r.geometry_key);
    EXPECT_EQ(e.geometry_cache.find(TagId("geo0"))->size(), 1u);
  }
}

TEST(PlaceModelMarker, AnOverlappingStaticModelKeepsItsRecordWithoutHeights) {
  SyntheticMap map(1, 1);
  const std::int16_t a = map.model_type(block("mdl0", "geo0"));
  SyntheticModel taller = block("mdl1", "geo1");
  taller.marked_points = {{0, 0, -900}};
  const std::int16_t b = map.model_type(taller);
  map.marker(SyntheticMarker{6, a, 21, 8192, 8192, 1000, kFlat});
  map.marker(SyntheticMarker{6, b, 22, 8704, 8192, 1000, kFlat});  // one cell to the right: shares a column
  const World w = load_whole(map);
  ASSERT_EQ(w.engine.model_records.size(), 2u);
  EXPECT_EQ(w.engine.model_records[1].model_key, 0x8001);  // not linked to marker 22
  EXPECT_EQ(w.engine.terrain->heights[cell(17, 16)].lower, 0);
  EXPECT_EQ(w.engine.terrain->model_owners[cell(16, 15)], 1);  // its free cells are still claimed
  EXPECT_EQ(w.engine.terrain->model_owners[cell(15, 15)], 0);
}

TEST(PlaceAnimationMarker, AnOverlappingAnimatedModelGivesItsIdToTheNext) {
  SyntheticMap map(1, 1);
  const std::int16_t s = map.model_type(block("mdl0", "geo0"));
  map.frame_model(block("mdl1", "geo1"));
  SyntheticAnimation anim;
  anim.frames = {{"mdl1", 0}, {"mdl1", 1}};
  const std::int16_t a = map.animation_type(anim);
  map.marker(SyntheticMarker{11, a, 31, 8192, 8192, 0, kFlat});  // on top of the static model
  map.marker(SyntheticMarker{6, s, 21, 8192, 8192, 0, kFlat});
  map.marker(SyntheticMarker{11, a, 32, 4096, 4096, 0, kFlat});
  const World w = load_whole(map);
  const EngineWorld& e = w.engine;
  ASSERT_EQ(e.model_animations.instances.size(), 2u);
  EXPECT_EQ(e.model_animations.instances[0].model_id, kNoModel);
  EXPECT_EQ(e.model_animations.instances[1].model_id, 1);
  ASSERT_EQ(e.model_records.size(), 2u);
  EXPECT_EQ(e.model_records[1].instance_index, 1);
  EXPECT_EQ(e.model_records[1].multi_frame, 1);
  EXPECT_EQ(e.model_records[1].geometry_key, TagId("geo1"));
  EXPECT_TRUE(e.model_animations.free_model_ids.empty());
  EXPECT_EQ(e.model_animations.instances[0].placement_index, 0u);
  EXPECT_EQ(e.model_animations.instances[1].placement_index, 2u);
}

TEST(RemoveModelRecord, GivesTheGroundBackAndFreesTheId) {
  SyntheticMap map = ground_map();
  const std::int16_t m = map.model_type(block("mdl0", "geo0"));
  map.marker(SyntheticMarker{6, m, 21, 8192, 8192, 0, kFlat});
  World w = load_whole(map);
  remove_model_record(w.engine, 0);
  const Terrain& t = *w.engine.terrain;
  EXPECT_EQ(t.cell_words[cell(15, 15)], 0x0066);  // solid: bit 0x4000 cleared
  EXPECT_EQ(t.cell_words[cell(15, 14)], 0x0466);
  EXPECT_EQ(t.model_owners[cell(15, 15)], -1);
  EXPECT_EQ(t.model_owners[cell(14, 14)], -1);
  EXPECT_EQ(w.engine.model_records[0].model_key, 0);
  EXPECT_EQ(w.engine.terrain_changed, 1);
  EXPECT_EQ(w.engine.model_animations.free_model_ids, (std::vector<std::int16_t>{0}));
  remove_model_record(w.engine, 0);
  EXPECT_EQ(w.engine.model_animations.free_model_ids.size(), 1u);
}

// An animation of three frames with distinct models placed apart from anything else.
World animated(std::uint8_t flags, std::uint16_t ticks = 0, std::vector<std::pair<std::string, std::uint16_t>> frames = {
                                                                {"mdl0", 0}, {"mdl1", 0}, {"mdl2", 0}}) {
  SyntheticMap map(1, 1);
  map.frame_model(block("mdl0", "geo0")).frame_model(block("mdl1", "geo1")).frame_model(block("mdl2", "geo2"));
  SyntheticAnimation anim;
  anim.flags = flags;
  anim.ticks_per_frame = ticks;
  anim.frames = std::move(frames);
  anim.first_event = "evt0";
  anim.second_event = "evt1";
  map.marker(SyntheticMarker{11, map.animation_type(anim), 31, 8192, 8192, 0, kFlat});
  return load_whole(map);
}

struct StepCase {
  const char* name;
  std::uint8_t flags;
  std::vector<std::uint64_t> frames;         // after each step
  std::vector<std::uint32_t> events;         // event values in order (0 / 1 for evt0 / evt1)
  std::uint8_t playing_after;
};

TEST(StepModelAnimation, EachPlayModeWithItsEvents) {
  const std::vector<StepCase> cases = {
      {"one-shot stops on its last frame", 0x08, {1, 2, 2, 2}, {}, 0},
      {"looping wraps with event 0", 0x0A, {1, 2, 0, 1, 2, 0}, {0, 0}, 1},
      {"ping-pong turns at its ends with event 1, then 0", 0x0C, {1, 2, 2, 1, 0, 0, 1}, {1, 0}, 1},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    World w = animated(c.flags);
    auto& animations = w.engine.model_animations;
    animations.events.clear();  // the start event of the placement
    std::vector<std::uint64_t> frames;
    for (std::size_t k = 0; k < c.frames.size(); ++k) {
      ASSERT_TRUE(step_model_animations(w.engine));
      frames.push_back(animations.instances[0].frame);
    }
    EXPECT_EQ(frames, c.frames);
    std::vector<std::uint32_t> events;
    for (const ModelEvent& e : animations.events) events.push_back(e.value == TagId("evt0").be() ? 0 : 1);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(animations.instances[0].playing, c.playing_after);
    // The instance keeps a model of its current frame, whose geometry key names that frame.
    const std::uint16_t id = animations.instances[0].model_id;
    ASSERT_NE(id, kNoModel);
    const std::string geom = "geo" + std::to_string(animations.instances[0].frame);
    EXPECT_EQ(w.engine.model_records[id].geometry_key, fixtures::fixture_id(geom));
    EXPECT_EQ(w.engine.model_records[id].model_key & 0x8000, 0x8000);
  }
}

TEST(StepModelAnimation, ALoopRunningBackwardEmitsEvent1) {
  World w = animated(0x0A);
  auto& animations = w.engine.model_animations;
  animations.events.clear();
  animations.instances[0].forward = 0;
  ASSERT_TRUE(step_model_animation(w.engine, 0));
  EXPECT_EQ(animations.instances[0].frame, 2u);
  ASSERT_EQ(animations.events.size(), 1u);
  EXPECT_EQ(animations.events[0].value, TagId("evt1").be());
  EXPECT_EQ(animations.events[0].x, 8192);
}

TEST(StepModelAnimations, AFrameStepsEveryTicksPerFramePlusOneTicks) {
  World w = animated(0x0A, 2);
  std::vector<std::uint64_t> frames;
  for (int tick = 0; tick < 7; ++tick) {
    ASSERT_TRUE(step_model_animations(w.engine));
    frames.push_back(w.engine.model_animations.instances[0].frame);
  }
  EXPECT_EQ(frames, (std::vector<std::uint64_t>{0, 0, 1, 1, 1, 2, 2}));

  World single = animated(0x0A, 0, {{"mdl0", 0}});
  for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(step_model_animations(single.engine));
  EXPECT_EQ(single.engine.model_animations.instances[0].frame, 0u);
  EXPECT_EQ(single.engine.model_animations.instances[0].tick_counter, 0u);
}

TEST(ChangeModelFrame, AVariantOfTheSameModelKeepsTheGeometry) {
  World w = animated(0x08, 0, {{"mdl0", 0}, {"mdl0", 5}, {"mdl0", 5}});
  auto& instance = w.engine.model_animations.instances[0];
  const std::uint16_t first = instance.model_id;
  const std::uint16_t key = w.engine.model_records[first].model_key;
  ASSERT_TRUE(set_model_frame(w.engine, 0, 1));  // same model, another variant
  EXPECT_EQ(instance.model_id, first);
  EXPECT_EQ(w.engine.model_records[first].model_key, key);
  ASSERT_TRUE(set_model_frame(w.engine, 0, 2));  // same model and variant: rebuilt
  EXPECT_EQ(instance.model_id, first);           // its freed id is taken again
  EXPECT_NE(w.engine.model_records[first].model_key, key);
  EXPECT_EQ(w.engine.model_records[first].state_current, 5);
}

TEST(ChangeModelFrame, AFrameWithoutItsModelLeavesNone) {
  World w = animated(0x08, 0, {{"mdl0", 0}, {"none", 0}});
  ASSERT_TRUE(set_model_frame(w.engine, 0, 1));
  EXPECT_EQ(w.engine.model_animations.instances[0].model_id, kNoModel);
  EXPECT_EQ(w.engine.model_animations.free_model_ids, (std::vector<std::int16_t>{0}));
  EXPECT_EQ(w.engine.terrain->model_owners[cell(15, 15)], -1);
  model_trace_enable();
  ASSERT_TRUE(set_model_frame(w.engine, 0, 0));
  const auto trace = model_trace_take();
  model_trace_disable();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0], (ModelTraceEntry{1, 1, 1, kNoModel, 0, 1, 0}));
  EXPECT_EQ(trace[1], (ModelTraceEntry{3, 0}));
  EXPECT_EQ(w.engine.model_animations.instances[0].model_id, 0);
}

TEST(PlaceAnimationMarker, RandomStartDrawsOnlyWithItsFlag) {
  for (const std::uint8_t flags : {std::uint8_t{0x08}, std::uint8_t{0x09}}) {
    SyntheticMap map(1, 1);
    map.frame_model(block("mdl0", "geo0")).frame_model(block("mdl1", "geo1"));
    SyntheticAnimation anim;
    anim.flags = flags;
    anim.frames = {{"mdl0", 0}, {"mdl1", 0}};
    anim.first_event = "evt0";
    map.marker(SyntheticMarker{11, map.animation_type(anim), 31, 8192, 8192, 0, kFlat});
    const auto data = map.build();
    const MemoryTagSource source = fixture_source(data);
    std::uint32_t state = 5;
    LoadDrawCounts counts;
    auto loaded = load_map(state, data.mesh, source, make_version_word(1852, 1, 0), counts, LoadMode::Whole, GameSetup{});
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->draw_counts.count(kAnimationStartSite), flags & 1);
    EXPECT_EQ(counts.animated_models, flags & 1);
    // The start event fires only without a random start.
    EXPECT_EQ(loaded->engine.model_animations.events.size(), flags & 1 ? 0u : 1u);
  }
}

struct PlacementError {
  const char* name;
  std::function<void(SyntheticMap&)> change;
  EngineError error;
};

TEST(ModelPlacement, FailuresNameTheirTag) {
  const std::vector<PlacementError> cases = {
      {"static geometry missing", [](SyntheticMap& m) { m.drop("geom", "geo0"); }, {"geom geo0 missing", 252}},
      {"static model cut", [](SyntheticMap& m) { m.cut("mode", "mdl0", 20); }, {"mode mdl0: tag too short at 0x34", 252}},
      {"static model too short to name its geometry", [](SyntheticMap& m) { m.cut("mode", "mdl0", 7); },
       {"mode mdl0: tag too short at 0x4", 252}},
      // The animation reader meets the cut frame model first.
      {"animated model cut", [](SyntheticMap& m) { m.cut("mode", "mdl1", 20); }, {"mode mdl1: tag too short at 0x34", 252}},
      {"animation cut", [](SyntheticMap& m) { m.cut("anim", "anm0", 6); },
       {"anim: Model animation data too short: expected >= 8 bytes, got 6", 242}},
      {"a later frame's geometry missing", [](SyntheticMap& m) { m.drop("geom", "geo2"); }, {"geom geo2 missing", 252}},
  };
  for (const PlacementError& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticMap map(1, 1);
    const std::int16_t s = map.model_type(block("mdl0", "geo0"));
    map.frame_model(block("mdl1", "geo1")).frame_model(block("mdl2", "geo2"));
    SyntheticAnimation anim;
    anim.frames = {{"mdl1", 0}, {"mdl2", 0}};
    const std::int16_t a = map.animation_type(anim);
    map.marker(SyntheticMarker{6, s, 21, 4096, 4096, 0, kFlat});
    map.marker(SyntheticMarker{11, a, 31, 8192, 8192, 0, kFlat});
    c.change(map);
    const auto data = map.build();
    const MemoryTagSource source = fixture_source(data);
    std::uint32_t state = 5;
    LoadDrawCounts counts;
    const auto loaded = load_map(state, data.mesh, source, make_version_word(1852, 1, 0), counts, LoadMode::Whole, GameSetup{});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.error);
  }
}

}  // namespace
}  // namespace tamarack::sim

namespace tamarack::sim {
namespace {

// An 8 × 8-cell grid with one flat triangle model owning cells (4..5, 4..5).
struct HitWorld {
  Terrain grid;
  std::vector<ModelRecord> records;
};

HitWorld hit_world() {
  HitWorld w;
  w.grid.width = 8;
  w.grid.height = 8;
  w.grid.model_owners.assign(64, -1);
  for (const int c : {4, 5}) {
    for (const int r : {4, 5}) w.grid.model_owners[static_cast<std::size_t>(r * 8 + c)] = 0;
  }
  auto mesh = std::make_shared<tag::ModelHitMesh>();
  mesh->vertices = {{-1000, -1000, 0}, {0, 1000, 0}, {1000, -1000, 0}};  // wound to pass the edge tests
  tag::HitTriangle t;
  t.normal = {0, 0, 16384};
  t.vertices = {0, 1, 2};
  mesh->triangles = {t};
  mesh->corner_a = {-1000, -1000, -10};
  mesh->corner_b = {1000, 1000, 10};
  ModelRecord r;
  r.position = {2560, 2560, 0};
  r.corner_a = {1560, 1560, -10};
  r.corner_b = {3560, 3560, 10};
  r.orientation = {512, 0, 0, 0, 512, 0, 0, 0, 512};
  r.inverse_orientation = r.orientation;
  r.hit_shape = mesh;
  w.records.push_back(r);
  return w;
}

TEST(SegmentModelHit, FindsTheModelUnderTheSegment) {
  const HitWorld w = hit_world();
  const auto hit = segment_model_hit(w.grid, w.records, {2600, 2600, 100}, {2600, 2600, -100}, 0);
  ASSERT_TRUE(hit) << hit.error();
  ASSERT_TRUE(*hit);
  EXPECT_EQ((*hit)->model, 0u);
  EXPECT_EQ((*hit)->hit.point[2], 0);

  const auto beside = segment_model_hit(w.grid, w.records, {200, 200, 100}, {200, 200, -100}, 0);
  ASSERT_TRUE(beside);
  EXPECT_FALSE(*beside);
  // Far outside the grid: the rectangle is clamped to the border cells, which are empty.
  const auto outside = segment_model_hit(w.grid, w.records, {-90000, -90000, 100}, {-80000, -80000, -100}, 0);
  ASSERT_TRUE(outside);
  EXPECT_FALSE(*outside);
}

TEST(SegmentModelHit, AGridCellNamingNoRecordFails) {
  HitWorld w = hit_world();
  w.grid.model_owners[0] = 3;
  const auto hit = segment_model_hit(w.grid, w.records, {0, 0, 100}, {300, 300, -100}, 0);
  ASSERT_FALSE(hit);
  EXPECT_EQ(hit.error(), (EngineError{"no record of model 3", 312}));
}

}  // namespace
}  // namespace tamarack::sim
