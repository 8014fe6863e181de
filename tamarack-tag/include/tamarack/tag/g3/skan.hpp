#pragma once
// The third game's skeletal meshes (`skmd`: up to 16 parts of bones, groups and vertex bytes) and
// skeletal animation sets (`skan`: bones, animations of per-bone keys, named states).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

// `value_68` is named by its offset: nothing gives it a meaning.
struct SkeletalMeshBone {
  std::string name;
  std::array<std::uint32_t, 4> values{};       // bone bytes 72-87
  std::uint32_t kind_word = 0;                 // low two bits: attachment kind
  std::array<std::uint32_t, 3> more_values{};  // bone bytes 88-99
  std::int16_t value_68 = 0;
  // The attachment reference sits in the slot its kind names; kind 3 has none.
  std::array<std::optional<common::TagId>, 3> attachments{};

  friend bool operator==(const SkeletalMeshBone&, const SkeletalMeshBone&) = default;
};

struct SkeletalMeshGroup {
  common::TagId tag_id;  // raw
  std::uint32_t value = 0;
  std::array<std::uint16_t, 2> values{};

  friend bool operator==(const SkeletalMeshGroup&, const SkeletalMeshGroup&) = default;
};

// `value_52` is named by its offset: nothing gives it a meaning.
struct SkeletalMeshPart {
  std::string name;
  std::vector<SkeletalMeshBone> bones;
  std::vector<SkeletalMeshGroup> groups;
  // All of the part's bytes: the renderer reads its vertex data from them.
  std::vector<std::uint8_t> part_bytes;
  std::uint32_t table_value = 0;
  std::uint32_t value_52 = 0;
  // Part bytes 36-43; the last is the group count.
  std::array<std::uint16_t, 4> values{};
  std::uint16_t bone_count = 0;
  std::optional<common::TagId> reference;

  friend bool operator==(const SkeletalMeshPart&, const SkeletalMeshPart&) = default;
};

struct SkeletalMesh {
  std::vector<SkeletalMeshPart> parts;
  std::optional<common::TagId> reference;

  friend bool operator==(const SkeletalMesh&, const SkeletalMesh&) = default;
};

// Values are named by their offsets: nothing gives them a meaning.
struct SkeletalAnimationBone {
  std::string name;
  std::array<std::uint32_t, 4> values{};  // bone bytes 76-91
  std::uint32_t value_64 = 0;
  std::uint32_t value_68 = 0;
  std::uint32_t value_72 = 0;
  std::uint32_t value_92 = 0;

  friend bool operator==(const SkeletalAnimationBone&, const SkeletalAnimationBone&) = default;
};

struct BoneKey {
  std::array<std::int16_t, 4> rotation{};  // x, y, z, w
  std::array<std::int16_t, 3> position{};

  friend bool operator==(const BoneKey&, const BoneKey&) = default;
};

struct SkeletalFrame {
  // One key per bone of the set, in bone order.
  std::vector<BoneKey> bone_keys;
  std::array<std::int16_t, 6> values{};

  friend bool operator==(const SkeletalFrame&, const SkeletalFrame&) = default;
};

// Values are named by their offsets: nothing gives them a meaning.
struct SkeletalAnimation {
  std::string name;
  std::vector<SkeletalFrame> frames;
  std::uint32_t value_72 = 0;
  std::uint32_t value_76 = 0;
  std::uint32_t value_80 = 0;
  std::uint16_t frame_count = 0;
  std::uint16_t value_66 = 0;
  std::int16_t scale_exponent = 0;

  friend bool operator==(const SkeletalAnimation&, const SkeletalAnimation&) = default;
};

struct SkeletalState {
  std::string name;
  std::vector<std::array<std::int16_t, 2>> pairs;
  std::uint32_t value = 0;

  friend bool operator==(const SkeletalState&, const SkeletalState&) = default;
};

struct SkeletalAnimationSet {
  std::vector<SkeletalAnimationBone> bones;
  std::vector<SkeletalAnimation> animations;
  std::vector<SkeletalState> states;

  friend bool operator==(const SkeletalAnimationSet&, const SkeletalAnimationSet&) = default;
};

inline constexpr std::size_t kSkmdMaxParts = 16;
inline constexpr std::size_t kSkmdMaxGroups = 12;

common::CommonResult<SkeletalMesh> skeletal_mesh_decode(std::span<const std::uint8_t> bytes);
common::CommonResult<SkeletalMeshPart> skeletal_mesh_part_decode(std::span<const std::uint8_t> bytes,
                                                                 std::uint32_t table_value);
common::CommonResult<SkeletalAnimationSet> skeletal_animation_decode(std::span<const std::uint8_t> bytes);

// 2^-e, e being the animation's scale exponent limited to -24..24: the factor of position keys.
float skeletal_animation_scale(const SkeletalAnimation& animation);

}  // namespace tamarack::tag
