// The support routines of the projectile code: the 'mons' decoder, carried items, saturating
// distance, the two velocity routines, the checked reader of offset lists and the projectile
// definition entry.

#include "tamarack/sim/projectile_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/tag/archive.hpp"
#include "tamarack/tag/header.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

std::vector<std::uint8_t> mons_bytes(std::size_t size, std::int16_t attacks) {
  // Built at full size so a short tag is a truncation of a whole one.
  std::vector<std::uint8_t> b(std::max<std::size_t>(size, 440), 0);
  common::store_be<std::int16_t>(b.data() + 136, attacks);
  for (std::size_t k = 0; k < 4; ++k) b[144 + 64 * k] = static_cast<std::uint8_t>(k + 1);
  common::store_be<std::uint32_t>(b.data(), 0x11223344);
  common::store_be<std::uint16_t>(b.data() + 400, 0x0400);
  common::store_be<std::uint16_t>(b.data() + 438, 0x0438);
  b[408] = 0xA1;
  b[409] = 0xA2;
  b[436] = 0xB1;
  b[437] = 0xB2;
  b.resize(size);
  return b;
}

TEST(DecodeMonsterTag, FieldsAndAttackCount) {
  const auto decoded = decode_monster_tag(TagId("mon0"), mons_bytes(440, 7), {5, 6});
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->attacks.size(), 4u) << "a count of 7 decodes four attacks";
  EXPECT_EQ(decoded->attacks[3].projectile_id[0], 4);
  EXPECT_EQ(decoded->second_list, (std::vector<std::uint64_t>{5, 6}));
  EXPECT_EQ(decoded->raw.size(), 440u);
  EXPECT_EQ(decoded->flags, 0x11223344u);
  EXPECT_EQ(decoded->word_400, 0x0400);
  EXPECT_EQ(decoded->word_438, 0x0438);
  EXPECT_EQ(decoded->bytes_408, (std::array<std::uint8_t, 2>{0xA1, 0xA2}));
  EXPECT_EQ(decoded->bytes_436, (std::array<std::uint8_t, 2>{0xB1, 0xB2}));
  EXPECT_TRUE(decode_monster_tag(TagId("mon0"), mons_bytes(440, -2), {})->attacks.empty());
}

TEST(DecodeMonsterTag, ShortTagIsRefused) {
  const auto decoded = decode_monster_tag(TagId("mon0"), mons_bytes(439, 1), {1});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), (EngineError{"mons mon0 too short (439 bytes)", 127}));
}

TEST(CarriedItems, CountIsClamped) {
  const std::array<std::uint16_t, kCarriedItemSlots> items{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_TRUE(carried_items(items, -3).empty());
  EXPECT_EQ(carried_items(items, 2).size(), 2u);
  EXPECT_EQ(carried_items(items, 12).size(), 9u);
}

TEST(Distance3Saturating, Table) {
  struct Case {
    WorldPoint a;
    WorldPoint b;
    std::int32_t expected;
  };
  const Case cases[] = {
      {{32767, 0, 0}, {0, 0, 0}, 0x7FFF},
      {{32766, 0, 0}, {0, 0, 0}, 32766},
      {{0, 0, -32767}, {0, 0, 0}, 32767},
      {{0, 0, -32768}, {0, 0, 0}, 0x7FFF},
      {{3, 4, 12}, {0, 0, 0}, 13},
      {{1, 1, 0}, {0, 0, 0}, 1},   // 2: root 1, remainder 1 is not above 1
      {{2, 2, 1}, {0, 0, 0}, 3},   // 9
      {{2, 2, 0}, {0, 0, 0}, 3},   // 8: root 2, remainder 4 above 2
      {{20000, 20000, 20000}, {0, 0, 0}, 34641},
  };
  for (const Case& c : cases) EXPECT_EQ(distance3_saturating(c.a, c.b), c.expected) << c.a.x << " " << c.a.z;
}

TEST(VelocityToward, TruncatesTowardZero) {
  EXPECT_EQ(velocity_toward({5, 5, 5}, {5, 5, 5}, 100), (PointVelocity{0, 0, 0, 0})) << "equal points";
  EXPECT_EQ(velocity_toward({0, 0, 0}, {3, 4, 0}, 10), (PointVelocity{-6, -8, 0, 0}));
  EXPECT_EQ(velocity_toward({0, 0, 7}, {0, 3, 0}, 10), (PointVelocity{0, -3, 8, 6}));  // n = 8, 70 = 8 × 8 + 6
}

TEST(VelocityFromAngles, Axes) {
  EXPECT_EQ(velocity_from_angles(256, 0, 0), (PointVelocity{256, 0, 0, 0}));
  EXPECT_EQ(velocity_from_angles(256, 0x4000, 0), (PointVelocity{0, 256, 0, 0}));
  EXPECT_EQ(velocity_from_angles(256, 0, 0x4000), (PointVelocity{0, 0, 256, 0}));
  EXPECT_EQ(velocity_from_angles(256, 0, 0xC000), (PointVelocity{0, 0, -256, 0})) << "the low 16 bits are signed";
}

TEST(ReadBe32AtNextOffset, ShortTagGivesTheCheckedReadersError) {
  const std::vector<std::uint8_t> bytes = {0, 0, 0, 7, 1, 2, 3, 4, 5, 6};
  const std::vector<std::uint64_t> offsets = {0, 4, 7};
  std::size_t next = 0;
  EXPECT_EQ(read_be32_at_next_offset(bytes, offsets, next), 7u);
  EXPECT_EQ(read_be32_at_next_offset(bytes, offsets, next), 0x01020304u);
  const auto cut = read_be32_at_next_offset(bytes, offsets, next);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "tag too short at 0x7");
  EXPECT_EQ(next, 3u);
}

TEST(BuildProjectileDefinition, CopiesTheFieldsFlightReads) {
  using tamarack::testing::proj_fixture;
  auto proj = proj_fixture("col0", "obj0");
  proj.u32(0, 0x80000002).u16(44, 1).u16(32, 2).u16(36, 3).u16(80, 4).u16(82, 5).u16(134, 6).u16(12, 7).u16(104, 8);
  proj.ref(64, "ref6").ref(20, "ref2");
  std::vector<std::uint8_t> bytes = proj.bytes();
  bytes[223] = 0x5A;
  auto decoded = tag::projectile_decode(TagId("pr00"), bytes);
  ASSERT_TRUE(decoded);
  auto obje = tamarack::testing::obje_fixture(300);
  obje.u16(0, 0x24).u16(2, 9).u16(48, 0x48).u16(8, 11).u16(10, 12);
  const ObjectDefinition object{*tag::object_tag_decode(TagId("obj0"), obje.bytes()), *tag::object_physics_decode(obje.bytes())};
  const ProjectileAppearance look = build_projectile_appearance(object, {1, 2, 0xFFFF});
  EXPECT_EQ(look.object, TagId("obj0"));
  EXPECT_EQ(look.physics[0], 0x24);
  EXPECT_EQ(look.physics[1], 9);
  EXPECT_EQ(look.physics[13], 0x48);
  EXPECT_EQ(look.words, (std::array<std::uint16_t, 4>{11, 12, 300, 0}));

  const auto shared = std::make_shared<const tag::ProjectileTag>(*decoded);
  const ProjectileDefinition d = build_projectile_definition(shared, look);
  EXPECT_EQ(d.decoded, shared) << "the decoded tag is shared, not copied";
  EXPECT_EQ(d.tag_id, TagId("pr00"));
  EXPECT_EQ(d.flags, 0x80000002u);
  EXPECT_EQ(d.physics, look.physics);
  EXPECT_EQ(d.key_point, (std::array<std::int16_t, 3>{1, 2, -1}));
  EXPECT_EQ(d.words, (std::array<std::uint16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(d.byte_223, 0x5A);
  EXPECT_EQ(d.reference_64, TagId("ref6"));
  EXPECT_TRUE(d.has_reference_20);
}

tag::TagArchive support_archive(std::string_view name, std::string id, std::vector<std::uint8_t> data) {
  tamarack::testing::TestTag t;
  t.type = "proj";
  t.id = std::move(id);
  t.data = std::move(data);
  const std::vector<std::uint8_t> head = tamarack::testing::tag_header_bytes(t, 0, 0);
  std::size_t cursor = 0;
  auto archive = tag::loose_archive_build(name, {tag::LooseTag{*tag::tag_header_parse(head, cursor), t.data}});
  if (!archive) std::abort();
  return std::move(*archive);
}

TEST(FindTagInArchives, LaterArchivesWin) {
  const tag::TagArchive first = support_archive("first", "pr00", {1});
  const tag::TagArchive second = support_archive("second", "pr00", {2});
  const tag::TagArchive other = support_archive("other", "pr01", {3});
  const std::vector<const tag::TagArchive*> archives = {&first, &second, &other};
  EXPECT_EQ(find_tag_in_archives(archives, TagId("pr00"), TagId("proj")), (std::vector<std::uint8_t>{2}));
  EXPECT_EQ(find_tag_in_archives(archives, TagId("pr01"), TagId("proj")), (std::vector<std::uint8_t>{3}));
  EXPECT_EQ(find_tag_in_archives(archives, TagId("pr02"), TagId("proj")), std::nullopt);
  EXPECT_EQ(find_tag_in_archives(archives, TagId("pr00"), TagId("obje")), std::nullopt);
}

}  // namespace
}  // namespace tamarack::sim
