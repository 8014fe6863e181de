#include "tamarack/sim/engine_tag_readers.hpp"
#include "tamarack/common/bytes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/sim/monster.hpp"
#include "tamarack/tag/map_action.hpp"

namespace tamarack::sim {
namespace {

std::vector<std::uint8_t> tag_with_range(std::uint16_t base, std::uint16_t range) {
  std::vector<std::uint8_t> bytes(14, 0);
  bytes[10] = static_cast<std::uint8_t>(base >> 8);
  bytes[11] = static_cast<std::uint8_t>(base);
  bytes[12] = static_cast<std::uint8_t>(range >> 8);
  bytes[13] = static_cast<std::uint8_t>(range);
  return bytes;
}

struct Readers : ::testing::Test {
  std::uint32_t state = 0;
  DrawCounts counts;
  std::uint64_t total = 0;
  EngineRng rng{state, counts, total};
};

TEST_F(Readers, RandomizedValueDrawsOnlyForAPositiveRange) {
  EXPECT_EQ(randomized_tag_value(tag_with_range(40, 0), rng, 77), 40u);
  EXPECT_EQ(randomized_tag_value(tag_with_range(40, 0x8000), rng, 77), 40u);
  EXPECT_EQ(total, 0u);
  // The first draw from state 0 is 15470.
  EXPECT_EQ(randomized_tag_value(tag_with_range(40, 0x7FFF), rng, 77), 40u + (15470u * 0x7FFFu >> 16));
  EXPECT_EQ(counts.count(77), 1u);
  for (int i = 0; i < 50; ++i) EXPECT_LT(randomized_tag_value(tag_with_range(0, 0x7FFF), rng, 77), 0x7FFFu);
}

TEST(EngineTagReaders, FirstWordOfATag) {
  const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(tag_u32_at_start(bytes), 0x12345678u);
}

TEST(GameplayVersion, FromFlagsBuildAndMarker) {
  constexpr std::uint32_t s1 = 1u << 18;
  constexpr std::uint32_t s2 = 2u << 18;
  constexpr std::uint32_t s3 = 3u << 18;
  constexpr std::uint32_t b24 = 1u << 24;
  constexpr std::uint32_t b29 = 1u << 29;
  struct Case {
    std::uint32_t flags;
    std::uint32_t build;
    std::int16_t marker;
    std::int32_t version;
  };
  const Case cases[] = {
      {0, 0, -1, 1200},       {s1, 0, -1, 1300},         {s2, 2140, -1, 1400},      {s2, 2143, -1, 1410},
      {s3, 0, -1, 1500},      {s3, 2000, -1, 1852},      {s3 | b24, 2000, -1, 1510}, {s3, 2151, -1, 1510},
      {s2, 2151, -1, 1510},   {0, 2157, -1, 1509},       {0, 2159, -1, 1600},       {0, 2171, -1, 1709},
      {b29, 2171, -1, 1710},  {0, 2172, -1, 1715},       {b29, 2172, 0x7FFF, 1720}, {b29, 2172, 371, 1717},
      {b29, 2172, -1, 1720},  {b29, 2180, -1, 1805},     {b29, 2180, 420, 1801},    {b29, 2180, 422, 1802},
      {b29, 2180, 423, 1805}, {0, 2180, 5, 1800},        {0, 2181, 430, 1810},      {0, 2181, -1, 1811},
      {0, 2182, 445, 1821},   {0, 2182, -1, 1822},       {0, 2182, 443, 1820},      {0, 2183, -1, 1830},
      {0, 2184, 459, 1840},   {0, 2184, 0x7FFF, 1841},   {0, 2178, -1, 1695},       {0, 2179, -1, 1690},
      {0, 9999, -1, 1852},
      // Selector 3 sends builds 1 to 2149 past the named builds; later builds still reach them.
      {s3, 2150, -1, 1500},   {s3, 1, -1, 1852},         {s3 | b24, 2149, -1, 1510}, {s3, 2157, -1, 1509},
      {s3, 2152, -1, 1600},   {b24, 2157, -1, 1509},     {0, 2140, -1, 1852},       {s2, 2145, -1, 1852},
      // Markers are signed: any known one below the bound counts.
      {0, 2184, -2, 1840},    {0, 2182, 444, 1821},      {0, 2182, 446, 1822},      {0, 2182, 0x7FFF, 1822},
      {b29, 2180, 421, 1802}, {b29, 2172, -300, 1717},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gameplay_version_of(c.flags, c.build, c.marker), c.version)
        << "flags " << std::hex << c.flags << std::dec << " build " << c.build << " marker " << c.marker;
  }
}

void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  common::store_be<std::uint16_t>(bytes.data() + at, value);
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  common::store_be<std::uint32_t>(bytes.data() + at, value);
}

// A description of build 2182 with the given players' (kind word, marker) pairs.
std::vector<std::uint8_t> description(std::vector<std::pair<std::uint16_t, std::uint16_t>> players) {
  std::vector<std::uint8_t> bytes(558 + players.size() * 124, 0);
  put_u16(bytes, 0, 0x0102);
  put_u16(bytes, 16, 0x0304);
  put_u32(bytes, 36, 2182);
  put_u16(bytes, 556, static_cast<std::uint16_t>(players.size()));
  for (std::size_t i = 0; i < players.size(); ++i) {
    put_u16(bytes, 558 + i * 124 + 4, players[i].first);
    put_u16(bytes, 558 + i * 124 + 34, players[i].second);
  }
  return bytes;
}

TEST(GameplayVersion, OfAFilmDescription) {
  EXPECT_EQ(film_gameplay_version(std::vector<std::uint8_t>(17, 0)), std::nullopt);
  std::vector<std::uint8_t> short_one(39, 0);
  put_u16(short_one, 16, 7);
  EXPECT_EQ(film_gameplay_version(short_one), (FilmGameplayVersion{1852, 0, 7}));
  // The smallest marker of the players with kind word 0: 445 gives 1821.
  EXPECT_EQ(film_gameplay_version(description({{0, 500}, {1, 100}, {0, 445}})),
            (FilmGameplayVersion{1821, 0x0102, 0x0304}));
  EXPECT_EQ(film_gameplay_version(description({{0, 0}}))->version, 1822) << "a minimum of 0 is no marker";
  EXPECT_EQ(film_gameplay_version(description({{0, 443}}))->version, 1820);
  EXPECT_EQ(film_gameplay_version(description({}))->version, 1822) << "no players: 0x7FFF";
  // A count beyond the bytes reads only the records that are there.
  std::vector<std::uint8_t> cut = description({{0, 443}});
  put_u16(cut, 556, 40);
  EXPECT_EQ(film_gameplay_version(cut)->version, 1820);
}

tag::MapActionParameter parameter(common::FourCC name, std::uint16_t type, std::vector<std::int32_t> values) {
  tag::MapActionParameter p;
  p.name = name;
  p.type = type;
  p.count = static_cast<std::uint16_t>(values.size());
  p.values = std::move(values);
  return p;
}

TEST(UnitTest, ParametersOfTheTestedAndTheTestAction) {
  std::vector<tag::MapAction> actions(2);
  actions[0].parameters = {parameter("sele", 0, {}), parameter("taun", 0, {})};
  actions[1].parameters = {parameter("mana", 8, {30}), parameter("exp>", 5, {9}), parameter("chr>", 5, {4})};
  const auto read = read_unit_test(actions, 0, 1, 2, 1852);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->selected);
  EXPECT_TRUE(read->taunted);
  EXPECT_EQ(read->mana_amount, 30);
  EXPECT_EQ(read->experience, -1) << "only the first present one counts";
  EXPECT_FALSE(read->has_charge);
  EXPECT_FALSE(read_unit_test(actions, 0, 1, 1, 1852)->selected) << "selection counts only in mode 2";
}

TEST(UnitTest, ChargeAndHeightOnlyFromVersion1511) {
  std::vector<tag::MapAction> actions(2);
  actions[1].parameters = {parameter("ammo", 4, {1}), parameter("hei>", 5, {12}), parameter("chr>", 5, {})};
  EXPECT_EQ(read_unit_test(actions, 0, 1, 0, 1510), std::nullopt);
  const auto read = read_unit_test(actions, 0, 1, 0, 1511);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ammo_count, -1) << "an ammo parameter of another type is not the count";
  EXPECT_FALSE(read->has_charge) << "a parameter without values is not present";
  EXPECT_TRUE(read->has_height);
  EXPECT_EQ(read->height, 12);
  actions[0].parameters = {parameter("taun", 0, {})};
  EXPECT_TRUE(read_unit_test(actions, 0, 1, 0, 1510)->taunted);
  EXPECT_EQ(read_unit_test(actions, 5, 6, 0, 1852), std::nullopt) << "indices past the list find nothing";
}

TEST(RecordListIds, UnionWithTheExtraId) {
  RecordList a;
  RecordList b;
  RecordList c;
  record_list_add(a, 3);
  record_list_add(b, 700);
  record_list_add(c, 3);
  auto ids = union_record_list_ids(a, b, c, 1023);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->count(), 3u);
  EXPECT_TRUE(ids->test(3) && ids->test(700) && ids->test(1023));
  EXPECT_EQ(union_record_list_ids(a, b, c, 1024), std::nullopt);
  record_list_add(c, 5000);
  EXPECT_EQ(union_record_list_ids(a, b, c), std::nullopt) << "ids above 1023 are not in the sets";
}

TEST(EngineTagReaders, TeamTestNeedsTheFlag) {
  std::vector<Monster> monsters(2);
  monsters[0].team = 1;
  monsters[1].team = 2;
  EXPECT_TRUE(monsters_on_different_teams(1, 0, monsters, 1));
  EXPECT_FALSE(monsters_on_different_teams(0, 0, monsters, 1));
  EXPECT_FALSE(monsters_on_different_teams(1, 1, monsters, 1));
}

TEST(EngineTagReaders, TraceLinesOnlyWithATrace) {
  ModelEffectTrace trace;
  trace_model_key(trace, 5);
  EXPECT_FALSE(trace);
  trace.emplace();
  trace_model_effect(trace, {1, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  trace_model_key(trace, 0xFFFFFFFFFFull);
  EXPECT_EQ(*trace, (std::vector<std::string>{"N 1 -2 3 4 5 6 7 8 9 10 11 12", "S 1099511627775"}));
}

TEST(EngineTagReaders, MapLoadErrorTexts) {
  EXPECT_EQ(tag_read_stop("tag short"), (EngineError{"tag short", 267}));
  EXPECT_EQ(initial_inventory_stop(EngineError{"no item", 40}, "mons", "prgr"),
            (EngineError{"no item (initial inventory of mons mons, prgr prgr)", 40}));
  EXPECT_EQ(animation_stop("anim", "bad frame"), (EngineError{"anim anim: bad frame", 252}));
}

}  // namespace
}  // namespace tamarack::sim
