#pragma once
// Window tests need a display: without one, the current test runs again, filtered to itself,
// under xvfb-run, and its outcome there is this test's.

#include <gtest/gtest.h>

#include "tamarack/testing/xvfb_rerun.hpp"

namespace tamarack::client::test_display {

// True when the test ran under xvfb-run instead (its body here must return at once).
inline bool ran_under_xvfb() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto status = tamarack::testing::rerun_under_xvfb(info->test_suite_name(), info->name());
  if (!status) return false;
  EXPECT_EQ(*status, 0) << "the test failed under xvfb-run";
  return true;
}

}  // namespace tamarack::client::test_display
