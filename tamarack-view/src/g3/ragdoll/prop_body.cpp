#include "tamarack/view/g3/ragdoll/prop_body.hpp"

#include <algorithm>
#include <cmath>

namespace tamarack::view {
namespace {

constexpr float kPropTwoPi = 6.2831855f;
constexpr float kSubstep = 0.004166667f;  // 1/240 s
constexpr float kMaxSpeed = 40.0f;
constexpr float kMaxSpin = 24.0f;

std::uint64_t mix(std::uint64_t k) noexcept {
  std::uint64_t z = k + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z;
}

bool finite_point(Vec3 v) noexcept { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Zero when not finite; scaled down to `limit` when longer.
Vec3 sanitized(Vec3 v, float limit) noexcept {
  if (!finite_point(v)) return {};
  const float d = dot(v, v);
  if (d > limit * limit) return v * (limit / std::sqrt(d));
  return v;
}

void put_to_sleep(PropBody& body) noexcept {
  body.asleep = true;
  body.velocity = {};
  body.angular_velocity = {};
}

}  // namespace

float splitmix_unit(std::uint64_t k) noexcept {
  return static_cast<float>(mix(k) >> 40) * 5.9604645e-8f;  // 2^-24
}

PropBody init_prop_body(Vec3 position, Vec3 velocity, Quat orientation, Vec3 angular_velocity, float radius,
                        float scale) noexcept {
  PropBody body;
  body.orientation = quat_normalize(orientation);
  body.position = position;
  body.velocity = sanitized(velocity, kMaxSpeed);
  body.angular_velocity = sanitized(angular_velocity, kMaxSpin);
  body.radius = std::clamp(radius, 0.04f, 0.35f);
  body.scale = std::isfinite(scale) && scale > 1e-4f ? scale : 1.0f;
  return body;
}

PropBody spawn_detached_prop(Vec3 position, Vec3 base_velocity, Quat orientation, float scale, std::uint32_t seed_a,
                             std::uint32_t seed_b, std::uint32_t index) noexcept {
  std::uint64_t s0 = mix((std::uint64_t{seed_a} * 0x9E3779B97F4A7C15ull) ^ seed_b);
  s0 ^= s0 >> 31;
  const auto draw = [&](std::uint64_t salt) {
    return splitmix_unit(s0 ^ ((std::uint64_t{index} ^ salt) * 0xBF58476D1CE4E5B9ull));
  };
  const float theta = kPropTwoPi * draw(0x11112222);
  const float r = 0.9f + 1.1f * draw(0x33334444);
  const float lift = 1.2f + 1.3f * draw(0x55556666);
  const Vec3 velocity{base_velocity.x + r * std::cos(theta), lift + std::max(base_velocity.y, 0.0f),
                      base_velocity.z + r * std::sin(theta)};
  const std::uint64_t k2 = (std::uint64_t{seed_a} << 32) | seed_b;
  const auto spin = [&](std::uint64_t salt) {
    return (2.0f * splitmix_unit(k2 ^ ((std::uint64_t{index} ^ salt) << 16)) - 1.0f) * 7.5f;
  };
  const Vec3 angular{spin(0x77771111), spin(0x88882222), spin(0x99993333)};
  return init_prop_body(position, velocity, orientation, angular, 0.1f, scale);
}

std::optional<Splash> step_prop_body(PropBody& body, const GroundProbe& probe, const PropPhysicsSettings& settings) {
  if (body.asleep) return std::nullopt;
  const float k_air = std::exp(-settings.air_drag / 240.0f);
  const float k_lin = std::exp(-settings.media_drag / 240.0f);
  const float k_ang = std::exp(-1.4f * settings.media_drag / 240.0f);
  const float g = settings.gravity * kSubstep;
  const float rho = 0.25f / std::max(body.radius, 0.06f);
  std::optional<Splash> splash;

  for (int step = 0; step < 4; ++step) {
    // Gravity, then water.
    const float vy0 = body.velocity.y;
    body.velocity.y -= g;
    const GroundSample here = probe(body.position.x, body.position.z);
    const bool in_media = here.in_media && here.media_height > here.ground_height && body.position.y <= here.media_height;
    if (in_media) {
      const float down = std::min(vy0, body.velocity.y);
      if ((body.media_checked || step > 0) && !body.in_media && !splash && down <= -0.75f) {
        splash = Splash{body.position.x, here.media_height, body.position.z, -down};
      }
      body.velocity.x *= k_lin;
      body.velocity.z *= k_lin;
      body.velocity.y = (body.velocity.y + settings.buoyancy * 0.65f * kSubstep) * k_lin;
      body.angular_velocity = body.angular_velocity * k_ang;
    }
    body.media_checked = true;
    body.in_media = in_media;

    // Air drag, motion, rotation.
    body.velocity = sanitized(body.velocity * k_air, kMaxSpeed);
    body.angular_velocity = sanitized(body.angular_velocity * 0.9966722f, kMaxSpin);
    body.position = body.position + body.velocity * kSubstep;
    const Vec3 w = body.angular_velocity;
    const Quat spin = quat_mul({w.x, w.y, w.z, 0.0f}, body.orientation);
    constexpr float kHalfStep = 0.0020833334f;
    body.orientation = quat_normalize({body.orientation.x + spin.x * kHalfStep, body.orientation.y + spin.y * kHalfStep,
                                       body.orientation.z + spin.z * kHalfStep, body.orientation.w + spin.w * kHalfStep});

    // Ground contact.
    const GroundSample ground = probe(body.position.x, body.position.z);
    Vec3 n = ground.normal;
    const float n2 = dot(n, n);
    if (!finite_point(n) || !(std::sqrt(n2) > 1e-6f) || n2 < 1e-6f) {
      n = {0, 1, 0};
    } else {
      n = unit_or_zero(n);
      if (n.y <= 0.0f) n = {0, 1, 0};
    }
    const float pen = body.radius - (body.position.y - ground.ground_height) * std::max(n.y, 0.35f);
    const float floor = ground.ground_height + 0.5f * body.radius;
    bool contact = false;
    if (pen > 0.0f) {
      body.position = body.position + n * pen;
      body.position.y = std::max(body.position.y, floor);
      contact = true;
    } else if (body.position.y < floor) {
      body.position.y = floor;
      contact = true;
    }
    if (contact) {
      body.landed = true;
      const float vn0 = dot(n, body.velocity);
      Vec3 vt = body.velocity - n * vn0;
      const float l = vec_length(vt);
      const float budget = std::max(-vn0, g) * body.friction;
      vt = budget < l ? vt * (1.0f - budget / l) : Vec3{};
      const float vn = vn0 < -settings.bounce_speed ? -body.restitution * vn0 : std::max(vn0, 0.0f);
      body.velocity = sanitized(vt + n * vn, kMaxSpeed);
      body.angular_velocity = body.angular_velocity * 0.9591895f;
      if (l <= 0.08f) {
        if (vec_length(body.angular_velocity) < 0.35f) body.angular_velocity = {};
      } else {
        body.angular_velocity = sanitized(
            body.angular_velocity + (cross(n, vt) * rho - body.angular_velocity) * 0.15f, kMaxSpin);
      }
    }
    body.spawn_clock += kSubstep;
    body.age += kSubstep;
  }

  if (vec_length(body.angular_velocity) < 0.35f && vec_length(body.velocity) < settings.rest_speed) {
    body.rest_time += 0.016666668f;
  } else {
    body.rest_time = 0.0f;
  }
  if (body.rest_time + 1e-4f >= settings.rest_time || body.age + 1e-4f >= settings.lifetime) put_to_sleep(body);
  return splash;
}

bool apply_blast_to_prop(PropBody& body, Vec3 centre, float radius, float strength, std::int32_t seed,
                         std::int32_t id) noexcept {
  if (!std::isfinite(radius) || !std::isfinite(strength) || !(radius > 1e-4f) || !(strength > 0.0f)) return false;
  const Vec3 away = body.position - centre;
  const float distance = vec_length(away);
  if (!(distance < radius)) return false;

  body.asleep = false;
  body.age = 0.0f;
  body.rest_time = 0.0f;
  const float falloff = std::clamp(1.0f - distance / radius, 0.0f, 1.0f);
  Vec3 d{0, 1, 0};
  if (distance > 1e-4f) {
    d = {away.x / distance, std::max(away.y / distance, 0.0f), away.z / distance};
    d = unit_or_zero(d);
  }
  const std::uint64_t k =
      (std::uint64_t{static_cast<std::uint32_t>(id)} << 32) | static_cast<std::uint32_t>(seed);
  const float m =
      std::min(strength, 24.0f) * falloff * (1.0f + 0.12f * (2.0f * splitmix_unit(k ^ 0x41230000ull) - 1.0f));
  body.velocity = sanitized(body.velocity + Vec3{d.x * m, d.y * m + 0.48f * m, d.z * m}, kMaxSpeed);
  const float a = std::min(std::max(1.4f * m, 2.0f), 16.0f);
  const Vec3 spin{2.0f * splitmix_unit(k ^ 0x51010000ull) - 1.0f, 2.0f * splitmix_unit(k ^ 0x51020000ull) - 1.0f,
                  2.0f * splitmix_unit(k ^ 0x51030000ull) - 1.0f};
  body.angular_velocity = sanitized(body.angular_velocity + a * spin, kMaxSpin);
  return true;
}

Mat4 prop_body_matrix(const PropBody& body) noexcept {
  Mat4 m = quat_pose_matrix(body.orientation, body.position);
  for (int i = 0; i < 12; ++i) {
    if (i % 4 != 3) m[static_cast<std::size_t>(i)] *= body.scale;
  }
  return m;
}

}  // namespace tamarack::view
