#include "tamarack/tag/g3/skan.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/tag/tag_ref.hpp"

namespace tamarack::tag {

using common::BeCursor;
using common::Bytes;
using common::CommonError;
using common::CommonResult;
using common::TagId;

namespace {

constexpr std::uint64_t kSkmdHeaderBytes = 272;
constexpr std::uint64_t kPartHeaderBytes = 368;
constexpr std::uint64_t kMeshBoneBytes = 176;
constexpr std::uint64_t kSkanHeaderBytes = 24;
constexpr std::uint64_t kSkanBoneBytes = 96;
constexpr std::uint64_t kAnimationHeaderBytes = 84;
constexpr std::uint64_t kStateHeaderBytes = 72;
constexpr std::uint64_t kBoneKeyBytes = 14;
constexpr std::uint64_t kFrameValuesBytes = 12;

CommonError skel_error(std::string message) { return CommonError::tag_parse(std::move(message)); }

// A fixed name field up to its first zero byte, as UTF-8 with bad sequences replaced.
std::string name_field(BeCursor& cursor, std::size_t length) {
  const Bytes field = cursor.bytes(length);
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return common::utf8_lossy(std::string_view(reinterpret_cast<const char*>(field.data()),
                                             static_cast<std::size_t>(end - field.begin())));
}

std::optional<TagId> plain_ref(std::uint32_t value) { return plain_tag_ref(TagId::from_be(value)); }

SkeletalMeshBone read_mesh_bone(Bytes bone_bytes) {
  SkeletalMeshBone bone;
  BeCursor cursor(bone_bytes);
  bone.name = name_field(cursor, 64);
  bone.kind_word = cursor.u32();
  bone.value_68 = cursor.i16();
  cursor.skip(2);
  for (auto& v : bone.values) v = cursor.u32();
  for (auto& v : bone.more_values) v = cursor.u32();
  cursor.seek(116);
  const auto attachment = plain_ref(cursor.u32());
  const std::uint32_t kind = bone.kind_word & 3;
  if (kind < 3) bone.attachments[kind] = attachment;
  return bone;
}

// 12 bytes of frame values and 14 a bone key, padded to a multiple of 4.
std::uint64_t frame_size(std::uint64_t bone_count) { return (kFrameValuesBytes + kBoneKeyBytes * bone_count + 3) / 4 * 4; }

SkeletalAnimationBone read_animation_bone(BeCursor& cursor) {
  SkeletalAnimationBone bone;
  bone.name = name_field(cursor, 64);
  bone.value_64 = cursor.u32();
  bone.value_68 = cursor.u32();
  bone.value_72 = cursor.u32();
  for (auto& v : bone.values) v = cursor.u32();
  bone.value_92 = cursor.u32();
  return bone;
}

SkeletalFrame read_frame(Bytes frame_bytes, std::uint64_t bone_count) {
  SkeletalFrame frame;
  BeCursor cursor(frame_bytes);
  for (auto& v : frame.values) v = cursor.i16();
  frame.bone_keys.resize(static_cast<std::size_t>(bone_count));
  for (auto& key : frame.bone_keys) {
    for (auto& p : key.position) p = cursor.i16();
    for (auto& r : key.rotation) r = cursor.i16();
  }
  return frame;
}

// The headers of a section (at least) must fit in what is left of the tag.
std::optional<CommonError> check_room(std::uint64_t remaining, std::uint64_t needed, std::string_view what) {
  if (remaining >= needed) return std::nullopt;
  return skel_error(fmt::format("skan {} truncated: need at least {}, got {}", what, needed, remaining));
}

// The header position must take `header` more bytes, first without wrapping, then inside the tag.
std::optional<CommonError> check_header(std::uint64_t position, std::uint64_t header, std::uint64_t length,
                                        std::string_view what, std::size_t index) {
  if (position > UINT64_MAX - header) return skel_error(fmt::format("skan {} {} header overflow", what, index));
  if (position + header > length) {
    return skel_error(fmt::format("skan {} {} header truncated at {} of {}", what, index, position, length));
  }
  return std::nullopt;
}

// `count` * `size` bytes after a header, or none when that wraps.
std::optional<std::uint64_t> checked_end(std::uint64_t start, std::uint64_t count, std::uint64_t size) {
  if (size != 0 && count > UINT64_MAX / size) return std::nullopt;
  if (start > UINT64_MAX - count * size) return std::nullopt;
  return start + count * size;
}

}  // namespace

CommonResult<SkeletalMeshPart> skeletal_mesh_part_decode(Bytes bytes, std::uint32_t table_value) {
  if (bytes.size() < kPartHeaderBytes) {
    return std::unexpected(skel_error(fmt::format("skmd part too short: {} < {}", bytes.size(), kPartHeaderBytes)));
  }
  SkeletalMeshPart part;
  part.table_value = table_value;
  BeCursor cursor(bytes);
  part.name = name_field(cursor, 32);
  part.reference = plain_ref(cursor.u32());
  for (auto& v : part.values) v = cursor.u16();
  if (part.values[3] > kSkmdMaxGroups) {
    return std::unexpected(
        skel_error(fmt::format("skmd part group_count {} exceeds maximum {}", part.values[3], kSkmdMaxGroups)));
  }
  part.bone_count = cursor.u16();
  const std::uint64_t needed = kPartHeaderBytes + kMeshBoneBytes * part.bone_count;
  if (bytes.size() < needed) {
    return std::unexpected(skel_error(fmt::format("skmd part bones truncated: need {}, got {}", needed, bytes.size())));
  }
  part.value_52 = common::be_or_zero<std::uint32_t>(bytes, 52);
  part.bones.reserve(part.bone_count);
  for (std::uint64_t b = 0; b < part.bone_count; ++b) {
    part.bones.push_back(read_mesh_bone(bytes.subspan(kPartHeaderBytes + kMeshBoneBytes * b, kMeshBoneBytes)));
  }
  // Every slot is looked at, whatever the group count says; empty slots are skipped.
  for (std::uint64_t g = 0; g < kSkmdMaxGroups; ++g) {
    BeCursor slot(bytes, 176 + 16 * g);
    SkeletalMeshGroup group;
    group.values[0] = slot.u16();
    group.values[1] = slot.u16();
    group.tag_id = TagId::from_be(slot.u32());
    group.value = slot.u32();
    if (group.values[0] != 0 || group.value != 0) part.groups.push_back(group);
  }
  part.part_bytes.assign(bytes.begin(), bytes.end());
  return part;
}

CommonResult<SkeletalMesh> skeletal_mesh_decode(Bytes bytes) {
  const std::uint64_t length = bytes.size();
  if (length < kSkmdHeaderBytes) {
    return std::unexpected(skel_error(fmt::format("skmd tag too short: {} < {}", length, kSkmdHeaderBytes)));
  }
  SkeletalMesh mesh;
  mesh.reference = plain_ref(common::be_or_zero<std::uint32_t>(bytes, 0));
  const std::uint16_t part_count = common::be_or_zero<std::uint16_t>(bytes, 8);
  if (part_count > kSkmdMaxParts) {
    return std::unexpected(skel_error(fmt::format("skmd part_count {} exceeds maximum {}", part_count, kSkmdMaxParts)));
  }
  mesh.parts.reserve(part_count);
  for (std::uint16_t i = 0; i < part_count; ++i) {
    BeCursor entry(bytes, 12 + 16u * i);
    const std::uint64_t offset = entry.u32();
    const std::uint64_t size = entry.u32();
    const std::uint32_t table_value = entry.u32();
    const auto part_bytes = common::sub_bytes(bytes, offset, size);
    if (!part_bytes) {
      return std::unexpected(
          skel_error(fmt::format("skmd part {} out of bounds: {}..{} of {}", i, offset, offset + size, length)));
    }
    auto part = skeletal_mesh_part_decode(*part_bytes, table_value);
    if (!part) return std::unexpected(std::move(part.error()));
    mesh.parts.push_back(std::move(*part));
  }
  return mesh;
}

CommonResult<SkeletalAnimationSet> skeletal_animation_decode(Bytes bytes) {
  const std::uint64_t length = bytes.size();
  if (length < kSkanHeaderBytes) {
    return std::unexpected(skel_error(fmt::format("skan tag too short: {} < {}", length, kSkanHeaderBytes)));
  }
  BeCursor header(bytes);
  const std::uint64_t bone_count = header.u32();
  const std::uint64_t animation_count = header.u32();
  const std::uint64_t state_count = header.u32();
  // Each count is below 2^32, so none of these sums can wrap in 64 bits.
  const std::uint64_t required = kSkanHeaderBytes + kSkanBoneBytes * bone_count + 4 * (state_count + animation_count);
  if (length < required) {
    return std::unexpected(
        skel_error(fmt::format("skan bones/pointer table truncated: need {}, got {}", required, length)));
  }

  SkeletalAnimationSet set;
  set.bones.reserve(static_cast<std::size_t>(bone_count));
  BeCursor cursor(bytes, kSkanHeaderBytes);
  for (std::uint64_t b = 0; b < bone_count; ++b) set.bones.push_back(read_animation_bone(cursor));
  std::uint64_t position = required;

  if (auto error = check_room(length - position, kAnimationHeaderBytes * animation_count, "animations")) {
    return std::unexpected(std::move(*error));
  }
  const std::uint64_t frame_bytes = frame_size(bone_count);
  set.animations.reserve(static_cast<std::size_t>(animation_count));
  for (std::uint64_t i = 0; i < animation_count; ++i) {
    if (auto error = check_header(position, kAnimationHeaderBytes, length, "animation", i)) {
      return std::unexpected(std::move(*error));
    }
    BeCursor head(bytes, position);
    SkeletalAnimation animation;
    animation.name = name_field(head, 64);
    animation.frame_count = head.u16();
    animation.value_66 = head.u16();
    head.skip(2);
    animation.scale_exponent = head.i16();
    animation.value_72 = head.u32();
    animation.value_76 = head.u32();
    animation.value_80 = head.u32();
    const auto end = checked_end(position + kAnimationHeaderBytes, animation.frame_count, frame_bytes);
    if (!end || *end > length) {
      // A wrapped end cannot be shown; it is past any tag.
      return std::unexpected(skel_error(fmt::format("skan animation {} frames truncated: need {}, got {}", i,
                                                    end.value_or(UINT64_MAX), length)));
    }
    animation.frames.reserve(animation.frame_count);
    for (std::uint64_t f = 0; f < animation.frame_count; ++f) {
      const std::uint64_t at = position + kAnimationHeaderBytes + f * frame_bytes;
      animation.frames.push_back(
          read_frame(bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(frame_bytes)), bone_count));
    }
    set.animations.push_back(std::move(animation));
    position = *end;
  }

  if (auto error = check_room(length - position, kStateHeaderBytes * state_count, "states")) {
    return std::unexpected(std::move(*error));
  }
  set.states.reserve(static_cast<std::size_t>(state_count));
  for (std::uint64_t i = 0; i < state_count; ++i) {
    if (auto error = check_header(position, kStateHeaderBytes, length, "state", i)) {
      return std::unexpected(std::move(*error));
    }
    BeCursor head(bytes, position);
    SkeletalState state;
    state.name = name_field(head, 64);
    const std::uint16_t pair_count = head.u16();
    head.skip(2);
    state.value = head.u32();
    const auto end = checked_end(position + kStateHeaderBytes, pair_count, 4);
    if (!end || *end > length) {
      return std::unexpected(skel_error(
          fmt::format("skan state {} list truncated: need {}, got {}", i, end.value_or(UINT64_MAX), length)));
    }
    state.pairs.resize(pair_count);
    for (auto& pair : state.pairs) {
      pair[0] = head.i16();
      pair[1] = head.i16();
    }
    set.states.push_back(std::move(state));
    position = *end;
  }
  return set;
}

float skeletal_animation_scale(const SkeletalAnimation& animation) {
  const int exponent = std::clamp<int>(animation.scale_exponent, -24, 24);
  return std::ldexp(1.0f, -exponent);
}

}  // namespace tamarack::tag
