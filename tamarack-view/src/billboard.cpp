#include "tamarack/view/billboard.hpp"

#include <algorithm>
#include <cmath>

#include "tamarack/math/float_convert.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::view {
namespace {

struct Rgb {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
};

Rgb shade_colour(const SpriteShade& s) {
  constexpr float kUnit = 1.0f / 65535.0f;
  return {static_cast<float>(s.red) * kUnit, static_cast<float>(s.green) * kUnit, static_cast<float>(s.blue) * kUnit};
}

float shade_intensity(const SpriteShade& s) { return static_cast<float>(s.intensity) / 256.0f; }

float luma(const Rgb& c) { return 0.4f * c.r + 0.6f * c.g + 0.2f * c.b; }

std::uint64_t to_byte(float value) {
  const std::int32_t v = math::saturate_i32(value * 255.0f);
  return static_cast<std::uint64_t>(std::clamp(v, 0, 255));
}

}  // namespace

const std::array<SpriteShade, 8>& sprite_shade_styles() noexcept {
  static constexpr std::array<SpriteShade, 8> kStyles = {{
      {0, 0, 0, 0, 65535, 0},
      {47840, 51772, 48495, 0, 0, 224},
      {41942, 19005, 48495, 0, 0, 192},
      {0, 0, 32768, 0, 1, 128},
      {16962, 14906, 13107, 0, 0, 192},
      {47840, 51772, 48495, 0, 2, 224},
      {41942, 19005, 48495, 0, 2, 192},
      {0, 0, 0, 0, 3, 0},
  }};
  return kStyles;
}

std::uint64_t sprite_tint_colours(const SpriteShade& shade, std::int16_t fraction, std::uint64_t colour,
                                  const SpriteShade& light) noexcept {
  const bool own = shade.kind == 0 || shade.kind == 2;
  const bool lit = shade.kind == 1 || shade.kind == 2;
  const Rgb S = own ? shade_colour(shade) : Rgb{};
  const float Sd = own ? shade_intensity(shade) : 0.0f;
  const SpriteShade* light_source = shade.kind == 1 ? &shade : shade.kind == 2 ? &light : nullptr;
  const Rgb L = light_source ? shade_colour(*light_source) : Rgb{};
  const float Lg = light_source ? shade_intensity(*light_source) : 0.0f;
  const float e = lit ? luma(L) : 0.0f;
  const float f = lit ? 1.0f - Lg : 1.0f;

  constexpr float kChannel = 1.0f / 65536.0f;
  const Rgb c{static_cast<float>(colour & 0xFFFF) * kChannel, static_cast<float>((colour >> 16) & 0xFFFF) * kChannel,
              static_cast<float>((colour >> 32) & 0xFFFF) * kChannel};
  const float l = static_cast<float>(fraction) / 256.0f;
  const float m = Lg * l * e;
  const float o = (1.0f - l) * Lg;
  const float p = c.r * m + L.r * o;
  const float q = c.g * m + L.g * o;
  const float r = c.b * m + L.b * o;
  const float s = luma(S);
  const float v = (f * (1.0f - Sd) + Sd * f * s) * l;
  const float F = Sd * (1.0f - l) * f;
  const float x = S.r * F + c.r * v;
  const float y = S.g * F + c.g * v;
  const float z = S.b * F + c.b * v;
  const float k = (1.0f - Sd) * (1.0f - l) * f;
  return to_byte(k) | to_byte(p) << 8 | to_byte(q) << 16 | to_byte(r) << 24 | to_byte(x) << 32 | to_byte(y) << 40 |
         to_byte(z) << 48;
}

std::uint64_t sprite_tint_plain(std::int16_t fraction, std::uint64_t colour) noexcept {
  const SpriteShade plain{0, 0, 0, 0, 65535, 0};
  return sprite_tint_colours(plain, fraction, colour, SpriteShade{});
}

std::uint64_t sprite_tint_styled(std::uint8_t style, std::int16_t fraction, std::uint64_t colour,
                                 const SpriteShade& light) noexcept {
  const unsigned index = style & 7u;
  const SpriteShade& shade = index == 3 ? light : sprite_shade_styles()[index];
  return sprite_tint_colours(shade, fraction, colour, light);
}

std::int32_t sway_offset(std::int32_t x, std::int32_t y, std::uint32_t seed, std::int16_t amplitude, std::uint16_t time,
                         std::span<const std::int16_t, 1024> wave) noexcept {
  if (amplitude == 0) return 0;
  // Cell indices, so all sprites of one cell sway together.
  const auto cell_x = static_cast<std::uint32_t>(math::asr_i32(x, 9));
  const auto cell_y = static_cast<std::uint32_t>(math::asr_i32(y, 9));
  const std::uint32_t phase = static_cast<std::uint32_t>(time) * (seed + 377u * cell_x + 211u * cell_y);
  const std::uint32_t index = ((phase + 32u) >> 6) & 1023u;
  return math::asr_i32(static_cast<std::int32_t>(wave[index]) * amplitude, 14);
}

BillboardInstance reflect_billboard_instance(const BillboardInstance& instance, float water_height, float extra_height,
                                             bool clip, std::uint64_t packed_shade) noexcept {
  namespace flag = billboard_flag;
  BillboardInstance out = instance;
  const float y = instance.position.y;
  const float mirrored = 2.0f * water_height - y;
  if (water_height < y) out.position.y = mirrored;
  if (clip) {
    out.flags |= flag::surface_clip | flag::reflection;
  } else {
    out.flags &= ~(flag::surface_clip | flag::reflection | flag::shade_transform);
    out.flags |= flag::reflection;
  }
  out.flags |= flag::shade_transform;
  out.media = {water_height, mirrored, extra_height, 0.0f};
  const auto byte = [&](unsigned i) { return static_cast<float>((packed_shade >> (8 * i)) & 0xFF) / 255.0f; };
  out.shade_kpqr = {byte(0), byte(1), byte(2), byte(3)};
  out.shade_xyz = {byte(4), byte(5), byte(6), instance.shade_xyz.w};
  return out;
}

BillboardExtent billboard_local_extent(const BillboardInstance& instance) noexcept {
  const float w = instance.size.x;
  const float h = instance.size.y;
  const float ax = (instance.flags & billboard_flag::flip_x) ? 1.0f - instance.anchor.x : instance.anchor.x;
  const float ay = instance.anchor.y;
  BillboardExtent e;
  e.left = -ax * w;
  e.right = (1.0f - ax) * w;
  if (instance.flags & billboard_flag::centered) {
    e.bottom = -0.5f * h;
    e.top = 0.5f * h;
  } else {
    e.bottom = -(1.0f - ay) * h;
    e.top = ay * h;
  }
  return e;
}

BillboardInstance raise_billboard_top(const BillboardInstance& instance, float amount) noexcept {
  const BillboardExtent e = billboard_local_extent(instance);
  const float height = e.top - e.bottom + amount;
  BillboardInstance out = instance;
  if (height > 0.0f) {
    out.size.y = height;
    out.anchor.y = (amount + e.top) / height;
  }
  return out;
}

// ---- view snapping ----

SnapFrame snap_frame_from_orbit(const OrbitCamera& camera) noexcept {
  const float s = camera.distance;
  const Vec3 t{camera.target_x, camera.target_y, camera.target_z};
  SnapFrame f;
  f.eye = {t.x + std::sin(camera.yaw) * (std::cos(camera.pitch) * s), t.y + std::sin(camera.pitch) * s,
           t.z + std::cos(camera.pitch) * s * std::cos(camera.yaw)};
  const Vec3 to_target = t - f.eye;
  const float d2 = dot(to_target, to_target);
  if (d2 > 1e-8f) {
    const float len = std::sqrt(d2);
    f.forward = {to_target.x / len, to_target.y / len, to_target.z / len};
  }
  const Vec3 right{-f.forward.z, 0.0f, f.forward.x};
  const float r2 = dot(right, right);
  if (r2 > 1e-8f) {
    const float len = std::sqrt(r2);
    f.right = {right.x / len, right.y / len, right.z / len};
    f.up = cross(f.right, f.forward);
  }
  f.fixed = fixed_camera_from_orbit(camera);
  return f;
}

namespace {

std::int32_t row_dot(const std::array<std::int32_t, 3>& row, std::int32_t x, std::int32_t y, std::int32_t z) {
  return math::wrap_dot3_i32(row[0], row[1], row[2], x, y, z);
}

}  // namespace

BillboardInstance snap_billboard(const BillboardInstance& instance, const SnapFrame& frame) noexcept {
  namespace flag = billboard_flag;
  constexpr std::uint32_t kExcluded = flag::interface | flag::centered | flag::ground_arrow | flag::connector |
                                      flag::screen_aligned | flag::interface_overlay;
  if ((instance.flags & kExcluded) != flag::screen_aligned) return instance;
  BillboardInstance out = instance;
  const FixedCamera& fc = frame.fixed;
  const auto world = render_to_world_units(instance.position);
  const std::int32_t dx = math::wrap_sub_i32(world[0], fc.origin[0]);
  const std::int32_t dy = math::wrap_sub_i32(world[1], fc.origin[1]);
  const std::int32_t dz = math::wrap_sub_i32(world[2], fc.origin[2]);
  const std::int32_t r = math::asr_i32(row_dot(fc.right, dx, dy, dz), 14);
  const std::int32_t u = math::asr_i32(row_dot(fc.up, dx, dy, dz), 14);
  const std::int32_t b = math::asr_i32(row_dot(fc.back, dx, dy, dz), 14);

  // Extents on the 1/512 grid.
  const bool flipped = (instance.flags & flag::flip_x) != 0;
  const double w = instance.size.x;
  const double a = flipped ? 1.0f - instance.anchor.x : instance.anchor.x;
  const double g0 = std::floor(1.0 / 512.0 - w * a * 512.0);
  const double g1 = std::floor((1.0 - a) * w * 512.0 + 1.0 / 512.0);
  const float h = instance.size.y;
  const float c = instance.anchor.y;
  const float v0 = -(1.0f - c) * h;
  const float v1 = c * h;
  const auto grid = [&](float v) {
    if (instance.flags & flag::mirror_y) return -std::floor(-512.0 * v + 1.0 / 512.0);
    return std::floor(static_cast<double>(v) * 512.0 + 1.0 / 512.0);
  };
  const double j0 = grid(v0);
  const double j1 = grid(v1);
  if (g0 < g1 && j1 > j0) {
    out.size = {static_cast<float>((g1 - g0) / 512.0), static_cast<float>((j1 - j0) / 512.0)};
    const double ax = -g0 / (g1 - g0);
    out.anchor = {static_cast<float>(flipped ? 1.0 - ax : ax), static_cast<float>(j1 / (j1 - j0))};
  }

  const double rs = r / 512.0;
  const double us = u / 512.0;
  const double bs = b / 512.0;
  out.position.x = static_cast<float>(static_cast<double>(frame.eye.x) + frame.right.x * rs + frame.up.x * us -
                                      frame.forward.x * bs);
  out.position.y = static_cast<float>(static_cast<double>(frame.eye.y) + frame.right.y * rs + frame.up.y * us -
                                      frame.forward.y * bs);
  out.position.z = frame.eye.z + frame.right.z * (static_cast<float>(r) / 512.0f) +
                   frame.up.z * (static_cast<float>(u) / 512.0f) - frame.forward.z * (static_cast<float>(b) / 512.0f);

  // Plane heights (clip and reflection) follow the sprite onto the grid.
  if (std::abs(frame.up.y) > 1e-6f) {
    const float y_new = out.position.y;
    const auto snap_height = [&](float height) {
      const std::int32_t hz = math::wrap_sub_i32(math::round_saturate_i32(static_cast<double>(height) * 512.0), fc.origin[2]);
      const std::int32_t hu = math::asr_i32(row_dot(fc.up, dx, dy, hz), 14);
      return static_cast<float>(math::wrap_sub_i32(hu, u)) * (1.0f / 512.0f) / frame.up.y + y_new;
    };
    if (instance.flags & flag::surface_clip) out.media.x = snap_height(instance.media.x);
    if (instance.flags & flag::reflection) out.media.y = snap_height(instance.media.y);
  }
  return out;
}

void snap_billboards(std::span<BillboardInstance> instances, const OrbitCamera& camera) noexcept {
  const SnapFrame frame = snap_frame_from_orbit(camera);
  for (BillboardInstance& instance : instances) instance = snap_billboard(instance, frame);
}

PlanePoint sprite_point_toward_plane(const BillboardInstance& instance, Vec3 eye, Vec3 right_axis, Vec3 up_axis,
                                     Vec3 view, Vec2 fraction) noexcept {
  const BillboardExtent e = billboard_local_extent(instance);
  const float lx = e.left + (e.right - e.left) * fraction.x;
  const float ly = e.bottom + (e.top - e.bottom) * fraction.y;
  PlanePoint out;
  out.point = instance.position + right_axis * lx + up_axis * ly;
  const Vec3 P = out.point;
  const float hl = std::sqrt(view.x * view.x + view.z * view.z);
  if (hl < 1e-6f) {
    out.hit = true;
    out.moved = P;
    return out;
  }
  const float D = (view.x * (P.x - eye.x) + view.z * (P.z - eye.z)) / hl;
  if (D == 0.0f) return out;
  const float F =
      ((view.x / hl) * (instance.position.x - eye.x) + (view.z / hl) * (instance.position.z - eye.z)) / D;
  if (F < 0.0f) return out;
  out.hit = true;
  out.moved = eye + (P - eye) * F;
  return out;
}

// ---- segment billboards ----

BillboardInstance segment_piece_instance(Vec3 a, Vec3 b, std::uint64_t n, const StripStyle& style,
                                         std::uint64_t i) noexcept {
  if (n == 0) n = 1;
  const float t0 = static_cast<float>(i) / static_cast<float>(n);
  const float t1 = static_cast<float>(i + 1) / static_cast<float>(n);
  const Vec3 span = b - a;
  const Vec3 p0 = t0 * span + a;
  const Vec3 p1 = t1 * span + a;
  BillboardInstance out;
  out.position = {p0.x, p0.y - style.drop, p0.z};
  out.flags = billboard_flag::connector | ((style.layer << billboard_flag::shard_shift) & billboard_flag::shard);
  out.size = {p1.y - p0.y, style.width};
  out.uv_min = {style.uv[0], style.uv[1]};
  out.uv_max = {style.uv[2], style.uv[3]};
  out.tint = {1.0f, 1.0f, 1.0f, 1.0f};
  out.anchor = {p1.x - p0.x, p1.z - p0.z};
  out.media = {};
  out.shade_kpqr = {1.0f, 0.0f, 0.0f, 0.0f};
  out.shade_xyz = {0.0f, 0.0f, 0.0f, static_cast<float>(style.shade_value)};
  return out;
}

std::vector<BillboardInstance> segment_billboards(Vec3 a, Vec3 b, std::uint64_t n, const StripStyle& style) {
  const std::uint64_t pieces = n == 0 ? 1 : n;
  std::vector<BillboardInstance> out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(pieces, 1u << 16)));
  for (std::uint64_t i = 0; i < pieces; ++i) out.push_back(segment_piece_instance(a, b, pieces, style, i));
  return out;
}

// ---- object relation and flash ----

bool teams_allied(const TeamTable& table, std::int16_t a, std::int16_t b) noexcept {
  if (a == b) return true;
  if (a < 0 || a > 15 || b < 0 || b > 15 || a >= table.team_count || b >= table.team_count) return false;
  return table.allied[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] == 1;
}

namespace {

bool same_player(const RelationViewer& viewer, const RelationSubject& subject) noexcept {
  return static_cast<std::uint8_t>(subject.player) == viewer.player;
}

bool under_no_other_control(const RelationSubject& subject) noexcept { return (subject.flags & 0x10000000u) == 0; }

}  // namespace

RelationCode object_relation_code(const RelationViewer& viewer, const TeamTable& table, const RelationSubject* subject,
                                  std::int32_t state, std::uint8_t view_mode) noexcept {
  if ((static_cast<std::uint32_t>(state) & 0x40010000u) != 0) return {state < -0x40000000 ? std::uint16_t{0xAAAA} : std::uint16_t{0x5555}, 1};
  constexpr std::uint16_t kPattern = 0xAAAA;
  if (state < 0) return {kPattern, 1};
  if ((view_mode != 0 && view_mode != 2) || subject == nullptr) return {kPattern, 2};
  const std::int16_t subject_team = subject->team;
  if (viewer.viewer_class != 0 && !(viewer.viewer_class == 1 && viewer.team == -1)) {
    if (subject_team != viewer.team || subject->state == 5) return {kPattern, 2};
  }
  if (view_mode == 0) return {kPattern, 1};
  if (!teams_allied(table, viewer.team, subject_team)) return {kPattern, 1};
  const bool own = same_player(viewer, *subject) && under_no_other_control(*subject) && viewer.viewer_class != 0;
  return {kPattern, own ? std::uint8_t{0} : std::uint8_t{1}};
}

std::uint8_t object_relation_bits(const RelationViewer& viewer, const TeamTable& table,
                                  const RelationSubject& subject) noexcept {
  if (!teams_allied(table, viewer.team, subject.team)) return 0;
  const bool same = same_player(viewer, subject);
  std::uint8_t bits = 2;
  if (same) bits |= 4;
  if ((same || viewer.shared) && viewer.viewer_class != 0 && under_no_other_control(subject)) bits |= 1;
  return bits;
}

bool object_is_marked_for_viewer(const RelationViewer& viewer, const RelationSubject* subject) noexcept {
  if (subject == nullptr || (subject->unit_flags & 0x0800u) == 0 || (viewer.mode != 10 && viewer.mode != 11)) return false;
  return std::int16_t{subject->team} == viewer.team || viewer.viewer_class == 0;
}

void start_object_flash(ObjectFlash& flash, std::span<const std::uint32_t> ids, std::span<const std::uint32_t> excluded) {
  flash.countdown = 7;
  flash.phase = 0;
  std::vector<std::uint32_t> kept;
  for (const std::uint32_t id : ids) {
    if (std::find(excluded.begin(), excluded.end(), id) == excluded.end()) kept.push_back(id);
  }
  flash.ids = std::move(kept);
}

// ---- status bars ----

std::int32_t status_fraction(std::int16_t value, std::int16_t maximum) noexcept {
  if (maximum == 0 || (value == -32768 && maximum == -1)) return 1;
  const std::int32_t f = static_cast<std::int32_t>(value) * 65536 / maximum;
  return std::clamp(f, 1, 65536);
}

std::optional<VerticalBars> vertical_status_bars(const ScreenBox& unit, const SpriteExtent& extent,
                                                 std::int16_t value_a, std::int16_t value_b,
                                                 std::int16_t maximum) noexcept {
  if (maximum == 0) return std::nullopt;
  const std::int32_t fa = status_fraction(value_a, maximum);
  std::int64_t fb = status_fraction(value_b, maximum);
  const auto doubled = static_cast<std::int16_t>((extent.second - extent.first) * 2);
  std::int64_t h = fa;
  if (doubled >= maximum) {
    if (doubled == 0) return std::nullopt;
    h = std::int64_t{fa} * maximum / doubled;
    fb = fb * maximum / doubled;
  }
  if (h == 0) return std::nullopt;
  // Products in 64 bits: a huge rectangle must not wrap the fill around.
  const std::int64_t inner = static_cast<std::int16_t>(unit.bottom - unit.top) - 6;
  const auto fill = static_cast<std::int32_t>((h * inner) >> 16);
  const auto top_fill = static_cast<std::int32_t>(std::max<std::int64_t>(fill, (fb * inner) >> 16));
  const std::int32_t left = unit.right + 2, right = unit.right + 8, bottom = unit.bottom;
  VerticalBars bars;
  bars.segments = static_cast<std::uint64_t>((std::int64_t{fa} * 21) >> 16);
  bars.lower = {{left, bottom - 2 - fill, right, bottom}, 0};
  bars.middle = {{left, bottom - 2 - top_fill, right, bottom - 2 - fill}, 1};
  bars.cap = {{left, bottom - 4 - top_fill, right, bottom - 2 - top_fill}, 0};
  return bars;
}

ScreenBox horizontal_status_bar(std::int32_t left, std::int32_t top, std::int32_t right, std::int16_t value,
                                 std::int16_t maximum) noexcept {
  const std::int64_t f = std::max(status_fraction(value, maximum), 1);
  const std::int64_t width = static_cast<std::int16_t>(right - left);
  const auto end = static_cast<std::int32_t>(((std::int64_t{left} << 16) + width * f) >> 16);
  return {left, top - 8, end, top - 2};
}

}  // namespace tamarack::view
