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

}  // namespace
}  // namespace tamarack::common
