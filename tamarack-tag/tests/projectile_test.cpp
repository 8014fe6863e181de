#include "tamarack/tag/projectile.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "decode_test_support.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;

void put_id(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view id) {
  std::copy(id.begin(), id.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(ProjectileDecode, ReadsEveryFieldAndKeepsTheFirst256Bytes) {
  auto bytes = numbered_bytes(300);
  put_id(bytes, 4, "core");
  set_u32(bytes, 16, 0);
  set_u32(bytes, 20, 0xFFFFFFFF);
  put_id(bytes, 28, "obj1");
  set_u32(bytes, 60, 0x01020304);  // present under the plain rule though not printable
  bytes[223] = 0xE7;
  const auto projectile = projectile_decode(TagId("pr01"), bytes);
  ASSERT_TRUE(projectile) << projectile.error();
  EXPECT_TRUE(std::equal(projectile->kept.begin(), projectile->kept.end(), bytes.begin()));
  EXPECT_EQ(projectile->tag_id, TagId("pr01"));
  EXPECT_EQ(projectile->header_word, 0x00000002u);
  EXPECT_EQ(projectile->values_a, (std::array<std::int16_t, 8>{8, 10, 12, 42, 32, 34, 36, 44}));
  EXPECT_EQ(projectile->values_b, (std::array<std::int16_t, 4>{80, 82, 132, 134}));
  EXPECT_EQ(projectile->values_c, (std::array<std::uint16_t, 8>{104, 106, 108, 110, 112, 114, 116, 118}));
  EXPECT_EQ(projectile->collection(), TagId("core"));
  EXPECT_EQ(projectile->further_projectile(), std::nullopt);
  EXPECT_EQ(projectile->references[2], std::nullopt);
  EXPECT_EQ(projectile->object(), TagId("obj1"));
  EXPECT_EQ(projectile->references[4], TagId::from_be(0x01020304));
  EXPECT_EQ(projectile->references[9], TagId::from_be(0x00800082));
  EXPECT_EQ(projectile->sequence(), 8);
  EXPECT_EQ(projectile->byte_223, 0xE7);
}

TEST(ProjectileDecode, ShortTagsNameTheIdInDisplayForm) {
  EXPECT_EQ(error_text(projectile_decode(TagId("pr01"), numbered_bytes(255))), parse_error("proj 'pr01' too short: 255 bytes"));
  const TagId odd(std::array<std::uint8_t, 4>{0x01, 'a', 'b', 0xFF});
  EXPECT_EQ(error_text(projectile_decode(odd, {})), parse_error("proj '\\x01ab\\xff' too short: 0 bytes"));
  EXPECT_TRUE(projectile_decode(TagId("pr01"), numbered_bytes(256)));
}

TEST(ProjectileReaders, ZeroWhereTheBytesAreTooShort) {
  struct Case {
    const char* what;
    std::uint16_t (*reader)(common::Bytes) noexcept;
    std::size_t offset;
  };
  const Case cases[] = {
      {"14", projectile_word_at14, 14}, {"46", projectile_word_at46, 46}, {"48", projectile_word_at48, 48},
      {"50", projectile_word_at50, 50}, {"84", projectile_word_at84, 84},
  };
  const auto bytes = numbered_bytes(256);
  for (const Case& c : cases) {
    EXPECT_EQ(c.reader(std::span(bytes).first(c.offset + 1)), 0) << c.what;
    EXPECT_EQ(c.reader(std::span(bytes).first(c.offset + 2)), c.offset) << c.what;
  }
  using Pair = std::pair<std::uint16_t, std::uint16_t>;
  EXPECT_EQ(projectile_words_at76(std::span(bytes).first(77)), (Pair{0, 0}));
  EXPECT_EQ(projectile_words_at76(std::span(bytes).first(78)), (Pair{76, 0}));
  EXPECT_EQ(projectile_words_at76(std::span(bytes).first(79)), (Pair{76, 0}));
  EXPECT_EQ(projectile_words_at76(std::span(bytes).first(80)), (Pair{76, 78}));
}

// A group of 512 bytes whose part count reads `count`; part i names "pa0i" and "al0i".
std::vector<std::uint8_t> group_bytes(std::uint16_t count) {
  auto bytes = numbered_bytes(512);
  set_u32(bytes, 0, 0xABCD0123);
  common::store_be<std::uint16_t>(bytes.data() + 4, count);
  for (std::size_t i = 0; i < 15; ++i) {
    const std::size_t part = 32 + 32 * i;
    put_id(bytes, part, std::string("pa0") + static_cast<char>('a' + i));
    put_id(bytes, part + 24, std::string("al0") + static_cast<char>('a' + i));
  }
  return bytes;
}

TEST(ProjectileGroupDecode, PartsAndReferences) {
  auto bytes = group_bytes(2);
  put_id(bytes, 8, "meef");
  set_u32(bytes, 12, 0);
  set_u32(bytes, 16, 0xFFFFFFFF);
  set_u32(bytes, 32 + 32 + 24, 0);  // part 1 has no alternative
  const auto group = projectile_group_decode(TagId("gr01"), bytes);
  ASSERT_TRUE(group) << group.error();
  EXPECT_EQ(group->tag_id, TagId("gr01"));
  EXPECT_EQ(group->header_word, 0xABCD0123u);
  EXPECT_EQ(group->mesh_effect, TagId("meef"));
  // Only 0xFFFFFFFF makes the sound absent: 0 is an id.
  EXPECT_EQ(group->sound, TagId::from_be(0));
  EXPECT_EQ(group->local_group, std::nullopt);
  ASSERT_EQ(group->parts.size(), 2u);
  EXPECT_EQ(group->parts[0].primary, TagId("pa0a"));
  EXPECT_EQ(group->parts[0].alternative, TagId("al0a"));
  EXPECT_TRUE(std::equal(group->parts[1].bytes.begin(), group->parts[1].bytes.end(), bytes.begin() + 64));
  EXPECT_EQ(group->parts[1].primary, TagId("pa0b"));
  EXPECT_EQ(group->parts[1].alternative, std::nullopt);

  set_u32(bytes, 8, 0);
  set_u32(bytes, 12, 0xFFFFFFFF);
  const auto without = projectile_group_decode(TagId("gr01"), bytes);
  EXPECT_EQ(without->mesh_effect, std::nullopt);
  EXPECT_EQ(without->sound, std::nullopt);
}

TEST(ProjectileGroupDecode, PartCountIsKeptToFifteen) {
  struct Case {
    std::uint16_t stored;
    std::size_t parts;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{15, 15}, Case{16, 15}, Case{40, 15}, Case{0x7FFF, 15},
                        Case{0x8000, 0}, Case{0xFFFF, 0}}) {
    const auto group = projectile_group_decode(TagId("gr01"), group_bytes(c.stored));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->parts.size(), c.parts) << c.stored;
  }
  EXPECT_EQ(projectile_group_decode(TagId("gr01"), group_bytes(15))->parts[14].primary, TagId("pa0o"));
  EXPECT_EQ(error_text(projectile_group_decode(TagId("gr01"), numbered_bytes(511))), parse_error("prgr 'gr01' too short: 511 bytes"));
}

TEST(ProjectileGroupParts, ReadersStopAtThePartEnd) {
  const auto part = testing::ByteBuilder().text("prim").u32(0x80000001).i16(-3).i16(7).i16(-100).i16(50).zeros(4).u16(40000).zeros(2).text("alt1").zeros(4).bytes();
  ASSERT_EQ(part.size(), kProjectileGroupPartSize);
  using Pair = std::pair<std::int16_t, std::int16_t>;
  const std::span all(part);
  EXPECT_EQ(prgr_part_flags(all), 0x80000001u);
  EXPECT_EQ(prgr_part_flags(all.first(7)), 0u);
  EXPECT_EQ(prgr_part_count_range(all), (Pair{-3, 7}));
  EXPECT_EQ(prgr_part_count_range(all.first(11)), (Pair{-3, 0}));
  EXPECT_EQ(prgr_part_count_range(all.first(9)), (Pair{0, 0}));
  EXPECT_EQ(prgr_part_second_range(all), (Pair{-100, 50}));
  EXPECT_EQ(prgr_part_second_range(all.first(15)), (Pair{-100, 0}));
  EXPECT_EQ(prgr_part_second_range(all.first(13)), (Pair{0, 0}));
  EXPECT_EQ(prgr_part_chance(all), 40000);
  EXPECT_EQ(prgr_part_chance(all.first(21)), 0);
}

ProjectileGroupPart part_with(std::int16_t lower, std::int16_t variation, std::uint16_t chance) {
  ProjectileGroupPart part;
  common::store_be(part.bytes.data() + 8, lower);
  common::store_be(part.bytes.data() + 10, variation);
  common::store_be(part.bytes.data() + 20, chance);
  part.primary = TagId("prim");
  part.alternative = TagId("alt1");
  return part;
}

TEST(ProjectileGroupParts, MemberCountAndChoice) {
  struct Count {
    std::int16_t lower, variation;
    std::uint16_t draw;
    std::int32_t expected;
  };
  const Count counts[] = {
      {2, 0, 0xFFFF, 2},    {2, 4, 0, 2},     {2, 4, 0x3FFF, 2}, {2, 4, 0x4000, 3},
      {2, 4, 0xFFFF, 5},    {2, -4, 0xFFFF, 2}, {-3, 2, 0xFFFF, -2}, {0, 0x7FFF, 0xFFFF, 0x7FFE},
  };
  for (const Count& c : counts) {
    EXPECT_EQ(prgr_part_member_count(part_with(c.lower, c.variation, 0), c.draw), c.expected)
        << c.lower << " " << c.variation << " " << c.draw;
  }
  // The alternative is taken only when the chance is below the draw.
  const auto always = part_with(0, 0, 65535);
  const auto rarely = part_with(0, 0, 0);
  for (const std::uint16_t draw : {0, 1, 40000, 65535}) {
    EXPECT_EQ(prgr_part_member_projectile(always, draw), TagId("prim")) << draw;
    EXPECT_EQ(prgr_part_member_projectile(rarely, draw), draw == 0 ? TagId("prim") : TagId("alt1")) << draw;
  }
  auto without = part_with(0, 0, 0);
  without.alternative.reset();
  EXPECT_EQ(prgr_part_member_projectile(without, 5), std::nullopt);
}

TEST(DamageDefinition, SixteenBytes) {
  const auto bytes = numbered_bytes(20);
  EXPECT_EQ(damage_definition_decode(bytes)->values, (std::array<std::uint16_t, 8>{0, 2, 4, 6, 8, 10, 12, 14}));
  EXPECT_EQ(error_text(damage_definition_decode(std::span(bytes).first(15))),
            parse_error("damage definition too short: 15 bytes"));
}

TEST(ProjectileDecoders, DamagedTagsNeverCrash) {
  testing::for_each_corruption(group_bytes(3), [](std::span<const std::uint8_t> bytes) {
    const auto projectile = projectile_decode(TagId("pr01"), bytes);
    EXPECT_EQ(projectile.has_value(), bytes.size() >= 256);
    const auto group = projectile_group_decode(TagId("gr01"), bytes);
    ASSERT_EQ(group.has_value(), bytes.size() >= 512);
    if (group) {
      EXPECT_LE(group->parts.size(), 15u);
      for (const auto& part : group->parts) (void)prgr_part_member_count(part, 0xFFFF);
    }
  }, 3);
}

}  // namespace
}  // namespace tamarack::tag
