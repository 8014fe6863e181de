#pragma once
// The physical description of a third-game skeletal mesh part for the ragdoll solver, built from
// nothing but the part's bind-pose skeleton and its bone names: which bones become capsule
// bodies (with mass, inertia and radius), how the bodies are jointed (hinges and cones with
// their limits), and how the other bones follow them (welds and attachments).
//
// Rig space is the skeleton's space turned so that its +Z becomes +Y: (x, y, z) → (x, z, −y),
// every length times the part's scale. Quaternions are (x, y, z, w). Bone names are matched by
// plain byte-wise containment after lower-casing A to Z only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/view/vec.hpp"

namespace tamarack::tag {
struct SkeletalMeshPart;
}

namespace tamarack::view {

// ---- quaternions and frames ----

struct Quat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  friend bool operator==(const Quat&, const Quat&) = default;
};

// Hamilton product a ⊗ b.
Quat quat_mul(Quat a, Quat b) noexcept;
Quat quat_conj(Quat q) noexcept;
// q divided by its length; the identity when the length is 1e-6 or less.
Quat quat_normalize(Quat q) noexcept;
// v turned by q (q taken as unit).
Vec3 quat_rotate(Quat q, Vec3 v) noexcept;
// The rotation matrix of q normalised (the identity for a degenerate q), with `position` as the
// fourth column.
Mat4 quat_pose_matrix(Quat q, Vec3 position) noexcept;
float vec_length(Vec3 v) noexcept;
// v divided by its length when that is above 1e-6, else zero.
Vec3 unit_or_zero(Vec3 v) noexcept;

struct Frame {
  Vec3 x;
  Vec3 y;
  Vec3 z;

  friend bool operator==(const Frame&, const Frame&) = default;
};

// A right-handed orthonormal frame: x along `primary`, y in the plane of both on the side of
// `secondary`.
Frame orthonormal_frame(Vec3 primary, Vec3 secondary) noexcept;
// q turned by the rotation vector omega (world axes, radians), normalised.
Quat integrate_rotation(Quat q, Vec3 omega) noexcept;
// The unit quaternion of the rotation matrix with these columns (largest diagonal first).
Quat quat_from_basis(Vec3 column0, Vec3 column1, Vec3 column2) noexcept;

// ---- bone name classes ----

bool is_lower_leg_bone(std::string_view name) noexcept;  // calf, knee, shin
bool is_lower_arm_bone(std::string_view name) noexcept;  // forearm, elbow
bool is_core_bone(std::string_view name) noexcept;       // spine, chest, neck, head, torso, pelvis
bool is_extremity_bone(std::string_view name) noexcept;  // hand, wrist, foot, ankle
bool is_dangling_bone(std::string_view name) noexcept;   // tail, ponytail, hair
bool is_clavicle_bone(std::string_view name) noexcept;   // clavicle, collar
bool is_torso_bone(std::string_view name) noexcept;      // spine, chest, torso, pelvis, waist
bool is_soft_bone(std::string_view name) noexcept;       // dangling, or cloak, cape, cloth, tummy

// ---- the rig ----

enum class BoneRoleKind : std::uint64_t { Body = 0, Weld = 1, Attachment = 2 };

struct BoneRole {
  BoneRoleKind kind = BoneRoleKind::Body;
  std::uint64_t index = 0;  // into bodies, welds or attachments

  friend bool operator==(const BoneRole&, const BoneRole&) = default;
};

// A capsule-shaped rigid body; its local +Y runs along the capsule axis.
struct RigBody {
  bool has_parent = false;
  std::uint64_t parent = 0;
  bool has_main_child = false;
  std::uint64_t main_child = 0;
  std::uint64_t bone = 0;
  Quat orientation;
  Quat bone_offset;  // the bone's rotation in the body frame
  Vec3 center;
  Vec3 pivot;  // the bone relative to the centre, in the body frame
  float mass = 0.0f;
  float inv_mass = 0.0f;
  Vec3 inv_inertia;  // about X, Y (the axis) and Z
  float half_length = 0.0f;
  float radius = 0.0f;
};

enum class JointKind : std::uint32_t { Hinge = 0, Cone = 1 };

struct RigJoint {
  std::uint64_t parent = 0;
  std::uint64_t child = 0;
  JointKind kind = JointKind::Cone;
  // Hinge: the axis in the parent's frame, in the child's frame, the parent's reference direction
  // in the parent's frame, the child's in the child's frame. Cone: limit_a, limit_b (radians),
  // the child's rest rotation relative to the parent (x, y, z, w), six unused.
  std::array<float, 12> frame{};
  float min_angle = 0.0f;
  float max_angle = 0.0f;  // hinges only
  Vec3 anchor_parent;      // the child's bone relative to each body's centre, in its frame
  Vec3 anchor_child;
  float stiffness = 0.0f;  // correction rate per second
};

// A bone that follows another rigidly.
struct RigWeld {
  Quat rotation;  // relative to the reference bone
  std::uint64_t bone = 0;
  std::uint64_t reference = 0;
  Vec3 offset;  // in the reference bone's frame
};

// A bone that carries a prop or marks a point.
struct RigAttachment {
  bool has_parent = false;
  std::uint64_t parent = 0;
  std::string name;
  std::uint64_t bone = 0;
  Quat rotation;  // relative to the parent bone; the bone's own without a parent
  Vec3 offset;
  std::uint32_t flags = 0;
  std::array<std::optional<common::TagId>, 3> slots{};  // slot A, slot C, slot B
};

struct RagdollRig {
  std::vector<std::string> bone_names;
  std::vector<BoneRole> bone_roles;
  std::vector<Vec3> bone_positions;  // bind pose, rig space
  std::vector<Quat> bone_rotations;
  std::vector<RigBody> bodies;
  std::vector<RigJoint> joints;  // one for every body but body 0
  std::vector<RigWeld> welds;
  std::vector<RigAttachment> attachments;
  std::vector<std::uint64_t> key_bodies;  // up to 8, body 0 first
  std::uint64_t bone_count = 0;
  float scale = 1.0f;
  float height = 0.5f;
};

// Absent when the part has no bones or no bone becomes a body.
std::optional<RagdollRig> build_ragdoll_rig(const tag::SkeletalMeshPart& part);

}  // namespace tamarack::view
