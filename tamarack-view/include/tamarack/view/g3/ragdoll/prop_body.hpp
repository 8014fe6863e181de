#pragma once
// A prop that comes loose from a dying third-game unit (a weapon, a shield) and tumbles: a small
// rigid body, a sphere for contacts, that falls, bounces, slides and rolls on the terrain, slows
// in water, is thrown again by blasts and finally sleeps. The client steps each awake body once
// per 1/60 s of game time and draws the prop's model with the body's matrix.
//
// Render units (y up), seconds and radians. Random draws are SplitMix64, so the same seeds always
// throw a prop the same way.

#include <cstdint>
#include <functional>
#include <optional>

#include "tamarack/view/g3/ragdoll/rig.hpp"
#include "tamarack/view/vec.hpp"

namespace tamarack::view {

struct PropBody {
  Quat orientation;
  Vec3 position;
  Vec3 velocity;          // units a second
  Vec3 angular_velocity;  // radians a second, world axes
  float radius = 0.1f;    // contact radius
  float scale = 1.0f;     // the model's scale
  float friction = 0.65f;
  float restitution = 0.3f;
  float spawn_clock = 0.0f;
  float age = 0.0f;  // seconds since creation or the last blast
  float rest_time = 0.0f;
  bool asleep = false;
  bool in_media = false;       // at the end of the last substep
  bool media_checked = false;  // the first substep has tested for media
  bool landed = false;

  friend bool operator==(const PropBody&, const PropBody&) = default;
};

struct PropPhysicsSettings {
  float gravity = 0.0f;     // units/s²
  float air_drag = 0.0f;    // 1/s
  float buoyancy = 0.0f;    // units/s²
  float media_drag = 0.0f;  // 1/s
  float bounce_speed = 0.0f;
  float rest_speed = 0.0f;
  float rest_time = 0.0f;  // s
  float lifetime = 0.0f;   // s
};

// What the ground probe tells of a point (x, z).
struct GroundSample {
  bool in_media = false;     // a liquid above the ground
  float media_height = 0.0f;  // read only when in_media
  float ground_height = 0.0f;
  Vec3 normal{0.0f, 1.0f, 0.0f};
};

using GroundProbe = std::function<GroundSample(float x, float z)>;

struct Splash {
  float x = 0.0f;
  float height = 0.0f;
  float z = 0.0f;
  float speed = 0.0f;

  friend bool operator==(const Splash&, const Splash&) = default;
};

// [0, 1) from the SplitMix64 mix of k: its top 24 bits.
float splitmix_unit(std::uint64_t k) noexcept;

PropBody init_prop_body(Vec3 position, Vec3 velocity, Quat orientation, Vec3 angular_velocity, float radius,
                        float scale) noexcept;
// A prop thrown off a body: a random push of 0.9-2.0 units/s sideways and 1.2-2.5 up, and a spin.
PropBody spawn_detached_prop(Vec3 position, Vec3 base_velocity, Quat orientation, float scale, std::uint32_t seed_a,
                             std::uint32_t seed_b, std::uint32_t index) noexcept;
// One 1/60 s step in four substeps; the first splash into water, if any.
std::optional<Splash> step_prop_body(PropBody& body, const GroundProbe& probe, const PropPhysicsSettings& settings);
// True when the blast reached the body (which wakes).
bool apply_blast_to_prop(PropBody& body, Vec3 centre, float radius, float strength, std::int32_t seed,
                         std::int32_t id) noexcept;
Mat4 prop_body_matrix(const PropBody& body) noexcept;

}  // namespace tamarack::view
