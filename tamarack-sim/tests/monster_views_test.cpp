#include "tamarack/sim/monster_views.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using common::TagId;

// A scenery object that takes part in shapes unless the test changes it.
SceneryObject views_shape_object(std::int32_t x, std::int32_t y, std::uint16_t group, std::uint16_t id) {
  SceneryObject o;
  o.x = x;
  o.y = y;
  o.serial = 0x1122334455667788ull + id;
  o.marker_word = group;
  o.marker_id = id;
  o.body.object_flags = 0x400 | 0x10;
  o.body.height = 77;
  o.body.collection_id = TagId("col0");
  o.body.scale = 3;
  o.body.sequence_index = 1;
  o.body.permutation = 5;
  o.body.scoring_number = 9;
  return o;
}

EngineWorld views_world_with_sequences() {
  EngineWorld world;
  SequenceEntry first;
  first.key_values = {100, 20, 512};
  SequenceEntry second;
  second.key_values = {-5, -5, -5};
  world.sequence_tables.insert_or_assign(TagId("col0"), SequenceTable{first, second});
  world.sequence_tables.insert_or_assign(TagId("emp0"), SequenceTable{});
  return world;
}

TEST(ModelObjectShape, FieldsAndScaledSequenceExtents) {
  const EngineWorld world = views_world_with_sequences();
  SceneryObject o = views_shape_object(1000, -20, 0xBEEF, 0xFFFE);
  const ModelObjectShape s = model_object_shape(world, o);
  EXPECT_EQ(s.value, 0x1122334455667788ull + 0xFFFE);
  EXPECT_EQ(s.x, 1000);
  EXPECT_EQ(s.y, -20);
  EXPECT_EQ(s.flags, 0x410u);
  EXPECT_EQ(s.base_height, 77);
  EXPECT_EQ(s.group, 0xBEEF);
  EXPECT_EQ(s.words, (std::array<std::uint16_t, 2>{5, 9}));
  EXPECT_EQ(s.identifier, -2);
  EXPECT_EQ(s.kind, 3);
  // 3 × -5 = -15: the shifts round down to -1, the top's division toward zero gives 0.
  EXPECT_EQ(s.radius, -1);
  EXPECT_EQ(s.bottom, -1);
  EXPECT_EQ(s.top, 0);

  struct Case {
    std::uint8_t sequence;
    TagId collection;
    std::int32_t scale;
    std::array<std::int16_t, 3> expected;
  };
  const Case cases[] = {
      {0, TagId("col0"), 256, {100, 20, 512}},
      {0, TagId("col0"), 384, {150, 30, 768}},
      {7, TagId("col0"), 128, {50, 10, 256}},  // past the list: sequence 0
      {255, TagId("col0"), 256, {0, 0, 0}},    // no sequence
      {0, TagId("emp0"), 256, {0, 0, 0}},      // a collection without sequences
      {0, TagId("non0"), 256, {0, 0, 0}},      // a collection not loaded
      {1, TagId("col0"), -256, {5, 5, 5}},
  };
  for (const Case& c : cases) {
    o.body.sequence_index = c.sequence;
    o.body.collection_id = c.collection;
    o.body.scale = c.scale;
    const ModelObjectShape t = model_object_shape(world, o);
    EXPECT_EQ((std::array<std::int16_t, 3>{t.radius, t.bottom, t.top}), c.expected)
        << int{c.sequence} << " " << c.scale;
  }
}

TEST(ModelObjectShape, WhoTakesPart) {
  struct Case {
    std::uint32_t flags;
    std::uint8_t model_state;
    std::uint8_t excluded;
    bool takes_part;
  };
  const Case cases[] = {
      {0x400, 0, 0, true},   {0x400, 0, 1, false}, {0x600, 0, 0, false}, {0x200, 0, 0, false},
      {0x000, 0, 0, false},  {0x400, 1, 0, false},  // model state 1 sets 0x200
      {0xFFFF'F9FF | 0x400, 0, 0, true},
  };
  for (const Case& c : cases) {
    SceneryObject o = views_shape_object(0, 0, 0, 1);
    o.body.object_flags = c.flags;
    o.body.model_state = c.model_state;
    o.excluded = c.excluded;
    EXPECT_EQ(model_object_takes_part(o), c.takes_part) << std::hex << c.flags << " " << int{c.model_state};
  }
}

std::vector<std::int16_t> views_walk_ids(ModelObjectShapeWalk walk) {
  std::vector<std::int16_t> ids;
  while (const auto shape = walk.next()) ids.push_back(shape->identifier);
  EXPECT_FALSE(walk.next()) << "an ended walk stays ended";
  return ids;
}

TEST(ModelObjectShapes, WalksInListOrderWithFilters) {
  EngineWorld world = views_world_with_sequences();
  world.objects.push_back(views_shape_object(600, 600, 1, 1));    // cell (1, 1)
  world.objects.push_back(views_shape_object(-1, 511, 2, 2));     // cell (-1, 0)
  world.objects.push_back(views_shape_object(1023, 1023, 1, 3));  // cell (1, 1)
  world.objects.push_back(views_shape_object(600, 600, 1, 4));
  world.objects.back().excluded = 1;
  world.objects.push_back(views_shape_object(600, 600, 1, 5));
  world.objects.back().body.object_flags = 0;
  world.objects.push_back(views_shape_object(1024, 600, 1, 6));  // cell (2, 1)

  EXPECT_EQ(views_walk_ids(model_object_shapes(world)), (std::vector<std::int16_t>{1, 2, 3, 6}));
  EXPECT_EQ(views_walk_ids(model_object_shapes_of_group(world, 1)), (std::vector<std::int16_t>{1, 3, 6}));
  EXPECT_EQ(views_walk_ids(model_object_shapes_of_group(world, 2)), (std::vector<std::int16_t>{2}));
  EXPECT_TRUE(views_walk_ids(model_object_shapes_of_group(world, 3)).empty());
  EXPECT_EQ(views_walk_ids(model_object_shapes_in_cell(world, 1, 1)), (std::vector<std::int16_t>{1, 3}));
  EXPECT_EQ(views_walk_ids(model_object_shapes_in_cell(world, -1, 0)), (std::vector<std::int16_t>{2}));
  EXPECT_EQ(views_walk_ids(model_object_shapes_in_cell(world, 2, 1)), (std::vector<std::int16_t>{6}));
  EXPECT_TRUE(views_walk_ids(model_object_shapes_in_cell(world, 0, 0)).empty());

  // A walk resumes after what it yielded: an object taking part later is met only when it lies ahead.
  ModelObjectShapeWalk walk = model_object_shapes(world);
  ASSERT_EQ(walk.next()->identifier, 1);
  ASSERT_EQ(walk.next()->identifier, 2);
  world.objects[0].marker_id = 40;   // behind the walk
  world.objects[4].body.object_flags = 0x400;  // ahead of it
  EXPECT_EQ(walk.next()->identifier, 3);
  EXPECT_EQ(walk.next()->identifier, 5);
  EXPECT_EQ(walk.next()->identifier, 6);
  EXPECT_FALSE(walk.next());
}

SetupPlayer views_colour_record(std::int32_t id, std::uint8_t team, std::uint16_t red) {
  SetupPlayer p;
  p.player_id = id;
  p.team_index = team;
  p.colour = Colour{red, 1, 2, 3};
  p.second_colour = Colour{4, 5, 6, static_cast<std::uint16_t>(red + 1)};
  return p;
}

PlayerSlot views_slot_of(std::int32_t id, std::int8_t team, std::uint8_t status) {
  PlayerSlot s;
  s.player_id = id;
  s.team = team;
  s.colour_mode = status;
  return s;
}

TEST(PlayerSlotRecords, MatchByIdOrFromTheTeamVersionByTeam) {
  const std::vector<SetupPlayer> records = {views_colour_record(7, 1, 100), views_colour_record(8, 2, 200),
                                            views_colour_record(7, 2, 300), views_colour_record(9, 1, 400)};
  const std::vector<PlayerSlot> slots = {views_slot_of(7, 2, 0), views_slot_of(9, 2, 1), views_slot_of(5, 1, 1), views_slot_of(5, 3, 0),
                                         views_slot_of(8, 3, 1), views_slot_of(9, -1, 2)};
  const auto red_of = [](const std::vector<PlayerColours>& out) {
    std::vector<std::uint16_t> reds;
    for (const PlayerColours& c : out) reds.push_back(c.colour.red);
    return reds;
  };
  // Before 1842 every slot matches by id; the first record with the id wins.
  EXPECT_EQ(red_of(player_slot_records(slots, records, 1841)), (std::vector<std::uint16_t>{100, 400, 0, 0, 200, 400}));
  // From 1842 a slot of status 1 takes the first record of its team; a status of 2 still matches by id.
  EXPECT_EQ(red_of(player_slot_records(slots, records, 1842)), (std::vector<std::uint16_t>{100, 200, 100, 0, 0, 400}));

  const std::vector<PlayerColours> out = player_slot_records(slots, records, 1852);
  ASSERT_EQ(out.size(), slots.size());
  EXPECT_EQ(out[0], (PlayerColours{Colour{100, 1, 2, 3}, Colour{4, 5, 6, 101}}));
  EXPECT_EQ(out[3], PlayerColours{});
  EXPECT_TRUE(player_slot_records({}, records, 1852).empty());
  EXPECT_EQ(player_slot_records(slots, {}, 1852), std::vector<PlayerColours>(slots.size()));
}

TEST(PlayerSlotRecords, TeamMinusOneMatchesATeamByteOf255) {
  const std::vector<SetupPlayer> records = {views_colour_record(1, 0, 10), views_colour_record(2, kNoTeamIndex, 20)};
  const std::vector<PlayerSlot> slots = {views_slot_of(3, -1, 1)};
  EXPECT_EQ(player_slot_records(slots, records, 1842)[0].colour.red, 20);
}

TEST(BarColour, FractionsAndAlpha) {
  struct Case {
    std::int32_t total;
    std::int32_t current;
    std::optional<float> alpha;  // none: no colour
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {0, 5, std::nullopt},
      {5, 0, std::nullopt},
      {100, 100, std::nullopt},          // f = 1: 65535 >> 8 = 255 leaves alpha 0
      {100, 50, 128.0f / 255.0f},        // 32767.5 -> 32767 >> 8 = 127
      {100, 1, 253.0f / 255.0f},         // 655.35 -> 655 >> 8 = 2
      {-10, 5, 128.0f / 255.0f},         // f = 1.5: 98302 >> 8 = 383, 255 - 383 = -128
      {-10, -10, 1.0f},                  // f = 0: alpha 255
      {100, -50, 127.0f / 255.0f},       // -32767 >> 8 = -128 (arithmetic)
      {1, kMax, std::nullopt},           // saturates: 255 - 0x7FFFFF ends in a zero byte
      {1, -kMax, 1.0f},                  // saturates low: 255 + 0x800000 ends in 0xFF
  };
  for (const Case& c : cases) {
    Bar bar;
    bar.total = c.total;
    bar.current = c.current;
    bar.colour = {255, 0, 51};
    const auto got = bar_colour(bar);
    ASSERT_EQ(got.has_value(), c.alpha.has_value()) << c.total << " " << c.current;
    if (!got) continue;
    EXPECT_EQ(got->alpha, *c.alpha) << c.total << " " << c.current;
    EXPECT_EQ(got->red, 1.0f);
    EXPECT_EQ(got->green, 0.0f);
    EXPECT_EQ(got->blue, 51.0f / 255.0f);
  }
}

TEST(ListTexts, KeysAndCodes) {
  const std::vector<KeyEntry> entries = {{FourCC("unit"), 1, 65535},
                                         {FourCC(std::array<std::uint8_t, 4>{0xFF, 'a', 'b', 'c'}), 0, 7},
                                         {FourCC(std::array<std::uint8_t, 4>{'a', 0xC3, 0xA9, 'z'}), 2, 3}};
  EXPECT_EQ(key_texts(entries), (std::vector<std::string>{"unit/1/65535", "\xEF\xBF\xBD" "abc/0/7", "a\xC3\xA9z/2/3"}));
  const std::vector<FourCC> codes = {FourCC("mons"), FourCC(std::array<std::uint8_t, 4>{0x01, 'a', 'b', 0x7F}),
                                     FourCC(std::array<std::uint8_t, 4>{' ', '~', 0x80, 0xFF})};
  EXPECT_EQ(four_character_code_texts(codes), (std::vector<std::string>{"mons", "\\x01ab\\x7f", " ~\\x80\\xff"}));
  EXPECT_TRUE(key_texts({}).empty());
  EXPECT_TRUE(four_character_code_texts({}).empty());
}

TEST(FindMonsterById, FirstInListOrderAndNeverZero) {
  EngineWorld world;
  world.monsters.resize(5);
  const std::uint16_t ids[] = {0, 12, 40, 12, 0xFFFF};
  for (std::size_t i = 0; i < 5; ++i) world.monsters[i].id = ids[i];
  EXPECT_EQ(find_monster_by_id(world, 12), 1u);
  EXPECT_EQ(find_monster_by_id(world, 40), 2u);
  EXPECT_EQ(find_monster_by_id(world, 0xFFFF), 4u);
  EXPECT_EQ(find_monster_by_id(world, 0), std::nullopt);
  EXPECT_EQ(find_monster_by_id(world, 13), std::nullopt);
  EXPECT_EQ(find_monster_by_id(EngineWorld{}, 12), std::nullopt);
}

}  // namespace
}  // namespace tamarack::sim
