#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/projectile_detonation.hpp"
#include "tamarack/sim/stains.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;
using testing::FieldTag;

constexpr TagId kDefinition("det0");
constexpr TagId kDetonationGroup("grp0");
constexpr TagId kExpiry("exp0");
constexpr std::uint32_t kObjectId = 77;
constexpr std::size_t kStainWord = 10;
constexpr std::size_t kDudWord = 42;
constexpr std::size_t kLowerBoundWord = 48;
constexpr std::size_t kDamageType = 104;
constexpr std::size_t kDamageFlags = 106;
constexpr std::size_t kDamageDelta = 110;

// A definition that never is a dud, leaves no stain, does no damage and has no groups.
FieldTag quiet_tag(std::uint32_t flags = 0) {
  FieldTag t = testing::proj_fixture("", "");
  t.u32(testing::proj_field::kFlags, flags).i16(kStainWord, -1);
  return t;
}

struct DetonationWorld {
  SimWorld world = new_sim_world(7);
  ProjectileRecord record;

  explicit DetonationWorld(const FieldTag& definition) {
    world.engine_error.reset();
    set_definition(definition);
    auto empty_group = tag::projectile_group_decode(kDetonationGroup, testing::prgr_fixture({}).bytes());
    auto expiry_group = tag::projectile_group_decode(kExpiry, testing::prgr_fixture({}).bytes());
    EXPECT_TRUE(empty_group && expiry_group);
    world.engine.tag_tables.projectile_groups.insert_or_assign(
        kDetonationGroup, std::make_shared<const tag::ProjectileGroup>(*empty_group));
    world.engine.tag_tables.projectile_groups.insert_or_assign(
        kExpiry, std::make_shared<const tag::ProjectileGroup>(*expiry_group));
    record.id = 9;
    record.world_serial = 31;
    record.tag_id = kDefinition;
    record.body.model_handle = kObjectId;
    record.body.serial_word = 5;
    record.x = 1000;
    record.y = 2000;
    record.z = 40;
    record.serial = 0x30000;
    record.flight.extents = {0, 10, 30};
  }

  void set_definition(const FieldTag& definition) {
    auto decoded = tag::projectile_decode(kDefinition, definition.bytes());
    EXPECT_TRUE(decoded);
    world.engine.tag_tables.projectiles.insert_or_assign(kDefinition,
                                                         std::make_shared<const tag::ProjectileTag>(*decoded));
  }

  EngineResult<bool> detonate(std::uint8_t keep = 0, const DetonationStrike& strike = {}) {
    EngineResult<bool> out = false;
    trace = rng_trace_capture([&] { out = detonate_projectile(world, record, keep, strike, 12); });
    EXPECT_TRUE(world.detonation_stack.empty());
    EXPECT_TRUE(world.engine.flown_ids.ids.empty());
    EXPECT_FALSE(world.engine.flown_ids.counts.contains(record.id));
    EXPECT_EQ(world.damage_source.kind, kDamageSourceNone);
    return out;
  }

  std::vector<std::uint32_t> sites() const {
    std::vector<std::uint32_t> out;
    for (const RngTraceEntry& d : trace) out.push_back(d.site);
    return out;
  }

  template <typename Event>
  std::vector<Event> events() const {
    std::vector<Event> out;
    for (const WorldEvent& e : world.front.world_events) {
      if (const auto* data = std::get_if<Event>(&e.data)) out.push_back(*data);
    }
    return out;
  }

  std::vector<RngTraceEntry> trace;
};

TEST(ProjectileDetonation, AMissingDefinitionIsCode111) {
  DetonationWorld w(quiet_tag());
  w.record.tag_id = TagId("gone");
  const auto result = w.detonate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "proj gone not loaded");
  EXPECT_EQ(result.error().site, kDetonationDefinitionSite);
  EXPECT_TRUE(w.trace.empty());
}

TEST(ProjectileDetonation, AKeptRecordKeepsFlyingWithoutADraw) {
  DetonationWorld w(quiet_tag());
  w.record.flight.record_flags = 0x2;
  const auto result = w.detonate();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_TRUE(w.trace.empty());
  EXPECT_TRUE(w.world.front.world_events.empty());

  // A definition that hits its target at once, or a heavy one, detonates all the same.
  for (const std::uint32_t flags : {0x2000u, 0x8000u}) {
    DetonationWorld strikes(quiet_tag(flags));
    strikes.record.flight.record_flags = 0x2;
    ASSERT_TRUE(strikes.detonate());
    EXPECT_EQ(strikes.sites(), (std::vector<std::uint32_t>{kDudSite}));
    EXPECT_EQ(strikes.events<ProjectileDetonated>().size(), 1u);
  }
}

TEST(ProjectileDetonation, AnAlwaysDudStillDrawsAndSpawnsTheFollowUps) {
  FieldTag t = quiet_tag();
  t.u16(kDudWord, 0xFFFF).ref(96, "exp0").i16(kStainWord, 3);
  DetonationWorld w(t);
  const auto result = w.detonate(1);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
  EXPECT_EQ(w.sites(), (std::vector<std::uint32_t>{kDudSite}));
  EXPECT_EQ(w.record.flight.record_flags & 0x1, 0);
  EXPECT_TRUE(w.events<ProjectileDetonated>().empty());
  EXPECT_TRUE(w.world.stains.empty());
  const auto launched = w.events<ProjectileGroupLaunched>();
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].group, kExpiry);
  EXPECT_EQ(w.world.retired_object_keys.count(static_cast<std::int32_t>(kObjectId)), 1u);
}

TEST(ProjectileDetonation, ADudThresholdOfZeroAlwaysDetonates) {
  DetonationWorld w(quiet_tag());
  const auto result = w.detonate();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
  EXPECT_EQ(w.sites(), (std::vector<std::uint32_t>{kDudSite}));
  EXPECT_EQ(w.record.flight.record_flags & 0x1, 1);
  const auto detonated = w.events<ProjectileDetonated>();
  ASSERT_EQ(detonated.size(), 1u);
  EXPECT_EQ(detonated[0].projectile_id, 31u);
  EXPECT_EQ(detonated[0].definition, kDefinition);
  // Render space: x runs against world x, 128 units a world unit.
  EXPECT_EQ(detonated[0].position, (EventPoint{-1000 * 128, 40 * 128, 2000 * 128}));
  EXPECT_EQ(w.world.retired_object_keys.count(static_cast<std::int32_t>(kObjectId)), 1u);
}

TEST(ProjectileDetonation, AStainIsLeftOnlyNearTheGround) {
  struct Case {
    std::int16_t stain;
    std::int16_t clearance;
    std::uint16_t record_flags;
    bool stained;
  };
  for (const Case c : {Case{3, 1535, 0, true}, Case{3, 1536, 0, false}, Case{3, -20, 0, true},
                       Case{-1, 0, 0, false}, Case{3, 0, 0x2, false}}) {
    FieldTag t = quiet_tag(0x2000);
    t.i16(kStainWord, c.stain).ref(4, "stn0");
    DetonationWorld w(t);
    w.record.flight.clearance = c.clearance;
    w.record.flight.record_flags = c.record_flags;
    ASSERT_TRUE(w.detonate());
    ASSERT_EQ(w.world.stains.size(), c.stained ? 1u : 0u) << c.clearance;
    if (!c.stained) continue;
    EXPECT_EQ(w.sites(), (std::vector<std::uint32_t>{kDudSite, kStainSite}));
    EXPECT_EQ(w.world.stains[0].stain_word, static_cast<std::int32_t>(TagId("stn0").be()));
    EXPECT_EQ(w.world.stains[0].stain_type, 3);
    EXPECT_EQ(w.world.stains[0].x, 1000);
  }
}

TEST(ProjectileDetonation, KeepingFlyingClearsTheDetonatedFlag) {
  DetonationWorld w(quiet_tag());
  const auto result = w.detonate(1);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(w.record.flight.record_flags & 0x1, 0);
  EXPECT_TRUE(w.world.retired_object_keys.empty());
}

TEST(ProjectileDetonation, StruckTargetsThatCannotBeFoundAreErrors) {
  struct Case {
    DetonationStrike strike;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{true, 0, 0, DetonationHit{3, 55}}, "object 55 of kind 3 is gone"},
      {{true, 0, 0, DetonationHit{4, 56}}, "object 56 of kind 4 is gone"},
      {{true, 0, 0, DetonationHit{6, 57}}, "object 57 of kind 6 is gone"},
      {{true, 0, 0, DetonationHit{1, 58}}, "object 58"},
      {{true, 0, 0, DetonationHit{7, 59}}, "cause_damage on a projectile object (accelerate_projectile)"},
      {{true, 0, 0, std::nullopt}, "cause_damage on a projectile object (accelerate_projectile)"},
  };
  for (const Case& c : cases) {
    FieldTag t = quiet_tag();
    t.u16(kDamageType, 0).u16(kDamageFlags, 0);
    DetonationWorld w(t);
    const auto result = w.detonate(0, c.strike);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reason, c.reason);
    EXPECT_EQ(result.error().site, kDetonationTargetSite);
    EXPECT_TRUE(w.events<ProjectileDetonated>().empty());
  }
}

TEST(ProjectileDetonation, AUnitShapeHitDrawsOnceUnusedWhenTheDamageVaries) {
  for (const std::int16_t delta : {0, 5}) {
    FieldTag t = quiet_tag();
    t.u16(kDamageType, 0).u16(kDamageFlags, 0).i16(kDamageDelta, delta);
    DetonationWorld w(t);
    const auto result = w.detonate(0, DetonationStrike{true, 0, 0, DetonationHit{5, 60}});
    ASSERT_TRUE(result) << result.error();
    const std::vector<std::uint32_t> expected =
        delta > 0 ? std::vector<std::uint32_t>{kDudSite, kDirectDamageSite} : std::vector<std::uint32_t>{kDudSite};
    EXPECT_EQ(w.sites(), expected);
    EXPECT_EQ(w.events<ProjectileDetonated>().size(), 1u);
  }
}

TEST(ProjectileDetonation, AUnitStruckThroughTheEngineIsReportedByItsNewId) {
  FieldTag t = quiet_tag();
  // The hit only rolls (flag 0x0100): what matters here is the id the detonation reports.
  t.u16(kDamageType, 0).u16(kDamageFlags, 0x0100);
  DetonationWorld w(t);
  w.world.engine.pending_commands = MapActions{};
  Monster unit;
  unit.id = 0x0104;
  w.world.engine.monsters.push_back(unit);
  w.world.engine.id_reassignments.push_back(IdReassignment{0x0104, 0x0204});
  w.record.flight.critical = 1;
  const auto result = w.detonate(0, DetonationStrike{true, 1, 0x0104, std::nullopt});
  ASSERT_TRUE(result) << result.error();
  const auto detonated = w.events<ProjectileDetonated>();
  ASSERT_EQ(detonated.size(), 1u);
  EXPECT_EQ(detonated[0].hit_unit, 0x0204u);
}

TEST(ProjectileDetonation, AStruckUnitTakesTheEngineHitWhenCriticalOrNested) {
  // Neither model slot is filled: the engine hit answers "no engine model", while the area route
  // (the unit is out of the blast's reach) detonates quietly.
  struct Case {
    std::uint8_t critical;
    std::uint8_t nested;
    std::uint32_t kind;
    bool engine_hit;
  };
  const std::vector<Case> cases = {
      {0, 0, 1, false}, {1, 0, 1, true},  {0, 1, 1, true},  {1, 1, 1, true},
      {2, 0, 1, false}, {1, 1, 2, false}, {0, 1, 3, true},  {2, 2, 3, false},
  };
  for (const Case& c : cases) {
    FieldTag t = quiet_tag();
    t.u16(kDamageType, 0).u16(kDamageFlags, 0x0100);
    DetonationWorld w(t);
    Monster unit;
    unit.id = 0x0104;
    unit.x = 90000;
    unit.y = 90000;
    w.world.engine.monsters.push_back(unit);
    w.record.flight.critical = c.critical;
    w.world.nested_run = c.nested;
    const auto result = w.detonate(0, DetonationStrike{true, c.kind, 0x0104, std::nullopt});
    const std::string name = std::to_string(c.critical) + " " + std::to_string(c.nested) + " " + std::to_string(c.kind);
    if (c.engine_hit) {
      ASSERT_FALSE(result) << name;
      EXPECT_EQ(result.error(), (EngineError{"no engine model", 48})) << name;
    } else {
      ASSERT_TRUE(result) << name << ": " << result.error();
      EXPECT_EQ(w.events<ProjectileDetonated>().size(), 1u) << name;
    }
  }
}

TEST(ProjectileDetonation, TheGroupStartsAtTheRecordOrThePush) {
  struct Case {
    std::uint16_t record_flags;
    bool pushed;
    std::uint32_t mode;
    WorldPoint point;
  };
  for (const Case c : {Case{0, false, 0, {1000, 2000, 60}}, Case{0x4, false, 4, {1000, 2000, 60}},
                       Case{0, true, 0, {1100, 2100, 300}}}) {
    FieldTag t = quiet_tag();
    t.ref(16, "grp0").i16(kLowerBoundWord, 50);
    DetonationWorld w(t);
    w.record.flight.record_flags = c.record_flags;
    if (c.pushed) w.world.push_context = PushContext{1, WorldPoint{1100, 2100, 300}, 90};
    ASSERT_TRUE(w.detonate());
    EXPECT_EQ(w.world.push_context.active, 0u);
    const auto launched = w.events<ProjectileGroupLaunched>();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].group, kDetonationGroup);
    EXPECT_EQ(launched[0].flags, c.mode);
    EXPECT_EQ(launched[0].point, (EventPoint{c.point.x, c.point.y, c.point.z}));
    const auto detonated = w.events<ProjectileDetonated>();
    ASSERT_EQ(detonated.size(), 1u);
    EXPECT_EQ(detonated[0].group, kDetonationGroup);
  }
}

TEST(ProjectileDetonation, AGroupWithoutAnObjectIsCode112WithoutAnEvent) {
  FieldTag t = quiet_tag();
  t.ref(16, "grp0");
  DetonationWorld w(t);
  w.record.state = kProjectileInactive;
  const auto result = w.detonate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "detonation group without an object");
  EXPECT_EQ(result.error().site, kDetonationGroupSite);
  EXPECT_TRUE(w.world.front.world_events.empty());
}

TEST(ProjectileDetonation, TheOwnersChargeIsUsedUpAndACarrierLetGo) {
  FieldTag t = quiet_tag(0x8000000 | 0x400000);
  t.u16(kDamageType, 0).u16(kDamageFlags, 0x400 | 0x1000);
  DetonationWorld w(t);
  w.world.engine.gameplay_version = 1709;
  Monster owner;
  owner.id = 0x0101;
  owner.flags = 0xFFFFFFFF;
  owner.carried = 1;
  owner.body.height = 123;
  w.world.engine.monsters.push_back(owner);
  MonsterDefinition definition;
  definition.raw.assign(548, 0);
  w.world.engine.definitions.push_back(definition);
  attack_ai_state_mut(w.world.engine, 0).charge = 5;
  w.record.flight.ownership[0] = 0;
  ASSERT_TRUE(w.detonate());
  EXPECT_EQ(attack_ai_record(w.world.engine, 0)->charge, 0);
  const Monster& after = w.world.engine.monsters[0];
  EXPECT_EQ(after.flags, 0xBDFFFFFFu);
  EXPECT_EQ(after.carried, 0);
  EXPECT_EQ(after.body.height, 123);
}

TEST(ProjectileDetonation, FollowUpsStopAtTheDepthLimitUntilTheOutermostCallEnds) {
  FieldTag t = quiet_tag();
  t.ref(96, "exp0");
  DetonationWorld w(t);
  w.world.followup_depth = kFollowupDepthLimit;
  ASSERT_TRUE(spawn_projectile_followups(w.world, w.record, 3));
  EXPECT_EQ(w.world.followup_overflow, 1);
  EXPECT_TRUE(w.events<ProjectileGroupLaunched>().empty());

  // Below the limit the byte still holds back the chain; the outermost call clears it.
  w.world.followup_depth = 3;
  ASSERT_TRUE(spawn_projectile_followups(w.world, w.record, 3));
  EXPECT_EQ(w.world.followup_overflow, 1);
  EXPECT_TRUE(w.events<ProjectileGroupLaunched>().empty());
  w.world.followup_depth = 0;
  ASSERT_TRUE(spawn_projectile_followups(w.world, w.record, 3));
  EXPECT_EQ(w.world.followup_overflow, 0);
  EXPECT_TRUE(w.events<ProjectileGroupLaunched>().empty());
  ASSERT_TRUE(spawn_projectile_followups(w.world, w.record, 3));
  EXPECT_EQ(w.events<ProjectileGroupLaunched>().size(), 1u);
  EXPECT_EQ(w.world.followup_depth, 0);
}

TEST(ProjectileDetonation, FollowUpErrorsNameTheirCodes) {
  DetonationWorld missing(quiet_tag());
  missing.record.tag_id = TagId("gone");
  auto result = spawn_projectile_followups(missing.world, missing.record, 3);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "proj gone not loaded");
  EXPECT_EQ(result.error().site, kFollowupDefinitionSite);

  FieldTag t = quiet_tag();
  t.ref(92, "nope");
  DetonationWorld projectile(t);
  result = spawn_projectile_followups(projectile.world, projectile.record, 3);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "proj nope (or its obje) not loaded");
  EXPECT_EQ(projectile.world.followup_depth, 0);
  EXPECT_EQ(projectile.world.followup_overflow, 0);
}

TEST(ProjectileDetonation, TheFollowUpUnitComesFromGameplay1601On) {
  for (const std::int32_t version : {1600, 1601}) {
    FieldTag t = quiet_tag();
    t.ref(144, "unt0");
    DetonationWorld w(t);
    w.world.engine.gameplay_version = version;
    w.record.flight.ownership[2] = 1;
    w.world.engine.colour_owner_cache.insert_or_assign({TagId("unt0"), std::int16_t{1}}, ColourOwner{});
    const auto result = spawn_projectile_followups(w.world, w.record, 3);
    if (version == 1600) {
      EXPECT_TRUE(result);
      continue;
    }
    // Without the map's tags the engine refuses to make the unit: it was asked to.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().site, kSpawnWithoutMapDataSite);
    EXPECT_TRUE(w.world.engine.flown_ids.ids.empty());
    EXPECT_TRUE(w.world.engine.projectile_list.records.empty());
  }
  // An owner player of none makes no unit.
  FieldTag t = quiet_tag();
  t.ref(144, "unt0");
  DetonationWorld w(t);
  EXPECT_TRUE(spawn_projectile_followups(w.world, w.record, 3));
}

}  // namespace
}  // namespace tamarack::sim
