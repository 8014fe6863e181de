// The per-monster extras record: the unit types' defaults, the copied monster values, the float
// and facing conversions, and the hand-over of the movement models as the engine's state list.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_extras.hpp"

namespace tamarack::sim {
namespace {

TEST(MonsterExtras, FreshRecordTakesTheUnitTypesDefaults) {
  struct Case {
    common::TagId unit;
    Fixed16 vitality;
    Fixed16 constant;
  };
  const Case cases[] = {{common::TagId("bers"), 0x780000, 0x170A}, {common::TagId("warr"), 0x780000, 0x170A},
                        {common::TagId("wam1"), 0x780000, 0x170A}, {common::TagId("dwar"), 0x5A0000, 0x11EB},
                        {common::TagId("hawk"), 0x500000, 0x199A}, {common::TagId("soul"), 0x500000, 0x199A},
                        {common::TagId("jour"), 0x6E0000, 0x147B}, {common::TagId("jom1"), 0x6E0000, 0x147B},
                        {common::TagId("wam2"), 0x640000, 0x147B}, {common::TagId{}, 0x640000, 0x147B}};
  for (const Case& c : cases) {
    const MonsterExtras e = new_monster_extras_record(77, c.unit, 3, RenderPoint{1, 2, 3});
    EXPECT_EQ(e.vitality, c.vitality) << common::fourcc_display(c.unit);
    EXPECT_EQ(e.maximum_vitality, c.vitality);
    EXPECT_EQ(e.unit_constant, c.constant);
    EXPECT_EQ(e.monster_id, 77u);
    EXPECT_EQ(e.team, 3);
    EXPECT_EQ(e.render_position, (RenderPoint{1, 2, 3}));
    EXPECT_FALSE(e.movement_model);
    EXPECT_EQ(e.monster_values_set, 0);
    EXPECT_EQ(e.facing_512, 0);
  }
}

TEST(MonsterExtras, CopiedValuesAreClamped) {
  Monster m;
  m.body.scale = 70000;
  m.body.vitality = 40000;
  m.body.maximum_vitality = 0x12345;  // low 16 bits: 0x2345
  m.body.permutation = 5;
  MonsterExtras e = new_monster_extras_record(1, common::TagId("warr"), 0, {});
  copy_monster_values(e, m);
  EXPECT_EQ(e.monster_values_set, 1);
  EXPECT_EQ(e.scale, 0xFFFF);
  EXPECT_EQ(e.whole_vitality, 0x7FFF);
  EXPECT_EQ(e.vitality, 0x7FFF0000);
  EXPECT_EQ(e.maximum_vitality, 0x23450000);
  EXPECT_EQ(e.permutation, 5);

  m.body.scale = -4;
  m.body.vitality = -9;
  m.body.maximum_vitality = 0x8000;  // negative as 16 bits
  copy_monster_values(e, m);
  EXPECT_EQ(e.scale, 0);
  EXPECT_EQ(e.vitality, 0);
  EXPECT_EQ(e.maximum_vitality, 0);
}

TEST(MonsterExtras, RenderFloatsBecomeFixed16) {
  const std::pair<float, Fixed16> cases[] = {{1.5f, 98304},
                                             {-0.25f, -16384},
                                             {0.0f, 0},
                                             {1.0f / 131072.0f, 1},  // half a step rounds away from zero
                                             {-1.0f / 131072.0f, -1},
                                             {std::numeric_limits<float>::quiet_NaN(), 0},
                                             {40000.0f, 0x7FFFFFFF},
                                             {-40000.0f, std::numeric_limits<std::int32_t>::min()},
                                             {std::numeric_limits<float>::infinity(), 0x7FFFFFFF}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(fixed16_from_float(value), expected) << value;
}

TEST(MonsterExtras, FacingTurnsIntoFiveHundredTwelveSteps) {
  EXPECT_EQ(facing_512_of(0), 256);
  EXPECT_EQ(facing_512_of(0x8000), 0);
  EXPECT_EQ(facing_512_of(0x8080), 511);
  EXPECT_EQ(facing_512_of(0x4000), 128);
  EXPECT_EQ(extras_team(-1), 0);
  EXPECT_EQ(extras_team(0), 0);
  EXPECT_EQ(extras_team(7), 7);
}

TEST(MonsterExtras, CollectHandsOverTheModelsOfTakingPartUnits) {
  std::vector<Monster> monsters(5);
  for (std::size_t i = 0; i < monsters.size(); ++i) monsters[i].id = static_cast<std::uint16_t>(10 + i);
  monsters[4].id = 0;
  MonsterExtrasMap extras;
  const auto with_model = [](std::uint32_t id, std::int32_t x) {
    MonsterExtras e = new_monster_extras_record(id, common::TagId("unt0"), 0, {});
    MovementModel model;
    model.x = x;
    e.movement_model = model;
    return e;
  };
  extras.insert_or_assign(10, with_model(10, 100));
  MonsterExtras left_alone = with_model(11, 200);
  left_alone.engagement_state = kEngagementLeftAlone;
  extras.insert_or_assign(11, left_alone);
  MonsterExtras spent = with_model(12, 300);
  spent.vitality = 0;
  extras.insert_or_assign(12, spent);
  extras.insert_or_assign(13, new_monster_extras_record(13, common::TagId("unt0"), 0, {}));  // no model
  extras.insert_or_assign(0, with_model(0, 500));

  std::vector<std::optional<MovementModel>> slots(9);
  collect_monster_extras(monsters, extras, slots);
  ASSERT_EQ(slots.size(), 5u);
  ASSERT_TRUE(slots[0]);
  EXPECT_EQ(slots[0]->x, 100);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(slots[i]) << i;
  const MonsterExtras* taken = extras.find(10);
  ASSERT_NE(taken, nullptr);
  EXPECT_FALSE(taken->movement_model) << "the model is taken out, not copied";
  for (const std::uint32_t id : {11u, 12u, 0u}) {
    const MonsterExtras* left = extras.find(id);
    EXPECT_TRUE(left != nullptr && left->movement_model.has_value()) << "not taken: " << id;
  }

  // A second monster with a taken id finds nothing left to take; a second collect neither.
  monsters[1].id = 10;
  collect_monster_extras(monsters, extras, slots);
  ASSERT_EQ(slots.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(slots[i]) << i;
}

}  // namespace
}  // namespace tamarack::sim
