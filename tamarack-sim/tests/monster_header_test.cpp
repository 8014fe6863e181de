#include "tamarack/sim/monster_header.hpp"

#include <gtest/gtest.h>

#include "sim_tag_fixtures.hpp"

namespace tamarack::sim {
namespace {

using namespace fixtures;

SequenceTable table_of(std::size_t n) {
  SequenceTable table(n);
  for (std::size_t i = 0; i < n; ++i) {
    table[i].frames = static_cast<std::int16_t>(10 + i);
    table[i].ticks_per_frame = static_cast<std::int16_t>(100 + i);
  }
  return table;
}

TEST(MovementDefinitionFromMons, ReadsTheHeader) {
  testing::MonsTagBuilder b;
  b.u32(0, 0x01000009).u16(124, 40).u16(126, 0x0123).u16(10, 2).u16(16, 0x8000).u16(34, 7);
  b.u16(90, 0x5A5A).u16(130, 0x8282).u16(438, 3).u8(80, 0xF6).u8(437, 0x77).u8(408, 0x08);
  b.terrain(2, 0x80, 0).terrain(5, 0, 0);
  const Bytes tag = b.build("col0", "obj0");
  const auto header = movement_definition_from_mons(TagId("mon0"), tag, table_of(3), 1852);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->tag_id, TagId("mon0"));
  EXPECT_EQ(header->tag_flags, 0x01000009u);
  EXPECT_EQ(header->speed, 40);
  EXPECT_EQ(header->turn_rate, 0x0123);
  // Byte 80 (the bonus percent, -10) lies inside the avoid bytes too.
  EXPECT_EQ(header->terrain_mask, (1u << 2) | (1u << 5) | (1u << 8));
  EXPECT_EQ(header->terrain_speed[2], 0);
  EXPECT_EQ(header->terrain_speed[3], 100);
  EXPECT_EQ(header->sequence_a, 2);
  EXPECT_EQ(header->sequence_a_frames, 12);
  EXPECT_EQ(header->sequence_a_timing, 102);
  EXPECT_EQ(header->turn_sequence, 0x8000);
  EXPECT_EQ(header->turn_sequence_frames, 10);  // a negative index uses entry 0
  EXPECT_EQ(header->variant_19_sequence, 7);
  EXPECT_EQ(header->carried_word_1, 0x5A5A);
  EXPECT_EQ(header->carried_word_2, 0x8282);
  EXPECT_EQ(header->carried_word_3, 3);
  EXPECT_EQ(header->bonus_percent, -10);
  EXPECT_EQ(header->carried_byte, 0x77);
  EXPECT_TRUE(header->turn_boost);
  EXPECT_TRUE(header->walk_turn_flag);
  EXPECT_TRUE(header->turns_while_walking);
  EXPECT_TRUE(header->plain);
  EXPECT_FALSE(header->bonus_flag);
}

TEST(MovementDefinitionFromMons, NoneSequencesAndFrameBytes) {
  testing::MonsTagBuilder b;
  b.u16(10, 0xFFFF).u16(16, 0xFFFF).u8(408, 0x04);
  const auto header = movement_definition_from_mons(TagId("mon0"), b.build("col0", "obj0"), {}, 1852);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->sequence_a_timing, 0);
  EXPECT_EQ(header->sequence_a_frames, 1);
  EXPECT_EQ(header->turn_sequence_frames, 1);
  EXPECT_FALSE(header->plain);
  EXPECT_TRUE(header->bonus_flag);
  // A frame count of 0 still gives a frame byte of 1.
  SequenceTable table = table_of(1);
  table[0].frames = 0;
  testing::MonsTagBuilder c;
  c.u16(10, 0).u16(16, 0xFFFF);
  EXPECT_EQ(movement_definition_from_mons(TagId("mon0"), c.build("col0", "obj0"), table, 1852)->sequence_a_frames, 1);
}

TEST(MovementDefinitionFromMons, Errors) {
  Bytes tag = testing::MonsTagBuilder().u16(10, 0).build("col0", "obj0");
  EXPECT_EQ(movement_definition_from_mons(TagId("mon0"), tag, {}, 1852).error(),
            (EngineError{"mons mon0: no sequences in its collection", kTextOnlySite}));
  Bytes turn_only = testing::MonsTagBuilder().u16(10, 0xFFFF).u16(16, 1).build("col0", "obj0");
  EXPECT_EQ(movement_definition_from_mons(TagId("mon0"), turn_only, {}, 1852).error().reason,
            "mons mon0: no sequences in its collection");
  tag.resize(547);
  EXPECT_EQ(movement_definition_from_mons(TagId("mon0"), tag, table_of(1), 1852).error().reason,
            "mons mon0 too short (547 bytes)");
  tag.resize(548);
  EXPECT_TRUE(movement_definition_from_mons(TagId("mon0"), tag, table_of(1), 1852));
}

TEST(TerrainMaskOf, VersionBands) {
  std::array<std::int8_t, 16> avoid{};
  std::array<std::uint8_t, 16> speed{};
  speed.fill(5);
  avoid[1] = -1;   // avoided
  speed[4] = 0;    // cannot be walked
  struct Case {
    std::int32_t version;
    std::uint32_t flags;
    std::uint16_t mask;
  };
  const Case cases[] = {
      {1300, 0, 0x0002},       {1301, 0, 0x0012}, {1700, 1u << 30, 0x0012},
      {1701, 0, 0x0012},       {1701, 1u << 30, 0x0010},
  };
  for (const Case& c : cases) EXPECT_EQ(terrain_mask_of(avoid, speed, c.flags, c.version), c.mask) << c.version;
}

MonsterHeader header_with(std::int16_t speed, bool plain) {
  MonsterHeader h;
  h.tag_id = TagId("mon0");
  h.speed = speed;
  h.plain = plain;
  h.bonus_flag = !plain;
  h.terrain_mask = 0x00F0;
  h.tag_flags = 0x08;
  h.walk_turn_flag = true;
  return h;
}

TEST(BuildMonsterRecord, Notes) {
  struct Case {
    std::int16_t speed;
    bool plain;
    std::optional<EngineError> note;
  };
  const Case cases[] = {
      {36, true, std::nullopt},
      {37, true, EngineError{"mons mon0 speed 37 is jittered by a creation draw", 281}},
      {-1, true, EngineError{"mons mon0 speed -1 is jittered by a creation draw", 281}},
      {10, false, EngineError{"mons mon0 +0x198 bit 4 is set", 282}},
      {40, false, EngineError{"mons mon0 speed 40 is jittered by a creation draw", 281}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_monster_record(header_with(c.speed, c.plain), 0, 0, 0).note, c.note) << c.speed;
  }
}

TEST(BuildMonsterRecord, AnUnboundStateAtThePoint) {
  const MonsterHeader h = header_with(20, true);
  const MonsterActionState s = build_monster_record(h, 1000, -2000, 0x4000);
  EXPECT_EQ(s.binding, kUnbound);
  EXPECT_EQ(s.header, h);
  EXPECT_EQ(s.x, 1000);
  EXPECT_EQ(s.y, -2000);
  EXPECT_EQ(s.facing, 0x4000);
  EXPECT_EQ(s.speed, 20);
  EXPECT_EQ(s.arrival_action, 0xFFFF);
  EXPECT_EQ(s.mode_copy, 1);
  EXPECT_EQ(s.frame_length, 1);
  EXPECT_EQ(s.terrain_mask, 0x00F0);
  EXPECT_EQ(s.tag_flag_3, 1);
  EXPECT_EQ(s.walk_turn_flag, 1);
  EXPECT_TRUE(s.path.empty());
  EXPECT_EQ(s.path_index, 0u);
  EXPECT_EQ(s.countdown, 0);
  EXPECT_EQ(s.heading, 0);
}

TEST(RefreshPassability, FromTheStatesMaskAndPosition) {
  const std::vector<std::uint16_t> cells(9, 0x0021);  // triangles of types 1 and 2
  MonsterActionState s = build_monster_record(header_with(20, true), 512 + 10, 512 + 10, 0);
  s.terrain_mask = 0x0002;
  refresh_passability(s, TerrainTypeGrid{cells, 3, 3});
  EXPECT_EQ(s.passability, local_passability(TerrainTypeGrid{cells, 3, 3}, 0x0002, 522, 522));
  EXPECT_EQ(s.passability, 0x02 | 0x20 | 0x40);  // the low nibbles: here, left and (same parity) below
}

}  // namespace
}  // namespace tamarack::sim
