#include "tamarack/common/log.hpp"

#include <gtest/gtest.h>

namespace tamarack::common::log {
namespace {

TEST(LogFilter, MostSpecificTargetWins) {
  set_filter("warn,tamarack_client=debug,tamarack_client::net_game=trace,tamarack_render=off");
  EXPECT_TRUE(enabled(Level::Warn, "tamarack_sim::engine"));
  EXPECT_FALSE(enabled(Level::Info, "tamarack_sim::engine"));
  EXPECT_TRUE(enabled(Level::Debug, "tamarack_client::shell"));
  EXPECT_FALSE(enabled(Level::Trace, "tamarack_client::shell"));
  EXPECT_TRUE(enabled(Level::Trace, "tamarack_client::net_game"));
  EXPECT_FALSE(enabled(Level::Error, "tamarack_render::gpu_buf"));
  // A prefix matches whole path segments only.
  EXPECT_FALSE(enabled(Level::Debug, "tamarack_clientele"));
}

TEST(LogFilter, LevelsAndOddDirectives) {
  set_filter("off");
  EXPECT_FALSE(enabled(Level::Error, "x"));
  set_filter("INFO, frame_budget_follow=info ,,bogus=loud");
  EXPECT_TRUE(enabled(Level::Info, "frame_budget_follow"));
  EXPECT_FALSE(enabled(Level::Debug, "bogus"));
  set_filter("quiet_module");  // a bare target turns it on fully
  EXPECT_TRUE(enabled(Level::Trace, "quiet_module::x"));
  EXPECT_TRUE(enabled(Level::Info, "other"));
  set_filter("error");
  error("t", "shown {}", 1);
  set_filter("info");
}

}  // namespace
}  // namespace tamarack::common::log
