// Wind ripples from the game wind: speed, directional share and angle for a table of winds and
// settings, and when a message is composed, with its text.

#include "tamarack/view/water/wind_ripples.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace tamarack::view {
namespace {

constexpr std::int32_t kUnit = 65536;  // one world unit per tick in 16.16

TEST(WindRipples, SpeedShareAndAngleFromTheWind) {
  struct Case {
    const char* name;
    GameWind wind;
    float metres_per_cell, base, gain;
    double speed, directional, degrees;
    const char* message;
  };
  const Case cases[] = {
      {"no wind", {0, 5 * kUnit, 0, 0}, 1.589f, 1.5f, 1.5f, 1.5, 0.0, 0.0,
       "--water enhanced wind ripples: game wind None (16.16 world units per tick) = 0.00 m/s toward 0 deg (render "
       "x/z), ripples for 1.50 m/s, 0% directional"},
      {"against map x", {1, -4 * kUnit, 0, 7}, 1.0f, 1.5f, 1.5f, 1.8515625, 0.45318603515625, 0.0,
       "--water enhanced wind ripples: game wind Some([-262144, 0, 7]) (16.16 world units per tick) = 0.23 m/s toward "
       "0 deg (render x/z), ripples for 1.85 m/s, 45% directional"},
      {"along map y", {1, 0, 8 * kUnit, 0}, 1.0f, 0.0f, 2.0f, 0.9375, 0.98876953125, 90.0,
       "--water enhanced wind ripples: game wind Some([0, 524288, 0]) (16.16 world units per tick) = 0.47 m/s toward "
       "90 deg (render x/z), ripples for 0.94 m/s, 99% directional"},
      {"along map x", {1, 9 * kUnit, 0, 0}, 1.0f, 0.0f, 1.0f, 0.52734375, 1.0, 180.0,
       "--water enhanced wind ripples: game wind Some([589824, 0, 0]) (16.16 world units per tick) = 0.53 m/s toward "
       "180 deg (render x/z), ripples for 0.53 m/s, 100% directional"},
      {"negative settings count as zero", {1, 0, -8 * kUnit, 0}, 1.0f, -1.0f, -3.0f, 0.0, 0.98876953125, -90.0,
       "--water enhanced wind ripples: game wind Some([0, -524288, 0]) (16.16 world units per tick) = 0.47 m/s toward "
       "-90 deg (render x/z), ripples for 0.00 m/s, 99% directional"},
  };
  for (const auto& c : cases) {
    WindRippleState state;
    state.metres_per_cell = c.metres_per_cell;
    state.ripple_speed_base = c.base;
    state.ripple_speed_gain = c.gain;
    const WindRipples ripples = update_wind_ripples(state, c.wind);
    EXPECT_DOUBLE_EQ(ripples.speed, c.speed) << c.name;
    EXPECT_DOUBLE_EQ(ripples.directional, c.directional) << c.name;
    EXPECT_NEAR(ripples.angle * 180.0 / std::numbers::pi, c.degrees, 1e-9) << c.name;
    ASSERT_TRUE(state.pending_message.has_value()) << c.name;
    EXPECT_EQ(*state.pending_message, c.message) << c.name;
    EXPECT_TRUE(state.first_message);
  }
}

TEST(WindRipples, QuarterMetrePerSecondIsHalfDirectional) {
  WindRippleState state;
  state.metres_per_cell = 1.0f;
  // 0.25 m/s = |w| × 30 / 512 at one metre a cell.
  const auto x = static_cast<std::int32_t>(0.25 * 512.0 / 30.0 * kUnit);
  EXPECT_NEAR(update_wind_ripples(state, {1, x, 0, 0}).directional, 0.5, 1e-5);
}

TEST(WindRipples, MessagesOnlyWhenTheWindChanges) {
  WindRippleState state;
  state.metres_per_cell = 1.589f;
  struct Step {
    GameWind wind;
    bool composed;
  };
  const Step steps[] = {
      {{0, 0, 0, 0}, true},                  // the first call always reports
      {{0, 3, 4, 5}, false},                 // a change while absent is no change
      {{1, kUnit, 0, 0}, true},              // appeared
      {{1, kUnit, 0, 0}, false},             // unchanged
      {{1, kUnit, 0, 1}, true},              // z alone
      {{1, kUnit, 2, 1}, true},              // y
      {{0, kUnit, 2, 1}, true},              // disappeared
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    state.pending_message.reset();
    update_wind_ripples(state, steps[i].wind);
    EXPECT_EQ(state.pending_message.has_value(), steps[i].composed) << i;
    if (steps[i].composed) {
      EXPECT_EQ(state.first_message, i == 0) << i;
    }
  }
}

}  // namespace
}  // namespace tamarack::view
