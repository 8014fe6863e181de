// Detached prop bodies: creation, throws, a step on flat ground, slopes, water and blasts.

#include "tamarack/view/g3/ragdoll/prop_body.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamarack::view {
namespace {

constexpr float kPropNan = std::numeric_limits<float>::quiet_NaN();

PropPhysicsSettings settings() {
  PropPhysicsSettings s;
  s.gravity = 20.0f;
  s.air_drag = 0.1f;
  s.buoyancy = 8.0f;
  s.media_drag = 2.0f;
  s.bounce_speed = 2.0f;
  s.rest_speed = 0.1f;
  s.rest_time = 0.5f;
  s.lifetime = 30.0f;
  return s;
}

GroundSample flat(float height = 0.0f) {
  GroundSample g;
  g.ground_height = height;
  return g;
}

GroundProbe flat_probe(float height = 0.0f) {
  return [height](float, float) { return flat(height); };
}

// Dry ground at 0 and water up to 1.
GroundProbe pond() {
  return [](float, float) {
    GroundSample g = flat();
    g.in_media = true;
    g.media_height = 1.0f;
    return g;
  };
}

TEST(PropBody, CreationSanitises) {
  const PropBody b = init_prop_body({1, 2, 3}, {100, 0, 0}, {0, 0, 0, 0}, {0, 30, 40}, 1.0f, kPropNan);
  EXPECT_EQ(b.velocity, (Vec3{40, 0, 0}));
  EXPECT_EQ(b.orientation, Quat{});
  EXPECT_NEAR(vec_length(b.angular_velocity), 24.0f, 1e-5f);
  EXPECT_EQ(b.radius, 0.35f);
  EXPECT_EQ(b.scale, 1.0f);
  EXPECT_EQ(b.friction, 0.65f);
  EXPECT_EQ(b.restitution, 0.3f);
  EXPECT_FALSE(b.asleep || b.landed || b.in_media || b.media_checked);
  EXPECT_EQ(init_prop_body({}, {kPropNan, 0, 0}, {}, {0, kPropNan, 0}, 0.0f, 2.0f).velocity, Vec3{});
  EXPECT_EQ(init_prop_body({}, {}, {}, {}, 0.0f, 5e-5f).radius, 0.04f);
  EXPECT_EQ(init_prop_body({}, {}, {}, {}, 0.0f, 5e-5f).scale, 1.0f);
}

TEST(PropBody, ThrowsAreRepeatableAndBounded) {
  const PropBody a = spawn_detached_prop({0, 1, 0}, {1, -3, 0}, {}, 2.0f, 77, 5, 0);
  const PropBody b = spawn_detached_prop({0, 1, 0}, {1, -3, 0}, {}, 2.0f, 77, 5, 0);
  EXPECT_EQ(a, b);
  const PropBody other = spawn_detached_prop({0, 1, 0}, {1, -3, 0}, {}, 2.0f, 77, 5, 1);
  EXPECT_NE(a.velocity, other.velocity);
  for (std::uint32_t index = 0; index < 50; ++index) {
    const PropBody p = spawn_detached_prop({}, {0, -3, 0}, {}, 1.0f, 1234, 99, index);
    const float sideways = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.z * p.velocity.z);
    EXPECT_GE(sideways, 0.9f - 1e-5f);
    EXPECT_LT(sideways, 2.0f + 1e-5f);
    EXPECT_GE(p.velocity.y, 1.2f);  // a downward base velocity adds nothing
    EXPECT_LT(p.velocity.y, 2.5f);
    for (float w : {p.angular_velocity.x, p.angular_velocity.y, p.angular_velocity.z}) EXPECT_LE(std::abs(w), 7.5f);
    EXPECT_EQ(p.radius, 0.1f);
  }
  for (int i = 0; i < 1000; ++i) {
    const float u = splitmix_unit(static_cast<std::uint64_t>(i) * 0x123456789ull);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
}

TEST(PropBody, DroppedBodySettlesAtGroundPlusRadiusAndSleeps) {
  PropBody body = init_prop_body({0, 2, 0}, {}, {}, {}, 0.1f, 1.0f);
  const GroundProbe probe = flat_probe(0.5f);
  int steps = 0;
  while (!body.asleep && steps < 600) {
    EXPECT_FALSE(step_prop_body(body, probe, settings()).has_value());
    ++steps;
  }
  EXPECT_TRUE(body.asleep);
  EXPECT_TRUE(body.landed);
  EXPECT_NEAR(body.position.y, 0.6f, 1e-5f);
  EXPECT_EQ(body.velocity, Vec3{});
  EXPECT_EQ(body.angular_velocity, Vec3{});
  // Asleep: nothing moves.
  const PropBody before = body;
  step_prop_body(body, probe, settings());
  EXPECT_EQ(body, before);
}

TEST(PropBody, FastLandingsBounceAtThreeTenths) {
  PropPhysicsSettings s = settings();
  s.gravity = 0.0f;
  s.air_drag = 0.0f;
  PropBody body = init_prop_body({0, 0.11f, 0}, {0, -5, 0}, {}, {}, 0.1f, 1.0f);
  step_prop_body(body, flat_probe(), s);
  EXPECT_TRUE(body.landed);
  EXPECT_NEAR(body.velocity.y, 1.5f, 1e-6f);
  PropBody slow = init_prop_body({0, 0.11f, 0}, {0, -1, 0}, {}, {}, 0.1f, 1.0f);
  step_prop_body(slow, flat_probe(), s);
  EXPECT_EQ(slow.velocity.y, 0.0f);  // below the bounce speed: no rebound
}

TEST(PropBody, SteepSlopesTestPenetrationAsIfNoSteeperThan035) {
  PropPhysicsSettings s = settings();
  s.gravity = 0.0f;
  const GroundProbe steep = [](float, float) {
    GroundSample g = flat();
    g.normal = {0.9797959f, 0.2f, 0.0f};
    return g;
  };
  // 0.4 × 0.35 = 0.14 > radius: no contact (with n.y = 0.2 it would be 0.08, a contact).
  PropBody high = init_prop_body({0, 0.4f, 0}, {}, {}, {}, 0.1f, 1.0f);
  step_prop_body(high, steep, s);
  EXPECT_FALSE(high.landed);
  EXPECT_EQ(high.position, (Vec3{0, 0.4f, 0}));
  PropBody low = init_prop_body({0, 0.25f, 0}, {}, {}, {}, 0.1f, 1.0f);
  step_prop_body(low, steep, s);
  EXPECT_TRUE(low.landed);
}

TEST(PropBody, EnteringWaterSplashesOnce) {
  PropPhysicsSettings s = settings();
  s.air_drag = 0.0f;
  s.gravity = 10.0f;
  PropBody body = init_prop_body({3, 1.003f, 4}, {0, -1, 0}, {}, {}, 0.1f, 1.0f);
  body.media_checked = true;
  const auto splash = step_prop_body(body, pond(), s);
  ASSERT_TRUE(splash.has_value());
  // Into the water on the second substep: −1 − 2 · 10/240.
  EXPECT_NEAR(splash->speed, 1.0f + 2.0f * 10.0f / 240.0f, 1e-5f);
  EXPECT_EQ(splash->height, 1.0f);
  EXPECT_EQ(splash->x, 3.0f);
  EXPECT_EQ(splash->z, 4.0f);
  EXPECT_TRUE(body.in_media);
  EXPECT_FALSE(step_prop_body(body, pond(), s).has_value());  // already in the water

  // Under the surface from its first substep ever: no splash.
  PropBody dropped_in = init_prop_body({0, 0.5f, 0}, {0, -3, 0}, {}, {}, 0.1f, 1.0f);
  EXPECT_FALSE(step_prop_body(dropped_in, pond(), s).has_value());
  // Too slow to splash.
  PropBody gentle = init_prop_body({0, 1.0005f, 0}, {0, -0.2f, 0}, {}, {}, 0.1f, 1.0f);
  gentle.media_checked = true;
  s.gravity = 0.0f;
  EXPECT_FALSE(step_prop_body(gentle, pond(), s).has_value());
  EXPECT_TRUE(gentle.in_media);
}

TEST(PropBody, BodiesStillMovingAtTheirLifetimeSleep) {
  PropPhysicsSettings s = settings();
  s.gravity = 0.0f;
  s.air_drag = 0.0f;
  s.lifetime = 0.05f;
  PropBody body = init_prop_body({0, 5, 0}, {3, 0, 0}, {}, {1, 0, 0}, 0.1f, 1.0f);
  step_prop_body(body, flat_probe(), s);
  EXPECT_FALSE(body.asleep);
  for (int i = 0; i < 3; ++i) step_prop_body(body, flat_probe(), s);
  EXPECT_TRUE(body.asleep);
  EXPECT_EQ(body.velocity, Vec3{});
  EXPECT_EQ(body.angular_velocity, Vec3{});
}

TEST(PropBody, BlastsWakeAndThrow) {
  PropBody body = init_prop_body({0, 1, 0}, {}, {}, {}, 0.1f, 1.0f);
  body.asleep = true;
  body.age = 3.0f;
  EXPECT_FALSE(apply_blast_to_prop(body, {0, 1, 2}, 2.0f, 10.0f, 1, 2));  // at exactly the radius
  EXPECT_FALSE(apply_blast_to_prop(body, {0, 1, 0}, kPropNan, 10.0f, 1, 2));
  EXPECT_FALSE(apply_blast_to_prop(body, {0, 1, 0}, 2.0f, 0.0f, 1, 2));
  EXPECT_TRUE(body.asleep);

  EXPECT_TRUE(apply_blast_to_prop(body, {0, 1, 0}, 2.0f, 10.0f, 1, 2));  // from its own centre
  EXPECT_FALSE(body.asleep);
  EXPECT_EQ(body.age, 0.0f);
  EXPECT_EQ(body.velocity.x, 0.0f);
  EXPECT_EQ(body.velocity.z, 0.0f);
  EXPECT_GT(body.velocity.y, 1.48f * 10.0f * 0.88f - 1e-4f);  // straight up, ±12 %
  EXPECT_LT(body.velocity.y, 1.48f * 10.0f * 1.12f + 1e-4f);
  EXPECT_GE(vec_length(body.angular_velocity), 0.0f);

  PropBody twin = init_prop_body({0, 1, 0}, {}, {}, {}, 0.1f, 1.0f);
  EXPECT_TRUE(apply_blast_to_prop(twin, {0, 1, 0}, 2.0f, 10.0f, 1, 2));
  EXPECT_EQ(twin.velocity, body.velocity);
  EXPECT_EQ(twin.angular_velocity, body.angular_velocity);

  // Below the centre the push has no downward part: the direction's y is raised to 0.
  PropBody side = init_prop_body({1, 0, 0}, {}, {}, {}, 0.1f, 1.0f);
  EXPECT_TRUE(apply_blast_to_prop(side, {0, 1, 0}, 4.0f, 100.0f, 7, 9));
  EXPECT_GT(side.velocity.x, 0.0f);
  EXPECT_GT(side.velocity.y, 0.0f);
  EXPECT_LE(vec_length(side.velocity), 40.0f + 1e-4f);
}

TEST(PropBody, MatrixIsScaledRotationAndPosition) {
  const float h = 0.70710678f;
  PropBody body = init_prop_body({1, 2, 3}, {}, {0, h, 0, h}, {}, 0.1f, 2.0f);
  const Mat4 m = prop_body_matrix(body);
  const Mat4 want{0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 1, 2, 3, 1};
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], 1e-6f) << i;
}

}  // namespace
}  // namespace tamarack::view
