// The death groups of units that keep whole hit points: which group a death's animation code
// picks from an engine definition or a class record, the launch flags and impulse, the launch
// itself and its errors.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/unit_hit_points.hpp"

namespace tamarack::sim {
namespace {

const common::TagId kOrdinaryGroup("dth1");
const common::TagId kViolentGroup("vio1");
const common::TagId kFireGroup("fir1");

tag::DamageDefinition death_damage(std::uint16_t type, std::uint16_t flags, std::int16_t impulse_factor = 0) {
  tag::DamageDefinition d;
  d.values[0] = type;
  d.values[1] = flags;
  d.values[7] = static_cast<std::uint16_t>(impulse_factor);
  return d;
}

TEST(DeathGroupChoice, ByAnimationCode) {
  const DeathGroups all{kOrdinaryGroup, kViolentGroup, kFireGroup};
  const DeathGroups ordinary_only{kOrdinaryGroup, std::nullopt, std::nullopt};
  const DeathGroups violent_only{std::nullopt, kViolentGroup, std::nullopt};
  const DeathGroups no_fire{kOrdinaryGroup, kViolentGroup, std::nullopt};
  struct Case {
    DeathGroups groups;
    std::uint8_t code;
    std::optional<common::TagId> expected;
  };
  const Case cases[] = {
      {all, 38, kOrdinaryGroup},          {violent_only, 38, kViolentGroup},  {all, 39, kViolentGroup},
      {ordinary_only, 39, kOrdinaryGroup}, {all, 41, kFireGroup},             {no_fire, 41, std::nullopt},
      {all, 40, std::nullopt},        {all, 0, std::nullopt},        {DeathGroups{}, 38, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_death_group(c.groups, c.code), c.expected) << int{c.code};
  }
}

TEST(DeathGroupChoice, DefinitionGroupsNeedTheTagToReachThem) {
  const auto definition_of = [](std::size_t length) {
    MonsterDefinition d;
    d.raw.assign(length, 0);
    const auto put = [&](std::size_t at, common::TagId id) {
      for (std::size_t i = 0; i < 4 && at + i < length; ++i) d.raw[at + i] = id[i];
    };
    put(60, kFireGroup);
    put(404, kViolentGroup);
    put(420, kOrdinaryGroup);
    return d;
  };
  EXPECT_EQ(definition_death_groups(definition_of(63)), DeathGroups{});
  EXPECT_EQ(definition_death_groups(definition_of(64)), (DeathGroups{std::nullopt, std::nullopt, kFireGroup}));
  EXPECT_EQ(definition_death_groups(definition_of(407)), (DeathGroups{std::nullopt, std::nullopt, kFireGroup}));
  EXPECT_EQ(definition_death_groups(definition_of(423)), (DeathGroups{std::nullopt, kViolentGroup, kFireGroup}));
  EXPECT_EQ(definition_death_groups(definition_of(424)), (DeathGroups{kOrdinaryGroup, kViolentGroup, kFireGroup}));

  MonsterDefinition none = definition_of(424);
  for (std::size_t i = 0; i < 4; ++i) none.raw[404 + i] = 0xFF;
  EXPECT_EQ(definition_death_groups(none).violent, std::nullopt) << "all ones is none";
}

TEST(DeathGroupLaunch, FlagsByDefinition) {
  struct Case {
    std::uint16_t type;
    std::uint16_t flags;
    std::uint8_t code;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0, 0, 38, 0},         {0, 0x0200, 38, 0x20},  {10, 0, 38, 0x100}, {10, 0x0200, 39, 0x120},
      {8, 0, 39, 0x08},      {9, 0, 38, 0x08},       {9, 0, 41, 0},      {1, 0, 41, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(death_group_flags(death_damage(c.type, c.flags), c.code), c.expected) << c.type << " " << int{c.code};
  }
}

TEST(DeathGroupLaunch, ImpulseIsCappedAndShiftedArithmetically) {
  EXPECT_EQ(death_group_impulse(death_damage(0, 0, 0x1000), 100), 100);
  EXPECT_EQ(death_group_impulse(death_damage(0, 0, 0x1000), 300), 256) << "at most 256";
  EXPECT_EQ(death_group_impulse(death_damage(0, 0, -1), 1), -1) << "-1 >> 12 stays -1";
  EXPECT_EQ(death_group_impulse(death_damage(0, 0, 0x0800), 3), 1);
  EXPECT_EQ(death_group_impulse(death_damage(0, 0x1000, 0x1000), 100), 0) << "area damage gives none";
}

class DeathGroupWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    world = fixtures::fixture_sim_world(fixtures::idle_units_map(2));
    fixtures::extras_of(world, 1).unit_tag = common::TagId("warr");
    for (const common::TagId id : {kOrdinaryGroup, kViolentGroup, kFireGroup}) {
      auto group = std::make_shared<tag::ProjectileGroup>();
      group->tag_id = id;
      world.engine.tag_tables.projectile_groups.insert_or_assign(id, std::move(group));
    }
    world.front.world_events.clear();
  }

  std::vector<ProjectileGroupLaunched> launches() const {
    std::vector<ProjectileGroupLaunched> out;
    for (const WorldEvent& e : world.front.world_events) {
      if (const auto* launched = std::get_if<ProjectileGroupLaunched>(&e.data)) out.push_back(*launched);
    }
    return out;
  }

  SimWorld world;
  const WorldPoint point{700, 800, 30};
};

TEST_F(DeathGroupWorld, AClassRecordGivesTheGroupOfItsUnits) {
  world.unit_classes[common::TagId("warr")] = UnitClassRecord{0, true, kOrdinaryGroup, std::nullopt, std::nullopt, {}};
  ASSERT_TRUE(spawn_death_group(world, 9, 1, kDeathViolent, death_damage(8, 0x0200), 10, point, false));
  const auto made = launches();
  ASSERT_EQ(made.size(), 1u) << "a violent kill of a class with only an ordinary group shows that one";
  EXPECT_EQ(made[0].group, kOrdinaryGroup);
  EXPECT_EQ(made[0].flags, 0x28u);
  EXPECT_EQ(made[0].object, world.engine.monsters[0].body.model_handle);
  EXPECT_EQ(made[0].point, (EventPoint{700, 800, 30}));
  EXPECT_EQ(world.front.world_events.back().tick, 9u);
}

TEST_F(DeathGroupWorld, NothingToShow) {
  const auto spawn = [&](std::uint8_t code) {
    return spawn_death_group(world, 9, 1, code, death_damage(9, 0), 10, point, false);
  };
  EXPECT_TRUE(spawn(kDeathOrdinary)) << "no class record";
  world.unit_classes[common::TagId("warr")] = UnitClassRecord{0, true, kOrdinaryGroup, kViolentGroup, std::nullopt, {}};
  EXPECT_TRUE(spawn(kDeathFire)) << "a fire kill without a fire group";
  EXPECT_TRUE(spawn(37)) << "an unknown code";
  world.unit_classes[common::TagId("warr")].death_groups_described = false;
  EXPECT_TRUE(spawn(kDeathOrdinary)) << "groups not described";
  EXPECT_TRUE(spawn_death_group(world, 9, 77, kDeathOrdinary, death_damage(0, 0), 10, point, false))
      << "no extras for the unit";
  EXPECT_TRUE(launches().empty());
  EXPECT_EQ(world.draw_total, 0u);
}

TEST_F(DeathGroupWorld, ErrorsNameTheGroupAndTheUnit) {
  world.unit_classes[common::TagId("warr")] = UnitClassRecord{0, true, kOrdinaryGroup, std::nullopt, std::nullopt, {}};
  MonsterExtras stray = fixtures::extras_of(world, 1);
  stray.monster_id = 77;
  world.monster_extras.insert_or_assign(77, stray);
  EXPECT_EQ(spawn_death_group(world, 9, 77, kDeathOrdinary, death_damage(0, 0), 10, point, false).error(),
            (EngineError{"death group 828929124: unit 77 has no engine object", kDeathGroupSite}));
  EXPECT_EQ(spawn_death_group(world, 9, 1, kDeathOrdinary, death_damage(0, 0), 10, std::nullopt, false).error(),
            (EngineError{"death group 828929124: the damage point is not modelled", kDeathGroupSite}));
  EXPECT_TRUE(launches().empty());
}

TEST_F(DeathGroupWorld, AnEngineMonsterTakesItsDefinitionsGroupsAndMotionMode) {
  Monster& m = world.engine.monsters[1];
  MonsterDefinition& definition = world.engine.definitions[m.definition_index];
  definition.raw.assign(424, 0xFF);
  for (std::size_t i = 0; i < 4; ++i) definition.raw[420 + i] = kOrdinaryGroup[i];
  world.unit_classes[common::TagId("warr")] = UnitClassRecord{0, true, kViolentGroup, kViolentGroup, kViolentGroup, {}};
  struct Case {
    std::uint8_t mode;
    std::uint32_t flags;
    std::uint32_t expected;
  };
  const Case cases[] = {{13, 0, 0x14}, {13, 1u << 25, 0}, {11, 0, 0x10}, {1, 0, 0}};
  for (const Case& c : cases) {
    world.front.world_events.clear();
    m.motion_mode = c.mode;
    m.flags = c.flags;
    ASSERT_TRUE(spawn_death_group(world, 3, m.id, kDeathViolent, death_damage(0, 0), 10, point, true));
    const auto made = launches();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].group, kOrdinaryGroup) << "the definition's only group";
    EXPECT_EQ(made[0].flags, c.expected) << int{c.mode};
  }
}

}  // namespace
}  // namespace tamarack::sim
