#pragma once
// Sprite billboards on the view side: the 112-byte instance record of the billboard pass and the
// per-sprite operations every billboard builder uses (packed shading, sway, water reflection,
// extents, snapping to the integer camera, strips along a segment).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/view/camera.hpp"
#include "tamarack/view/vec.hpp"

namespace tamarack::view {

// One sprite of the billboard pass, uploaded as raw bytes: a GPU format, little-endian, no padding.
struct BillboardInstance {
  Vec3 position;             // 0: anchor point, render units
  std::uint32_t flags = 0;   // 12: billboard_flag bits, atlas shard in bits 22-30
  Vec2 size;                 // 16
  Vec2 uv_min;               // 24
  Vec2 uv_max;               // 32
  Vec4 tint;                 // 40
  Vec2 anchor;               // 56: fraction of the sprite, x from the left, y from the top
  Vec4 media;                // 64: water data (surface height, reflected height, extra height)
  Vec4 shade_kpqr;           // 80
  Vec4 shade_xyz;            // 96: w is the atlas array layer

  friend bool operator==(const BillboardInstance&, const BillboardInstance&) = default;
};

static_assert(sizeof(BillboardInstance) == 112);
static_assert(offsetof(BillboardInstance, position) == 0);
static_assert(offsetof(BillboardInstance, flags) == 12);
static_assert(offsetof(BillboardInstance, size) == 16);
static_assert(offsetof(BillboardInstance, uv_min) == 24);
static_assert(offsetof(BillboardInstance, uv_max) == 32);
static_assert(offsetof(BillboardInstance, tint) == 40);
static_assert(offsetof(BillboardInstance, anchor) == 56);
static_assert(offsetof(BillboardInstance, media) == 64);
static_assert(offsetof(BillboardInstance, shade_kpqr) == 80);
static_assert(offsetof(BillboardInstance, shade_xyz) == 96);

// The bits of BillboardInstance::flags.
namespace billboard_flag {
inline constexpr std::uint32_t flip_x = 0x1;
inline constexpr std::uint32_t smoke = 0x2;
inline constexpr std::uint32_t interface = 0x4;
inline constexpr std::uint32_t upright = 0x8;
inline constexpr std::uint32_t centered = 0x10;
inline constexpr std::uint32_t ground_arrow = 0x20;
inline constexpr std::uint32_t flame = 0x40;
inline constexpr std::uint32_t explosion = 0x80;
inline constexpr std::uint32_t connector = 0x100;
inline constexpr std::uint32_t screen_aligned = 0x200;
inline constexpr std::uint32_t interface_overlay = 0x400;
inline constexpr std::uint32_t surface_clip = 0x800;
inline constexpr std::uint32_t reflection = 0x1000;
inline constexpr std::uint32_t shade_transform = 0x2000;
inline constexpr std::uint32_t submerged = 0x4000;
inline constexpr std::uint32_t velocity_quad = 0x8000;
inline constexpr std::uint32_t mirror_y = 0x10000;
inline constexpr std::uint32_t non_solid = 0x20000;
inline constexpr std::uint32_t media_effect = 0x40000;
inline constexpr std::uint32_t world_quad = 0x80000;
inline constexpr std::uint32_t depth_key = 0x100000;
inline constexpr std::uint32_t rotated = 0x200000;
inline constexpr std::uint32_t shard = 0x7FC00000;  // 9 bits
inline constexpr unsigned shard_shift = 22;
inline constexpr std::uint32_t secondary_atlas = 0x80000000;
}  // namespace billboard_flag

// ---- tint, sway and reflection ----

// A 12-byte shading record. kind 0: the record's colour is added to the sprite; 1: the record is
// a light; 2: own colour plus the caller's light; any other value: no shading.
struct SpriteShade {
  std::uint16_t red = 0;  // 0..65535 for 0..1
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  std::uint16_t reserved = 0;
  std::uint16_t kind = 0;
  std::int16_t intensity = 0;  // 8.8 fixed point
};
static_assert(sizeof(SpriteShade) == 12);

// The eight built-in shading styles.
const std::array<SpriteShade, 8>& sprite_shade_styles() noexcept;

// Packed shade: byte 0 k, bytes 1-3 p, q, r, bytes 4-6 x, y, z, byte 7 zero. A sprite colour
// holds 16-bit channels: bits 0-15 red, 16-31 green, 32-47 blue, each over 65536.
std::uint64_t sprite_tint_colours(const SpriteShade& shade, std::int16_t fraction, std::uint64_t colour,
                                  const SpriteShade& light) noexcept;
std::uint64_t sprite_tint_plain(std::int16_t fraction, std::uint64_t colour) noexcept;
// Style 3 uses the caller's light as the shade itself.
std::uint64_t sprite_tint_styled(std::uint8_t style, std::int16_t fraction, std::uint64_t colour,
                                 const SpriteShade& light) noexcept;

// The periodic offset of a swaying sprite at world point (x, y); `wave` is the engine sine table.
std::int32_t sway_offset(std::int32_t x, std::int32_t y, std::uint32_t seed, std::int16_t amplitude, std::uint16_t time,
                         std::span<const std::int16_t, 1024> wave) noexcept;

BillboardInstance reflect_billboard_instance(const BillboardInstance& instance, float water_height, float extra_height,
                                             bool clip, std::uint64_t packed_shade) noexcept;

struct BillboardExtent {
  float left = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float top = 0.0f;
};
BillboardExtent billboard_local_extent(const BillboardInstance& instance) noexcept;
// Grows the quad upward by `amount`, keeping its bottom edge.
BillboardInstance raise_billboard_top(const BillboardInstance& instance, float amount) noexcept;

// ---- view snapping ----

struct SnapFrame {
  FixedCamera fixed;
  Vec3 eye;
  Vec3 right;
  Vec3 up;
  Vec3 forward;
};

SnapFrame snap_frame_from_orbit(const OrbitCamera& camera) noexcept;
// Screen-aligned sprites ((flags & 0x0734) == 0x0200) re-expressed on the integer camera's
// 1/512 grid; every other instance is returned unchanged.
BillboardInstance snap_billboard(const BillboardInstance& instance, const SnapFrame& frame) noexcept;
void snap_billboards(std::span<BillboardInstance> instances, const OrbitCamera& camera) noexcept;

struct PlanePoint {
  Vec3 point;
  bool hit = false;
  Vec3 moved;  // zero without a hit
};
// The point (u, v) of the sprite's quad, and the ray from the eye through it carried to the
// vertical plane through the sprite's position that faces the horizontal view direction.
PlanePoint sprite_point_toward_plane(const BillboardInstance& instance, Vec3 eye, Vec3 right_axis, Vec3 up_axis,
                                     Vec3 view_direction, Vec2 fraction) noexcept;

// ---- segment billboards ----

struct StripStyle {
  std::array<float, 4> uv{};  // uv_min x, y, uv_max x, y
  std::uint32_t shade_value = 0;
  std::uint32_t layer = 0;  // atlas layer; nine bits are kept
  float drop = 0.0f;
  float width = 0.0f;
};

// Piece i of n (n = 0 counts as 1) of the strip from a to b, a connector quad.
BillboardInstance segment_piece_instance(Vec3 a, Vec3 b, std::uint64_t n, const StripStyle& style,
                                         std::uint64_t i) noexcept;
// All n pieces in order (one piece when n is 0).
std::vector<BillboardInstance> segment_billboards(Vec3 a, Vec3 b, std::uint64_t n, const StripStyle& style);

// ---- object relation and flash ----

// The local player's side of the relation tests.
struct RelationViewer {
  std::uint16_t viewer_class = 0;  // 0 sees everything as an outsider
  std::uint16_t mode = 0;
  std::int16_t team = -1;  // -1: none
  std::uint8_t player = 0;
  bool shared = false;
};

// Row i, column j: 1 when team i treats team j as allied.
struct TeamTable {
  std::array<std::array<std::uint8_t, 16>, 16> allied{};
  std::uint16_t team_count = 0;
};

struct RelationSubject {
  std::uint32_t flags = 0;       // bit 28 takes part in the tests
  std::uint16_t unit_flags = 0;  // bit 11 marks the object for its own side
  std::uint32_t extra = 0;       // carried for the caller
  std::uint16_t state = 0;       // 5 hides the object from other viewers
  std::int8_t team = -1;
  std::int8_t player = 0;
};

struct RelationCode {
  std::uint16_t pattern = 0;
  std::uint8_t code = 0;  // 2: the object is not shown

  friend bool operator==(const RelationCode&, const RelationCode&) = default;
};

bool teams_allied(const TeamTable& table, std::int16_t a, std::int16_t b) noexcept;
RelationCode object_relation_code(const RelationViewer& viewer, const TeamTable& table, const RelationSubject* subject,
                                  std::int32_t state, std::uint8_t view_mode) noexcept;
// 0 for outsiders; bit 1 allied, bit 2 the viewer's own, bit 0 under the viewer's control.
std::uint8_t object_relation_bits(const RelationViewer& viewer, const TeamTable& table,
                                  const RelationSubject& subject) noexcept;
bool object_is_marked_for_viewer(const RelationViewer& viewer, const RelationSubject* subject) noexcept;

// A short highlight of some objects; idle with no ids and a countdown of 0.
struct ObjectFlash {
  std::vector<std::uint32_t> ids;
  std::uint32_t phase = 0;
  std::uint16_t countdown = 0;  // ticks left
};
void start_object_flash(ObjectFlash& flash, std::span<const std::uint32_t> ids, std::span<const std::uint32_t> excluded);

// ---- status bars ----

// Screen pixels, y down.
struct ScreenBox {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const ScreenBox&, const ScreenBox&) = default;
};

struct BarRect {
  ScreenBox rect;
  std::uint8_t kind = 0;  // the colour role: 0 or 1

  friend bool operator==(const BarRect&, const BarRect&) = default;
};

struct VerticalBars {
  std::uint64_t segments = 0;
  BarRect lower;
  BarRect middle;
  BarRect cap;

  friend bool operator==(const VerticalBars&, const VerticalBars&) = default;
};

// The sprite's extent in sprite pixels: a horizontal offset and two vertical extents.
struct SpriteExtent {
  std::int16_t offset = 0;
  std::int16_t first = 0;
  std::int16_t second = 0;
};

// value / maximum in 16.16, at least 1 and at most 65536 (1 when it cannot be formed).
std::int32_t status_fraction(std::int16_t value, std::int16_t maximum) noexcept;
// The bars beside a unit's rectangle; nothing when there is nothing to draw.
std::optional<VerticalBars> vertical_status_bars(const ScreenBox& unit, const SpriteExtent& extent,
                                                 std::int16_t value_a, std::int16_t value_b,
                                                 std::int16_t maximum) noexcept;
// A bar 6 pixels high ending 2 pixels above the rectangle, as long as its width times the fraction.
ScreenBox horizontal_status_bar(std::int32_t left, std::int32_t top, std::int32_t right, std::int16_t value,
                                 std::int16_t maximum) noexcept;

}  // namespace tamarack::view
