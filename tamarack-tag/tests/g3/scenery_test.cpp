#include "tamarack/tag/g3/scenery.hpp"

#include <gtest/gtest.h>

#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "../result_text.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::ByteBuilder;

std::vector<std::uint8_t> scenery_v2() {
  return ByteBuilder()
      .u32(0x00020001)
      .text("rf04")
      .u32(0)
      .pad_to(28)
      .u32(0xFFFFFFFF)
      .pad_to(40)
      .u16(0x4040)
      .u16(0x4242)
      .pad_to(56)
      .raw({1, 2, 3, 4})
      .text("rf60")
      .pad_to(128)
      .bytes();
}

TEST(G3SceneryV2, FieldsWithPlainReferences) {
  const auto scenery = g3_scenery_v2_decode(scenery_v2());
  ASSERT_TRUE(scenery);
  EXPECT_EQ(scenery->value_0, 0x00020001u);
  EXPECT_EQ(scenery->value_40, 0x4040);
  EXPECT_EQ(scenery->value_42, 0x4242);
  EXPECT_EQ(scenery->references, (std::array<std::optional<TagId>, 5>{TagId("rf04"), std::nullopt, std::nullopt,
                                                                      TagId::from_be(0x01020304), TagId("rf60")}));
}

TEST(G3SceneryV2, OnlyTheExactSizeIsRead) {
  auto bytes = scenery_v2();
  bytes.push_back(0);
  EXPECT_EQ(result_text(g3_scenery_v2_decode(bytes)), tag_parse_text("G3 scen v2 unexpected size: 129 (expected 128)"));
  bytes.resize(127);
  EXPECT_EQ(result_text(g3_scenery_v2_decode(bytes)), tag_parse_text("G3 scen v2 unexpected size: 127 (expected 128)"));
  testing::for_each_corruption(scenery_v2(), [](std::span<const std::uint8_t> damaged) {
    EXPECT_EQ(g3_scenery_v2_decode(damaged).has_value(), damaged.size() == 128);
  });
}

}  // namespace
}  // namespace tamarack::tag
