#pragma once
// Third-game ragdolls on the view side: the cache of skeletal models (one skinned model, bone
// binding and ragdoll rig per part of a `skmd` tag, failures remembered), and the spawn that
// turns a dying unit into a ragdoll: it picks the model variant, poses it with the unit's
// animation, hands it to the solver, throws off the props the unit carried and registers it
// under the unit's key.
//
// The skinned models, their posing and the solver belong to the third game's renderer; they
// reach this module through RagdollServices.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/view/g3/ragdoll/prop_body.hpp"
#include "tamarack/view/g3/ragdoll/rig.hpp"
#include "tamarack/view/vec.hpp"

namespace tamarack::tag {
struct SkeletalMeshPart;
struct SkeletalAnimationSet;
struct TagSet;
}  // namespace tamarack::tag

namespace tamarack::view {

// Defined by the third game's renderer: the skinned mesh of one part, the solver's record of one
// ragdoll, and the terrain the solver collides with.
struct SkinnedMesh;
struct RagdollSolverState;
struct RagdollTerrain;

// Per model bone: found, and the animation bone it follows.
using BoneBinding = std::vector<std::pair<bool, std::uint64_t>>;

// A unit's animation state: a kind (kAnimationAbsent when the unit has none) and five words.
struct AnimationState {
  std::uint32_t kind = 0;
  std::array<std::uint64_t, 5> fields{};

  friend bool operator==(const AnimationState&, const AnimationState&) = default;
};
inline constexpr std::uint32_t kAnimationAbsent = 2;

// One ragdoll's state: the pose it starts from, then each bone's current pose once the solver
// has placed the bodies.
struct RagdollInstanceState {
  std::vector<Mat4> bone_matrices;
  std::vector<Mat4> skin_matrices;
  std::vector<Vec3> bone_positions;
  std::vector<Quat> bone_rotations;
  std::shared_ptr<RagdollSolverState> solver;
};

// What the solver learns of a death besides the pose.
struct DeathContext {
  Vec3 view_position;  // the unit's world position in view coordinates
  Vec3 placement;      // the model matrix's origin
  Vec3 facing;         // (−cos yaw, 0, sin yaw)
  std::uint32_t context_a = 0;
  std::uint8_t context_b = 0;
  bool context_c_is_45 = false;
  std::uint64_t identity = 0;
  std::uint32_t context_d = 0;

  friend bool operator==(const DeathContext&, const DeathContext&) = default;
};

struct BuiltSkinnedMesh {
  std::shared_ptr<const SkinnedMesh> mesh;
  float scale = 1.0f;  // the part's scale, a thrown prop's own scale
};

struct RagdollServices {
  // None when the part's data is inconsistent.
  std::function<std::optional<BuiltSkinnedMesh>(const tag::SkeletalMeshPart&)> build_skinned_mesh;
  std::function<BoneBinding(const SkinnedMesh&, const tag::SkeletalAnimationSet&)> map_bones_to_tracks;
  // Writes the pose's bone and skin matrices into the state.
  std::function<void(const SkinnedMesh&, const tag::SkeletalAnimationSet*, const BoneBinding&, const AnimationState&,
                     RagdollInstanceState&)>
      compute_skin_matrices;
  std::function<Mat4(Vec3 position, float yaw, float pitch, float roll, float scale)> model_matrix_from_euler;
  // One rigid body per rig body placed in the pose; afterwards the state holds each bone's pose.
  std::function<void(RagdollInstanceState&, const RagdollRig&, const RagdollTerrain*, const Mat4& model,
                     const DeathContext&)>
      new_ragdoll_instance;
  std::function<Vec3(const RagdollInstanceState&, const RagdollRig&, std::uint64_t bone)> ragdoll_bone_velocity;
};

struct ModelVariant {
  std::shared_ptr<const SkinnedMesh> model;
  float model_scale = 1.0f;
  std::shared_ptr<const BoneBinding> binding;  // empty without an animation set
  std::shared_ptr<const RagdollRig> rig;       // none when the part makes no rig
  std::uint32_t weight = 1;                    // the part's weight, 0 counting as 1
};

struct SkeletalModelEntry {
  std::vector<ModelVariant> variants;
  std::shared_ptr<const tag::SkeletalAnimationSet> animations;
};

struct UnitKey {
  std::uint64_t object = 0;
  std::uint32_t slot = 0;

  friend bool operator==(const UnitKey&, const UnitKey&) = default;
};

struct UnitKeyHash {
  std::size_t operator()(const UnitKey& k) const noexcept {
    return std::hash<std::uint64_t>{}(k.object * 0x9E3779B97F4A7C15ull ^ k.slot);
  }
};

struct Ragdoll {
  std::uint64_t id = 0;
  std::uint64_t identity = 0;
  std::uint64_t object_id = 0;
  std::uint32_t context_e = 0;
  std::optional<std::uint32_t> team_color;
  std::uint32_t model_id = 0;
  std::uint32_t context_d = 0;
  std::uint64_t variant = 0;
  Mat4 model_matrix = identity_matrix();
  std::unique_ptr<RagdollInstanceState> state;
  std::uint64_t update_counter = 0;  // frame updates done when it was made
  std::unordered_map<std::uint64_t, std::uint64_t> per_ragdoll;  // the frame update's own
};

inline constexpr std::size_t kMaxDetachedProps = 256;

struct DetachedProp {
  std::uint64_t serial = 0;
  std::uint64_t eviction_serial = 0;
  std::uint32_t model_id = 0;
  PropBody body;
  std::uint8_t at_rest = 0;  // set by the prop simulation
  std::int16_t requested_variant = -1;  // −1 for a rig attachment
  std::optional<std::uint32_t> team_color;
  std::array<std::uint32_t, 4> draw_bookkeeping{};  // the prop drawing's own, zero at first
};

// The part of the third game's view state these operations read and write.
struct RagdollViewState {
  // Absent entries stay, so a broken model is not retried.
  std::unordered_map<std::uint32_t, std::shared_ptr<const SkeletalModelEntry>> model_cache;
  std::unordered_map<UnitKey, Ragdoll, UnitKeyHash> ragdolls;
  std::unordered_map<std::uint64_t, UnitKey> ragdoll_ids;
  std::vector<DetachedProp> detached_props;
  std::uint64_t update_counter = 0;
  std::uint64_t next_ragdoll_id = 1;  // never 0: past the largest value it wraps to 1
  std::uint64_t next_prop_serial = 1;
  std::shared_ptr<const RagdollTerrain> terrain;
};

struct PropRequest {
  std::uint32_t model_id = 0;
  std::uint16_t bone = 0;
  std::int16_t variant = -1;
};

// The dying unit's record, of which the spawn reads these fields.
struct DeathRecord {
  std::int32_t x = 0;  // 512 to a world unit
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint64_t identity = 0;
  std::uint64_t object_id = 0;
  std::uint32_t context_a = 0;  // for the solver
  std::uint8_t context_b = 0;
  std::uint32_t context_c = 0;
  std::uint32_t context_d = 0;  // for the solver and the ragdoll
  std::uint32_t context_e = 0;  // for the ragdoll
};

struct RagdollRequest {
  std::uint32_t model_id = 0;
  std::uint16_t requested_variant = 0xFFFF;  // top bit set or past the variants: a weighted pick
  std::uint64_t seed = 0;
  AnimationState animation;
  Vec3 placement;  // view coordinates
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
  float scale = 1.0f;
  std::optional<std::uint32_t> team_color;
  std::optional<std::vector<PropRequest>> props;  // without a list, the rig's carried props
  DeathRecord death;
};

// The entry for `model_id` (absent: nullptr), loading the tag the first time.
std::shared_ptr<const SkeletalModelEntry> load_skeletal_model(RagdollViewState& state, const tag::TagSet& tags,
                                                              const RagdollServices& services,
                                                              std::uint32_t model_id);

// Variant 0 of one, the requested variant when valid, else a pick weighted by the variants'
// weights from the seed.
std::size_t pick_model_variant(std::span<const ModelVariant> variants, std::uint16_t requested, std::uint64_t seed) noexcept;

void spawn_ragdoll(RagdollViewState& state, const tag::TagSet& tags, const RagdollServices& services,
                   std::uint16_t map_width, std::uint16_t map_height, UnitKey unit_key, const RagdollRequest& request);

}  // namespace tamarack::view
