#pragma once
// Hit shapes of solid models (buildings, walls, bridges) and the probes that units, projectiles
// and the pointer run against them: placing a model's hit mesh in the world as an oriented box,
// converting points between world and model frames, the nearest triangle a segment meets, the
// ground height on a model and the last free point before a contact.
//
// The base game's simulation runs these in lock-step on every machine, so every step is integer
// arithmetic with 32-bit wrapping products, arithmetic shifts and truncating divisions, each in a
// fixed order; nothing here allocates.
//
// Conventions: angles are 16-bit (0x10000 a full turn); facing matrices hold 2.14 values
// (16384 = 1.0) and placement bases 2.9 values (512 = 1.0). A matrix is nine values in row
// order, and "M^T v" is (M0 x + M3 y + M6 z, M1 x + M4 y + M7 z, M2 x + M5 y + M8 z) >> 9. A 2.9
// matrix with 512 on its whole diagonal counts as the identity and is not multiplied.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/tag/geometry.hpp"

namespace tamarack::tag {

// World points and 32-bit vectors.
using Point32 = std::array<std::int32_t, 3>;
// Nine 16-bit values in row order.
using Basis = std::array<std::int16_t, 9>;

struct HitTriangle {
  std::int32_t plane_offset = 0;
  std::uint16_t flags = 0;  // kPolygonPassThrough: probes pass through
  Point16 normal{};         // 2.14
  std::array<std::uint16_t, 3> vertices{};

  friend bool operator==(const HitTriangle&, const HitTriangle&) = default;
};

// A model's triangles in its own frame, with its hit-box corners and pivot. The simulation keeps
// exactly this copy of each model's geometry.
struct ModelHitMesh {
  std::vector<Point16> vertices;
  std::vector<HitTriangle> triangles;
  Point16 corner_a{};
  Point16 corner_b{};
  Point16 pivot{};

  friend bool operator==(const ModelHitMesh&, const ModelHitMesh&) = default;
};

using SimPolygon = HitTriangle;
using SimGeometry = ModelHitMesh;

// One triangle per polygon (its first three corners), the vertices as they are.
ModelHitMesh model_hit_mesh(const Geometry& geometry);
// The simulation's compact copy of a geometry: the hit mesh.
inline SimGeometry geometry_for_simulation(const Geometry& geometry) { return model_hit_mesh(geometry); }

struct ModelHitBox {
  Point32 corner_a{};  // world
  Point32 corner_b{};
  Point32 origin{};    // the model's world position
  Basis basis{};       // 2.9
  Basis basis_t{};     // its transpose

  friend bool operator==(const ModelHitBox&, const ModelHitBox&) = default;
};

// The 2.14 orientation of a facing: `a` turns about the vertical axis, `b` tilts.
Basis facing_matrix(std::uint16_t a, std::uint16_t b);
// The 2.9 placement basis of a facing (middle column rebuilt as a cross product).
Basis facing_basis(std::uint16_t a, std::uint16_t b);
// Columns u, (w x u) >> 14 and w.
Basis basis_from_axes(const Point16& u, const Point16& w);

ModelHitBox model_hit_oriented_box(const Point32& origin, std::uint16_t a, std::uint16_t b, const ModelHitMesh& mesh);

// pivot + R^T (point - origin) in 16-bit lanes; R is the box's basis_t.
Point16 model_hit_world_to_local(const Point32& origin, const Point16& pivot, const Point32& point, const Basis& r);
// origin + R^T (q - p), each rotated component sign-extended from 16 bits; R is the box's basis.
Point32 model_hit_local_to_world(const Point32& origin, const Point16& p, const Point16& q, const Basis& r);

// Slab test of the segment against the box, in 16.16 parameter space.
bool segment_box_overlap(const ModelHitBox& box, const Point32& start, const Point32& end);

struct PlaneCrossing {
  bool crossed = false;
  std::int32_t t = 0;  // in 1/512 of the segment

  friend bool operator==(const PlaneCrossing&, const PlaneCrossing&) = default;
};

// Where the segment from `start` to `end` (direction = end - start, per component) crosses the
// triangle's plane.
PlaneCrossing triangle_plane_crossing(const HitTriangle& triangle, const Point16& start, const Point16& end,
                                      const Point32& direction);

// Edge tests against the triangle's normal; mode 0 works in 32 bits at 2.14, any other mode in
// 16 bits at 2.9. A vertex index past the list reads as (0, 0, 0).
bool point_in_hit_triangle(std::int32_t mode, const Point16& point, const HitTriangle& triangle,
                           const ModelHitMesh& mesh);

struct NearestTriangle {
  bool found = false;
  std::size_t triangle = 0;
  Point16 point{};  // model frame

  friend bool operator==(const NearestTriangle&, const NearestTriangle&) = default;
};

// The first triangle (in list order) crossed at the smallest t below `best_t`, which is lowered
// to the winner's t.
NearestTriangle model_hit_nearest_triangle(const ModelHitMesh& mesh, const Point16& start, const Point16& end,
                                           std::int32_t mode, std::int32_t& best_t);

struct ModelHit {
  std::size_t triangle = 0;
  Point32 point{};   // world
  Point16 normal{};  // world, 2.14

  friend bool operator==(const ModelHit&, const ModelHit&) = default;
};

// The nearest triangle a world segment meets; a non-zero `push` moves the hit point off steep
// triangles along their normal.
std::optional<ModelHit> model_hit_probe(const ModelHitBox& box, const ModelHitMesh& mesh, const Point32& start,
                                        const Point32& end, std::int32_t mode, std::int32_t push);

inline constexpr std::int16_t kModelHitNoHeight = -4096;  // 0xF000

// The model's height under (x, y), or kModelHitNoHeight.
std::int16_t model_hit_height_at(const ModelHitBox& box, const ModelHitMesh& mesh, std::int32_t x, std::int32_t y,
                                 std::int32_t mode);

// A hit found earlier: its triangle, its t and its model-frame point.
struct PreviousHit {
  std::size_t triangle = 0;
  std::int32_t t = 0;
  Point16 point{};
};

// Bisects the segment for the last point before it crosses the previous hit's triangle.
ModelHit model_hit_refine_contact(const ModelHitBox& box, const ModelHitMesh& mesh, const PreviousHit& previous,
                                  const Point32& start, const Point32& end, std::int32_t push);

}  // namespace tamarack::tag
