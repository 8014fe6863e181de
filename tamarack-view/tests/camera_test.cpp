// The orbit camera (matrices, rays, blending), the observer (input, stepping, bounds, zoom, the
// obpc record) and the fixed camera (angles, basis rows, projection).

#include "tamarack/view/camera.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace tamarack::view {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

OrbitCamera looking_down_minus_z(float distance = 10.0f) {
  OrbitCamera c = orbit_camera_from_target({0, 0, 0}, distance, 0.0f, 0.5f);
  c.pitch = 0.0f;  // eye at (0, 0, distance)
  return c;
}

Vec4 project(const Mat4& m, Vec3 p) {
  const Vec4 clip = transform(m, {p.x, p.y, p.z, 1.0f});
  return {clip.x / clip.w, clip.y / clip.w, clip.z / clip.w, clip.w};
}

void expect_near(Vec3 got, Vec3 want, float tolerance, const char* what = "") {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// ---- orbit camera ----

TEST(OrbitCamera, WrapsAnglesIntoOneTurn) {
  EXPECT_FLOAT_EQ(wrap_angle(-1.0f), 6.2831855f - 1.0f);
  EXPECT_FLOAT_EQ(wrap_angle(7.0f), 7.0f - 6.2831855f);
  EXPECT_EQ(wrap_angle(0.0f), 0.0f);
}

TEST(OrbitCamera, LookAtWithTheEyeOnTheTargetHasNoNaN) {
  const Mat4 m = look_at({1, 2, 3}, {1, 2, 3}, {0, 1, 0});
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_EQ(mat_at(m, c, r), 0.0f) << c << "," << r;
  }
  EXPECT_EQ(mat_at(m, 3, 0), 0.0f);
  EXPECT_EQ(mat_at(m, 3, 1), 0.0f);
  EXPECT_EQ(mat_at(m, 3, 2), 0.0f);
  EXPECT_EQ(mat_at(m, 3, 3), 1.0f);
}

TEST(OrbitCamera, ViewProjectionMapsNearToZeroFarToOneAndShiftsByTheOffset) {
  OrbitCamera c = looking_down_minus_z(10.0f);
  c.vertical_offset = 0.25f;
  const Mat4 vp = camera_view_projection(c, 2.0f);
  const float h = 1.0f / std::tan(c.fov_y * 0.5f);
  const struct {
    Vec3 point;
    float ndc_x, ndc_y, depth;
  } cases[] = {
      {{0, 0, 0}, 0.0f, 0.25f, -1},                        // the target: centre, shifted up
      {{0, 0, 10 - 0.5f}, 0.0f, 0.25f, 0.0f},              // on the near plane
      {{0, 0, 10 - 360.0f}, 0.0f, 0.25f, 1.0f},            // on the far plane
      {{1, 0, 0}, h / 2.0f / 10.0f, 0.25f, -1},            // right of the target, aspect 2
      {{0, 1, 0}, 0.0f, h / 10.0f + 0.25f, -1},            // above it
  };
  for (const auto& k : cases) {
    const Vec4 p = project(vp, k.point);
    EXPECT_NEAR(p.x, k.ndc_x, 1e-5f);
    EXPECT_NEAR(p.y, k.ndc_y, 1e-5f);
    if (k.depth >= 0) {
      EXPECT_NEAR(p.z, k.depth, 1e-5f);
    }
  }
}

TEST(OrbitCamera, InverseUndoesTheMatrixAndIsAbsentWhenSingular) {
  const OrbitCamera c = orbit_camera_from_target({3, 1, -2}, 20.0f, 1.0f, 0.7f);
  const Mat4 vp = camera_view_projection(c, 1.5f);
  const auto inv = invert_matrix(vp);
  ASSERT_TRUE(inv.has_value());
  const Mat4 product = multiply(*inv, vp);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], identity_matrix()[i], 1e-4f) << i;
  Mat4 zero_row = identity_matrix();
  zero_row[2] = zero_row[6] = zero_row[10] = zero_row[14] = 0.0f;
  EXPECT_FALSE(invert_matrix(zero_row).has_value());
}

TEST(OrbitCamera, RaysStartAtTheEye) {
  const OrbitCamera c = orbit_camera_from_target({3, 1, -2}, 20.0f, 1.0f, 0.7f);
  const Vec3 eye = camera_eye(c);
  // The centre pixel points at the target (no vertical offset).
  const Ray centre = screen_point_ray(c, 320.0f, 240.0f, 640, 480);
  expect_near(centre.origin, eye, 1e-6f);
  const Vec3 to_target = Vec3{3, 1, -2} - eye;
  const float len = std::sqrt(dot(to_target, to_target));
  expect_near(centre.direction, to_target * (1.0f / len), 1e-4f);
  // A zero-sized viewport is one pixel.
  const Ray zero = screen_point_ray(c, 0.5f, 0.5f, 0, 0);
  const Ray one = screen_point_ray(c, 0.5f, 0.5f, 1, 1);
  EXPECT_EQ(zero.direction, one.direction);
  // A pixel left of the centre leans left of the view direction.
  const Ray left = screen_point_ray(c, 0.0f, 240.0f, 640, 480);
  const Vec3 right_axis = cross(centre.direction, {0, 1, 0});
  EXPECT_LT(dot(left.direction, right_axis), 0.0f);
}

TEST(OrbitCamera, RayFallsBackToTheViewDirectionWithoutAnInverse) {
  OrbitCamera c = looking_down_minus_z(10.0f);
  c.near = c.far = 0.0f;  // a projection with NaN entries has no inverse
  const Ray ray = screen_point_ray(c, 5.0f, 7.0f, 64, 64);
  expect_near(ray.origin, {0, 0, 10}, 1e-6f);
  expect_near(ray.direction, {0, 0, -1}, 1e-6f);
}

TEST(OrbitCamera, BlendTakesTheShortWayRound) {
  OrbitCamera from = orbit_camera_from_target({0, 0, 0}, 10.0f, 6.2f, 0.5f);
  OrbitCamera to = orbit_camera_from_target({2, 4, 6}, 20.0f, 0.1f, 0.7f);
  to.fov_y = 1.0f;
  to.near = 2.0f;
  const OrbitCamera mid = lerp_camera(from, to, 0.5f);
  EXPECT_NEAR(mid.yaw, 0.0084f, 1e-4f);  // through 0, not through π
  EXPECT_FLOAT_EQ(mid.target_x, 1.0f);
  EXPECT_FLOAT_EQ(mid.target_z, 3.0f);
  EXPECT_FLOAT_EQ(mid.distance, 15.0f);
  EXPECT_FLOAT_EQ(mid.pitch, 0.6f);
  EXPECT_EQ(mid.fov_y, 1.0f);
  EXPECT_EQ(mid.near, 2.0f);
  OrbitCamera clamped = lerp_camera(from, to, 7.0f);  // t is clamped to 1
  EXPECT_NEAR(clamped.yaw, to.yaw, 1e-6f);
  clamped.yaw = to.yaw;
  EXPECT_EQ(clamped, to);
  EXPECT_EQ(lerp_camera(from, to, -1.0f).target_y, from.target_y);
}

TEST(OrbitCamera, FromEyePutsTheTargetOnTheGround) {
  const struct {
    Vec3 eye;
    float facing, look_pitch, ground, distance;
  } cases[] = {
      {{1, 10, 2}, 0.3f, -0.5f, 2.0f, 8.0f / std::sin(0.5f)},
      {{1, -1, 2}, 0.3f, -0.5f, 0.0f, 0.5f / std::sin(0.5f)},  // eye below the ground: height 0.5
      {{0, 3, 0}, 1.0f, 0.0f, 0.0f, 3.0f / 0.001f},            // horizontal: a distant target
  };
  for (const auto& k : cases) {
    const OrbitCamera c = orbit_camera_from_eye(k.eye, k.facing, k.look_pitch, k.ground);
    EXPECT_NEAR(c.distance, k.distance, k.distance * 1e-5f);
    EXPECT_FLOAT_EQ(c.yaw, k.facing + kHalfPi);
    EXPECT_EQ(c.pitch, -k.look_pitch);
    expect_near(camera_eye(c), k.eye, 1e-4f * std::max(1.0f, k.distance), "eye round trip");
    EXPECT_EQ(c.fov_y, 0.67286986f);
    EXPECT_EQ(c.vertical_offset, 0.2857143f);
    EXPECT_EQ(c.near, 0.5f);
    EXPECT_EQ(c.far, 360.0f);
    EXPECT_EQ(c.min_distance, 3.0f);
    EXPECT_EQ(c.max_distance, 150.0f);
    EXPECT_EQ(c.min_pitch, 0.2617994f);
    EXPECT_EQ(c.max_pitch, 1.4835298f);
  }
}

TEST(OrbitCamera, FromTargetClampsDistanceAndPitch) {
  const OrbitCamera c = orbit_camera_from_target({1, 2, 3}, 200.0f, -1.0f, 0.0f);
  EXPECT_EQ(c.distance, 150.0f);
  EXPECT_EQ(c.pitch, 0.2617994f);
  EXPECT_FLOAT_EQ(c.yaw, 6.2831855f - 1.0f);
  EXPECT_EQ(c.fov_y, 0.7853982f);
  EXPECT_EQ(c.vertical_offset, 0.0f);
  EXPECT_EQ(orbit_camera_from_target({}, 1.0f, 0.0f, 2.0f).distance, 3.0f);
  EXPECT_EQ(orbit_camera_from_target({}, 1.0f, 0.0f, 2.0f).pitch, 1.4835298f);
}

// ---- observer ----

TEST(Observer, ZoomCapIsTheExpectedBitPattern) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(observer_zoom_cap), 0x3F7FFEFFu);
}

TEST(Observer, HeldInputAcceleratesToItsCapAndReleaseDecaysToExactlyZero) {
  CameraController c;
  std::vector<float> seen;
  for (int i = 0; i < 4; ++i) {
    apply_camera_input(c, {.forward = 0.5f});
    seen.push_back(c.forward_velocity * 512.0f);
  }
  for (int i = 0; i < 4; ++i) {
    apply_camera_input(c, {});
    seen.push_back(c.forward_velocity * 512.0f);
  }
  EXPECT_EQ(seen, (std::vector<float>{39, 78, 97.5f, 97.5f, 65.5f, 33.5f, 1.5f, 0}));
  EXPECT_EQ(c.forward_velocity, 0.0f);
}

TEST(Observer, NegativeVelocityRisesToZeroWithoutOvershoot) {
  CameraController c;
  c.strafe_velocity = -100.0f / 512.0f;
  std::vector<float> seen;
  for (int i = 0; i < 5; ++i) {
    apply_camera_input(c, {});
    seen.push_back(c.strafe_velocity * 512.0f);
  }
  EXPECT_EQ(seen, (std::vector<float>{-68, -36, -4, 0, 0}));
}

TEST(Observer, InputPerAxis) {
  CameraController c;
  c.forward_velocity = 195.0f / 512.0f;
  apply_camera_input(c, {.forward = 0.25f, .strafe = -2.0f, .turn = 1.0f, .orbit = -0.5f, .zoom = 1.0f});
  EXPECT_EQ(c.forward_velocity, 48.75f / 512.0f);  // a lowered cap applies at once
  EXPECT_EQ(c.strafe_velocity, -39.0f / 512.0f);   // the input is clamped to -1
  EXPECT_FLOAT_EQ(c.turn_velocity, 163.0f * 9.58738e-5f);
  EXPECT_FLOAT_EQ(c.orbit_velocity, -163.0f * 9.58738e-5f);
  EXPECT_FLOAT_EQ(c.zoom_velocity, 655.0f / 65536.0f);
  c.zoom_locked = true;
  apply_camera_input(c, {.zoom = 1.0f});
  EXPECT_EQ(c.zoom_velocity, 0.0f);
}

TEST(Observer, ZoomLevelsSnapToThePresets) {
  const struct {
    float from;
    bool zoom_in;
    float to;
  } cases[] = {
      {-4.0f, true, -3.29534f}, {-4.0f, false, -5.0f}, {-5.0f, false, -5.0f}, {0.5f, false, 0.0f},
      {-5.5f, true, -5.0f},     {0.5f, true, 0.5f},    {-1.0f, true, 0.0f},   {-2.5f, false, -3.29534f},
  };
  for (const auto& k : cases) {
    CameraController c;
    c.min_zoom = -6.0f;
    c.observer.zoom = k.from;
    c.zoom_velocity = 0.1f;
    step_camera_zoom_level(c, k.zoom_in);
    EXPECT_EQ(c.observer.zoom, k.to) << k.from << (k.zoom_in ? " in" : " out");
    EXPECT_EQ(c.zoom_velocity, 0.0f);
  }
  CameraController floor;
  floor.min_zoom = -3.0f;
  floor.observer.zoom = -2.5f;
  step_camera_zoom_level(floor, false);
  EXPECT_EQ(floor.observer.zoom, -3.0f);
}

TEST(Observer, ZoomStopsAtTheCapAndTheFloor) {
  CameraController c;
  c.observer.zoom = 0.99f;
  c.zoom_velocity = 0.1f;
  step_camera(c, std::nullopt);
  EXPECT_EQ(c.observer.zoom, observer_zoom_cap);
  EXPECT_EQ(c.zoom_velocity, 0.0f);
  c.zoom_velocity = -10.0f;
  step_camera(c, std::nullopt);
  EXPECT_EQ(c.observer.zoom, c.min_zoom);
  EXPECT_EQ(c.zoom_velocity, 0.0f);
  c.zoom_velocity = 0.5f;
  step_camera(c, std::nullopt);
  EXPECT_EQ(c.observer.zoom, -4.5f);
  EXPECT_EQ(c.zoom_velocity, 0.5f);
}

TEST(ObserverDeathTest, MinZoomAboveTheCapStopsTheProgram) {
  CameraController c;
  c.min_zoom = 1.0f;
  EXPECT_DEATH(step_camera(c, std::nullopt), "min_zoom");
  EXPECT_DEATH(step_camera_zoom_level(c, true), "min_zoom");
}

TEST(Observer, StepsWithoutBoundsPanOrbitAndTurn) {
  CameraController c;
  c.observer.facing = 0.0f;
  c.forward_velocity = 1.0f;
  c.turn_velocity = 0.25f;
  int probed = 0;
  const MovementProbe probe = [&](std::int32_t, std::int32_t, std::uint16_t) {
    ++probed;
    return false;
  };
  step_camera(c, std::nullopt, probe);
  EXPECT_EQ(probed, 0);  // without bounds the probe is never asked
  EXPECT_NEAR(c.observer.x, 0.0f, 1e-6f);
  EXPECT_NEAR(c.observer.z, -1.0f, 1e-6f);  // facing 0 moves forward along -z
  EXPECT_EQ(c.observer.facing, 0.25f);

  CameraController orbit;
  orbit.orbit_velocity = kPi;  // half a turn about the point 12.25 ahead
  step_camera(orbit, std::nullopt);
  EXPECT_NEAR(orbit.observer.x, 0.0f, 1e-5f);
  EXPECT_NEAR(orbit.observer.z, -24.5f, 1e-5f);
  EXPECT_FLOAT_EQ(orbit.observer.facing, kPi);
}

// A 64 × 64 map with margins of 4 (not reduced by the facing): limits 4..59 on both axes.
CameraBounds square_bounds() {
  CameraBounds b;
  b.edge_margins = {4, 4, 4, 4};
  b.centre_x = 32.0f;
  b.centre_y = 32.0f;
  b.map_width = 64;
  b.map_height = 64;
  return b;
}

TEST(Observer, EdgesAreSoftTowardsALimitOnly) {
  const struct {
    float u;
    float forward;  // facing 3π/2: forward moves +x, lowering u
    float u_after;
  } cases[] = {
      {4.5f, 0.25f, 4.375f},  // half a unit left: half the move
      {4.0f, 0.25f, 4.0f},    // at the limit: no move
      {3.0f, 0.25f, 4.0f},    // beyond it: clamped back
      {4.5f, -0.25f, 4.75f},  // away from the limit: the full move
      {20.0f, 0.25f, 19.75f},
  };
  for (const auto& k : cases) {
    CameraController c;
    c.observer.facing = 3.0f * kHalfPi;
    c.observer.x = 32.0f - k.u;
    c.forward_velocity = k.forward;
    step_camera(c, square_bounds());
    EXPECT_NEAR(32.0f - c.observer.x, k.u_after, 1e-5f) << k.u << " " << k.forward;
  }
}

TEST(Observer, ARefusedProbeKeepsTheClampedPositionButStillTurns) {
  CameraController c;
  c.observer.facing = 3.0f * kHalfPi;
  c.observer.x = 32.0f - 20.0f;  // u = 20
  c.observer.z = -2.0f;          // v = 30
  c.forward_velocity = 0.25f;
  c.turn_velocity = 0.1f;
  std::vector<std::array<std::int32_t, 3>> calls;
  const MovementProbe refuse = [&](std::int32_t u, std::int32_t v, std::uint16_t facing) {
    calls.push_back({u, v, facing});
    return false;
  };
  step_camera(c, square_bounds(), refuse);
  ASSERT_EQ(calls.size(), 2u);  // the pan and the orbit
  EXPECT_EQ(calls[0][0], (20 * 512) - 128);
  EXPECT_EQ(calls[0][1], 30 * 512);
  EXPECT_NEAR(calls[0][2], 32768, 1);
  EXPECT_EQ(c.observer.x, 12.0f);
  EXPECT_EQ(c.observer.z, -2.0f);
  EXPECT_FLOAT_EQ(c.observer.facing, 3.0f * kHalfPi + 0.1f);
}

TEST(Observer, ScrollMarginsShrinkBehindTheViewer) {
  CameraBounds b = square_bounds();
  b.edge_margins = {30, 10, 4, 30};
  const ScrollLimits l = camera_scroll_bounds(b, kHalfPi);  // facing away from edge 0
  EXPECT_NEAR(l.v_low, 5.5f, 1e-5f);
  EXPECT_EQ(l.u_low, 4.0f);  // 10 - 12.25 is cut at 4
  EXPECT_EQ(l.v_high, 63.0f - 4.0f);
  EXPECT_NEAR(l.u_high, 63.0f - 17.75f, 1e-5f);
  // Margins below 5 never change; the map size is read as signed 16-bit.
  b.edge_margins = {4, 4, 4, 4};
  b.map_width = 40000;
  EXPECT_EQ(camera_scroll_bounds(b, 2.0f).u_high, -25537.0f - 4.0f);
}

TEST(Observer, DecodesTheObpcRecord) {
  std::vector<std::uint8_t> bytes(200, 0xEE);
  for (int field = 0; field < 42; ++field) {
    const std::int32_t v = field == 41 ? -5 : field * 3 + 1;
    const auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) bytes[field * 4 + b] = static_cast<std::uint8_t>(u >> (24 - 8 * b));
  }
  const auto decoded = decode_obpc(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->forward, (AxisConstants{1, 4, 7, 10, 13, 16}));
  EXPECT_EQ(decoded->unknown_0x78.negative_max, 5 * 18 + 1);
  EXPECT_EQ(decoded->zoom.positive_deceleration, -5);
  EXPECT_FALSE(decode_obpc(std::span(bytes).first(167)).has_value());
  EXPECT_TRUE(decode_obpc(std::span(bytes).first(168)).has_value());
  EXPECT_EQ(observer_constants_for_map(std::nullopt), shipped_observer_constants());
  EXPECT_EQ(observer_constants_for_map(std::span(bytes).first(10)), shipped_observer_constants());
  EXPECT_EQ(observer_constants_for_map(std::span<const std::uint8_t>(bytes)), *decoded);
}

TEST(Observer, BoundsFromTheMeshHeader) {
  std::vector<std::uint8_t> header(124, 0);
  const std::uint8_t margins[8] = {0x00, 0x05, 0xFF, 0xFE, 0x01, 0x00, 0x00, 0x20};
  std::copy(std::begin(margins), std::end(margins), header.begin() + 116);
  const auto b = camera_bounds_from_mesh_header(header, 100, 51);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->edge_margins, (std::array<std::int16_t, 4>{5, -2, 256, 32}));
  EXPECT_EQ(b->centre_x, 50.0f);
  EXPECT_EQ(b->centre_y, 25.5f);
  EXPECT_FALSE(camera_bounds_from_mesh_header(std::span(header).first(123), 100, 51).has_value());
}

TEST(Observer, EyePositionZoomsOutAndTilts) {
  CameraController c;
  c.observer = {1.0f, 2.0f, 3.0f, 0.5f, 0.4f, -5.0f};
  const EyePosition far = camera_eye_position(c);
  EXPECT_FLOAT_EQ(far.pitch, 0.4f + 0.15704f);
  const Vec3 d = far.eye - Vec3{1, 2, 3};
  EXPECT_NEAR(std::sqrt(dot(d, d)), 50.0f, 1e-4f);
  EXPECT_GT(far.eye.y, 2.0f);  // above the point, looking down
  c.observer.zoom = 0.0f;
  const EyePosition near = camera_eye_position(c);
  EXPECT_EQ(near.eye, (Vec3{1, 2, 3}));
  EXPECT_EQ(near.pitch, 0.4f);
}

// ---- fixed camera ----

TEST(FixedCamera, QuarterTurnsComeFromTheExactTable) {
  const struct {
    std::uint16_t angle;
    std::array<std::int32_t, 2> sin_cos;
  } cases[] = {
      {0x0000, {0, 16384}},      {0x4000, {16384, 0}},   {0x8000, {0, -16384}},
      {0xC000, {-16384, 0}},     {0x2000, {11585, 11585}}, {0x1000, {6269, 15136}},
      {0xE000, {-11585, 11585}},
  };
  for (const auto& k : cases) EXPECT_EQ(fixed_sin_cos(k.angle), k.sin_cos) << k.angle;
}

TEST(FixedCamera, BasisRowsFromYawAndPitch) {
  OrbitCamera c = orbit_camera_from_target({0, 0, 0}, 10.0f, kHalfPi, 0.5f);
  c.pitch = 0.0f;
  FixedCamera f = fixed_camera_from_orbit(c);
  EXPECT_EQ(f.right, (std::array<std::int32_t, 3>{0, -16384, 0}));
  EXPECT_EQ(f.up, (std::array<std::int32_t, 3>{0, 0, 16384}));
  EXPECT_EQ(f.back, (std::array<std::int32_t, 3>{-16384, 0, 0}));
  // A yaw a hair below π/2 still lands on the exact step.
  c.yaw = std::nextafter(kHalfPi, 0.0f);
  EXPECT_EQ(fixed_camera_from_orbit(c).right, f.right);
  // Looking down 45°: the negation comes before the shift.
  c.yaw = kHalfPi;
  c.pitch = 0.7853982f;
  f = fixed_camera_from_orbit(c);
  EXPECT_EQ(f.up, (std::array<std::int32_t, 3>{11585, 0, 11585}));
  EXPECT_EQ(f.back, (std::array<std::int32_t, 3>{-11585, 0, 11585}));
  c.yaw = 0.3f;  // a = 0.3 - π/2 -> step 52281: sine -15652, cosine 4841 (truncated)
  c.pitch = 0.0f;
  f = fixed_camera_from_orbit(c);
  EXPECT_EQ(f.right, (std::array<std::int32_t, 3>{-15652, -4841, 0}));
  EXPECT_EQ(f.back, (std::array<std::int32_t, 3>{-4841, 15652, 0}));
}

TEST(FixedCamera, OriginIsTheEyeInWorldUnits) {
  const OrbitCamera c = orbit_camera_from_target({1.0f, 2.0f, 3.0f}, 3.0f, 0.0f, kHalfPi);
  const FixedCamera f = fixed_camera_from_orbit(c);
  const Vec3 eye = camera_eye(c);
  EXPECT_EQ(f.origin[0], static_cast<std::int32_t>(-std::ceil(eye.x * 512.0 - 0.02)));
  EXPECT_EQ(f.origin[1], static_cast<std::int32_t>(std::floor(eye.z * 512.0 + 0.02)));
  EXPECT_EQ(f.origin[2], static_cast<std::int32_t>(std::floor(eye.y * 512.0 + 0.02)));
  EXPECT_EQ(f.origin[0], -512);
  EXPECT_EQ(f.origin[2], static_cast<std::int32_t>(std::floor((2.0f + 3.0f * std::sin(1.4835298f)) * 512.0 + 0.02)));
}

TEST(FixedCamera, ProjectsPointsInFrontOfTheEye) {
  OrbitCamera c = orbit_camera_from_target({0, 0, 0}, 10.0f, kHalfPi, 0.5f);
  c.pitch = 0.0f;
  c.vertical_offset = 0.2857143f;
  const FixedCamera f = fixed_camera_from_orbit(c);
  ASSERT_EQ(f.origin, (std::array<std::int32_t, 3>{-5120, 0, 0}));
  const auto centre = project_world_point(c, {0, 0, 0}, 800, 600);
  ASSERT_TRUE(centre.has_value());
  EXPECT_EQ(centre->x, 400.0f);
  EXPECT_EQ(centre->y, 215.0f);  // 300 - 85
  const float expected_scale = (600.0f * 0.5f / std::tan(c.fov_y * 0.5f)) / 5120.0f;
  EXPECT_FLOAT_EQ(centre->scale_x, expected_scale);
  EXPECT_EQ(centre->scale_y, centre->scale_x);
  EXPECT_EQ(centre->width, 800u);
  // Nearer than 34 world units (or behind) is absent.
  EXPECT_FALSE(project_world_point(c, camera_eye(c), 800, 600).has_value());
  EXPECT_FALSE(project_world_point(c, {10.0f - 34.0f / 512.0f, 0, 0}, 800, 600).has_value());
  EXPECT_TRUE(project_world_point(c, {10.0f - 35.0f / 512.0f, 0, 0}, 800, 600).has_value());
  EXPECT_FALSE(project_world_point(c, {12.0f, 0, 0}, 800, 600).has_value());
  // A point one render unit up and to the side moves by the scale times 512.
  const auto side = project_world_point(c, {0, 1, -1}, 800, 600);
  ASSERT_TRUE(side.has_value());
  EXPECT_FLOAT_EQ(side->x, 400.0f + expected_scale * 512.0f);
  EXPECT_FLOAT_EQ(side->y, 215.0f - expected_scale * 512.0f);
}

TEST(FixedCamera, ModelMatrixFromFixedAxes) {
  const std::array<std::array<std::int16_t, 3>, 3> axes = {{{1, 2, 3}, {512, 0, 0}, {0, 512, -512}}};
  const Mat4 m = model_matrix_from_fixed_axes(axes, {4, 5, 6});
  const Mat4 want = {-1, 0, 0, 0, 0, -1, 1, 0, -1.0f / 512, 3.0f / 512, 2.0f / 512, 0, 4, 5, 6, 1};
  EXPECT_EQ(m, want);
}

TEST(FixedCamera, RenderToWorldUnitsRoundsHalfAwayAndSaturates) {
  EXPECT_EQ(render_to_world_units({1.0f, 2.0f, 3.0f}), (std::array<std::int32_t, 3>{-512, 1536, 1024}));
  EXPECT_EQ(render_to_world_units({0.5f / 512, -0.5f / 512, 1e10f}), (std::array<std::int32_t, 3>{-1, INT32_MAX, -1}));
}

}  // namespace
}  // namespace tamarack::view
