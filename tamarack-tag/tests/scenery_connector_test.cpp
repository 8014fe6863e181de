#include <gtest/gtest.h>

#include <vector>

#include "tamarack/tag/connector.hpp"
#include "tamarack/tag/scenery.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "decode_test_support.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::ByteBuilder;

std::vector<std::uint8_t> scenery_bytes(std::size_t length) {
  auto bytes = ByteBuilder().u32(0x11223344).text("cor1").text("obj1").pad_to(28).text("ex28").pad_to(40).u16(7).u16(9).pad_to(64).bytes();
  bytes.resize(length);
  return bytes;
}

TEST(SceneryDecode, OptionalFieldsByLength) {
  struct Case {
    std::size_t length;
    std::optional<TagId> reference_28;
    std::uint16_t sequence, value_42;
  };
  const Case cases[] = {
      {12, std::nullopt, 0xFFFF, 0xFFFF}, {31, std::nullopt, 0xFFFF, 0xFFFF}, {32, TagId("ex28"), 0xFFFF, 0xFFFF},
      {41, TagId("ex28"), 0xFFFF, 0xFFFF}, {42, TagId("ex28"), 7, 0xFFFF},       {44, TagId("ex28"), 7, 9},
  };
  for (const Case& c : cases) {
    const auto bytes = scenery_bytes(c.length);
    const auto scenery = scenery_decode(bytes);
    ASSERT_TRUE(scenery) << c.length;
    EXPECT_EQ(scenery->header_word, 0x11223344u);
    EXPECT_EQ(scenery->core, TagId("cor1"));
    EXPECT_EQ(scenery->object, TagId("obj1"));
    EXPECT_EQ(scenery->reference_28, c.reference_28) << c.length;
    EXPECT_EQ(scenery->sequence, c.sequence) << c.length;
    EXPECT_EQ(scenery->value_42, c.value_42) << c.length;
    EXPECT_EQ(scenery->bytes, bytes);
  }
  EXPECT_EQ(error_text(scenery_decode(scenery_bytes(11))),
            parse_error("Scenery tag data too short: expected >= 12 bytes, got 11"));
}

TEST(SceneryDecode, ObjectAndExtraIdsUseThePrintableRule) {
  struct Case {
    std::vector<std::uint8_t> id;
    bool present;
  };
  const Case cases[] = {
      {{'o', 'b', ' ', '~'}, true}, {{0, 0, 0, 0}, false},      {{0xFF, 0xFF, 0xFF, 0xFF}, false},
      {{'o', 'b', 0, 0}, false},    {{'o', 'b', 'j', 0x7F}, false}, {{0x1F, 'b', 'j', '1'}, false},
  };
  for (const Case& c : cases) {
    auto bytes = scenery_bytes(64);
    std::copy(c.id.begin(), c.id.end(), bytes.begin() + 8);
    std::copy(c.id.begin(), c.id.end(), bytes.begin() + 28);
    const auto scenery = scenery_decode(bytes);
    ASSERT_TRUE(scenery);
    EXPECT_EQ(scenery->object.has_value(), c.present);
    EXPECT_EQ(scenery->reference_28.has_value(), c.present);
  }
  // The collection reference is kept whatever its bytes.
  auto bytes = scenery_bytes(12);
  std::fill(bytes.begin() + 4, bytes.begin() + 8, 0);
  EXPECT_EQ(scenery_decode(bytes)->core, TagId::from_be(0));
}

TEST(ConnectorDecode, FieldsAndLength) {
  const auto bytes = ByteBuilder().u32(0xCAFEBABE).raw({1, 2, 3, 4}).u16(5).u16(6).u16(7).u16(8).u32(99).bytes();
  const auto connector = connector_decode(bytes);
  ASSERT_TRUE(connector);
  EXPECT_EQ(*connector, (ConnectorTag{0xCAFEBABE, TagId(std::array<std::uint8_t, 4>{1, 2, 3, 4}), {5, 6, 7, 8}}));
  EXPECT_EQ(connector->sequence(), 5);
  EXPECT_TRUE(connector_decode(std::span(bytes).first(16)));
  EXPECT_EQ(error_text(connector_decode(std::span(bytes).first(15))),
            parse_error("Connector tag data too short: expected >= 16 bytes, got 15"));
}

TEST(SceneryAndConnector, DamagedTagsNeverCrash) {
  testing::for_each_corruption(scenery_bytes(44), [](std::span<const std::uint8_t> bytes) {
    const auto scenery = scenery_decode(bytes);
    EXPECT_EQ(scenery.has_value(), bytes.size() >= 12);
    const auto connector = connector_decode(bytes);
    EXPECT_EQ(connector.has_value(), bytes.size() >= 16);
  });
}

}  // namespace
}  // namespace tamarack::tag
