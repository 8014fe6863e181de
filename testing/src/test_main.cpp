// The test binaries' entry point. CTest runs one process per suite and reads the exit status: a
// run in which no selected test passed and at least one was skipped (or none ran at all) exits
// with 77, which CTest shows as skipped rather than passed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (status == 0 && unit.successful_test_count() == 0) return 77;
  return status;
}
