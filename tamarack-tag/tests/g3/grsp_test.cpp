#include "tamarack/tag/g3/grsp.hpp"

#include <gtest/gtest.h>

#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "../result_text.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::ByteBuilder;

std::vector<std::uint8_t> sized(std::size_t size) { return std::vector<std::uint8_t>(size, 0); }

TEST(G3FixedTags, OnlyTheExactSizeIsRead) {
  struct Case {
    std::size_t size;
    int decoder;
    const char* message;
  };
  const Case cases[] = {
      {127, 0, "G3 unit v2 unexpected size: 127 (expected 128)"},
      {129, 0, "G3 unit v2 unexpected size: 129 (expected 128)"},
      {0, 1, "G3 proj v2 unexpected size: 0 (expected 256)"},
      {257, 1, "G3 proj v2 unexpected size: 257 (expected 256)"},
      {1023, 2, "G3 mons unexpected size: 1023 (expected 1024)"},
      {1025, 2, "G3 mons unexpected size: 1025 (expected 1024)"},
  };
  for (const auto& c : cases) {
    const auto bytes = sized(c.size);
    std::string text;
    if (c.decoder == 0) text = result_text(g3_unit_decode(bytes));
    if (c.decoder == 1) text = result_text(g3_projectile_decode(TagId("pr01"), bytes));
    if (c.decoder == 2) text = result_text(g3_monster_decode(bytes));
    EXPECT_EQ(text, tag_parse_text(c.message));
  }
  EXPECT_TRUE(g3_unit_decode(sized(128)));
  EXPECT_TRUE(g3_projectile_decode(TagId("pr01"), sized(256)));
  EXPECT_TRUE(g3_monster_decode(sized(1024)));
}

TEST(G3Unit, FieldsAndTintColours) {
  auto bytes = ByteBuilder()
                   .text("mon1")
                   .u32(0xCAFEF00D)
                   .text("tx01")
                   .zeros(4)
                   .raw({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})
                   .zeros(2)
                   .raw({0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00})
                   .pad_to(128)
                   .bytes();
  auto unit = g3_unit_decode(bytes);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->monster, TagId("mon1"));
  EXPECT_EQ(unit->header_word, 0xCAFEF00Du);
  EXPECT_EQ(unit->texture_stack, TagId("tx01"));
  EXPECT_EQ(unit->primary_colour, (G3Colour{0x12, 0x56, 0x9A}));
  EXPECT_FALSE(unit->secondary_colour);

  // A monster id of zero stays as read; an absent texture stack reads as none.
  struct ColourCase {
    std::array<std::uint16_t, 3> fields;
    std::optional<G3Colour> colour;
  };
  const ColourCase colours[] = {
      {{0, 0, 0}, std::nullopt},
      {{0xFFFF, 0, 0}, std::nullopt},
      {{0xFFFF, 0, 1}, G3Colour{0xFF, 0, 0}},
      {{0xFFFF, 0xFFFF, 0xFFFF}, G3Colour{0xFF, 0xFF, 0xFF}},
      {{0x00FF, 0, 0}, G3Colour{0, 0, 0}},
  };
  for (const auto& c : colours) {
    auto b = ByteBuilder().zeros(8).u32(0xFFFFFFFF).zeros(4).u16(c.fields[0]).u16(c.fields[1]).u16(c.fields[2]).pad_to(128).bytes();
    auto u = g3_unit_decode(b);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->primary_colour, c.colour) << c.fields[0] << "," << c.fields[1] << "," << c.fields[2];
    EXPECT_EQ(u->monster, TagId::from_be(0));
    EXPECT_FALSE(u->texture_stack);
  }
}

TEST(G3Projectile, ElevenReferencesInOrder) {
  const std::size_t offsets[] = {4, 16, 20, 28, 52, 60, 64, 92, 96, 128, 136};
  ByteBuilder b;
  b.u32(0x01020304).pad_to(256);
  for (std::size_t i = 0; i < 11; ++i) b.set_u32(offsets[i], 0x72300000u + static_cast<std::uint32_t>(i));
  b.set_u32(92, 0xFFFFFFFF);
  auto projectile = g3_projectile_decode(TagId("pj99"), b.bytes());
  ASSERT_TRUE(projectile);
  EXPECT_EQ(projectile->tag_id, TagId("pj99"));
  EXPECT_EQ(projectile->header_word, 0x01020304u);
  for (std::size_t i = 0; i < 11; ++i) {
    if (offsets[i] == 92) {
      EXPECT_FALSE(projectile->references[i]);
    } else {
      EXPECT_EQ(projectile->references[i], TagId::from_be(0x72300000u + static_cast<std::uint32_t>(i))) << i;
    }
  }
}

TEST(G3Monster, HeaderAndTwoReferences) {
  auto bytes = ByteBuilder().u32(7).text("anim").pad_to(132).text("coll").pad_to(1024).bytes();
  auto monster = g3_monster_decode(bytes);
  ASSERT_TRUE(monster);
  EXPECT_EQ(monster->header_word, 7u);
  EXPECT_EQ(monster->reference_4, TagId("anim"));
  EXPECT_EQ(monster->reference_132, TagId("coll"));
}

// Four slots; slot 1 carries a mask stored after the slot records.
std::vector<std::uint8_t> grsp_tag() {
  ByteBuilder b;
  for (int i = 0; i < 4; ++i) {
    const std::size_t base = b.size();
    b.u32(i == 3 ? 0 : 0x73707200u + static_cast<std::uint32_t>(i)).u32(0).u32(0).zeros(4).u16(static_cast<std::uint16_t>(10 * i));
    b.pad_to(base + 36).field(i == 2 ? std::string(64, 'm') : "mask" + std::to_string(i) + ".jpg", 64);
  }
  b.set_u32(104, 400).set_u32(108, 6).raw({0xFF, 0xD8, 1, 2, 0xFF, 0xD9});
  return std::move(b).bytes();
}

TEST(Grsp, DecodesFourSlots) {
  auto slots = grsp_decode(grsp_tag());
  ASSERT_TRUE(slots) << slots.error().to_string();
  EXPECT_EQ((*slots)[0].sprite_or_model_tag, TagId::from_be(0x73707200));
  EXPECT_EQ((*slots)[0].mask_filename, "mask0.jpg");
  EXPECT_TRUE((*slots)[0].mask_jfif.empty());
  EXPECT_EQ((*slots)[1].density, 10);
  EXPECT_EQ((*slots)[1].mask_jfif, (std::vector<std::uint8_t>{0xFF, 0xD8, 1, 2, 0xFF, 0xD9}));
  EXPECT_EQ((*slots)[2].mask_filename, std::string(64, 'm'));
  EXPECT_FALSE((*slots)[3].sprite_or_model_tag);
  EXPECT_EQ((*slots)[3].density, 30);
}

TEST(Grsp, MaskBoundsAndLength) {
  auto base = grsp_tag();
  struct Case {
    std::uint32_t offset, size;
    std::string message;
  };
  const Case cases[] = {
      {400, 7, "grsp slot 1 mask out of bounds: 400..407 of 406"},
      {0xFFFFFFFF, 1, "grsp slot 1 mask out of bounds: 4294967295..4294967296 of 406"},
      {0xFFFFFFFF, 0xFFFFFFFF, "grsp slot 1 mask out of bounds: 4294967295..8589934590 of 406"},
      {0xFFFFFFFF, 0, ""},  // no mask: the offset is not looked at
      {0, 406, ""},
  };
  for (const auto& c : cases) {
    auto bytes = ByteBuilder().raw(base).set_u32(104, c.offset).set_u32(108, c.size).bytes();
    auto slots = grsp_decode(bytes);
    if (c.message.empty()) {
      ASSERT_TRUE(slots);
      EXPECT_EQ((*slots)[1].mask_jfif.size(), c.size);
    } else {
      EXPECT_EQ(result_text(slots), tag_parse_text(c.message));
    }
  }
  EXPECT_EQ(result_text(grsp_decode(sized(399))), tag_parse_text("grsp tag too short: 399 < 400"));
}

TEST(G3Tags, CorruptedInputNeverCrashes) {
  testing::for_each_corruption(grsp_tag(), [](std::span<const std::uint8_t> b) {
    auto r = grsp_decode(b);
    if (r) {
      for (const auto& slot : *r) EXPECT_LE(slot.mask_jfif.size(), b.size());
    }
  });
  const auto unit = ByteBuilder().text("mon1").fill(0xAB, 124).bytes();
  testing::for_each_corruption(unit, [](std::span<const std::uint8_t> b) { (void)g3_unit_decode(b); });
  const auto projectile = sized(256);
  testing::for_each_corruption(projectile, [](std::span<const std::uint8_t> b) { (void)g3_projectile_decode(TagId("pr01"), b); }, 7);
}

}  // namespace
}  // namespace tamarack::tag
