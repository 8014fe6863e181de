#include "tamarack/sim/world_lookups.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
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

namespace tamarack::sim {
namespace {

SpatialGroup group_at(std::int32_t x, std::int32_t y, std::int16_t team) {
  SpatialGroup g;
  g.x = x;
  g.y = y;
  g.team = team;
  return g;
}

struct Screens : ::testing::Test {
  void SetUp() override {
    engine.definitions.resize(1);
    engine.players_record.teams.resize(3);
  }
  EngineWorld engine;
};

TEST_F(Screens, AGroupWithinAnEighthOfATurn) {
  // Group 0 at the origin, the point at (1000, 0): bearing 0.
  engine.spatial_groups = {group_at(0, 0, 2), group_at(700, -290, 2)};
  EXPECT_TRUE(group_screened(engine, 1000, 0, 0, 1));
  engine.spatial_groups[1] = group_at(700, -300, 2);  // exactly an eighth of a turn off
  EXPECT_FALSE(group_screened(engine, 1000, 0, 0, 1));
  engine.spatial_groups[1] = group_at(-700, 290, 2);  // behind the centre: farther away
  EXPECT_FALSE(group_screened(engine, 1000, 0, 0, 1));
}

TEST_F(Screens, OnlyHostileGroupsOfTheSameTeamAndClass) {
  engine.spatial_groups = {group_at(0, 0, 2), group_at(700, -290, 2)};
  EXPECT_FALSE(group_screened(engine, 1000, 0, 0, 2)) << "the given team itself";
  engine.alliances[2] = 0b010;
  EXPECT_FALSE(group_screened(engine, 1000, 0, 0, 1)) << "allied";
  engine.alliances[2] = 0;
  engine.spatial_groups[1].team = 0;
  EXPECT_FALSE(group_screened(engine, 1000, 0, 0, 1)) << "another team than the group's";
  engine.spatial_groups[1].team = 2;
  engine.definitions[0].monster_class = 3;
  EXPECT_FALSE(group_screened(engine, 1000, 0, 0, 1)) << "another class";
}

Monster placed(std::int32_t x, std::int32_t y, std::uint64_t definition, std::uint64_t stamp = 0) {
  Monster m;
  m.id = 1;
  m.x = x;
  m.y = y;
  m.definition_index = definition;
  m.creation_stamp = stamp;
  return m;
}

TEST(CellSearches, SortedQueryAndTheOtherKinds) {
  EngineWorld engine;
  engine.definitions.resize(3);
  engine.definitions[2].monster_class = 5;
  // 0 acts; 1 is of its kind; 2 neutral; 3 and 4 other kinds in one cell, 4 moved later.
  engine.monsters = {placed(0, 0, 0), placed(100, 0, 0), placed(600, 0, 2), placed(1100, 600, 1, 1),
                     placed(1100, 600, 1, 5)};
  const CellRect all{0, 0, 4, 4};
  EXPECT_EQ(monsters_in_cell_rect_sorted(engine, 0, all), (std::vector<std::uint64_t>{1, 2, 4, 3}));
  EXPECT_EQ(other_kind_in_cells(engine, 0, all, 0), (CellSearch{true, 4}));
  EXPECT_EQ(nearest_other_kind_in_cells(engine, 0, all, 0), (CellSearch{true, 2})) << "class 5 counts for nearness";
  engine.monsters[2].flags2 = 0x04;
  EXPECT_EQ(nearest_other_kind_in_cells(engine, 0, all, 0), (CellSearch{true, 4})) << "equal distances: the first";
  EXPECT_FALSE(other_kind_in_cells(engine, 0, CellRect{0, 0, 1, 0}, 0).found);
}

TEST(CellSearches, FarCandidatesCountAsSaturated) {
  EngineWorld engine;
  engine.definitions.resize(2);
  engine.monsters = {placed(0, 0, 0), placed(40000, 0, 1), placed(-50000, 0, 1)};
  EXPECT_EQ(nearest_other_kind_in_cells(engine, 0, CellRect{-200, -1, 200, 1}, 0), (CellSearch{true, 2}))
      << "both are 32767 away: the first in the query's order";
}

TEST(SimWorldView, CopiesTheWorldsWords) {
  SimWorld world;
  world.setup_game_type = 7;
  world.setup_mode = 4;
  world.engine.game_mode = 1;
  world.engine.local_player = -1;
  world.engine.end_result_word = 9;
  world.engine.world_flags = kWorldResultRecorded;
  const SimWorldView view = sim_world_view(world);
  EXPECT_EQ(&view.statistics, &world.engine.statistics);
  EXPECT_EQ(&view.players, &world.engine.players_record);
  EXPECT_EQ(&view.engine, &world.engine);
  EXPECT_EQ(view.game_type, 7);
  EXPECT_EQ(view.game_mode, 1);
  EXPECT_EQ(view.local_team, -1) << "no local player in a game-mode word of 1";
  EXPECT_EQ(view.setup_mode, 4);
  EXPECT_EQ(view.end_code, 9);
  EXPECT_TRUE(view.game_ended);

  world.engine.game_mode = 0;
  world.engine.world_flags = ~kWorldResultRecorded;
  EXPECT_EQ(sim_world_view(world).local_team, 0);
  EXPECT_FALSE(sim_world_view(world).game_ended);
  world.engine.players_record.slots.resize(2);
  world.engine.players_record.slots[1].team = 3;
  world.engine.local_player = 1;
  EXPECT_EQ(sim_world_view(world).local_team, 3);
}

Monster drawn_monster(std::uint16_t id, std::int64_t link, std::uint8_t sequence, std::int32_t height) {
  Monster m;
  m.id = id;
  m.link = link;
  m.body.sequence_index = sequence;
  m.body.height = height;
  m.body.collection_id = height == 100 ? TagId("colA") : TagId("colB");
  m.body.spare_word = static_cast<std::uint16_t>(height + 1);
  m.body.tick_phase = 3;
  m.body.ticks_per_frame = 4;
  m.presentation.status = 1;
  return m;
}

TEST(UnitAnimationState, FieldsAndNothingToDraw) {
  struct Case {
    std::string name;
    std::function<void(SimWorld&)> change;
    UnitAnimationState expected;
  };
  const UnitAnimationState normal{TagId("colA"), 100, 77, 101, 6, {3, 4}, 1};
  UnitAnimationState undrawn = normal;
  undrawn.status = kUnitNotDrawn;
  UnitAnimationState split = normal;
  split.height = 50;
  split.collection = TagId("colB");
  split.animation_word = 51;
  split.sequence_index = 6;
  UnitAnimationState no_model = normal;
  no_model.facing_512 = 0;
  UnitAnimationState all_linked{TagId{}, 100, 77, 0, kNoSequenceIndex, {0, 0}, kUnitNotDrawn};
  UnitAnimationState no_monsters{TagId{}, 0, 77, 0, kNoSequenceIndex, {0, 0}, kUnitNotDrawn};
  const std::vector<Case> cases = {
      {"normal", [](SimWorld&) {}, normal},
      {"no extras", [](SimWorld& w) { w.monster_extras.erase(5); }, UnitAnimationState{TagId("colA"), 100, 0, 101, 6, {3, 4}, kUnitNotDrawn}},
      {"extras without a movement model", [](SimWorld& w) {
         if (MonsterExtras* e = w.monster_extras.find(5)) e->movement_model.reset();
       }, no_model},
      {"engine error", [](SimWorld& w) { w.engine_error = EngineError{"stop", 1}; }, undrawn},
      {"no monsters", [](SimWorld& w) { w.engine.monsters.clear(); }, no_monsters},
      {"no sequence", [](SimWorld& w) { w.engine.monsters[1].body.sequence_index = kNoSequenceIndex; },
       [] {
         UnitAnimationState s{TagId("colA"), 100, 77, 101, kNoSequenceIndex, {3, 4}, kUnitNotDrawn};
         return s;
       }()},
      {"first linked, second drawn",
       [](SimWorld& w) { w.engine.monsters.insert(w.engine.monsters.begin() + 1, drawn_monster(5, 12, 2, 50)); },
       UnitAnimationState{TagId("colA"), 50, 77, 101, 6, {3, 4}, 1}},
      {"first of the id linked",
       [](SimWorld& w) {
         w.engine.monsters[1].link = 0;
         w.engine.monsters.push_back(drawn_monster(5, -1, 6, 50));
       },
       [&] {
         UnitAnimationState s = split;
         s.height = 100;
         return s;
       }()},
      {"all linked", [](SimWorld& w) { w.engine.monsters[1].link = 3; }, all_linked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world;
    world.engine_error.reset();
    world.engine.monsters = {drawn_monster(4, -1, 1, 10), drawn_monster(5, -1, 6, 100)};
    MonsterExtras extras;
    extras.movement_model.emplace();
    extras.facing_512 = 77;
    world.monster_extras.insert_or_assign(5, extras);
    c.change(world);
    EXPECT_EQ(unit_animation_state(world, 5), c.expected);
  }
}

TEST(MonsterWordById, TheWordBesideTheFirstMonstersId) {
  SimWorld world;
  Monster a;
  a.id = 3;
  a.speed = -2;
  Monster b = a;
  b.speed = 9;
  world.engine.monsters = {Monster{}, a, b};
  EXPECT_EQ(monster_word_by_id(world, 3), 0xFFFE);
  EXPECT_EQ(monster_word_by_id(world, 4), std::nullopt);
  EXPECT_EQ(monster_word_by_id(world, 0), std::nullopt) << "0 names a free slot, not a unit";
  EXPECT_EQ(monster_word_by_id(world, 0x10003), std::nullopt);
}

TEST(CouldPickUp, LooksTheObjectUpInFourPlacesThenAsksEachUnit) {
  struct Case {
    std::string name;
    std::function<void(SimWorld&)> place;
    std::vector<std::uint32_t> units;
    std::int32_t object;
    PickUpAnswer expected;
  };
  const auto body = [](std::uint32_t handle) {
    BodyRecord b;
    b.model_handle = handle;
    b.serial_word = -3;
    b.kind = 4;
    return b;
  };
  const auto scenery = [=](SimWorld& w) {
    SceneryObject o;
    o.body = body(40);
    w.engine.objects.push_back(o);
  };
  const PickUpAnswer yes{true, 0xFFFD};
  const std::vector<Case> cases = {
      {"scenery object, no unit that names a monster", scenery, {0, 9, 0x10001}, 40, yes},
      {"empty unit list", scenery, {}, 40, {}},
      {"object found nowhere", scenery, {9}, 41, {}},
      {"a unit that cannot pick it up", scenery, {9, 1}, 40, {}},
      {"item",
       [=](SimWorld& w) {
         MapItem item;
         item.body = body(41);
         w.engine.map_items.push_back(item);
       },
       {9},
       41,
       yes},
      {"projectile with its object",
       [=](SimWorld& w) {
         ProjectileRecord p;
         p.body = body(42);
         w.front.projectile_list.records.push_back(p);
       },
       {9},
       42,
       yes},
      {"projectile without an object of its own",
       [=](SimWorld& w) {
         ProjectileRecord p;
         p.body = body(42);
         p.state = kProjectileInactive;
         w.front.projectile_list.records.push_back(p);
       },
       {9},
       42,
       {}},
      {"handed-off projectile",
       [=](SimWorld& w) {
         ConvertedProjectile c;
         c.body = body(43);
         w.engine.converted_projectiles.push_back(c);
       },
       {9},
       43,
       yes},
      {"removed handed-off projectile",
       [=](SimWorld& w) {
         ConvertedProjectile c;
         c.body = body(43);
         c.body.removed_marker = 1;
         w.engine.converted_projectiles.push_back(c);
       },
       {9},
       43,
       {}},
      {"object id past 16 bits",
       [=](SimWorld& w) {
         SceneryObject o;
         o.body = body(0x10000);
         w.engine.objects.push_back(o);
       },
       {9},
       0x10000,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world;
    Monster unit;
    unit.id = 1;
    world.engine.monsters = {unit};
    c.place(world);
    EXPECT_EQ(could_pick_up(world, c.units, c.object), c.expected);
  }
}

}  // namespace
}  // namespace tamarack::sim
