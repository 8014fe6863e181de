// The packed view basis, projected directions, projectile axes and their transfer into an
// instance, and byte ratios.

#include "tamarack/view/projectile.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tamarack::view {
namespace {

const ViewBasis kIdentityBasis{{{{16384, 0, 0}, {0, 16384, 0}, {0, 0, 16384}}}};

TEST(Projectile, PacksTheViewBasisInWorldAxes) {
  const ViewBasis b = pack_view_basis({1, 0, 0}, {0, 1, 0}, {0, 0, -1});
  EXPECT_EQ(b.rows[0], (std::array<std::int16_t, 3>{-16384, 0, 0}));
  EXPECT_EQ(b.rows[1], (std::array<std::int16_t, 3>{0, 0, 16384}));
  EXPECT_EQ(b.rows[2], (std::array<std::int16_t, 3>{0, 16384, 0}));
  const ViewBasis clamped = pack_view_basis({-2.5f, 2.5f, std::nanf("")}, {0.5f / 16384, 0, -0.5f / 16384}, {});
  EXPECT_EQ(clamped.rows[0], (std::array<std::int16_t, 3>{32767, -32768, 32767}));  // NaN gives -32768
  EXPECT_EQ(clamped.rows[1], (std::array<std::int16_t, 3>{-1, -1, 0}));  // half away from zero
}

TEST(Projectile, ProjectsDirectionsWithRoundedLengths) {
  const struct {
    std::array<std::int16_t, 3> v;
    bool mirrored;
    ProjectedDirection want;
  } cases[] = {
      {{0, 0, 100}, false, {0, 0, 65536, 100}},  // along the view axis
      {{0, 0, -100}, false, {0, 0, -65536, 100}},
      {{3, 4, 0}, false, {39321, 52428, 0, 5}},
      {{-3, 4, 0}, false, {-39321, 52428, 0, 5}},  // division toward zero
      {{1, 1, 0}, false, {65536, 65536, 0, 1}},    // √2 rounds down
      {{1, 1, 1}, false, {32768, 32768, 32768, 2}},  // √3 rounds up
      {{0, 0, 0}, false, {0, 0, 0, 0}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(project_direction(kIdentityBasis, k.v, k.mirrored), k.want) << k.v[0] << "," << k.v[1] << "," << k.v[2];
  }
}

TEST(Projectile, MirroringNegatesZForTheUpRowOnly) {
  const ViewBasis b{{{{0, 0, 16384}, {0, 0, 16384}, {0, 0, 16384}}}};
  EXPECT_EQ(project_direction(b, {0, 0, 50}, false), (ProjectedDirection{37664, 37664, 37664, 87}));
  EXPECT_EQ(project_direction(b, {0, 0, 50}, true), (ProjectedDirection{37664, -37664, 37664, 87}));
}

TEST(Projectile, ProductsWrapAtThirtyTwoBits) {
  const ViewBasis b{{{{32767, 32767, 32767}, {32767, 32767, 32767}, {32767, 32767, 32767}}}};
  // 3 × 32767² wraps to -1073938429, so each row gives -65548; the squares wrap too.
  EXPECT_EQ(project_direction(b, {32767, 32767, 32767}, false), (ProjectedDirection{-362, -362, -362, 2172}));
}

TEST(Projectile, SpriteAndTrailAxes) {
  const std::array<std::int16_t, 4> extents{-10, 20, 100, 30};  // across low, along start, along end, across high
  const ProjectileAxes sprite = projectile_sprite_axes(kIdentityBasis, {3, 4, 0}, extents, 512, false);
  EXPECT_EQ(sprite.along, (std::array<std::int32_t, 2>{40, 200}));
  EXPECT_EQ(sprite.across, (std::array<std::int32_t, 2>{-20, 60}));
  EXPECT_EQ(sprite.direction, (std::array<std::int32_t, 3>{39321, 52428, 0}));
  const ProjectileAxes mirrored = projectile_sprite_axes(kIdentityBasis, {3, 4, 0}, extents, 512, true);
  EXPECT_EQ(mirrored.across, (std::array<std::int32_t, 2>{-60, 20}));
  // Shifts round toward minus infinity.
  EXPECT_EQ(projectile_sprite_axes(kIdentityBasis, {1, 0, 0}, {-3, -3, 3, 3}, 100, false).across,
            (std::array<std::int32_t, 2>{-2, 1}));
  const ProjectileAxes trail = projectile_trail_axes(kIdentityBasis, {3, 4, 0}, extents, 512, 7, false);
  EXPECT_EQ(trail.along, (std::array<std::int32_t, 2>{0, 12}));
  EXPECT_EQ(trail.across, sprite.across);
  EXPECT_EQ(trail.direction, sprite.direction);
}

TEST(Projectile, AppliesAxesToAnInstance) {
  BillboardInstance instance;
  instance.flags = 0x0200 | 0x8000 | 0x0001 | 0x40000;
  instance.tint = {0.5f, 0.5f, 0.5f, 1.0f};
  const ProjectileAxes axes{{512, -1024}, {256, 768}, {65536, -32768, 0}};
  const BillboardInstance copy = apply_projectile_axes(axes, instance, true);
  EXPECT_EQ(copy, instance);
  EXPECT_EQ(instance.flags, 0x0001u | 0x8000u | 0x40000u | 0x1000u);
  EXPECT_EQ(instance.size, (Vec2{1.0f, -2.0f}));
  EXPECT_EQ(instance.anchor, (Vec2{0.5f, 1.5f}));
  EXPECT_EQ(instance.media, (Vec4{1.0f, -0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(instance.tint, (Vec4{0.5f, 0.5f, 0.5f, 1.0f}));
  BillboardInstance plain;
  apply_projectile_axes(axes, plain, false);
  EXPECT_EQ(plain.flags, 0x8000u);
}

TEST(Projectile, ByteRatioCapsOnlyAbove) {
  const struct {
    std::int8_t numerator, denominator;
    std::optional<std::int32_t> want;
  } cases[] = {
      {3, 4, 49152},    {4, 4, 65535},     {-1, 2, -32768},       {1, 0, std::nullopt},
      {-128, 1, -8388608}, {-128, -1, 65535}, {127, -3, -2774357},
  };
  for (const auto& k : cases) EXPECT_EQ(byte_ratio(k.numerator, k.denominator), k.want) << int{k.numerator};
}

}  // namespace
}  // namespace tamarack::view
