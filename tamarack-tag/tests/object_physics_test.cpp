#include "tamarack/tag/object_physics.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/testing/corrupt_bytes.hpp"
#include "decode_test_support.hpp"

namespace tamarack::tag {
namespace {

TEST(ObjectPhysicsDecode, OptionalValuesByLength) {
  using Values = std::array<std::uint16_t, 10>;
  struct Case {
    std::size_t length;
    Values values;
  };
  const Case cases[] = {
      {8, {}},
      {18, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {33, {16, 18, 20, 22, 24, 26, 28, 30, 0, 0}},
      {34, {16, 18, 20, 22, 24, 26, 28, 30, 32, 0}},
      {49, {16, 18, 20, 22, 24, 26, 28, 30, 32, 0}},
      {50, {16, 18, 20, 22, 24, 26, 28, 30, 32, 48}},
  };
  const auto bytes = numbered_bytes(64);
  for (const Case& c : cases) {
    const auto physics = object_physics_decode(std::span(bytes).first(c.length));
    ASSERT_TRUE(physics) << c.length;
    EXPECT_EQ(physics->head, (std::array<std::uint16_t, 4>{0, 2, 4, 6})) << c.length;
    EXPECT_EQ(physics->values, c.values) << c.length;
  }
  EXPECT_EQ(error_text(object_physics_decode(std::span(bytes).first(7))), parse_error("obje too short for physics: 7 bytes"));
}

TEST(ObjectPhysicsDecode, DamagedTagsNeverCrash) {
  testing::for_each_corruption(numbered_bytes(52), [](std::span<const std::uint8_t> bytes) {
    EXPECT_EQ(object_physics_decode(bytes).has_value(), bytes.size() >= 8);
  });
}

}  // namespace
}  // namespace tamarack::tag
