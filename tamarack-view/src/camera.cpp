#include "tamarack/view/camera.hpp"

#include <algorithm>
#include <cmath>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/math/float_convert.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::view {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

constexpr float kDefaultMinDistance = 3.0f;
constexpr float kDefaultMaxDistance = 150.0f;
constexpr float kDefaultMinPitch = 0.2617994f;  // 15°
constexpr float kDefaultMaxPitch = 1.4835298f;  // 85°

// v scaled to unit length when v·v > 1e-8, else the zero vector.
Vec3 normalize_or_zero(Vec3 v) {
  const float d = dot(v, v);
  if (!(d > 1e-8f)) return {};
  return v * (1.0f / std::sqrt(d));
}

void set_projection_defaults(OrbitCamera& c) {
  c.near = 0.5f;
  c.far = 360.0f;
  c.min_distance = kDefaultMinDistance;
  c.max_distance = kDefaultMaxDistance;
  c.min_pitch = kDefaultMinPitch;
  c.max_pitch = kDefaultMaxPitch;
}

}  // namespace

float wrap_angle(float angle) noexcept {
  float r = std::fmod(angle, kTwoPi);
  if (r < 0.0f) r += kTwoPi;
  return r;
}

// ---- orbit camera ----

Vec3 camera_eye(const OrbitCamera& c) noexcept {
  const float cp = std::cos(c.pitch);
  const Vec3 dir{cp * std::sin(c.yaw), std::sin(c.pitch), cp * std::cos(c.yaw)};
  return Vec3{c.target_x, c.target_y, c.target_z} + dir * c.distance;
}

Mat4 look_at(Vec3 eye, Vec3 target, Vec3 up) noexcept {
  const Vec3 f = normalize_or_zero(target - eye);
  const Vec3 s = normalize_or_zero(cross(f, up));
  const Vec3 u = cross(s, f);
  return {s.x, u.x, -f.x, 0.0f,  //
          s.y, u.y, -f.y, 0.0f,  //
          s.z, u.z, -f.z, 0.0f,  //
          -dot(s, eye), -dot(u, eye), dot(f, eye), 1.0f};
}

Mat4 camera_view_matrix(const OrbitCamera& camera) noexcept {
  return look_at(camera_eye(camera), {camera.target_x, camera.target_y, camera.target_z}, {0.0f, 1.0f, 0.0f});
}

Mat4 camera_view_projection(const OrbitCamera& camera, float aspect) noexcept {
  const float h = 1.0f / std::tan(camera.fov_y * 0.5f);
  const float w = h / aspect;
  const float r = camera.far / (camera.near - camera.far);
  const Mat4 projection{w,    0.0f, 0.0f, 0.0f,  //
                        0.0f, h,    0.0f, 0.0f,  //
                        0.0f, -camera.vertical_offset, r, -1.0f,  //
                        0.0f, 0.0f, r * camera.near, 0.0f};
  return multiply(projection, camera_view_matrix(camera));
}

std::optional<Mat4> invert_matrix(const Mat4& matrix) noexcept {
  std::array<double, 16> m{};
  for (int i = 0; i < 16; ++i) m[i] = matrix[i];
  std::array<double, 16> inv{};
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (!(std::abs(det) >= 1e-12)) return std::nullopt;
  Mat4 out{};
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(inv[i] / det);
  return out;
}

Ray screen_point_ray(const OrbitCamera& camera, float x, float y, std::uint32_t width, std::uint32_t height) noexcept {
  const float w = static_cast<float>(std::max<std::uint32_t>(width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(height, 1));
  const Vec3 eye = camera_eye(camera);
  const Vec3 target{camera.target_x, camera.target_y, camera.target_z};
  const auto inverse = invert_matrix(camera_view_projection(camera, w / h));
  if (!inverse) return {eye, normalize_or_zero(target - eye)};
  const float nx = 2.0f * x / w - 1.0f;
  const float ny = 1.0f - 2.0f * y / h;
  const auto unproject = [&](float depth) {
    const Vec4 p = transform(*inverse, {nx, ny, depth, 1.0f});
    if (std::abs(p.w) > 1e-6f && std::abs(p.w - 1.0f) > 1e-6f) return Vec3{p.x / p.w, p.y / p.w, p.z / p.w};
    return Vec3{p.x, p.y, p.z};
  };
  const Vec3 near_point = unproject(0.0f);
  const Vec3 far_point = unproject(1.0f);
  return {eye, normalize_or_zero(far_point - near_point)};
}

OrbitCamera lerp_camera(const OrbitCamera& from, const OrbitCamera& to, float t) noexcept {
  t = std::clamp(t, 0.0f, 1.0f);
  const float s = 1.0f - t;
  OrbitCamera out = to;
  out.target_x = to.target_x * t + from.target_x * s;
  out.target_y = to.target_y * t + from.target_y * s;
  out.target_z = to.target_z * t + from.target_z * s;
  out.distance = to.distance * t + from.distance * s;
  float d = wrap_angle(to.yaw - from.yaw);
  if (d > kPi) d -= kTwoPi;
  out.yaw = wrap_angle(from.yaw + d * t);
  out.pitch = to.pitch * t + from.pitch * s;
  return out;
}

OrbitCamera orbit_camera_from_eye(Vec3 eye, float facing, float look_pitch, float ground_height) noexcept {
  const float d = std::max(eye.y - ground_height, 0.5f) / std::max(std::sin(-look_pitch), 0.001f);
  const float a = facing + kHalfPi;
  const float cp = std::cos(look_pitch);
  const Vec3 dir{std::sin(a) * cp, std::sin(-look_pitch), std::cos(a) * cp};
  const Vec3 target = eye - d * dir;
  OrbitCamera c;
  c.target_x = target.x;
  c.target_y = target.y;
  c.target_z = target.z;
  c.distance = d;
  c.yaw = wrap_angle(a);
  c.pitch = -look_pitch;
  c.fov_y = 0.67286986f;
  c.vertical_offset = 0.2857143f;
  set_projection_defaults(c);
  return c;
}

OrbitCamera orbit_camera_from_target(Vec3 target, float distance, float yaw, float pitch) noexcept {
  OrbitCamera c;
  c.target_x = target.x;
  c.target_y = target.y;
  c.target_z = target.z;
  c.distance = std::clamp(distance, kDefaultMinDistance, kDefaultMaxDistance);
  c.yaw = wrap_angle(yaw);
  c.pitch = std::clamp(pitch, kDefaultMinPitch, kDefaultMaxPitch);
  c.fov_y = 0.7853982f;
  c.vertical_offset = 0.0f;
  set_projection_defaults(c);
  return c;
}

// ---- observer camera ----

ObserverPhysicsConstants shipped_observer_constants() noexcept {
  return {
      {195, 39, 32, 195, 39, 32},          // forward
      {195, 39, 32, 195, 39, 32},          // strafe
      {654, 163, 163, 654, 163, 163},      // turn
      {654, 163, 163, 654, 163, 163},      // orbit
      {17, 5, 5, 17, 5, 5},                // unknown_0x60
      {34, 34, 34, 34, 34, 34},            // unknown_0x78
      {5242, 655, 655, 5242, 655, 655},    // zoom
  };
}

std::optional<ObserverPhysicsConstants> decode_obpc(std::span<const std::uint8_t> bytes) noexcept {
  constexpr std::size_t kRecordSize = 168;
  if (bytes.size() < kRecordSize) return std::nullopt;
  const auto axis = [&](std::uint64_t group) {
    const auto at = [&](std::uint64_t field) { return common::be_or_zero<std::int32_t>(bytes, group * 24 + field * 4); };
    return AxisConstants{at(0), at(1), at(2), at(3), at(4), at(5)};
  };
  return ObserverPhysicsConstants{axis(0), axis(1), axis(2), axis(3), axis(4), axis(5), axis(6)};
}

ObserverPhysicsConstants observer_constants_for_map(std::optional<std::span<const std::uint8_t>> obpc_bytes) {
  if (!obpc_bytes) {
    common::log::info("tamarack_view::camera", "No obpc tag in the archive; using the shipped tag's observer physics values");
    return shipped_observer_constants();
  }
  return decode_obpc(*obpc_bytes).value_or(shipped_observer_constants());
}

std::optional<CameraBounds> camera_bounds_from_mesh_header(std::span<const std::uint8_t> header,
                                                           std::uint16_t map_width,
                                                           std::uint16_t map_height) noexcept {
  if (header.size() < 124) return std::nullopt;
  CameraBounds b;
  for (std::size_t k = 0; k < 4; ++k) b.edge_margins[k] = common::be_or_zero<std::int16_t>(header, 116 + 2 * k);
  b.centre_x = static_cast<float>(map_width) * 0.5f;
  b.centre_y = static_cast<float>(map_height) * 0.5f;
  b.map_width = map_width;
  b.map_height = map_height;
  return b;
}

ScrollLimits camera_scroll_bounds(const CameraBounds& bounds, float angle) noexcept {
  // The direction each edge faces; an edge behind the viewer gets a smaller margin.
  constexpr float kEdgeDirection[4] = {4.712389f, 3.1415927f, 1.5707964f, 0.0f};
  std::array<float, 4> e{};
  for (std::size_t k = 0; k < 4; ++k) {
    float m = static_cast<float>(bounds.edge_margins[k]);
    if (!(m < 5.0f)) {
      float delta = wrap_angle(kEdgeDirection[k] - angle);
      if (delta >= kPi) delta = kTwoPi - delta;
      const double reduced = static_cast<double>(m) - 12.25 * (1.0 - std::cos(static_cast<double>(delta)));
      m = static_cast<float>(std::max(4.0, reduced));
    }
    e[k] = m;
  }
  const float width = static_cast<float>(static_cast<std::int16_t>(bounds.map_width));
  const float height = static_cast<float>(static_cast<std::int16_t>(bounds.map_height));
  return {e[0], e[1], (height - 1.0f) - e[2], (width - 1.0f) - e[3]};
}

namespace {

// One axis of apply_camera_input; `unit` converts the constants to velocity units.
float accelerate(float velocity, float input, const AxisConstants& k, float unit) {
  const float i = std::clamp(input, -1.0f, 1.0f);
  if (i > 0.0f) {
    return std::min(velocity + static_cast<float>(k.positive_acceleration) * unit,
                    static_cast<float>(k.positive_max) * i * unit);
  }
  if (i < 0.0f) {
    return std::max(velocity - static_cast<float>(k.negative_acceleration) * unit,
                    -static_cast<float>(k.negative_max) * std::abs(i) * unit);
  }
  if (velocity < 0.0f) return std::min(velocity + static_cast<float>(k.negative_deceleration) * unit, 0.0f);
  return std::max(velocity - static_cast<float>(k.positive_deceleration) * unit, 0.0f);
}

enum class MoveMode { Pan, Orbit };

// Moves the observer by (dx, dz) and turns it by dturn; within one unit of a scroll limit a
// movement towards it is scaled by the distance left, so the edge is soft.
void move_observer(CameraController& c, const std::optional<CameraBounds>& bounds, const ScrollLimits& limits,
                   const MovementProbe& probe, MoveMode mode, float dx, float dz, float dturn) {
  ObserverState& o = c.observer;
  if (!bounds) {
    o.x += dx;
    o.z += dz;
    o.facing = wrap_angle(o.facing + dturn);
    return;
  }
  const bool orbit = mode == MoveMode::Orbit;
  float u = bounds->centre_x - o.x;
  float v = o.z + bounds->centre_y;
  float fu = 1.0f;
  float fv = 1.0f;
  if (dx >= 0.0f && u < limits.u_low + 1.0f) {
    u = std::max(u, limits.u_low);
    fu = u - limits.u_low;
    if (orbit) fv = fu;
  }
  if (dx <= 0.0f && u > limits.u_high - 1.0f) {
    u = std::min(u, limits.u_high);
    fu = limits.u_high - u;
    if (orbit) fv = fu;
  }
  if (dz <= 0.0f && v < limits.v_low + 1.0f) {
    v = std::max(v, limits.v_low);
    fv = v - limits.v_low;
    if (dz == 0.0f && v > limits.v_high - 1.0f) {
      v = std::min(v, limits.v_high);
      fv = limits.v_high - v;
    }
    if (orbit) {
      fu = std::min(fu, fv);
      dturn *= fu;
    }
  } else if (dz >= 0.0f && v > limits.v_high - 1.0f) {
    v = std::min(v, limits.v_high);
    fv = limits.v_high - v;
    if (orbit) {
      fu = std::min(fu, fv);
      dturn *= fu;
    }
  } else if (orbit) {
    dturn *= fu;
  }
  dx *= fu;
  dz *= fv;
  o.x = bounds->centre_x - u;
  o.z = v - bounds->centre_y;
  if (probe) {
    const std::int32_t pu = math::saturate_i32((u - dx) * 512.0f);
    const std::int32_t pv = math::saturate_i32((v + dz) * 512.0f);
    const float turn = wrap_angle(o.facing - kHalfPi + dturn) / kTwoPi * 65536.0f;
    const auto facing16 = static_cast<std::uint16_t>(static_cast<std::uint32_t>(math::saturate_i32(turn)));
    if (!probe(pu, pv, facing16)) dx = dz = dturn = 0.0f;
  }
  o.x += dx;
  o.z += dz;
  o.facing = wrap_angle(dturn + o.facing);
}

// A min_zoom above the cap (or NaN on either side) is a programming error.
void check_min_zoom(const CameraController& c) {
  if (!(c.min_zoom <= observer_zoom_cap)) common::broken_invariant("observer min_zoom above the zoom cap");
}

}  // namespace

void apply_camera_input(CameraController& c, const CameraInput& input) noexcept {
  constexpr float kDistanceUnit = 1.0f / 512.0f;
  constexpr float kTurnUnit = 9.58738e-5f;
  constexpr float kZoomUnit = 1.0f / 65536.0f;
  c.forward_velocity = accelerate(c.forward_velocity, input.forward, c.constants.forward, kDistanceUnit);
  c.strafe_velocity = accelerate(c.strafe_velocity, input.strafe, c.constants.strafe, kDistanceUnit);
  c.turn_velocity = accelerate(c.turn_velocity, input.turn, c.constants.turn, kTurnUnit);
  c.orbit_velocity = accelerate(c.orbit_velocity, input.orbit, c.constants.orbit, kTurnUnit);
  c.zoom_velocity = c.zoom_locked ? 0.0f : accelerate(c.zoom_velocity, input.zoom, c.constants.zoom, kZoomUnit);
}

void step_camera(CameraController& c, const std::optional<CameraBounds>& bounds, const MovementProbe& probe) {
  ObserverState& o = c.observer;
  ScrollLimits limits;
  if (bounds) limits = camera_scroll_bounds(*bounds, wrap_angle(o.facing - kHalfPi));

  const float s = std::sin(o.facing);
  const float co = std::cos(o.facing);
  const float pan_dx = -co * c.strafe_velocity - s * c.forward_velocity;
  const float pan_dz = s * c.strafe_velocity - co * c.forward_velocity;
  move_observer(c, bounds, limits, probe, MoveMode::Pan, pan_dx, pan_dz, 0.0f);

  // The observer circles a point 12.25 units ahead while its facing turns.
  const float ov = c.orbit_velocity;
  float orbit_dx = 0.0f;
  float orbit_dz = 0.0f;
  if (!(ov == 0.0f)) {
    orbit_dx = 12.25f * (std::sin(o.facing + ov) - std::sin(o.facing));
    orbit_dz = 12.25f * (std::cos(o.facing + ov) - std::cos(o.facing));
  }
  move_observer(c, bounds, limits, probe, MoveMode::Orbit, orbit_dx, orbit_dz, ov);

  o.facing = wrap_angle(o.facing + c.turn_velocity);

  check_min_zoom(c);
  o.zoom = std::min(std::max(o.zoom + c.zoom_velocity, c.min_zoom), observer_zoom_cap);
  if (o.zoom <= c.min_zoom || o.zoom >= observer_zoom_cap) c.zoom_velocity = 0.0f;
}

void step_camera_zoom_level(CameraController& c, bool zoom_in) noexcept {
  constexpr float kPresets[5] = {-5.0f, -3.29534f, -2.02165f, -1.0f, 0.0f};  // farthest first
  float z = c.observer.zoom;
  if (zoom_in) {
    for (const float preset : kPresets) {
      if (z < preset) {
        z = preset;
        break;
      }
    }
  } else {
    for (int i = 4; i >= 0; --i) {
      if (z > kPresets[i]) {
        z = kPresets[i];
        break;
      }
    }
  }
  check_min_zoom(c);
  c.observer.zoom = std::min(std::max(z, c.min_zoom), observer_zoom_cap);
  c.zoom_velocity = 0.0f;
}

EyePosition camera_eye_position(const CameraController& c) noexcept {
  const ObserverState& o = c.observer;
  const float p = o.pitch - 0.15704f * std::clamp(o.zoom, -1.0f, 0.0f);
  const float k = 10.0f * o.zoom;
  const float b = k * std::cos(p);
  return {{o.x - b * std::sin(o.facing), o.y - k * std::sin(p), o.z - b * std::cos(o.facing)}, p};
}

// ---- fixed camera ----

namespace {

// A radian angle as a 16-bit angle: wrapped in f64, +0.03 of a step before the floor, so an
// angle a hair below a whole step counts as that step.
std::uint16_t binary_angle(double radians) {
  constexpr double kTwoPiF32 = 6.2831854820251465;
  double r = std::fmod(radians, kTwoPiF32);
  if (r < 0.0) r += kTwoPiF32;
  const double steps = std::floor(r / kTwoPiF32 * 65536.0 + 0.03);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(math::saturate_i32(steps)));
}

std::int32_t dot_i32(const std::array<std::int32_t, 3>& a, const std::array<std::int32_t, 3>& b) {
  return math::wrap_dot3_i32(a[0], a[1], a[2], b[0], b[1], b[2]);
}

std::array<std::int32_t, 3> sub_i32(const std::array<std::int32_t, 3>& a, const std::array<std::int32_t, 3>& b) {
  return {math::wrap_sub_i32(a[0], b[0]), math::wrap_sub_i32(a[1], b[1]), math::wrap_sub_i32(a[2], b[2])};
}

// -(a·b) >> 14 with the negation applied to the 32-bit product.
std::int32_t neg_product_shift(std::int32_t a, std::int32_t b) {
  return math::asr_i32(math::wrap_neg_i32(math::wrap_mul_i32(a, b)), 14);
}

}  // namespace

std::array<std::int32_t, 2> fixed_sin_cos(std::uint16_t angle) noexcept {
  switch (angle) {
    case 0x0000: return {0, 16384};
    case 0x4000: return {16384, 0};
    case 0x8000: return {0, -16384};
    case 0xC000: return {-16384, 0};
    default: break;
  }
  const float theta = static_cast<float>(angle) * 6.2831855f * (1.0f / 65536.0f);
  return {math::saturate_i32(std::sin(static_cast<double>(theta)) * 16384.0),
          math::saturate_i32(std::cos(static_cast<double>(theta)) * 16384.0)};
}

std::array<std::int32_t, 3> render_to_world_units(Vec3 p) noexcept {
  return {math::saturate_i32(-math::round_half_away(static_cast<double>(p.x) * 512.0)),
          math::round_saturate_i32(static_cast<double>(p.z) * 512.0),
          math::round_saturate_i32(static_cast<double>(p.y) * 512.0)};
}

FixedCamera fixed_camera_from_orbit(const OrbitCamera& camera) noexcept {
  constexpr double kHalfPiF32 = 1.5707963705062866;
  const auto [sa, ca] = fixed_sin_cos(binary_angle(static_cast<double>(camera.yaw) - kHalfPiF32));
  const auto [sb, cb] = fixed_sin_cos(binary_angle(-static_cast<double>(camera.pitch)));
  FixedCamera c;
  c.right = {sa, math::wrap_neg_i32(ca), 0};
  c.up = {neg_product_shift(ca, sb), neg_product_shift(sa, sb), cb};
  c.back = {neg_product_shift(ca, cb), neg_product_shift(sa, cb), math::wrap_neg_i32(sb)};
  const Vec3 eye = camera_eye(camera);
  c.origin = {math::saturate_i32(-std::ceil(static_cast<double>(eye.x) * 512.0 - 0.02)),
              math::saturate_i32(std::floor(static_cast<double>(eye.z) * 512.0 + 0.02)),
              math::saturate_i32(std::floor(static_cast<double>(eye.y) * 512.0 + 0.02))};
  return c;
}

std::optional<ScreenPoint> project_world_point(const OrbitCamera& camera, Vec3 point, std::uint32_t width,
                                               std::uint32_t height) noexcept {
  const FixedCamera c = fixed_camera_from_orbit(camera);
  const float t = std::tan(camera.fov_y * 0.5f);
  const auto d = sub_i32(render_to_world_units(point), c.origin);
  const std::int32_t depth_raw = dot_i32(c.back, d);
  if (depth_raw >= -557056) return std::nullopt;  // nearer than 34 world units
  const std::int32_t depth = -math::asr_i32(depth_raw, 14);
  const float h = static_cast<float>(std::max<std::uint32_t>(height, 1));
  const float scale = (h * 0.5f / t) / static_cast<float>(depth);
  const float cx = static_cast<float>(width / 2);
  const float cy = static_cast<float>(static_cast<std::int64_t>(height / 2) +
                                      math::saturate_i32(0.5f - static_cast<float>(height) *
                                                                    (camera.vertical_offset * 0.5f)));
  ScreenPoint p;
  p.x = cx + scale * static_cast<float>(math::asr_i32(dot_i32(c.right, d), 14));
  p.y = cy - scale * static_cast<float>(math::asr_i32(dot_i32(c.up, d), 14));
  p.width = width;
  p.height = height;
  p.scale_x = scale;
  p.scale_y = scale;
  return p;
}

Mat4 model_matrix_from_fixed_axes(const std::array<std::array<std::int16_t, 3>, 3>& axes, Vec3 translation) noexcept {
  const auto column = [](const std::array<std::int16_t, 3>& v) {
    return std::array<float, 3>{-static_cast<float>(v[0]) / 512.0f, static_cast<float>(v[2]) / 512.0f,
                                static_cast<float>(v[1]) / 512.0f};
  };
  const auto q = column(axes[1]);
  const auto r = column(axes[2]);
  const auto p = column(axes[0]);
  return {q[0], q[1], q[2], 0.0f, r[0], r[1], r[2], 0.0f, p[0], p[1], p[2], 0.0f,
          translation.x, translation.y, translation.z, 1.0f};
}

}  // namespace tamarack::view
