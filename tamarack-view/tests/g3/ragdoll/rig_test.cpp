// The ragdoll rig: vector routines, bone name classes, and rigs of small hand-built skeletons
// (bodies, welds, tag points, attachments, masses, capsules, joints and key bodies).

#include "tamarack/view/g3/ragdoll/rig.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "tamarack/tag/g3/skan.hpp"

namespace tamarack::view {
namespace {

constexpr float kDegree = 0.017453292f;

void expect_near(Vec3 got, Vec3 want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

void expect_near(Quat got, Quat want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
  EXPECT_NEAR(got.w, want.w, tolerance);
}

// Builds a part bone by bone; positions are given in rig space relative to the parent bone
// (skeleton translation (x, −z, y)), rotations default to the identity.
struct SkeletonMaker {
  tag::SkeletalMeshPart part;

  SkeletonMaker() { part.value_52 = std::bit_cast<std::uint32_t>(1.0f); }

  std::size_t bone(const std::string& name, std::int16_t parent, Vec3 rig_offset, std::uint32_t kind_word = 0,
                   Quat rotation = {}) {
    tag::SkeletalMeshBone b;
    b.name = name;
    b.value_68 = parent;
    b.kind_word = kind_word;
    b.values = {std::bit_cast<std::uint32_t>(rotation.x), std::bit_cast<std::uint32_t>(rotation.y),
                std::bit_cast<std::uint32_t>(rotation.z), std::bit_cast<std::uint32_t>(rotation.w)};
    b.more_values = {std::bit_cast<std::uint32_t>(rig_offset.x), std::bit_cast<std::uint32_t>(-rig_offset.z),
                     std::bit_cast<std::uint32_t>(rig_offset.y)};
    part.bones.push_back(b);
    return part.bones.size() - 1;
  }
  RagdollRig rig() const {
    auto built = build_ragdoll_rig(part);
    EXPECT_TRUE(built.has_value());
    return built ? *built : RagdollRig{};
  }
};

// ---- vector routines ----

TEST(RagdollVectors, OrthonormalFrames) {
  const Frame zero = orthonormal_frame({}, {0, 1, 0});
  EXPECT_EQ(zero, (Frame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  const Frame parallel = orthonormal_frame({2, 0, 0}, {5, 0, 0});
  EXPECT_EQ(parallel, (Frame{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}));
  const Frame skew = orthonormal_frame({0, 3, 0}, {1, 1, 0});
  expect_near(skew.x, {0, 1, 0});
  expect_near(skew.y, {1, 0, 0});
  expect_near(skew.z, {0, 0, -1});
}

TEST(RagdollVectors, IntegrateRotationBySize) {
  const Quat q{0.1f, 0.2f, 0.3f, 0.4f};  // not unit: a tiny step returns it untouched
  EXPECT_EQ(integrate_rotation(q, {0, 0, 1e-7f}), q);
  const Quat small = integrate_rotation({}, {0, 0, 0.04f});
  const float n = std::sqrt(0.02f * 0.02f + 1.0f);
  expect_near(small, {0, 0, 0.02f / n, 1.0f / n});
  expect_near(integrate_rotation({}, {0, 0, 3.14159265f}), {0, 0, 1, 0});
}

TEST(RagdollVectors, QuaternionsFromBases) {
  const struct {
    Vec3 c0, c1, c2;
    Quat q;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0, 1}},
      {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0, 0}},
      {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0, 0}},
      {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 1, 0}},
      {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0.70710678f, 0, 0.70710678f}},  // a quarter turn about y
  };
  for (const auto& c : cases) expect_near(quat_from_basis(c.c0, c.c1, c.c2), c.q);
  // The pose matrix of a quaternion turns its basis back.
  const Quat q = quat_normalize({0.3f, -0.2f, 0.5f, 0.8f});
  const Mat4 m = quat_pose_matrix(q, {1, 2, 3});
  expect_near(quat_from_basis({m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}), q);
  expect_near(quat_rotate(q, {1, 0, 0}), {m[0], m[1], m[2]});
}

// ---- name classes ----

TEST(RagdollRig, BoneNameClasses) {
  EXPECT_TRUE(is_lower_arm_bone("L FOREARM"));
  EXPECT_FALSE(is_lower_leg_bone("L FOREARM"));
  EXPECT_TRUE(is_lower_leg_bone("Bip01 R Calf"));
  EXPECT_TRUE(is_dangling_bone("Ponytail1"));
  EXPECT_TRUE(is_soft_bone("Ponytail1"));
  EXPECT_TRUE(is_soft_bone("cape_01"));
  EXPECT_FALSE(is_dangling_bone("cape_01"));
  EXPECT_TRUE(is_core_bone("Neck"));
  EXPECT_TRUE(is_core_bone("HEAD"));
  EXPECT_TRUE(is_core_bone("spine") && is_torso_bone("spine"));
  EXPECT_TRUE(is_torso_bone("Waist") && !is_core_bone("Waist"));
  EXPECT_TRUE(is_clavicle_bone("R Collarbone"));
  EXPECT_TRUE(is_extremity_bone("L Wrist"));
  EXPECT_TRUE(is_core_bone("\xC3\x84Head"));   // matched on its ASCII letters
  EXPECT_FALSE(is_core_bone("H\xC3\xA9" "AD"));  // é is not folded and breaks the word
  EXPECT_FALSE(is_soft_bone(""));
  EXPECT_FALSE(is_torso_bone("spinal"));
}

// ---- rigs ----

TEST(RagdollRig, NoBonesOrNoBodiesGiveNoRig) {
  EXPECT_FALSE(build_ragdoll_rig(tag::SkeletalMeshPart{}).has_value());
  SkeletonMaker one;
  one.bone("prop", -1, {}, 0x2);
  EXPECT_FALSE(build_ragdoll_rig(one.part).has_value());
}

TEST(RagdollRig, SingleBoneIsOneBodyWithADefaultCapsule) {
  SkeletonMaker s;
  s.bone("root", -1, {1, 2, 3});
  const RagdollRig rig = s.rig();
  ASSERT_EQ(rig.bodies.size(), 1u);
  EXPECT_TRUE(rig.joints.empty() && rig.welds.empty() && rig.attachments.empty());
  EXPECT_EQ(rig.key_bodies, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(rig.bone_roles, (std::vector<BoneRole>{{BoneRoleKind::Body, 0}}));
  EXPECT_EQ(rig.bone_count, 1u);
  EXPECT_EQ(rig.height, 0.5f);
  const RigBody& b = rig.bodies[0];
  expect_near(rig.bone_positions[0], {1, 2, 3});
  expect_near(b.center, {1, 2.075f, 3});
  expect_near(b.pivot, {0, -0.075f, 0});
  EXPECT_NEAR(b.half_length, 0.075f, 1e-6f);
  EXPECT_FLOAT_EQ(b.mass, 2.5f);
  EXPECT_FLOAT_EQ(b.inv_mass, 0.4f);
  EXPECT_FLOAT_EQ(b.radius, 0.11f);
  expect_near(b.orientation, {});
  // Capsule inertia of r 0.11, length 0.15, mass 2.5: transverse 0.026776, axial 0.013629.
  EXPECT_NEAR(1.0f / b.inv_inertia.x, 0.026776f, 2e-6f);
  EXPECT_NEAR(1.0f / b.inv_inertia.y, 0.013629f, 2e-6f);
  EXPECT_EQ(b.inv_inertia.x, b.inv_inertia.z);
}

TEST(RagdollRig, RigSpaceTurnsTheSkeletonsUpAxisToY) {
  SkeletonMaker s;
  const float h = 0.70710678f;
  s.bone("root", -1, {}, 0, {0, 0, h, h});  // a quarter turn about the skeleton's z (up)
  s.bone("child", 0, {0, 0, 0});
  s.part.bones[1].more_values = {std::bit_cast<std::uint32_t>(1.0f), std::bit_cast<std::uint32_t>(2.0f),
                                 std::bit_cast<std::uint32_t>(3.0f)};
  s.part.value_52 = std::bit_cast<std::uint32_t>(2.0f);
  const RagdollRig rig = s.rig();
  EXPECT_EQ(rig.scale, 2.0f);
  expect_near(rig.bone_rotations[0], {0, h, 0, h});  // a quarter turn about the rig's y
  // (1, 2, 3) turned by the root: (−2, 1, 3) in the skeleton, (−2, 3, −1) in rig axes, × 2.
  expect_near(rig.bone_positions[1], {-4, 6, -2});
  expect_near(rig.bone_rotations[1], {0, h, 0, h});

  for (float bad : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    s.part.value_52 = std::bit_cast<std::uint32_t>(bad);
    EXPECT_EQ(s.rig().scale, 1.0f) << bad;
  }
}

TEST(RagdollRig, CloseLeavesAreWeldedUnlessTheyAreHeads) {
  SkeletonMaker s;
  s.bone("root", -1, {});
  s.bone("leaf", 0, {0, 0.05f, 0});
  RagdollRig rig = s.rig();
  ASSERT_EQ(rig.bodies.size(), 1u);
  ASSERT_EQ(rig.welds.size(), 1u);
  EXPECT_EQ(rig.bone_roles[1], (BoneRole{BoneRoleKind::Weld, 0}));
  EXPECT_EQ(rig.welds[0].bone, 1u);
  EXPECT_EQ(rig.welds[0].reference, 0u);
  expect_near(rig.welds[0].offset, {0, 0.05f, 0});
  // The capsule reaches the welded leaf, lengthened to at least 0.06.
  EXPECT_FLOAT_EQ(rig.bodies[0].half_length, 0.03f);

  s.part.bones[1].name = "Bip01 HeAd";
  rig = s.rig();
  ASSERT_EQ(rig.bodies.size(), 2u);
  EXPECT_TRUE(rig.welds.empty());
  const RigBody& head = rig.bodies[1];
  EXPECT_TRUE(head.has_parent);
  EXPECT_EQ(head.parent, 0u);
  EXPECT_FLOAT_EQ(head.half_length, 0.05f);  // head length 0.14 × 0.5 raised to 0.1
  EXPECT_FLOAT_EQ(head.mass, 0.9f);
  EXPECT_FLOAT_EQ(head.radius, 0.09f);
  ASSERT_EQ(rig.joints.size(), 1u);
  EXPECT_EQ(rig.joints[0].kind, JointKind::Cone);
  EXPECT_FLOAT_EQ(rig.joints[0].frame[0], 32 * kDegree);
  EXPECT_FLOAT_EQ(rig.joints[0].frame[1], 28 * kDegree);
  EXPECT_FLOAT_EQ(rig.joints[0].stiffness, 18.0f);
  EXPECT_FLOAT_EQ(rig.joints[0].min_angle, -0.0872664626f);
}

TEST(RagdollRig, FingersToesAndTagPointsAreWelded) {
  SkeletonMaker s;
  s.bone("root", -1, {});
  s.bone("R FINGER0", 0, {0.5f, 0, 0});  // far, and has a child: welded by name
  s.bone("R Finger01", 1, {0.5f, 0, 0});
  s.bone("L Toe0Nub", 0, {0, 0, 0.5f});
  s.bone("TAG_ORIGIN_weapon", 0, {0, 1, 0});
  s.bone("tag_origin_free", -1, {2, 0, 0});  // no parent: welded to bone 0
  const RagdollRig rig = s.rig();
  ASSERT_EQ(rig.bodies.size(), 1u);
  ASSERT_EQ(rig.welds.size(), 5u);
  for (std::size_t b = 1; b <= 5; ++b) EXPECT_EQ(rig.bone_roles[b].kind, BoneRoleKind::Weld) << b;
  EXPECT_EQ(rig.welds[4].bone, 5u);
  EXPECT_EQ(rig.welds[4].reference, 0u);
  expect_near(rig.welds[4].offset, {2, 0, 0});
  // The capsule points at the farthest welded bone that is not a tag point, capped at 0.22:
  // R Finger01 at (1, 0, 0).
  expect_near(rig.bodies[0].center, {0.11f, 0, 0});
}

TEST(RagdollRig, AttachmentsCarryTheirSlotsAndFollowTheirParent) {
  SkeletonMaker s;
  s.bone("root", -1, {});
  s.bone("spine", 0, {0, 1, 0});
  const std::size_t weapon = s.bone("weapon", 1, {0.5f, 0, 0}, 0);
  s.part.bones[weapon].attachments = {common::TagId::from_be(0x41414141), common::TagId::from_be(0x42424242),
                                      common::TagId::from_be(0x43434343)};
  const std::size_t shield = s.bone("shield", 1, {-0.5f, 0, 0}, 0x2);
  s.bone("shield_tip", static_cast<std::int16_t>(shield), {-0.5f, 0, 0});
  const RagdollRig rig = s.rig();
  ASSERT_EQ(rig.attachments.size(), 2u);
  const RigAttachment& a = rig.attachments[0];
  EXPECT_TRUE(a.has_parent);
  EXPECT_EQ(a.parent, 1u);
  EXPECT_EQ(a.name, "weapon");
  EXPECT_EQ(a.bone, weapon);
  expect_near(a.offset, {0.5f, 0, 0});
  EXPECT_EQ(a.flags, 0u);
  EXPECT_EQ(a.slots[0], common::TagId::from_be(0x41414141));
  EXPECT_EQ(a.slots[1], common::TagId::from_be(0x43434343));
  EXPECT_EQ(a.slots[2], common::TagId::from_be(0x42424242));
  EXPECT_EQ(rig.bone_roles[weapon], (BoneRole{BoneRoleKind::Attachment, 0}));
  // An attachment with children is a body too.
  EXPECT_EQ(rig.attachments[1].bone, shield);
  EXPECT_EQ(rig.bone_roles[shield].kind, BoneRoleKind::Body);
}

TEST(RagdollRig, BadParentsMakeRootsJointedToBodyZero) {
  SkeletonMaker s;
  s.bone("root", -1, {});
  s.bone("self", 1, {0, 1, 0});
  s.bone("later", 3, {0, 2, 0});
  s.bone("last", 0, {0, 3, 0});
  const RagdollRig rig = s.rig();
  ASSERT_EQ(rig.bodies.size(), 4u);
  EXPECT_FALSE(rig.bodies[1].has_parent);
  EXPECT_FALSE(rig.bodies[2].has_parent);
  EXPECT_TRUE(rig.bodies[3].has_parent);
  EXPECT_FLOAT_EQ(rig.bodies[1].mass, 2.5f);  // a body without a parent body
  ASSERT_EQ(rig.joints.size(), 3u);
  EXPECT_EQ(rig.joints[0].parent, 0u);
  EXPECT_EQ(rig.joints[0].child, 1u);
  EXPECT_EQ(rig.joints[1].parent, 0u);
  // The joint point is the child's bone, seen from each body's centre in its frame.
  expect_near(rig.joints[0].anchor_child, rig.bodies[1].pivot);
  expect_near(rig.joints[2].anchor_parent, quat_rotate(quat_conj(rig.bodies[0].orientation),
                                                       Vec3{0, 3, 0} - rig.bodies[0].center));
}

// A five-body limb: root, two straight segments, then a bend of `degrees` at the third body.
SkeletonMaker limb(float degrees, const std::string& last_name = "seg4") {
  SkeletonMaker s;
  const float a = degrees * kDegree;
  s.bone("seg0", -1, {});
  s.bone("seg1", 0, {0, 1, 0});
  s.bone("seg2", 1, {0, 1, 0});
  s.bone("seg3", 2, {std::sin(a), std::cos(a), 0});
  s.bone(last_name, 3, {std::sin(a), std::cos(a), 0});
  return s;
}

TEST(RagdollRig, UnnamedHingesNeedAMiddleSegmentBentModerately) {
  const struct {
    float degrees;
    JointKind kind;
  } cases[] = {{60, JointKind::Hinge}, {140, JointKind::Cone}, {4, JointKind::Cone}};
  for (const auto& c : cases) {
    const RagdollRig rig = limb(c.degrees).rig();
    ASSERT_EQ(rig.joints.size(), 4u);
    EXPECT_EQ(rig.joints[1].kind, c.kind) << c.degrees;  // the joint of body 2 on body 1
    for (std::size_t j : {0, 2, 3}) EXPECT_EQ(rig.joints[j].kind, JointKind::Cone) << c.degrees << " " << j;
    if (c.kind == JointKind::Hinge) {
      const RigJoint& h = rig.joints[1];
      EXPECT_FLOAT_EQ(h.max_angle, 1.9198622f);
      EXPECT_FLOAT_EQ(h.stiffness, 24.0f);
      // The axis (0, 0, −1) in both frames; the references along each capsule.
      const Vec3 axis_parent = quat_rotate(rig.bodies[1].orientation, {h.frame[0], h.frame[1], h.frame[2]});
      const Vec3 axis_child = quat_rotate(rig.bodies[2].orientation, {h.frame[3], h.frame[4], h.frame[5]});
      expect_near(axis_parent, {0, 0, -1});
      expect_near(axis_child, {0, 0, -1});
      expect_near(quat_rotate(rig.bodies[1].orientation, {h.frame[6], h.frame[7], h.frame[8]}), {0, 1, 0});
    } else {
      EXPECT_FLOAT_EQ(rig.joints[1].frame[0], 45 * kDegree);
      EXPECT_FLOAT_EQ(rig.joints[1].frame[1], 22 * kDegree);
    }
  }
  // A knee word anywhere forbids unnamed hinges; the named knee is a hinge of its own.
  const RagdollRig named = limb(60, "L Calf").rig();
  EXPECT_EQ(named.joints[1].kind, JointKind::Cone);
  EXPECT_EQ(named.joints[3].kind, JointKind::Hinge);
  EXPECT_FLOAT_EQ(named.joints[3].max_angle, 2.0071287f);
  EXPECT_FLOAT_EQ(named.joints[3].stiffness, 16.0f);
}

TEST(RagdollRig, ForearmsAreElbowsNotArms) {
  SkeletonMaker s;
  s.bone("root", -1, {});
  s.bone("L UpperArm", 0, {1, 0, 0});
  s.bone("L Forearm", 1, {1, 0, 0});
  s.bone("L Hand", 2, {1, 0, 0});
  const RagdollRig rig = s.rig();
  ASSERT_EQ(rig.joints.size(), 3u);
  EXPECT_EQ(rig.joints[0].kind, JointKind::Cone);  // the upper arm: the arm row
  EXPECT_FLOAT_EQ(rig.joints[0].frame[0], 70 * kDegree);
  EXPECT_FLOAT_EQ(rig.joints[0].stiffness, 14.0f);
  EXPECT_EQ(rig.joints[1].kind, JointKind::Hinge);
  EXPECT_FLOAT_EQ(rig.joints[1].max_angle, 2.0943952f);
  EXPECT_FLOAT_EQ(rig.joints[2].frame[0], 28 * kDegree);  // an extremity
  EXPECT_FLOAT_EQ(rig.bodies[2].mass, 0.8f);
}

TEST(RagdollRig, SpinesTakeTheTrunkMassAndTightenTheirCones) {
  const auto spine = [](int segments) {
    SkeletonMaker s;
    s.bone("Pelvis", -1, {});
    for (int i = 0; i < segments; ++i) s.bone("Spine" + std::to_string(i), static_cast<std::int16_t>(i), {0, 0.4f, 0});
    s.bone("Neck", static_cast<std::int16_t>(segments), {0, 0.3f, 0});
    s.bone("Head", static_cast<std::int16_t>(segments + 1), {0, 0.2f, 0});
    s.bone("Ponytail", static_cast<std::int16_t>(segments + 2), {0, 0, -0.3f});
    return s.rig();
  };
  const RagdollRig three = spine(3);
  ASSERT_EQ(three.bodies.size(), 7u);
  for (std::size_t b = 1; b <= 3; ++b) {
    EXPECT_FLOAT_EQ(three.bodies[b].mass, 1.5f) << b;
    EXPECT_FLOAT_EQ(three.joints[b - 1].frame[0], 14 * kDegree);
    EXPECT_FLOAT_EQ(three.joints[b - 1].frame[1], 10 * kDegree);
    EXPECT_FLOAT_EQ(three.joints[b - 1].stiffness, 26.0f);
  }
  EXPECT_FLOAT_EQ(three.bodies[4].mass, 1.2f);   // neck
  EXPECT_FLOAT_EQ(three.bodies[5].mass, 0.9f);   // head
  EXPECT_FLOAT_EQ(three.bodies[6].mass, 0.25f);  // ponytail: soft
  EXPECT_FLOAT_EQ(three.joints[3].frame[0], 32 * kDegree);  // a neck with one child
  EXPECT_FLOAT_EQ(three.joints[5].frame[0], 28 * kDegree);  // soft row
  EXPECT_FLOAT_EQ(three.joints[5].stiffness, 26.0f);
  EXPECT_EQ(three.key_bodies, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));

  const RagdollRig two = spine(2);
  EXPECT_FLOAT_EQ(two.joints[0].frame[0], 20 * kDegree);
  EXPECT_FLOAT_EQ(two.joints[0].frame[1], 15 * kDegree);
}

TEST(RagdollRig, KeyBodiesByClassThenMass) {
  SkeletonMaker s;
  s.bone("root", -1, {});
  for (int i = 0; i < 9; ++i) s.bone("leg" + std::to_string(i), 0, {static_cast<float>(i) - 4.0f, -1, 0});
  s.bone("chest", 0, {0, 1, 0});
  const RagdollRig rig = s.rig();
  ASSERT_EQ(rig.bodies.size(), 11u);
  // Body 0; the chest (trunk); then the legs (0.55 each) by index.
  EXPECT_EQ(rig.key_bodies, (std::vector<std::uint64_t>{0, 10, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace tamarack::view
