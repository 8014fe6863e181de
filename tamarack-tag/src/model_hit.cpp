#include "tamarack/tag/model_hit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::tag {

using math::asr_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_neg_i32;
using math::wrap_shl_i32;
using math::wrap_sub_i32;

namespace {

constexpr std::int32_t kNoParameter = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinI32 = std::numeric_limits<std::int32_t>::min();
// A world normal whose z reaches this is flat enough that a push does not move the point.
constexpr std::int32_t kSteepNormalZ = 16184;

constexpr std::int16_t low16(std::int32_t v) noexcept { return static_cast<std::int16_t>(v); }

constexpr std::int32_t dot3(std::int32_t ax, std::int32_t ay, std::int32_t az, std::int32_t bx, std::int32_t by,
                            std::int32_t bz) noexcept {
  return wrap_add_i32(wrap_add_i32(wrap_mul_i32(ax, bx), wrap_mul_i32(ay, by)), wrap_mul_i32(az, bz));
}

bool is_identity(const Basis& m) noexcept { return m[0] == 512 && m[4] == 512 && m[8] == 512; }

// M^T v >> 9, in 32 bits; the identity gives v unchanged.
Point32 transpose_apply(const Basis& m, const Point32& v) noexcept {
  if (is_identity(m)) return v;
  Point32 out{};
  for (std::size_t k = 0; k < 3; ++k) out[k] = asr_i32(dot3(m[k], m[k + 3], m[k + 6], v[0], v[1], v[2]), 9);
  return out;
}

Point32 widen(const Point16& p) noexcept { return {p[0], p[1], p[2]}; }

Point32 difference(const Point16& to, const Point16& from) noexcept {
  return {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
}

Point16 low16(const Point32& v) noexcept { return {low16(v[0]), low16(v[1]), low16(v[2])}; }

// origin + v with each component of v sign-extended from its low 16 bits.
Point32 offset_by_low16(const Point32& origin, const Point32& v) noexcept {
  Point32 out{};
  for (std::size_t k = 0; k < 3; ++k) out[k] = wrap_add_i32(origin[k], low16(v[k]));
  return out;
}

// (cos, sin) of a 16-bit angle in 2.14, with the exact values at the quarter turns.
struct CosSin {
  std::int16_t c;
  std::int16_t s;
};

std::int16_t scaled_2_14(double v) noexcept {
  const double scaled = v * 16384.0;
  if (std::isnan(scaled)) return 0;
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  const double clamped = std::clamp(scaled, kMin, kMax);
  return low16(static_cast<std::int32_t>(clamped));
}

CosSin angle_cos_sin(std::uint16_t angle) noexcept {
  constexpr float kTwoPi = static_cast<float>(2.0 * std::numbers::pi);
  constexpr float kHalfPi = static_cast<float>(std::numbers::pi / 2.0);
  constexpr float kPi = static_cast<float>(std::numbers::pi);
  constexpr float kThreeHalfPi = static_cast<float>(3.0 * std::numbers::pi / 2.0);
  constexpr float kNear = 1.0f / 65536.0f;
  const float theta = static_cast<float>(angle) * kTwoPi / 65536.0f;
  if (theta < kNear) return {16384, 0};
  if (std::fabs(theta - kHalfPi) < kNear) return {0, 16384};
  if (std::fabs(theta - kPi) < kNear) return {-16384, 0};
  if (std::fabs(theta - kThreeHalfPi) < kNear) return {0, -16384};
  const double wide = theta;
  return {scaled_2_14(std::cos(wide)), scaled_2_14(std::sin(wide))};
}

// (-(x * y)) >> 14 in 16 bits.
std::int16_t neg_product_2_14(std::int32_t x, std::int32_t y) noexcept {
  return low16(asr_i32(wrap_neg_i32(wrap_mul_i32(x, y)), 14));
}

// (a * b - c * d) >> 14 in 16 bits.
std::int16_t cross_term_2_14(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept {
  return low16(asr_i32(wrap_sub_i32(wrap_mul_i32(a, b), wrap_mul_i32(c, d)), 14));
}

// A slab plane's parameter: (distance << 16) / divisor, distances beyond +-32768 scaled down by
// 256 first (divisor too), with the two division cases the probes rely on.
std::int32_t plane_parameter(std::int32_t distance, std::int32_t divisor) noexcept {
  if (distance < -32768 || distance > 32768) {
    distance /= 256;
    divisor /= 256;
  }
  if (divisor == 0) return kNoParameter;
  const std::int32_t dividend = wrap_shl_i32(distance, 16);
  if (dividend == kMinI32 && divisor == -1) return kMinI32;
  return dividend / divisor;
}

// The [f, e] interval of the slab test.
struct SlabInterval {
  std::int32_t f = 0;
  std::int32_t e = 0x10000;

  bool enter(std::int32_t p) noexcept {
    if (p > e) return false;
    f = std::max(f, p);
    return true;
  }
  bool leave(std::int32_t p) noexcept {
    if (p < f) return false;
    e = std::min(e, p);
    return true;
  }
};

Point16 corner_of(const ModelHitMesh& mesh, std::uint16_t index) noexcept {
  return index < mesh.vertices.size() ? mesh.vertices[index] : Point16{};
}

// n . ((r x e) >> shift) for one edge, in the mode's width.
std::int32_t edge_side(std::int32_t mode, const Point16& point, const Point16& begin, const Point16& end,
                       const Point16& normal) noexcept {
  Point32 e = difference(end, begin);
  Point32 r = difference(point, begin);
  unsigned shift = 14;
  if (mode != 0) {
    e = widen(low16(e));
    r = widen(low16(r));
    shift = 9;
  }
  Point32 c{asr_i32(wrap_sub_i32(wrap_mul_i32(r[1], e[2]), wrap_mul_i32(r[2], e[1])), shift),
            asr_i32(wrap_sub_i32(wrap_mul_i32(r[2], e[0]), wrap_mul_i32(r[0], e[2])), shift),
            asr_i32(wrap_sub_i32(wrap_mul_i32(r[0], e[1]), wrap_mul_i32(r[1], e[0])), shift)};
  if (mode != 0) c = widen(low16(c));
  return dot3(normal[0], normal[1], normal[2], c[0], c[1], c[2]);
}

// start + ((t * v) >> 9) per component in 16-bit lanes.
Point16 point_along(const Point16& start, const Point32& v, std::int32_t t) noexcept {
  Point16 out{};
  for (std::size_t k = 0; k < 3; ++k) out[k] = low16(wrap_add_i32(start[k], asr_i32(wrap_mul_i32(t, v[k]), 9)));
  return out;
}

const HitTriangle& triangle_at(const ModelHitMesh& mesh, std::size_t index) noexcept {
  if (index >= mesh.triangles.size()) common::broken_invariant("model hit triangle index past the mesh");
  return mesh.triangles[index];
}

bool pushes(std::int32_t push, const Point16& world_normal) noexcept {
  return push != 0 && world_normal[2] < kSteepNormalZ;
}

std::int32_t push_term(std::int32_t push, std::int16_t normal) noexcept {
  return asr_i32(wrap_mul_i32(push, normal), 14);
}

}  // namespace

ModelHitMesh model_hit_mesh(const Geometry& geometry) {
  ModelHitMesh mesh;
  mesh.vertices = geometry.vertices;
  mesh.triangles.reserve(geometry.polygons.size());
  for (const GeometryPolygon& polygon : geometry.polygons) {
    mesh.triangles.push_back(HitTriangle{polygon.plane_offset, polygon.flags, polygon.normal,
                                         {polygon.corner_vertex(0), polygon.corner_vertex(1), polygon.corner_vertex(2)}});
  }
  mesh.corner_a = geometry.corner_a;
  mesh.corner_b = geometry.corner_b;
  mesh.pivot = geometry.pivot;
  return mesh;
}

Basis facing_matrix(std::uint16_t a, std::uint16_t b) {
  const auto [ca, sa] = angle_cos_sin(a);
  const auto [cb, sb] = angle_cos_sin(b);
  return {sa,
          neg_product_2_14(ca, sb),
          neg_product_2_14(ca, cb),
          low16(wrap_neg_i32(ca)),
          neg_product_2_14(sa, sb),
          neg_product_2_14(sa, cb),
          0,
          cb,
          low16(wrap_neg_i32(sb))};
}

Basis facing_basis(std::uint16_t a, std::uint16_t b) {
  Basis r = facing_matrix(a, b);
  const Basis m = r;
  r[1] = cross_term_2_14(m[5], m[6], m[8], m[3]);
  r[4] = cross_term_2_14(m[8], m[0], m[6], m[2]);
  r[7] = cross_term_2_14(m[2], m[3], m[5], m[0]);
  for (auto& v : r) v = low16(asr_i32(v, 5));
  return r;
}

Basis basis_from_axes(const Point16& u, const Point16& w) {
  return {u[0], cross_term_2_14(w[1], u[2], u[1], w[2]), w[0],
          u[1], cross_term_2_14(w[2], u[0], u[2], w[0]), w[1],
          u[2], cross_term_2_14(u[1], w[0], w[1], u[0]), w[2]};
}

ModelHitBox model_hit_oriented_box(const Point32& origin, std::uint16_t a, std::uint16_t b, const ModelHitMesh& mesh) {
  ModelHitBox box;
  box.origin = origin;
  box.basis = facing_basis(a, b);
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t col = 0; col < 3; ++col) box.basis_t[row * 3 + col] = box.basis[col * 3 + row];
  }
  box.corner_a = offset_by_low16(origin, transpose_apply(box.basis, difference(mesh.corner_a, mesh.pivot)));
  box.corner_b = offset_by_low16(origin, transpose_apply(box.basis, difference(mesh.corner_b, mesh.pivot)));
  return box;
}

Point16 model_hit_world_to_local(const Point32& origin, const Point16& pivot, const Point32& point, const Basis& r) {
  const Point32 rotated = transpose_apply(
      r, {wrap_sub_i32(point[0], origin[0]), wrap_sub_i32(point[1], origin[1]), wrap_sub_i32(point[2], origin[2])});
  return {low16(wrap_add_i32(pivot[0], rotated[0])), low16(wrap_add_i32(pivot[1], rotated[1])),
          low16(wrap_add_i32(pivot[2], rotated[2]))};
}

Point32 model_hit_local_to_world(const Point32& origin, const Point16& p, const Point16& q, const Basis& r) {
  return offset_by_low16(origin, transpose_apply(r, difference(q, p)));
}

bool segment_box_overlap(const ModelHitBox& box, const Point32& start, const Point32& end) {
  SlabInterval interval;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int32_t lo = std::min(box.corner_a[k], box.corner_b[k]);
    const std::int32_t hi = std::max(box.corner_a[k], box.corner_b[k]);
    const std::int32_t s = start[k];
    const std::int32_t d = low16(wrap_sub_i32(end[k], s));
    const std::int32_t below = wrap_sub_i32(lo, s);
    const std::int32_t above = wrap_sub_i32(s, hi);
    if (d == 0) {
      if (below > 0 || above > 0) return false;
      continue;
    }
    const std::int32_t low_plane = plane_parameter(below, d);
    const std::int32_t high_plane = plane_parameter(above, -d);
    const bool ok = d > 0 ? interval.enter(low_plane) && interval.leave(high_plane)
                          : interval.leave(low_plane) && interval.enter(high_plane);
    if (!ok) return false;
  }
  return true;
}

PlaneCrossing triangle_plane_crossing(const HitTriangle& triangle, const Point16& start, const Point16& end,
                                      const Point32& direction) {
  const Point16& n = triangle.normal;
  const std::int32_t g = wrap_add_i32(dot3(n[0], n[1], n[2], start[0], start[1], start[2]), triangle.plane_offset);
  const std::int32_t h = wrap_add_i32(dot3(n[0], n[1], n[2], end[0], end[1], end[2]), triangle.plane_offset);
  const bool one_zero = (g == 0) != (h == 0);
  const bool opposite = (g < 0 && h > 0) || (g > 0 && h < 0);
  if (!one_zero && !opposite) return {};
  std::int32_t k = dot3(n[0], n[1], n[2], direction[0], direction[1], direction[2]);
  if (k == 0) return {};
  std::int32_t distance = wrap_neg_i32(g);
  // Far from the plane, both terms lose 8 bits so that the product below stays meaningful.
  if (std::abs(std::int64_t{g}) > 0x400000) {
    k /= 256;
    distance /= 256;
    if (k == 0) return {};
  }
  const std::int32_t scaled = wrap_mul_i32(distance, 512);
  if (scaled == kMinI32 && k == -1) return {false, kMinI32};
  const std::int32_t t = scaled / k;
  return {static_cast<std::uint32_t>(t) <= 512u, t};
}

bool point_in_hit_triangle(std::int32_t mode, const Point16& point, const HitTriangle& triangle,
                           const ModelHitMesh& mesh) {
  const Point16 a = corner_of(mesh, triangle.vertices[0]);
  const Point16 b = corner_of(mesh, triangle.vertices[1]);
  const Point16 c = corner_of(mesh, triangle.vertices[2]);
  return edge_side(mode, point, a, b, triangle.normal) >= 0 && edge_side(mode, point, b, c, triangle.normal) >= 0 &&
         edge_side(mode, point, c, a, triangle.normal) >= 0;
}

NearestTriangle model_hit_nearest_triangle(const ModelHitMesh& mesh, const Point16& start, const Point16& end,
                                           std::int32_t mode, std::int32_t& best_t) {
  NearestTriangle best;
  const Point32 v = difference(end, start);
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    const HitTriangle& triangle = mesh.triangles[i];
    if ((triangle.flags & kPolygonPassThrough) != 0) continue;
    const PlaneCrossing crossing = triangle_plane_crossing(triangle, start, end, v);
    // Strictly below: a later triangle at the same t never replaces an earlier one.
    if (!crossing.crossed || crossing.t >= best_t) continue;
    const Point16 hit = point_along(start, v, crossing.t);
    if (!point_in_hit_triangle(mode, hit, triangle, mesh)) continue;
    best_t = crossing.t;
    best = {true, i, hit};
  }
  return best;
}

std::optional<ModelHit> model_hit_probe(const ModelHitBox& box, const ModelHitMesh& mesh, const Point32& start,
                                        const Point32& end, std::int32_t mode, std::int32_t push) {
  if (!segment_box_overlap(box, start, end)) return std::nullopt;
  const Point16 local_start = model_hit_world_to_local(box.origin, mesh.pivot, start, box.basis_t);
  const Point16 local_end = model_hit_world_to_local(box.origin, mesh.pivot, end, box.basis_t);
  std::int32_t best_t = kNoParameter;
  const NearestTriangle nearest = model_hit_nearest_triangle(mesh, local_start, local_end, mode, best_t);
  if (!nearest.found) return std::nullopt;
  const HitTriangle& triangle = triangle_at(mesh, nearest.triangle);
  const Point16 world_normal = low16(transpose_apply(box.basis, widen(triangle.normal)));
  Point16 local = nearest.point;
  if (pushes(push, world_normal)) {
    for (std::size_t k = 0; k < 3; ++k) local[k] = low16(wrap_add_i32(local[k], push_term(push, triangle.normal[k])));
  }
  const Point32 world = offset_by_low16(box.origin, transpose_apply(box.basis, difference(local, mesh.pivot)));
  return ModelHit{nearest.triangle, world, world_normal};
}

std::int16_t model_hit_height_at(const ModelHitBox& box, const ModelHitMesh& mesh, std::int32_t x, std::int32_t y,
                                 std::int32_t mode) {
  const auto hit = model_hit_probe(box, mesh, {x, y, 4096}, {x, y, -4096}, mode, 0);
  return hit ? low16(hit->point[2]) : kModelHitNoHeight;
}

ModelHit model_hit_refine_contact(const ModelHitBox& box, const ModelHitMesh& mesh, const PreviousHit& previous,
                                  const Point32& start, const Point32& end, std::int32_t push) {
  const HitTriangle& triangle = triangle_at(mesh, previous.triangle);
  Point32 result = end;
  const Point32 span{wrap_sub_i32(end[0], start[0]), wrap_sub_i32(end[1], start[1]), wrap_sub_i32(end[2], start[2])};
  std::int32_t lo = 0;
  std::int32_t hi = std::min(previous.t, 511) + 1;
  while (lo < hi) {
    const std::int32_t mid = (lo + hi) >> 1;
    Point32 candidate{};
    for (std::size_t k = 0; k < 3; ++k) candidate[k] = wrap_add_i32(start[k], asr_i32(wrap_mul_i32(span[k], mid), 9));
    if (mid == 0) {
      lo = 1;
      result = candidate;
      continue;
    }
    const Point16 local = model_hit_world_to_local(box.origin, mesh.pivot, candidate, box.basis_t);
    const PlaneCrossing crossing =
        triangle_plane_crossing(triangle, previous.point, local, difference(local, previous.point));
    if (!crossing.crossed) {
      lo = mid + 1;
      result = candidate;
      continue;
    }
    if (mid <= lo) break;
    hi = mid;
  }
  const Point16 world_normal = low16(transpose_apply(box.basis, widen(triangle.normal)));
  if (pushes(push, world_normal)) {
    for (std::size_t k = 0; k < 3; ++k) result[k] = wrap_add_i32(result[k], push_term(push, world_normal[k]));
  }
  return {previous.triangle, result, world_normal};
}

}  // namespace tamarack::tag
