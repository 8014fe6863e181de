#include "tamarack/sim/tag_fields.hpp"

#include <gtest/gtest.h>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::sim {
namespace {

using testing::ByteBuilder;

TEST(DecodeBe16Table, TwentyWordsOfFortyBytes) {
  ByteBuilder b;
  for (std::uint16_t i = 0; i < 20; ++i) b.u16(static_cast<std::uint16_t>(0x0100 * i + 0xFF - i));
  b.u16(0xDEAD);  // past the table
  const auto table = decode_be16_table(b);
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)[0], 0x00FF);
  EXPECT_EQ((*table)[19], 0x13EC);
  const auto& bytes = b.bytes();
  EXPECT_EQ(decode_be16_table(std::span(bytes).first(39)), std::nullopt);
  EXPECT_TRUE(decode_be16_table(std::span(bytes).first(40)));
}

std::vector<std::uint8_t> object_record(std::uint32_t first_ref, std::uint32_t second_ref) {
  ByteBuilder b;
  b.u32(0x73636E31).zeros(20).u32(first_ref).u32(second_ref).zeros(10).u16(0x0006).zeros(8).i16(-2);
  return std::move(b).bytes();
}

std::vector<std::uint8_t> object_tag() {
  ByteBuilder b;
  b.u16(0x8001).zeros(10).i16(30000).i16(30000);
  for (std::int16_t v = 1; v <= 9; ++v) b.i16(static_cast<std::int16_t>(-v));
  b.zeros(14).i16(77);
  return std::move(b).bytes();
}

TEST(DecodeObjectRecord, ReadsBothSources) {
  const auto record = object_record(0x11223344, 0xFFFFFFFF);
  const auto tag = object_tag();
  ASSERT_EQ(record.size(), 54u);
  ASSERT_EQ(tag.size(), 50u);
  const auto decoded = decode_object_record(record, tag);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->id, 0x73636E31u);
  EXPECT_EQ(decoded->sum_value, 60000);
  EXPECT_EQ(decoded->kind, 6);
  EXPECT_EQ(decoded->values, (std::array<std::int16_t, 10>{-32767, -1, -2, -3, -4, -5, -6, -7, -8, -9}));
  EXPECT_EQ(decoded->extra, 77);
  EXPECT_EQ(decoded->record_value, -2);
  EXPECT_EQ(decoded->first_ref, 0x11223344u);
  EXPECT_EQ(decoded->second_ref, std::nullopt);
  EXPECT_EQ(decode_object_record(object_record(0, 5), tag)->first_ref, std::nullopt);
  EXPECT_EQ(decode_object_record(object_record(0, 5), tag)->second_ref, 5u);
}

TEST(DecodeObjectRecord, ShortInputsGiveNone) {
  const auto record = object_record(1, 2);
  const auto tag = object_tag();
  EXPECT_EQ(decode_object_record(std::span(record).first(53), tag), std::nullopt);
  EXPECT_EQ(decode_object_record(record, std::span(tag).first(49)), std::nullopt);
}

TEST(DecodeObjectRecord, EveryTruncationIsCleanlyRejected) {
  auto record = object_record(1, 2);
  auto tag = object_tag();
  for (std::size_t cut = 0; cut <= record.size(); ++cut) {
    EXPECT_EQ(decode_object_record(std::span(record).first(cut), tag).has_value(), cut == record.size()) << cut;
    EXPECT_EQ(decode_be16_table(std::span(record).first(cut)).has_value(), cut >= 40) << cut;
    tag_word_pair(std::span(record).first(cut));
  }
  for (std::size_t cut = 0; cut < tag.size(); ++cut) EXPECT_FALSE(decode_object_record(record, std::span(tag).first(cut)));
  // Any byte values decode: flip each bit once.
  for (std::size_t bit = 0; bit < 8 * record.size(); ++bit) {
    record[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_TRUE(decode_object_record(record, tag));
    record[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  }
}

TEST(TagWordPair, PacksTwoWordsAndTheFlag) {
  ByteBuilder b;
  b.zeros(100).u16(0x1234).u16(0xABCD).pad_to(223).u8(1);
  EXPECT_EQ(tag_word_pair(b), 0x0000ABCD00011234ull);
  const auto& bytes = b.bytes();
  // A 223-byte tag has no byte 223: the flag stays clear.
  EXPECT_EQ(tag_word_pair(std::span(bytes).first(223)), 0x0000ABCD00001234ull);
  // Fields past the end read 0.
  EXPECT_EQ(tag_word_pair(std::span(bytes).first(103)), 0x0000000000001234ull);
  EXPECT_EQ(tag_word_pair({}), 0u);
  b.set_u16(222, 0x0002);
  EXPECT_EQ(tag_word_pair(b), 0x0000ABCD00001234ull);
}

}  // namespace
}  // namespace tamarack::sim
