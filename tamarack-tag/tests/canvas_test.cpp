#include "tamarack/tag/canvas.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tamarack::tag {
namespace {

struct FakeBitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
  bool index0_transparent = false;
  std::int16_t registration_x = 0;
  std::int16_t registration_y = 0;

  BitmapView view() const { return {width, height, pixels, index0_transparent}; }
};

// Every pixel present with one colour index and transparency.
FakeBitmap solid(std::int32_t width, std::int32_t height, std::uint8_t index, std::uint8_t transparency = 0) {
  FakeBitmap b{width, height, {}};
  for (std::int32_t i = 0; i < width * height; ++i) b.pixels.insert(b.pixels.end(), {1, index, transparency});
  return b;
}

// Sequences of frames, all in view 0.
class FakeArt final : public CollectionArt {
 public:
  std::vector<std::vector<std::optional<FakeBitmap>>> sequences;
  std::vector<std::uint32_t> colours;

  std::uint16_t sequence_frame_count(std::int32_t sequence) const override {
    return sequence >= 0 && std::size_t(sequence) < sequences.size() ? std::uint16_t(sequences[sequence].size()) : 0;
  }
  std::optional<SpriteView> lookup_sprite(std::int32_t sequence, std::int32_t view, std::int32_t frame) const override {
    if (view != 0 || frame < 0 || std::size_t(frame) >= sequence_frame_count(sequence)) return std::nullopt;
    const auto& bitmap = sequences[sequence][frame];
    if (!bitmap) return std::nullopt;
    return SpriteView{bitmap->view(), bitmap->registration_x, bitmap->registration_y};
  }
  ColourTable colour_table() const override { return colours; }
};

// Table entries hold red in the lowest byte.
constexpr std::uint32_t kEntry1 = 0x00302010;  // canvas 0xFF102030
constexpr std::uint32_t kEntry2 = 0x00F8C080;  // canvas 0xFF80C0F8
constexpr std::uint32_t kColour1 = 0xFF102030;
constexpr std::uint32_t kColour2 = 0xFF80C0F8;
constexpr std::uint32_t kGround = 0xFF408020;
const std::vector<std::uint32_t> kTable{0x00FFFFFF, kEntry1, kEntry2};

std::uint32_t at(const ArgbCanvas& canvas, int x, int y) { return canvas.pixels[std::size_t(y * canvas.width + x)]; }

TEST(Blend15, FiveBitMixWithRounding) {
  struct Case {
    std::uint32_t old_pixel, new_colour, t, expected;
  };
  const Case cases[] = {
      {0xFF102030, 0xFF80C0F8, 5, 0xFF5888B8},
      {0x00102030, 0x0080C0F8, 0, 0xFF80C0F8},  // alpha always 0xFF
      {0xFF102030, 0xFF80C0F8, 15, 0xFF102030},
      {0xFF4F8F2F, 0xFF80C0F8, 15, 0xFF488828},  // the old pixel cut to 5 bits
      {0xFFFFFFFF, 0xFF000000, 1, 0xFF101010},   // (31 + 7) / 15 = 2
      {0xFF070707, 0xFF080808, 7, 0xFF080808},   // (0 + 8 + 7) / 15 = 1
      {0xFF123456, 0xFF07FF07, 0, 0xFF00F800},
  };
  for (const auto& c : cases) EXPECT_EQ(blend15(c.old_pixel, c.new_colour, c.t), c.expected) << std::hex << c.expected;
}

TEST(ArgbCanvas, NewAndToRgba) {
  const ArgbCanvas empty = argb_canvas_new(0, 5, kGround);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, 5);
  EXPECT_TRUE(empty.pixels.empty());
  EXPECT_TRUE(argb_canvas_to_rgba(empty).empty());
  EXPECT_TRUE(argb_canvas_new(3, -1, kGround).pixels.empty());
  const ArgbCanvas two = argb_canvas_new(2, 1, 0x12345678);
  EXPECT_EQ(two.pixels, (std::vector<std::uint32_t>{0x12345678, 0x12345678}));
  EXPECT_EQ(argb_canvas_to_rgba(two), (std::vector<std::uint8_t>{0x34, 0x56, 0x78, 0xFF, 0x34, 0x56, 0x78, 0xFF}));
}

TEST(CanvasBlitBitmap, PixelsColoursAndTransparency) {
  // present idx 1 | present idx 2 t5
  // absent        | present idx 0
  FakeBitmap bitmap{2, 2, {1, 1, 0, 1, 2, 5, 0, 1, 0, 1, 0, 0}};
  const Rect all{0, 0, 100, 100};
  ArgbCanvas canvas = argb_canvas_new(4, 3, kGround);
  canvas_blit_bitmap(canvas, bitmap.view(), kTable, 1, 1, all, 0);
  const std::vector<std::uint32_t> expected{
      kGround, kGround,  kGround,    kGround,  //
      kGround, kColour1, 0xFF68A8B0, kGround,  // idx 2 mixed at t 5
      kGround, kGround,  0xFF000000, kGround,  // idx 0 without the flag: black
  };
  EXPECT_EQ(canvas.pixels, expected);

  bitmap.index0_transparent = true;
  canvas = argb_canvas_new(4, 3, kGround);
  canvas_blit_bitmap(canvas, bitmap.view(), kTable, 1, 1, all, 0);
  EXPECT_EQ(at(canvas, 2, 2), kGround);
}

TEST(CanvasBlitBitmap, IndicesPastTheTableAreBlack) {
  ArgbCanvas canvas = argb_canvas_new(1, 1, kGround);
  canvas_blit_bitmap(canvas, solid(1, 1, 3).view(), kTable, 0, 0, Rect{0, 0, 1, 1}, 0);
  EXPECT_EQ(at(canvas, 0, 0), 0xFF000000);
}

TEST(CanvasBlitBitmap, ClippingAndNegativePositions) {
  FakeBitmap row{5, 1, {}};
  for (std::uint8_t index : {1, 1, 1, 2, 1}) row.pixels.insert(row.pixels.end(), {1, index, 0});
  ArgbCanvas canvas = argb_canvas_new(4, 1, kGround);
  canvas_blit_bitmap(canvas, row.view(), kTable, -3, 0, Rect{0, 0, 1, 4}, 0);
  EXPECT_EQ(canvas.pixels, (std::vector<std::uint32_t>{kColour2, kColour1, kGround, kGround}));

  canvas = argb_canvas_new(4, 2, kGround);
  canvas_blit_bitmap(canvas, solid(4, 2, 1).view(), kTable, 0, 0, Rect{1, 1, 5, 3}, 0);
  EXPECT_EQ(canvas.pixels, (std::vector<std::uint32_t>{kGround, kGround, kGround, kGround,  //
                                                        kGround, kColour1, kColour1, kGround}));

  // A pixel list shorter than the bitmap: the missing pixels are not drawn.
  FakeBitmap short_list = solid(2, 1, 1);
  short_list.width = 3;
  short_list.height = 2;
  canvas = argb_canvas_new(3, 2, kGround);
  canvas_blit_bitmap(canvas, short_list.view(), kTable, 0, 0, Rect{0, 0, 2, 3}, 0);
  EXPECT_EQ(canvas.pixels, (std::vector<std::uint32_t>{kColour1, kColour1, kGround, kGround, kGround, kGround}));

  // Far-off positions and sides draw nothing and do not overflow.
  canvas = argb_canvas_new(2, 2, kGround);
  canvas_blit_bitmap(canvas, solid(2, 2, 1).view(), kTable, INT32_MAX, INT32_MIN, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0);
  canvas_blit_bitmap(canvas, FakeBitmap{-2, 2, {}}.view(), kTable, 0, 0, Rect{0, 0, 2, 2}, 0);
  EXPECT_EQ(canvas.pixels, std::vector<std::uint32_t>(4, kGround));
}

TEST(CanvasBlitBitmap, ShadingWord) {
  struct Case {
    const char* name;
    std::uint8_t transparency;
    bool index0_flag;
    std::uint32_t shading;
    std::uint32_t ground;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"invisible pixel skipped", 15, false, 0, kGround, kGround},
      {"invisible pixel, raised mode: ground cut to 5 bits", 15, false, 0x0010, 0xFF4F8F2F, 0xFF488828},
      {"raised to the extra level", 2, false, 0x5000, kGround, 0xFF68A8B0},
      {"extra level mixed over the result (8-bit art)", 0, true, 0x8000, kGround, 0xFF60A088},
      {"own transparency, then the extra level", 5, true, 0x8000, kGround, 0xFF509060},
      {"low bits alone change nothing", 0, false, 0x000F, kGround, kColour2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBitmap bitmap = solid(1, 1, 2, c.transparency);
    bitmap.index0_transparent = c.index0_flag;
    ArgbCanvas canvas = argb_canvas_new(1, 1, c.ground);
    canvas_blit_bitmap(canvas, bitmap.view(), kTable, 0, 0, Rect{0, 0, 1, 1}, c.shading);
    EXPECT_EQ(at(canvas, 0, 0), c.expected) << std::hex << at(canvas, 0, 0);
  }
}

TEST(CanvasDrawCollectionFrame, Anchoring) {
  FakeArt art;
  art.colours = kTable;
  FakeBitmap bitmap = solid(4, 2, 1);
  bitmap.registration_x = 1;
  art.sequences = {{std::nullopt, bitmap, solid(5, 3, 2)}};
  const Rect box{10, 20, 30, 60};
  struct Case {
    std::int32_t frame;
    std::uint32_t flags;
    Rect box;
    Rect expected;
  };
  const Case cases[] = {
      {1, 0x00, box, {19, 38, 21, 42}},
      {1, 0x01, box, {19, 23, 21, 27}},
      {1, 0x03, box, {19, 53, 21, 57}},  // right wins over left
      {1, 0x08, box, {25, 38, 27, 42}},
      {1, 0x0C, box, {13, 38, 15, 42}},  // top wins over bottom
      {1, 0x10, box, {20, 39, 22, 43}},  // moved by half the size less the registration point
      {2, 0x00, box, {19, 38, 22, 43}},  // halves truncate: 5 / 2 = 2
      {2, 0x00, Rect{10, 20, 5, 15}, {7, 16, 10, 21}},  // -5 / 2 = -2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frame << " " << c.flags);
    ArgbCanvas canvas = argb_canvas_new(100, 50, kGround);
    auto covered = canvas_draw_collection_frame_of(canvas, art, 0, 0, c.frame, c.box, c.flags, 3, 0);
    ASSERT_TRUE(covered);
    EXPECT_EQ(*covered, c.expected);
    const std::uint32_t colour = c.frame == 1 ? kColour1 : kColour2;
    EXPECT_EQ(at(canvas, c.expected.left, c.expected.top), colour);
    EXPECT_EQ(at(canvas, c.expected.right - 1, c.expected.bottom - 1), colour);
    EXPECT_EQ(at(canvas, c.expected.right, c.expected.bottom - 1), kGround);
    EXPECT_EQ(at(canvas, c.expected.left - 1, c.expected.top), kGround);
  }
}

TEST(CanvasDrawCollectionFrame, OtherTableMissingFramesAndCanvasClip) {
  FakeArt art;
  art.colours = kTable;
  art.sequences = {{std::nullopt, solid(2, 2, 1)}};
  ArgbCanvas canvas = argb_canvas_new(4, 4, kGround);
  EXPECT_FALSE(canvas_draw_collection_frame_of(canvas, art, 0, 0, 0, Rect{0, 0, 4, 4}, 0, 0, 0));
  EXPECT_FALSE(canvas_draw_collection_frame_of(canvas, art, 1, 0, 1, Rect{0, 0, 4, 4}, 0, 0, 0));
  EXPECT_EQ(canvas.pixels, std::vector<std::uint32_t>(16, kGround));

  const std::vector<std::uint32_t> other{0, 0x00F8C080};
  auto covered = canvas_draw_collection_frame(canvas, art, other, 0, 0, 1, Rect{0, 0, 4, 4}, 0x06, 1, 0);
  ASSERT_TRUE(covered);
  EXPECT_EQ(*covered, (Rect{1, 1, 3, 3}));
  EXPECT_EQ(at(canvas, 1, 1), kColour2);

  // Reaching past the canvas is cut by the canvas only.
  covered = canvas_draw_collection_frame_of(canvas, art, 0, 0, 1, Rect{0, 0, 4, 4}, 0x05, -1, 0);
  EXPECT_EQ(*covered, (Rect{-1, -1, 1, 1}));
  EXPECT_EQ(at(canvas, 0, 0), kColour1);
}

// A nine-piece frame whose pieces have one colour each (red 1 to 9), read back as letters.
constexpr std::uint32_t kPieceEntries[] = {0,        0x000001, 0x000002, 0x000003, 0x000004,
                                           0x000005, 0x000006, 0x000007, 0x000008, 0x000009};
const char kPieceLetters[] = "?cabdetlor";

FakeArt nine_piece_art(std::size_t frames) {
  FakeArt art;
  art.colours.assign(std::begin(kPieceEntries), std::end(kPieceEntries));
  std::vector<std::optional<FakeBitmap>> all{
      solid(1, 1, 1),                                   // centre
      solid(4, 2, 2), solid(4, 2, 3), solid(4, 2, 4), solid(4, 2, 5),  // corners
      solid(3, 1, 6), solid(1, 1, 7), solid(2, 2, 8), solid(1, 3, 9),  // edges
      solid(1, 1, 1), solid(1, 1, 1), solid(1, 1, 1)};
  all.resize(frames);
  art.sequences = {all};
  return art;
}

std::vector<std::string> picture(const ArgbCanvas& canvas) {
  std::vector<std::string> rows;
  for (int y = 0; y < canvas.height; ++y) {
    std::string row;
    for (int x = 0; x < canvas.width; ++x) {
      const std::uint32_t red = (at(canvas, x, y) >> 16) & 0xFF;
      row += at(canvas, x, y) == kGround ? '.' : (red < 10 ? kPieceLetters[red] : '?');
    }
    rows.push_back(row);
  }
  return rows;
}

ArgbCanvas nine_slice(const FakeArt& art, Rect rect, std::optional<Rect> clip = std::nullopt,
                      std::optional<std::span<const std::int32_t>> frames = std::nullopt, std::int32_t view = 0) {
  ArgbCanvas canvas = argb_canvas_new(10, 6, kGround);
  canvas_draw_nine_slice(canvas, art, 0, view, rect, clip, frames);
  return canvas;
}

TEST(CanvasDrawNineSlice, CornersNarrowTheEdgesAndLastTilesReachPast) {
  const std::vector<std::string> expected{
      "aaaatttbbb",  // the top edge's one tile runs over the top-right corner
      "aaaaccbbbb",  //
      "lccccccccr",  //
      "lccccccccr",  //
      "ddddooeeer",  // and the right edge's tile over the bottom-right corner
      "ddddooeeee",
  };
  EXPECT_EQ(picture(nine_slice(nine_piece_art(9), Rect{0, 0, 6, 10})), expected);
  EXPECT_EQ(picture(nine_slice(nine_piece_art(12), Rect{0, 0, 6, 10})), expected);
}

TEST(CanvasDrawNineSlice, FewerFramesListsClipsAndEmptyRegions) {
  EXPECT_EQ(picture(nine_slice(nine_piece_art(5), Rect{0, 0, 6, 10})),
            (std::vector<std::string>{"aaaaccbbbb", "aaaaccbbbb", "cccccccccc", "cccccccccc", "ddddcceeee", "ddddcceeee"}));

  const std::int32_t list[] = {9, 0, 1, -1};
  EXPECT_EQ(picture(nine_slice(nine_piece_art(9), Rect{0, 0, 6, 10}, std::nullopt, list)),
            (std::vector<std::string>{"aaaacccccc", "aaaacccccc", "cccccccccc", "cccccccccc", "cccccccccc", "cccccccccc"}));

  // The clip cuts the region, and with it the tiles that reach past the pieces.
  EXPECT_EQ(picture(nine_slice(nine_piece_art(9), Rect{0, 0, 6, 10}, Rect{1, 0, 3, 20})),
            (std::vector<std::string>{"..........", "aaaaccbbbb", "lccccccccr", "..........", "..........", ".........."}));

  const std::vector<std::string> blank(6, "..........");
  EXPECT_EQ(picture(nine_slice(nine_piece_art(9), Rect{0, 0, 6, 10}, Rect{3, 0, 3, 10})), blank);
  EXPECT_EQ(picture(nine_slice(nine_piece_art(9), Rect{0, 0, 6, 10}, std::nullopt, std::nullopt, 1)), blank);
  ArgbCanvas canvas = argb_canvas_new(10, 6, kGround);
  canvas_draw_nine_slice(canvas, nine_piece_art(9), -1, 0, Rect{0, 0, 6, 10}, std::nullopt, std::nullopt);
  EXPECT_EQ(picture(canvas), blank);
}

TEST(CanvasDrawNineSlice, HugeRectanglesVisitOnlyVisibleTiles) {
  const ArgbCanvas canvas = nine_slice(nine_piece_art(1), Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  EXPECT_EQ(picture(canvas), std::vector<std::string>(6, "cccccccccc"));
}

}  // namespace
}  // namespace tamarack::tag
