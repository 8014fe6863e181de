#include "tamarack/sim/handover.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

// Player 0 owns `count` monsters (ids 1..count); player 1 can take them over.
EngineWorld handover_world(std::size_t count, std::int32_t gameplay_version) {
  EngineWorld engine;
  engine.gameplay_version = gameplay_version;
  engine.players_record.slots.resize(3);
  engine.players_record.slots[0].team = 1;
  engine.players_record.slots[1].team = 4;
  engine.local_player = 2;
  for (std::size_t i = 0; i < count; ++i) {
    Monster m;
    m.id = static_cast<std::uint16_t>(i + 1);
    m.owner = 0;
    m.team = 1;
    engine.monsters.push_back(m);
  }
  engine.attack_ai_records.resize(count);
  StatisticsEntry mine;
  mine.owner = 0;
  mine.unit_id = TagId("warr").be();
  StatisticsEntry theirs = mine;
  theirs.owner = 1;
  engine.statistics.entries = {mine, theirs};
  engine.statistics.monster_entries.assign(count, 0);
  return engine;
}

std::vector<std::uint16_t> ids_up_to(std::uint16_t n) {
  std::vector<std::uint16_t> ids;
  for (std::uint16_t id = 1; id <= n; ++id) ids.push_back(id);
  return ids;
}

TEST(GiveMonsters, TheIdListIsCutByGameplayVersion) {
  struct Case {
    std::int32_t version;
    std::size_t given;
  };
  for (const Case c : {Case{1300, 30}, Case{1301, 40}}) {
    EngineWorld engine = handover_world(40, c.version);
    const auto given = give_monsters_to_player(engine, ids_up_to(40), 1, 0);
    ASSERT_TRUE(given) << given.error().reason;
    EXPECT_EQ(given->size(), c.given) << c.version;
    for (std::size_t i = 0; i < engine.monsters.size(); ++i) {
      EXPECT_EQ(engine.monsters[i].owner, i < c.given ? 1 : 0) << c.version << " monster " << i;
    }
  }
  EngineWorld engine = handover_world(130, 1301);
  const auto given = give_monsters_to_player(engine, ids_up_to(130), 1, 0);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->size(), kGiveUnitsLimit);
}

TEST(GiveMonsters, OnlyTheIssuersOwnMonstersChangeHands) {
  EngineWorld engine = handover_world(4, 1301);
  engine.monsters[1].owner = 1;
  engine.monsters[1].team = 4;
  const std::vector<std::uint16_t> ids{4, 2, 99, 1};
  const auto given = give_monsters_to_player(engine, ids, 1, 0);
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, (std::vector<std::uint64_t>{3, 0})) << "in the order given, unknown ids and others' units left out";
  EXPECT_EQ(engine.monsters[2].owner, 0) << "not named";
}

TEST(GiveMonsters, TheFirstOwnerChangeErrorStopsTheLoop) {
  EngineWorld engine = handover_world(3, 1301);
  const auto given = give_monsters_to_player(engine, ids_up_to(3), 7, 0);
  ASSERT_FALSE(given);
  EXPECT_EQ(given.error(), (EngineError{"detach_monster: player 7 isn't a player", 108}));
}

// A fade record whose shape's timer runs out on its third step.
GroupRecord fading_record(std::uint16_t id, TagId collection) {
  GroupRecord r;
  r.id = id;
  r.body.collection_id = collection;
  r.body.sequence_index = 0;
  r.body.mode = 1;
  r.body.mode_period = 2;
  return r;
}

struct FadeRecords : ::testing::Test {
  void SetUp() override {
    engine.sequence_tables.insert_or_assign(TagId("col0"), SequenceTable{SequenceEntry{}});
    for (const std::uint16_t id : {7, 3, 7}) {
      engine.group_records.records.push_back(fading_record(id, TagId("col0")));
      record_list_add(engine.group_records.ids, id);
    }
    engine.group_records.records[2].value = 99;  // the second record with id 7
  }
  EngineWorld engine;
};

TEST_F(FadeRecords, ARecordStaysUntilItsTimerRunsOutThenLeaves) {
  EXPECT_EQ(advance_fade_record(engine, 7), std::nullopt);
  EXPECT_EQ(advance_fade_record(engine, 7), std::nullopt);
  EXPECT_EQ(engine.group_records.records.size(), 3u);
  EXPECT_EQ(engine.group_records.records[0].body.mode_phase, 2) << "the first record with the id is stepped";
  EXPECT_EQ(engine.group_records.records[2].body.mode_phase, 0);
  const std::optional<GroupRecord> removed = advance_fade_record(engine, 7);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id, 7);
  EXPECT_EQ(removed->value, 0);
  ASSERT_EQ(engine.group_records.records.size(), 2u);
  EXPECT_EQ(engine.group_records.records[1].value, 99);
  EXPECT_TRUE(engine.group_records.ids.contains(7)) << "one record with id 7 is still listed";
  EXPECT_EQ(engine.removed_record_ids, (std::vector<std::uint32_t>{7}));
}

TEST_F(FadeRecords, UnknownIdsAndCollectionsWithoutATableChangeNothing) {
  EXPECT_EQ(advance_fade_record(engine, 4), std::nullopt);
  engine.group_records.records[1].body.collection_id = TagId("none");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(advance_fade_record(engine, 3), std::nullopt);
  EXPECT_EQ(engine.group_records.records.size(), 3u);
  EXPECT_TRUE(engine.removed_record_ids.empty());
}

TEST_F(FadeRecords, RemovedIdsStaySortedWithoutRepeats) {
  engine.removed_record_ids = {2, 9};
  for (int i = 0; i < 3; ++i) advance_fade_record(engine, 3);
  EXPECT_EQ(engine.removed_record_ids, (std::vector<std::uint32_t>{2, 3, 9}));
}

tag::MeshMarker sound_marker(std::uint16_t identifier, std::int16_t palette, std::int32_t x = 0) {
  tag::MeshMarker m;
  m.marker_type = kAmbientSoundMarker;
  m.palette_index = palette;
  m.identifier = identifier;
  m.x = x;
  m.y = x + 1;
  m.height = x + 2;
  return m;
}

TEST(AmbientSoundPoints, IdentifiersDefaultsAndSerials) {
  std::vector<tag::MarkerPaletteEntry> palette(3);
  palette[0].tag_id = TagId("wind");
  palette[1].tag_id = TagId("none");  // no 'amso' tag
  palette[2].tag_id = TagId("bird");
  const auto has_sound = [](TagId id) { return id != TagId("none"); };
  tag::MeshMarker other = sound_marker(0, 0);
  other.marker_type = 3;
  const std::vector<tag::MeshMarker> placements{
      sound_marker(40, 0, 10),  // own identifier: 40 (serial 0x8001)
      sound_marker(40, 2, 20),  // 40 taken: serial 0x8002
      sound_marker(0, 1),       // not taken, still moves the default to 1001
      other,                    // another kind: nothing
      sound_marker(0, 0, 30),   // default 1001 (serial 0x8003)
      sound_marker(0, 5),       // definition past the palette: not taken, default to 1003
      sound_marker(0, -1),      // none: default to 1004
      sound_marker(1004, 2, 40),  // own identifier 1004 (serial 0x8004)
      sound_marker(0, 2, 50),   // default 1004, taken: serial 0x8005
  };
  const std::vector<AmbientSoundPoint> points = collect_ambient_sound_points(placements, palette, has_sound);
  EXPECT_EQ(points, (std::vector<AmbientSoundPoint>{{10, 11, 12, 40},
                                                    {20, 21, 22, 0x8002},
                                                    {30, 31, 32, 1001},
                                                    {40, 41, 42, 1004},
                                                    {50, 51, 52, 0x8005}}));
}

TEST(AmbientSoundPoints, AtMostSixtyFourPointsAreTaken) {
  std::vector<tag::MarkerPaletteEntry> palette(1);
  const auto has_sound = [](TagId) { return true; };
  std::vector<tag::MeshMarker> placements(70, sound_marker(5, 0));
  const std::vector<AmbientSoundPoint> points = collect_ambient_sound_points(placements, palette, has_sound);
  ASSERT_EQ(points.size(), kMaxAmbientSoundPoints);
  EXPECT_EQ(points[0].identifier, 5);
  EXPECT_EQ(points[1].identifier, 0x8002);
  EXPECT_EQ(points[63].identifier, 0x8040);
}

// A 'proj' tag naming a collection and sequence, an object and a group (at 16), each optional.
std::vector<std::uint8_t> preload_proj(std::string_view collection, std::int16_t sequence, std::string_view object,
                                       std::string_view group) {
  std::vector<std::uint8_t> b(256, 0);
  for (std::size_t at : {4, 16, 20, 28, 52, 92, 96, 124, 128}) fixtures::none_at(b, at);
  if (!collection.empty()) fixtures::set_id(b, 4, collection);
  fixtures::set_i16(b, 8, sequence);
  if (!object.empty()) fixtures::set_id(b, 28, object);
  if (!group.empty()) fixtures::set_id(b, 16, group);
  return b;
}

std::vector<std::uint8_t> preload_group() {
  std::vector<std::uint8_t> b(512, 0);
  for (std::size_t at : {8, 12, 16}) fixtures::none_at(b, at);
  return b;
}

TEST(Preloads, AProjectileBringsItsGroupAndItsObjectOnce) {
  std::vector<testing::SyntheticSequence> sequences(2);
  sequences[1].key_x = 3 << 16;  // keys decode as 10 × k
  sequences[1].key_y = 4 << 16;
  sequences[1].key_z = 5 << 16;
  fixtures::CountingSource source;
  source.add(".256", "col0", testing::SyntheticMap::collection_tag(sequences))
      .add("obje", "obj0", testing::SyntheticMap::object_tag())
      .add("proj", "pr00", preload_proj("col0", 1, "obj0", "gr00"))
      .add("prgr", "gr00", preload_group());
  ProjectilePreloadCache cache;
  preload_projectile(cache, source, shading_from_source(source), TagId("pr00"));
  ASSERT_TRUE(cache.projectiles.contains(TagId("pr00")));
  EXPECT_TRUE(cache.groups.contains(TagId("gr00")));
  ASSERT_TRUE(cache.objects.contains(TagId("pr00"))) << "the object is stored under the projectile's id";
  EXPECT_EQ(cache.objects.at(TagId("pr00"))->object, TagId("obj0"));
  EXPECT_EQ(cache.objects.at(TagId("pr00"))->shading, (std::array<std::uint16_t, 3>{30, 40, 50}));

  preload_projectile(cache, source, shading_from_source(source), TagId("pr00"));
  preload_projectile_group(cache, source, TagId("gr00"));
  EXPECT_EQ(source.fetches("proj", "pr00"), 1);
  EXPECT_EQ(source.fetches("prgr", "gr00"), 1);
  EXPECT_EQ(source.fetches("obje", "obj0"), 1);
}

TEST(Preloads, MissingOrBrokenTagsAreSkipped) {
  std::vector<std::uint8_t> short_proj = preload_proj("", 0, "", "");
  short_proj.resize(255);
  std::vector<std::uint8_t> short_group = preload_group();
  short_group.resize(511);
  fixtures::CountingSource source;
  source.add("proj", "shrt", short_proj)
      .add("proj", "pr01", preload_proj("", 0, "gone", "grsh"))
      .add("prgr", "grsh", short_group);
  ProjectilePreloadCache cache;
  for (const char* id : {"miss", "shrt", "pr01"}) preload_projectile(cache, source, {}, fixtures::id_of(id));
  EXPECT_EQ(cache.projectiles.size(), 1u);
  EXPECT_TRUE(cache.projectiles.contains(TagId("pr01")));
  EXPECT_TRUE(cache.groups.empty());
  EXPECT_TRUE(cache.objects.empty());
}

}  // namespace
}  // namespace tamarack::sim
