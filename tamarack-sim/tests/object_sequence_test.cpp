#include "tamarack/sim/object_sequence.hpp"

#include <gtest/gtest.h>

#include "sim_tag_fixtures.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using namespace fixtures;

SequenceEntry entry_of(std::int16_t views, std::int16_t frames, std::int16_t ticks, std::int16_t period = 4) {
  SequenceEntry e;
  e.views = views;
  e.frames = frames;
  e.ticks_per_frame = ticks;
  e.start_frame = 2;
  e.mode = 0x0103;
  e.period = period;
  return e;
}

struct SequenceGenerator {
  std::uint32_t state = 12345;
  DrawCounts counts;
  std::uint64_t total = 0;
  EngineRng rng() { return EngineRng(state, counts, total); }
};

struct Traced {
  EngineResult<void> result;
  std::vector<std::uint32_t> sites;
};

Traced start(BodyRecord& body, const SequenceEntry* entry, std::uint32_t index, std::int32_t scale, std::uint32_t flags) {
  SequenceGenerator g;
  Traced out;
  const auto draws = rng_trace_capture([&] { out.result = set_object_sequence(body, entry, index, scale, flags, g.rng()); });
  for (const auto& d : draws) out.sites.push_back(d.site);
  return out;
}

TEST(SetObjectSequence, IndexNoneOnlySetsTheModelState) {
  BodyRecord body;
  body.sequence_index = 3;
  body.frame = 2;
  const SequenceEntry e = entry_of(1, 4, 2);
  for (const SequenceEntry* entry : {&e, static_cast<const SequenceEntry*>(nullptr)}) {
    BodyRecord b = body;
    const Traced t = start(b, entry, kNoSequence, 256, 0x3F);
    EXPECT_TRUE(t.result);
    EXPECT_TRUE(t.sites.empty());
    BodyRecord expected = body;
    expected.model_state = kModelStateNoSequence;
    EXPECT_EQ(b, expected);
  }
  SequenceGenerator g;
  BodyRecord b = body;
  EXPECT_TRUE(set_object_sequence_at(b, {}, kNoSequence, 256, 0, g.rng()));
  EXPECT_EQ(b.model_state, kModelStateNoSequence);
}

TEST(SetObjectSequence, WithoutAnEntry) {
  BodyRecord body;
  body.model_state = kModelStateNoSequence;
  const BodyRecord before = body;
  EXPECT_EQ(start(body, nullptr, 0, 256, 0x3F).result.error(), (EngineError{"collection without sequences", 320}));
  EXPECT_EQ(body, before);
  SequenceGenerator g;
  EXPECT_EQ(set_object_sequence_at(body, {}, 2, 256, 0, g.rng()).error().site, 320u);
}

TEST(SetObjectSequence, DrawOrderAndFields) {
  const SequenceEntry e = entry_of(3, 5, 4, 10);
  struct Case {
    std::uint32_t flags;
    std::vector<std::uint32_t> sites;
  };
  const Case cases[] = {
      {0x0F, {322, 318, 321, 319}}, {0x08, {322}}, {0x01, {318}}, {0x02, {321}},
      {0x04, {319}},                {0x00, {}},    {0x13, {321}},
  };
  for (const Case& c : cases) {
    BodyRecord body;
    body.model_state = kModelStateNoSequence;
    body.sequence_flags = 0x05;
    const Traced t = start(body, &e, 7, 512, c.flags);
    ASSERT_TRUE(t.result);
    EXPECT_EQ(t.sites, c.sites) << c.flags;
    EXPECT_EQ(body.sequence_index, 7);
    EXPECT_EQ(body.ticks_per_frame, 8);  // 512 × 4 >> 8
    EXPECT_EQ(body.mode, 0x03);
    EXPECT_EQ(body.mode_period, 20);
    EXPECT_EQ(body.sequence_flags, 0);
    EXPECT_EQ(body.model_state, kModelStateNormal);
    EXPECT_LT(body.view, 3);
    EXPECT_LT(body.frame, 5);
    EXPECT_LT(body.tick_phase, 4);
    EXPECT_LT(body.mode_phase, 20);
    if ((c.flags & 0x10) != 0) {
      EXPECT_EQ(body.frame, 2);
    }
  }
}

TEST(SetObjectSequence, TheCurrentIndexKeepsItsStateAndRefreshesTheMode) {
  const SequenceEntry e = entry_of(3, 5, 4);
  BodyRecord body;
  body.sequence_index = 7;
  body.frame = 4;
  body.view = 2;
  body.tick_phase = 3;
  body.ticks_per_frame = 9;
  body.sequence_flags = 0x05;
  body.mode = 1;
  body.model_state = kModelStateNoSequence;
  const Traced t = start(body, &e, 7, 256, 0x0F);
  EXPECT_EQ(t.sites, (std::vector<std::uint32_t>{319}));
  EXPECT_EQ(body.frame, 4);
  EXPECT_EQ(body.view, 2);
  EXPECT_EQ(body.tick_phase, 3);
  EXPECT_EQ(body.ticks_per_frame, 9);
  EXPECT_EQ(body.sequence_flags, 0x05);
  EXPECT_EQ(body.mode, 0x03);
  EXPECT_EQ(body.model_state, kModelStateNormal);
  // Restart flag 0x20 starts it anew; so does an index of 256 or more, every time.
  EXPECT_EQ(start(body, &e, 7, 256, 0x21).sites, (std::vector<std::uint32_t>{318}));
  EXPECT_EQ(start(body, &e, 263, 256, 0x01).sites, (std::vector<std::uint32_t>{318}));
  EXPECT_EQ(body.sequence_index, 7);
  EXPECT_EQ(start(body, &e, 263, 256, 0x01).sites, (std::vector<std::uint32_t>{318}));
}

TEST(SetObjectSequence, ModesFiveToSevenKeepTheirModeFields) {
  const SequenceEntry e = entry_of(1, 1, 1, 30);
  for (std::uint8_t mode = 4; mode <= 8; ++mode) {
    BodyRecord body;
    body.mode = mode;
    body.mode_period = 77;
    body.mode_phase = 66;
    const Traced t = start(body, &e, 1, 256, 0x04);
    const bool kept = mode >= 5 && mode <= 7;
    EXPECT_EQ(t.sites.size(), kept ? 0u : 1u) << int{mode};
    EXPECT_EQ(body.mode, kept ? mode : 0x03) << int{mode};
    EXPECT_EQ(body.mode_period, kept ? 77 : 30) << int{mode};
  }
}

TEST(SetObjectSequence, TicksPerFrameAndPeriodEdges) {
  struct Case {
    std::int16_t ticks;
    std::int32_t scale;
    std::uint8_t expected;
    std::size_t draws_321;
  };
  const Case cases[] = {{0, 256, 1, 0}, {1, 256, 1, 1}, {200, 256, 1, 1}, {2, 256, 2, 1}, {3, 128, 1, 1}, {127, 256, 127, 1}};
  for (const Case& c : cases) {
    BodyRecord body;
    const SequenceEntry e = entry_of(1, 1, c.ticks, 0);
    const Traced t = start(body, &e, 1, c.scale, 0x02 | 0x04);
    EXPECT_EQ(body.ticks_per_frame, c.expected) << c.ticks;
    EXPECT_EQ(std::count(t.sites.begin(), t.sites.end(), 321u), static_cast<long>(c.draws_321)) << c.ticks;
    // Period 0 draws 319 with a range of 1.
    EXPECT_EQ(std::count(t.sites.begin(), t.sites.end(), 319u), 1) << c.ticks;
    EXPECT_EQ(body.mode_period, 1);
    EXPECT_EQ(body.mode_phase, 0);
    // The tick phase ranges over the entry's own ticks per frame.
    EXPECT_LT(body.tick_phase, std::max<int>(c.ticks, 1));
  }
}

TEST(SetObjectSequence, StartFrameOutsideTheFramesGivesZero) {
  for (const std::int16_t start_frame : {std::int16_t{5}, std::int16_t{9}, std::int16_t{-1}}) {
    SequenceEntry e = entry_of(1, 5, 1);
    e.start_frame = start_frame;
    BodyRecord body;
    body.frame = 3;
    EXPECT_TRUE(start(body, &e, 1, 256, 0x10).result);
    EXPECT_EQ(body.frame, 0) << start_frame;
  }
}

TEST(SetObjectSequence, AFailingDrawLeavesWhatWasSet) {
  BodyRecord body;
  body.model_state = kModelStateNoSequence;
  const SequenceEntry no_views = entry_of(0, 5, 4);
  EXPECT_EQ(start(body, &no_views, 4, 256, 0x08).result.error(), (EngineError{"division by zero in the engine", 322}));
  EXPECT_EQ(body.sequence_index, 4);
  EXPECT_EQ(body.model_state, kModelStateNoSequence);
  const SequenceEntry no_frames = entry_of(2, 0, 4);
  EXPECT_EQ(start(body, &no_frames, 5, 256, 0x01).result.error().site, 318u);
  EXPECT_EQ(body.sequence_index, 5);
  EXPECT_EQ(body.ticks_per_frame, 4);
}

TEST(SetObjectSequenceAt, AnIndexPastTheTableUsesEntryZero) {
  const SequenceTable table = {entry_of(1, 1, 6), entry_of(1, 1, 9)};
  SequenceGenerator g;
  BodyRecord body;
  ASSERT_TRUE(set_object_sequence_at(body, table, 1, 256, 0, g.rng()));
  EXPECT_EQ(body.ticks_per_frame, 9);
  ASSERT_TRUE(set_object_sequence_at(body, table, 40, 256, 0, g.rng()));
  EXPECT_EQ(body.sequence_index, 40);
  EXPECT_EQ(body.ticks_per_frame, 6);
  ASSERT_TRUE(set_object_sequence_at(body, table, 0x80000001u, 256, 0, g.rng()));
  EXPECT_EQ(body.sequence_index, 1);
  EXPECT_EQ(body.ticks_per_frame, 6);
}

// ---- the 'mons' postprocess --------------------------------------------------------------

SequenceTable keyed_table(std::size_t n) {
  SequenceTable table(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::int16_t>(10 * i);
    table[i].key_values = {k, static_cast<std::int16_t>(k + 1), static_cast<std::int16_t>(k + 2)};
  }
  return table;
}

std::array<std::int16_t, 3> keys(std::int16_t k) { return {k, static_cast<std::int16_t>(k + 1), static_cast<std::int16_t>(k + 2)}; }

TEST(MonsSequencePostprocess, CopiesTheBaseKeysIntoTheNamedSequences) {
  testing::MonsTagBuilder b;
  b.sequence_word(0, 1).sequence_word(3, 2).sequence_word(16, 4).attack_count(1).attack(0, "prj0", {3, -1, -1, -1});
  SequenceTable table = keyed_table(6);
  ASSERT_TRUE(mons_sequence_postprocess(b.build("col0", "obj0"), table));
  EXPECT_EQ(table[0].key_values, keys(0));
  EXPECT_EQ(table[1].key_values, keys(10));
  EXPECT_EQ(table[2].key_values, keys(10));
  EXPECT_EQ(table[3].key_values, keys(10));
  EXPECT_EQ(table[4].key_values, keys(10));
  EXPECT_EQ(table[5].key_values, keys(50));
}

TEST(MonsSequencePostprocess, OwnSequencesKeepTheirKeysWithFlag2) {
  testing::MonsTagBuilder b;
  // Word 3 names sequence 2; the attack names sequence 3, so position 3 is exempt (not value 3).
  b.sequence_word(0, 1).sequence_word(3, 2).sequence_word(5, 5).sequence_word(16, 4).u8(408, 0x02);
  b.attack_count(1).attack(0, "prj0", {3, -1, -1, -1});
  SequenceTable table = keyed_table(6);
  ASSERT_TRUE(mons_sequence_postprocess(b.build("col0", "obj0"), table));
  EXPECT_EQ(table[2].key_values, keys(20));  // position 3 is an attack's word
  EXPECT_EQ(table[3].key_values, keys(30));  // attack words are not copied into
  EXPECT_EQ(table[4].key_values, keys(40));  // the word at byte 40
  EXPECT_EQ(table[5].key_values, keys(10));  // an ordinary word still is
}

TEST(MonsSequencePostprocess, NothingCopiedWithoutABaseYetEveryWordChecked) {
  testing::MonsTagBuilder b;
  b.sequence_word(0, -1).sequence_word(2, 1);
  SequenceTable table = keyed_table(3);
  ASSERT_TRUE(mons_sequence_postprocess(b.build("col0", "obj0"), table));
  EXPECT_EQ(table, keyed_table(3));
  b.sequence_word(7, 3);
  EXPECT_EQ(mons_sequence_postprocess(b.build("col0", "obj0"), table).error(),
            (EngineError{"sequence 3 of 3 (verify_sequence_index fails the postprocess)", 128}));
}

TEST(MonsSequencePostprocess, Failures) {
  SequenceTable table = keyed_table(3);
  Bytes tag = testing::MonsTagBuilder().build("col0", "obj0");
  EXPECT_TRUE(mons_sequence_postprocess(tag, table));
  tag.resize(547);
  EXPECT_EQ(mons_sequence_postprocess(tag, table).error(), (EngineError{"mons too short", 127}));

  // An empty table: every word other than -1 fails.
  SequenceTable empty;
  EXPECT_EQ(mons_sequence_postprocess(testing::MonsTagBuilder().build("col0", "obj0"), empty).error(),
            (EngineError{"sequence 0 of 0 (verify_sequence_index fails the postprocess)", 128}));
  EXPECT_TRUE(mons_sequence_postprocess(testing::MonsTagBuilder().sequence_word(0, -1).build("col0", "obj0"), empty));

  // An attack word: code 125, unsigned in the text; the copies before it stay.
  testing::MonsTagBuilder attack;
  attack.sequence_word(0, 1).attack_count(2).attack(0, "prj0", {2, -1, -1, -1}).attack(1, "prj1", {-2, -1, -1, -1});
  SequenceTable partial = keyed_table(3);
  EXPECT_EQ(mons_sequence_postprocess(attack.build("col0", "obj0"), partial).error(),
            (EngineError{"sequence 65534 of 3 (verify_sequence_index fails the postprocess)", 125}));
  EXPECT_EQ(partial[2].key_values, keys(10));
}

TEST(MonsSequencePostprocess, AttackWordsPastTheTagAreNotRead) {
  // Six attacks fit a 548-byte tag (the last word of attack 5 ends at byte 500); a seventh does not.
  testing::MonsTagBuilder b;
  b.sequence_word(0, 1).attack_count(6).attack(0, "prj0", {2, -1, -1, -1});
  for (std::size_t k = 1; k < 6; ++k) b.attack(k, "prjx", {-1, -1, -1, -1});
  SequenceTable table = keyed_table(3);
  EXPECT_TRUE(mons_sequence_postprocess(b.build("col0", "obj0"), table));
  b.attack_count(7);
  SequenceTable partial = keyed_table(3);
  EXPECT_EQ(mons_sequence_postprocess(b.build("col0", "obj0"), partial).error(), (EngineError{"mons too short", 127}));
  EXPECT_EQ(partial[2].key_values, keys(10));  // the attacks that fit were processed
  b.attack_count(0x7FFF);
  EXPECT_EQ(mons_sequence_postprocess(b.build("col0", "obj0"), partial).error().site, 127u);
}

TEST(RunMonsPostprocess, InTheGivenOrderNamingTheFailingTag) {
  const std::vector<GatheredMons> tags = {
      {TagId("mon0"), testing::MonsTagBuilder().sequence_word(0, 0).sequence_word(1, 1).build("col0", "obj0")},
      {TagId("mon1"), testing::MonsTagBuilder().sequence_word(0, 1).sequence_word(1, 2).build("col0", "obj0")},
      {TagId("bad\x01"), testing::MonsTagBuilder().sequence_word(0, 9).build("col0", "obj0")},
  };
  SequenceTable forward = keyed_table(3);
  const std::size_t order_a[] = {0, 1};
  ASSERT_TRUE(run_mons_postprocess(tags, order_a, forward));
  EXPECT_EQ(forward[2].key_values, keys(0));
  SequenceTable backward = keyed_table(3);
  const std::size_t order_b[] = {1, 0};
  ASSERT_TRUE(run_mons_postprocess(tags, order_b, backward));
  EXPECT_EQ(backward[2].key_values, keys(10));
  const std::size_t order_c[] = {0, 2};
  EXPECT_EQ(run_mons_postprocess(tags, order_c, forward).error(),
            (EngineError{"mons bad\\x01: sequence 9 of 3 (verify_sequence_index fails the postprocess)", 128}));
}

TEST(PostprocessSequences, BothOrdersOnACopyOfTheTable) {
  const std::vector<GatheredMons> tags = {
      {TagId("mon0"), testing::MonsTagBuilder().sequence_word(0, 0).sequence_word(1, 1).build("col0", "obj0")},
      {TagId("mon1"), testing::MonsTagBuilder().sequence_word(0, 1).sequence_word(1, 2).build("col0", "obj0")},
      {TagId("mon2"), testing::MonsTagBuilder().sequence_word(0, 2).sequence_word(1, 3).build("col0", "obj0")},
  };
  const SequenceTable table = keyed_table(4);
  // In order, mon2 copies the keys that mon0 and mon1 moved down the chain; moved to the front,
  // it copies sequence 2's own keys before they change.
  const auto in_order = postprocess_sequences(tags, table, 0);
  ASSERT_TRUE(in_order);
  EXPECT_EQ(*in_order, (std::vector<SequenceKeyValues>{keys(0), keys(0), keys(0), keys(0)}));
  const auto last_first = postprocess_sequences(tags, table, 1);
  ASSERT_TRUE(last_first);
  EXPECT_EQ(*last_first, (std::vector<SequenceKeyValues>{keys(0), keys(0), keys(0), keys(20)}));
  EXPECT_EQ(table, keyed_table(4)) << "the table itself is left as it was";
  EXPECT_EQ(postprocess_sequences(std::span<const GatheredMons>(tags.data(), 1), table, 1),
            postprocess_sequences(std::span<const GatheredMons>(tags.data(), 1), table, 0))
      << "one tag has one order";
  EXPECT_EQ(postprocess_sequences(tags, keyed_table(2), 0).error().site, 128u);
}

// ---- build_object_table ---------------------------------------------------------------------

// A map whose unit palette names `units` (unit tag i names mons tag i of the given bytes), all
// drawing with collection col0 unless the mons tag says otherwise.
struct TableFixture {
  tag::Mesh mesh;
  MemoryTagSource source;

  void unit(std::string_view unit, std::string_view mons, std::optional<Bytes> mons_bytes) {
    tag::MarkerPaletteEntry entry;
    entry.marker_type = 3;
    entry.tag_id = id_of(unit);
    mesh.marker_palette.push_back(entry);
    source.add(TagId("unit"), id_of(unit), unit_tag(mons, "cor0"));
    if (mons_bytes) source.add(TagId("mons"), id_of(mons), *mons_bytes);
  }
};

Bytes mons_naming(std::int16_t base, std::int16_t named, std::string_view collection = "col0") {
  return testing::MonsTagBuilder().sequence_word(0, base).sequence_word(1, named).build(collection, "obj0");
}

TEST(BuildObjectTable, OneUnitTypeNeedsNoOrderTest) {
  TableFixture f;
  f.unit("unt0", "mon0", mons_naming(0, 1));
  SequenceTable table = keyed_table(3);
  const auto result = build_object_table(f.mesh, f.source, TagId("col0"), table);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(table[1].key_values, keys(0));
}

TEST(BuildObjectTable, OrdersThatDisagreeGiveTheNoteAndThePaletteOrder) {
  TableFixture f;
  f.unit("unt0", "mon0", mons_naming(0, 1));
  f.unit("unt1", "mon1", mons_naming(1, 2));
  SequenceTable table = keyed_table(3);
  const auto result = build_object_table(f.mesh, f.source, TagId("col0"), table);
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, (EngineError{"collection col0: the mons postprocess of mon0, mon1 gives different collision "
                                   "rectangles in different orders; their palette order is assumed",
                                   126}));
  EXPECT_EQ(table[2].key_values, keys(0));
}

TEST(BuildObjectTable, OrdersThatAgreeGiveNoNote) {
  TableFixture f;
  f.unit("unt0", "mon0", mons_naming(0, 1));
  f.unit("unt1", "mon1", mons_naming(0, 2));
  f.unit("unt2", "mon2", mons_naming(0, 1));
  SequenceTable table = keyed_table(3);
  const auto result = build_object_table(f.mesh, f.source, TagId("col0"), table);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(table[2].key_values, keys(0));
}

TEST(BuildObjectTable, GatheringSkipsWhatDoesNotServeTheCollection) {
  TableFixture f;
  f.unit("unt0", "mon0", mons_naming(0, 1));
  f.unit("unt1", "mon0", std::nullopt);                 // the same mons again
  f.unit("unt2", "mon2", mons_naming(1, 2, "colX"));    // another collection
  Bytes short_mons = mons_naming(1, 2);
  short_mons.resize(547);
  f.unit("unt3", "mon3", short_mons);
  f.unit("unt4", "gone", std::nullopt);                 // no mons tag
  tag::MarkerPaletteEntry missing_unit;
  missing_unit.marker_type = 3;
  missing_unit.tag_id = TagId("none");
  f.mesh.marker_palette.push_back(missing_unit);
  f.source.add(TagId("unit"), TagId("shrt"), Bytes(7));
  missing_unit.tag_id = TagId("shrt");
  f.mesh.marker_palette.push_back(missing_unit);
  tag::MarkerPaletteEntry scenery;
  scenery.marker_type = 1;
  scenery.tag_id = TagId("unt2");
  f.mesh.marker_palette.push_back(scenery);
  SequenceTable table = keyed_table(3);
  const auto result = build_object_table(f.mesh, f.source, TagId("col0"), table);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);  // one gathered tag: no order test
  EXPECT_EQ(table[1].key_values, keys(0));
  EXPECT_EQ(table[2].key_values, keys(20));
}

TEST(BuildObjectTable, EightOrMoreTagsGiveTheNoteWithoutATest) {
  TableFixture f;
  std::string expected_names;
  for (int i = 0; i < 8; ++i) {
    const std::string unit = "unt" + std::to_string(i);
    const std::string mons = "mon" + std::to_string(i);
    f.unit(unit, mons, mons_naming(0, 1));
    expected_names += (i == 0 ? "" : ", ") + mons;
  }
  SequenceTable table = keyed_table(3);
  const auto result = build_object_table(f.mesh, f.source, TagId("col0"), table);
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->reason, "collection col0: the mons postprocess of " + expected_names +
                                   " gives different collision rectangles in different orders; their palette order is assumed");
}

TEST(BuildObjectTable, AFailureLeavesTheTableUnchanged) {
  TableFixture f;
  f.unit("unt0", "mon0", mons_naming(0, 1));
  f.unit("unt1", "mon1", mons_naming(0, 7));
  SequenceTable table = keyed_table(3);
  const auto result = build_object_table(f.mesh, f.source, TagId("col0"), table);
  EXPECT_EQ(result.error(),
            (EngineError{"mons mon1: sequence 7 of 3 (verify_sequence_index fails the postprocess)", 128}));
  EXPECT_EQ(table, keyed_table(3));
}

TEST(SequenceEntryFromHeader, CountsAreNeverNegative) {
  tag::SequenceHeader h;
  h.flags = 0x11223344;
  h.views = 0xFFFF;
  h.frames = 7;
  h.ticks_per_frame = 0x8000;
  h.key_frame = 3;
  h.loop_frame = 0xFFFE;
  h.value_36 = 0x0105;
  h.value_38 = 0xFFF0;
  h.key_x = -4;
  h.key_y = 5;
  h.key_z = 6;
  const SequenceEntry e = sequence_entry_from_header(h);
  EXPECT_EQ(e.first_word, 0x11223344u);
  EXPECT_EQ(e.views, 0);
  EXPECT_EQ(e.frames, 7);
  EXPECT_EQ(e.ticks_per_frame, 0);
  EXPECT_EQ(e.fourth_count, 3);
  EXPECT_EQ(e.start_frame, -2);
  EXPECT_EQ(e.mode, 0x0105);
  EXPECT_EQ(e.period, -16);
  EXPECT_EQ(e.key_values, (std::array<std::int16_t, 3>{-4, 5, 6}));
}

}  // namespace
}  // namespace tamarack::sim

namespace tamarack::sim {
namespace {

SequenceEntry frames_entry(std::int16_t frames, std::int16_t event_frame, std::int16_t loop_frame) {
  SequenceEntry e;
  e.frames = frames;
  e.ticks_per_frame = 1;
  e.fourth_count = event_frame;
  e.start_frame = loop_frame;
  return e;
}

BodyRecord animated(std::uint8_t ticks_per_frame, std::uint8_t frame = 0) {
  BodyRecord body;
  body.sequence_index = 0;
  body.ticks_per_frame = ticks_per_frame;
  body.frame = frame;
  return body;
}

TEST(AdvanceSequenceFrame, OneFrameWrapsEveryTick) {
  struct Case {
    std::int16_t event_frame;
    std::uint8_t code;
  };
  for (const Case c : {Case{0, 7}, Case{3, 5}}) {
    const SequenceTable table{frames_entry(1, c.event_frame, 0)};
    BodyRecord body = animated(1);
    for (int tick = 0; tick < 3; ++tick) {
      advance_sequence_frame(body, table);
      EXPECT_EQ(body.sequence_flags, c.code);
      EXPECT_EQ(body.frame, 0);
    }
  }
}

TEST(AdvanceSequenceFrame, TicksPerFrameGateTheFrame) {
  const SequenceTable table{frames_entry(4, 2, 0)};
  BodyRecord body = animated(3);
  std::vector<std::pair<std::uint8_t, std::uint8_t>> seen;  // (frame, code)
  for (int tick = 0; tick < 7; ++tick) {
    advance_sequence_frame(body, table);
    seen.emplace_back(body.frame, body.sequence_flags);
  }
  // The counter runs 1, 2, 3 and the frame moves at 3, then every third tick.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> expected{{0, 0}, {0, 0}, {1, 1}, {1, 0},
                                                                    {1, 0}, {2, 3}, {2, 0}};
  EXPECT_EQ(seen, expected);
}

TEST(AdvanceSequenceFrame, LoopFrameRules) {
  struct Case {
    std::int16_t loop_frame;
    std::uint8_t restart;
  };
  for (const Case c : {Case{0, 0}, Case{-1, 0}, Case{4, 0}, Case{9, 0}, Case{2, 2}}) {
    const SequenceTable table{frames_entry(4, -1, c.loop_frame)};
    BodyRecord body = animated(1, 3);
    advance_sequence_frame(body, table);
    EXPECT_EQ(body.frame, c.restart) << c.loop_frame;
    EXPECT_EQ(body.sequence_flags, 5) << c.loop_frame;
  }
}

TEST(AdvanceSequenceFrame, BackwardWrapsToTheLastFrame) {
  const SequenceTable table{frames_entry(4, 3, 0)};
  BodyRecord body = animated(1, 1);
  body.object_flags = kPlaysBackward;
  advance_sequence_frame(body, table);
  EXPECT_EQ(body.frame, 0);
  EXPECT_EQ(body.sequence_flags, 1);
  advance_sequence_frame(body, table);
  EXPECT_EQ(body.frame, 3);
  EXPECT_EQ(body.sequence_flags, 7);
}

TEST(AdvanceSequenceFrame, FrozenOrWithoutEntriesNothingMoves) {
  const SequenceTable table{frames_entry(4, 1, 0)};
  BodyRecord frozen = animated(1);
  frozen.model_state = kModelStateNoSequence;
  frozen.sequence_flags = 0x40;
  const BodyRecord before = frozen;
  advance_sequence_frame(frozen, table);
  EXPECT_EQ(frozen, before);
  BodyRecord empty = animated(1);
  const BodyRecord empty_before = empty;
  advance_sequence_frame(empty, {});
  EXPECT_EQ(empty, empty_before);
  // An index past the table animates with entry 0.
  BodyRecord past = animated(1);
  past.sequence_index = 9;
  advance_sequence_frame(past, table);
  EXPECT_EQ(past.frame, 1);
  EXPECT_EQ(past.sequence_flags, 3);
}

TEST(AdvanceSequenceFrame, SecondaryTimerStates) {
  struct Case {
    std::uint8_t state;
    std::uint8_t state_after;
    std::uint8_t timer_after;
    std::uint8_t limit_after;
    std::uint8_t code;
  };
  // Identifying value 5: (5 × 17) & 63 = 21, so state 5 takes the limit 81.
  for (const Case c : {Case{5, 7, 0, 81, 8}, Case{6, 6, 2, 2, 0}, Case{3, 3, 0, 2, 8}}) {
    const SequenceTable table{frames_entry(4, -1, 0)};
    BodyRecord body = animated(0);
    body.model_handle = 5;
    body.mode = c.state;
    body.mode_phase = 2;
    body.mode_period = 2;
    advance_sequence_frame(body, table);
    EXPECT_EQ(body.mode, c.state_after) << int{c.state};
    EXPECT_EQ(body.mode_phase, c.timer_after) << int{c.state};
    EXPECT_EQ(body.mode_period, c.limit_after) << int{c.state};
    EXPECT_EQ(body.sequence_flags, c.code) << int{c.state};
  }
  // Below the limit the timer only counts.
  const SequenceTable table{frames_entry(4, -1, 0)};
  BodyRecord counting = animated(0);
  counting.mode = 3;
  counting.mode_period = 5;
  advance_sequence_frame(counting, table);
  EXPECT_EQ(counting.mode_phase, 1);
  EXPECT_EQ(counting.sequence_flags, 0);
}

TEST(SequenceKeyPoint, ScaledByTheBody) {
  SequenceEntry first;
  first.key_values = {100, -100, 7};
  SequenceEntry second;
  second.key_values = {256, 512, -3};
  const SequenceTable table{first, second};
  BodyRecord body;
  body.scale = 384;
  body.sequence_index = 1;
  EXPECT_EQ(sequence_key_point(body, table), (std::array<std::int16_t, 3>{384, 768, -5}));
  body.sequence_index = 7;  // past the table: entry 0
  EXPECT_EQ(sequence_key_point(body, table), (std::array<std::int16_t, 3>{150, -150, 10}));
  body.sequence_index = kNoSequenceIndex;
  EXPECT_EQ(sequence_key_point(body, table), std::nullopt);
  body.sequence_index = 0;
  EXPECT_EQ(sequence_key_point(body, {}), std::nullopt);
  // Truncated to 16 bits.
  body.scale = 0x10000;
  SequenceEntry big;
  big.key_values = {0x0101, 0, 0};
  EXPECT_EQ(sequence_key_point(body, SequenceTable{big})->at(0), 0x0100);
}

}  // namespace
}  // namespace tamarack::sim
