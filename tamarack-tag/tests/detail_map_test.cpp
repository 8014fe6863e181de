#include "tamarack/tag/detail_map.hpp"

#include <gtest/gtest.h>

#include "decode_test_support.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/detail_codec_encoder.hpp"

namespace tamarack::tag {
namespace {

using testing::ByteBuilder;

struct MapEntry {
  std::array<std::uint8_t, 4> id{0xFF, 0xFF, 0xFF, 0xFF};
  std::array<std::uint8_t, 4> params{};
  std::string name;
};

// A detail map: the header, the entry table, then the index and pair streams, each placed right
// after the one before; `layout` tells where they landed.
struct MapLayout {
  std::size_t table = 0, index = 0, pairs = 0;
};
std::vector<std::uint8_t> build_map(std::uint32_t width, std::uint32_t height, const std::vector<MapEntry>& entries,
                                    const std::vector<std::uint8_t>& index_stream,
                                    const std::vector<std::uint8_t>& pair_stream, MapLayout* layout = nullptr) {
  ByteBuilder b;
  b.u32(width).u32(height).u32(0).u32(0x11111111).u32(0).u32(0x22222222).u32(0).u32(0x33333333).pad_to(256);
  MapLayout at;
  at.table = b.size();
  for (std::size_t i = 0; i < kDetailMapEntryCount; ++i) {
    const MapEntry e = i < entries.size() ? entries[i] : MapEntry{};
    b.raw(e.id).raw(e.params).fill(0xA5, 24).field(e.name, 32);
  }
  at.index = b.size();
  b.raw(index_stream);
  at.pairs = b.size();
  b.raw(pair_stream);
  b.set_u32(8, static_cast<std::uint32_t>(at.index))
      .set_u32(16, static_cast<std::uint32_t>(at.pairs))
      .set_u32(24, static_cast<std::uint32_t>(at.table));
  if (layout) *layout = at;
  return std::move(b).bytes();
}

TEST(DetailMap, DecodesHeaderEntriesAndStreams) {
  const std::vector<MapEntry> entries = {
      {{'g', 'r', 's', '1'}, {4, 1, 2, 3}, "grass"},
      {},                                                     // no texture
      {{0xFF, 0xFF, 0xFF, 0xFE}, {}, "thirty-two characters, no zero!!"},  // an id; a full name
  };
  // 3 x 2 samples: index stream 1 1 1 2 2 2; pair stream twelve 9s from one run of 256, cut.
  MapLayout at;
  const auto bytes = build_map(3, 2, entries, {1, 2, 2, 2}, {9, 0xFF, 0xEE, 0xEE}, &at);
  auto map = detail_map_decode(bytes);
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->width, 3u);
  EXPECT_EQ(map->height, 2u);
  EXPECT_EQ(map->index_map, (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(map->pair_map, std::vector<std::uint8_t>(12, 9));
  EXPECT_EQ(map->index_offset, at.index);
  EXPECT_EQ(map->pair_offset, at.pairs);
  EXPECT_EQ(map->table_offset, at.table);
  EXPECT_EQ(map->index_extra, 0x11111111u);
  EXPECT_EQ(map->pair_extra, 0x22222222u);
  EXPECT_EQ(map->table_extra, 0x33333333u);
  ASSERT_EQ(map->entries.size(), 128u);
  EXPECT_EQ(map->entries[0].texture_id, common::FourCC("grs1"));
  EXPECT_EQ(map->entries[0].params, (std::array<std::uint8_t, 4>{4, 1, 2, 3}));
  EXPECT_EQ(map->entries[0].name, "grass");
  EXPECT_EQ(map->entries[0].raw[8], 0xA5);
  EXPECT_EQ(map->entries[1].texture_id, std::nullopt);
  EXPECT_EQ(map->entries[2].texture_id, common::FourCC(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(map->entries[2].name, "thirty-two characters, no zero!!");
  EXPECT_EQ(map->entries[127], map->entries[1]);
}

TEST(DetailMap, EmptyEntryAndMacRomanName) {
  std::array<std::uint8_t, 64> raw{};
  raw.fill(0);
  raw[0] = raw[1] = raw[2] = raw[3] = 0xFF;
  const DetailMapEntry empty = detail_map_entry_parse(raw);
  EXPECT_EQ(empty.texture_id, std::nullopt);
  EXPECT_EQ(empty.name, "");
  EXPECT_EQ(empty.raw, raw);
  raw[32] = 0x8E;  // e acute
  raw[33] = 'x';
  EXPECT_EQ(detail_map_entry_parse(raw).name, "\xC3\xA9x");
}

TEST(DetailMap, TableOverTheHeaderIsAccepted) {
  // Offset 0: the table starts at the tag's first byte; the streams follow it.
  ByteBuilder b;
  b.u32(1).u32(1).u32(8192).u32(0).u32(8194).u32(0).u32(0).pad_to(8192).raw({5, 0, 6, 1});
  auto map = detail_map_decode(b.bytes());
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->index_map, std::vector<std::uint8_t>{5});
  EXPECT_EQ(map->pair_map, (std::vector<std::uint8_t>{6, 6}));
  EXPECT_EQ(map->entries[0].raw[3], 1);  // the header's width word, read as entry bytes
}

TEST(DetailMap, EmptySizeReadsNoStream) {
  MapLayout at;
  auto bytes = build_map(0, 7, {}, {}, {}, &at);
  set_u32(bytes, 8, 0x7FFFFFF0);  // far past the end, never read
  auto map = detail_map_decode(bytes);
  ASSERT_TRUE(map) << map.error();
  EXPECT_TRUE(map->index_map.empty());
  EXPECT_TRUE(map->pair_map.empty());
}

TEST(DetailMap, Errors) {
  MapLayout at;
  const auto good = build_map(2, 2, {}, {1, 3}, {2, 7}, &at);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const auto with = [&](std::size_t field, std::uint32_t value) {
    auto b = good;
    set_u32(b, field, value);
    return b;
  };
  const Case cases[] = {
      {"255 bytes", std::vector<std::uint8_t>(255), "dmap: shorter than its header"},
      {"256 bytes", std::vector<std::uint8_t>(256), "dmap: entry table past the end"},
      {"width top bit", with(0, 0x80000000u), "dmap: size -2147483648 x 2"},
      {"height top bit", with(4, 0xFFFFFFFFu), "dmap: size 2 x -1"},
      {"table top bit", with(24, 0xFFFFFFF0u), "dmap: offset -16"},
      {"table past the end", with(24, static_cast<std::uint32_t>(good.size() - 8191)), "dmap: entry table past the end"},
      {"index top bit", with(8, 0x80000001u), "dmap: offset -2147483647"},
      {"pair top bit", with(16, 0x90000000u), "dmap: offset -1879048192"},
      {"index stream short", with(8, static_cast<std::uint32_t>(good.size() - 1)),
       "dmap: RLE stream at 0x2103 cannot produce 4 bytes"},
      {"pair stream runs out", with(16, static_cast<std::uint32_t>(at.index + 1)), "dmap: RLE stream at 0x2103 ends early"},
  };
  ASSERT_EQ(at.index, 0x2100u);
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(detail_map_decode(c.bytes)), parse_error(c.message)) << c.what;
  }
  EXPECT_EQ(error_text(detail_map_decode(good)), "ok");
}

TEST(DetailMap, RunLengthStreams) {
  std::vector<std::uint8_t> tag(10, 0);
  const auto stream = [&](std::vector<std::uint8_t> pairs) {
    auto b = tag;
    b.insert(b.end(), pairs.begin(), pairs.end());
    return b;
  };
  // One pair makes 256 bytes.
  auto full = detail_map_rle_decode(stream({7, 0xFF}), 10, 256);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, std::vector<std::uint8_t>(256, 7));
  // A last pair longer than needed is cut and what follows is never read.
  auto cut = detail_map_rle_decode(stream({1, 1, 2, 9}), 10, 4);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(*cut, (std::vector<std::uint8_t>{1, 1, 2, 2}));
  auto exact = detail_map_rle_decode(stream({1, 1, 2, 9, 0xAB}), 10, 4);  // odd tail unread
  ASSERT_TRUE(exact);
  // Zero bytes read nothing, even at a position past the end.
  auto none = detail_map_rle_decode(tag, 1000, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Six bytes left at 10 make at most 768 bytes.
  const auto six = stream({4, 0xFF, 4, 0xFF, 4, 0});
  EXPECT_EQ(error_text(detail_map_rle_decode(six, 10, 1000)),
            parse_error("dmap: RLE stream at 0xa cannot produce 1000 bytes"));
  EXPECT_EQ(error_text(detail_map_rle_decode(six, 10, 700)), parse_error("dmap: RLE stream at 0x10 ends early"));
  EXPECT_EQ(error_text(detail_map_rle_decode(six, 10, 768)), parse_error("dmap: RLE stream at 0x10 ends early"));
  EXPECT_EQ(error_text(detail_map_rle_decode(six, 10, 513)), "ok");
  // An odd byte left over cannot start a pair.
  EXPECT_EQ(error_text(detail_map_rle_decode(stream({4}), 10, 1)),
            parse_error("dmap: RLE stream at 0xa cannot produce 1 bytes"));
  EXPECT_EQ(error_text(detail_map_rle_decode(tag, 20, 1)), parse_error("dmap: RLE stream at 0x14 cannot produce 1 bytes"));
}

TEST(DetailMap, DamagedMapsFailCleanly) {
  const std::vector<MapEntry> entries = {{{'a', 'b', 'c', 'd'}, {1, 2, 3, 4}, "x"}};
  const auto bytes = build_map(4, 3, entries, {1, 5, 2, 5}, {3, 0xFF}, nullptr);
  const auto check = [](std::span<const std::uint8_t> damaged) {
    auto map = detail_map_decode(damaged);
    if (map) {
      EXPECT_EQ(map->index_map.size(), std::size_t{map->width} * map->height);
      EXPECT_EQ(map->pair_map.size(), 2 * map->index_map.size());
    } else {
      EXPECT_EQ(map.error().kind(), common::CommonError::Kind::TagParse);
    }
  };
  // Every truncation and a sample of the 8 KiB entry table, then every byte of the header
  // words and of the streams.
  testing::for_each_corruption(bytes, check, 97);
  const std::size_t streams = bytes.size() - 12;
  for (std::size_t at = 0; at < bytes.size(); at = at + 1 == 32 ? streams : at + 1) {
    auto copy = bytes;
    for (std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      copy[at] = value;
      check(copy);
    }
  }
}

TEST(DetailTexture, ReadsHeaderAndLittleEndianPayloadLength) {
  const auto picture = std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60};
  const auto stream = testing::detail_codec_encode(2, 1, 0, picture).bytes;
  ByteBuilder b;
  b.raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
      .u32le(static_cast<std::uint32_t>(stream.size()))
      .raw(stream)
      .raw({0xEE, 0xEE});  // after the payload: ignored
  auto texture = detail_texture_read(b.bytes());
  ASSERT_TRUE(texture) << texture.error();
  EXPECT_EQ(texture->header[0], 1);
  EXPECT_EQ(texture->header[15], 16);
  EXPECT_EQ(texture->payload, stream);
  auto image = detail_texture_decode(*texture);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, picture);
}

TEST(DetailTexture, Errors) {
  const auto with_length = [](std::uint32_t length, std::size_t payload) {
    return ByteBuilder().zeros(16).u32le(length).zeros(payload).bytes();
  };
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {std::vector<std::uint8_t>(19), "dtex: shorter than its header"},
      {ByteBuilder().zeros(16).raw({0, 0, 0, 0x80}).bytes(), "dtex: -2147483648 bytes past the end"},
      {with_length(5, 4), "dtex: 5 bytes past the end"},
      {with_length(0xFFFFFFFFu, 4), "dtex: -1 bytes past the end"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(detail_texture_read(c.bytes)), parse_error(c.message)) << c.message;

  // An empty payload reads, and the codec refuses it.
  auto empty = detail_texture_read(with_length(0, 0));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->payload.empty());
  EXPECT_EQ(error_text(detail_texture_decode(*empty)), parse_error("varnek: stream shorter than its header"));
  EXPECT_EQ(error_text(detail_texture_read(with_length(4, 4))), "ok");
}

}  // namespace
}  // namespace tamarack::tag
