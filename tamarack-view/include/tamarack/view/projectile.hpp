#pragma once
// The integer camera basis that sprite code packs into nine i16, and the screen-space axes of
// projectile sprites (velocity-aligned quads) built from it. Products are 32-bit wrapping and
// right shifts arithmetic, as the engines computed them.

#include <array>
#include <cstdint>
#include <optional>

#include "tamarack/view/billboard.hpp"
#include "tamarack/view/vec.hpp"

namespace tamarack::view {

// Three rows of unit vectors in world axes × 16384: right, up, backward.
struct ViewBasis {
  std::array<std::array<std::int16_t, 3>, 3> rows{};
  friend bool operator==(const ViewBasis&, const ViewBasis&) = default;
};

// A unit vector in 1/65536 (x screen right, y screen up, z backward) and the projected length.
struct ProjectedDirection {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int32_t length = 0;
  friend bool operator==(const ProjectedDirection&, const ProjectedDirection&) = default;
};

struct ProjectileAxes {
  std::array<std::int32_t, 2> along{};   // start and end along the motion, world units
  std::array<std::int32_t, 2> across{};  // extent on either side of the motion line
  std::array<std::int32_t, 3> direction{};
  friend bool operator==(const ProjectileAxes&, const ProjectileAxes&) = default;
};

// From the orbit camera's right, up and forward unit vectors in render axes; each entry is
// round(component × 16384) clamped to the i16 range (NaN gives -32768).
ViewBasis pack_view_basis(Vec3 right, Vec3 up, Vec3 forward) noexcept;
// A world vector projected on the basis; `mirrored` negates z for the up row only.
ProjectedDirection project_direction(const ViewBasis& basis, std::array<std::int16_t, 3> vector, bool mirrored) noexcept;
// extents: across low, along start, along end, across high; scale in 1/256.
ProjectileAxes projectile_sprite_axes(const ViewBasis& basis, std::array<std::int16_t, 3> direction,
                                      std::array<std::int16_t, 4> extents, std::int32_t scale, bool mirrored) noexcept;
// As projectile_sprite_axes, but the quad runs back along the whole projected path.
ProjectileAxes projectile_trail_axes(const ViewBasis& basis, std::array<std::int16_t, 3> direction,
                                     std::array<std::int16_t, 4> extents, std::int32_t scale,
                                     std::int32_t extra_length, bool mirrored) noexcept;
// Makes the instance a velocity-aligned quad with these axes (changed in place, a copy returned).
BillboardInstance apply_projectile_axes(const ProjectileAxes& axes, BillboardInstance& instance, bool reflected) noexcept;
// (numerator × 65536) / denominator capped above at 65535; absent for a zero denominator.
std::optional<std::int32_t> byte_ratio(std::int8_t numerator, std::int8_t denominator) noexcept;

}  // namespace tamarack::view
