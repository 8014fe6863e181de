#include "tamarack/sim/explosion_targets.hpp"

#include <gtest/gtest.h>

#include "explosion_fixture.hpp"
#include "tamarack/sim/render_space.hpp"

namespace tamarack::sim {
namespace {

using fixtures::add_engine_item;
using fixtures::add_item;
using fixtures::add_projectile;
using fixtures::add_scenery;
using fixtures::add_unit;
using fixtures::explosion_world;

std::vector<TargetRef> gathered(const SimWorld& world, const TargetFilter& filter,
                                const DamageSource& source = DamageSource{}) {
  std::vector<TargetRef> out;
  gather_targets(world, source, filter, out);
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> kinds_and_ids(const std::vector<TargetRef>& targets) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const TargetRef& t : targets) out.emplace_back(t.kind, t.kind == kTargetScenery ? std::uint32_t(t.index) : t.id);
  return out;
}

DamageSource live_source(std::uint32_t id, std::int32_t x, std::int32_t y) {
  DamageSource source;
  source.kind = kDamageSourceLive;
  source.id = id;
  source.x = x;
  source.y = y;
  source.object_id = 77;
  source.cell_stamp = 9;
  return source;
}

DetonationRecord stacked(std::int32_t id, std::int32_t x, std::int32_t y) {
  DetonationRecord record;
  record.id = id;
  record.x = x;
  record.y = y;
  return record;
}

TEST(GatherTargets, SourcesComeInTheirFixedOrder) {
  SimWorld world = explosion_world();
  add_engine_item(world, 60, 100, 100);
  add_item(world, 50, 100, 100);
  add_projectile(world, 40, 100, 100);
  add_scenery(world, 100, 100);
  add_unit(world, 11, 100, 100);
  world.detonation_stack = {stacked(31, 100, 100)};
  const auto all = gathered(world, TargetFilter::all(), live_source(30, 100, 100));
  EXPECT_EQ(kinds_and_ids(all), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {kTargetProjectile, 30},
                                    {kTargetProjectile, 31},
                                    {kTargetUnit, 11},
                                    {kTargetScenery, 0},
                                    {kTargetProjectile, 40},
                                    {kTargetItem, 50},
                                    {kTargetEngineItem, 60}}));
  EXPECT_EQ(all[0], (TargetRef{kTargetProjectile, 30, 0, 9, 77, 100, 100, 0, 0, 0, 0, kTargetClassProjectile}));
  EXPECT_EQ(all[2].object_id, 1011);
  EXPECT_EQ(all[2].key, 11);
  EXPECT_EQ(all[2].cls, kTargetClassUnit);
  EXPECT_EQ(all[3].object_id, 2000);
  EXPECT_EQ(all[3].cls, kBodyScenery);
  EXPECT_EQ(all[5].object_id, 50);
  EXPECT_EQ(all[5].cls, 4);
  EXPECT_EQ(all[6].cls, kTargetClassEngineItem);
}

TEST(GatherTargets, EachDetonationIdOnceAndNotWhileItStillFlies) {
  SimWorld world = explosion_world();
  add_projectile(world, 32, 100, 100);
  world.detonation_stack = {stacked(30, 100, 100), stacked(31, 100, 100), stacked(30, 100, 100),
                            stacked(32, 100, 100)};
  const auto all = gathered(world, TargetFilter::all(), live_source(31, 100, 100));
  // 31 from the source, 30 once from the stack, 32 from the flying list only.
  EXPECT_EQ(kinds_and_ids(all), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {kTargetProjectile, 31}, {kTargetProjectile, 30}, {kTargetProjectile, 32}}));
  // A source that is not live describes nothing.
  DamageSource gone = live_source(99, 100, 100);
  gone.kind = kDamageSourceEnvironment;
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetProjectile, 99, 0), gone).empty());
  EXPECT_EQ(gathered(world, TargetFilter::object(kTargetProjectile, 30, 0)).size(), 1u);
}

TEST(GatherTargets, UnitsNeedAMonsterAndWithoutModelStandAtTheirConvertedPoint) {
  SimWorld world = explosion_world();
  add_unit(world, 11, 600, 600);
  add_unit(world, 12, 100, 100);
  world.engine.monsters.pop_back();  // unit 12 keeps its extras only
  MonsterExtras* placed = world.monster_extras.find(11);
  ASSERT_NE(placed, nullptr);
  placed->movement_model = std::nullopt;
  placed->render_position = world_point_to_view(world, 1500, 2100);
  const auto in_cell = gathered(world, TargetFilter::cell(2, 4));
  ASSERT_EQ(in_cell.size(), 1u);
  EXPECT_EQ(in_cell[0].id, 11u);
  EXPECT_EQ(in_cell[0].x, 1500);
  EXPECT_EQ(in_cell[0].y, 2100);
  EXPECT_TRUE(gathered(world, TargetFilter::cell(1, 1)).empty());
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetUnit, 12, 0)).empty());
  EXPECT_EQ(gathered(world, TargetFilter::object(kTargetUnit, 11, 0)).size(), 1u);
}

TEST(GatherTargets, RectangleTakesItsLowColumnNotItsHighOneAndBothRows) {
  SimWorld world = explosion_world();
  add_unit(world, 1, 1 * 512, 1 * 512);
  add_unit(world, 2, 3 * 512, 1 * 512);
  add_unit(world, 3, 2 * 512, 3 * 512 + 511);
  add_unit(world, 4, 2 * 512, 4 * 512);
  add_unit(world, 5, 512 - 1, 2 * 512);
  add_scenery(world, 1 * 512, 2 * 512);
  add_scenery(world, 3 * 512, 2 * 512);
  add_projectile(world, 40, 2 * 512, 3 * 512);
  add_projectile(world, 41, 3 * 512, 3 * 512);
  const auto inside = gathered(world, TargetFilter::rectangle(1, 3, 1, 3));
  EXPECT_EQ(kinds_and_ids(inside), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                       {kTargetUnit, 1}, {kTargetUnit, 3}, {kTargetScenery, 0}, {kTargetProjectile, 40}}));
}

TEST(GatherTargets, SceneryNeedsItsClassItsEntryAndPlay) {
  SimWorld world = explosion_world();
  add_scenery(world, 100, 100);                                 // 0: taken
  add_scenery(world, 100, 100, 0);                              // 1: destroyed class
  add_scenery(world, 100, 100, kBodyScoringScenery, 0x40);      // 2: taken, excluded
  add_scenery(world, 100, 100, kBodyHittableItem);              // 3: gone
  world.engine.objects[3].excluded = 1;
  add_scenery(world, 100, 100);                                 // 4: no table entry
  world.scenery_table.erase(world.engine.objects[4].body.model_handle);
  for (const TargetFilter& filter : {TargetFilter::all(), TargetFilter::cell(0, 0), TargetFilter::rectangle(0, 1, 0, 0)}) {
    const auto found = gathered(world, filter);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].index, 0u);
    EXPECT_EQ(found[0].excluded, 0);
    EXPECT_EQ(found[1].index, 2u);
    EXPECT_EQ(found[1].excluded, 1);
    EXPECT_EQ(found[1].cls, kBodyScoringScenery);
  }
  EXPECT_EQ(gathered(world, TargetFilter::object(kTargetScenery, 0, 2)).size(), 1u);
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetScenery, 0, 4)).empty());
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetScenery, 0, 99)).empty());
}

TEST(GatherTargets, TheObjectFilterTakesOnlyItsKindAndId) {
  SimWorld world = explosion_world();
  add_projectile(world, 40, 100, 100);
  add_projectile(world, 41, 100, 100);
  world.front.projectile_list.records[1].state = kProjectileInactive;
  add_item(world, 50, 100, 100);
  add_engine_item(world, 50, 100, 100);
  EXPECT_EQ(kinds_and_ids(gathered(world, TargetFilter::object(kTargetProjectile, 40, 0))),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kTargetProjectile, 40}}));
  EXPECT_TRUE(gathered(world, TargetFilter::object(kTargetProjectile, 41, 0)).empty());  // gone
  EXPECT_EQ(kinds_and_ids(gathered(world, TargetFilter::object(kTargetEngineItem, 50, 0))),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kTargetEngineItem, 50}}));
  EXPECT_EQ(kinds_and_ids(gathered(world, TargetFilter::object(kTargetItem, 50, 0))),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kTargetItem, 50}}));
}

TEST(MatchUnitsById, TheFirstMonsterWithTheIdWhateverHowManyAreMatched) {
  std::vector<Monster> monsters(8);
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    monsters[i].id = static_cast<std::uint16_t>(10 + i % 4);  // ids 10..13 twice each
    monsters[i].body.model_handle = static_cast<std::uint32_t>(i);
  }
  for (const std::size_t count : {3u, 6u}) {
    std::vector<CollectedUnit> units;
    for (std::size_t i = 0; i < count; ++i) units.push_back(CollectedUnit{static_cast<std::uint32_t>(13 - i % 5), 1, 2});
    std::vector<TargetRef> out;
    match_units_by_id(units, monsters, out);
    std::vector<std::int32_t> objects;
    for (const TargetRef& t : out) objects.push_back(t.object_id);
    // Ids 13, 12, 11, 10 are monsters 3, 2, 1, 0; id 9 has none.
    const std::vector<std::int32_t> expected =
        count == 3 ? std::vector<std::int32_t>{3, 2, 1} : std::vector<std::int32_t>{3, 2, 1, 0, 3};
    EXPECT_EQ(objects, expected);
  }
}

}  // namespace
}  // namespace tamarack::sim
