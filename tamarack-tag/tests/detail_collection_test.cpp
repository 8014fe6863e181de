#include "tamarack/tag/detail_collection.hpp"

#include <gtest/gtest.h>

#include "decode_test_support.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/collection_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"

namespace tamarack::tag {
namespace {

using testing::ByteBuilder;
using testing::CollectionBuilder;

// ---- A detail collection builder ------------------------------------------------------------

struct DetailSpec {
  std::string name = "detail";
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  std::int16_t bytes_per_row = 0;
  std::uint16_t payload_flags = 0x0020;  // no row table: 52-byte header
  std::uint16_t encoding = kDetailBgra32;
  std::vector<std::uint8_t> data = {0, 0, 0, 0};
  std::uint32_t match_checksum = 0;
  std::uint32_t match_size = 0;
  std::uint16_t source_x = 0, source_y = 0, detail_x = 0, detail_y = 0;
  std::uint32_t scale = 0;
  std::uint16_t flags = 0;
  std::optional<std::uint32_t> payload_offset;  // replaces the block's place
  std::optional<std::uint32_t> payload_size;
};

struct DetailHueSpec {
  std::uint16_t w64 = 0, w66 = 0, w100 = 0, reference_hue = 0, flags = 0;
};

// Header, reference table, hue-change table, then the payload blocks.
std::vector<std::uint8_t> build_detail(const std::vector<DetailSpec>& bitmaps, std::uint32_t flags = 0,
                                       const std::vector<DetailHueSpec>& hues = {}) {
  ByteBuilder b;
  const auto count = static_cast<std::uint32_t>(bitmaps.size());
  const auto hue_count = static_cast<std::uint32_t>(hues.size());
  b.u32(flags).zeros(4).u32(count).u32(0).u32(128 * count).pad_to(52);
  b.u32(hue_count).u32(128 * count).u32(128 * hue_count);
  for (const DetailSpec& d : bitmaps) {
    b.field(d.name, 64).u32(0).u32(0).zeros(8).u16(0x1234).u16(0x5678).u32(d.match_checksum);
    b.u16(d.source_x).u16(d.source_y).u16(d.detail_x).u16(d.detail_y).u32(d.scale).u32(d.match_size).u16(d.flags);
    b.zeros(22);
  }
  for (const DetailHueSpec& h : hues) {
    b.zeros(64).u16(h.w64).u16(h.w66).zeros(32).u16(h.w100).u16(h.reference_hue).u16(h.flags).zeros(22);
  }
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    const DetailSpec& d = bitmaps[i];
    const std::size_t block = b.size();
    b.u16(d.width).u16(d.height).i16(d.bytes_per_row).u16(d.payload_flags).zeros(8).u16(d.encoding).zeros(30);
    if ((d.payload_flags & 0x0020) != 0) {
      b.zeros(4);
    } else {
      b.zeros(4 * std::size_t{d.height});
    }
    b.raw(d.data);
    const std::size_t ref = 64 + 128 * i;
    b.set_u32(ref + 64, d.payload_offset.value_or(static_cast<std::uint32_t>(block - 64)));
    b.set_u32(ref + 68, d.payload_size.value_or(static_cast<std::uint32_t>(b.size() - block)));
  }
  return std::move(b).bytes();
}

DetailSpec compressed(std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t> stream) {
  DetailSpec d;
  d.width = width;
  d.height = height;
  d.encoding = kDetailCompressed;
  d.data = std::move(stream);
  return d;
}

// The pixel at (x, y) of decoded RGBA.
std::array<std::uint8_t, 4> rgba_at(const DetailPixels& p, std::size_t x, std::size_t y) {
  const std::size_t at = (y * p.width + x) * 4;
  return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2], p.rgba[at + 3]};
}

using Rgba = std::array<std::uint8_t, 4>;

CommonResult<DetailPixels> decode_one(const std::vector<std::uint8_t>& bytes, std::span<const HueChange> hues = {},
                                      std::span<const RemapItem> items = {}) {
  auto detail = decode_detail_collection(bytes);
  if (!detail) return std::unexpected(detail.error());
  return detail_bitmap_decode(*detail, 0, hues, items);
}

// ---- Decoding -------------------------------------------------------------------------------

TEST(DetailCollection, DecodesReferencesAndHueChanges) {
  DetailSpec a;
  a.name = "torch";
  a.match_checksum = 0xCAFEF00D;
  a.match_size = 0x00200010;
  a.source_x = 3, a.source_y = 4, a.detail_x = 12, a.detail_y = 16;
  a.scale = 0x4000;
  a.flags = 1;
  const std::vector<DetailHueSpec> hues = {
      {1, 2, 3, 0x4000, 0x0001},  // override colour: gets the blend bit from header flag 0x2
      {4, 5, 6, 0x8000, 0x0000},
      {7, 8, 9, 0xC000, 0x0004},  // blends by its own flag
  };
  const auto bytes = build_detail({a, compressed(2, 1, {0})}, 0x4 | 0x2 | 0x100, hues);
  auto detail = decode_detail_collection(bytes);
  ASSERT_TRUE(detail) << detail.error();
  ASSERT_EQ(detail->bitmaps.size(), 2u);
  const DetailBitmap& d = detail->bitmaps[0];
  EXPECT_EQ(d.name, "torch");
  EXPECT_EQ(d.payload_offset, 128u * 2 + 128u * 3);
  EXPECT_EQ(d.payload_size, 52u + 4u);
  EXPECT_EQ(d.words_80, (std::array<std::uint16_t, 2>{0x1234, 0x5678}));
  EXPECT_EQ(d.match_checksum, 0xCAFEF00Du);
  EXPECT_EQ(d.match_size, 0x00200010u);
  EXPECT_EQ((std::array<std::uint16_t, 4>{d.source_x, d.source_y, d.detail_x, d.detail_y}),
            (std::array<std::uint16_t, 4>{3, 4, 12, 16}));
  EXPECT_EQ(d.scale, 0x4000u);
  EXPECT_EQ(d.flags, 1);
  ASSERT_EQ(detail->hue_changes.size(), 3u);
  EXPECT_EQ(detail->hue_changes[0].words, (std::array<std::uint16_t, 4>{1, 2, 3, 0x4000}));
  EXPECT_EQ(detail->hue_changes[0].flags, 0x0005);
  EXPECT_EQ(detail->hue_changes[1].flags, 0x0000);
  EXPECT_EQ(detail->blend_mask, 0b101);
  EXPECT_EQ(detail->flags, 0x104u);
  ASSERT_TRUE(detail->bytes);
  EXPECT_EQ(*detail->bytes, bytes);
}

TEST(DetailCollection, HueChangeTableOnlyWithItsFlagAndAnExactSize) {
  const std::vector<DetailHueSpec> hues = {{1, 2, 3, 4, 4}};
  auto without_flag = decode_detail_collection(build_detail({}, 0, hues));
  ASSERT_TRUE(without_flag) << without_flag.error();
  EXPECT_TRUE(without_flag->hue_changes.empty());
  EXPECT_EQ(without_flag->blend_mask, 0);

  auto bad_size = build_detail({}, 0x4, hues);
  set_u32(bad_size, 60, 127);
  auto ignored = decode_detail_collection(bad_size);
  ASSERT_TRUE(ignored) << ignored.error();
  EXPECT_TRUE(ignored->hue_changes.empty());

  auto with_flag = decode_detail_collection(build_detail({}, 0x4, hues));
  ASSERT_TRUE(with_flag) << with_flag.error();
  EXPECT_EQ(with_flag->hue_changes.size(), 1u);
  EXPECT_EQ(with_flag->blend_mask, 1);
}

TEST(DetailCollection, Errors) {
  DetailSpec plain;
  plain.width = 2, plain.height = 2;
  plain.data.assign(16, 0);
  const auto good = build_detail({plain});
  const std::size_t block = 64 + 128;
  const auto with_u32 = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
    set_u32(bytes, at, v);
    return bytes;
  };
  const auto one = [](DetailSpec d) { return build_detail({std::move(d)}); };
  const auto detail_with = [&](auto change) {
    DetailSpec d = plain;
    change(d);
    return d;
  };
  // References to one shared 4096 x 4096 compressed block: eight reach the pixel budget
  // exactly, the ninth passes it.
  const auto huge = [](std::size_t count) {
    std::vector<DetailSpec> bitmaps(count, compressed(4096, 4096, {}));
    bitmaps[0].data.assign(131072, 0);
    for (std::size_t i = 1; i < count; ++i) {
      bitmaps[i].payload_offset = static_cast<std::uint32_t>(128 * count);
      bitmaps[i].payload_size = 52 + 131072;
    }
    return build_detail(bitmaps);
  };

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"63 bytes", std::vector<std::uint8_t>(63), "d256: tag shorter than 64-byte header"},
      {"count 16385", with_u32(good, 8, 16385), "d256: invalid bitmap count 16385"},
      {"count -1", with_u32(good, 8, 0xFFFFFFFFu), "d256: invalid bitmap count -1"},
      {"negative offset", with_u32(good, 12, 0xFFFFFFFFu), "d256: negative bitmap reference offset or size"},
      {"negative size", with_u32(good, 16, 0x80000000u), "d256: negative bitmap reference offset or size"},
      {"table size too small", with_u32(good, 16, 127), "d256: bitmap reference table truncated"},
      {"table past the end", with_u32(good, 12, static_cast<std::uint32_t>(good.size() - 64 - 127)),
       "d256: bitmap reference table truncated"},
      {"block past the end", with_u32(good, 64 + 68, static_cast<std::uint32_t>(good.size() - block + 1)),
       "d256: bitmap 0 data out of bounds"},
      {"block of 51 bytes", with_u32(good, 64 + 68, 51), "d256: bitmap 0 shorter than header"},
      {"width 0", one(detail_with([](DetailSpec& d) { d.width = 0; })), "d256: bitmap 0 invalid dimensions 0x2"},
      {"height 4097", one(detail_with([](DetailSpec& d) { d.height = 4097; })), "d256: bitmap 0 invalid dimensions 2x4097"},
      {"row table missing", one(detail_with([](DetailSpec& d) {
         d.payload_flags = 0, d.height = 20, d.payload_size = 100;
       })),
       "d256: bitmap 0 missing payload"},
      {"extended code 4", one(detail_with([](DetailSpec& d) { d.payload_flags |= 0x4000, d.encoding = 4; })),
       "d256: unsupported extended encoding 4"},
      {"extended code 0", one(detail_with([](DetailSpec& d) { d.payload_flags |= 0x4000, d.encoding = 0; })),
       "d256: unsupported bitmap encoding -1"},
      {"encoding 13", one(detail_with([](DetailSpec& d) { d.encoding = 13; })), "d256: unsupported bitmap encoding 13"},
      {"32-bit short", one(detail_with([](DetailSpec& d) { d.data.resize(15); })),
       "d256: bitmap 0 truncated payload (15 < 16 bytes)"},
      {"24-bit with stride", one(detail_with([](DetailSpec& d) { d.encoding = kDetailRgb24, d.bytes_per_row = 10, d.data.resize(15); })),
       "d256: bitmap 0 truncated payload (15 < 16 bytes)"},
      {"compressed empty", one(compressed(1, 1, {})), "d256: bitmap 0 compressed payload (0 bytes) too short for 1x1"},
      {"compressed 3 bytes for 512", one(compressed(512, 1, {1, 2, 3})),
       "d256: bitmap 0 compressed payload (3 bytes) too short for 512x1"},
      {"pixel budget", huge(9), "d256: bitmap 8 exceeds maximum collection pixel budget"},
      {"hue table past the end", with_u32(build_detail({plain}, 0x4, {{}, {}}), 56, 128 * 2),
       "d256: hue change table truncated"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(decode_detail_collection(c.bytes)), parse_error(c.message)) << c.what;
  }
  EXPECT_EQ(error_text(decode_detail_collection(good)), "ok");
  EXPECT_EQ(error_text(decode_detail_collection(one(compressed(511, 1, {1, 2, 3})))), "ok");
  EXPECT_EQ(error_text(decode_detail_collection(huge(8))), "ok");
  EXPECT_EQ(error_text(decode_detail_collection(one(detail_with([](DetailSpec& d) {
              d.encoding = kDetailRgb24, d.bytes_per_row = 10, d.data.resize(16);
            })))),
            "ok");
}

TEST(DetailCollection, PayloadHeaderWithRowTable) {
  DetailSpec d;
  d.payload_flags = 0;
  d.width = 3, d.height = 2;
  d.encoding = kDetailRgb24;
  d.data.assign(18, 7);
  const auto bytes = build_detail({d});
  auto payload = detail_bitmap_payload(bytes, 128, 48 + 8 + 18, 0);
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(payload->data_start, 64u + 128u + 56u);
  EXPECT_EQ(payload->data_length, 18u);
  EXPECT_EQ(payload->pixel_count, 6u);
  EXPECT_EQ(payload->encoding, kDetailRgb24);
  // Extended codes 1 to 3 stand for the compressed, 32-bit and 24-bit encodings.
  const std::pair<std::uint16_t, std::int32_t> extended[] = {{1, kDetailCompressed}, {2, kDetailBgra32}, {3, kDetailRgb24}};
  for (const auto& [code, encoding] : extended) {
    DetailSpec e = compressed(1, 1, std::vector<std::uint8_t>(4, 1));
    e.payload_flags |= 0x4000;
    e.encoding = code;
    const auto tag = build_detail({e});
    auto p = detail_bitmap_payload(tag, 128, 56, 0);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->encoding, encoding);
  }
}

TEST(DetailCollection, DamagedTagsFailCleanly) {
  DetailSpec d;
  d.width = 2, d.height = 2;
  d.data.assign(16, 9);
  const auto bytes = build_detail({d, compressed(3, 3, {2, 0x1F, 10, 20, 30, 6})}, 0x6, {{1, 2, 3, 4, 1}});
  testing::for_each_corruption(bytes, [](std::span<const std::uint8_t> damaged) {
    auto detail = decode_detail_collection(damaged);
    if (!detail) {
      EXPECT_EQ(detail.error().kind(), common::CommonError::Kind::TagParse);
      return;
    }
    for (std::size_t i = 0; i < detail->bitmaps.size(); ++i) {
      auto pixels = detail_bitmap_decode(*detail, i, {}, {});
      ASSERT_TRUE(pixels) << pixels.error();
      EXPECT_EQ(pixels->rgba.size(), std::size_t{pixels->width} * pixels->height * 4);
    }
  });
}

// ---- Pixels ---------------------------------------------------------------------------------

TEST(DetailCollection, UncompressedPixels) {
  DetailSpec bgra;
  bgra.width = 2, bgra.height = 1;
  bgra.data = {10, 20, 30, 40, 1, 2, 3, 4};
  auto a = decode_one(build_detail({bgra}));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->rgba, (std::vector<std::uint8_t>{30, 20, 10, 40, 3, 2, 1, 4}));

  // 24-bit rows of 2 pixels stored 8 bytes apart.
  DetailSpec rgb;
  rgb.width = 2, rgb.height = 2;
  rgb.encoding = kDetailRgb24;
  rgb.bytes_per_row = 8;
  rgb.data = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12};
  auto b = decode_one(build_detail({rgb}));
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->rgba, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));

  EXPECT_EQ(error_text(decode_one(build_detail({}))), parse_error("d256: bitmap index 0 out of range"));
}

TEST(DetailCollection, CompressedRunsAndOpcodes) {
  // 3 x 3 = 9 pixels: skip 3; opcode 0x1F stores one opaque pixel (a raw colour: the bytes are
  // blue, green, red) and makes the next byte a count of 2 more opaque pixels; opcode 0x10 (alpha
  // code 16) stores a premultiplied pixel; opcode 0x00 leaves one pixel transparent and makes
  // the next byte a count of transparent pixels; 0 there is an empty run. The last pixel is past
  // the stream's end.
  const std::vector<std::uint8_t> stream = {
      3,                         // skip 3
      0x1F, 30, 20, 10,          // pixel 3 = (10, 20, 30)
      2, 60, 50, 40, 90, 80, 70,  // pixels 4, 5
      0x10, 50, 100, 200,        // pixel 6 at alpha 131
      0x00,                      // pixel 7 transparent
      0,                         // an empty run: back to opcodes
  };
  auto pixels = decode_one(build_detail({compressed(3, 3, stream)}));
  ASSERT_TRUE(pixels) << pixels.error();
  for (std::size_t i : {0u, 1u, 2u, 7u, 8u}) EXPECT_EQ(rgba_at(*pixels, i % 3, i / 3), (Rgba{0, 0, 0, 0})) << i;
  EXPECT_EQ(rgba_at(*pixels, 0, 1), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(rgba_at(*pixels, 1, 1), (Rgba{40, 50, 60, 255}));
  EXPECT_EQ(rgba_at(*pixels, 2, 1), (Rgba{70, 80, 90, 255}));
  // A = 16 x 1053 >> 7 = 131; each channel x 132 >> 8.
  EXPECT_EQ(rgba_at(*pixels, 0, 2), (Rgba{103, 51, 25, 131}));
}

TEST(DetailCollection, SevenByteColoursBlendTowardASecondColour) {
  // An odd first byte extends the colour: a second raw colour (100, 100, 100) and blend byte 16
  // (weight 64): each channel c1 + (c2 - c1) x 64 >> 8.
  const std::vector<std::uint8_t> stream = {
      0, 0x1F, 21, 0, 200, 100, 100, 100, 16,  // pixel 0: (200, 0, 21) toward grey
      0,                                       // count 0
      0x1F, 1, 2, 3, 4, 5, 6,                  // pixel 1: blend byte past the end
  };
  auto pixels = decode_one(build_detail({compressed(2, 1, stream)}));
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_EQ(rgba_at(*pixels, 0, 0), (Rgba{175, 25, 40, 255}));
  EXPECT_EQ(rgba_at(*pixels, 1, 0), (Rgba{3, 2, 1, 255}));
}

TEST(DetailCollection, CompressedColoursFollowHueChanges) {
  // Hue change 0: reference hue 0x4000 (0x40 as a byte). Stored colours are HSV bytes s, v, h.
  std::vector<HueChange> hues(1);
  hues[0].words = {0, 0, 0, 0x4000};
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::uint16_t hue_flags;
    RemapItem item;
    std::array<std::uint8_t, 3> colour;
    Rgba expected;
  };
  const Case cases[] = {
      // Pure red target: v' = 65535 x 100 >> 16 = 99, s' = 199, h' = 0 + (0x50 - 0x40) = 16.
      {"rotated", 0, 0, {0xFFFF, 0, 0, 0}, {200, 100, 0x50}, {99, 50, 21, 255}},
      // Blending (header 0x6, override flag) and the reversed hue: target hue 149,
      // v = 180 + (179 - 180) x 100 >> 8 = 179, s' = 99, h' = (149 - 255) + ((0x30 - 0x40) ^ 255).
      {"blended, reversed", 0x6, 1, {0, 0x8000, 0xFFFF, kRemapReverse}, {100, 180, 0x30}, {109, 117, 179, 255}},
      // Kept items leave the colour as stored: h 0x50 (sector 1), s 200, v 100.
      {"kept", 0, 0, {0xFFFF, 0, 0, kRemapKeep}, {200, 100, 0x50}, {30, 100, 21, 255}},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> stream = {0, 0x3F, c.colour[0], c.colour[1], c.colour[2]};
    const auto bytes = build_detail({compressed(1, 1, stream)}, c.flags,
                                    c.flags != 0 ? std::vector<DetailHueSpec>{{0, 0, 0, 0x4000, c.hue_flags}}
                                                 : std::vector<DetailHueSpec>{});
    const RemapItem items[] = {c.item};
    auto pixels = decode_one(bytes, hues, items);
    ASSERT_TRUE(pixels) << pixels.error();
    EXPECT_EQ(rgba_at(*pixels, 0, 0), c.expected) << c.what;
  }
  // Without remap items the parameters are all off: the stored HSV colour as it is.
  auto plain = decode_one(build_detail({compressed(1, 1, {0, 0x3F, 200, 100, 0x50})}), hues, {});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(rgba_at(*plain, 0, 0), (Rgba{30, 100, 21, 255}));
}

TEST(DetailCollection, HueChangeParams) {
  std::vector<HueChange> hues(9);
  for (std::size_t i = 0; i < hues.size(); ++i) hues[i].words[3] = static_cast<std::uint16_t>(0x1100 * i + 0x80);
  std::vector<RemapItem> items(9, RemapItem{0x8000, 0x8000, 0x8000, 0});
  items[0] = {0xFFFF, 0, 0, kRemapReverse};
  items[1] = {0, 0xFFFF, 0, kRemapKeep};
  const HueChangeParams params = hue_change_params(0b100, hues, items);
  EXPECT_EQ(params[0], (HueChangeParam{65535, 65535, 1, 0xFF, 0x00, 0}));
  EXPECT_EQ(params[1], (HueChangeParam{65535, 65535, 0, 0, 0x11, 85}));  // green: a third of a turn
  EXPECT_EQ(params[2], (HueChangeParam{0, 32768, 3, 0, 0x22, 0}));       // grey, blended
  EXPECT_EQ(params[7].reference_hue, 0x77);
  // The shorter list decides how many entries are set.
  const HueChangeParams two = hue_change_params(0, std::span(hues).first(2), items);
  EXPECT_EQ(two[2], HueChangeParam{});
  EXPECT_EQ(hue_change_params(0, hues, {})[0], HueChangeParam{});
}

// ---- Keys and matching ----------------------------------------------------------------------

// CRC-32 register, bit by bit: reflected polynomial, all ones at the start, no final inversion.
std::uint32_t crc_register(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// A collection with three bitmaps: plain 2 x 2, one 1 x 3 whose key skips only 52 header bytes
// (flag 0x20) and one whose block lies past the tag's end.
std::vector<std::uint8_t> keyed_collection(CollectionBuilder::Layout* layout = nullptr) {
  CollectionBuilder c;
  auto a = CollectionBuilder::plain8("a", 2, 2, {1, 2, 3, 4});
  a.key_76 = 0x0002, a.key_78 = 0x0002;
  auto b = CollectionBuilder::plain8("b", 1, 3, {9, 8, 7}, bitmap_flag::kDetailKey);
  b.key_78 = 0x0007;
  auto c3 = CollectionBuilder::plain8("c", 1, 1, {5});
  c3.key_78 = 0x0009;
  c3.block_offset = 0x7FFFFF00;
  c.add_bitmap(a);
  c.add_bitmap(b);
  c.add_bitmap(c3);
  return c.build(layout);
}

TEST(DetailCollection, CollectionBitmapKeys) {
  CollectionBuilder::Layout layout;
  const auto bytes = keyed_collection(&layout);
  auto keys = collection_bitmap_keys(bytes);
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_EQ((*keys)[0], (BitmapKey{crc_register(std::vector<std::uint8_t>{1, 2, 3, 4}), 0x00020002}));
  // With flag 0x20 the last 8 bytes of the 12-byte row table count as data.
  EXPECT_EQ((*keys)[1], (BitmapKey{crc_register(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7}), 7}));
  EXPECT_EQ((*keys)[2], (BitmapKey{0, 0x00000009}));
  EXPECT_EQ(crc_register({}), 0xFFFFFFFFu);

  // A table that ends inside the third reference gives it the key (0, 0).
  auto cut = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                           layout.bitmap_references + 256 + 79));
  auto cut_keys = collection_bitmap_keys(cut);
  ASSERT_TRUE(cut_keys);
  EXPECT_EQ((*cut_keys)[2], (BitmapKey{0, 0}));
  // A block shorter than its row table.
  auto short_block = bytes;
  set_u32(short_block, layout.bitmap_references + 68, 48 + 7);
  EXPECT_EQ((*collection_bitmap_keys(short_block))[0], (BitmapKey{0, 0x00020002}));

  EXPECT_FALSE(collection_bitmap_keys(std::vector<std::uint8_t>(319)));
  auto none = bytes;
  set_u32(none, 96, 0);
  EXPECT_FALSE(collection_bitmap_keys(none));
  set_u32(none, 96, 0xFFFFFFFFu);
  EXPECT_FALSE(collection_bitmap_keys(none));
}

std::shared_ptr<const DetailCollection> candidate(std::vector<DetailSpec> bitmaps, std::uint32_t flags = 0,
                                                  const std::vector<DetailHueSpec>& hues = {}) {
  auto decoded = decode_detail_collection(build_detail(bitmaps, flags, hues));
  EXPECT_TRUE(decoded) << decoded.error();
  return std::make_shared<const DetailCollection>(std::move(*decoded));
}

DetailSpec matching(BitmapKey key, std::uint8_t colour, std::uint16_t flags = 0) {
  DetailSpec d;
  d.match_checksum = key.checksum;
  d.match_size = key.size;
  d.flags = flags;
  d.data = {colour, colour, colour, 255};
  return d;
}

TEST(DetailCollection, BuildsDetailSetsFirstMatchWins) {
  const auto collection = keyed_collection();
  const auto keys = *collection_bitmap_keys(collection);
  const std::vector<std::shared_ptr<const DetailCollection>> candidates = {
      candidate({matching({1, 1}, 0)}),                                 // matches nothing: dropped
      candidate({matching(keys[1], 10, 1), matching(keys[1], 11)}),     // the first is not for matching
      candidate({matching(keys[0], 20), matching(keys[1], 21)}),        // bitmap 1 already taken
      candidate({matching(keys[0], 30)}),                               // later candidate: loses
  };
  auto set = build_detail_set(collection, {}, candidates);
  ASSERT_TRUE(set);
  ASSERT_EQ(set->details.size(), 2u);
  EXPECT_EQ(set->details[0], candidates[1]);
  EXPECT_EQ(set->details[1], candidates[2]);
  ASSERT_EQ(set->slots.size(), 3u);
  EXPECT_EQ(set->slots[0], (DetailSlot{1, 0}));
  EXPECT_EQ(set->slots[1], (DetailSlot{0, 1}));
  EXPECT_EQ(set->slots[2], std::nullopt);
  EXPECT_TRUE(detail_slot_present(*set, 0));
  EXPECT_FALSE(detail_slot_present(*set, 2));
  EXPECT_FALSE(detail_slot_present(*set, 3));
  auto pixels = detail_slot_decode(*set, 1, {}, {});
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->rgba, (std::vector<std::uint8_t>{11, 11, 11, 255}));
  EXPECT_FALSE(detail_slot_decode(*set, 2, {}, {}));

  EXPECT_FALSE(build_detail_set(collection, {}, std::span(candidates).first(1)));
  EXPECT_FALSE(build_detail_set(std::vector<std::uint8_t>(100), {}, candidates));
}

TEST(DetailCollection, RecolouringCandidatesMustFollowTheHueChanges) {
  const auto collection = keyed_collection();
  const auto keys = *collection_bitmap_keys(collection);
  std::vector<HueChange> hues(2);
  hues[0].words = {1, 2, 3, 0x1000};
  hues[1].words = {4, 5, 6, 0x2000};
  const std::vector<DetailHueSpec> same = {{1, 2, 3, 0x9999}, {4, 5, 6, 0}};  // the reference hue may differ
  const std::vector<DetailHueSpec> other = {{1, 2, 3, 0}, {4, 5, 7, 0}};
  struct Case {
    const char* what;
    std::shared_ptr<const DetailCollection> detail;
    bool used;
  };
  const Case cases[] = {
      {"same words", candidate({matching(keys[0], 1)}, 0x4, same), true},
      {"one word differs", candidate({matching(keys[0], 1)}, 0x4, other), false},
      {"fewer hue changes", candidate({matching(keys[0], 1)}, 0x4, {same[0]}), false},
      {"no hue-change flag", candidate({matching(keys[0], 1)}, 0, other), true},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<const DetailCollection> list[] = {c.detail};
    EXPECT_EQ(build_detail_set(collection, hues, list).has_value(), c.used) << c.what;
  }
}

TEST(DetailCollection, WorldToTextureCoords) {
  DetailBitmap d;
  d.source_x = 10, d.source_y = 20, d.detail_x = 100, d.detail_y = 200;
  struct Case {
    std::uint32_t scale;
    std::int16_t x, y;
    std::uint16_t w, h, tw, th;
    DetailPoint expected;
  };
  const Case cases[] = {
      {0x8000, 20, 20, 0, 0, 0, 0, {120, 200}},          // half a collection pixel per detail pixel
      {0x8000, 10, 20, 0, 0, 0, 0, {100, 200}},          // the reference point itself
      {0x20000, 7, 15, 0, 0, 0, 0, {99, 198}},           // -3 / 2 and -5 / 2 truncate toward zero
      {0x1, 30000, 20, 0, 0, 0, 0, {32767, 200}},        // clamped
      {0, 5, -5, 10, 10, 25, 25, {13, -13}},             // 12.5 rounds away from zero
      {0, 3, 7, 0, 0, 4, 2, {12, 14}},                   // sizes of 0 count as 1
      {0, 1, 1, 3, 3, 4, 5, {1, 2}},                     // 1.33 and 1.67
  };
  for (const Case& c : cases) {
    d.scale = c.scale;
    EXPECT_EQ(world_to_texture_coords(d, c.x, c.y, c.w, c.h, c.tw, c.th), c.expected)
        << c.scale << " " << c.x << "," << c.y;
  }
}

TEST(DetailCollection, MapDetailPoint) {
  // Sprite 0 has detail bitmap 1 (scale 2 collection pixels per detail pixel, reference point
  // (10, 20) at (100, 200)); sprite 1 none; sprite 2 names a bitmap the collection lacks.
  auto detail = std::make_shared<DetailCollection>();
  detail->bitmaps.resize(2);
  DetailBitmap& b = detail->bitmaps[1];
  b.scale = 0x20000;
  b.source_x = 10, b.source_y = 20, b.detail_x = 100, b.detail_y = 200;
  DetailSet set;
  set.details.push_back(detail);
  set.slots = {DetailSlot{0, 1}, std::nullopt, DetailSlot{0, 5}};
  struct Case {
    const char* what;
    std::size_t entry;
    std::uint16_t sw, sh;
    std::int16_t x, y;
    std::uint16_t tw, th;
    DetailPoint want;
  };
  const Case cases[] = {
      {"through the detail bitmap", 0, 40, 40, 14, 24, 80, 80, {102, 202}},
      {"no detail bitmap: by proportion", 1, 40, 40, 10, -3, 80, 20, {20, -2}},  // -1.5 rounds away from zero
      {"a bitmap past the collection's", 2, 40, 40, 10, 10, 80, 80, {20, 20}},
      {"an entry past the list", 3, 40, 40, 10, 10, 80, 80, {20, 20}},
      {"equal sizes leave the point", 1, 33, 17, -7, 12, 33, 17, {-7, 12}},
      {"a source of 0 x 0 counts as 1 x 1", 1, 0, 0, 3, -2, 50, 7, {150, -14}},
      {"clamped", 1, 0, 0, 1000, -1000, 60000, 60000, {32767, -32768}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_detail_point(set, c.entry, c.sw, c.sh, c.x, c.y, c.tw, c.th), c.want) << c.what;
  }
}

TEST(DetailCollectionDeathTest, ASlotOutsideItsSetStops) {
  DetailSet set;
  set.slots = {DetailSlot{3, 0}};
  EXPECT_DEATH(map_detail_point(set, 0, 1, 1, 0, 0, 1, 1), "outside its set");
}

}  // namespace
}  // namespace tamarack::tag
