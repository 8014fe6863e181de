#include "tamarack/sim/world_lookups.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

Monster monster_with(std::uint16_t id, std::uint32_t handle) {
  Monster m;
  m.id = id;
  m.body.model_handle = handle;
  return m;
}

TEST(SortedWorldRefs, BySignedHandleKeepingTheWalkOrder) {
  EngineWorld engine;
  engine.monsters = {monster_with(1, 5), monster_with(0, 1), monster_with(2, 0x80000000u), monster_with(3, 5)};
  MapItem item;
  item.body.model_handle = 2;
  engine.map_items = {item};
  std::vector<std::uint32_t> handles;
  for (const WorldReferenceEntry& e : collect_sorted_world_refs(engine)) handles.push_back(e.model_handle);
  EXPECT_EQ(handles, (std::vector<std::uint32_t>{0x80000000u, 2, 5, 5}));
}

SceneryObject item_object(std::uint32_t handle, std::int16_t serial, std::optional<TagId> tag) {
  SceneryObject o;
  o.body.kind = 4;
  o.body.model_handle = handle;
  o.body.serial_word = serial;
  o.projectile_tag = tag;
  return o;
}

TEST(ItemBodies, FromObjectsItemsAndConvertedProjectiles) {
  EngineWorld engine;
  SceneryObject excluded = item_object(1, 3, std::nullopt);
  excluded.excluded = 1;
  engine.objects = {item_object(9, 4, TagId("arro")), item_object(3, 0, std::nullopt), excluded};
  MapItem item;
  item.body.kind = 4;
  item.body.serial_word = 2;
  item.body.model_handle = 0xFFFFFFF0u;
  item.tag_id = TagId("bolt");
  MapItem other = item;
  other.body.kind = 1;
  engine.map_items = {other, item};
  ConvertedProjectile converted;
  converted.body.kind = 4;
  converted.body.serial_word = -1;
  converted.body.model_handle = 9;
  converted.tag_id = TagId("pike");
  engine.converted_projectiles = {converted};
  const auto entries = item_body_entries(engine);
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (std::vector<ItemBodyEntry>{{kItemFromList, 1, 0xFFFFFFF0u, TagId("bolt")},
                                                  {kItemFromObject, 0, 9, TagId("arro")},
                                                  {kItemFromConverted, 0, 9, TagId("pike")}}));
  engine.objects.push_back(item_object(77, 1, std::nullopt));
  EXPECT_EQ(item_body_entries(engine).error(),
            (EngineError{"obco: scenery object 77 of kind 4 has no projectile", 310}));
}

struct TagEvents : ::testing::Test {
  void SetUp() override {
    MonsterDefinition definition;
    definition.raw.assign(514, 0);
    for (std::size_t k = 0; k < 10; ++k) definition.raw[504 + k] = static_cast<std::uint8_t>(20 + k);
    definition.raw[509] = 9;  // key 9 at positions 5 and 8
    definition.raw[512] = 9;
    const auto put = [&](std::size_t k, TagId id) {
      for (std::size_t i = 0; i < 4; ++i) definition.raw[444 + 4 * k + i] = id[i];
    };
    put(5, TagId("voc5"));
    put(8, TagId("voc8"));
    put(0, TagId::from_be(0xFFFFFFFFu));
    engine.definitions = {definition};
    Monster m = monster_with(7, 0x44);
    m.x = 100;
    m.y = 200;
    m.body.height = -3;
    m.body.serial_word = -2;
    m.body.motion_value_a = 0x00010002;
    m.body.motion_value_b = 5;
    m.body.object_flags = 0x80;
    engine.monsters = {m, m};
  }
  EngineWorld engine;
};

TEST_F(TagEvents, TheFirstMatchingKeyNamesTheTag) {
  queue_monster_tag_event(engine, 0, 9, 11, 12);
  ASSERT_EQ(engine.engine_events.size(), 1u);
  EXPECT_EQ(engine.engine_events[0].kind(), 8);
  const EventSound& sound = std::get<MonsterVoice>(engine.engine_events[0].data).sound;
  EXPECT_EQ(sound.sound, TagId("voc5"));
  EXPECT_EQ(sound.world, (EventPoint{11, 12, -3}));
  EXPECT_EQ(sound.request_flags, 0u) << "the body is submerged";
  EXPECT_EQ(sound.object, 0x44u);
  EXPECT_EQ(sound.identifier, 0xFFFEu);
  EXPECT_EQ(sound.velocity, (EventVelocity{0x00010002, 5, 0}));
}

TEST_F(TagEvents, NothingForAShortTagAnUnknownKeyOrNoTag) {
  queue_monster_tag_event(engine, 0, 99, 0, 0);
  queue_monster_tag_event(engine, 0, 20, 0, 0);  // position 0 names no tag
  engine.definitions[0].raw.resize(513);
  queue_monster_tag_event(engine, 0, 9, 0, 0);
  EXPECT_TRUE(engine.engine_events.empty());
}

TEST_F(TagEvents, ThePositionOfTheSteppedMonsterOrItsModel) {
  queue_monster_tag_event_at(engine, 0, 0, PathPoint{1, 2}, 9);
  queue_monster_tag_event_at(engine, 0, 1, PathPoint{1, 2}, 9);
  engine.monster_motion_records.resize(1);
  engine.monster_motion_records[0].emplace();
  engine.monster_motion_records[0]->x = 30;
  engine.monster_motion_records[0]->y = 40;
  queue_monster_tag_event_at(engine, 0, 1, std::nullopt, 9);
  queue_monster_tag_event_at(engine, 1, 1, std::nullopt, 9);
  std::vector<EventPoint> points;
  for (const WorldEvent& e : engine.engine_events) points.push_back(std::get<MonsterVoice>(e.data).sound.world);
  EXPECT_EQ(points, (std::vector<EventPoint>{{1, 2, -3}, {100, 200, -3}, {30, 40, -3}, {100, 200, -3}}));
}

TEST(ProjectileTagPresent, NeedsTheReferenceAndTheTag) {
  MemoryTagSource source;
  source.add(kClassProjectile, TagId("arro"), {1});
  EXPECT_TRUE(projectile_tag_present(TagId("arro"), source));
  EXPECT_FALSE(projectile_tag_present(TagId("bolt"), source));
  EXPECT_FALSE(projectile_tag_present(std::nullopt, source));
}

}  // namespace
}  // namespace tamarack::sim
