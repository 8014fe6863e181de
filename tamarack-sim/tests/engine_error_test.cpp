#include "tamarack/sim/engine_error.hpp"

#include <gtest/gtest.h>

namespace tamarack::sim {
namespace {

TEST(EngineError, StopTextOfTheCoreConstructors) {
  struct Case {
    EngineError error;
    const char* text;
  };
  const Case cases[] = {
      {detonation_group_without_object(), R"(Stop { site: 122, reason: "detonation group without an object" })"},
      {impact_group_victim_object(), R"(Stop { site: 171, reason: "impact group victim object" })"},
      {trail_projectile_not_resolved(), R"(Stop { site: 456, reason: "trail projectile not resolved" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(stop_text(c.error), c.text);
}

TEST(EngineError, StopTextEscapesQuotesAndBackslashes) {
  const EngineError error{R"(mons "a\b")", 127};
  EXPECT_EQ(stop_text(error), R"(Stop { site: 127, reason: "mons \"a\\b\"" })");
}

TEST(EngineError, DisplayWithPrefixGivesTheSiteInLowerCaseHex) {
  EXPECT_EQ(display_with_prefix({"X", 56}), "0x38: X");
  EXPECT_EQ(display_with_prefix({"", 0}), "0x0: ");
  EXPECT_EQ(display_with_prefix({"no engine map load", 315}), "0x13b: no engine map load");
}

}  // namespace
}  // namespace tamarack::sim
