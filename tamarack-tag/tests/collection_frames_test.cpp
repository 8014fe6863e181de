#include <gtest/gtest.h>

#include "decode_test_support.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/testing/collection_builder.hpp"

namespace tamarack::tag {

using common::Bytes;
namespace {

using testing::CollectionBuilder;


CollectionBuilder::Bitmap tiny(std::string name, std::uint8_t value) {
  return CollectionBuilder::plain8(std::move(name), 1, 1, {value});
}

// Four bitmaps; frames place bitmap 3 at two points, and name a bitmap past the references.
struct CloneFixture {
  std::vector<std::uint8_t> bytes;
  CloneFixture() {
    CollectionBuilder b;
    for (std::uint8_t i = 0; i < 4; ++i) b.add_bitmap(tiny("b" + std::to_string(i), i));
    b.add_frame({0x100, 3, 10, 20});
    b.add_frame({0x101, 3, 12, 20});
    b.add_frame({0x102, 3, 12, 20});
    b.add_frame({0x103, 3, 10, 20});
    b.add_frame({0x104, 4, 1, 1});   // bitmap 4 is past the four references
    b.add_frame({0x105, -1, 0, 0});  // no bitmap
    CollectionBuilder::Sequence s{"all"};
    s.views = 2;
    s.frames = 4;
    s.records = {{0, 4}, {1, 5}, {2, 9}, {3, -1}};
    b.add_sequence(s);
    bytes = b.build();
  }
};

TEST(CollectionFrames, FramesClaimBitmapsAndCloneOtherPlacements) {
  const CloneFixture f;
  auto tag = collection_decode(f.bytes);
  ASSERT_TRUE(tag) << tag.error();
  ASSERT_EQ(tag->bitmap_count, 5u);
  ASSERT_EQ(tag->bitmaps.size(), 5u);
  const CollectionBitmap& original = tag->bitmaps[3];
  const CollectionBitmap& clone = tag->bitmaps[4];
  EXPECT_EQ(original.origin_x, 10);
  EXPECT_EQ(original.origin_y, 20);
  EXPECT_EQ(clone.origin_x, 12);
  EXPECT_EQ(clone.origin_y, 20);
  EXPECT_EQ(clone.index, 4u);
  EXPECT_EQ(clone.name, "b3");
  EXPECT_EQ(clone.pixels, original.pixels);  // shared, not copied
  EXPECT_EQ(clone.data_offset, original.data_offset);
  // Unplaced bitmaps keep the default registration point.
  EXPECT_EQ(tag->bitmaps[0].origin_x, 0);
  EXPECT_EQ(tag->bitmaps[0].origin_y, 1);

  ASSERT_EQ(tag->sequences.size(), 1u);
  const CollectionSequence& seq = tag->sequences[0];
  // View-major slots: view 0's four frames, then view 1's.
  EXPECT_EQ(seq.slot_bitmaps, (std::vector<std::uint64_t>{3, 4, 4, 3, 4, 0, 0, 0}));
  EXPECT_EQ(seq.slot_unresolved, (std::vector<bool>{false, false, false, false, true, false, false, false}));
  EXPECT_EQ(tag->slot_missing[0], (std::vector<bool>{false, false, false, false, false, true, true, true}));
  EXPECT_EQ(tag->slot_frame_flags[0],
            (std::vector<std::uint32_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0, 0}));
}

TEST(CollectionFrames, SlotNamingABitmapPastTheReferencesFindsNothing) {
  const CloneFixture f;
  auto tag = collection_decode(f.bytes);
  ASSERT_TRUE(tag);
  // Frame 4 names bitmap 4, which is where the clone of bitmap 3 landed: the lookup must not
  // hand out that unrelated clone.
  EXPECT_EQ(collection_slot_bitmap(*tag, 0, 1, 0), nullptr);
  EXPECT_EQ(collection_slot_bitmap(*tag, 0, 0, 1), &tag->bitmaps[4]);
  EXPECT_EQ(collection_slot_bitmap(*tag, 0, 0, 0), &tag->bitmaps[3]);
  // Frame and view wrap around their counts.
  EXPECT_EQ(collection_slot_bitmap(*tag, 0, 2, 5), &tag->bitmaps[4]);
  // Missing slots carry bitmap 0, as stored.
  EXPECT_EQ(collection_slot_bitmap(*tag, 0, 1, 1), &tag->bitmaps[0]);
  EXPECT_EQ(collection_slot_bitmap(*tag, 1, 0, 0), nullptr);

  // Without clones the same index is simply past the bitmaps.
  CollectionBuilder b;
  b.add_bitmap(tiny("only", 1));
  b.add_frame({0, 1, 0, 0});
  CollectionBuilder::Sequence s{"s"};
  s.records = {{0}};
  b.add_sequence(s);
  auto plain = collection_decode(b.build());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->sequences[0].slot_bitmaps, std::vector<std::uint64_t>{1});
  EXPECT_EQ(collection_slot_bitmap(*plain, 0, 0, 0), nullptr);
}

TEST(CollectionFrames, ClonesAreSharedPerDataOffsetAndPoint) {
  // Two references to one block: a placement of the second reuses the first one's clone.
  const auto make = [](std::int32_t alias_offset) {
    CollectionBuilder b;
    b.add_bitmap(tiny("a", 5));
    auto alias = tiny("alias", 6);
    alias.block_offset = alias_offset;
    alias.block_size = 48 + 4 + 1;
    b.add_bitmap(alias);
    b.add_frame({0, 0, 1, 1});
    b.add_frame({0, 0, 2, 2});
    b.add_frame({0, 1, 1, 1});
    b.add_frame({0, 1, 2, 2});
    CollectionBuilder::Sequence s{"s"};
    s.frames = 4;
    s.records = {{0}, {1}, {2}, {3}};
    b.add_sequence(s);
    return b;
  };
  CollectionBuilder::Layout layout;
  make(0).build(&layout);
  auto tag = collection_decode(make(static_cast<std::int32_t>(layout.bitmap_blocks[0] - 320)).build());
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(tag->bitmaps[1].data_offset, tag->bitmaps[0].data_offset);
  EXPECT_EQ(tag->bitmap_count, 3u);
  EXPECT_EQ(tag->sequences[0].slot_bitmaps, (std::vector<std::uint64_t>{0, 2, 1, 2}));
}

TEST(CollectionFrames, CloneLimit) {
  for (const int placements : {16384, 16385}) {
    CollectionBuilder b;
    b.add_bitmap(tiny("busy", 1));
    b.add_frame({0, 0, 0, 0});
    for (int i = 1; i <= placements; ++i) b.add_frame({0, 0, static_cast<std::int16_t>(i), 0});
    auto tag = collection_decode(b.build());
    if (placements == 16384) {
      ASSERT_TRUE(tag) << tag.error();
      EXPECT_EQ(tag->bitmap_count, 1u + 16384u);
    } else {
      EXPECT_EQ(error_text(tag),
                parse_error("Collection bitmap instance clone of frame 0 exceeds maximum frame clone limit"));
    }
  }
}

TEST(CollectionSequences, HeaderFieldsAndFloors) {
  CollectionBuilder b;
  b.add_bitmap(tiny("a", 1));
  CollectionBuilder::Sequence s{"walk"};
  s.flags = 0x80000001;
  s.scale = 0x00030004;
  s.views = 1;
  s.frames = 2;
  s.ticks_per_frame = 0;
  s.key_frame = 0xFFFF;
  s.loop_frame = 1;
  s.key_x = 0x00010002;
  s.key_y = 0x00030004;
  s.key_z = -1;
  s.companions = {7, 8};
  b.add_sequence(s);
  CollectionBuilder::Sequence odd{"odd"};
  odd.scale = 0xFFFF0000;
  odd.views = -2;
  odd.frames = 3;
  odd.ticks_per_frame = 5;
  b.add_sequence(odd);
  CollectionBuilder::Layout layout;
  auto bytes = b.build(&layout);
  auto tag = collection_decode(bytes);
  ASSERT_TRUE(tag) << tag.error();
  ASSERT_EQ(tag->sequences.size(), 2u);
  const CollectionSequence& walk = tag->sequences[0];
  EXPECT_EQ(walk.name, "walk");
  EXPECT_EQ(walk.index, 0u);
  EXPECT_EQ(walk.flags, 0x80000001u);
  EXPECT_EQ(walk.scale_high, 3);
  EXPECT_EQ(walk.scale_low, 4);
  EXPECT_EQ(walk.scale_whole, 3);
  EXPECT_EQ(walk.views, 1);
  EXPECT_EQ(walk.frames, 2);
  EXPECT_EQ(walk.ticks_per_frame, 1);
  EXPECT_EQ(walk.key_frame, 0xFFFF);
  EXPECT_EQ(walk.loop_frame, 1);
  EXPECT_EQ(walk.key_words, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(walk.key_z, 0xFFFFFFFFu);
  EXPECT_EQ(walk.frame_companions, (std::vector<std::uint16_t>{7, 8}));
  // A sequence without views has frames but no slots.
  const CollectionSequence& o = tag->sequences[1];
  EXPECT_EQ(o.scale_whole, 1);
  EXPECT_EQ(o.views, 0);
  EXPECT_EQ(o.frames, 3);
  EXPECT_EQ(o.frame_companions.size(), 3u);
  EXPECT_TRUE(o.slot_bitmaps.empty());
  EXPECT_TRUE(tag->slot_missing[1].empty());

  // Skipped references (negative offset, header past the end) leave gaps; the rest keep their
  // own positions.
  auto skipping = bytes;
  set_i32(skipping, layout.sequence_references + 64, -1);
  auto one = collection_decode(skipping);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->sequences.size(), 1u);
  EXPECT_EQ(one->sequences[0].index, 1u);
  set_i32(skipping, layout.sequence_references + 128 + 64, static_cast<std::int32_t>(bytes.size() - 320 - 63));
  auto none = collection_decode(skipping);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->sequences.empty());

  // A frame table running past the end fails.
  auto overrun = bytes;
  set_i16(overrun, layout.sequence_blocks[1] + 10, 1000);
  EXPECT_EQ(error_text(collection_decode(overrun)), parse_error("Collection sequence 1 frame table exceeds tag size"));
}

TEST(CollectionSequences, TotalSlotLimit) {
  // 39 references share one block of 5 views x 5,000 frames; the 40th has no views and counts
  // its frames. 39 x 25,000 + 25,000 is exactly the limit.
  for (const std::int16_t last_frames : {25000, 25001}) {
    CollectionBuilder b;
    b.add_bitmap(tiny("a", 1));
    CollectionBuilder::Sequence big{"big"};
    big.views = 5;
    big.frames = 5000;
    b.add_sequence(big);
    CollectionBuilder::Sequence alias{"alias"};
    alias.views = 0;
    alias.frames = 0;
    for (int i = 0; i < 38; ++i) b.add_sequence(alias);
    CollectionBuilder::Sequence flat{"flat"};
    flat.views = 0;
    flat.frames = last_frames;
    b.add_sequence(flat);
    CollectionBuilder::Layout layout;
    b.build(&layout);
    // The same tag again, the aliases now pointing at the big block.
    auto aliased = alias;
    aliased.block_offset = static_cast<std::int32_t>(layout.sequence_blocks[0] - 320);
    CollectionBuilder shared;
    shared.add_bitmap(tiny("a", 1));
    shared.add_sequence(big);
    for (int i = 0; i < 38; ++i) shared.add_sequence(aliased);
    shared.add_sequence(flat);
    auto tag = collection_decode(shared.build());
    if (last_frames == 25000) {
      ASSERT_TRUE(tag) << tag.error();
      ASSERT_EQ(tag->sequences.size(), 40u);
      EXPECT_EQ(tag->sequences[38].slot_bitmaps.size(), 25000u);
      EXPECT_EQ(tag->sequences[39].frame_companions.size(), 25000u);
    } else {
      EXPECT_EQ(error_text(tag), parse_error("Collection sequence 39 exceeds maximum total sequence slots"));
    }
  }
}

// One bitmap 3 pixels wide, two frame records and sequences for the raw readers.
struct RawFixture {
  std::vector<std::uint8_t> bytes;
  CollectionBuilder::Layout layout;
  RawFixture() {
    CollectionBuilder b;
    b.colours({{1, 2, 3, 0}, {4, 5, 6, 0}, {0x1111, 0x2222, 0x3333, 5}});
    auto bitmap = CollectionBuilder::plain8("swatch", 3, 1, {2, 1, 7});
    bitmap.key_76 = 32;
    b.add_bitmap(bitmap);
    b.add_frame({0, 0, 10, 20, 0, 14, 26});
    b.add_frame({0, 0, 11, 20, 0, 4, 22});
    b.add_companion({1, 2, 3, 0});
    b.add_companion({0, 0, 0, 99});
    CollectionBuilder::Sequence pair{"pair"};  // 0
    pair.views = 2;
    pair.records = {{0, 1}};
    pair.companions = {0};
    b.add_sequence(pair);
    CollectionBuilder::Sequence mirrored{"mirrored"};  // 1
    mirrored.flags = 1;
    mirrored.views = 4;
    mirrored.records = {{0, 1, 0, 0}};
    mirrored.companions = {1};
    b.add_sequence(mirrored);
    CollectionBuilder::Sequence flat{"flat"};  // 2
    flat.views = 0;
    flat.frames = 2;
    b.add_sequence(flat);
    CollectionBuilder::Sequence stray{"stray"};  // 3: a frame index past the frame table
    stray.records = {{9}};
    stray.companions = {0xFFFF};
    b.add_sequence(stray);
    CollectionBuilder::Sequence three{"three"};  // 4
    three.frames = 3;
    three.ticks_per_frame = 4;
    three.records = {{0}, {1}, {0}};
    b.add_sequence(three);
    bytes = b.build(&layout);
  }
};

TEST(CollectionLightReaders, SequenceHeadersWithScaledKeyPoints) {
  CollectionBuilder b;
  b.add_bitmap(tiny("a", 1));
  CollectionBuilder::Sequence s{"s"};
  s.flags = 0x12345678;
  s.views = -1;
  s.frames = 3;
  s.ticks_per_frame = 2;
  s.key_frame = 1;
  s.loop_frame = 2;
  s.value_36 = 0xABCD;
  s.value_38 = 0x1234;
  s.key_x = 3 << 16;
  s.key_y = -2 * 65536;
  s.key_z = 0x7FFF0000;  // the scaled product wraps in 32 bits
  s.records = {{}, {}, {}};
  b.add_sequence(s);
  CollectionBuilder::Sequence doubled{"d"};
  doubled.scale = 0x20000;
  doubled.key_x = (5 << 16) | 0xFFFF;  // the fraction is dropped before scaling
  b.add_sequence(doubled);
  auto headers = collection_sequences_decode(b.build());
  ASSERT_TRUE(headers) << headers.error();
  ASSERT_EQ(headers->size(), 2u);
  const SequenceHeader& h = (*headers)[0];
  EXPECT_EQ(h.flags, 0x12345678u);
  EXPECT_EQ(h.views, 0xFFFF);
  EXPECT_EQ(h.frames, 3);
  EXPECT_EQ(h.ticks_per_frame, 2);
  EXPECT_EQ(h.key_frame, 1);
  EXPECT_EQ(h.loop_frame, 2);
  EXPECT_EQ(h.value_36, 0xABCD);
  EXPECT_EQ(h.value_38, 0x1234);
  EXPECT_EQ(h.key_x, 30);
  EXPECT_EQ(h.key_y, -20);
  EXPECT_EQ(h.key_z, -10);
  EXPECT_EQ((*headers)[1].key_x, 100);
}

TEST(CollectionLightReaders, SequenceHeaderErrors) {
  const RawFixture f;
  const std::size_t refs = f.layout.sequence_references;
  struct Case {
    const char* what;
    std::size_t at;  // 0: cut the tag to 135 bytes
    std::int32_t value;
    const char* message;
  };
  const Case cases[] = {
      {"short", 0, 0, "collection header truncated"},
      {"negative count", 128, -1, "collection header truncated"},
      {"negative offset", 132, -1, "collection header truncated"},
      {"table past the end", 128, 1000, "collection sequence references out of range"},
      {"negative block", refs + 128 + 64, -1, "sequence 1 header offset invalid"},
      {"block past the end", refs + 64, 0x7FFFFFF0, "sequence 0 header out of range"},
  };
  for (const Case& c : cases) {
    auto bytes = f.bytes;
    if (c.at == 0) {
      bytes.resize(135);
    } else {
      set_i32(bytes, c.at, c.value);
    }
    EXPECT_EQ(error_text(collection_sequences_decode(bytes)), parse_error(c.message)) << c.what;
  }
  // The first failing reference decides.
  auto both = f.bytes;
  set_i32(both, refs + 64, 0x7FFFFFF0);
  set_i32(both, refs + 128 + 64, -1);
  EXPECT_EQ(error_text(collection_sequences_decode(both)), parse_error("sequence 0 header out of range"));
}

TEST(CollectionLightReaders, SequenceSummary) {
  const RawFixture f;
  auto three = sequence_summary(f.bytes, 4);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->name, "three");
  EXPECT_EQ(three->frames, 3);
  EXPECT_EQ(three->ticks_per_frame, 4);
  EXPECT_FALSE(sequence_summary(f.bytes, -1));
  EXPECT_FALSE(sequence_summary(f.bytes, 5));
  auto damaged = f.bytes;
  set_i32(damaged, f.layout.sequence_references + 4 * 128 + 64, -1);
  EXPECT_FALSE(sequence_summary(damaged, 4));
  EXPECT_TRUE(sequence_summary(damaged, 3));
}

TEST(CollectionLightReaders, Footprints) {
  const RawFixture f;
  auto prints = sequence_footprints(f.bytes);
  ASSERT_TRUE(prints) << prints.error();
  ASSERT_EQ(prints->size(), 5u);
  // Pair: offsets 4 and -7 scaled by 10; half width 55; sqrt(15 * 95) rounds up to 38; the
  // points sit 8 pixels lower in total, 40 after scaling and averaging.
  EXPECT_EQ((*prints)[0], (std::vector<FrameFootprint>{{38, 40, -40}}));
  // Mirrored: the fourth view reads view 1 flipped across the bitmap's 32-pixel width (4 -> 28).
  EXPECT_EQ((*prints)[1], (std::vector<FrameFootprint>{{113, 40, -40}}));
  EXPECT_EQ((*prints)[2], (std::vector<FrameFootprint>{{0, 0, 0}, {0, 0, 0}}));
  // A stray frame index reads record 0; the negative square argument wraps in 32 bits.
  EXPECT_EQ((*prints)[3], (std::vector<FrameFootprint>{{0, 40, -60}}));

  // With collection flag bit 0 the bitmap index comes from byte 10; -1 there is never mirrored.
  auto at_ten = f.bytes;
  set_i32(at_ten, 0, 1);
  set_i16(at_ten, f.layout.frames + 64 + 10, -1);
  auto unmirrored = sequence_footprints(at_ten);
  ASSERT_TRUE(unmirrored);
  EXPECT_EQ((*unmirrored)[1], (std::vector<FrameFootprint>{{38, 40, -40}}));

  const FieldDamage damages[] = {
      {"negative frame count", 112, -1, false},
      {"negative bitmap table", 100, -1, false},
      {"sequence table past the end", 128, 100000, false},
      {"negative sequence block", f.layout.sequence_references + 64, -1, false},
      {"frame table past the end", 116, 0x7FFF0000, false},
      {"mirrored bitmap index negative", f.layout.frames + 64 + 28, -2, true},
      {"mirrored bitmap reference past the end", f.layout.frames + 64 + 28, 30000, true},
  };
  for (const FieldDamage& d : damages) {
    EXPECT_EQ(error_text(sequence_footprints(d.applied_to(f.bytes))), parse_error("collection truncated")) << d.what;
  }
}

// Sequences without views take no frame entries, so many references to one such header with the
// largest frame count would make a small tag expand into gigabytes of blank footprints; the total
// is bounded like the full decode's slots.
TEST(CollectionLightReaders, FootprintsOfManyViewlessSequencesAreBounded) {
  const RawFixture f;
  auto bytes = f.bytes;
  const std::uint64_t blank_ref = f.layout.sequence_references + 2 * 128;
  std::int32_t blank_block = 0;
  for (int i = 0; i < 4; ++i) blank_block = (blank_block << 8) | bytes[blank_ref + 64 + i];
  set_i16(bytes, 320 + static_cast<std::uint64_t>(blank_block) + 10, 32767);
  const std::vector<std::uint8_t> reference(bytes.begin() + static_cast<std::ptrdiff_t>(blank_ref),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(blank_ref + 128));
  const auto table = static_cast<std::int32_t>(bytes.size() - 320);
  for (int i = 0; i < 40; ++i) bytes.insert(bytes.end(), reference.begin(), reference.end());
  set_i32(bytes, 132, table);

  set_i32(bytes, 128, 30);  // 30 x 32767 frames stay under the bound
  auto few = sequence_footprints(bytes);
  ASSERT_TRUE(few) << few.error();
  EXPECT_EQ(few->back().size(), 32767u);

  set_i32(bytes, 128, 40);
  EXPECT_EQ(error_text(sequence_footprints(bytes)),
            parse_error("Collection sequence 30 exceeds maximum total sequence slots"));
}

TEST(CollectionLightReaders, RawSequenceFrame) {
  const RawFixture f;
  using R = std::optional<RawSequenceFrame>;
  EXPECT_EQ(raw_sequence_frame(f.bytes, 0, 1, 0), (R{{0, 11, 20}}));
  EXPECT_EQ(raw_sequence_frame(f.bytes, 4, 0, 3), (R{{0, 10, 20}}));  // frame = frames reads frame 0
  EXPECT_EQ(raw_sequence_frame(f.bytes, 4, 1, 4), (R{{0, 11, 20}}));
  EXPECT_EQ(raw_sequence_frame(f.bytes, 4, 0, -1), std::nullopt);
  EXPECT_EQ(raw_sequence_frame(f.bytes, 0, -1, 0), std::nullopt);
  EXPECT_EQ(raw_sequence_frame(f.bytes, 2, 0, 0), std::nullopt);  // no views
  EXPECT_EQ(raw_sequence_frame(f.bytes, 3, 0, 0), std::nullopt);  // frame index past the table
  EXPECT_EQ(raw_sequence_frame(f.bytes, 5, 0, 0), std::nullopt);
  EXPECT_EQ(raw_sequence_frame(f.bytes, -1, 0, 0), std::nullopt);
  auto damaged = f.bytes;
  set_i16(damaged, f.layout.frames + 28, 1);  // bitmap 1 of one reference
  EXPECT_EQ(raw_sequence_frame(damaged, 0, 0, 0), std::nullopt);
  EXPECT_EQ(raw_sequence_frame(damaged, 0, 1, 0), (R{{0, 11, 20}}));
}

TEST(CollectionLightReaders, ColourSwatch) {
  const RawFixture f;
  auto tag = collection_decode(f.bytes);
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(collection_frame_bitmap_index(f.bytes, *tag, 0, 0), 0x333322221111);
  EXPECT_EQ(collection_frame_bitmap_index(f.bytes, *tag, 0, 1), 0x000600050004);
  EXPECT_EQ(collection_frame_bitmap_index(f.bytes, *tag, 0, 2), -1);  // index 7 past the colour table
  EXPECT_EQ(collection_frame_bitmap_index(f.bytes, *tag, 0, 3), -1);  // past the width
  EXPECT_EQ(collection_frame_bitmap_index(f.bytes, *tag, 0, -1), -1);
  EXPECT_EQ(collection_frame_bitmap_index(f.bytes, *tag, 3, 0), 0x333322221111);  // stray index reads record 0
  EXPECT_EQ(collection_frame_bitmap_index(f.bytes, *tag, 2, 0), -1);              // no views
  EXPECT_EQ(collection_frame_bitmap_index(f.bytes, *tag, -1, 0), -1);
}

TEST(CollectionLightReaders, FrameCompanions) {
  const RawFixture f;
  auto tag = collection_decode(f.bytes);
  ASSERT_TRUE(tag);
  ASSERT_EQ(tag->frame_companions.size(), 2u);
  EXPECT_EQ(tag->frame_companions[0].value_0, 1u);
  EXPECT_EQ(tag->frame_companions[0].value_4, 2u);
  EXPECT_EQ(tag->frame_companions[0].value_8, 3u);
  EXPECT_EQ(collection_frame_companion(*tag, 0, 7), &tag->bitmaps[0]);
  EXPECT_EQ(collection_frame_companion(*tag, 1, 0), nullptr);  // companion names bitmap 99
  EXPECT_EQ(collection_frame_companion(*tag, 3, 0), nullptr);  // companion index -1
  EXPECT_EQ(collection_frame_companion(*tag, 9, 0), nullptr);
  // A companion table past the tag reads as none.
  auto damaged = f.bytes;
  set_i32(damaged, 144, 100000);
  EXPECT_TRUE(collection_decode(damaged)->frame_companions.empty());
}

TEST(CollectionStepper, StepsFramesOnTheirTicks) {
  CollectionSequence seq;
  seq.frames = 4;
  seq.key_frame = 2;
  seq.loop_frame = 1;
  FrameStepper forward{2, 0, 3, false};
  // Three ticks per frame: two quiet calls, then a step.
  EXPECT_EQ(step_sequence_frame(forward, seq), 0u);
  EXPECT_EQ(step_sequence_frame(forward, seq), 0u);
  EXPECT_EQ(step_sequence_frame(forward, seq), kFrameAdvanced);
  EXPECT_EQ(forward.frame, 3);
  EXPECT_EQ(step_sequence_frame(forward, seq), 0u);
  EXPECT_EQ(step_sequence_frame(forward, seq), 0u);
  // Past the last frame: back to the loop frame, with the wrap reported.
  EXPECT_EQ(step_sequence_frame(forward, seq), kFrameAdvanced | kSequenceWrapped);
  EXPECT_EQ(forward.frame, 1);

  FrameStepper every{1, 0, 1, false};
  EXPECT_EQ(step_sequence_frame(every, seq), kFrameAdvanced | kKeyFrameReached);
  EXPECT_EQ(every.frame, 2);

  FrameStepper backward{0, 0, 1, true};
  EXPECT_EQ(step_sequence_frame(backward, seq), kFrameAdvanced | kSequenceWrapped);
  EXPECT_EQ(backward.frame, 3);
  EXPECT_EQ(step_sequence_frame(backward, seq), kFrameAdvanced | kKeyFrameReached);
  EXPECT_EQ(backward.frame, 2);

  // A loop frame past the end is clamped into range.
  seq.loop_frame = 9;
  FrameStepper clamp{3, 0, 1, false};
  EXPECT_EQ(step_sequence_frame(clamp, seq), kFrameAdvanced | kSequenceWrapped);
  EXPECT_EQ(clamp.frame, 3);

  FrameStepper idle{0, 0, 0, false};
  EXPECT_EQ(step_sequence_frame(idle, seq), 0u);
  seq.frames = 0;
  FrameStepper empty{0, 0, 1, false};
  EXPECT_EQ(step_sequence_frame(empty, seq), 0u);
}

TEST(CollectionLightReaders, ScaleAndKeyPointOfAHeaderSlice) {
  CollectionBuilder b;
  b.add_bitmap(tiny("a", 1));
  CollectionBuilder::Sequence s{"s"};
  s.scale = 0x18000;
  s.key_x = -5;
  s.key_y = 6;
  s.key_z = 7;
  b.add_sequence(s);
  CollectionBuilder::Layout layout;
  const auto bytes = b.build(&layout);
  const Bytes header(bytes.data() + layout.sequence_blocks[0], 64);
  EXPECT_EQ(sequence_scale_and_key_point(header), (SequenceScaleAndKeyPoint{0x18000, -5, 6, 7}));
  EXPECT_EQ(sequence_scale_and_key_point(header.first(51)), (SequenceScaleAndKeyPoint{0x18000, -5, 6, 0}));
  EXPECT_EQ(sequence_scale_and_key_point(header.first(43)), (SequenceScaleAndKeyPoint{0x18000, 0, 0, 0}));
  EXPECT_EQ(sequence_scale_and_key_point(header.first(7)), (SequenceScaleAndKeyPoint{}));
}

}  // namespace
}  // namespace tamarack::tag
