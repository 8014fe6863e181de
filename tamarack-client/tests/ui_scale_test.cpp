#include "tamarack/client/ui_scale.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tamarack::client {
namespace {

using conf::UiScaleSetting;

UiScaleSetting level(std::uint16_t percent) { return {UiScaleSetting::Kind::Level, percent}; }

TEST(UiScale, LevelsTable) {
  const struct {
    std::uint16_t preferred;
    std::uint32_t width, height;
    UiScale scale;
  } cases[] = {
      {200, 1920, 1080, {1920, 1080, 960, 540, 2.0, true, 200}},
      {400, 1920, 1080, {1920, 1080, 960, 540, 2.0, true, 200}},  // 400, 300 and 250 do not fit
      {225, 1920, 1080, {1920, 1080, 960, 540, 2.0, true, 200}},
      {275, 2560, 1440, {2560, 1440, 1024, 576, 2.5, true, 250}},  // 250 is nearer than 300
      {125, 1280, 720, {1280, 720, 1024, 576, 1.25, true, 125}},
      {100, 2560, 1440, {2560, 1440, 2560, 1440, 1.0, false, 100}},
      {200, 600, 400, {600, 400, 600, 400, 1.0, false, 100}},  // nothing fits
      {200, 0, 0, {1, 1, 1, 1, 1.0, false, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compute_ui_scale(level(c.preferred), c.width, c.height), c.scale) << c.preferred << " " << c.width;
  }
}

TEST(UiScale, NativeAnd768p) {
  EXPECT_EQ(compute_ui_scale({}, 1920, 1080), (UiScale{1920, 1080, 1920, 1080, 1.0, false, 100}));
  EXPECT_EQ(compute_ui_scale({UiScaleSetting::Kind::Layout768p, 100}, 1366, 768),
            (UiScale{1366, 768, 1366, 768, 1.0, false, 100}));
  const UiScale wide = compute_ui_scale({UiScaleSetting::Kind::Layout768p, 100}, 2560, 1440);
  EXPECT_EQ(wide.logical_width, 1365u);
  EXPECT_EQ(wide.logical_height, 768u);
  EXPECT_DOUBLE_EQ(wide.scale_factor, 1.875);
  EXPECT_EQ(compute_ui_scale({UiScaleSetting::Kind::Layout768p, 100}, 1, 4000).logical_width, 1u);
}

TEST(UiScale, WindowPointsToLogicalPixels) {
  const UiScale doubled = compute_ui_scale(level(200), 1920, 1080);
  EXPECT_EQ(ui_point_to_logical(doubled, -5.0f, 10.0f), (LogicalPoint{0, 5}));
  EXPECT_EQ(ui_point_to_logical(doubled, 5000.0f, 5000.0f), (LogicalPoint{959, 539}));
  EXPECT_EQ(ui_point_to_logical(doubled, 3.9f, 3.9f), (LogicalPoint{1, 1}));

  const UiScale same = compute_ui_scale({}, 800, 600);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(ui_point_to_logical(same, -7.9f, nan), (LogicalPoint{-7, 0}));
  EXPECT_EQ(ui_point_to_logical(same, 1e20f, -1e20f),
            (LogicalPoint{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}));

  // 768p is not clamped to the window.
  const UiScale tall = compute_ui_scale({UiScaleSetting::Kind::Layout768p, 100}, 2560, 1440);
  EXPECT_EQ(ui_point_to_logical(tall, 3000.0f, -10.0f), (LogicalPoint{1599, -6}));
}

}  // namespace
}  // namespace tamarack::client
