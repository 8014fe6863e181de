#include "tamarack/tag/media.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/collection_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"
#include "archive_fixtures.hpp"
#include "decode_test_support.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::CollectionBuilder;
using testing::MonolithBuilder;

using ByteVec = std::vector<std::uint8_t>;

void put(ByteVec& bytes, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(MediaTagDecode, ReadsEveryField) {
  auto bytes = numbered_bytes(256);
  put(bytes, 4, "ref4");
  put(bytes, 24, "spl0");
  set_u32(bytes, 28, 0);
  set_u32(bytes, 32, 0xFFFFFFFF);
  put(bytes, 84, "sp15");
  set_u32(bytes, 100, 0xFFFFFFFF);
  const auto media = media_tag_decode(TagId("me01"), bytes);
  ASSERT_TRUE(media) << media.error();
  EXPECT_EQ(media->splash_groups[0], TagId("spl0"));
  EXPECT_EQ(media->splash_groups[1], std::nullopt);
  EXPECT_EQ(media->splash_groups[2], std::nullopt);
  EXPECT_EQ(media->splash_groups[3], TagId::from_be(0x0024'0026));
  EXPECT_EQ(media->splash_groups[15], TagId("sp15"));
  EXPECT_EQ(media->tag_id, TagId("me01"));
  EXPECT_EQ(media->header_word, 0x00000002u);
  EXPECT_EQ(media->raw_90, (std::array<std::uint8_t, 8>{0, 90, 0, 92, 0, 94, 0, 96}));
  EXPECT_EQ(media->values, (std::array<std::uint16_t, 8>{88, 98, 104, 106, 108, 110, 112, 114}));
  EXPECT_EQ(media->values_116, (std::array<std::uint16_t, 3>{116, 118, 120}));
  EXPECT_EQ(media->references, (std::array<std::optional<TagId>, 2>{TagId("ref4"), std::nullopt}));
}

TEST(MediaTagDecode, LengthAndAbsentSplashes) {
  EXPECT_EQ(error_text(media_tag_decode(TagId("me01"), ByteVec(255, 0))), parse_error("medi 'me01' too short: 255 bytes"));
  const auto all_ones = media_tag_decode(TagId("me01"), ByteVec(256, 0xFF));
  ASSERT_TRUE(all_ones);
  for (const auto& group : all_ones->splash_groups) EXPECT_EQ(group, std::nullopt);
}

TEST(MediaWobble, ValuesPresentOnlyWhereTheTagReaches) {
  auto bytes = numbered_bytes(116);
  set_i16(bytes, 104, -7);
  struct Case {
    std::size_t length;
    MediaWobble expected;
  };
  const Case cases[] = {
      {0, {}},
      {105, {}},
      {109, {{-7, 106, 0}, {0, 0, 0}}},
      {110, {{-7, 106, 108}, {0, 0, 0}}},
      {114, {{-7, 106, 108}, {110, 112, 0}}},
      {116, {{-7, 106, 108}, {110, 112, 114}}},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_trailing_fields_read(std::span(bytes).first(c.length)), c.expected) << c.length;
}

TEST(MediaWobble, OffsetFromThePhaseAndTheWaveTable) {
  std::array<std::int16_t, 1024> wave{};
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>(16 * i - 8000);
  // x = y = t = 0: index 0 on every axis.
  const MediaWobble wobble{{3, -3, 0}, {500, 7, 9}};
  EXPECT_EQ(media_wobble_offset(wobble, 0, 0, 0, wave), (std::array<std::int32_t, 3>{(3 * -8000) >> 14, (-3 * -8000) >> 14, 0}));
  // phase = 5 + 377 + 422 = 804; x: (500 * 804 + 32) >> 6 = 6281, & 1023 = 137.
  const MediaWobble strong{{16384, 16384, 0}, {500, 1, 0}};
  EXPECT_EQ(media_wobble_offset(strong, 1, 2, 5, wave), (std::array<std::int32_t, 3>{wave[137], wave[13], 0}));
  // Index 1 holds -7984: the shift takes -7984 to -1 but 7984 to 0; a zero amplitude never moves.
  const MediaWobble weak{{-1, 0, 1}, {64, 0xFFFF, 64}};
  EXPECT_EQ(media_wobble_offset(weak, 0, 0, 1, wave), (std::array<std::int32_t, 3>{0, 0, -1}));
  // The phase wraps in 32 bits.
  EXPECT_EQ(media_wobble_offset(strong, 20'000'000, -20'000'000, 0, wave)[0],
            wave[((static_cast<std::uint32_t>(500u * static_cast<std::uint32_t>(377 * 20'000'000LL - 211 * 20'000'000LL)) + 32u) >> 6) & 1023u]);
}

ByteVec projectile_bytes(std::string_view core, std::int16_t sequence, std::uint16_t c0, std::uint16_t c1) {
  ByteVec bytes(256, 0);
  std::copy(core.begin(), core.end(), bytes.begin() + 4);
  set_i16(bytes, 8, sequence);
  set_i16(bytes, 104, static_cast<std::int16_t>(c0));
  set_i16(bytes, 106, static_cast<std::int16_t>(c1));
  return bytes;
}

// A group whose parts name these primary projectiles (empty: none).
ByteVec group_bytes(const std::vector<std::string>& primaries) {
  ByteVec bytes(512, 0);
  set_i16(bytes, 4, static_cast<std::int16_t>(primaries.size()));
  for (std::size_t i = 0; i < primaries.size(); ++i) put(bytes, 32 + 32 * i, primaries[i]);
  return bytes;
}

ByteVec collection_bytes() {
  CollectionBuilder b;
  b.add_sequence({.name = "splash", .frames = 4, .ticks_per_frame = 3});
  b.add_sequence({.name = "spray", .frames = 2});
  return b.build();
}

ArchiveRef archive_of(MonolithBuilder builder) {
  return std::make_shared<const TagArchive>(fixtures::open_bytes(builder.bytes()));
}

TEST(MediaSplashProjectiles, GathersThePicturesOfTheGroupsParts) {
  MonolithBuilder older;
  older.tag(fixtures::make_tag("prgr", "grp1", group_bytes({"good", "miss", "nocr", "zero", "negs", "past", "nomi", "", "alt2"})))
      .tag(fixtures::make_tag("proj", "good", projectile_bytes("cor1", 0, 11, 12)))
      .tag(fixtures::make_tag("proj", "nocr", projectile_bytes(std::string(4, '\0'), 0, 0, 0)))
      .tag(fixtures::make_tag("proj", "zero", projectile_bytes("cor0", 0, 0, 0)))
      .tag(fixtures::make_tag("proj", "negs", projectile_bytes("cor1", -1, 0, 0)))
      .tag(fixtures::make_tag("proj", "past", projectile_bytes("cor1", 2, 0, 0)))
      .tag(fixtures::make_tag("proj", "nomi", projectile_bytes("cor2", 0, 0, 0)))
      .tag(fixtures::make_tag("proj", "alt2", projectile_bytes("cor1", 1, 21, 22)))
      .tag(fixtures::make_tag("core", "cor1", ByteVec{'c', 'l', '0', '1', 0, 0}))
      .tag(fixtures::make_tag("core", "cor0", ByteVec{0, 0, 0, 0}))
      .tag(fixtures::make_tag("core", "cor2", ByteVec{'c', 'l', '0', '2'}))
      .tag(fixtures::make_tag(".256", "cl01", collection_bytes()));
  // The newest archive holds a copy of "good" whose bytes cannot be read: the older copy is used.
  auto newer_bytes = MonolithBuilder().tag(fixtures::make_tag("proj", "good", projectile_bytes("cor2", 0, 0, 0))).bytes();
  set_u32(newer_bytes, MonolithBuilder::row_offset(0, 0) + 48, 0x10000);
  const TagSet set{{archive_of(older), std::make_shared<const TagArchive>(fixtures::open_bytes(newer_bytes))}};

  std::array<std::optional<TagId>, kMediaSplashCount> groups{};
  groups[2] = TagId("grp1");
  groups[3] = TagId("none");
  CollectionBytesCache cache;
  const auto pictures = media_splash_projectiles(set, groups, 2, cache);
  const std::vector<SplashPicture> expected = {
      {{"splash", 4, 3}, TagId("grp1"), TagId("good"), TagId("cor1"), TagId("cl01"), 0, {11, 12}},
      {{"spray", 2, 1}, TagId("grp1"), TagId("alt2"), TagId("cor1"), TagId("cl01"), 1, {21, 22}},
  };
  EXPECT_EQ(pictures, expected);
  // Both collections were looked up once: one found, one missing.
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.at(TagId("cl01")).has_value());
  EXPECT_FALSE(cache.at(TagId("cl02")).has_value());

  // The cache answers before the archives: a collection cached as none gives no pictures.
  CollectionBytesCache empty{{TagId("cl01"), std::nullopt}};
  EXPECT_TRUE(media_splash_projectiles(set, groups, 2, empty).empty());

  EXPECT_TRUE(media_splash_projectiles(set, groups, 0, cache).empty());   // absent reference
  EXPECT_TRUE(media_splash_projectiles(set, groups, 3, cache).empty());   // no such group
  EXPECT_TRUE(media_splash_projectiles(set, groups, 16, cache).empty());  // past the splashes
  EXPECT_TRUE(media_splash_projectiles(TagSet{}, groups, 2, cache).empty());
}

TEST(MediaSplashProjectiles, ShortGroupGivesNothing) {
  MonolithBuilder builder;
  builder.tag(fixtures::make_tag("prgr", "grp1", ByteVec(511, 0)));
  const TagSet set{{archive_of(builder)}};
  std::array<std::optional<TagId>, kMediaSplashCount> groups{};
  groups[0] = TagId("grp1");
  CollectionBytesCache cache;
  EXPECT_TRUE(media_splash_projectiles(set, groups, 0, cache).empty());
}

TEST(MediaTagDecode, DamagedTagsNeverCrash) {
  testing::for_each_corruption(numbered_bytes(260), [](std::span<const std::uint8_t> bytes) {
    EXPECT_EQ(media_tag_decode(TagId("me01"), bytes).has_value(), bytes.size() >= 256);
    (void)tag_trailing_fields_read(bytes);
  }, 3);
}

}  // namespace
}  // namespace tamarack::tag
