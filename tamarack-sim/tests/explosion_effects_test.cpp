// Explosion effects on things that are not units: scenery breaking with and without destroyed
// sequences and groups, the ground it gives back, loose objects pushed and thrown as projectiles,
// vitality by kind, the mesh model under scenery, and the small services over the world's lists.

#include "tamarack/sim/explosion_effects.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/model_tag.hpp"
#include "tamarack/sim/models.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_removals.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"
#include "flat_world_fixture.hpp"
#include "thrown_object_fixture.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;
using tamarack::testing::FieldTag;
using tamarack::testing::GroupPartFixture;
using tamarack::testing::obje_fixture;
using tamarack::testing::prgr_fixture;
using tamarack::testing::proj_fixture;

constexpr TagId kThrownProj("pr00");
constexpr TagId kDebrisProj("pr01");
constexpr TagId kEffectsCollection("col0");
constexpr TagId kDamagedGroup("gdam");
constexpr TagId kDestroyedGroup("gdes");
constexpr std::int32_t kGround = 40;

using fixtures::pushable_proj;
using fixtures::vital_obje;

tag::DamageDefinition effects_damage(std::uint16_t type, std::uint16_t flags = 0) {
  tag::DamageDefinition d;
  d.values[0] = type;
  d.values[1] = flags;
  return d;
}

struct EffectsWorld {
  SimWorld world = new_sim_world(1234);

  EffectsWorld() {
    world.engine_error.reset();
    fixtures::lay_flat_terrain(world, fixtures::FlatTerrain{16, 0x0011, kGround, false, false});
    world.engine.sequence_tables.insert_or_assign(
        kEffectsCollection,
        SequenceTable{fixtures::one_view_sequence(2, 2, {300, 20, 60}), fixtures::one_view_sequence(2, 2, {100, 0, 0})});
  }

  void define(TagId id, const FieldTag& proj, const FieldTag& obje = vital_obje()) {
    fixtures::define_thrown_projectile(world.engine, id, proj, obje);
  }

  // A group of `count` debris projectiles.
  void define_group(TagId id, std::int16_t count) {
    auto decoded = tag::projectile_group_decode(id, prgr_fixture({GroupPartFixture{"pr01", "", count}}).bytes());
    ASSERT_TRUE(decoded);
    world.engine.tag_tables.projectile_groups.insert_or_assign(id, std::make_shared<const tag::ProjectileGroup>(*decoded));
  }

  // Intact scenery with vitality (v, v) and a table entry.
  std::uint64_t add_scenery(std::uint32_t id, std::int32_t x, std::int32_t y, std::int32_t vitality,
                            SceneryTableEntry entry) {
    SceneryObject o;
    o.x = x;
    o.y = y;
    o.scenery_flags = 0x80 | 0x04;
    o.body.model_handle = id;
    o.body.collection_id = kEffectsCollection;
    o.body.scale = 256;
    o.body.sequence_index = 0;
    o.body.kind = kSceneryIntact;
    o.body.height = kGround;
    o.body.vitality = vitality;
    o.body.maximum_vitality = vitality;
    world.engine.objects.push_back(o);
    world.scenery_table.insert_or_assign(id, entry);
    world.scenery_index.push_back(SceneryIndexEntry{id, x, y});
    return world.engine.objects.size() - 1;
  }

  std::uint32_t add_item(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t flags = 0) {
    MapItem item;
    item.x = x;
    item.y = y;
    item.tag_id = kThrownProj;
    item.flags = flags;
    item.owner_player = 3;
    item.body.model_handle = id;
    item.body.kind = kBodyHittableItem;
    item.body.height = kGround;
    item.body.vitality = 10;
    item.body.maximum_vitality = 10;
    item.body.serial_word = 77;
    world.engine.map_items.push_back(item);
    return id;
  }

  ProjectileRecord* listed(std::uint64_t id) {
    for (ProjectileRecord& p : world.front.projectile_list.records) {
      if (p.id == id) return &p;
    }
    return nullptr;
  }

  // A listed record the test made sure of; a missing one ends the test program.
  ProjectileRecord& at(std::uint64_t id) {
    ProjectileRecord* p = listed(id);
    if (p == nullptr) std::abort();
    return *p;
  }
};

SceneryTableEntry vital_entry(std::uint32_t flags = 0) {
  SceneryTableEntry e;
  e.effect_flags = flags;
  e.vitality.modifiers[2] = 256;
  e.footprint_scale = 256;
  return e;
}

ObjectHit hit_of(const tag::DamageDefinition& d, std::int32_t amount, std::int32_t impulse = 0,
                 WorldPoint point = WorldPoint{1000, 1000, 0}) {
  ObjectHit hit;
  hit.tick = 7;
  hit.definition = &d;
  hit.amount = amount;
  hit.impulse = impulse;
  hit.point = point;
  return hit;
}

std::uint16_t effects_word_at(const SimWorld& world, std::int32_t cx, std::int32_t cy) {
  return world.engine.terrain->cell_words[static_cast<std::size_t>(cx + cy * 16)];
}

// ---- The small services.

TEST(ProjectilePushFields, ReadsThresholdChanceAndFlag) {
  struct Case {
    const char* name;
    std::int16_t threshold;
    std::uint16_t chance;
    bool flag;
  };
  const Case cases[] = {{"plain", 10, 0x8000, true}, {"no flag", -3, 0xFFFF, false}, {"zeros", 0, 0, false}};
  for (const Case& c : cases) {
    const auto decoded = tag::projectile_decode(kThrownProj, pushable_proj(c.threshold, c.chance, c.flag).bytes());
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(projectile_push_fields(*decoded), (ProjectilePushFields{c.threshold, c.chance, c.flag})) << c.name;
  }
}

TEST(ProjectileDefinitionIgnoresExplosions, ByTheObjectsFlag) {
  EffectsWorld w;
  EXPECT_FALSE(projectile_definition_ignores_explosions(w.world.engine, kThrownProj)) << "unknown definition";
  w.define(kThrownProj, pushable_proj(0, 0, false), vital_obje(0x40));
  EXPECT_TRUE(projectile_definition_ignores_explosions(w.world.engine, kThrownProj));
  w.define(kThrownProj, pushable_proj(0, 0, false), vital_obje(0xBF));
  EXPECT_FALSE(projectile_definition_ignores_explosions(w.world.engine, kThrownProj));
  FieldTag without_object = proj_fixture("col0", "");
  w.define(kDebrisProj, without_object, vital_obje(0x40));
  EXPECT_FALSE(projectile_definition_ignores_explosions(w.world.engine, kDebrisProj)) << "no object named";
}

TEST(WorldRemovals, TakeOutTheFirstEntryWithTheId) {
  std::vector<SceneryIndexEntry> index{{5, 1, 1}, {6, 2, 2}, {5, 3, 3}};
  EXPECT_TRUE(remove_scenery_index_entry(index, 5));
  EXPECT_EQ(index, (std::vector<SceneryIndexEntry>{{6, 2, 2}, {5, 3, 3}}));
  EXPECT_FALSE(remove_scenery_index_entry(index, 9));

  std::vector<MapItem> items(2);
  items[0].body.model_handle = 11;
  items[1].body.model_handle = 12;
  EXPECT_TRUE(remove_world_item(items, 12));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].body.model_handle, 11u);
  EXPECT_FALSE(remove_world_item(items, 12));

  std::vector<ConvertedProjectile> engine_items(1);
  engine_items[0].body.model_handle = 20;
  EXPECT_FALSE(remove_engine_item(engine_items, 21));
  EXPECT_TRUE(remove_engine_item(engine_items, 20));
  EXPECT_TRUE(engine_items.empty());
}

TEST(OverlappingFootprints, ObjectsInPlayThatReachIntoTheArea) {
  EffectsWorld w;
  // Key point x 300 at scale 256: radius 300.
  w.add_scenery(1, 1000, 1000, 10, vital_entry());   // cells 1..2
  w.add_scenery(2, 4000, 4000, 10, vital_entry());   // cells 7..8
  w.add_scenery(3, 2300, 1000, 10, vital_entry());   // cells 3..5
  w.add_scenery(4, 1200, 1200, 10, vital_entry());
  w.world.engine.objects[3].scenery_flags = 0;       // does not block the ground
  w.add_scenery(5, 1100, 1100, 10, vital_entry());
  w.world.engine.removed_objects.insert(5);
  w.add_scenery(6, 1300, 1300, 10, vital_entry());
  w.world.engine.objects[5].excluded = 1;
  w.add_scenery(7, 1400, 1400, 10, vital_entry());
  w.world.scenery_table.erase(7);

  struct Case {
    CellSpan area;
    std::vector<Footprint> expected;
  };
  const Case cases[] = {
      {{0, 2, 0, 2}, {{1000, 1000, 300}}},
      {{3, 6, 0, 2}, {{2300, 1000, 300}}},
      {{2, 3, 1, 1}, {{1000, 1000, 300}, {2300, 1000, 300}}},
      {{9, 15, 9, 15}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlapping_footprints(w.world.engine, w.world.scenery_table, c.area), c.expected)
        << c.area.first_column << ".." << c.area.last_column;
  }
}

TEST(TerrainSummary, SharesTheTerrainAsItStands) {
  EffectsWorld w;
  const common::CowPtr<Terrain> summary = terrain_summary(w.world.engine.terrain);
  EXPECT_EQ(summary.get(), w.world.engine.terrain.get());
  w.world.engine.terrain.mut().cell_words[0] = 0x0066;
  EXPECT_EQ(summary->cell_words[0], 0x0011) << "the record keeps the terrain it summarised";
}

TEST(PushVector, ImpulseOverTheRoundedDistance) {
  struct Case {
    WorldPoint from;
    WorldPoint to;
    std::int32_t impulse;
    std::array<std::int32_t, 3> expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, {300, 400, 0}, 100, {60, 80, 0}},
      {{0, 0, 0}, {-300, 0, 400}, 256, {-153, 0, 204}},
      {{5, 5, 5}, {5, 5, 5}, 256, {0, 0, 0}},
      {{0, 0, 0}, {1, 1, 0}, 10, {10, 10, 0}},  // the root 1.41 rounds to 1
      {{0, 0, 0}, {2, 3, 0}, 10, {5, 7, 0}},    // 3.61 rounds to 4, truncated quotients
  };
  for (const Case& c : cases) EXPECT_EQ(push_vector(c.from, c.to, c.impulse), c.expected);
}

// ---- Scenery.

TEST(DamageScenery, IntactSceneryIgnoresTypes2_3And11) {
  for (const std::uint16_t type : {2, 3, 11}) {
    EffectsWorld w;
    const std::uint64_t o = w.add_scenery(1, 1000, 1000, 10, vital_entry());
    const tag::DamageDefinition d = effects_damage(type);
    std::vector<RngTraceEntry> trace;
    EngineResult<EffectReport> report;
    trace = rng_trace_capture([&] { report = damage_scenery(w.world, o, hit_of(d, 50)); });
    ASSERT_TRUE(report) << type;
    EXPECT_FALSE(*report);
    EXPECT_EQ(w.world.engine.objects[o].body.vitality, 10) << type;
    EXPECT_TRUE(trace.empty()) << type;
  }
}

TEST(DamageScenery, WithoutItsTableEntry) {
  EffectsWorld w;
  const std::uint64_t o = w.add_scenery(42, 1000, 1000, 10, vital_entry());
  w.world.scenery_table.clear();
  const tag::DamageDefinition d = effects_damage(0);
  const auto report = damage_scenery(w.world, o, hit_of(d, 5));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), (EngineError{"scenery object 42 without its definition", 1}));
}

TEST(DamageScenery, CarriedObjectsStayWhileNoCarrierIsInPlay) {
  EffectsWorld w;
  const std::uint64_t o = w.add_scenery(1, 1000, 1000, 10, vital_entry());
  w.world.engine.objects[o].body.kind = kSceneryCarried;
  const tag::DamageDefinition d = effects_damage(0);
  ASSERT_TRUE(damage_scenery(w.world, o, hit_of(d, 50, 100)));
  EXPECT_EQ(w.world.engine.objects[o].body.kind, kSceneryCarried);
  EXPECT_EQ(w.world.engine.objects[o].body.vitality, 10);
}

TEST(DamageScenery, DamagedSpawnsItsDamagedGroup) {
  EffectsWorld w;
  w.define(kDebrisProj, pushable_proj(0, 0, false));
  w.define_group(kDamagedGroup, 2);
  SceneryTableEntry entry = vital_entry();
  entry.damaged_group = kDamagedGroup;
  entry.destroyed_group = kDestroyedGroup;
  const std::uint64_t o = w.add_scenery(1, 1000, 1000, 30, entry);
  const tag::DamageDefinition d = effects_damage(0);
  const auto report = damage_scenery(w.world, o, hit_of(d, 10));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, EffectReport{kDamagedGroup});
  EXPECT_EQ(w.world.engine.objects[o].body.vitality, 20);
  EXPECT_EQ(w.world.front.projectile_list.records.size(), 2u) << "the group's members fly";
  EXPECT_EQ(w.world.engine.objects[o].excluded, 0);

  // Below the threshold nothing changes and nothing is spawned.
  w.world.scenery_table[1].damage_threshold = 50;
  const auto quiet = damage_scenery(w.world, o, hit_of(d, 10));
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(*quiet);
  EXPECT_EQ(w.world.front.projectile_list.records.size(), 2u);
}

TEST(DamageScenery, GroupWithoutAShape) {
  EffectsWorld w;
  SceneryTableEntry entry = vital_entry();
  entry.damaged_group = kDamagedGroup;
  const std::uint64_t o = w.add_scenery(1, 1000, 1000, 30, entry);
  w.world.engine.objects[o].body.sequence_index = kNoSequenceIndex;
  const tag::DamageDefinition d = effects_damage(0);
  const auto report = damage_scenery(w.world, o, hit_of(d, 10));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), (EngineError{"a scenery's group without its shape", 399}));
}

TEST(DamageScenery, DestroyedWithoutASequenceLeavesPlayAndGivesItsGroundBack) {
  EffectsWorld w;
  SceneryTableEntry entry = vital_entry(kSceneryFreesGround);
  const std::uint64_t o = w.add_scenery(1, 2600, 2600, 10, entry);
  // A neighbour whose footprint reaches into the widened area keeps its ground blocked.
  const std::uint64_t n = w.add_scenery(2, 3000, 2600, 10, vital_entry());
  w.world.engine.terrain.mut().cell_words.assign(256, 0x00EE);
  const tag::DamageDefinition d = effects_damage(0);
  const auto report = damage_scenery(w.world, o, hit_of(d, 20, 64, WorldPoint{2600, 2000, 0}));
  ASSERT_TRUE(report) << report.error();
  EXPECT_FALSE(*report) << "no destroyed group";
  const SceneryObject& gone = w.world.engine.objects[o];
  EXPECT_EQ(gone.excluded, 1);
  EXPECT_EQ(gone.body.vitality, 0);
  EXPECT_TRUE(w.world.engine.removed_objects.contains(1));
  EXPECT_EQ(w.world.scenery_index, (std::vector<SceneryIndexEntry>{{2, 3000, 2600}}));
  EXPECT_EQ(effects_word_at(w.world, 4, 4), 0x0066) << "its square given back";
  EXPECT_EQ(effects_word_at(w.world, 4, 5), 0x0066);
  EXPECT_EQ(effects_word_at(w.world, 5, 5), 0x00EE) << "the neighbour's disc blocked again";
  EXPECT_EQ(effects_word_at(w.world, 7, 7), 0x00EE) << "outside the square";
  EXPECT_EQ(w.world.terrain_copy.get(), w.world.engine.terrain.get()) << "the changed-terrain record";
  EXPECT_EQ(w.world.engine.terrain_changed, 1);
  // Pushed away from the point: 64 × 600 / 605 on y (the centre is 40 above the object's height).
  EXPECT_EQ(static_cast<std::int16_t>(gone.body.motion_value_a & 0xFFFF), 0);
  EXPECT_EQ(static_cast<std::int16_t>(static_cast<std::uint32_t>(gone.body.motion_value_a) >> 16), 63);
  EXPECT_EQ(w.world.engine.objects[n].excluded, 0);
}

TEST(DamageScenery, DestroyedWithASequenceStaysAsClassZero) {
  EffectsWorld w;
  w.define(kDebrisProj, pushable_proj(0, 0, false));
  w.define_group(kDestroyedGroup, 1);
  SceneryTableEntry entry = vital_entry(kSceneryFreesGround);
  entry.destroyed_sequence = 1;
  entry.destroyed_group = kDestroyedGroup;
  const std::uint64_t o = w.add_scenery(1, 2600, 2600, 10, entry);
  const tag::DamageDefinition d = effects_damage(0);
  const auto report = damage_scenery(w.world, o, hit_of(d, 20));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, EffectReport{kDestroyedGroup});
  const SceneryObject& broken = w.world.engine.objects[o];
  EXPECT_EQ(broken.body.kind, kSceneryDestroyed);
  EXPECT_EQ(broken.body.sequence_index, 1);
  EXPECT_EQ(broken.excluded, 0) << "still present";
  EXPECT_EQ(broken.scenery_flags & 0x04, 0u);
  EXPECT_FALSE(w.world.engine.removed_objects.contains(1));
  EXPECT_TRUE(w.world.scenery_index.empty());
  EXPECT_EQ(effects_word_at(w.world, 5, 5), 0x0011) << "the ground is not given back";
  EXPECT_EQ(w.world.front.projectile_list.records.size(), 1u);
}

TEST(DamageScenery, DestroyedGroupErrorIsReturned) {
  EffectsWorld w;
  SceneryTableEntry entry = vital_entry();
  entry.destroyed_group = kDestroyedGroup;  // not loaded
  const std::uint64_t o = w.add_scenery(1, 2600, 2600, 10, entry);
  const tag::DamageDefinition d = effects_damage(0);
  const auto report = damage_scenery(w.world, o, hit_of(d, 20));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().site, 158u);
}

// ---- The mesh model under scenery.

// A model record at cell (5, 5) with an animated instance of `frames` frames (none with geometry).
void add_mesh_model(EffectsWorld& w, std::size_t frames, std::uint64_t frame = 0) {
  auto animation = std::make_shared<ModelAnimation>();
  animation->frames.resize(frames);
  ModelInstance instance;
  instance.animation = animation;
  instance.frame = frame;
  w.world.engine.model_animations.instances.push_back(instance);
  ModelRecord record;
  record.instance_index = 0;
  w.world.engine.model_records.push_back(record);
  w.world.engine.terrain.mut().model_owners[5 + 5 * 16] = 0;
}

TEST(RefitSceneryToMeshEffect, FrameFromTheDamage) {
  struct Case {
    const char* name;
    bool destroyed;
    std::int32_t vitality;
    std::int32_t maximum;
    std::uint64_t frame;
  };
  const Case cases[] = {
      {"half vitality", false, 50, 100, (9 * 127) >> 8},
      {"nearly untouched", false, 99, 100, 0},
      {"no maximum", false, 0, 0, (9 * 255) >> 8},
      {"destroyed", true, 0, 100, 9},
  };
  for (const Case& c : cases) {
    EffectsWorld w;
    add_mesh_model(w, 10, 3);
    const std::uint64_t o = w.add_scenery(1, 2600, 2600, 10, vital_entry());
    SceneryObject& s = w.world.engine.objects[o];
    s.body.vitality = c.vitality;
    s.body.maximum_vitality = c.maximum;
    s.body.height = 500;
    ASSERT_TRUE(refit_scenery_to_mesh_effect(w.world, o, c.destroyed)) << c.name;
    EXPECT_EQ(w.world.engine.model_animations.instances[0].frame, c.frame) << c.name;
    EXPECT_EQ(s.body.height, kGround) << c.name << ": put back on the ground without a hit";
  }
}

TEST(MeshModelUnderScenery, Errors) {
  struct Case {
    const char* name;
    std::size_t frames;
    bool model_missing;
    bool animation_missing;
    int which;  // 0 refit destroyed, 1 refit damaged, 2 advance, 3 destroyed with flag 0x200
    EngineError expected;
  };
  const Case cases[] = {
      {"refit destroyed, no record", 3, true, false, 0, {"model 0 without its record", 403}},
      {"refit damaged, no record", 3, true, false, 1, {"model 0 without its record", 404}},
      {"refit, no animation", 3, false, true, 0, {"model animation 0 not loaded", 400}},
      {"refit, no frames", 0, false, false, 0, {"model animation 0: frame -1 of 0", 402}},
      {"refit at full vitality", 10, false, false, 1, {"model animation 0: frame -1 of 10", 402}},
      {"advance, no record", 3, true, false, 2, {"model 0 without its record", 401}},
      {"start, no record", 3, true, false, 3, {"model 0 without its record", 54}},
      {"start, no animation", 3, false, true, 3, {"model animation 0 not loaded", 245}},
  };
  for (const Case& c : cases) {
    EffectsWorld w;
    add_mesh_model(w, c.frames);
    if (c.model_missing) w.world.engine.model_records.clear();
    if (c.animation_missing) w.world.engine.model_animations.instances.clear();
    const std::uint64_t o = w.add_scenery(1, 2600, 2600, 10, vital_entry(kSceneryStartsMesh));
    EngineResult<void> result;
    if (c.which == 0) result = refit_scenery_to_mesh_effect(w.world, o, true);
    if (c.which == 1) result = refit_scenery_to_mesh_effect(w.world, o, false);
    if (c.which == 2) result = advance_mesh_effect_under_scenery(w.world, o, 1);
    if (c.which == 3) {
      const tag::DamageDefinition d = effects_damage(0);
      auto report = damage_scenery(w.world, o, hit_of(d, 20));
      result = report ? EngineResult<void>{} : EngineResult<void>(std::unexpected(report.error()));
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
}

TEST(AdvanceMeshEffectUnderScenery, ClampsAndStarts) {
  struct Case {
    std::uint64_t from;
    std::uint16_t by;
    std::uint64_t expected;
  };
  const Case cases[] = {{2, 3, 5}, {2, 30, 9}, {2, 0x7FFE, 0}};
  for (const Case& c : cases) {
    EffectsWorld w;
    add_mesh_model(w, 10, c.from);
    const std::uint64_t o = w.add_scenery(1, 2600, 2600, 10, vital_entry());
    ASSERT_TRUE(advance_mesh_effect_under_scenery(w.world, o, c.by));
    EXPECT_EQ(w.world.engine.model_animations.instances[0].frame, c.expected) << c.by;
    EXPECT_EQ(w.world.engine.model_animations.instances[0].playing, 1);
  }
  EffectsWorld off_grid;
  const std::uint64_t o = off_grid.add_scenery(1, -5, 2600, 10, vital_entry());
  EXPECT_TRUE(advance_mesh_effect_under_scenery(off_grid.world, o, 1)) << "no model under it";
}

TEST(DamageScenery, DestroyedStartsAndAdvancesTheMeshModel) {
  EffectsWorld w;
  add_mesh_model(w, 10, 1);
  SceneryTableEntry entry = vital_entry(kSceneryStartsMesh | kSceneryAdvancesMesh);
  entry.frame_advance = 4;
  const std::uint64_t o = w.add_scenery(1, 2600, 2600, 10, entry);
  const tag::DamageDefinition d = effects_damage(0);
  ASSERT_TRUE(damage_scenery(w.world, o, hit_of(d, 20)));
  EXPECT_EQ(w.world.engine.model_animations.instances[0].frame, 5u);
  EXPECT_EQ(w.world.engine.model_animations.instances[0].playing, 1);
}

// ---- Loose objects.

TEST(ObjectToProjectile, AnItemBecomesAProjectileWithANewStamp) {
  EffectsWorld w;
  w.define(kThrownProj, pushable_proj(0, 0, false));
  w.add_item(900, 1500, 1600, 0x00E0 | 0x4000400);
  w.world.engine.object_id_counter = 0x30000;
  w.world.area_damage_depth = 1;
  const auto made = object_to_projectile(w.world, 7, ObjectTarget{kEffectItem, 900}, 0x1234);
  ASSERT_TRUE(made) << made.error();
  ASSERT_TRUE(*made);
  EXPECT_TRUE(w.world.engine.map_items.empty());
  const ProjectileRecord* p = w.listed(**made);
  ASSERT_NE(p, nullptr);
  // The creation took one stamp step of its own; the conversion takes the next.
  const std::uint64_t stamp = w.world.engine.object_id_counter;
  EXPECT_EQ(p->serial, stamp);
  EXPECT_EQ(w.world.converted_objects, (std::vector<ConvertedObject>{{900, static_cast<std::int64_t>(stamp)}}));
  EXPECT_EQ(p->flight.ownership[1], 0x1234);
  EXPECT_EQ(p->flight.ownership[2], 3);
  EXPECT_EQ(p->flight.record_flags & 0xE0, 0xE0);
  EXPECT_EQ(p->flight.converted, 1);
  EXPECT_EQ(p->object, 900u);
  EXPECT_EQ(p->body.model_handle, 900u);
  EXPECT_EQ(p->body.serial_word, 77);
  EXPECT_EQ(p->flags & 0x4000400, 0x4000400u);
  EXPECT_EQ(p->body.vitality, 10);
  EXPECT_EQ((WorldPoint{p->x, p->y, p->z}), (WorldPoint{1500, 1600, kGround}));
}

TEST(ObjectToProjectile, SourcesAndErrors) {
  EffectsWorld w;
  w.define(kThrownProj, pushable_proj(0, 0, false));
  // Scenery of kind 4 without a projectile.
  const std::uint64_t o = w.add_scenery(1, 1000, 1000, 10, vital_entry());
  w.world.engine.objects[o].body.kind = kSceneryLoose;
  const auto refused = object_to_projectile(w.world, 7, ObjectTarget{kEffectScenery, o}, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (EngineError{"scenery of kind 4 without its proj", 469}));
  // With one: gone, out of the index, owner player 0, no converted entry outside an area damage.
  w.world.engine.objects[o].projectile_tag = kThrownProj;
  const auto made = object_to_projectile(w.world, 7, ObjectTarget{kEffectScenery, o}, 5);
  ASSERT_TRUE(made && *made);
  EXPECT_EQ(w.world.engine.objects[o].excluded, 1);
  EXPECT_TRUE(w.world.scenery_index.empty());
  EXPECT_TRUE(w.world.converted_objects.empty());
  EXPECT_EQ(w.at(**made).flight.ownership[2], 0);
  // An engine item: owner player -1.
  ConvertedProjectile engine_item;
  engine_item.tag_id = kThrownProj;
  engine_item.body.model_handle = 33;
  engine_item.body.kind = 4;
  w.world.engine.converted_projectiles.push_back(engine_item);
  const auto thrown = object_to_projectile(w.world, 7, ObjectTarget{kEffectEngineItem, 33}, 5);
  ASSERT_TRUE(thrown && *thrown);
  EXPECT_TRUE(w.world.engine.converted_projectiles.empty());
  EXPECT_EQ(w.at(**thrown).flight.ownership[2], 0xFFFF);
  // Ids that name nothing, and other kinds, make nothing.
  for (const ObjectTarget t : {ObjectTarget{kEffectItem, 1}, ObjectTarget{kEffectEngineItem, 1}, ObjectTarget{0, 0}}) {
    const auto none = object_to_projectile(w.world, 7, t, 0);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
  }
}

TEST(DamageObject, PushThresholdFlagAndChance) {
  struct Case {
    const char* name;
    std::int16_t threshold;
    std::uint16_t chance;
    bool flag;
    std::int32_t impulse;
    std::vector<std::uint32_t> draws;
    bool flies;
  };
  // A launched object detonates at once: its own draw 366 follows the push chance, and the
  // record it became is dropped.
  const Case cases[] = {
      {"at the threshold", 10, 0xFFFF, true, 10, {}, false},
      {"above it, certain: still drawn", 10, 0xFFFF, true, 11, {366, 366}, true},
      {"above it, chance 0", 10, 0, true, 11, {366}, false},
      {"without the push flag", 10, 0xFFFF, false, 200, {}, false},
  };
  for (const Case& c : cases) {
    EffectsWorld w;
    w.define(kThrownProj, pushable_proj(c.threshold, c.chance, c.flag));
    w.add_item(900, 1500, 1000);
    const tag::DamageDefinition d = effects_damage(11);  // leaves the vitality alone
    std::vector<RngTraceEntry> trace;
    EngineResult<void> done;
    trace = rng_trace_capture([&] { done = damage_object(w.world, ObjectTarget{kEffectItem, 900}, hit_of(d, 5, c.impulse)); });
    ASSERT_TRUE(done) << c.name << done.error();
    // The creation's own draws come first; the push chance is the last draw when made.
    std::vector<std::uint32_t> tail;
    for (const RngTraceEntry& e : trace) {
      if (e.site == kPushChanceSite) tail.push_back(e.site);
    }
    EXPECT_EQ(tail, c.draws) << c.name;
    EXPECT_TRUE(w.world.engine.map_items.empty()) << c.name << ": the item became a projectile";
    if (c.flies) {
      EXPECT_TRUE(w.world.front.projectile_list.records.empty()) << c.name << ": launched and detonated";
      ASSERT_FALSE(w.world.front.world_events.empty()) << c.name;
      EXPECT_EQ(w.world.front.world_events.back().kind(), 1) << c.name << ": its detonation comes last";
      continue;
    }
    ASSERT_EQ(w.world.front.projectile_list.records.size(), 1u) << c.name << ": the item became a projectile";
    const ProjectileRecord& p = w.world.front.projectile_list.records[0];
    EXPECT_GT(p.velocity[0], 0) << c.name << ": pushed away along x";
  }
}

TEST(DamageObject, PushesTheProjectileAwayFromTheLoweredPoint) {
  EffectsWorld w;
  w.define(kThrownProj, pushable_proj(-1, 0, false));  // never pushed
  w.add_item(900, 1300, 1000);
  const tag::DamageDefinition d = effects_damage(11);
  ASSERT_TRUE(damage_object(w.world, ObjectTarget{kEffectItem, 900}, hit_of(d, 5, 100)));
  ASSERT_EQ(w.world.front.projectile_list.records.size(), 1u);
  EXPECT_EQ(w.world.front.projectile_list.records[0].velocity, (std::array<std::int32_t, 3>{0, 0, 0}));

  EffectsWorld pushed;
  pushed.define(kThrownProj, pushable_proj(0, 0, false));
  pushed.add_item(900, 1300, 1000);
  // From (1000, 1000, 168 - 128 = 40) to (1300, 1000, 40): all along x.
  ASSERT_TRUE(damage_object(pushed.world, ObjectTarget{kEffectItem, 900}, hit_of(d, 5, 100, WorldPoint{1000, 1000, 168})));
  ASSERT_EQ(pushed.world.front.projectile_list.records.size(), 1u);
  const ProjectileRecord& p = pushed.world.front.projectile_list.records[0];
  EXPECT_EQ(p.velocity, (std::array<std::int32_t, 3>{100, 0, 0}));
}

TEST(DamageObject, NothingForType3OrWithoutImpulse) {
  EffectsWorld w;
  w.define(kThrownProj, pushable_proj(0, 0xFFFF, true));
  w.add_item(900, 1300, 1000);
  const tag::DamageDefinition t3 = effects_damage(3, 0x1000);
  ASSERT_TRUE(damage_object(w.world, ObjectTarget{kEffectItem, 900}, hit_of(t3, 50, 100)));
  const tag::DamageDefinition d = effects_damage(0);
  ASSERT_TRUE(damage_object(w.world, ObjectTarget{kEffectItem, 900}, hit_of(d, 50, 0)));
  EXPECT_EQ(w.world.engine.map_items.size(), 1u);
  EXPECT_EQ(w.world.engine.map_items[0].body.vitality, 10);
  EXPECT_TRUE(w.world.front.projectile_list.records.empty());
}

TEST(DamageObject, VitalityOnlyDestroysAndThrows) {
  EffectsWorld w;
  w.define(kThrownProj, pushable_proj(0, 0, false));
  w.add_item(900, 1300, 1000);
  const tag::DamageDefinition d = effects_damage(0, 0x1000);
  ASSERT_TRUE(damage_object(w.world, ObjectTarget{kEffectItem, 900}, hit_of(d, 4)));
  ASSERT_EQ(w.world.engine.map_items.size(), 1u) << "damaged, not destroyed";
  EXPECT_EQ(w.world.engine.map_items[0].body.vitality, 6);
  ASSERT_TRUE(damage_object(w.world, ObjectTarget{kEffectItem, 900}, hit_of(d, 40)));
  EXPECT_TRUE(w.world.engine.map_items.empty());
  EXPECT_TRUE(w.world.front.projectile_list.records.empty()) << "thrown, detonated and dropped";
  ASSERT_FALSE(w.world.front.world_events.empty());
  EXPECT_EQ(w.world.front.world_events.back().kind(), 1) << "its detonation comes last";
  EXPECT_EQ(w.world.push_context, PushContext{}) << "cleared after the detonation";
}

TEST(DamageObject, LooseSceneryThroughDamageScenery) {
  EffectsWorld w;
  w.define(kThrownProj, pushable_proj(0, 0, false));
  const std::uint64_t o = w.add_scenery(1, 1300, 1000, 10, vital_entry());
  w.world.engine.objects[o].body.kind = kSceneryLoose;
  w.world.engine.objects[o].projectile_tag = kThrownProj;
  const tag::DamageDefinition d = effects_damage(11);
  const auto report = damage_scenery(w.world, o, hit_of(d, 5, 50));
  ASSERT_TRUE(report) << report.error();
  EXPECT_FALSE(*report);
  EXPECT_EQ(w.world.engine.objects[o].excluded, 1);
  ASSERT_EQ(w.world.front.projectile_list.records.size(), 1u);
}

// ---- Vitality by kind.

TEST(DamageObjectVitality, ByKind) {
  EffectsWorld w;
  w.define(kThrownProj, pushable_proj(0, 0, false));
  const tag::DamageDefinition d = effects_damage(0);
  // Scenery by index, through its table entry.
  const std::uint64_t o = w.add_scenery(1, 1000, 1000, 10, vital_entry());
  auto scenery = damage_object_vitality(w.world, ObjectTarget{kEffectScenery, o}, d, 4, nullptr);
  ASSERT_TRUE(scenery);
  EXPECT_EQ(*scenery, (VitalityOutcome{false, false}));
  EXPECT_EQ(w.world.engine.objects[o].body.vitality, 6);
  w.world.scenery_table.clear();
  scenery = damage_object_vitality(w.world, ObjectTarget{kEffectScenery, o}, d, 4, nullptr);
  ASSERT_FALSE(scenery);
  EXPECT_EQ(scenery.error(), (EngineError{"scenery without its definition", 370}));
  // Items and engine items by id.
  w.add_item(900, 1300, 1000);
  auto item = damage_object_vitality(w.world, ObjectTarget{kEffectItem, 900}, d, 10, nullptr);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->destroyed);
  EXPECT_EQ(w.world.engine.map_items[0].body.vitality, 0);
  ConvertedProjectile engine_item;
  engine_item.tag_id = kDebrisProj;  // not loaded
  engine_item.body.model_handle = 33;
  w.world.engine.converted_projectiles.push_back(engine_item);
  auto missing = damage_object_vitality(w.world, ObjectTarget{kEffectEngineItem, 33}, d, 1, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (EngineError{"proj pr01 (or its obje) not loaded", 370}));
  // Kind 0 and ids that name nothing: no effect.
  for (const ObjectTarget t : {ObjectTarget{0, 0}, ObjectTarget{kEffectItem, 5}, ObjectTarget{kEffectProjectile, 5}}) {
    auto none = damage_object_vitality(w.world, t, d, 1, nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, VitalityOutcome{});
  }
}

TEST(DamageObjectVitality, ProjectilesThroughTheirSourceAndFlag2) {
  EffectsWorld w;
  w.define(kThrownProj, pushable_proj(0, 0, false));
  w.define(kDebrisProj, pushable_proj(0, 0, false, 0x0002));
  ProjectileRecord a;
  a.id = 4;
  a.tag_id = kThrownProj;
  a.body.vitality = 10;
  a.body.maximum_vitality = 10;
  ProjectileRecord b = a;
  b.id = 5;
  b.tag_id = kDebrisProj;
  b.flight.target_kind = 0x1201;
  for (const ProjectileRecord& p : {a, b}) {
    record_list_add(w.world.front.projectile_list.ids, p.id);
    w.world.front.projectile_list.records.push_back(p);
  }
  const tag::DamageDefinition d = effects_damage(0);
  // The live source describing projectile 4 gives its own pair, updated in the copy.
  EffectSource source;
  source.tag = 1;
  source.id = 4;
  source.definition = kThrownProj;
  source.vitality = 30;
  source.maximum_vitality = 30;
  auto described = damage_object_vitality(w.world, ObjectTarget{kEffectProjectile, 4}, d, 12, &source);
  ASSERT_TRUE(described);
  EXPECT_FALSE(described->destroyed);
  EXPECT_EQ(source.vitality, 18);
  EXPECT_EQ(w.at(4).body.vitality, 18);
  // Flag 0x0002: never destroyed, the revisit byte cleared.
  auto kept = damage_object_vitality(w.world, ObjectTarget{kEffectProjectile, 5}, d, 50, &source);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->destroyed);
  EXPECT_EQ(w.at(5).body.vitality, 0);
  EXPECT_EQ(w.at(5).flight.target_kind, 0x1200u);
  // A gone record gives no effect.
  w.at(4).state = kProjectileInactive;
  auto gone = damage_object_vitality(w.world, ObjectTarget{kEffectProjectile, 4}, d, 5, nullptr);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, VitalityOutcome{});
  EXPECT_EQ(w.at(4).body.vitality, 18);
}

TEST(ProjectileDefinitionEntry, NeedsTheDefinitionAndItsObject) {
  EffectsWorld w;
  const auto missing = projectile_definition_entry(w.world, kThrownProj);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (EngineError{"proj pr00 (or its obje) not loaded", 370}));
  w.define(kThrownProj, pushable_proj(0, 0, false));
  const auto found = projectile_definition_entry(w.world, kThrownProj);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->projectile->tag_id, kThrownProj);
  w.world.engine.tag_tables.appearances.erase(kThrownProj);
  EXPECT_FALSE(projectile_definition_entry(w.world, kThrownProj));
}

TEST(DetonatePushedObject, PutsTheRecordBackAtItsPlace) {
  EffectsWorld w;
  w.define(kThrownProj, pushable_proj(0, 0, false));
  for (std::uint16_t id : {1, 2, 3}) {
    ProjectileRecord p;
    p.id = id;
    p.tag_id = kThrownProj;
    p.flight.record_flags = 0x2;  // already detonated once: it keeps flying
    record_list_add(w.world.front.projectile_list.ids, id);
    w.world.front.projectile_list.records.push_back(p);
  }
  const auto put = detonate_pushed_object(w.world, 7, 2, WorldPoint{1, 2, 3}, 50);
  ASSERT_TRUE(put) << put.error().reason << " " << put.error().site;
  ASSERT_EQ(w.world.front.projectile_list.records.size(), 3u);
  EXPECT_EQ(w.world.front.projectile_list.records[1].id, 2);
  EXPECT_TRUE(w.world.front.projectile_list.ids.contains(2));
  EXPECT_EQ(w.world.push_context, PushContext{});
  // One that does not keep flying is dropped.
  w.world.front.projectile_list.records[1].flight.record_flags = 0;
  const auto dropped = detonate_pushed_object(w.world, 7, 2, WorldPoint{1, 2, 3}, 50);
  ASSERT_TRUE(dropped) << dropped.error().reason << " " << dropped.error().site;
  ASSERT_EQ(w.world.front.projectile_list.records.size(), 2u);
  EXPECT_EQ(w.world.front.projectile_list.records[1].id, 3);
  EXPECT_FALSE(w.world.front.projectile_list.ids.contains(2));
  EXPECT_TRUE(detonate_pushed_object(w.world, 7, 9, WorldPoint{}, 0)) << "no such record: nothing";
}

TEST(SceneryModelInstance, NeedsItsSequence) {
  EffectsWorld w;
  const std::uint64_t o = w.add_scenery(1, 1000, 1200, 10, vital_entry());
  const auto model = scenery_model_instance(w.world, o);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->x, 1000);
  EXPECT_EQ(model->y, 1200);
  EXPECT_EQ(model->body.model_handle, 1u);
  w.world.engine.objects[o].body.sequence_index = 7;
  EXPECT_FALSE(scenery_model_instance(w.world, o)) << "a sequence past the table";
  w.world.engine.objects[o].body.sequence_index = 0;
  w.world.engine.sequence_tables.clear();
  EXPECT_FALSE(scenery_model_instance(w.world, o)) << "no sequence table";
}

}  // namespace
}  // namespace tamarack::sim
