#include "tamarack/view/g3/ragdoll/rig.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

#include "tamarack/math/float_convert.hpp"
#include "tamarack/tag/g3/skan.hpp"

namespace tamarack::view {

// ---- quaternions and frames ----

Quat quat_mul(Quat a, Quat b) noexcept {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat quat_conj(Quat q) noexcept { return {-q.x, -q.y, -q.z, q.w}; }

Quat quat_normalize(Quat q) noexcept {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(n > 1e-6f)) return {};
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Vec3 quat_rotate(Quat q, Vec3 v) noexcept {
  const Vec3 u{q.x, q.y, q.z};
  const Vec3 t = 2.0f * cross(u, v);
  return v + q.w * t + cross(u, t);
}

Mat4 quat_pose_matrix(Quat q, Vec3 position) noexcept {
  const Quat u = quat_normalize(q);
  const float x = u.x, y = u.y, z = u.z, w = u.w;
  return {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
          2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
          2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
          position.x,              position.y,              position.z,              1};
}

float vec_length(Vec3 v) noexcept { return std::sqrt(dot(v, v)); }

Vec3 unit_or_zero(Vec3 v) noexcept {
  const float n = vec_length(v);
  if (!(n > 1e-6f)) return {};
  return {v.x / n, v.y / n, v.z / n};
}

namespace {

// (1, 0, 0) unless v is nearly along x, then (0, 1, 0): a direction that is never parallel to v.
Vec3 pick_for(Vec3 v) noexcept { return std::abs(v.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0}; }

}  // namespace

Frame orthonormal_frame(Vec3 primary, Vec3 secondary) noexcept {
  Frame f;
  f.x = unit_or_zero(primary);
  if (dot(f.x, f.x) < 1e-6f) f.x = {1, 0, 0};
  f.y = unit_or_zero(secondary - dot(secondary, f.x) * f.x);
  if (dot(f.y, f.y) < 1e-6f) f.y = unit_or_zero(cross(f.x, pick_for(f.x)));
  f.z = unit_or_zero(cross(f.x, f.y));
  return f;
}

Quat integrate_rotation(Quat q, Vec3 omega) noexcept {
  const float d = dot(omega, omega);
  if (d < 1e-12f) return q;
  Quat next;
  if (d < 0.0025f) {
    const Quat spin = quat_mul({omega.x, omega.y, omega.z, 0.0f}, q);
    next = {q.x + 0.5f * spin.x, q.y + 0.5f * spin.y, q.z + 0.5f * spin.z, q.w + 0.5f * spin.w};
  } else {
    const float theta = std::sqrt(d);
    const float s = std::sin(theta / 2.0f);
    const Quat r{omega.x / theta * s, omega.y / theta * s, omega.z / theta * s, std::cos(theta / 2.0f)};
    next = quat_mul(r, q);
  }
  return quat_normalize(next);
}

Quat quat_from_basis(Vec3 c0, Vec3 c1, Vec3 c2) noexcept {
  // mIJ: row I, column J.
  const float m00 = c0.x, m10 = c0.y, m20 = c0.z;
  const float m01 = c1.x, m11 = c1.y, m21 = c1.z;
  const float m02 = c2.x, m12 = c2.y, m22 = c2.z;
  const float t = m00 + m11 + m22;
  Quat q;
  if (t > 0.0f) {
    const float s = 2.0f * std::sqrt(t + 1.0f);
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, s / 4.0f};
  } else if (m00 > m11 && m00 > m22) {
    const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
    q = {s / 4.0f, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
    q = {(m01 + m10) / s, s / 4.0f, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
    q = {(m02 + m20) / s, (m12 + m21) / s, s / 4.0f, (m10 - m01) / s};
  }
  return quat_normalize(q);
}

// ---- bone name classes ----

namespace {

std::string lowered(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return out;
}

bool has_word(std::string_view lowered_name, std::initializer_list<std::string_view> words) noexcept {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lowered_name.find(w) != std::string_view::npos; });
}

bool lower_leg(std::string_view n) noexcept { return has_word(n, {"calf", "knee", "shin"}); }
bool lower_arm(std::string_view n) noexcept { return has_word(n, {"forearm", "elbow"}); }
bool core(std::string_view n) noexcept { return has_word(n, {"spine", "chest", "neck", "head", "torso", "pelvis"}); }
bool extremity(std::string_view n) noexcept { return has_word(n, {"hand", "wrist", "foot", "ankle"}); }
bool dangling(std::string_view n) noexcept { return has_word(n, {"tail", "ponytail", "hair"}); }
bool clavicle(std::string_view n) noexcept { return has_word(n, {"clavicle", "collar"}); }
bool torso(std::string_view n) noexcept { return has_word(n, {"spine", "chest", "torso", "pelvis", "waist"}); }
bool soft(std::string_view n) noexcept { return dangling(n) || has_word(n, {"cloak", "cape", "cloth", "tummy"}); }

}  // namespace

bool is_lower_leg_bone(std::string_view name) noexcept { return lower_leg(lowered(name)); }
bool is_lower_arm_bone(std::string_view name) noexcept { return lower_arm(lowered(name)); }
bool is_core_bone(std::string_view name) noexcept { return core(lowered(name)); }
bool is_extremity_bone(std::string_view name) noexcept { return extremity(lowered(name)); }
bool is_dangling_bone(std::string_view name) noexcept { return dangling(lowered(name)); }
bool is_clavicle_bone(std::string_view name) noexcept { return clavicle(lowered(name)); }
bool is_torso_bone(std::string_view name) noexcept { return torso(lowered(name)); }
bool is_soft_bone(std::string_view name) noexcept { return soft(lowered(name)); }

// ---- the rig ----

namespace {

constexpr float kDegree = 0.017453292f;

struct Bone {
  std::string name;  // lower-cased
  Quat rotation;
  Vec3 translation;
  std::int16_t parent = -1;
  std::uint32_t flags = 0;
  std::array<std::optional<common::TagId>, 3> slots{};  // A, B, C

  bool valid_parent(std::size_t self) const noexcept { return parent >= 0 && static_cast<std::size_t>(parent) < self; }
  bool contains(std::string_view word) const noexcept { return name.find(word) != std::string::npos; }
};

float f32_of(std::uint32_t bits) noexcept { return std::bit_cast<float>(bits); }

Mat4 local_matrix(const Bone& b) noexcept { return quat_pose_matrix(b.rotation, b.translation); }

float clampf(float v, float lo, float hi) noexcept { return std::min(std::max(v, lo), hi); }

Vec3 divided(Vec3 v, float d) noexcept { return {v.x / d, v.y / d, v.z / d}; }

// The inertia of a capsule of the body's radius and half-length.
void set_inertia(RigBody& body) {
  const float r = std::max(body.radius, 0.02f);
  const float lc = 2.0f * body.half_length;
  const float m = body.mass;
  const float mc = m * lc / (4.0f / 3.0f * r + lc);
  const float ms = m - mc;
  const float floor = std::max(r * r, 0.01f) * m * 0.015f;
  float axial = std::max(ms * 0.4f * r * r + mc * 0.5f * r * r, floor);
  const float transverse =
      std::max(ms * (0.375f * lc * r + 0.25f * lc * lc + 0.4f * r * r) + mc * (0.25f * r * r + lc * lc / 12.0f), floor);
  axial = std::max(axial, 0.35f * transverse);
  body.inv_mass = 1.0f / m;
  body.inv_inertia = {1.0f / transverse, 1.0f / axial, 1.0f / transverse};
}

struct ConeLimits {
  float a;
  float b;
  float stiffness;
};

}  // namespace

std::optional<RagdollRig> build_ragdoll_rig(const tag::SkeletalMeshPart& part) {
  const std::size_t n = part.bones.size();
  if (n == 0) return std::nullopt;

  std::vector<Bone> bones(n);
  for (std::size_t i = 0; i < n; ++i) {
    const tag::SkeletalMeshBone& src = part.bones[i];
    Bone& b = bones[i];
    b.name = lowered(src.name);
    b.rotation = quat_normalize({f32_of(src.values[0]), f32_of(src.values[1]), f32_of(src.values[2]), f32_of(src.values[3])});
    b.translation = {f32_of(src.more_values[0]), f32_of(src.more_values[1]), f32_of(src.more_values[2])};
    b.parent = src.value_68;
    b.flags = src.kind_word;
    b.slots = src.attachments;
  }
  const float part_scale = f32_of(part.value_52);
  const float s = std::isfinite(part_scale) && part_scale > 0.0f ? part_scale : 1.0f;

  RagdollRig rig;
  rig.bone_count = n;
  rig.scale = s;
  rig.bone_names.reserve(n);
  rig.bone_roles.resize(n);
  rig.bone_positions.resize(n);
  rig.bone_rotations.resize(n);

  // 1-2. Bind matrices, then each bone's rig-space position and orientation.
  std::vector<Mat4> bind(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Mat4 local = local_matrix(bones[i]);
    bind[i] = bones[i].valid_parent(i) ? multiply(bind[static_cast<std::size_t>(bones[i].parent)], local) : local;
    const Mat4& m = bind[i];
    rig.bone_positions[i] = {s * m[12], s * m[14], s * -m[13]};
    const Frame f = orthonormal_frame({m[0], m[2], -m[1]}, {m[8], m[10], -m[9]});
    rig.bone_rotations[i] = quat_from_basis(f.x, f.y, f.z);
    rig.bone_names.push_back(part.bones[i].name);
  }
  const std::vector<Vec3>& pos = rig.bone_positions;
  const std::vector<Quat>& rot = rig.bone_rotations;

  // 3. Child counts.
  std::vector<std::uint32_t> children(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (bones[i].valid_parent(i)) ++children[static_cast<std::size_t>(bones[i].parent)];
  }

  // 4. Roles. Every bone keeps the body whose motion it follows.
  const auto relative = [&](std::size_t bone, std::size_t reference) {
    return std::pair{quat_normalize(quat_mul(quat_conj(rot[reference]), rot[bone])),
                     quat_rotate(quat_conj(rot[reference]), pos[bone] - pos[reference])};
  };
  std::vector<std::optional<std::uint64_t>> body_link(n);
  rig.bodies.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Bone& b = bones[i];
    const bool has_parent = b.valid_parent(i);
    const auto p = static_cast<std::size_t>(has_parent ? b.parent : 0);
    const auto [rel_rot, rel_off] = has_parent ? relative(i, p) : std::pair{rot[i], pos[i]};

    if ((b.flags & 0x2) != 0 || b.slots[0]) {
      RigAttachment a;
      a.has_parent = has_parent;
      a.parent = has_parent ? p : 0;
      a.name = part.bones[i].name;
      a.bone = i;
      a.rotation = rel_rot;
      a.offset = rel_off;
      a.flags = b.flags;
      a.slots = {b.slots[0], b.slots[2], b.slots[1]};
      rig.attachments.push_back(std::move(a));
      if (children[i] == 0) {
        rig.bone_roles[i] = {BoneRoleKind::Attachment, rig.attachments.size() - 1};
        if (has_parent) body_link[i] = body_link[p];
        continue;
      }
    } else if (i != 0 && children[i] == 0 && b.name.starts_with("tag_origin")) {
      const auto [weld_rot, weld_off] = relative(i, p);
      rig.welds.push_back({weld_rot, i, p, weld_off});
      rig.bone_roles[i] = {BoneRoleKind::Weld, rig.welds.size() - 1};
      body_link[i] = body_link[p];
      continue;
    }

    if (has_parent && body_link[p]) {
      const std::uint64_t body = *body_link[p];
      const float d = vec_length(pos[i] - pos[rig.bodies[body].bone]);
      const bool welded = b.contains("finger") || b.contains("thumb") || b.contains("toe") || b.contains("nub") ||
                          d < 0.001f || (children[i] == 0 && d < 0.06f && !b.contains("head"));
      if (welded) {
        rig.welds.push_back({rel_rot, i, p, rel_off});
        rig.bone_roles[i] = {BoneRoleKind::Weld, rig.welds.size() - 1};
        body_link[i] = body;
        continue;
      }
    }

    RigBody body;
    body.bone = i;
    if (has_parent && body_link[p]) {
      body.has_parent = true;
      body.parent = *body_link[p];
    }
    rig.bodies.push_back(body);
    rig.bone_roles[i] = {BoneRoleKind::Body, rig.bodies.size() - 1};
    body_link[i] = rig.bodies.size() - 1;
  }
  const std::size_t nb = rig.bodies.size();
  if (nb == 0) return std::nullopt;
  const auto name_of = [&](std::size_t body) -> const Bone& { return bones[rig.bodies[body].bone]; };
  const auto bone_pos = [&](std::size_t body) { return pos[rig.bodies[body].bone]; };

  // 5. The body tree, the height and the head length.
  std::vector<std::vector<std::size_t>> child_bodies(nb);
  for (std::size_t k = 0; k < nb; ++k) {
    if (rig.bodies[k].has_parent) child_bodies[rig.bodies[k].parent].push_back(k);
  }
  std::vector<std::uint64_t> subtree(nb, 1);
  for (std::size_t k = nb; k-- > 0;) {
    if (rig.bodies[k].has_parent) subtree[rig.bodies[k].parent] += subtree[k];
  }
  float low = bone_pos(0).y;
  float high = low;
  for (std::size_t k = 1; k < nb; ++k) {
    low = std::min(low, bone_pos(k).y);
    high = std::max(high, bone_pos(k).y);
  }
  rig.height = clampf(high - low, 0.5f, 4.0f);
  const float head_length = clampf(0.14f * rig.height, 0.1f, 0.24f);

  // 6-9. Capsules, frames, masses and inertia.
  std::vector<Vec3> direction(nb);
  for (std::size_t k = 0; k < nb; ++k) {
    RigBody& body = rig.bodies[k];
    const Bone& bone = bones[body.bone];
    const Vec3 start = pos[body.bone];
    Vec3 end = start + Vec3{0.0f, 0.15f, 0.0f};
    if (!child_bodies[k].empty()) {
      std::size_t best = child_bodies[k][0];
      for (std::size_t c : child_bodies[k]) {
        if (c == best) continue;
        const bool core_c = core(name_of(c).name);
        const bool core_best = core(name_of(best).name);
        if (core_c != core_best) {
          if (core_c) best = c;
          continue;
        }
        if (subtree[c] != subtree[best]) {
          if (subtree[c] > subtree[best]) best = c;
          continue;
        }
        const float dc = vec_length(bone_pos(c) - start);
        const float db = vec_length(bone_pos(best) - start);
        if (dc >= db) best = c;  // the later child wins a full tie
      }
      body.has_main_child = true;
      body.main_child = best;
      end = bone_pos(best);
    } else {
      std::optional<Vec3> farthest;
      float far_d = 0.02f;
      for (std::size_t j = 0; j < n; ++j) {
        if (rig.bone_roles[j].kind != BoneRoleKind::Weld || body_link[j] != k) continue;
        if (bones[j].name.starts_with("tag_origin")) continue;
        const float d = vec_length(pos[j] - start);
        if (d > far_d) {
          far_d = d;
          farthest = pos[j];
        }
      }
      if (farthest) {
        end = start + divided(*farthest - start, far_d) * clampf(far_d, 0.06f, 0.22f);
      } else if (body.has_parent) {
        const Vec3 away = start - bone_pos(body.parent);
        const float d = vec_length(away);
        const Vec3 dir = d > 1e-4f ? unit_or_zero(away) : Vec3{0, 1, 0};
        const float len = bone.contains("head") ? head_length : clampf(0.45f * d, 0.06f, 0.16f);
        end = start + dir * len;
      }
    }
    const Vec3 axis = end - start;
    const float l = vec_length(axis);
    const Vec3 d = l > 1e-5f ? divided(axis, l) : Vec3{0, 1, 0};
    direction[k] = d;
    body.half_length = std::max(l / 2.0f, 0.015f);
    body.center = (start + end) * 0.5f;

    Vec3 x = quat_rotate(rot[body.bone], {1, 0, 0});
    x = x - dot(x, d) * d;
    if (dot(x, x) <= 1e-4f) x = cross(d, pick_for(d));
    x = unit_or_zero(x);
    const Vec3 z = unit_or_zero(cross(x, d));
    x = unit_or_zero(cross(d, z));
    body.orientation = quat_from_basis(x, d, z);
    body.bone_offset = quat_normalize(quat_mul(quat_conj(body.orientation), rot[body.bone]));
    body.pivot = quat_rotate(quat_conj(body.orientation), start - body.center);

    const std::size_t kids = child_bodies[k].size();
    const float r0 = clampf(0.24f * l, 0.045f, 0.18f);
    if (k == 0 || !body.has_parent) {
      body.mass = 2.5f;
      body.radius = std::max(r0, 0.11f);
    } else {
      const std::string& nm = bone.name;
      if (soft(nm)) {
        body.mass = 0.25f;
      } else if (kids >= 2 || core(nm)) {
        body.mass = bone.contains("head") ? 0.9f : bone.contains("neck") ? 1.2f : 1.5f;
      } else if (clavicle(nm) || lower_leg(nm) || lower_arm(nm)) {
        body.mass = 0.8f;
      } else {
        body.mass = kids == 1 ? 1.0f : 0.55f;
      }
      if (core(nm)) {
        body.radius = kids < 2 && bone.contains("head") ? std::max(r0, 0.09f) : std::max(r0, 0.11f);
      } else {
        body.radius = kids < 2 ? r0 : std::max(r0, 0.11f);
      }
    }
    set_inertia(body);
  }

  // 10. Spine limits.
  std::size_t spine = 0;
  for (std::size_t k = 0; k < nb; ++k) {
    const Bone& bone = name_of(k);
    if (!rig.bodies[k].has_parent || !torso(bone.name) || bone.contains("head")) continue;
    if (bone.contains("neck") && child_bodies[k].size() < 2) continue;
    ++spine;
  }
  const float spine_a = (spine > 2 ? 14.0f : 20.0f) * kDegree;
  const float spine_b = (spine > 2 ? 10.0f : 15.0f) * kDegree;

  // 11-14. Joints.
  bool named_limbs = false;
  for (std::size_t k = 0; k < nb; ++k) named_limbs = named_limbs || lower_leg(name_of(k).name) || lower_arm(name_of(k).name);
  rig.joints.reserve(nb > 0 ? nb - 1 : 0);
  for (std::size_t k = 1; k < nb; ++k) {
    const RigBody& child = rig.bodies[k];
    const std::size_t pk = child.has_parent ? child.parent : 0;
    const RigBody& parent = rig.bodies[pk];
    const Bone& cb = name_of(k);
    const Bone& pb = name_of(pk);
    const Vec3 p = direction[pk];
    const Vec3 c = direction[k];
    const Vec3 cr = cross(p, c);
    const float cross_len = vec_length(cr);
    const float bend = std::acos(clampf(dot(p, c), -1.0f, 1.0f));
    const bool knee = lower_leg(cb.name);
    const bool elbow = !knee && lower_arm(cb.name);
    const auto plain_limb = [](const Bone& b) { return !core(b.name) && !clavicle(b.name) && !dangling(b.name); };
    const bool unnamed_hinge = !knee && !elbow && !named_limbs && parent.has_parent && child_bodies[pk].size() == 1 &&
                               child_bodies[k].size() < 2 && plain_limb(cb) && plain_limb(pb) && !extremity(cb.name) &&
                               cross_len > 0.08f && bend < 2.3561945f;

    RigJoint joint;
    joint.parent = pk;
    joint.child = k;
    joint.min_angle = -0.0872664626f;
    if (knee || elbow || unnamed_hinge) {
      joint.kind = JointKind::Hinge;
      Vec3 axis;
      if (knee || elbow) {
        const Vec3 v = knee ? cross({0, 0, 1}, p) : cross(p, {0, 0, 1});
        axis = dot(v, v) > 1e-4f ? unit_or_zero(v) : (knee ? Vec3{1, 0, 0} : Vec3{-1, 0, 0});
      } else {
        axis = divided(cr, std::max(cross_len, 1e-5f));
      }
      if (cross_len > 0.05f) {
        const Vec3 along = divided(cr, cross_len);
        if (!((knee || elbow) && dot(along, axis) <= 0.0f)) axis = along;
      }
      const auto reference = [&](Vec3 v) {
        const Vec3 off = v - dot(v, axis) * axis;
        if (dot(off, off) <= 1e-8f) return unit_or_zero(cross(axis, pick_for(axis)));
        return unit_or_zero(off);
      };
      const Quat to_parent = quat_conj(parent.orientation);
      const Quat to_child = quat_conj(child.orientation);
      const Vec3 parts[4] = {unit_or_zero(quat_rotate(to_parent, axis)), unit_or_zero(quat_rotate(to_child, axis)),
                             unit_or_zero(quat_rotate(to_parent, reference(p))),
                             unit_or_zero(quat_rotate(to_child, reference(c)))};
      for (std::size_t j = 0; j < 4; ++j) {
        joint.frame[3 * j] = parts[j].x;
        joint.frame[3 * j + 1] = parts[j].y;
        joint.frame[3 * j + 2] = parts[j].z;
      }
      joint.max_angle = knee ? 2.0071287f : elbow ? 2.0943952f : 1.9198622f;
      joint.stiffness = knee || elbow ? 16.0f : 24.0f;
    } else {
      joint.kind = JointKind::Cone;
      const bool branching = child_bodies[k].size() >= 2;
      ConeLimits limits{45 * kDegree, 22 * kDegree, 24};
      if (cb.contains("head")) {
        limits = {32 * kDegree, 28 * kDegree, 18};
      } else if (cb.contains("neck")) {
        limits = branching ? ConeLimits{spine_a, spine_b, 26} : ConeLimits{32 * kDegree, 28 * kDegree, 18};
      } else if (torso(cb.name)) {
        limits = {spine_a, spine_b, 26};
      } else if (clavicle(cb.name)) {
        limits = {12 * kDegree, 10 * kDegree, 24};
      } else if (cb.contains("thigh") || cb.contains("hip")) {
        limits = {55 * kDegree, 20 * kDegree, 18};
      } else if ((cb.contains("upperarm") || cb.contains("shoulder") || cb.contains("arm")) && !cb.contains("forearm")) {
        limits = {70 * kDegree, 30 * kDegree, 14};
      } else if (extremity(cb.name)) {
        limits = {28 * kDegree, 15 * kDegree, 20};
      } else if (soft(cb.name)) {
        limits = {28 * kDegree, 15 * kDegree, 26};
      }
      const Quat rest = quat_normalize(quat_mul(quat_conj(parent.orientation), child.orientation));
      joint.frame = {limits.a, limits.b, rest.x, rest.y, rest.z, rest.w, 0, 0, 0, 0, 0, 0};
      joint.stiffness = limits.stiffness;
    }
    const Vec3 point = pos[child.bone];
    joint.anchor_parent = quat_rotate(quat_conj(parent.orientation), point - parent.center);
    joint.anchor_child = quat_rotate(quat_conj(child.orientation), point - child.center);
    rig.joints.push_back(joint);
  }

  // 15. Key bodies: body 0, then trunk and branching bodies, heavier first.
  std::vector<std::size_t> order(nb);
  for (std::size_t k = 0; k < nb; ++k) order[k] = k;
  const auto body_class = [&](std::size_t k) {
    if (k == 0) return 3;
    return core(name_of(k).name) || child_bodies[k].size() >= 2 ? 2 : 1;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (body_class(a) != body_class(b)) return body_class(a) > body_class(b);
    return math::float_order_key(rig.bodies[a].mass) > math::float_order_key(rig.bodies[b].mass);
  });
  for (std::size_t k = 0; k < std::min<std::size_t>(8, nb); ++k) rig.key_bodies.push_back(order[k]);
  return rig;
}

}  // namespace tamarack::view
