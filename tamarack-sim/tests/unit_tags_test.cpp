// Unit tag readers: a unit's collection reference, the copy of a collection's sequences, the
// refresh of a cached unit colour, and the network game's player record.

#include "tamarack/sim/unit_tags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_world_fixture.hpp"
#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

TEST(UnitTags, CollectionReferenceOfAUnit) {
  MemoryTagSource source;
  source.add(kClassUnit, TagId("untA"), fixtures::unit_tag("monA", "corA"));
  source.add(kClassCore, TagId("corA"), fixtures::core_tag("colA", 3));
  source.add(kClassUnit, TagId("untS"), fixtures::Bytes(7, 0));
  source.add(kClassUnit, TagId("untM"), fixtures::unit_tag("monA", "corM"));
  source.add(kClassUnit, TagId("untN"), fixtures::unit_tag("monA", "corN"));
  source.add(kClassCore, TagId("corN"), fixtures::Bytes(5, 0));  // too short to decode
  source.add(kClassUnit, TagId("untF"), fixtures::unit_tag("monA", "corF"));
  source.add(kClassCore, TagId("corF"), fixtures::core_tag("colF", -1));
  struct Case {
    const char* unit;
    std::optional<UnitCollectionReference> expected;
  };
  const Case cases[] = {
      {"untA", UnitCollectionReference{TagId("colA"), 3}},
      {"untF", UnitCollectionReference{TagId("colF"), 0xFFFF}},
      {"gone", std::nullopt},
      {"untS", std::nullopt},
      {"untM", std::nullopt},
      {"untN", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(unit_collection_reference(source, fixtures::id_of(c.unit)), c.expected);
  }
}

TEST(UnitTags, CollectionSequencesAreLoadedThenCopied) {
  testing::SyntheticMap map;
  testing::SyntheticUnitType unit;
  unit.sequences = std::vector<testing::SyntheticSequence>(3);
  map.unit_type(unit, 1);
  const MemoryTagSource source = fixtures::fixture_source(map.build());
  SimWorld world = new_sim_world(5);
  const auto copied = collection_sequences(world.engine, source, TagId("col0"));
  ASSERT_TRUE(copied) << copied.error().reason;
  const SequenceTable* held = world.engine.sequence_tables.find(TagId("col0"));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*copied, *held);
  EXPECT_FALSE(copied->empty());
  // A second call copies the table the world already holds.
  EXPECT_EQ(collection_sequences(world.engine, MemoryTagSource{}, TagId("col0")), *copied);
  EXPECT_EQ(collection_sequences(world.engine, source, TagId("colX")).error(), (EngineError{"collection colX missing", 72}));
}

// A world with players 0 and 1 (both valid, with colour records) and units whose core asks for a
// remap against a collection whose colour tables take both colours: untR takes the colours,
// untK's core keeps every item; untC names a core without its collection; untM a missing core.
struct ColourWorld {
  ColourWorld() {
    fixtures::Bytes core(400, 0);
    fixtures::set_id(core, 0, "colR");
    fixtures::set_i16(core, 4, 1);
    for (std::size_t item = 0; item < 8; ++item) fixtures::set_i16(core, 8 + 8 * item + 6, item == 1 ? 0 : 0x4);
    fixtures::Bytes kept = core;
    fixtures::set_i16(kept, 8 + 8 + 6, 0x4);
    fixtures::Bytes collection(320 + 2 * 128, 0);
    fixtures::set_u32(collection, 80, 2);
    fixtures::set_i16(collection, 320 + 128 + 104, 0x3);
    source.add(kClassCore, TagId("corR"), core);
    source.add(kClassCore, TagId("corK"), kept);
    source.add(kClassCore, TagId("corC"), fixtures::core_tag("colC"));
    source.add(kClassCollection, TagId("colR"), collection);
    source.add(kClassUnit, TagId("untR"), fixtures::unit_tag("mon0", "corR"));
    source.add(kClassUnit, TagId("untK"), fixtures::unit_tag("mon0", "corK"));
    source.add(kClassUnit, TagId("untC"), fixtures::unit_tag("mon0", "corC"));
    source.add(kClassUnit, TagId("untM"), fixtures::unit_tag("mon0", "corM"));
    source.add(kClassUnit, TagId("untS"), fixtures::Bytes(6, 0));
    world.engine.players_record.slots.resize(2);
    for (PlayerSlot& slot : world.engine.players_record.slots) slot.flags = 0x01;
    world.engine.players_record.colours.resize(2);
  }

  SimWorld world = new_sim_world(9);
  MemoryTagSource source;
};

TEST(UnitColour, RefreshDecidesAgainAndDrawsOnlyWhenTheColoursAreTaken) {
  struct Case {
    const char* name;
    const char* unit;
    std::int16_t player;
    std::optional<ColourOwner> entry;  // the cached entry before, under (unit, player)
    std::optional<std::uint8_t> flag;  // the entry's flag after
    std::vector<std::uint32_t> sites;
    std::optional<EngineError> error;
    void (*prepare)(ColourWorld&) = nullptr;
  };
  const Case cases[] = {
      {"taken", "untR", 1, ColourOwner{1, 1}, 1, {86}, std::nullopt},
      {"kept by the core", "untK", 1, ColourOwner{1, 1}, 0, {}, std::nullopt},
      {"kept by the player", "untR", 1, ColourOwner{1, 1}, 0, {}, std::nullopt,
       [](ColourWorld& w) {
         w.world.engine.players_record.colours[1] = PlayerColours{Colour{0, 0, 0, 0x4}, Colour{0, 0, 0, 0x4}};
       }},
      {"no entry", "untR", 1, std::nullopt, std::nullopt, {}, std::nullopt},
      {"another player's entry", "untR", 1, ColourOwner{0, 1}, 1, {}, std::nullopt},
      {"flag clear", "gone", 1, ColourOwner{1, 0}, 0, {}, std::nullopt},
      {"slot not valid", "gone", 1, ColourOwner{1, 1}, 0, {}, std::nullopt,
       [](ColourWorld& w) { w.world.engine.players_record.slots[1].flags = 0x40; }},
      {"past the slots", "gone", 2, ColourOwner{2, 1}, 0, {}, std::nullopt},
      {"no colour record", "gone", 1, ColourOwner{1, 1}, 0, {}, std::nullopt,
       [](ColourWorld& w) { w.world.engine.players_record.colours.resize(1); }},
      {"unit missing", "gone", 0, ColourOwner{0, 1}, 1, {}, EngineError{"unit gone missing", 88}},
      {"core missing", "untM", 0, ColourOwner{0, 1}, 1, {}, EngineError{"core corM missing", 87}},
      {"short unit", "untS", 0, ColourOwner{0, 1}, 1, {}, EngineError{"core \\x00\\x00\\x00\\x00 missing", 87}},
      {"no collection", "untC", 0, ColourOwner{0, 1}, 1, {}, EngineError{"core untC: no collection", 87}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColourWorld w;
    if (c.prepare != nullptr) c.prepare(w);
    const std::pair<TagId, std::int16_t> key{fixtures::id_of(c.unit), c.player};
    if (c.entry) w.world.engine.colour_owner_cache[key] = *c.entry;
    EngineResult<void> result;
    const auto trace = rng_trace_capture(
        [&] { result = refresh_unit_colour(w.world.engine, w.source, fixtures::id_of(c.unit), c.player, w.world.rng()); });
    std::vector<std::uint32_t> sites;
    for (const RngTraceEntry& e : trace) sites.push_back(e.site);
    EXPECT_EQ(sites, c.sites);
    if (c.error) {
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result);
    }
    const auto after = w.world.engine.colour_owner_cache.find(key);
    ASSERT_EQ(after != w.world.engine.colour_owner_cache.end(), c.flag.has_value());
    if (c.flag) {
      EXPECT_EQ(after->second.remap, *c.flag);
      EXPECT_EQ(after->second.owner, c.entry->owner) << "the owner stays";
    }
    EXPECT_EQ(w.world.engine.colour_owner_cache.size(), c.entry ? 1u : 0u) << "no entry is added";
  }
}

TEST(PlayerRecords, DecodedFieldsOfTheNetworkRecord) {
  std::vector<std::uint8_t> bytes(kNetworkPlayerRecordSize, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  const auto record = decode_player_record(bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->word_0, 0x0102);
  EXPECT_EQ(record->word_2, 0x0304);
  EXPECT_EQ(record->flags, 0x0506);
  EXPECT_EQ(record->team, 0x090A0B0C);
  EXPECT_EQ(record->net_id, 0x0D0E0F10);
  EXPECT_EQ(record->word_24, 0x191A1B1Cu);
  EXPECT_EQ(record->word_30, 0x1F20);
  for (std::size_t i = 0; i < 31; ++i) EXPECT_EQ(record->name[i], 45 + i) << i;
  EXPECT_EQ(record->name[31], 0) << "byte 75 is not part of the name";
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(record->colour_block[i], 109 + i) << i;

  // Signed fields keep their sign; a longer buffer reads only the first record.
  std::vector<std::uint8_t> negative(200, 0xFF);
  const auto all_ones = decode_player_record(negative);
  ASSERT_TRUE(all_ones);
  EXPECT_EQ(all_ones->team, -1);
  EXPECT_EQ(all_ones->flags, -1);
  EXPECT_EQ(all_ones->word_30, 0xFFFF);

  for (const std::size_t size : {0u, 1u, 123u}) {
    EXPECT_EQ(decode_player_record(std::vector<std::uint8_t>(size, 7)), std::nullopt) << size;
  }
}

}  // namespace
}  // namespace tamarack::sim
