#include "tamarack/common/backtrace.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamarack::common {
namespace {

[[gnu::noinline]] std::string stack_from_a_named_frame() {
  std::string text = capture_backtrace();
  asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
  return text;
}

TEST(Backtrace, NamesTheCallersFunctionsFilesAndLines) {
  const std::string text = stack_from_a_named_frame();
  EXPECT_TRUE(text.starts_with("   0: tamarack::common::(anonymous namespace)::stack_from_a_named_frame()\n"))
      << text;
  EXPECT_NE(text.find("backtrace_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find("   1: "), std::string::npos);
  EXPECT_EQ(text.find("capture_backtrace"), std::string::npos);
}

}  // namespace
}  // namespace tamarack::common
