#include "tamarack/tag/view_collection.hpp"

#include <gtest/gtest.h>

#include "tamarack/testing/collection_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"

namespace tamarack::tag {
namespace {

using testing::CollectionBuilder;

// Bitmap 0: 8-bit 2 x 2; bitmap 1: 16-bit 2 x 1 with transparency levels; bitmap 2: row runs
// whose row table lies outside its block (it cannot decode). Sequence 0 has 2 views x 3 frames,
// sequence 1 no views.
std::vector<std::uint8_t> sample_collection() {
  CollectionBuilder b;
  b.colours({{}, {0x1000, 0x2000, 0x3000}, {0x8000, 0xC000, 0xF800}, {0xFFFF, 0, 0}});
  b.add_bitmap(CollectionBuilder::plain8("eight", 2, 2, {0, 1, 2, 3}));
  const std::uint16_t wide[] = {0x0A02, 0xF501};
  b.add_bitmap(CollectionBuilder::plain16("sixteen", 2, 1, wide));
  CollectionBuilder::Bitmap broken{"broken", 2, 2, 0, 0x0004, {}};
  broken.block_size = 48;
  b.add_bitmap(broken);
  b.add_frame({.bitmap = 0, .x = 1, .y = -1});
  b.add_frame({.bitmap = 1, .x = 0, .y = 0});
  b.add_frame({.bitmap = 2});
  b.add_frame({.bitmap = 0, .x = 0, .y = 0});
  CollectionBuilder::Sequence s;
  s.views = 2;
  s.frames = 3;
  s.records = {{0, 3}, {1, 0}, {2, 3}};
  b.add_sequence(s);
  CollectionBuilder::Sequence empty;
  empty.views = 0;
  b.add_sequence(empty);
  return b.build();
}

Collection open_sample() {
  auto collection = open_collection(sample_collection());
  EXPECT_TRUE(collection);
  return std::move(*collection);
}

std::vector<std::uint8_t> pixels_of(const BitmapSlot& slot) { return slot.pixels; }

TEST(ViewCollection, SlotsKeepPresenceIndexAndTransparency) {
  const Collection c = open_sample();
  const auto& slots = c.bitmap_slots();
  // The decoded tag also holds a clone that frame 3 asked for (bitmap 0 at another registration
  // point); it has no pixel data of its own, so its slot is empty.
  ASSERT_EQ(slots.size(), 4u);
  ASSERT_TRUE(slots[0]);
  EXPECT_TRUE(slots[0]->opaque);
  EXPECT_EQ(slots[0]->width, 2u);
  EXPECT_EQ(slots[0]->height, 2u);
  EXPECT_EQ(pixels_of(*slots[0]), (std::vector<std::uint8_t>{1, 0, 0, 1, 1, 0, 1, 2, 0, 1, 3, 0}));
  ASSERT_TRUE(slots[1]);
  EXPECT_FALSE(slots[1]->opaque);
  // Only the low four bits of the level are kept.
  EXPECT_EQ(pixels_of(*slots[1]), (std::vector<std::uint8_t>{1, 0x02, 0x0A, 1, 0x01, 0x05}));
  EXPECT_FALSE(slots[2]);
  for (std::size_t i = 3; i < slots.size(); ++i) EXPECT_FALSE(slots[i]);
  EXPECT_FALSE(fill_bitmap_slot(c.tag(), c.bytes(), 4));
}

TEST(ViewCollection, PixelsNoRunReachesAreAbsentWithoutTransparency) {
  // A 16-bit row-run bitmap whose one run covers column 1 only.
  CollectionBuilder b;
  b.colours({{}, {0x1000, 0x2000, 0x3000}});
  const CollectionBuilder::RunRow rows[] = {{{{1, 2}}, {0x0A05}, std::nullopt}};
  b.add_bitmap(CollectionBuilder::Bitmap{"runs", 3, 1, 0, 0x0014, CollectionBuilder::row_runs(rows, true)});
  const auto c = open_collection(b.build());
  ASSERT_TRUE(c);
  ASSERT_EQ(c->bitmap_slots().size(), 1u);
  ASSERT_TRUE(c->bitmap_slots()[0]);
  EXPECT_FALSE(c->bitmap_slots()[0]->opaque);
  EXPECT_EQ(pixels_of(*c->bitmap_slots()[0]), (std::vector<std::uint8_t>{0, 0, 0, 1, 5, 0x0A, 0, 0, 0}));
  // No sequences at all: every count is 0 and no sprite is found.
  EXPECT_EQ(sequence_view_count(*c, 0), 0);
  EXPECT_EQ(sequence_frame_count(*c, 0), 0);
  EXPECT_FALSE(lookup_collection_sprite(*c, 0, -1, 0));
}

TEST(ViewCollection, SequenceCounts) {
  const Collection c = open_sample();
  EXPECT_EQ(sequence_view_count(c, 0), 2);
  EXPECT_EQ(sequence_frame_count(c, 0), 3);
  EXPECT_EQ(c.sequence_frame_count(0), 3);
  for (std::int32_t s : {-1, 2}) {
    EXPECT_EQ(sequence_view_count(c, s), 0);
    EXPECT_EQ(sequence_frame_count(c, s), 0);
  }
}

// Sequence 0's reference is skipped (negative block offset); sequence 1 is a nine-piece frame
// (a centre and eight corner and edge pieces), sequence 2 a single frame.
std::vector<std::uint8_t> collection_with_a_skipped_sequence() {
  CollectionBuilder b;
  b.colours({{}, {0x1000, 0x2000, 0x3000}, {0x8000, 0xC000, 0xF800}});
  b.add_bitmap(CollectionBuilder::plain8("centre", 1, 1, {1}));
  b.add_bitmap(CollectionBuilder::plain8("piece", 1, 1, {2}));
  b.add_frame({.bitmap = 0});
  b.add_frame({.bitmap = 1});
  CollectionBuilder::Sequence skipped;
  skipped.block_offset = -1;
  b.add_sequence(skipped);
  CollectionBuilder::Sequence nine;
  nine.frames = 9;
  nine.records = {{0}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}};
  b.add_sequence(nine);
  CollectionBuilder::Sequence single;
  single.records = {{0}};
  b.add_sequence(single);
  return b.build();
}

TEST(ViewCollection, SequencesAreNumberedByTheReferenceTable) {
  const auto c = open_collection(collection_with_a_skipped_sequence());
  ASSERT_TRUE(c);
  ASSERT_EQ(c->tag().sequences.size(), 2u);
  struct Case {
    std::int32_t sequence;
    std::uint16_t views, frames;
  };
  for (const Case& k : {Case{0, 0, 0}, Case{1, 1, 9}, Case{2, 1, 1}, Case{3, 0, 0}}) {
    EXPECT_EQ(sequence_view_count(*c, k.sequence), k.views) << k.sequence;
    EXPECT_EQ(sequence_frame_count(*c, k.sequence), k.frames) << k.sequence;
    EXPECT_EQ(c->sequence_frame_count(k.sequence), k.frames) << k.sequence;
  }
  EXPECT_FALSE(lookup_collection_sprite(*c, 0, 0, 0));
  ASSERT_TRUE(lookup_collection_sprite(*c, 1, 0, 8));
  EXPECT_EQ(lookup_collection_sprite(*c, 1, 0, 8)->bitmap, 1u);

  // All nine pieces of sequence 1 are drawn: the corners over the centre.
  ArgbCanvas canvas = argb_canvas_new(3, 3, 0xFF000000);
  canvas_draw_nine_slice(canvas, *c, 1, 0, Rect{0, 0, 3, 3}, std::nullopt, std::nullopt);
  EXPECT_EQ(canvas.pixels, (std::vector<std::uint32_t>{0xFF80C0F8, 0xFF80C0F8, 0xFF80C0F8, 0xFF80C0F8, 0xFF102030,
                                                       0xFF80C0F8, 0xFF80C0F8, 0xFF80C0F8, 0xFF80C0F8}));
}

TEST(ViewCollection, LookupSprites) {
  const Collection c = open_sample();
  struct Case {
    std::int32_t sequence, view, frame;
    std::optional<std::uint64_t> bitmap;
    std::int16_t registration_x = 0;
    std::int16_t registration_y = 0;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1, -1},
      {0, 1, 0, 0},
      {0, 0, 1, 1},
      {0, 0, 2, std::nullopt},  // its bitmap did not decode
      {0, 1, 2, 0},             // the neighbour still does
      {0, -1, 7, 1},            // counter 7: view 0, frame 1
      {0, -1, -1, 0},           // counter -1: view 1, frame 2
      {0, -1, 6, 0, 1, -1},     // counter 6: view 0, frame 0
      {1, -1, 0, std::nullopt}, // no views
      {2, 0, 0, std::nullopt},
      {-1, 0, 0, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.sequence << " " << k.view << " " << k.frame);
    const auto sprite = lookup_collection_sprite(c, k.sequence, k.view, k.frame);
    ASSERT_EQ(sprite.has_value(), k.bitmap.has_value());
    if (!sprite) continue;
    EXPECT_EQ(sprite->bitmap, *k.bitmap);
    EXPECT_EQ(sprite->slot, &*c.bitmap_slots()[*k.bitmap]);
    EXPECT_EQ(sprite->registration_x, k.registration_x);
    EXPECT_EQ(sprite->registration_y, k.registration_y);
  }
}

TEST(ViewCollection, ShortBytesGiveNoSpriteAndBadTagsDoNotOpen) {
  const auto bytes = sample_collection();
  auto tag = collection_decode(bytes);
  ASSERT_TRUE(tag);
  const Collection cut(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 135), *tag);
  EXPECT_FALSE(lookup_collection_sprite(cut, 0, -1, 0));
  EXPECT_FALSE(open_collection(std::vector<std::uint8_t>(100, 0)));
}

TEST(ViewCollection, DrawsOnTheCanvasWithItsPalette) {
  const Collection c = open_sample();
  ArgbCanvas canvas = argb_canvas_new(2, 2, 0xFF445566);
  const auto covered = canvas_draw_collection_frame_of(canvas, c, 0, 0, 0, Rect{0, 0, 2, 2}, 0x05, 0, 0);
  ASSERT_TRUE(covered);
  EXPECT_EQ(*covered, (Rect{0, 0, 2, 2}));
  // Index 0 of an 8-bit bitmap is transparent; the others come from the palette.
  EXPECT_EQ(canvas.pixels, (std::vector<std::uint32_t>{0xFF445566, 0xFF102030, 0xFF80C0F8, 0xFFFF0000}));

  canvas = argb_canvas_new(2, 1, 0xFF000000);
  canvas_draw_collection_frame_of(canvas, c, 0, 0, 1, Rect{0, 0, 1, 2}, 0x05, 0, 0);
  // 16-bit pixels at levels 10 and 5 over black.
  EXPECT_EQ(canvas.pixels, (std::vector<std::uint32_t>{blend15(0xFF000000, 0xFF80C0F8, 10), blend15(0xFF000000, 0xFF102030, 5)}));
}

TEST(ViewCollection, DamagedTagsNeverCrash) {
  testing::for_each_corruption(sample_collection(), [](std::span<const std::uint8_t> bytes) {
    auto c = open_collection(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!c) return;
    ArgbCanvas canvas = argb_canvas_new(8, 8, 0xFF000000);
    for (std::int32_t frame = -2; frame < 4; ++frame) {
      canvas_draw_collection_frame_of(canvas, *c, 0, -1, frame, Rect{0, 0, 8, 8}, 0x10, 0, 0x1000);
    }
    canvas_draw_nine_slice(canvas, *c, 0, 0, Rect{0, 0, 8, 8}, std::nullopt, std::nullopt);
  }, 3);
}

}  // namespace
}  // namespace tamarack::tag
