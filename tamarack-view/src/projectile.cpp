#include "tamarack/view/projectile.hpp"

#include <cmath>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::view {
namespace {

std::int16_t pack_component(float value) {
  const float scaled = value * 16384.0f;
  if (scaled != scaled) return -32768;
  const float r = std::round(scaled);
  if (r >= 32767.0f) return 32767;
  if (r <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(r);
}

std::int32_t row_dot(const std::array<std::int16_t, 3>& row, std::int32_t x, std::int32_t y, std::int32_t z) {
  return math::wrap_dot3_i32(row[0], row[1], row[2], x, y, z);
}

// (e × scale) >> 8 for an extent e in world units and a scale in 1/256.
std::int32_t scaled(std::int32_t e, std::int32_t scale) { return math::asr_i32(math::wrap_mul_i32(e, scale), 8); }

std::array<std::int32_t, 2> across_axes(std::array<std::int16_t, 4> e, std::int32_t scale, bool mirrored) {
  if (mirrored) return {scaled(-std::int32_t{e[3]}, scale), scaled(-std::int32_t{e[0]}, scale)};
  return {scaled(e[0], scale), scaled(e[3], scale)};
}

}  // namespace

ViewBasis pack_view_basis(Vec3 right, Vec3 up, Vec3 forward) noexcept {
  ViewBasis b;
  b.rows[0] = {pack_component(-right.x), pack_component(right.z), pack_component(right.y)};
  b.rows[1] = {pack_component(-up.x), pack_component(up.z), pack_component(up.y)};
  b.rows[2] = {pack_component(forward.x), pack_component(-forward.z), pack_component(-forward.y)};
  return b;
}

ProjectedDirection project_direction(const ViewBasis& basis, std::array<std::int16_t, 3> v, bool mirrored) noexcept {
  const std::int32_t vz = v[2];
  const std::int32_t a = math::asr_i32(row_dot(basis.rows[0], v[0], v[1], vz), 14);
  const std::int32_t b = math::asr_i32(row_dot(basis.rows[1], v[0], v[1], mirrored ? -vz : vz), 14);
  const std::int32_t c = math::asr_i32(row_dot(basis.rows[2], v[0], v[1], vz), 14);
  const auto square = [](std::int32_t x) { return static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(x); };
  const std::uint32_t n = square(a) + square(b) + square(c);
  if (n == 0) return {};
  // The square root rounded to nearest.
  auto root = static_cast<std::uint32_t>(math::isqrt_u64(n));
  if (n - root * root > root) ++root;
  const auto length = static_cast<std::int32_t>(root);
  return {math::trunc_div_i32(math::wrap_shl_i32(a, 16), length), math::trunc_div_i32(math::wrap_shl_i32(b, 16), length),
          math::trunc_div_i32(math::wrap_shl_i32(c, 16), length), length};
}

ProjectileAxes projectile_sprite_axes(const ViewBasis& basis, std::array<std::int16_t, 3> direction,
                                      std::array<std::int16_t, 4> extents, std::int32_t scale, bool mirrored) noexcept {
  const ProjectedDirection p = project_direction(basis, direction, mirrored);
  ProjectileAxes axes;
  axes.along = {scaled(extents[1], scale), scaled(extents[2], scale)};
  axes.across = across_axes(extents, scale, mirrored);
  axes.direction = {p.x, p.y, p.z};
  return axes;
}

ProjectileAxes projectile_trail_axes(const ViewBasis& basis, std::array<std::int16_t, 3> direction,
                                     std::array<std::int16_t, 4> extents, std::int32_t scale,
                                     std::int32_t extra_length, bool mirrored) noexcept {
  const ProjectedDirection p = project_direction(basis, direction, mirrored);
  ProjectileAxes axes;
  axes.along = {0, math::wrap_add_i32(p.length, extra_length)};
  axes.across = across_axes(extents, scale, mirrored);
  axes.direction = {p.x, p.y, p.z};
  return axes;
}

BillboardInstance apply_projectile_axes(const ProjectileAxes& axes, BillboardInstance& instance, bool reflected) noexcept {
  namespace flag = billboard_flag;
  instance.flags &= ~(flag::velocity_quad | flag::screen_aligned);
  instance.flags |= flag::velocity_quad;
  if (reflected) instance.flags |= flag::reflection;
  instance.size = {static_cast<float>(axes.along[0]) / 512.0f, static_cast<float>(axes.along[1]) / 512.0f};
  instance.anchor = {static_cast<float>(axes.across[0]) / 512.0f, static_cast<float>(axes.across[1]) / 512.0f};
  instance.media = {static_cast<float>(axes.direction[0]) / 65536.0f, static_cast<float>(axes.direction[1]) / 65536.0f,
                    static_cast<float>(axes.direction[2]) / 65536.0f, 0.0f};
  return instance;
}

std::optional<std::int32_t> byte_ratio(std::int8_t numerator, std::int8_t denominator) noexcept {
  if (denominator == 0) return std::nullopt;
  const std::int32_t q = (std::int32_t{numerator} * 65536) / std::int32_t{denominator};
  return q > 65535 ? 65535 : q;
}

}  // namespace tamarack::view
