// The client's view records of flying objects: heading and pitch of the flight, the view-space
// point, and the view of a listed flying record with or without its model.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tamarack/math/engine.hpp"
#include "tamarack/sim/flying_views.hpp"

namespace tamarack::sim {
namespace {

TEST(FlyingViews, PitchFromTheHorizontalSpeed) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t vx, vy, vz;
    std::int32_t speed;
  };
  const Case cases[] = {
      {3, 4, 10, 5},
      {0, 0, 10, 0},
      {0, 0, -10, 0},
      {-3, -4, 0, 5},
      {1, 1, 1, 1},                // 1.414… truncated toward zero
      {46341, 46341, 7, 65536},    // 65536.07…: the squares pass 32 bits
      {kMin, kMin, 7, kMax},       // the root exceeds 2^31: saturated
      {kMax, 0, -7, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flight_pitch(c.vx, c.vy, c.vz), math::math_arctan2(c.speed, c.vz)) << c.vx << " " << c.vy;
  }
}

TEST(FlyingViews, HeadingAndViewPoint) {
  const RenderTransform transform{2, 3, 0x8000};
  BodyRecord model;
  model.model_handle = 99;
  const FlyingObjectView view =
      flight_view_record(transform, kViewItem, model, WorldPoint{100, 200, -5}, {0, 64, 0}, 0x1234, 7, 0x60000);
  EXPECT_EQ(view.heading, math::math_arctan2(0, 64));
  EXPECT_EQ(view.pitch, math::math_arctan2(64, 0));
  EXPECT_EQ(view.view, (RenderPoint{2 * 32768 - 100 * 64, -5 * 128, 200 * 64 - 3 * 32768}));
  EXPECT_EQ(view.point, (WorldPoint{100, 200, -5}));
  EXPECT_EQ(view.model, model);
  EXPECT_EQ(view.kind, kViewItem);
  EXPECT_TRUE(view.flag_17);
  EXPECT_TRUE(view.flag_18);
  EXPECT_EQ(view.second_word, 7);
  EXPECT_EQ(view.id, 0u);
  EXPECT_EQ(view.key, -1);
}

TEST(FlyingViews, StraightUpKeepsTheFacing) {
  const FlyingObjectView view =
      flight_view_record(RenderTransform{}, kViewFadeRecord, BodyRecord{}, WorldPoint{}, {0, 0, 90}, 0x4321, 0, 0x20000);
  EXPECT_EQ(view.heading, 0x4321);
  EXPECT_EQ(view.pitch, math::math_arctan2(0, 90));
  EXPECT_TRUE(view.flag_17);
  EXPECT_FALSE(view.flag_18);
}

TEST(FlyingViews, AFlyingRecordWithoutAModelStillHasAView) {
  ProjectileRecord record;
  record.body.model_state = kModelStateNoBody;
  record.body.model_handle = 55;
  record.body.serial_word = 9;
  record.id = 12;
  record.tag_id = common::TagId("arro");
  record.state = 1;
  record.flags = 0x21;
  record.x = 10;
  record.y = 20;
  record.z = 30;
  record.velocity = {5, 0, -5};
  record.facing = 0x100;
  const FlyingObjectView view = flying_record_view(RenderTransform{}, record);
  EXPECT_EQ(view.model, BodyRecord{});
  EXPECT_EQ(view.kind, kViewFlyingRecord);
  EXPECT_EQ(view.id, 12u);
  EXPECT_EQ(view.key, 9);
  EXPECT_EQ(view.definition, common::TagId("arro").be());
  EXPECT_EQ(view.record_word, (1u << 9) | 0x21u);
  EXPECT_EQ(view.heading, math::math_arctan2(5, 0));
  EXPECT_EQ(view.velocity, (std::array<std::int16_t, 3>{5, 0, -5}));

  record.body.model_state = kModelStateNormal;
  EXPECT_EQ(flying_record_view(RenderTransform{}, record).model, record.body);
}

}  // namespace
}  // namespace tamarack::sim
