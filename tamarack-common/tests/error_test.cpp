#include "tamarack/common/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace tamarack::common {
namespace {

TEST(CommonError, DisplayForms) {
  EXPECT_EQ(CommonError::invalid_magic("gld2", "XXXX").to_string(),
            "Invalid magic identifier: expected gld2, found XXXX");
  EXPECT_EQ(CommonError::tag_parse("x").to_string(), "Tag parsing error: x");
  EXPECT_EQ(CommonError::replay_parse("y").to_string(), "Replay parsing error: y");
  EXPECT_EQ(CommonError::simulation("z").to_string(), "Simulation error: z");
  EXPECT_EQ(CommonError::unexpected_eof().to_string(), "I/O error: failed to fill whole buffer");
  EXPECT_EQ(CommonError(IoError::from_os(ENOENT)).to_string(),
            "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(common_error_display(CommonError::tag_parse("q")), "Tag parsing error: q");
}

TEST(CommonError, DebugFormsNameTheVariant) {
  EXPECT_EQ(CommonError::invalid_magic("gld2", "XXXX").debug_string(),
            "InvalidMagic { expected: \"gld2\", found: \"XXXX\" }");
  EXPECT_EQ(CommonError::tag_parse("x").debug_string(), "TagParse(\"x\")");
  EXPECT_EQ(CommonError(IoError::from_os(ENOENT)).debug_string(),
            "Io(Os { code: 2, message: \"No such file or directory\" })");
}

TEST(ReportError, DisplayForms) {
  EXPECT_EQ(ReportError::json("bad").to_string(), "JSON error: bad");
  EXPECT_EQ(ReportError::io(IoError::from_os(EACCES)).to_string(), "I/O error: Permission denied (os error 13)");
  EXPECT_EQ(ReportError::json("bad").debug_string(), "Json(\"bad\")");
  EXPECT_EQ(report_error_display(ReportError::json("x")), "JSON error: x");
}

TEST(SounSlice, InsideAndPastTheEnd) {
  std::vector<std::uint8_t> data(100);
  for (int i = 0; i < 100; ++i) data[i] = static_cast<std::uint8_t>(i);
  auto last = soun_slice(data, 90, 10, "permutations");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->size(), 10u);
  EXPECT_EQ((*last)[0], 90);
  auto past = soun_slice(data, 90, 11, "permutations");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "soun permutations [90..+11] exceeds tag size 100");
  auto empty = soun_slice(data, 100, 0, "x");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // A huge offset does not wrap around into the buffer.
  EXPECT_FALSE(soun_slice(data, 0xFFFFFFFFFFFFFFF0ull, 0x20, "x"));
}

TEST(TagParseTexts, SoundAndMesh) {
  EXPECT_EQ(soun_headers_too_short().message(), "soun sample data too short for its headers");
  EXPECT_EQ(soun_packets_error("hit", 34, 68, 50).message(),
            "soun permutation 'hit' packets [34..+68] exceed sample data size 50");
  EXPECT_EQ(mesh_cells_error(16, 200, 1100).message(), "mesh cells: 16 cells at 1024+200 exceed 1100-byte tag");
}

}  // namespace
}  // namespace tamarack::common
