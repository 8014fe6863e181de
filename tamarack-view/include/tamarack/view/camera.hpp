#pragma once
// The cameras of the world view.
//
// The orbit camera is the floating-point camera every frame is drawn from: a target, a distance,
// a yaw and a pitch, and the projection. Render space is right-handed with y up; one render unit
// is 512 world units, and the world point (x, y, z), z the height, is the render point
// (-x/512, z/512, y/512).
//
// The observer is the camera the player drives: input axes accelerate five velocities under
// per-axis constants (a map's `obpc` tag, or the shipped values), and one step per interface step
// (30 a second) moves it within the map's scroll limits.
//
// The fixed camera is the integer form of the orbit camera that sprite, projectile and picking
// code works with: an origin in world units and a basis scaled by 16384.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "tamarack/view/vec.hpp"

namespace tamarack::view {

// fmod by the f32 2π (6.2831855), plus 2π when negative.
float wrap_angle(float angle) noexcept;

// ---- orbit camera ----

struct OrbitCamera {
  float target_x = 0.0f;
  float target_y = 0.0f;
  float target_z = 0.0f;
  float distance = 0.0f;
  float yaw = 0.0f;    // radians in [0, 2π)
  float pitch = 0.0f;  // radians; positive puts the eye above the target
  float fov_y = 0.0f;
  float vertical_offset = 0.0f;  // normalised device units added to y after the divide
  float near = 0.0f;
  float far = 0.0f;
  float min_distance = 0.0f;
  float max_distance = 0.0f;
  float min_pitch = 0.0f;
  float max_pitch = 0.0f;

  friend bool operator==(const OrbitCamera&, const OrbitCamera&) = default;
};

struct Ray {
  Vec3 origin;
  Vec3 direction;
};

// target + distance × (cos(pitch)·sin(yaw), sin(pitch), cos(pitch)·cos(yaw)), in f32.
Vec3 camera_eye(const OrbitCamera& camera) noexcept;

Mat4 look_at(Vec3 eye, Vec3 target, Vec3 up) noexcept;
Mat4 camera_view_matrix(const OrbitCamera& camera) noexcept;
// Perspective × view; depth 0 at the near plane, 1 at the far plane.
Mat4 camera_view_projection(const OrbitCamera& camera, float aspect) noexcept;
// Inverted in f64; absent when |determinant| < 1e-12.
std::optional<Mat4> invert_matrix(const Mat4& matrix) noexcept;
// The ray from the eye through pixel (x, y) from the top-left of a width × height viewport.
Ray screen_point_ray(const OrbitCamera& camera, float x, float y, std::uint32_t width, std::uint32_t height) noexcept;
// Blends two cameras; the yaw takes the short way round.
OrbitCamera lerp_camera(const OrbitCamera& from, const OrbitCamera& to, float t) noexcept;
// A camera whose eye is fixed and whose target lies on the ground ahead (look_pitch < 0 looks down).
OrbitCamera orbit_camera_from_eye(Vec3 eye, float facing, float look_pitch, float ground_height) noexcept;
OrbitCamera orbit_camera_from_target(Vec3 target, float distance, float yaw, float pitch) noexcept;

// ---- observer camera ----

struct ObserverState {
  float x = 0.0f;  // the point the observer orbits, render units (x and z on the ground)
  float y = 0.0f;
  float z = 0.0f;
  float facing = 0.0f;  // radians in [0, 2π)
  float pitch = 0.0f;   // radians, positive looks down
  float zoom = 0.0f;    // 0 the nearest preset, -5 the farthest; never above the zoom cap

  friend bool operator==(const ObserverState&, const ObserverState&) = default;
};

// The highest zoom: the f32 with bits 0x3F7FFEFF, a little below 65535/65536.
inline constexpr float observer_zoom_cap = 0.9999847f;

// In 1/512 render unit (forward, strafe), 1/65536 turn (turn, orbit) or 1/65536 zoom unit.
struct AxisConstants {
  std::int32_t negative_max = 0;
  std::int32_t negative_acceleration = 0;
  std::int32_t negative_deceleration = 0;
  std::int32_t positive_max = 0;
  std::int32_t positive_acceleration = 0;
  std::int32_t positive_deceleration = 0;

  friend bool operator==(const AxisConstants&, const AxisConstants&) = default;
};

struct ObserverPhysicsConstants {
  AxisConstants forward;
  AxisConstants strafe;
  AxisConstants turn;
  AxisConstants orbit;
  AxisConstants unknown_0x60;  // kept and printed, drives nothing
  AxisConstants unknown_0x78;  // kept and printed, drives nothing
  AxisConstants zoom;

  friend bool operator==(const ObserverPhysicsConstants&, const ObserverPhysicsConstants&) = default;
};

// The values of the shipped `obpc` tag, used when a map's archives hold none.
ObserverPhysicsConstants shipped_observer_constants() noexcept;

// The stored record: seven groups of six big-endian i32; absent below 168 bytes.
std::optional<ObserverPhysicsConstants> decode_obpc(std::span<const std::uint8_t> bytes) noexcept;

// A map's `obpc` tag bytes (absent when the archives hold none) decoded, or the shipped values,
// logging "No obpc tag in the archive; using the shipped tag's observer physics values" when
// the tag is missing.
ObserverPhysicsConstants observer_constants_for_map(std::optional<std::span<const std::uint8_t>> obpc_bytes);

struct CameraController {
  ObserverState observer;
  float min_zoom = -5.0f;  // set by the owner; must not exceed observer_zoom_cap
  float forward_velocity = 0.0f;
  float strafe_velocity = 0.0f;
  float turn_velocity = 0.0f;
  float orbit_velocity = 0.0f;
  float zoom_velocity = 0.0f;
  ObserverPhysicsConstants constants = shipped_observer_constants();
  bool zoom_locked = false;
};

// Each axis is clamped to [-1, 1] when applied.
struct CameraInput {
  float forward = 0.0f;
  float strafe = 0.0f;
  float turn = 0.0f;
  float orbit = 0.0f;
  float zoom = 0.0f;
};

// The scroll area of a map. The map position of the observer is u = centre_x - x (along the
// width) and v = z + centre_y (along the height).
struct CameraBounds {
  std::array<std::int16_t, 4> edge_margins{};
  float centre_x = 0.0f;
  float centre_y = 0.0f;
  std::uint16_t map_width = 0;
  std::uint16_t map_height = 0;
};

struct ScrollLimits {
  float v_low = 0.0f;
  float u_low = 0.0f;
  float v_high = 0.0f;
  float u_high = 0.0f;

  friend bool operator==(const ScrollLimits&, const ScrollLimits&) = default;
};

// The client's test of a candidate map position (u, v in world units) and a 16-bit facing;
// false refuses the move.
using MovementProbe = std::function<bool(std::int32_t u, std::int32_t v, std::uint16_t facing)>;

// Absent when the mesh header is shorter than 124 bytes; the margins are the big-endian i16 at
// bytes 116, 118, 120 and 122.
std::optional<CameraBounds> camera_bounds_from_mesh_header(std::span<const std::uint8_t> header,
                                                           std::uint16_t map_width,
                                                           std::uint16_t map_height) noexcept;
// The limits for a view angle: margins of the edges behind the viewer shrink, down to 4.
ScrollLimits camera_scroll_bounds(const CameraBounds& bounds, float angle) noexcept;

void apply_camera_input(CameraController& controller, const CameraInput& input) noexcept;
// One interface step. A min_zoom above the zoom cap is a broken invariant and stops the program.
// An empty probe is no probe; without bounds the probe is never asked.
void step_camera(CameraController& controller, const std::optional<CameraBounds>& bounds,
                 const MovementProbe& probe = {});
// Snaps the zoom to the next preset in or out (0, -1, -2.02165, -3.29534, -5).
void step_camera_zoom_level(CameraController& controller, bool zoom_in) noexcept;

struct EyePosition {
  Vec3 eye;
  float pitch = 0.0f;  // the effective pitch: zooming out tilts the view down
};
EyePosition camera_eye_position(const CameraController& controller) noexcept;

// ---- fixed camera ----

struct FixedCamera {
  std::array<std::int32_t, 3> origin{};  // the eye in world units
  std::array<std::int32_t, 3> right{};   // unit vectors in world axes × 16384
  std::array<std::int32_t, 3> up{};
  std::array<std::int32_t, 3> back{};  // the camera looks along -back

  friend bool operator==(const FixedCamera&, const FixedCamera&) = default;
};

struct ScreenPoint {
  float x = 0.0f;  // pixels from the top-left corner
  float y = 0.0f;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale_x = 0.0f;  // pixels per world unit at the point's depth
  float scale_y = 0.0f;
};

FixedCamera fixed_camera_from_orbit(const OrbitCamera& camera) noexcept;
// Sine and cosine of a 16-bit angle in 1/16384, exact at the quarter turns.
std::array<std::int32_t, 2> fixed_sin_cos(std::uint16_t angle) noexcept;
// Absent for points less than 34 world units in front of the eye (or behind it).
std::optional<ScreenPoint> project_world_point(const OrbitCamera& camera, Vec3 point, std::uint32_t width,
                                               std::uint32_t height) noexcept;
// Columns 0-2 are the axes Q, R, P in render axes over 512; column 3 is (translation, 1).
Mat4 model_matrix_from_fixed_axes(const std::array<std::array<std::int16_t, 3>, 3>& axes, Vec3 translation) noexcept;

// A render point in integer world units: (-round(x × 512), round(z × 512), round(y × 512)),
// rounded half away from zero in f64 and saturated.
std::array<std::int32_t, 3> render_to_world_units(Vec3 render_point) noexcept;

}  // namespace tamarack::view
