#pragma once
// Geometry the combat, look and attack code ask of the world: the centre and extent of a set of
// monsters, a projectile's launch solution, and the fixed-point inverse of a model orientation.

#include <array>
#include <cstdint>
#include <span>

#include "tamarack/math/engine.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct EngineWorld;

// The length of (dx, dy) rounded to the nearest integer.
using math::rounded_root;
std::int32_t rounded_distance(std::int32_t dx, std::int32_t dy);

// A world coordinate held inside a map of `cells` cells of 512 units: 0 .. cells × 512 - 1.
std::int32_t clamp_to_map(std::int32_t value, std::int32_t cells) noexcept;

struct CentreAndExtent {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t extent = 0;

  friend bool operator==(const CentreAndExtent&, const CentreAndExtent&) = default;
};

// Mean position of the listed monsters and the largest distance along x or y from it to one of
// them; an empty list gives (-1, -1, -2147483647).
CentreAndExtent monsters_centre_and_extent(const EngineWorld& engine, std::span<const std::uint64_t> monsters);

inline constexpr std::uint16_t kLaunchDrop = 0;      // dropped onto a target well below
inline constexpr std::uint16_t kLaunchArc = 1;       // an arc with its flight time and speed
inline constexpr std::uint16_t kLaunchNone = 2;      // no arc within the speed limits
inline constexpr std::uint16_t kLaunchInstant = 3;   // the flight would take no time

// Bits 0-15 the kind; bits 16-31 half the elevation angle (the target's x for a drop); for an
// arc, bits 32-47 the flight time and 48-63 the speed. Gravity, a and b are 16-bit values. A
// target that would need a negative squared flight time has no arc (kind 2).
std::uint64_t launch_solution(const WorldPoint& launcher, const WorldPoint& second, const WorldPoint& target,
                              std::uint32_t flags, std::int16_t a, std::int16_t b, std::int16_t gravity);

// Row-major 3 × 3, 512 = 1.0.
using Orientation = std::array<std::int16_t, 9>;

// The adjugate over the determinant in 1/512 units, every product divided by 512 before it is
// added and each cofactor and the determinant kept to 16 bits; a zero determinant gives zeros.
Orientation fixed_point_inverse(const Orientation& m);

// The model's orientation and inverse rebuilt from its turn words and scale (the inverse is the
// transpose at scale 512); marks the terrain changed. "no record of model {}" (248).
EngineResult<void> apply_model_orientation(EngineWorld& engine, std::int16_t model_id);

}  // namespace tamarack::sim
