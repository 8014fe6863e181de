// Per-sprite operations: packed shades, sway, reflection, extents, snapping to the integer camera,
// the point toward the sprite's plane, and segment pieces.

#include "tamarack/view/billboard.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tamarack/math/engine.hpp"

namespace tamarack::view {
namespace {

// Bytes k, p, q, r, x, y, z of a packed shade.
std::uint64_t packed(std::array<std::uint8_t, 7> bytes) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < 7; ++i) out |= std::uint64_t{bytes[i]} << (8 * i);
  return out;
}

std::uint64_t colour(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  return std::uint64_t{r} | std::uint64_t{g} << 16 | std::uint64_t{b} << 32 | 0xABCDull << 48;  // top channel ignored
}

TEST(SpriteTint, PackedShadesFromTheShadingRules) {
  const SpriteShade none{};
  const struct {
    const char* what;
    SpriteShade shade;
    std::int16_t fraction;
    std::uint64_t colour;
    SpriteShade light;
    std::uint64_t want;
  } cases[] = {
      {"plain, fraction 0", {0, 0, 0, 0, 65535, 0}, 0, colour(0x8000, 0xFFFF, 0), none, packed({255, 0, 0, 0, 0, 0, 0})},
      {"plain, fraction 1", {0, 0, 0, 0, 65535, 0}, 256, colour(0x8000, 0xFFFF, 0), none, packed({0, 0, 0, 0, 127, 254, 0})},
      {"plain, half", {0, 0, 0, 0, 65535, 0}, 128, colour(0x8000, 0, 0), none, packed({127, 0, 0, 0, 63, 0, 0})},
      {"negative fraction clamps", {0, 0, 0, 0, 9, 0}, -256, colour(0x8000, 0, 0), none, packed({255, 0, 0, 0, 0, 0, 0})},
      {"fraction above 1 clamps", {0, 0, 0, 0, 9, 0}, 512, colour(0xC000, 0, 0), none, packed({0, 0, 0, 0, 255, 0, 0})},
      {"own colour", {65535, 0, 0, 0, 0, 256}, 0, 0, none, packed({0, 0, 0, 0, 255, 0, 0})},
      {"own colour, half strength", {65535, 0, 0, 0, 0, 128}, 0, 0, none, packed({127, 0, 0, 0, 127, 0, 0})},
      {"own colour ignores the light", {65535, 0, 0, 0, 0, 128}, 0, 0, {0, 65535, 0, 0, 1, 256},
       packed({127, 0, 0, 0, 127, 0, 0})},
      {"a light, fraction 1", {0, 0, 65535, 0, 1, 128}, 256, colour(0xFFFF, 0xFFFF, 0xFFFF), none,
       packed({0, 25, 25, 25, 127, 127, 127})},
      {"a light, fraction 0", {0, 0, 65535, 0, 1, 128}, 0, colour(0xFFFF, 0xFFFF, 0xFFFF), none,
       packed({127, 0, 0, 127, 0, 0, 0})},
      {"own colour and the caller's light", {65535, 0, 0, 0, 2, 256}, 0, 0, {0, 65535, 0, 0, 7, 256},
       packed({0, 0, 255, 0, 0, 0, 0})},
  };
  for (const auto& k : cases) EXPECT_EQ(sprite_tint_colours(k.shade, k.fraction, k.colour, k.light), k.want) << k.what;
  EXPECT_EQ(sprite_tint_plain(256, colour(0x8000, 0xFFFF, 0)), packed({0, 0, 0, 0, 127, 254, 0}));
}

TEST(SpriteTint, StylesPickABuiltInShadeExceptStyleThree) {
  const SpriteShade light{1000, 20000, 40000, 0, 1, 100};
  const std::uint64_t c = colour(30000, 20000, 10000);
  for (std::uint8_t style = 0; style < 16; ++style) {
    const SpriteShade& shade = (style & 7) == 3 ? light : sprite_shade_styles()[style & 7];
    EXPECT_EQ(sprite_tint_styled(style, 100, c, light), sprite_tint_colours(shade, 100, c, light)) << int{style};
  }
  EXPECT_EQ(sprite_tint_styled(0, 100, c, light), sprite_tint_plain(100, c));
  EXPECT_EQ(sprite_shade_styles()[5].kind, 2);
  EXPECT_EQ(sprite_shade_styles()[7].kind, 3);
}

TEST(SpriteSway, IndexesTheTableWithARoundedWrappingPhase) {
  std::array<std::int16_t, 1024> ramp{};
  std::iota(ramp.begin(), ramp.end(), std::int16_t{0});
  const struct {
    std::uint32_t seed;
    std::uint16_t time;
    std::int32_t index;
  } cases[] = {
      {1, 31, 0}, {1, 32, 1}, {1, 95, 1}, {1, 96, 2}, {0xFFFFFFFF, 64, 1023},  // (−64 + 32) >> 6 wraps
  };
  for (const auto& k : cases) EXPECT_EQ(sway_offset(0, 0, k.seed, 16384, k.time, ramp), k.index) << k.time;
  const auto& sine = math::trig_tables().sine;
  // Cell (2, -1): phase = 3 × (10 + 377 × 2 − 211) = 1659, index 26.
  EXPECT_EQ(sway_offset(1024, -512, 10, 16384, 3, sine), sine[26]);
  EXPECT_EQ(sway_offset(1024, -512, 10, -100, 3, sine), (sine[26] * -100) >> 14);
  EXPECT_EQ(sway_offset(1024, -512, 10, 0, 3, sine), 0);
  // One cell sways together; the neighbours differ.
  EXPECT_EQ(sway_offset(1024, 0, 5, 5000, 700, sine), sway_offset(1535, 511, 5, 5000, 700, sine));
  EXPECT_NE(sway_offset(1024, 0, 5, 5000, 700, sine), sway_offset(1536, 0, 5, 5000, 700, sine));
  EXPECT_NE(sway_offset(1024, 0, 5, 5000, 700, sine), sway_offset(1024, 512, 5, 5000, 700, sine));
}

BillboardInstance sprite() {
  BillboardInstance b;
  b.position = {1.0f, 5.0f, 3.0f};
  b.flags = billboard_flag::flip_x;
  b.size = {2.0f, 4.0f};
  b.anchor = {0.25f, 0.75f};
  b.shade_xyz = {0.0f, 0.0f, 0.0f, 7.0f};
  return b;
}

TEST(SpriteReflection, MirrorsSpritesAboveTheWater) {
  const std::uint64_t shade = packed({255, 1, 2, 3, 4, 5, 6});
  const BillboardInstance above = reflect_billboard_instance(sprite(), 2.0f, 0.5f, true, shade);
  EXPECT_EQ(above.position, (Vec3{1.0f, -1.0f, 3.0f}));
  EXPECT_EQ(above.media, (Vec4{2.0f, -1.0f, 0.5f, 0.0f}));
  EXPECT_EQ(above.flags, 0x0001u | 0x0800u | 0x1000u | 0x2000u);
  EXPECT_EQ(above.shade_kpqr, (Vec4{1.0f, 1.0f / 255, 2.0f / 255, 3.0f / 255}));
  EXPECT_EQ(above.shade_xyz, (Vec4{4.0f / 255, 5.0f / 255, 6.0f / 255, 7.0f}));
  EXPECT_EQ(above.size, sprite().size);

  BillboardInstance low = sprite();
  low.position.y = 1.0f;
  low.flags |= 0x0800 | 0x2000;
  const BillboardInstance below = reflect_billboard_instance(low, 2.0f, 0.0f, false, shade);
  EXPECT_EQ(below.position.y, 1.0f);  // below the water: not moved
  EXPECT_EQ(below.media.y, 3.0f);
  EXPECT_EQ(below.flags, 0x0001u | 0x1000u | 0x2000u);  // the clip flag is cleared without clip
}

TEST(SpriteExtent, LocalExtentAndRaisedTop) {
  BillboardInstance b = sprite();
  b.flags = 0;
  const BillboardExtent e = billboard_local_extent(b);
  EXPECT_EQ(e.left, -0.5f);
  EXPECT_EQ(e.right, 1.5f);
  EXPECT_EQ(e.bottom, -1.0f);
  EXPECT_EQ(e.top, 3.0f);
  b.flags = billboard_flag::flip_x | billboard_flag::centered;
  const BillboardExtent f = billboard_local_extent(b);
  EXPECT_EQ(f.left, -1.5f);
  EXPECT_EQ(f.right, 0.5f);
  EXPECT_EQ(f.bottom, -2.0f);
  EXPECT_EQ(f.top, 2.0f);

  b.flags = 0;
  const BillboardInstance raised = raise_billboard_top(b, 1.0f);
  EXPECT_EQ(raised.size.y, 5.0f);
  EXPECT_FLOAT_EQ(raised.anchor.y, 0.8f);
  EXPECT_FLOAT_EQ(billboard_local_extent(raised).bottom, -1.0f);  // the bottom edge stays
  EXPECT_EQ(raise_billboard_top(b, -4.0f), b);                     // no height left: unchanged
}

// Yaw 0, pitch 0, distance 10: the eye at (0, 0, 10) looking along -z; all axes exact.
OrbitCamera straight_camera() {
  OrbitCamera c = orbit_camera_from_target({0, 0, 0}, 10.0f, 0.0f, 0.5f);
  c.pitch = 0.0f;
  return c;
}

BillboardInstance screen_sprite() {
  BillboardInstance b;
  b.position = {0.25f + 0.3f / 512, 1.0f + 0.7f / 512, 2.0f};
  b.flags = billboard_flag::screen_aligned;
  b.size = {0.3f, 0.5f};
  b.anchor = {0.5f, 0.9f};
  b.media = {0.5f + 0.3f / 512, 0.25f, 0.0f, 0.0f};
  return b;
}

TEST(SpriteSnap, FrameOfAStraightCamera) {
  const SnapFrame f = snap_frame_from_orbit(straight_camera());
  EXPECT_EQ(f.eye, (Vec3{0, 0, 10}));
  EXPECT_EQ(f.forward, (Vec3{0, 0, -1}));
  EXPECT_EQ(f.right, (Vec3{1, 0, 0}));
  EXPECT_EQ(f.up, (Vec3{0, 1, 0}));
  EXPECT_EQ(f.fixed.origin, (std::array<std::int32_t, 3>{0, 5120, 0}));
  EXPECT_EQ(f.fixed.right, (std::array<std::int32_t, 3>{-16384, 0, 0}));
}

TEST(SpriteSnap, ScreenAlignedSpritesLandOnTheGrid) {
  const SnapFrame frame = snap_frame_from_orbit(straight_camera());
  const BillboardInstance s = snap_billboard(screen_sprite(), frame);
  EXPECT_EQ(s.position, (Vec3{0.25f, 513.0f / 512, 2.0f}));
  EXPECT_EQ(s.size, (Vec2{153.0f / 512, 0.5f}));
  EXPECT_FLOAT_EQ(s.anchor.x, 77.0f / 153);
  EXPECT_FLOAT_EQ(s.anchor.y, 230.0f / 256);
  EXPECT_EQ(s.media, screen_sprite().media);  // no clip or reflection flag: heights untouched

  BillboardInstance flipped = screen_sprite();
  flipped.flags |= billboard_flag::flip_x | billboard_flag::mirror_y;
  flipped.anchor.x = 0.25f;
  const BillboardInstance f = snap_billboard(flipped, frame);
  EXPECT_EQ(f.size.x, 154.0f / 512);
  EXPECT_FLOAT_EQ(f.anchor.x, 38.0f / 154);
  EXPECT_FLOAT_EQ(f.anchor.y, 231.0f / 256);

  BillboardInstance clipped = screen_sprite();
  clipped.flags |= billboard_flag::surface_clip | billboard_flag::reflection;
  const BillboardInstance c = snap_billboard(clipped, frame);
  EXPECT_EQ(c.media.x, 0.5f);
  EXPECT_EQ(c.media.y, 0.25f);

  BillboardInstance thin = screen_sprite();
  thin.size.x = 0.0f;
  const BillboardInstance t = snap_billboard(thin, frame);
  EXPECT_EQ(t.size, thin.size);
  EXPECT_EQ(t.anchor, thin.anchor);
  EXPECT_EQ(t.position, s.position);
}

TEST(SpriteSnap, OnlyPlainScreenAlignedSpritesSnap) {
  const SnapFrame frame = snap_frame_from_orbit(straight_camera());
  for (const std::uint32_t flags : {0x0000u, 0x0400u | 0x0200u, 0x0100u | 0x0200u, 0x0020u | 0x0200u,
                                    0x0010u | 0x0200u, 0x0004u | 0x0200u}) {
    BillboardInstance b = screen_sprite();
    b.flags = flags;
    EXPECT_EQ(snap_billboard(b, frame), b) << flags;
  }
  std::vector<BillboardInstance> list{screen_sprite(), screen_sprite()};
  list[1].flags = 0;
  snap_billboards(list, straight_camera());
  EXPECT_EQ(list[0], snap_billboard(screen_sprite(), frame));
  EXPECT_EQ(list[1].position, screen_sprite().position);
}

TEST(SpriteSnap, StraightDownCameraPutsSpritesOnTheViewLine) {
  OrbitCamera c = straight_camera();
  c.pitch = 1.5707964f;
  const SnapFrame frame = snap_frame_from_orbit(c);
  EXPECT_EQ(frame.right, (Vec3{}));
  EXPECT_EQ(frame.up, (Vec3{}));
  const BillboardInstance s = snap_billboard(screen_sprite(), frame);
  EXPECT_NEAR(s.position.x, frame.eye.x, 1e-5f);
  EXPECT_NEAR(s.position.z, frame.eye.z, 1e-5f);
}

TEST(SpritePlane, CarriesTheQuadPointToTheSpritePlane) {
  BillboardInstance b;
  b.position = {0, 0, -10};
  b.size = {2, 4};
  b.anchor = {0.5f, 1.0f};
  const Vec3 eye{0, 0, 0};
  const PlanePoint p = sprite_point_toward_plane(b, eye, {1, 0, 0}, {0, 1, 0.5f}, {0, 0, -1}, {1, 1});
  EXPECT_EQ(p.point, (Vec3{1, 4, -8}));
  EXPECT_TRUE(p.hit);
  EXPECT_EQ(p.moved, (Vec3{1.25f, 5.0f, -10.0f}));
  const PlanePoint vertical = sprite_point_toward_plane(b, eye, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0});
  EXPECT_TRUE(vertical.hit);
  EXPECT_EQ(vertical.moved, vertical.point);
  const PlanePoint level = sprite_point_toward_plane(b, eye, {1, 0, 0}, {0, 1, 2.5f}, {0, 0, -1}, {1, 1});
  EXPECT_FALSE(level.hit);  // the quad point at the eye's depth
  EXPECT_EQ(level.moved, (Vec3{}));
  b.position = {0, 0, 10};
  const PlanePoint behind = sprite_point_toward_plane(b, eye, {1, 0, 0}, {0, 1, -5}, {0, 0, -1}, {1, 1});
  EXPECT_FALSE(behind.hit);
}

TEST(SegmentBillboards, PiecesSpanTheSegment) {
  StripStyle style;
  style.uv = {0.1f, 0.2f, 0.3f, 0.4f};
  style.shade_value = 9;
  style.layer = 0x3FF;
  style.drop = 0.5f;
  style.width = 0.25f;
  const BillboardInstance whole = segment_piece_instance({0, 0, 0}, {2, 4, 6}, 0, style, 0);
  EXPECT_EQ(whole.position, (Vec3{0, -0.5f, 0}));
  EXPECT_EQ(whole.flags, 0x7FC00100u);  // nine bits of the layer
  EXPECT_EQ(whole.size, (Vec2{4, 0.25f}));
  EXPECT_EQ(whole.anchor, (Vec2{2, 6}));
  EXPECT_EQ(whole.uv_min, (Vec2{0.1f, 0.2f}));
  EXPECT_EQ(whole.uv_max, (Vec2{0.3f, 0.4f}));
  EXPECT_EQ(whole.tint, (Vec4{1, 1, 1, 1}));
  EXPECT_EQ(whole.media, (Vec4{}));
  EXPECT_EQ(whole.shade_kpqr, (Vec4{1, 0, 0, 0}));
  EXPECT_EQ(whole.shade_xyz, (Vec4{0, 0, 0, 9}));

  style.layer = 5;
  const auto vertical = segment_billboards({1, 0, 1}, {1, 9, 1}, 3, style);
  ASSERT_EQ(vertical.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(vertical[i].position, (Vec3{1, 3.0f * i - 0.5f, 1}));
    EXPECT_EQ(vertical[i].size.x, 3.0f);
    EXPECT_EQ(vertical[i].anchor, (Vec2{0, 0}));
    EXPECT_EQ(vertical[i].flags, 0x0100u | (5u << 22));
  }
  const auto level = segment_billboards({0, 2, 0}, {4, 2, 0}, 2, style);
  ASSERT_EQ(level.size(), 2u);
  EXPECT_EQ(level[1].size.x, 0.0f);
  EXPECT_EQ(level[1].anchor, (Vec2{2, 0}));
  EXPECT_EQ(segment_billboards({0, 0, 0}, {1, 1, 1}, 0, style).size(), 1u);
}

}  // namespace
}  // namespace tamarack::view
