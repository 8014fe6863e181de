#include "tamarack/tag/unit.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/tag/connector.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/tag/scenery.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"
#include "archive_fixtures.hpp"
#include "decode_test_support.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::ByteBuilder;
using testing::MonolithBuilder;
using testing::TestTag;

using ByteVec = std::vector<std::uint8_t>;

void put_text(ByteVec& bytes, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void put16(ByteVec& bytes, std::size_t at, std::int32_t v) { set_i16(bytes, at, static_cast<std::int16_t>(v)); }

// A monster with distinct values in every field the record reads.
ByteVec monster_bytes(std::int16_t attacks = 2) {
  ByteVec bytes(1024, 0);
  put_text(bytes, 4, "mcol");
  for (std::size_t i = 0; i < 19; ++i) put16(bytes, 8 + 2 * i, static_cast<std::int32_t>(i) - 3);
  put_text(bytes, 60, "id60");
  for (std::size_t i = 0; i < 16; ++i) {
    bytes[72 + i] = static_cast<std::uint8_t>(i);
    bytes[92 + i] = static_cast<std::uint8_t>(0x80 + i);
  }
  set_u32(bytes, 108, 108);
  set_u32(bytes, 112, 112);
  set_u32(bytes, 120, 120);
  put_text(bytes, 132, "ab\0\0");
  put16(bytes, 136, attacks);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t block = 144 + 64 * i;
    put_text(bytes, block, std::string("atk") + static_cast<char>('0' + i));
    for (std::size_t p = 0; p < 4; ++p) {
      put16(bytes, block + 8 + 8 * p, static_cast<std::int32_t>(100 * i + p));
      put16(bytes, block + 10 + 8 * p, static_cast<std::int32_t>(10 * i + p));
    }
  }
  put_text(bytes, 404, "i404");
  put16(bytes, 412, 412);
  put16(bytes, 414, 414);
  put_text(bytes, 416, "i416");
  set_u32(bytes, 420, 0xFFFFFFFF);
  for (std::size_t i = 0; i < 10; ++i) put_text(bytes, 444 + 4 * i, std::string("x44") + static_cast<char>('0' + i));
  set_u32(bytes, 448, 0);
  for (std::size_t i = 0; i < 8; ++i) bytes[504 + i] = static_cast<std::uint8_t>(0xA0 + i);
  bytes[512] = 0x12;
  bytes[513] = 0x13;
  return bytes;
}

TEST(MonsterTagRead, ReadsEveryField) {
  const auto monster = monster_tag_read(monster_bytes());
  ASSERT_TRUE(monster) << monster.error();
  ASSERT_EQ(monster->attack_tags.size(), 2u);
  EXPECT_EQ(monster->attack_tags[1], TagId("atk1"));
  ASSERT_EQ(monster->attack_pairs.size(), 2u);
  EXPECT_EQ(monster->attack_pairs[1],
            (std::array<MonsterAttackPair, 4>{MonsterAttackPair{100, 10}, {101, 11}, {102, 12}, {103, 13}}));
  EXPECT_EQ(monster->unit_tag_id, TagId("mcol"));
  EXPECT_EQ(monster->monster_tag_id, TagId("mcol"));
  EXPECT_EQ(monster->unit_collection, TagId("mcol"));
  EXPECT_EQ(monster->monster_collection, TagId("mcol"));
  EXPECT_EQ(monster->values, (std::array<std::uint32_t, 3>{108, 112, 120}));
  EXPECT_EQ(monster->ids_444[0], TagId("x440"));
  EXPECT_EQ(monster->ids_444[1], std::nullopt);
  EXPECT_EQ(monster->ids_444[9], TagId("x449"));
  // The values at 8 and 10 fill the first four fields.
  EXPECT_EQ(monster->sequences, (std::array<std::int16_t, 21>{-3, -2, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                                11, 12, 13, 14, 15}));
  EXPECT_EQ(monster->raw_504, (std::array<std::uint8_t, 8>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
  EXPECT_EQ(monster->bytes_512, (std::array<std::uint8_t, 2>{0x12, 0x13}));
  EXPECT_EQ(monster->values_412, (std::array<std::uint16_t, 2>{412, 414}));
  // 132: two letters and two zero bytes are not printable; 144 is the first attack's id.
  EXPECT_EQ(monster->ids, (std::array<std::optional<TagId>, 6>{std::nullopt, TagId("atk0"), TagId("i416"),
                                                                std::nullopt, TagId("i404"), TagId("id60")}));
}

TEST(MonsterTagRead, AttackCountIsKeptToFour) {
  struct Case {
    std::int16_t stored;
    std::size_t attacks;
  };
  for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{3, 3}, Case{4, 4}, Case{9, 4}, Case{-32768, 0}}) {
    const auto monster = monster_tag_read(monster_bytes(c.stored));
    ASSERT_TRUE(monster);
    EXPECT_EQ(monster->attack_tags.size(), c.attacks) << c.stored;
    EXPECT_EQ(monster->attack_pairs.size(), c.attacks) << c.stored;
  }
  EXPECT_EQ(error_text(monster_tag_read(ByteVec(1023, 0))),
            parse_error("Monster record too short: expected >= 1024 bytes, got 1023"));
}

TEST(MonsterAttackSequences, DistinctNonNegativeAscending) {
  MonsterTag monster;
  monster.attack_pairs = {{MonsterAttackPair{0, 5}, {0, 3}, {0, 5}, {0, -1}}, {MonsterAttackPair{9, 3}, {0, 0}, {0, -7}, {0, 5}}};
  EXPECT_EQ(monster_attack_sequences(monster), (std::vector<std::int16_t>{0, 3, 5}));
  EXPECT_TRUE(monster_attack_sequences(MonsterTag{}).empty());
}

ByteVec unit_bytes(std::string_view monster, std::string_view core) {
  return ByteBuilder().field(monster, 4).field(core, 4).bytes();
}

const TagEntry& entry(const TagArchive& archive, FourCC type, TagId id) {
  const TagEntry* found = archive_find_entry(archive, type, id);
  if (found == nullptr) throw std::runtime_error("no such entry");
  return *found;
}

TEST(UnitTagRead, TakesTheMonsterFromTheSameArchive) {
  const TagArchive archive = fixtures::open_bytes(MonolithBuilder()
                                                      .tag(fixtures::make_tag("unit", "un01", unit_bytes("mo01", "uc01")))
                                                      .tag(fixtures::make_tag("mons", "mo01", monster_bytes()))
                                                      .tag(fixtures::make_tag("core", "uc01", ByteVec{'c', 'o', 'l', '1'}))
                                                      .bytes());
  const auto unit = unit_tag_read(archive, entry(archive, FourCC("unit"), TagId("un01")));
  ASSERT_TRUE(unit) << unit.error();
  auto expected = *monster_tag_read(monster_bytes());
  expected.unit_tag_id = TagId("un01");
  expected.monster_tag_id = TagId("mo01");
  expected.unit_collection = TagId("uc01");
  EXPECT_EQ(*unit, expected);
}

MonsterTag default_record(TagId monster_collection) {
  MonsterTag record;
  record.unit_tag_id = TagId("un01");
  record.monster_tag_id = TagId("mo01");
  record.unit_collection = TagId("uc01");
  record.monster_collection = monster_collection;
  record.values = {100, 100, 1};
  record.sequences.fill(-1);
  record.sequences[0] = 0;
  record.sequences[1] = 0;
  record.raw_504.fill(0xFF);
  record.bytes_512.fill(0xFF);
  return record;
}

TEST(UnitTagRead, FallsBackToTheDefaultRecord) {
  struct Case {
    const char* what;
    std::vector<TestTag> others;
    TagId monster_collection;
  };
  const ByteVec core_1234{1, 2, 3, 4, 9};
  const Case cases[] = {
      {"no monster, no core", {}, TagId("uc01")},
      {"no monster: the core's first bytes, whatever they are", {fixtures::make_tag("core", "uc01", core_1234)},
       TagId(std::array<std::uint8_t, 4>{1, 2, 3, 4})},
      {"core of 3 bytes", {fixtures::make_tag("core", "uc01", ByteVec{'a', 'b', 'c'})}, TagId("uc01")},
      {"monster too short", {fixtures::make_tag("mons", "mo01", ByteVec(1023, 0)), fixtures::make_tag("core", "uc01", ByteVec{'c', 'o', 'l', '2'})},
       TagId("col2")},
      {"monster under another id", {fixtures::make_tag("mons", "mo02", monster_bytes())}, TagId("uc01")},
  };
  for (const Case& c : cases) {
    MonolithBuilder builder;
    builder.tag(fixtures::make_tag("unit", "un01", unit_bytes("mo01", "uc01")));
    for (const TestTag& t : c.others) builder.tag(t);
    const TagArchive archive = fixtures::open_bytes(builder.bytes());
    const auto unit = unit_tag_read(archive, entry(archive, FourCC("unit"), TagId("un01")));
    ASSERT_TRUE(unit) << c.what;
    EXPECT_EQ(*unit, default_record(c.monster_collection)) << c.what;
  }
}

TEST(UnitTagRead, UnreadableMonsterFallsBackButAnUnreadableUnitFails) {
  const auto bytes = MonolithBuilder()
                         .tag(fixtures::make_tag("unit", "un01", unit_bytes("mo01", "uc01")))
                         .tag(fixtures::make_tag("mons", "mo01", monster_bytes()))
                         .tag(fixtures::make_tag("unit", "un02", ByteVec{'m', 'o', '0', '1', 'u'}))
                         .bytes();
  auto damaged = bytes;
  // The monster's row claims more data than the archive holds.
  set_u32(damaged, MonolithBuilder::row_offset(0, 1) + 48, 0x00100000);
  const TagArchive archive = fixtures::open_bytes(damaged);
  const auto unit = unit_tag_read(archive, entry(archive, FourCC("unit"), TagId("un01")));
  ASSERT_TRUE(unit);
  EXPECT_EQ(*unit, default_record(TagId("uc01")));

  EXPECT_EQ(error_text(unit_tag_read(archive, entry(archive, FourCC("unit"), TagId("un02")))),
            parse_error("Unit record too short: expected >= 8 bytes, got 5"));
  TagEntry elsewhere = entry(archive, FourCC("unit"), TagId("un01"));
  elsewhere.file_index = 2;
  EXPECT_EQ(error_text(unit_tag_read(archive, elsewhere)), parse_error("tag 'unit:un01': no file 2"));
}

TEST(ObjectTagDecode, FieldsAndLength) {
  const auto bytes = ByteBuilder().u16(0xBEEF).zeros(6).u16(8).u16(10).u16(12).u16(14).u16(99).bytes();
  EXPECT_EQ(*object_tag_decode(TagId("ob01"), bytes), (ObjectTag{TagId("ob01"), 0xBEEF, {8, 10, 12, 14}}));
  EXPECT_EQ(error_text(object_tag_decode(TagId("ob01"), std::span(bytes).first(15))),
            parse_error("obje 'ob01' too short: 15 bytes"));
}

TEST(MonsterTerrainFields, HeaderAndBothTables) {
  auto bytes = monster_bytes();
  set_u32(bytes, 0, 0x5A5A0001);
  const auto fields = monster_terrain_fields(std::span(bytes).first(108));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->header_word, 0x5A5A0001u);
  EXPECT_EQ(fields->table_a[15], 15);
  EXPECT_EQ(fields->table_b[0], 0x80);
  EXPECT_EQ(fields->table_b[15], 0x8F);
  EXPECT_EQ(error_text(monster_terrain_fields(std::span(bytes).first(107))),
            parse_error("mons too short for the terrain fields: 107 bytes"));
}

TEST(CollectionIdResolvers, PrintableForSceneryAndGeometryPlainForConnectors) {
  struct Case {
    const char* what;
    std::optional<ByteVec> core;  // the `core` tag's bytes, when the archive has one
    TagId scenery_and_geometry;
    TagId connector;
  };
  const TagId own("cr01");
  const TagId bytes_1234(std::array<std::uint8_t, 4>{1, 2, 3, 4});
  const Case cases[] = {
      {"printable", ByteVec{'c', 'o', 'l', '9', 0}, TagId("col9"), TagId("col9")},
      {"not printable", ByteVec{1, 2, 3, 4}, own, bytes_1234},
      {"zero", ByteVec{0, 0, 0, 0}, own, own},
      {"all ones", ByteVec{0xFF, 0xFF, 0xFF, 0xFF}, own, own},
      {"three bytes", ByteVec{'c', 'o', 'l'}, own, own},
      {"no core tag", std::nullopt, own, own},
  };
  for (const Case& c : cases) {
    MonolithBuilder builder;
    if (c.core) builder.tag(fixtures::make_tag("core", "cr01", *c.core));
    builder.tag(fixtures::make_tag("core", "zzzz", ByteVec{'n', 'o', 'p', 'e'}));
    const TagArchive archive = fixtures::open_bytes(builder.bytes());
    SceneryTag scenery;
    scenery.core = own;
    ConnectorTag connector;
    connector.core = own;
    Geometry geometry;
    geometry.core = own;
    EXPECT_EQ(scenery_collection_id(scenery, archive), c.scenery_and_geometry) << c.what;
    EXPECT_EQ(geometry_collection_id(geometry, archive), c.scenery_and_geometry) << c.what;
    EXPECT_EQ(connector_collection_id(connector, archive), c.connector) << c.what;
  }
}

TEST(CollectionIdResolvers, UnreadableCoreKeepsTheOwnId) {
  auto bytes = MonolithBuilder().tag(fixtures::make_tag("core", "cr01", ByteVec{'c', 'o', 'l', '9'})).bytes();
  set_u32(bytes, MonolithBuilder::row_offset(0, 0) + 44, 0x7FFFFFF0);
  const TagArchive archive = fixtures::open_bytes(bytes);
  ConnectorTag connector;
  connector.core = TagId("cr01");
  EXPECT_EQ(connector_collection_id(connector, archive), TagId("cr01"));
}

TEST(UnitDecoders, DamagedTagsNeverCrash) {
  testing::for_each_corruption(monster_bytes(4), [](std::span<const std::uint8_t> bytes) {
    const auto monster = monster_tag_read(bytes);
    ASSERT_EQ(monster.has_value(), bytes.size() >= 1024);
    if (monster) {
      EXPECT_LE(monster->attack_pairs.size(), 4u);
      (void)monster_attack_sequences(*monster);
    }
    EXPECT_EQ(monster_terrain_fields(bytes).has_value(), bytes.size() >= 108);
    EXPECT_EQ(object_tag_decode(TagId("ob01"), bytes).has_value(), bytes.size() >= 16);
  }, 7);
}

}  // namespace
}  // namespace tamarack::tag
