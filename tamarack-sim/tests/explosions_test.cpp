#include "tamarack/sim/explosions.hpp"

#include <gtest/gtest.h>

#include "explosion_fixture.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/unit_hit_points.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using fixtures::add_scenery;
using fixtures::add_unit;
using fixtures::damage_of;
using fixtures::explosion_world;

const common::TagId kBlast("blst");
const common::TagId kWarrior("warr");
const common::TagId kHitGroup("hitg");
const common::TagId kFireGroup("fire");

std::vector<UnitDamaged> damaged_events(const SimWorld& world) {
  std::vector<UnitDamaged> out;
  for (const WorldEvent& e : world.front.world_events) {
    if (const auto* d = std::get_if<UnitDamaged>(&e.data)) out.push_back(*d);
  }
  return out;
}

std::vector<std::uint32_t> damaged_units(const SimWorld& world) {
  std::vector<std::uint32_t> out;
  for (const UnitDamaged& d : damaged_events(world)) out.push_back(d.unit_id);
  return out;
}

std::optional<std::uint16_t> kill_code(const SimWorld& world) {
  for (const WorldEvent& e : world.front.world_events) {
    if (const auto* k = std::get_if<UnitKilled>(&e.data)) return k->animation_code;
  }
  return std::nullopt;
}

GroupReport direct_hit(SimWorld& world, const DamageDefinition& definition, std::uint32_t unit) {
  return apply_explosion_damage(world, 5, kBlast, definition, 99, kDirectVictimUnit, unit, WorldPoint{0, 0, 0});
}

TEST(DirectHit, ALethalHitKillsWithPlainDrawsAndReportsNothing) {
  SimWorld world = explosion_world();
  add_unit(world, 11, 100, 100, 25);
  world.unit_classes[kWarrior] = UnitClassRecord{};
  const std::uint32_t state = world.rng_state;
  std::vector<RngTraceEntry> trace;
  GroupReport report;
  // Type 5 with a spread: one draw for the damage and one discarded, neither counted nor traced.
  trace = rng_trace_capture([&] { report = direct_hit(world, damage_of(5, 0, 30, 1, 0), 11); });
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(world.rng_state, rng_step(rng_step(state)));
  EXPECT_EQ(world.draw_total, 0u);
  EXPECT_EQ(report.presence, kNoGroupReport);
  ASSERT_EQ(world.front.world_events.size(), 2u);
  EXPECT_EQ(world.front.world_events[0],
            (WorldEvent{5, UnitDamaged{11, 99, kBlast, 5, 30, 25, 0, true}}));
  EXPECT_EQ(world.front.world_events[1].data.index(), WorldEventData(UnitKilled{}).index());
  EXPECT_FALSE(world.monster_extras.contains(11));
}

TEST(DirectHit, ASurvivedHitReactsAndAnswersTheClassHitGroup) {
  SimWorld world = explosion_world();
  add_unit(world, 11, 100, 100, 25);
  UnitClassRecord cls;
  cls.hit_group = kHitGroup;
  world.unit_classes[kWarrior] = cls;
  const GroupReport report = direct_hit(world, damage_of(0, 0, 24, 0, 0), 11);
  EXPECT_EQ(report, (GroupReport{1, kHitGroup}));
  ASSERT_EQ(world.front.world_events.size(), 2u);
  EXPECT_EQ(world.front.world_events[0], (WorldEvent{5, UnitDamaged{11, 99, kBlast, 0, 24, 25, 1, false}}));
  EXPECT_EQ(world.front.world_events[1], (WorldEvent{5, HitReaction{11}}));
  EXPECT_EQ(world.monster_extras.find(11)->vitality, kFixed16One);

  // Without a class record the answer is presence 0; a dead unit is no direct victim.
  world.unit_classes.clear();
  EXPECT_EQ(direct_hit(world, damage_of(0, 0, 0, 0, 0), 11), GroupReport{});
  world.monster_extras.find(11)->engagement_state = kLifeStateDead;
  EXPECT_EQ(direct_hit(world, damage_of(0, 0, 5, 0, 0), 11).presence, kNoGroupReport);
}

TEST(DirectHit, DeathAnimationByTypeClassAndRatio) {
  struct Case {
    std::uint16_t type;
    std::int16_t damage;
    std::uint16_t threshold;
    bool fire_group;
    std::uint16_t code;
  };
  // 100 hit points: damage 100 is ratio 65536 → 0 in 16 bits, 150 is above the maximum (0xFFFF).
  const Case cases[] = {{9, 100, 0, true, kDeathFire},      {9, 100, 0xFFFF, false, kDeathOrdinary},
                        {0, 100, 0xFFFF, false, kDeathViolent}, {8, 100, 0xFFFF, true, kDeathViolent},
                        {4, 150, 0xFFFE, false, kDeathViolent}, {4, 150, 0xFFFF, false, kDeathOrdinary},
                        {4, 100, 0, false, kDeathOrdinary}};
  for (const Case& c : cases) {
    SimWorld world = explosion_world();
    add_unit(world, 11, 100, 100);
    UnitClassRecord cls;
    cls.hit_reaction_threshold = c.threshold;
    if (c.fire_group) cls.fire_death_group = kFireGroup;
    world.unit_classes[kWarrior] = cls;
    direct_hit(world, damage_of(c.type, 0, c.damage, 0, 0), 11);
    EXPECT_EQ(kill_code(world), c.code) << "type " << c.type << " damage " << c.damage;
  }
}

TEST(ApplyExplosionDamage, APointIsNeededForAreaAndExpandingDamage) {
  SimWorld world = explosion_world();
  EXPECT_EQ(apply_explosion_damage(world, 7, kBlast, damage_of(0, kDamageArea, 1, 0, 10), 0, 0, 0, std::nullopt),
            (GroupReport{kNoGroupReport, {}}));
  apply_explosion_damage(world, 8, kBlast, damage_of(0, kDamageExpanding, 1, 0, 10), 0, 0, 0, std::nullopt);
  ASSERT_EQ(world.front.projectile_errors.size(), 2u);
  EXPECT_EQ(world.front.projectile_errors[0], (ProjectileError{7, EngineError{"area point not modelled", 90}}));
  EXPECT_EQ(world.front.projectile_errors[1], (ProjectileError{8, EngineError{"explosion point not modelled", 91}}));
  EXPECT_FALSE(world.engine_error);
}

// Area damage of units around (2304, 2304), the middle of cell (4, 4).
EngineResult<GroupReport> blast(SimWorld& world, const DamageDefinition& definition) {
  return area_damage(world, 3, kBlast, definition, 99, WorldPoint{2304, 2304, 0});
}

TEST(AreaDamage, TheRadiusIsDrawnOnlyWithASpreadAndClampedTo4096) {
  SimWorld world = explosion_world();
  world.engine.grid_width = 40;
  world.engine.grid_height = 40;
  add_unit(world, 1, 2304 + 4095, 2304);
  add_unit(world, 2, 2304, 2304 + 4096);
  ASSERT_TRUE(blast(world, damage_of(0, 0, 10, 0, 5000)));
  EXPECT_EQ(world.draw_counts.count(kAreaRadiusSite), 0u);
  EXPECT_EQ(damaged_units(world), std::vector<std::uint32_t>{1});
  ASSERT_TRUE(blast(world, damage_of(0, 0, 10, 0, 100, 20)));
  EXPECT_EQ(world.draw_counts.count(kAreaRadiusSite), 1u);
  // A negative radius is none.
  world.front.world_events.clear();
  ASSERT_TRUE(blast(world, damage_of(0, 0, 10, 0, 0x8000)));
  EXPECT_TRUE(world.front.world_events.empty());
}

TEST(AreaDamage, FalloffScalesTheDamageByDistance) {
  SimWorld world = explosion_world();
  add_unit(world, 1, 2304, 2304);
  add_unit(world, 2, 2304 + 400, 2304);
  add_unit(world, 3, 2304, 2304 + 300, 100, 5);
  add_unit(world, 4, 2304, 2304 + 1000);
  ASSERT_TRUE(blast(world, damage_of(0, 0, 40, 0, 800)));
  const auto events = damaged_events(world);
  ASSERT_EQ(events.size(), 3u);
  // Row 4 (units 1 then 2, by stamp and gathering order), then row 5.
  EXPECT_EQ(events[0].unit_id, 1u);
  EXPECT_EQ(events[0].amount, 40);
  EXPECT_EQ(events[1].unit_id, 2u);
  EXPECT_EQ(events[1].amount, (explosion_falloff(400, 800) * 40) >> 8);
  EXPECT_EQ(events[2].unit_id, 3u);
  EXPECT_EQ(events[2].amount, (explosion_falloff(300, 800) * 40) >> 8);
  EXPECT_EQ(explosion_falloff(400, 800), 160);
  EXPECT_EQ(explosion_falloff(0, 800), 256);
  EXPECT_EQ(explosion_falloff(1000, 100), 0);
  EXPECT_EQ(explosion_falloff(5, 0), 256);
}

TEST(AreaDamage, TheMapsLastColumnIsLeftOutAndItsLastRowTaken) {
  SimWorld world = explosion_world();
  // From (7780, 7780) in cell (15, 15) of the 16 × 16 map: columns 13 and 14, rows 13 to 15.
  add_unit(world, 1, 7780, 7780);
  add_unit(world, 2, 7480, 7780);
  add_unit(world, 3, 7480, 7480);
  ASSERT_TRUE(area_damage(world, 3, kBlast, damage_of(0, 0, 10, 0, 700), 99, WorldPoint{7780, 7780, 0}));
  EXPECT_EQ(damaged_units(world), (std::vector<std::uint32_t>{3, 2}));
}

TEST(AreaDamage, TypeTenReachesOnlyUnits) {
  SimWorld world = explosion_world();
  add_unit(world, 1, 2304, 2304);
  add_scenery(world, 2304, 2304);
  ASSERT_TRUE(blast(world, damage_of(10, 0, 10, 5, 600)));
  EXPECT_EQ(world.draw_counts.count(kAreaHitSite), 1u);
  ASSERT_TRUE(blast(world, damage_of(4, 0, 10, 5, 600)));
  EXPECT_EQ(world.draw_counts.count(kAreaHitSite), 3u);
}

TEST(AreaDamage, ASparedAttackerAndExcludedTargetsAreSkipped) {
  SimWorld world = explosion_world();
  add_unit(world, 99, 2304, 2304);
  add_unit(world, 2, 2304, 2304);
  world.engine.monsters[1].body.object_flags = 0x8000;
  add_unit(world, 3, 2304, 2304);
  ASSERT_TRUE(blast(world, damage_of(0, kDamageSparesAttacker, 10, 0, 600)));
  EXPECT_EQ(damaged_units(world), std::vector<std::uint32_t>{3});
}

TEST(AreaDamage, ADeadUnitInReachStopsTheArea) {
  SimWorld world = explosion_world();
  add_unit(world, 1, 2304, 2304, 100, 9);
  add_unit(world, 2, 2304, 2304, 100, 5);
  add_unit(world, 3, 2304, 2304, 100, 1);
  world.monster_extras.find(2)->vitality = 0;
  const EngineResult<GroupReport> result = blast(world, damage_of(0, 0, 10, 0, 600));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (EngineError{"area damage on monster 2 while it is being killed", 89}));
  EXPECT_EQ(damaged_units(world), std::vector<std::uint32_t>{1});
  EXPECT_EQ(world.area_damage_depth, 0);

  // Through apply_explosion_damage the error becomes the world's.
  world.front.world_events.clear();
  apply_explosion_damage(world, 3, kBlast, damage_of(0, kDamageArea, 10, 0, 600), 99, 0, 0, WorldPoint{2304, 2304, 0});
  EXPECT_EQ(world.engine_error, (EngineError{"area damage on monster 2 while it is being killed", 89}));
}

TEST(AreaDamage, AConvertedObjectRestartsItsCellWithOlderTargetsOnly) {
  SimWorld world = explosion_world();
  add_unit(world, 1, 2304, 2304, 100, 300);
  add_unit(world, 2, 2304, 2304, 100, 200);
  add_unit(world, 3, 2304, 2304, 100, 100);
  // As if hitting unit 2 had made a projectile of it with stamp 250.
  world.converted_objects = {ConvertedObject{1002, 250}};
  world.area_damage_depth = 0;
  ASSERT_TRUE(blast(world, damage_of(0, 0, 10, 0, 600)));
  EXPECT_EQ(damaged_units(world), (std::vector<std::uint32_t>{1, 2, 2, 3}));
  EXPECT_TRUE(world.converted_objects.empty());
  EXPECT_EQ(world.area_damage_depth, 0);
}

TEST(AreaDamage, TheSourceIsTakenOutAndNestingKeepsTheConvertedList) {
  SimWorld world = explosion_world();
  world.damage_source.kind = kDamageSourceEnvironment;
  world.area_damage_depth = 1;
  world.converted_objects = {ConvertedObject{5, 1}};
  ASSERT_TRUE(blast(world, damage_of(0, 0, 10, 0, 600)));
  EXPECT_EQ(world.damage_source, DamageSource{});
  EXPECT_EQ(world.converted_objects.size(), 1u);
  EXPECT_EQ(world.area_damage_depth, 1);
}

TargetRef unit_target(std::uint32_t id) { return TargetRef{kTargetUnit, id, 0, 0, 0, 0, 0, 0, 0, 0, 0, kTargetClassUnit}; }

DamageRequest request_with(const DamageDefinition& definition, std::uint16_t kind) {
  DamageRequest request;
  request.source.kind = kind;
  request.definition = definition;
  request.definition_id = kBlast;
  request.site = kExpandingHitSite;
  return request;
}

TEST(DamageTarget, TheChargeRatioCountsFromGameplay1301) {
  for (const std::int32_t version : {1300, 1301}) {
    SimWorld world = explosion_world();
    world.engine.gameplay_version = version;
    add_unit(world, 7, 0, 0);
    world.engine.monsters.clear();  // no engine monster: the unit keeps its own hit points
    DamageRequest request = request_with(damage_of(0, 0, 20, 0, 0), kDamageSourceEnvironment);
    request.source.charge_ratio = 1.5f;
    ASSERT_TRUE(damage_target(world, 1, unit_target(7), request));
    ASSERT_EQ(damaged_events(world).size(), 1u);
    EXPECT_EQ(damaged_events(world)[0].amount, version == 1300 ? 20 : 30);
  }
}

TEST(DamageTarget, SpeedScaleFalloffAndTheTracedDraws) {
  SimWorld world = explosion_world();
  add_unit(world, 7, 0, 0);
  world.engine.monsters.clear();
  DamageRequest request = request_with(damage_of(3, kDamageBySpeed, 20, 4, 0), kDamageSourceEnvironment);
  request.source.velocity = {30, 40, 0};  // speed 50
  request.falloff = 128;
  const auto trace = rng_trace_capture([&] { ASSERT_TRUE(damage_target(world, 1, unit_target(7), request)); });
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].site, kExpandingHitSite);
  EXPECT_EQ(trace[1].site, kTypeExtraDrawSite);
  const std::int32_t damage = 20 + ((4 * (rng_step(trace[0].state) >> 16)) >> 16);
  EXPECT_EQ(damaged_events(world)[0].amount, ((50 * 128 >> 8) * damage) >> 8);
}

TEST(DamageTarget, ScalingBySpeedNeedsASource) {
  SimWorld world = explosion_world();
  add_unit(world, 7, 0, 0);
  ASSERT_TRUE(damage_target(world, 4, unit_target(7), request_with(damage_of(0, kDamageBySpeed, 20, 0, 0), kDamageSourceNone)));
  ASSERT_EQ(world.front.projectile_errors.size(), 1u);
  EXPECT_EQ(world.front.projectile_errors[0],
            (ProjectileError{4, EngineError{"explosion scaled by the velocity, no info", 130}}));
  EXPECT_TRUE(world.front.world_events.empty());
}

TEST(DamageTarget, UnitsGoThroughTheEngineWithASourceAndAreSparedByFlag0x100) {
  SimWorld world = explosion_world();
  add_unit(world, 7, 0, 0);
  world.engine.definitions.push_back(
      read_monster_definition(common::TagId("mon0"), testing::MonsTagBuilder().u16(414, 0xFFFF).build("col0", "obj0"))
          .value());
  world.engine.definitions[0].object_values.fill(256);
  world.engine.monsters[0].body.vitality = 100;
  world.engine.monsters[0].body.maximum_vitality = 100;
  // A source and an engine monster with the id: the engine's hit takes it, and its vitality step
  // makes the only draw at site 92.
  DamageRequest engine_hit = request_with(damage_of(4, 0, 20, 0, 0), kDamageSourceEnvironment);
  engine_hit.source.owner_index = 0xFFFF;  // no attacker
  ASSERT_TRUE(damage_target(world, 1, unit_target(7), engine_hit));
  EXPECT_EQ(damaged_units(world), std::vector<std::uint32_t>{7});
  EXPECT_EQ(world.engine.monsters[0].body.vitality, 80);
  EXPECT_EQ(world.draw_counts.count(kTypeExtraDrawSite), 1u);
  world.front.world_events.clear();
  ASSERT_TRUE(damage_target(world, 1, unit_target(7), request_with(damage_of(4, kDamageSparesUnits, 20, 0, 0), kDamageSourceNone)));
  EXPECT_TRUE(world.front.world_events.empty());
  // Without a source the hit points are taken here; a kill removes the record.
  ASSERT_TRUE(damage_target(world, 1, unit_target(7), request_with(damage_of(4, 0, 120, 0, 0), kDamageSourceNone)));
  EXPECT_EQ(damaged_units(world), std::vector<std::uint32_t>{7});
  EXPECT_EQ(world.draw_counts.count(kTypeExtraDrawSite), 2u);
  EXPECT_TRUE(kill_code(world));
  EXPECT_FALSE(world.monster_extras.contains(7));
}

const ExpandingExplosion& only_explosion(const SimWorld& world) {
  EXPECT_EQ(world.expanding_explosions.size(), 1u);
  return world.expanding_explosions.front();
}

TEST(ExpandingExplosion, VictimsAreSortedByCellAndStampWithTheirDistances) {
  SimWorld world = explosion_world();
  add_unit(world, 1, 2304, 2304 + 600, 100, 1);  // row 5
  add_unit(world, 2, 2304 + 100, 2304, 100, 1);  // cell (4, 4), older
  add_unit(world, 3, 2304 - 100, 2304, 100, 2);  // cell (4, 4), newer
  add_unit(world, 4, 2304 + 2000, 2304, 100, 1);  // out of reach
  world.damage_source.kind = kDamageSourceEnvironment;
  const auto trace = rng_trace_capture([&] {
    start_expanding_explosion(world, 6, kBlast, damage_of(0, kDamageExpanding, 10, 0, 650, 10, 50), 99,
                              WorldPoint{2304, 2304, 0});
  });
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].site, kExpandingRadiusSite);
  const ExpandingExplosion& e = only_explosion(world);
  EXPECT_EQ(e.final_radius, 650 + ((10 * (rng_step(trace[0].state) >> 16)) >> 16));
  EXPECT_EQ(e.current_radius, 0);
  EXPECT_EQ(e.source.kind, kDamageSourceEnvironment);
  EXPECT_EQ(world.damage_source, DamageSource{});
  ASSERT_EQ(e.victims.size(), 3u);
  EXPECT_EQ(e.victims[0], (ExplosionVictim{kTargetUnit, 3, 0, 1003, 3, 100, kTargetClassUnit}));
  EXPECT_EQ(e.victims[1].id, 2u);
  EXPECT_EQ(e.victims[2].id, 1u);
  EXPECT_EQ(e.victims[2].distance, 600);
}

TEST(ExpandingExplosion, AnEmptySquareMakesAStillExplosion) {
  SimWorld world = explosion_world();
  add_unit(world, 1, 0, 0);
  start_expanding_explosion(world, 6, kBlast, damage_of(0, kDamageExpanding, 10, 0, 100, 0, 50), 99,
                            WorldPoint{-2000, 0, 0});
  const ExpandingExplosion& e = only_explosion(world);
  EXPECT_EQ(e.final_radius, 0);
  EXPECT_EQ(e.definition.expansion_rate(), 0);
  EXPECT_TRUE(e.victims.empty());
}

TEST(ExpandingExplosion, SlotsAreTheSmallestFreeAndThe65thDropsTheMostAdvanced) {
  SimWorld world = explosion_world();
  const auto start = [&] {
    start_expanding_explosion(world, 1, kBlast, damage_of(0, kDamageExpanding, 1, 0, 100, 0, 10), 0, WorldPoint{0, 0, 0});
  };
  for (int i = 0; i < 3; ++i) start();
  world.expanding_explosions.erase(world.expanding_explosions.begin() + 1);
  start();
  std::vector<std::uint16_t> slots;
  for (const ExpandingExplosion& e : world.expanding_explosions) slots.push_back(e.slot);
  EXPECT_EQ(slots, (std::vector<std::uint16_t>{0, 1, 2}));

  for (int i = 3; i < 64; ++i) start();
  ASSERT_EQ(world.expanding_explosions.size(), 64u);
  for (ExpandingExplosion& e : world.expanding_explosions) {
    e.final_radius = 100;
    e.current_radius = 50;
  }
  world.expanding_explosions[9].final_radius = 0;  // counts as not grown at all
  start();
  ASSERT_EQ(world.expanding_explosions.size(), 64u);
  // The first of the half-grown ones (slot 0) gave its place, and its slot, to the new one.
  EXPECT_EQ(world.expanding_explosions[0].slot, 0);
  EXPECT_EQ(world.expanding_explosions[0].current_radius, 0);
  EXPECT_EQ(world.expanding_explosions[1].current_radius, 50);
}

TEST(ExpandingExplosion, AFullVictimListTakesOnlyKeptTargetsThroughItsCursor) {
  SimWorld world = explosion_world();
  // 88 plain units, then three more: kept, kept, plain (newest first in the cell).
  for (std::uint16_t id = 1; id <= 91; ++id) {
    add_unit(world, id, 2304, 2304, 100, 1000u - id);
  }
  world.engine.monsters[88].body.object_flags = 0x400000;
  world.engine.monsters[89].body.object_flags = 0x400000;
  start_expanding_explosion(world, 6, kBlast, damage_of(0, kDamageExpanding, 10, 0, 100, 0, 50), 99,
                            WorldPoint{2304, 2304, 0});
  const ExpandingExplosion& e = only_explosion(world);
  ASSERT_EQ(e.victims.size(), kMaxExplosionVictims);
  EXPECT_EQ(e.victims[0].id, 89u);  // the first kept one took the cursor's place
  EXPECT_EQ(e.victims[1].id, 90u);  // the second passed it, the kept victim, and took the next
  EXPECT_EQ(e.victims[2].id, 3u);
  EXPECT_EQ(e.victims[87].id, 88u);
}

}  // namespace
}  // namespace tamarack::sim
