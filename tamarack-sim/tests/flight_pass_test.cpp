#include "tamarack/sim/flight_pass.hpp"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>

#include "flat_world_fixture.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/projectile_flight.hpp"
#include "tamarack/sim/stains.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

ProjectileList listed(std::initializer_list<std::uint16_t> ids) {
  ProjectileList list;
  for (const std::uint16_t id : ids) {
    ProjectileRecord p;
    p.id = id;
    list.records.push_back(p);
    record_list_add(list.ids, id);
  }
  return list;
}

// The order the pass must visit: repeatedly the first record with the smallest id above the last.
std::vector<std::size_t> reference_order(const ProjectileList& list) {
  std::vector<std::size_t> order;
  std::int32_t key = -1;
  for (;;) {
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < list.records.size(); ++i) {
      if (list.records[i].id > key && (!next || list.records[i].id < list.records[*next].id)) next = i;
    }
    if (!next) return order;
    order.push_back(*next);
    key = list.records[*next].id;
  }
}

std::vector<std::size_t> cached_order(const ProjectileList& list, FlightKeyCache& cache) {
  std::vector<std::size_t> order;
  std::int32_t key = -1;
  while (const auto next = next_projectile_above(list, key, cache)) {
    order.push_back(*next);
    key = list.records[*next].id;
  }
  return order;
}

TEST(FlightPassOrder, SmallestIdAboveTheKeyFirstInListOrder) {
  for (const ProjectileList& list : {listed({4, 2, 7, 2, 3, 1500, 9, 0}), listed({0, 1, 2, 3, 4, 5}),
                                     listed({5, 4, 3, 2, 1, 0}), listed({}), listed({1030, 1025, 7})}) {
    FlightKeyCache cache;
    EXPECT_EQ(cached_order(list, cache), reference_order(list));
    // A second pass runs on the cache built by the first.
    EXPECT_EQ(cached_order(list, cache), reference_order(list));
  }
}

TEST(FlightPassOrder, CacheFollowsRecordsTakenOutAndAdded) {
  ProjectileList list = listed({0, 1, 2, 3, 4, 5, 6, 7});
  FlightKeyCache cache;
  ASSERT_EQ(next_projectile_above(list, -1, cache), 0u);
  // Ids 1 and 2 leave play: everything above moves down two places.
  for (int n = 0; n < 2; ++n) {
    record_list_remove(list.ids, list.records[1].id);
    list.records.erase(list.records.begin() + 1);
  }
  cache.removed += 2;
  EXPECT_EQ(next_projectile_above(list, 2, cache), 1u);
  EXPECT_EQ(next_projectile_above(list, 5, cache), 4u);
  // A larger id made during the pass is found in the same pass.
  ProjectileRecord made;
  made.id = 8;
  list.records.push_back(made);
  record_list_add(list.ids, 8);
  EXPECT_EQ(next_projectile_above(list, 7, cache), 6u);
  EXPECT_EQ(next_projectile_above(list, 8, cache), std::nullopt);
}

TEST(FlightPassOrder, ProjectileFirstOnEqualIds) {
  EXPECT_EQ(choose_flight_turn(3, 3), FlightTurn::Projectile);
  EXPECT_EQ(choose_flight_turn(4, 3), FlightTurn::FadeRecord);
  EXPECT_EQ(choose_flight_turn(std::nullopt, 3), FlightTurn::FadeRecord);
  EXPECT_EQ(choose_flight_turn(2, std::nullopt), FlightTurn::Projectile);
  EXPECT_EQ(choose_flight_turn(std::nullopt, std::nullopt), FlightTurn::Done);

  GroupRecords records;
  for (const std::uint16_t id : {9, 3, 5, 3}) {
    GroupRecord r;
    r.id = id;
    records.records.push_back(r);
  }
  EXPECT_EQ(next_fade_record_above(records, -1), 1u);
  EXPECT_EQ(next_fade_record_above(records, 3), 2u);
  EXPECT_EQ(next_fade_record_above(records, 9), std::nullopt);
}

TEST(FlightPassErrors, CriticalErrorsStopTheWorldOthersAreListed) {
  SimWorld world = new_sim_world(1);
  world.engine_error.reset();
  record_projectile_error(world, false, 12, EngineError{"trail projectile not resolved", 456});
  EXPECT_FALSE(world.engine_error);
  ASSERT_EQ(world.front.projectile_errors.size(), 1u);
  EXPECT_EQ(world.front.projectile_errors[0], (ProjectileError{12, EngineError{"trail projectile not resolved", 456}}));
  record_projectile_error(world, true, 13, EngineError{"first", 1});
  record_projectile_error(world, true, 14, EngineError{"second", 2});
  EXPECT_EQ(world.engine_error, (EngineError{"first", 1}));
  EXPECT_EQ(world.front.projectile_errors.size(), 1u);
}

constexpr std::int32_t kPassCells = 16;
const common::TagId kArrow{"arro"};

// A world with a flat 16 × 16 mesh and one loaded projectile definition.
SimWorld flight_world() {
  SimWorld world = new_sim_world(7);
  world.engine_error.reset();
  auto mesh = std::make_shared<TerrainMeshRecord>();
  mesh->columns = kPassCells;
  mesh->rows = kPassCells;
  mesh->cells.assign(kPassCells * kPassCells, TerrainMeshCell{});
  world.front.terrain_mesh_a = mesh;
  auto tag = std::make_shared<tag::ProjectileTag>();
  tag->tag_id = kArrow;
  world.engine.tag_tables.projectiles.insert_or_assign(kArrow, tag);
  return world;
}

ProjectileRecord& add_flying(SimWorld& world, std::uint16_t id, std::int32_t x, std::int32_t vx) {
  ProjectileRecord p;
  p.id = id;
  p.tag_id = kArrow;
  p.x = x;
  p.y = 4000;
  p.z = 2000;
  p.velocity = {vx, 0, 0};
  p.flight.lifetime = 50;
  world.front.projectile_list.records.push_back(p);
  record_list_add(world.front.projectile_list.ids, id);
  return world.front.projectile_list.records.back();
}

TEST(FlightPass, WithoutAMeshNothingMoves) {
  SimWorld world = flight_world();
  world.front.terrain_mesh_a.reset();
  add_flying(world, 0, 4000, 30);
  update_flight(world, 1);
  EXPECT_EQ(world.front.projectile_list.records[0].x, 4000);
}

TEST(FlightPass, StepsInIdOrderAndStampsCellChanges) {
  SimWorld world = flight_world();
  // Each crosses into the next cell this tick; its stamp tells when it was stepped.
  add_flying(world, 2, 5110, 10);
  add_flying(world, 0, 4600, 10);
  add_flying(world, 1, 4090, 10);
  add_flying(world, 3, 4000, 10);  // stays in its cell
  world.engine.object_id_counter = 0x50000;
  update_flight(world, 1);
  const auto& listed = world.front.projectile_list.records;
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[1].serial, 0x60000u);
  EXPECT_EQ(listed[2].serial, 0x70000u);
  EXPECT_EQ(listed[0].serial, 0x80000u);
  EXPECT_EQ(listed[3].serial, 0u);
  EXPECT_EQ(listed[3].x, 4010);
  EXPECT_EQ(world.engine.object_id_counter, 0x80000u);
}

TEST(FlightPass, ErrorsOfOrdinaryProjectilesAreListedCriticalOnesStopTheWorld) {
  for (const std::uint8_t critical : {0, 1}) {
    SimWorld world = flight_world();
    auto tag = std::make_shared<tag::ProjectileTag>();
    tag->tag_id = kArrow;
    tag->header_word = 0x2;  // homing
    world.engine.tag_tables.projectiles.insert_or_assign(kArrow, tag);
    ProjectileRecord& p = add_flying(world, 0, 4000, 10);
    p.flight.target_kind = kFlightTargetMonster;
    p.flight.target_id = 9;
    p.flight.critical = critical;
    p.body.model_handle = 44;
    update_flight(world, 7);
    const EngineError lost{"proj arro: homing target 9 position not found", 168};
    if (critical == 0) {
      EXPECT_TRUE(world.front.projectile_list.records.empty());
      EXPECT_EQ(world.front.projectile_errors, (std::vector<ProjectileError>{{7, lost}}));
      EXPECT_TRUE(world.retired_object_keys.contains(44));
      EXPECT_FALSE(world.engine_error);
    } else {
      EXPECT_EQ(world.front.projectile_list.records.size(), 1u);
      EXPECT_TRUE(world.front.projectile_errors.empty());
      EXPECT_EQ(world.engine_error, lost);
      // A critical projectile is no longer stepped once the world holds an error.
      const std::int32_t x = world.front.projectile_list.records[0].x;
      update_flight(world, 8);
      EXPECT_EQ(world.front.projectile_list.records[0].x, x);
    }
  }
}

TEST(FlightPass, UnknownDefinitionsLeavePlaySilently) {
  SimWorld world = flight_world();
  add_flying(world, 0, 4000, 10).tag_id = common::TagId("gone");
  update_flight(world, 1);
  EXPECT_TRUE(world.front.projectile_list.records.empty());
  EXPECT_TRUE(world.front.projectile_errors.empty());
  EXPECT_FALSE(world.engine_error);
}

TEST(FlightPass, RestingProjectilesBecomeItems) {
  SimWorld world = flight_world();
  auto tag = std::make_shared<tag::ProjectileTag>();
  tag->tag_id = kArrow;
  world.engine.tag_tables.projectiles.insert_or_assign(kArrow, tag);
  ProjectileRecord& p = add_flying(world, 0, 4000, 0);
  p.z = 1;
  p.velocity = {1, 0, -2};
  update_flight(world, 1);
  // Flag 0x100 is missing: it rebounds and lies at rest.
  ASSERT_EQ(world.front.projectile_list.records.size(), 1u);
  EXPECT_EQ(world.front.projectile_list.records[0].flight.shape_flags, kShapeRestBits);
  ASSERT_EQ(world.front.world_events.size(), 1u);
  EXPECT_EQ(world.front.world_events[0].kind(), 4);
}

// A stain of the step is the world's one stain: one draw at 241, the record and its event.
TEST(FlightStepContext, AStainIsTheWorldsMeshStain) {
  SimWorld by_step = flight_world();
  SimWorld by_world = flight_world();
  const WorldPoint point{700, 900, -40};
  const std::uint32_t before = by_step.rng_state;
  const auto trace = rng_trace_capture([&] {
    FlightStepContext context(by_step, 5, nullptr);
    context.add_stain(0x12345678, -3, point);
  });
  EXPECT_EQ(trace, (std::vector<RngTraceEntry>{{kStainSite, before}}));
  add_mesh_stain(by_world, 5, 0x12345678, -3, point);
  ASSERT_EQ(by_step.stains.size(), 1u);
  EXPECT_EQ(by_step.stains, by_world.stains);
  EXPECT_EQ(by_step.front.world_events, by_world.front.world_events);
  EXPECT_EQ(by_step.rng_state, by_world.rng_state);
  EXPECT_EQ(by_step.stains[0].stain_word, 0x12345678);
}

// The pass keeps the flight index aside; the step's first operation that reaches world code
// which may read it puts it back there, and the pass takes it back after the step.
TEST(FlightStepContext, LaunchesAndSplashesSettleThePendingIndex) {
  using Operation = void (*)(FlightStepContext&);
  const Operation operations[] = {
      [](FlightStepContext& c) {
        ProjectileRequest request;
        request.definition = common::TagId("none");
        EXPECT_EQ(c.launch_projectile(ProjectileRecord{}, request).error().site, 299u);
      },
      [](FlightStepContext& c) { EXPECT_EQ(c.media_splash(ProjectileRecord{}, 1).error().site, 238u); },
  };
  {
    SimWorld world = flight_world();
    FlightCollisionIndex pending;
    pending.ordered.resize(2);
    FlightStepContext context(world, 5, &pending);
    context.chance(1, 5);
    context.draw(7);
    context.world_mode_bits();
    context.monster_point_by_id(4);
    context.add_stain(0xFFFFFFFF, 3, WorldPoint{});
    EXPECT_EQ(pending.ordered.size(), 2u) << "draws, stains and lookups read no index";
  }
  for (std::size_t k = 0; k < std::size(operations); ++k) {
    SCOPED_TRACE(k);
    SimWorld world = flight_world();
    FlightCollisionIndex pending;
    pending.ordered.resize(2);
    pending.previous_valid = true;
    pending.stamps.stamp = 7;
    pending.stamps.large_keys[0x10000] = 3;
    pending.derived = std::vector<std::uint32_t>{1};
    {
      FlightStepContext context(world, 5, &pending);
      context.take_back_index();
      EXPECT_TRUE(world.flight_index.ordered.empty()) << "nothing to take back before an operation";
      operations[k](context);
      EXPECT_EQ(world.flight_index.ordered.size(), 2u);
      EXPECT_TRUE(world.flight_index.previous_valid);
      EXPECT_EQ(world.flight_index.stamps.stamp, 7u);
      EXPECT_EQ(world.flight_index.stamps.large_keys.size(), 1u);
      EXPECT_TRUE(world.flight_index.derived);
      operations[k](context);
      EXPECT_EQ(world.flight_index.ordered.size(), 2u) << "settled once";
      context.take_back_index();
      EXPECT_TRUE(world.flight_index.ordered.empty());
      EXPECT_EQ(pending.ordered.size(), 2u);
      operations[k](context);
    }
    EXPECT_EQ(pending.ordered.size(), 2u) << "the end of the context hands it back";
    EXPECT_EQ(pending.stamps.stamp, 7u);
    EXPECT_TRUE(pending.derived);
    EXPECT_TRUE(world.flight_index.ordered.empty());
    EXPECT_FALSE(world.flight_index.previous_valid);
  }
}

struct RestCase {
  const char* name;
  std::uint32_t flags;
  std::uint8_t attachment_state;
  std::uint8_t kind;
  std::uint32_t item_flags;
  std::int64_t link;
};

TEST(ProjectileToItem, AttachedRecordsRestAsKindSixItems) {
  const RestCase cases[] = {
      {"plain", 0x2, 0, 4, 0x112, 0},
      {"attached", 0x100002, 0, 6, 0x100512, -1},
      {"attachment gone", 0x100002, kAttachmentInactive, 4, 0x100112, 0},
  };
  for (const RestCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectileRecord p;
    p.x = 10;
    p.y = 20;
    p.z = 30;
    p.serial = 0x70000;
    p.tag_id = kArrow;
    p.flags = c.flags;
    p.body.model_handle = 55;
    p.flight.ownership = {4, 9, static_cast<std::uint16_t>(c.kind + 2), 256};
    const std::vector<Attachment> attachments = {Attachment{54, 0, 0, 0}, Attachment{55, 0, 0, c.attachment_state}};
    const std::optional<MapItem> item = projectile_to_item(p, attachments);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->owner_player, c.kind + 2) << "the owner's player stays with the item";
    EXPECT_EQ(item->body.kind, c.kind);
    EXPECT_EQ(item->flags, c.item_flags);
    EXPECT_EQ(item->attachment_link, c.link);
    EXPECT_EQ((std::array<std::int32_t, 3>{item->x, item->y, item->body.height}), (std::array<std::int32_t, 3>{10, 20, 30}));
    EXPECT_EQ(item->serial, 0x70000u);
    EXPECT_EQ(p.state, kProjectileInactive);
    EXPECT_EQ(projectile_to_item(p, attachments), std::nullopt) << "no object left to rest";
  }
}

TEST(FlightPass, FadeCountdownsEndInASpawnOrAnError) {
  for (const std::int32_t version : {1700, 1711}) {
    SimWorld world = flight_world();
    world.engine.gameplay_version = version;
    GroupRecord record;
    record.id = 3;
    record.countdown = 2;
    record.fading = 1;
    world.engine.group_records.records = {record};
    record.id = 4;
    record.countdown = 0;
    world.engine.group_records.records.push_back(record);
    update_flight(world, 1);
    EXPECT_EQ(world.engine.group_records.records[0].countdown, 1);
    EXPECT_FALSE(world.engine_error);
    update_flight(world, 2);
    EXPECT_EQ(world.engine.group_records.records[0].countdown, 0);
    EXPECT_EQ(world.engine.group_records.records[1].countdown, 0);  // never counts
    if (version == 1700) {
      EXPECT_EQ(world.engine_error, (EngineError{"the end of a fade record's countdown at gameplay 1700", 132}));
      EXPECT_EQ(world.engine.group_records.records[0].fading, 1);
    } else {
      EXPECT_FALSE(world.engine_error);
      EXPECT_EQ(world.engine.group_records.records[0].fading, 0);
    }
  }
}

// A fade record carrying a monster retires on its third animation step and lets the monster go:
// the carried bits and byte are cleared, and from gameplay 1710 on its height is set again from
// the ground. A record linked past the monster list, or to none, touches no monster.
TEST(FlightPass, ARetiredFadeRecordReleasesTheMonsterItCarried) {
  struct Case {
    std::int32_t version;
    std::int64_t link;
    bool released;
    bool height_set;
  };
  for (const Case& c : {Case{1709, 0, true, false}, Case{1710, 0, true, true}, Case{1852, -1, false, false},
                        Case{1852, 5, false, false}}) {
    SCOPED_TRACE(c.link);
    SCOPED_TRACE(c.version);
    SimWorld world = flight_world();
    fixtures::lay_flat_terrain(world, fixtures::FlatTerrain{kPassCells, 0, 40, true, false});
    world.engine.gameplay_version = c.version;
    world.engine.sequence_tables.insert_or_assign(common::TagId("col0"), SequenceTable{SequenceEntry{}});
    Monster carried;
    carried.id = 0x0101;
    carried.x = 1300;
    carried.y = 1700;
    carried.flags = 0xFFFFFFFFu;
    carried.carried = 1;
    carried.body.height = 77;
    world.engine.monsters.push_back(carried);
    world.engine.definitions.push_back(MonsterDefinition{});
    GroupRecord record;
    record.id = 3;
    record.link = c.link;
    record.body.collection_id = common::TagId("col0");
    record.body.sequence_index = 0;
    record.body.mode = 1;
    record.body.mode_period = 2;  // the shape's timer runs out on the third step
    world.engine.group_records.records = {record};
    record_list_add(world.engine.group_records.ids, record.id);

    update_flight(world, 1);
    update_flight(world, 2);
    ASSERT_EQ(world.engine.group_records.records.size(), 1u);
    EXPECT_EQ(world.engine.monsters[0].flags, 0xFFFFFFFFu) << "nothing happens before the record retires";
    update_flight(world, 3);
    ASSERT_FALSE(world.engine_error) << *world.engine_error;
    EXPECT_TRUE(world.engine.group_records.records.empty());
    const Monster& m = world.engine.monsters[0];
    EXPECT_EQ(m.flags, c.released ? 0xBDFFFFFFu : 0xFFFFFFFFu);
    EXPECT_EQ(m.carried, c.released ? 0 : 1);
    const std::int32_t ground = monster_media_depth_here(world.engine, 0, m.x, m.y).height;
    ASSERT_NE(ground, 77);
    EXPECT_EQ(m.body.height, c.height_set ? ground : 77);
  }
}

TEST(FlightPassErrors, StruckShapesPastTheIndexAreErrorsNeverReads) {
  FlightCollisionIndex index;
  index.ordered.resize(2);
  index.ordered[1].key = 5;
  ASSERT_TRUE(struck_flight_shape(index, 1));
  EXPECT_EQ(struck_flight_shape(index, 1)->key, 5u);
  EXPECT_EQ(struck_flight_shape(index, 2).error(),
            (EngineError{"update_flight: struck shape 2 past the 2 shapes of the flight index", 132}));
}

}  // namespace
}  // namespace tamarack::sim
