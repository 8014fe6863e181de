// A monster's death at load and the projectile release: the order of the steps and of the draws,
// where released projectiles start, the ammunition rules, the carried objects, every error, the
// removal of an object at rest and the statistics of a kill.

#include "tamarack/sim/engine_damage.hpp"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;
using fixtures::HookWorld;
using tamarack::testing::FieldTag;
using tamarack::testing::obje_fixture;
using tamarack::testing::proj_fixture;
namespace pf = tamarack::testing::proj_field;

constexpr TagId kReleasedAmmo("amm0");
constexpr TagId kReleasedOther("amm1");
constexpr TagId kLoadDeathGroup("dth1");
constexpr TagId kLoadSecondGroup("dth2");
constexpr TagId kReleasedObject("obj0");
constexpr TagId kReleasedKeyed("keyd");
constexpr std::uint32_t kReleasedHandle = 500;

// A 16 × 16 cell world with one monster (id 100, object 500) at (4000, 4000), height 100,
// showing sequence 0 of a collection whose key point is (10, 20, 30); its 'mons' tag is built
// by the test.
struct DeathLoadWorld {
  explicit DeathLoadWorld(const testing::MonsTagBuilder& mons = testing::MonsTagBuilder()) : h(1, mons) {
    Terrain& t = h.world.terrain.mut();
    t.width = 16;
    t.height = 16;
    t.cell_words.assign(256, 0);
    t.model_owners.assign(256, -1);
    h.world.terrain_flags.mut().assign(256, TerrainFlagEntry{0, 0});
    h.world.grid_width = 16;
    h.world.grid_height = 16;
    SequenceEntry entry;
    entry.views = 1;
    entry.frames = 2;
    entry.ticks_per_frame = 2;
    entry.period = 1;
    entry.key_values = {10, 20, 30};
    h.world.sequence_tables.insert_or_assign(kReleasedKeyed, SequenceTable{entry});
    Monster& m = h.monster(0);
    m.x = 4000;
    m.y = 4000;
    m.body.model_handle = kReleasedHandle;
    m.body.collection_id = kReleasedKeyed;
    m.body.sequence_index = 0;
    m.body.scale = 256;
    m.body.height = 100;
    define(kReleasedAmmo, proj_fixture("col0", "obj0"));
    define(kReleasedOther, proj_fixture("col0", "obj0"));
  }

  void define(TagId id, const FieldTag& proj) {
    auto decoded = tag::projectile_decode(id, proj.bytes());
    ASSERT_TRUE(decoded);
    TagTables& tables = h.world.tag_tables;
    tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(*decoded));
    const FieldTag obje = obje_fixture();
    auto object_tag = tag::object_tag_decode(kReleasedObject, obje.bytes());
    auto physics = tag::object_physics_decode(obje.bytes());
    ASSERT_TRUE(object_tag && physics);
    const ObjectDefinition object{*object_tag, *physics};
    tables.objects.insert_or_assign(kReleasedObject, std::make_shared<const ObjectDefinition>(object));
    tables.appearances.insert_or_assign(
        id, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(object, {4, 8, 12})));
  }

  void load_group(TagId id) {
    tag::ProjectileGroup group;
    group.tag_id = id;
    h.world.tag_tables.projectile_groups.insert_or_assign(id, std::make_shared<const tag::ProjectileGroup>(group));
  }

  EngineResult<ReleasedProjectile> spawn(const ProjectileSpawnRequest& request, TagId id = kReleasedAmmo) {
    EngineWorldHost host(h.world, h.rng());
    return spawn_released_projectile(host, request, id);
  }

  EngineResult<bool> release(std::uint32_t flags, std::optional<TagId> ammunition, std::int16_t count,
                             const ProjectileSpawnRequest& request, std::uint32_t mask = 0) {
    EngineWorldHost host(h.world, h.rng());
    return release_projectiles(host, flags, ammunition, count, request, mask);
  }

  EngineResult<void> die() { return start_monster_effects(h.world, 0, std::nullopt, h.rng()); }

  std::vector<TagId> launched_groups() const {
    std::vector<TagId> out;
    for (const ProjectileGroupLaunch& launch : h.world.group_launches) out.push_back(launch.group);
    return out;
  }

  HookWorld h;
};

ProjectileSpawnRequest released_request() {
  ProjectileSpawnRequest r;
  r.parent_object = kReleasedHandle;
  r.source_object = kReleasedHandle;
  r.point = WorldPoint{4000, 4000, 100};
  r.aim_length = 40;
  return r;
}

std::vector<std::uint32_t> released_sites(const std::vector<RngTraceEntry>& trace) {
  std::vector<std::uint32_t> out;
  for (const RngTraceEntry& e : trace) out.push_back(e.site);
  return out;
}

std::uint32_t released_draw(const RngTraceEntry& entry) { return rng_step(entry.state) >> 16; }

// The draws new_projectile makes for these definitions.
const std::vector<std::uint32_t> kReleasedCreationSites = {322, 318, 321};

TEST(SpawnReleasedProjectile, SpreadsAboutTheSourceWithItsDraws) {
  DeathLoadWorld w;
  EngineResult<ReleasedProjectile> made;
  const auto trace = rng_trace_capture([&] { made = w.spawn(released_request()); });
  ASSERT_TRUE(made) << made.error().reason;
  EXPECT_EQ(made->created_flags & 1u, 1u);
  std::vector<std::uint32_t> expected = {13, 17, 16};
  expected.insert(expected.end(), kReleasedCreationSites.begin(), kReleasedCreationSites.end());
  ASSERT_EQ(released_sites(trace), expected);
  const std::uint32_t d13 = released_draw(trace[0]);
  const std::uint32_t d17 = released_draw(trace[1]);
  const std::uint32_t d16 = released_draw(trace[2]);
  const std::int32_t x = 4000 + static_cast<std::int32_t>((d16 * 20) >> 16) - 10;
  const std::int32_t y = 4000 + static_cast<std::int32_t>((d17 * 20) >> 16) - 10;
  const std::int32_t z = 100 + 2 * 20 + static_cast<std::int32_t>((((d13 >> 9) | 0x80) * 10) >> 8);
  ASSERT_EQ(w.h.world.projectile_list.records.size(), 1u);
  const ProjectileRecord& p = w.h.world.projectile_list.records[0];
  EXPECT_EQ(p.x, x);
  EXPECT_EQ(p.y, y);
  EXPECT_EQ(p.z, z);
  EXPECT_EQ(p.flight.ownership[0], 0) << "a monster source gives its index";
  EXPECT_EQ(made->projectile_index, p.id);
}

TEST(SpawnReleasedProjectile, LocationAndSpreadDecideTheDraws) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool keyed;  // the source shows the sequence with a key point
    std::vector<std::uint32_t> sites;
  };
  const Case cases[] = {
      {"spread about the source", 0, true, {13, 17, 16}},
      {"location given", kSpawnLocationGiven, true, {13}},
      {"no spread", 0, false, {13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeathLoadWorld w;
    if (!c.keyed) w.h.monster(0).body.sequence_index = kNoSequenceIndex;
    ProjectileSpawnRequest request = released_request();
    request.flags = c.flags;
    request.point = WorldPoint{4100, 3900, 250};
    EngineResult<ReleasedProjectile> made;
    const auto trace = rng_trace_capture([&] { made = w.spawn(request); });
    ASSERT_TRUE(made) << made.error().reason;
    std::vector<std::uint32_t> expected = c.sites;
    expected.insert(expected.end(), kReleasedCreationSites.begin(), kReleasedCreationSites.end());
    EXPECT_EQ(released_sites(trace), expected);
    ASSERT_EQ(w.h.world.projectile_list.records.size(), 1u);
    const ProjectileRecord& p = w.h.world.projectile_list.records[0];
    if (c.flags == kSpawnLocationGiven) {
      EXPECT_EQ((std::array<std::int32_t, 3>{p.x, p.y, p.z}), (std::array<std::int32_t, 3>{4100, 3900, 250}));
    } else if (!c.keyed) {
      EXPECT_EQ(p.x, 4000);
      EXPECT_EQ(p.y, 4000);
      EXPECT_EQ(p.z, 100) << "no height offsets without a key point";
    }
  }
}

TEST(SpawnReleasedProjectile, VelocityPointsAwayFromTheRequestPoint) {
  DeathLoadWorld w;
  FieldTag ammo = proj_fixture("col0", "obj0");
  ammo.i16(pf::kSpeed, 256);
  w.define(kReleasedAmmo, ammo);
  w.h.monster(0).body.sequence_index = kNoSequenceIndex;
  ProjectileSpawnRequest request = released_request();
  request.point = WorldPoint{4000 - 300, 4000 + 400, 100};
  request.aim_length = 50;
  ASSERT_TRUE(w.spawn(request));
  ProjectileSpawnRequest given = released_request();
  given.flags = kSpawnVelocityGiven;
  given.direction = {7, -8, 9};
  ASSERT_TRUE(w.spawn(given));
  ASSERT_EQ(w.h.world.projectile_list.records.size(), 2u);
  // (300, -400, 0) of length 500 at speed 50 is (30, -40, 0); the record keeps the direction
  // scaled by the drawn speed, so compare signs and the ratio.
  const auto& computed = w.h.world.projectile_list.records[0].velocity;
  const auto& kept = w.h.world.projectile_list.records[1].velocity;
  EXPECT_GT(computed[0], 0);
  EXPECT_LT(computed[1], 0);
  EXPECT_EQ(computed[2], 0);
  EXPECT_LE(std::abs(computed[0] * 4 + computed[1] * 3), 8) << "along (3, -4)";
  EXPECT_GT(kept[0], 0);
  EXPECT_LT(kept[1], 0);
  EXPECT_GT(kept[2], 0);
}

TEST(SpawnReleasedProjectile, EachErrorText) {
  struct Case {
    const char* name;
    TagId projectile;
    std::uint32_t source;
    std::uint32_t flags;
    std::string message;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"not loaded", TagId("none"), kReleasedHandle, 0, "proj none not loaded", 14},
      {"source not modelled", kReleasedAmmo, 777, 0, "group source object 777 not modelled", 15},
      {"no global projectile", kReleasedAmmo, kReleasedHandle, kSpawnGlobalProjectile,
       "group flag 4: the global projectile indc not loaded", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeathLoadWorld w;
    ProjectileSpawnRequest request = released_request();
    request.source_object = c.source;
    request.flags = c.flags;
    EngineResult<ReleasedProjectile> made;
    const auto trace = rng_trace_capture([&] { made = w.spawn(request, c.projectile); });
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().reason, c.message);
    EXPECT_EQ(made.error().site, c.code);
    EXPECT_TRUE(w.h.world.projectile_list.records.empty());
    if (c.code != 11) {
      EXPECT_TRUE(trace.empty()) << "the lookups come before the first draw";
    }
  }
}

TEST(SpawnReleasedProjectile, TheGlobalProjectileReplacesPlainDefinitions) {
  DeathLoadWorld w;
  w.define(kGlobalProjectile, proj_fixture("col0", "obj0"));
  ProjectileSpawnRequest request = released_request();
  request.flags = kSpawnGlobalProjectile;
  ASSERT_TRUE(w.spawn(request));
  ASSERT_EQ(w.h.world.projectile_list.records.size(), 1u);
  EXPECT_EQ(w.h.world.projectile_list.records[0].tag_id, kGlobalProjectile);

  // A definition with 0x2000 or 0x100 keeps its own: the global projectile need not be loaded.
  for (const std::uint32_t flags : {0x2000u, 0x100u}) {
    SCOPED_TRACE(flags);
    DeathLoadWorld own;
    FieldTag ammo = proj_fixture("col0", "obj0");
    ammo.u32(pf::kFlags, flags);
    own.define(kReleasedAmmo, ammo);
    const auto made = own.spawn(request);
    ASSERT_TRUE(made) << made.error().reason;
    for (const ProjectileRecord& p : own.h.world.projectile_list.records) EXPECT_EQ(p.tag_id, kReleasedAmmo);
  }
}

TEST(SpawnReleasedProjectile, AStaggeredProjectileWaits) {
  DeathLoadWorld w;
  ProjectileSpawnRequest request = released_request();
  request.flags = kSpawnStagger;
  EngineResult<ReleasedProjectile> made;
  const auto trace = rng_trace_capture([&] { made = w.spawn(request); });
  ASSERT_TRUE(made);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().site, 12u);
  const ProjectileRecord& p = w.h.world.projectile_list.records.at(0);
  EXPECT_EQ(p.flight.delay, (released_draw(trace.back()) * 30) >> 16);
  EXPECT_EQ(p.state, 1);
}

TEST(ReleaseProjectiles, AmmunitionRules) {
  struct Case {
    const char* name;
    std::uint32_t definition_flags;
    std::int16_t projectile_class;
    std::uint32_t request_flags;
    bool ammunition;
    std::int16_t count;
    bool released;
    std::size_t made;
  };
  const Case cases[] = {
      {"no ammunition", 0, 0, 0, false, 3, false, 0},
      {"plain", 0, 0, 0, true, 2, true, 2},
      {"count 0 still releases", 0, 0, 0, true, 0, true, 0},
      {"negative count", 0, 0, 0, true, -1, true, 0},
      {"0x40000 with class 10", 0x40000, 10, kSpawnShapeClass, true, 2, false, 0},
      {"0x40000 without request flag 0x20", 0x40000, 8, 0, true, 2, false, 0},
      {"0x40000 with class 9 and 0x20", 0x40000, 9, kSpawnShapeClass, true, 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeathLoadWorld w;
    FieldTag ammo = proj_fixture("col0", "obj0");
    ammo.i16(pf::kShapeEvent, c.projectile_class);
    w.define(kReleasedAmmo, ammo);
    ProjectileSpawnRequest request = released_request();
    request.flags = c.request_flags;
    const auto released =
        w.release(c.definition_flags, c.ammunition ? std::optional<TagId>(kReleasedAmmo) : std::nullopt, c.count, request);
    ASSERT_TRUE(released) << released.error().reason;
    EXPECT_EQ(*released, c.released);
    EXPECT_EQ(w.h.world.projectile_list.records.size(), c.made);
  }
}

TEST(ReleaseProjectiles, FollowUpMarkerByMaskAndDefinition) {
  struct Case {
    std::uint32_t mask;
    bool names_follow_up;
    std::uint16_t marker;
  };
  for (const Case& c : {Case{1, true, 1}, Case{0, true, 0}, Case{1, false, 0}, Case{2, true, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.mask << " " << c.names_follow_up);
    DeathLoadWorld w;
    FieldTag ammo = proj_fixture("col0", "obj0");
    if (c.names_follow_up) ammo.ref(120, "amm1");
    w.define(kReleasedAmmo, ammo);
    const auto released = w.release(0, kReleasedAmmo, 1, released_request(), c.mask);
    ASSERT_TRUE(released) << released.error().reason;
    ASSERT_EQ(w.h.world.projectile_list.records.size(), 1u);
    EXPECT_EQ(w.h.world.projectile_list.records[0].flight.follow_up, c.marker);
  }
}

TEST(ReleaseProjectiles, AnErrorStopsTheRelease) {
  DeathLoadWorld w;
  ProjectileSpawnRequest request = released_request();
  request.flags = kSpawnGlobalProjectile;
  const auto released = w.release(0, kReleasedAmmo, 3, request);
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().site, 11u);
  EXPECT_TRUE(w.h.world.projectile_list.records.empty());
}

TEST(MonsterDeathRequest, FlagsByMode) {
  struct Case {
    std::uint8_t mode;
    std::uint32_t flags2;
    std::uint32_t expected;
  };
  for (const Case& c : {Case{13, 0, 0x14}, Case{13, 0x2000000, 0}, Case{11, 0, 0x10}, Case{11, 0x2000000, 0x10},
                        Case{1, 0, 0}}) {
    Monster m;
    m.motion_mode = c.mode;
    m.flags2 = c.flags2;
    m.x = 5;
    m.y = 6;
    m.body.height = 7;
    m.body.model_handle = 42;
    const ProjectileSpawnRequest r = monster_death_request(m, kLoadDeathGroup);
    EXPECT_EQ(r.flags, c.expected) << int{c.mode} << " " << c.flags2;
    EXPECT_EQ(r.group, kLoadDeathGroup);
    EXPECT_EQ(r.parent_object, 42u);
    EXPECT_EQ(r.source_object, 42u);
    EXPECT_EQ(r.point, (WorldPoint{5, 6, 7}));
    EXPECT_EQ(r.aim_length, 40);
    EXPECT_EQ(r.owner, kNoRequestIndex);
    EXPECT_EQ(r.direction, (std::array<std::int16_t, 3>{0, 0, 0}));
  }
}

TEST(StartMonsterEffects, TheTagLengthDecidesTheDeathGroups) {
  struct Case {
    std::size_t length;
    std::vector<TagId> groups;
  };
  for (const Case& c : {Case{407, {}}, Case{408, {kLoadDeathGroup}}, Case{423, {}}, Case{548, {kLoadDeathGroup}}}) {
    SCOPED_TRACE(c.length);
    testing::MonsTagBuilder mons;
    mons.tag(420, "dth2");
    if (c.length != 423) mons.tag(404, "dth1");
    DeathLoadWorld w(mons);
    w.load_group(kLoadDeathGroup);
    w.load_group(kLoadSecondGroup);
    w.h.world.definitions[0].raw.resize(c.length);
    ASSERT_TRUE(w.die());
    EXPECT_EQ(w.launched_groups(), c.groups);
    EXPECT_EQ(w.h.monster(0).id, 0) << "kill_monster ran";
  }
}

TEST(StartMonsterEffects, TheSecondGroupStandsInForTheFirst) {
  testing::MonsTagBuilder mons;
  mons.tag(420, "dth2");
  DeathLoadWorld w(mons);
  w.load_group(kLoadSecondGroup);
  ASSERT_TRUE(w.die());
  EXPECT_EQ(w.launched_groups(), (std::vector<TagId>{kLoadSecondGroup}));
}

TEST(StartMonsterEffects, AStonedMonsterAlsoSpawnsTheStoneGroup) {
  struct Case {
    std::uint32_t flags2;
    bool stone_loaded;
    std::vector<TagId> groups;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {0, true, {kLoadDeathGroup, kStoneDeathGroup}, 0x14},
      {0x2000000, true, {kLoadDeathGroup}, 0},
      {0, false, {kLoadDeathGroup}, 0x14},
  };
  for (const Case& c : cases) {
    testing::MonsTagBuilder mons;
    mons.tag(404, "dth1");
    DeathLoadWorld w(mons);
    w.load_group(kLoadDeathGroup);
    if (c.stone_loaded) w.load_group(kStoneDeathGroup);
    w.h.monster(0).motion_mode = 13;
    w.h.monster(0).flags2 = c.flags2;
    ASSERT_TRUE(w.die());
    EXPECT_EQ(w.launched_groups(), c.groups);
    for (const ProjectileGroupLaunch& launch : w.h.world.group_launches) EXPECT_EQ(launch.flags, c.flags);
  }
}

TEST(StartMonsterEffects, ConsumedObjectsFlyOffAsAmmunition) {
  testing::MonsTagBuilder mons;
  mons.tag(492, "amm0");
  DeathLoadWorld w(mons);
  attack_ai_state_mut(w.h.world, 0).consumed_count = 2;
  EngineResult<void> died;
  const auto trace = rng_trace_capture([&] { died = w.die(); });
  ASSERT_TRUE(died) << died.error().reason;
  std::vector<std::uint32_t> one = {13, 17, 16};
  one.insert(one.end(), kReleasedCreationSites.begin(), kReleasedCreationSites.end());
  const std::vector<std::uint32_t> sites = released_sites(trace);
  ASSERT_GE(sites.size(), 2 * one.size());
  EXPECT_EQ(std::vector<std::uint32_t>(sites.begin(), sites.begin() + 2 * one.size()),
            [&] {
              std::vector<std::uint32_t> two = one;
              two.insert(two.end(), one.begin(), one.end());
              return two;
            }());
  EXPECT_EQ(w.h.world.projectile_list.records.size(), 2u);
  EXPECT_EQ(w.h.world.attack_ai_records.at(0).consumed_count, 0);
}

TEST(StartMonsterEffects, AReleaseOfNothingStillResetsTheCount) {
  testing::MonsTagBuilder mons;
  mons.tag(492, "amm0");
  DeathLoadWorld w(mons);
  w.h.world.attack_ai_records.clear();
  ASSERT_TRUE(w.die());
  ASSERT_EQ(w.h.world.attack_ai_records.size(), 1u) << "the record is made for the reset";
  EXPECT_EQ(w.h.world.attack_ai_records[0].consumed_count, 0);

  DeathLoadWorld without;
  without.h.world.attack_ai_records.clear();
  ASSERT_TRUE(without.die());
  EXPECT_TRUE(without.h.world.attack_ai_records.empty()) << "no ammunition: nothing released, no record";
}

TEST(StartMonsterEffects, AShapeClassOnlyDefinitionKeepsItsCount) {
  testing::MonsTagBuilder mons;
  mons.tag(492, "amm0");
  DeathLoadWorld w(mons);
  FieldTag ammo = proj_fixture("col0", "obj0");
  ammo.i16(pf::kShapeEvent, 10);
  w.define(kReleasedAmmo, ammo);
  w.h.world.definitions[0].flags |= 0x40000;
  attack_ai_state_mut(w.h.world, 0).consumed_count = 3;
  ASSERT_TRUE(w.die());
  EXPECT_TRUE(w.h.world.projectile_list.records.empty());
  EXPECT_EQ(w.h.world.attack_ai_records.at(0).consumed_count, 3);
}

TEST(StartMonsterEffects, ErrorsStopTheLaterSteps) {
  struct Case {
    const char* name;
    std::string message;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"death group not loaded", "prgr dth1 not loaded", 158},
      {"ammunition not loaded", "proj amm9 not loaded", 14},
      {"carried object not at rest", "sub_50e950: 100 holds object 9, not a projectile at rest", 161},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MonsTagBuilder mons;
    if (c.code == 158) mons.tag(404, "dth1");
    if (c.code == 14) mons.tag(492, "amm9");
    DeathLoadWorld w(mons);
    AttackAiState& record = attack_ai_state_mut(w.h.world, 0);
    record.consumed_count = 1;
    record.inventory[0] = 9;
    record.inventory_count = 1;
    const auto died = w.die();
    ASSERT_FALSE(died);
    EXPECT_EQ(died.error().reason, c.message);
    EXPECT_EQ(died.error().site, c.code);
    EXPECT_EQ(w.h.monster(0).id, 100) << "kill_monster did not run";
    if (c.code == 14) {
      EXPECT_EQ(w.h.world.attack_ai_records[0].consumed_count, 1);
    }
  }
}

// Objects at rest that stay with the monster when let go (no carried-object rule takes them).
void released_rest_objects(DeathLoadWorld& w, std::initializer_list<std::uint32_t> ids) {
  for (const std::uint32_t id : ids) {
    MapItem item;
    item.body.model_handle = id;
    item.body.kind = kBodyHittableItem;
    item.tag_id = kReleasedAmmo;
    w.h.world.map_items.push_back(item);
  }
}

TEST(StartMonsterEffects, TheInventoryBelowItsCountThenTheObjectInHand) {
  DeathLoadWorld w;
  released_rest_objects(w, {5, 6});
  AttackAiState& record = attack_ai_state_mut(w.h.world, 0);
  // Slot 1 holds the object in hand and is skipped; slot 3 is past the count and is not read.
  record.inventory = {5, 6, -1, 77, -1, -1, -1, -1, -1};
  record.inventory_count = 3;
  record.object_in_hand = 6;
  ASSERT_TRUE(w.die());
  const AttackAiState& after = w.h.world.attack_ai_records.at(0);
  EXPECT_EQ(after.inventory[0], 5) << "an object that stays keeps its slot";
  EXPECT_EQ(after.object_in_hand, 6);
  EXPECT_EQ(w.h.monster(0).id, 0);

  DeathLoadWorld missing_hand;
  released_rest_objects(missing_hand, {5});
  AttackAiState& r2 = attack_ai_state_mut(missing_hand.h.world, 0);
  r2.inventory = {5, -1, -1, -1, -1, -1, -1, -1, -1};
  r2.inventory_count = 1;
  r2.object_in_hand = 8;  // not at rest: letting it go fails after the slots
  const auto died = missing_hand.die();
  ASSERT_FALSE(died);
  EXPECT_EQ(died.error().reason, "sub_50e950: 100 holds object 8, not a projectile at rest");
}

TEST(DeleteObject, RemovesTheFirstKeepingTheOrder) {
  DeathLoadWorld w;
  released_rest_objects(w, {3, 4, 3, 5});
  w.h.world.object_extras[4] = ObjectExtras{};
  w.h.world.object_extras[5] = ObjectExtras{};
  ASSERT_TRUE(delete_object(w.h.world, 4));
  std::vector<std::uint32_t> left;
  for (const MapItem& item : w.h.world.map_items) left.push_back(item.object_id());
  EXPECT_EQ(left, (std::vector<std::uint32_t>{3, 3, 5}));
  EXPECT_FALSE(w.h.world.object_extras.contains(4));
  EXPECT_TRUE(w.h.world.object_extras.contains(5));
  ASSERT_TRUE(delete_object(w.h.world, 3));
  EXPECT_EQ(w.h.world.map_items.size(), 2u);

  const auto missing = delete_object(w.h.world, 9);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().reason, "delete_object: object 9 isn't at rest");
  EXPECT_EQ(missing.error().site, 105u);
}

// Two statistics rows; the monster counts one unit in row 1.
void kill_counted_in_row_one(EngineWorld& world) {
  world.statistics.entries.assign(2, StatisticsEntry{});
  world.statistics.entries[1].units = 1;
  world.statistics.entries[1].units_alive = 1;
  world.statistics.monster_entries = {1};
}

TEST(RecordKillStatistics, ADeathOrAMoveToRowZero) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::int32_t version;
    std::int32_t row0_units;
    std::int32_t row1_alive;
    bool converted;
  };
  const Case cases[] = {
      {"a death", 0, 1850, 0, 0, false},
      {"neutral control, late", 0x10000000, 1721, 1, 0, true},
      {"neutral control, early", 0x10000000, 1720, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeathLoadWorld w;
    kill_counted_in_row_one(w.h.world);
    w.h.world.gameplay_version = c.version;
    w.h.monster(0).flags = c.flags;
    record_kill_statistics(w.h.world, 0, 12);
    EXPECT_EQ(w.h.world.statistics.entries[0].units, c.row0_units);
    EXPECT_EQ(w.h.world.statistics.entries[1].units_alive, c.row1_alive);
    EXPECT_EQ((w.h.monster(0).flags2 & 0x20000000) != 0, c.converted);
    EXPECT_EQ(w.h.world.statistics.monster_entries[0], c.flags != 0 ? 0 : 1);
  }
}

}  // namespace
}  // namespace tamarack::sim
