#include "tamarack/tag/kel/tag_check.hpp"

#include <gtest/gtest.h>

#include "../decode_test_support.hpp"
#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::tag {
namespace {

using testing::ByteBuilder;

TEST(KelTagCheck, ErrorsCarryTheKindFirst) {
  EXPECT_EQ(kel_tag_error("mode", "permutations not read").to_string(),
            parse_error("KEL mode: permutations not read"));
}

TEST(KelTagCheck, SectionSizeAndBounds) {
  // A section field pair at 40: offset then size.
  const auto tag = [](std::uint32_t offset, std::uint32_t size) {
    return ByteBuilder().zeros(40).u32(offset).u32(size).zeros(8).bytes();
  };
  struct Case {
    std::uint32_t offset, size;
    std::uint64_t count, record, data;
    const char* expected;
  };
  const Case cases[] = {
      {0, 18, 3, 6, 18, "ok"},
      {0, 0, 0, 64, 0, "ok"},
      {10, 8, 4, 2, 18, "ok"},
      {0, 12, 3, 6, 100, "KEL geom vertices: table at +0x28: 12 bytes for 3 records of 6"},
      {11, 8, 4, 2, 18, "KEL geom vertices: table at +0x28 (0xb+0x8) past the data (0x12)"},
      {0xFFFFFFFF, 6, 1, 6, 100, "KEL geom vertices: table at +0x28 (0xffffffff+0x6) past the data (0x64)"},
  };
  for (const Case& c : cases) {
    const auto result = kel_table_check("geom vertices", tag(c.offset, c.size), 40, c.count, c.record, c.data);
    EXPECT_EQ(result ? std::string("ok") : result.error().message(), c.expected) << c.expected;
  }
}

}  // namespace
}  // namespace tamarack::tag
