// The client's calls around a map's start: the unit table, the map-start call that builds the
// units' extras in each mode, the attack order and the sound-source lookup.

#include "tamarack/sim/map_start_calls.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/monster_creation.hpp"

namespace tamarack::sim {
namespace {

using fixtures::extras_of;
using fixtures::fixture_source;

// Units with marker ids 1 and 2 of unit type 'unt0', one of team 1.
testing::SyntheticMapData two_unit_map() {
  testing::SyntheticMap map;
  const std::int16_t a = map.unit_type(testing::SyntheticUnitType{}, 1);
  map.marker(testing::SyntheticMarker{3, a, 1, 1024, 1024, 0, 0});
  map.marker(testing::SyntheticMarker{3, a, 2, 2048, 1024, 0, 0});
  return map.build();
}

Monster carried_monster(std::uint16_t id, std::int32_t scale, std::int32_t vitality, std::int32_t maximum) {
  Monster m;
  m.id = id;
  m.body.scale = scale;
  m.body.vitality = vitality;
  m.body.maximum_vitality = maximum;
  m.body.permutation = 0xFFFE;
  return m;
}

TEST(MapStartCalls, CarriedMonstersKeepTheirClampedValues) {
  const testing::SyntheticMapData data = two_unit_map();
  const tag::Mesh mesh = tag::mesh_decode(data.mesh).value();
  SimWorld world = new_sim_world(1);
  const std::vector<Monster> carried{carried_monster(1, 70000, 40000, -5), carried_monster(2, -3, 12, 30),
                                     carried_monster(9, 1, 1, 1)};
  const ConstructionReport report = start_map_units(world, mesh, fixture_source(data), 0, carried);
  EXPECT_EQ(report.movement_models, 2u);
  EXPECT_EQ(world.stop_on_engine_error, 0);
  EXPECT_FALSE(world.view_grid);

  const MonsterExtras& first = extras_of(world, 1);
  EXPECT_EQ(first.carried_over, 1);
  EXPECT_EQ(first.carried_a, 0xFFFF);
  EXPECT_EQ(first.carried_b, 32767);
  EXPECT_EQ(first.carried_c, -2);
  EXPECT_EQ(first.vitality, 32767 << 16);
  EXPECT_EQ(first.maximum_vitality, 0);
  const MonsterExtras& second = extras_of(world, 2);
  EXPECT_EQ(second.carried_a, 0);
  EXPECT_EQ(second.vitality, 12 << 16);
  EXPECT_EQ(second.maximum_vitality, 30 << 16);
  EXPECT_FALSE(world.monster_extras.contains(9));

  // A carried unit keeps its carried vitality whatever the table says.
  UnitTable table;
  table.units[common::TagId("unt0").be()] = UnitTableEntry{1, 500};
  install_unit_table(world, table);
  EXPECT_EQ(extras_of(world, 1).vitality, 32767 << 16);
  EXPECT_EQ(extras_of(world, 1).maximum_vitality, 0);
  ASSERT_TRUE(world.unit_table);
  EXPECT_EQ(*world.unit_table, table);
}

TEST(MapStartCalls, TheUnitTableGivesEnabledUnitsTheirValue) {
  struct Case {
    std::optional<UnitTableEntry> entry;
    Fixed16 vitality;
  };
  const Fixed16 fresh = new_monster_extras_record(1, common::TagId("unt0"), 0, RenderPoint{}).vitality;
  for (const Case& c : {Case{UnitTableEntry{1, 70}, 70 << 16}, Case{UnitTableEntry{2, 70}, fresh}, Case{std::nullopt, fresh}}) {
    SimWorld world = new_sim_world(1);
    insert_monster_extras(world, 1, common::TagId("unt0"), 0, RenderPoint{});
    UnitTable table;
    if (c.entry) table.units[common::TagId("unt0").be()] = *c.entry;
    install_unit_table(world, table);
    EXPECT_EQ(extras_of(world, 1).vitality, c.vitality);
    EXPECT_EQ(extras_of(world, 1).maximum_vitality, c.vitality);
  }
}

TEST(MapStartCalls, AGameTakesTheViewGridAndPlacementsAndACheckStopsOnErrors) {
  const testing::SyntheticMapData data = two_unit_map();
  const tag::Mesh mesh = tag::mesh_decode(data.mesh).value();
  SimWorld game = new_sim_world(1);
  const std::vector<Monster> ignored{carried_monster(1, 1, 1, 1)};
  EXPECT_EQ(start_map_units(game, mesh, fixture_source(data), kStartGame, ignored).movement_models, 2u);
  EXPECT_TRUE(game.view_grid);
  EXPECT_EQ(extras_of(game, 1).carried_over, 0);
  EXPECT_EQ(game.stop_on_engine_error, 0);

  SimWorld checked = new_sim_world(1);
  start_map_units(checked, mesh, fixture_source(data), kStartChecked, std::nullopt);
  EXPECT_EQ(checked.stop_on_engine_error, 1);
  EXPECT_EQ(checked.monster_extras.size(), 2u);
  EXPECT_FALSE(checked.view_grid);
}

TEST(MapStartCalls, AGroundAttackConvertsTheRenderPoint) {
  SimWorld world = new_sim_world(1);
  const std::vector<std::uint32_t> units{4, 5};
  order_attack(world, units, RenderPoint{256, 0, 0});
  ASSERT_EQ(world.local_commands.size(), 1u);
  const auto& attack = std::get<local::AttackLocation>(world.local_commands[0]);
  EXPECT_EQ(attack.units, units);
  EXPECT_EQ(std::tie(attack.x, attack.y, attack.height, attack.flags), std::make_tuple(-2, 0, 0, std::int16_t{0}));
}

TEST(MapStartCalls, AnAttackOnUnitsUsesThePlannerOnlyForAKnownTargetAndOrderer) {
  SimWorld world = new_sim_world(1);
  world.engine.monsters.resize(2);
  world.engine.monsters[0].id = 4;
  world.engine.monsters[1].id = 7;
  const std::vector<std::uint32_t> units{4};
  const std::vector<std::uint32_t> nobody{9};
  struct Case {
    std::vector<std::uint32_t> orderers;
    std::vector<std::uint32_t> targets;
    std::vector<std::uint32_t> queued;
  };
  for (const Case& c : {Case{units, {7, 8}, {7}}, Case{units, {0, 7}, {0, 7}}, Case{units, {3, 7}, {3, 7}},
                        Case{nobody, {7, 8}, {7, 8}}}) {
    world.local_commands.clear();
    order_attack(world, c.orderers, std::span<const std::uint32_t>(c.targets));
    ASSERT_EQ(world.local_commands.size(), 1u);
    const auto& attack = std::get<local::Target>(world.local_commands[0]);
    EXPECT_EQ(attack.attackers, c.orderers) << c.targets[0];
    EXPECT_EQ(attack.targets, c.queued) << c.targets[0];
    EXPECT_EQ(attack.flags, 0) << c.targets[0];
  }
  world.local_commands.clear();
  order_attack(world, units, std::span<const std::uint32_t>());
  EXPECT_TRUE(world.local_commands.empty());
}

TEST(MapStartCalls, SoundSourcesAreFoundInOrder) {
  SimWorld world = new_sim_world(1);
  world.engine.monsters.resize(3);
  Monster& walker = world.engine.monsters[0];
  walker.id = 3;
  walker.x = 100;
  walker.y = 200;
  walker.body.model_handle = 50;
  walker.body.serial_word = 6;
  walker.body.height = 9;
  walker.presentation.bytes = {0, 0, 1, 2};
  walker.presentation.word = 0x77;
  Monster& gone = world.engine.monsters[1];
  gone.body.model_handle = 51;
  Monster& modelled = world.engine.monsters[2];
  modelled.id = 4;
  modelled.body.model_handle = 52;
  insert_monster_extras(world, 4, common::TagId("unt0"), 0, RenderPoint{-256, 0, 384});
  ProjectileRecord flying;
  flying.body.model_handle = 60;
  flying.body.serial_word = 2;
  flying.x = 1;
  flying.y = 2;
  flying.z = 3;
  world.front.projectile_list.records.push_back(flying);
  flying.state = kProjectileInactive;
  flying.body.model_handle = 61;
  world.front.projectile_list.records.push_back(flying);
  ConvertedProjectile carried;
  carried.body.model_handle = 70;
  carried.x = 7;
  world.engine.converted_projectiles.push_back(carried);
  world.retired_object_keys.insert(50);

  EXPECT_EQ(locate_sound_source(world, 50, 6).status, kSourceKnown);  // retired first
  world.retired_object_keys.clear();
  EXPECT_EQ(locate_sound_source(world, 50, 6), (SourceLocation{kSourceFound, 0x0102, 0x77, PathPoint{100, 200}, 9}));
  EXPECT_EQ(locate_sound_source(world, 50, 5).status, kSourceKnown);
  EXPECT_EQ(locate_sound_source(world, 51, 0).status, kSourceKnown);  // no monster id
  EXPECT_EQ(locate_sound_source(world, 52, 0).point, (PathPoint{2, 3}));
  EXPECT_EQ(locate_sound_source(world, 60, 2), (SourceLocation{kSourceFound, 0, 0, PathPoint{1, 2}, 3}));
  EXPECT_EQ(locate_sound_source(world, 61, 2).status, kSourceNotFound);  // inactive
  EXPECT_EQ(locate_sound_source(world, 70, 0).point, (PathPoint{7, 0}));
  EXPECT_EQ(locate_sound_source(world, 99, 0).status, kSourceNotFound);
}

}  // namespace
}  // namespace tamarack::sim
