#include "tamarack/tag/g3/skan.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "../result_text.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::ByteBuilder;

struct MeshBoneSpec {
  std::string name;
  std::uint32_t kind_word = 0;
  std::uint32_t attachment = 0;
};

// A part: 368-byte header with group slots at 176, then the bones.
std::vector<std::uint8_t> part_bytes(const std::string& name, const std::vector<MeshBoneSpec>& bones,
                                     std::uint16_t group_count = 0, std::size_t extra = 0) {
  ByteBuilder b;
  b.field(name, 32).text("pref").u16(1).u16(2).u16(3).u16(group_count).u16(static_cast<std::uint16_t>(bones.size()));
  b.pad_to(52).u32(0x52525252).pad_to(176);
  // Slot 0: kept (first value); slot 1: empty; slot 5: kept (32-bit value only).
  b.u16(7).u16(8).text("grp0").u32(0).zeros(4);
  b.u16(0).u16(9).text("grp1").u32(0).zeros(4);
  b.pad_to(176 + 16 * 5).u16(0).u16(0).text("grp5").u32(0x55).zeros(4);
  b.pad_to(368);
  for (const auto& bone : bones) {
    const std::size_t base = b.size();
    b.field(bone.name, 64).u32(bone.kind_word).i16(-3).zeros(2);
    for (std::uint32_t v = 1; v <= 7; ++v) b.u32(v * 0x11);
    b.pad_to(base + 116).u32(bone.attachment).pad_to(base + 176);
  }
  b.zeros(extra);
  return std::move(b).bytes();
}

std::vector<std::uint8_t> skmd_tag(const std::vector<std::vector<std::uint8_t>>& parts, std::uint16_t count_override = 0xFFFF) {
  ByteBuilder b;
  b.text("mref").zeros(4).u16(count_override == 0xFFFF ? static_cast<std::uint16_t>(parts.size()) : count_override);
  b.pad_to(272);
  std::uint32_t offset = 272;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    b.set_u32(12 + 16 * i, offset).set_u32(16 + 16 * i, static_cast<std::uint32_t>(parts[i].size()));
    b.set_u32(20 + 16 * i, 0x7A000000u + static_cast<std::uint32_t>(i));
    offset += static_cast<std::uint32_t>(parts[i].size());
  }
  for (const auto& p : parts) b.raw(p);
  return std::move(b).bytes();
}

TEST(SkeletalMesh, PartsBonesGroupsAndAttachments) {
  const auto p0 = part_bytes("body", {{"root", 0, 0x61747430}, {"arm", 0x12, 0x61747431}, {"tail", 7, 0x61747432}}, 5);
  const auto p1 = part_bytes("head\xFF", {}, 12, 10);
  auto mesh = skeletal_mesh_decode(skmd_tag({p0, p1}));
  ASSERT_TRUE(mesh) << mesh.error().to_string();
  EXPECT_EQ(mesh->reference, TagId("mref"));
  ASSERT_EQ(mesh->parts.size(), 2u);
  const auto& part = mesh->parts[0];
  EXPECT_EQ(part.name, "body");
  EXPECT_EQ(part.reference, TagId("pref"));
  EXPECT_EQ(part.values, (std::array<std::uint16_t, 4>{1, 2, 3, 5}));
  EXPECT_EQ(part.bone_count, 3);
  EXPECT_EQ(part.value_52, 0x52525252u);
  EXPECT_EQ(part.table_value, 0x7A000000u);
  EXPECT_EQ(part.part_bytes, p0);
  ASSERT_EQ(part.groups.size(), 2u);
  EXPECT_EQ(part.groups[0], (SkeletalMeshGroup{TagId("grp0"), 0, {7, 8}}));
  EXPECT_EQ(part.groups[1], (SkeletalMeshGroup{TagId("grp5"), 0x55, {0, 0}}));

  ASSERT_EQ(part.bones.size(), 3u);
  const auto& root = part.bones[0];
  EXPECT_EQ(root.name, "root");
  EXPECT_EQ(root.value_68, -3);
  EXPECT_EQ(root.values, (std::array<std::uint32_t, 4>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(root.more_values, (std::array<std::uint32_t, 3>{0x55, 0x66, 0x77}));
  // The kind (low two bits of the kind word) picks the slot; kind 3 keeps none.
  EXPECT_EQ(root.attachments, (std::array<std::optional<TagId>, 3>{TagId("att0"), std::nullopt, std::nullopt}));
  EXPECT_EQ(part.bones[1].kind_word, 0x12u);
  EXPECT_EQ(part.bones[1].attachments, (std::array<std::optional<TagId>, 3>{std::nullopt, std::nullopt, TagId("att1")}));
  EXPECT_EQ(part.bones[2].attachments, (std::array<std::optional<TagId>, 3>{}));

  EXPECT_EQ(mesh->parts[1].name, "head\uFFFD");
  EXPECT_EQ(mesh->parts[1].table_value, 0x7A000001u);
  EXPECT_EQ(mesh->parts[1].part_bytes.size(), 378u);
}

TEST(SkeletalMesh, EmptyGroupSlotsAreSkippedWhateverTheCount) {
  auto bytes = part_bytes("p", {}, 12);
  for (std::size_t at = 176; at < 368; ++at) bytes[at] = 0;
  auto part = skeletal_mesh_part_decode(bytes, 0);
  ASSERT_TRUE(part);
  EXPECT_TRUE(part->groups.empty());
  EXPECT_EQ(part->values[3], 12);
}

TEST(SkeletalMesh, Failures) {
  const auto part = part_bytes("p", {{"b"}});
  ASSERT_EQ(part.size(), 544u);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  auto patched = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    return ByteBuilder().raw(bytes).set_u32(at, value).bytes();
  };
  const auto tag = skmd_tag({part});
  const std::vector<Case> cases = {
      {"short tag", std::vector<std::uint8_t>(271), "skmd tag too short: 271 < 272"},
      {"17 parts", skmd_tag({}, 17), "skmd part_count 17 exceeds maximum 16"},
      {"part past end", patched(tag, 16, 545), "skmd part 0 out of bounds: 272..817 of 816"},
      {"part offset wraps", patched(tag, 12, 0xFFFFFFFF), "skmd part 0 out of bounds: 4294967295..4294967839 of 816"},
      {"short part", patched(tag, 16, 367), "skmd part too short: 367 < 368"},
      {"bones cut", patched(tag, 16, 543), "skmd part bones truncated: need 544, got 543"},
      {"13 groups", skmd_tag({part_bytes("p", {}, 13)}), "skmd part group_count 13 exceeds maximum 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_text(skeletal_mesh_decode(c.bytes)), tag_parse_text(c.message)) << c.what;

  auto none = skeletal_mesh_decode(skmd_tag({}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->parts.empty());
}

// --- Animation sets ---------------------------------------------------------------------------

struct AnimationSpec {
  std::string name;
  std::uint16_t frames = 0;
  std::int16_t exponent = 0;
};

struct StateSpec {
  std::string name;
  std::vector<std::array<std::int16_t, 2>> pairs;
};

std::uint32_t frame_bytes(std::uint32_t bones) { return (12 + 14 * bones + 3) / 4 * 4; }

// Frame f's values are f*10+k, bone b's key values f*100+b*10+k (k the field index).
std::vector<std::uint8_t> skan_tag(std::uint32_t bones, const std::vector<AnimationSpec>& animations,
                                   const std::vector<StateSpec>& states) {
  ByteBuilder b;
  b.u32(bones).u32(static_cast<std::uint32_t>(animations.size())).u32(static_cast<std::uint32_t>(states.size())).zeros(12);
  for (std::uint32_t i = 0; i < bones; ++i) {
    b.field("bone" + std::to_string(i), 64);
    for (std::uint32_t v = 0; v < 8; ++v) b.u32(i * 100 + v);
  }
  b.fill(0xEE, 4 * (animations.size() + states.size()));
  for (const auto& a : animations) {
    b.field(a.name, 64).u16(a.frames).u16(0x6666).zeros(2).i16(a.exponent).u32(72).u32(76).u32(80);
    for (int f = 0; f < a.frames; ++f) {
      const std::size_t start = b.size();
      for (int k = 0; k < 6; ++k) b.i16(static_cast<std::int16_t>(f * 10 + k));
      for (std::uint32_t bone = 0; bone < bones; ++bone) {
        for (int k = 0; k < 7; ++k) b.i16(static_cast<std::int16_t>(f * 100 + static_cast<int>(bone) * 10 + k));
      }
      b.fill(0xAB, start + frame_bytes(bones) - b.size());
    }
  }
  for (const auto& s : states) {
    b.field(s.name, 64).u16(static_cast<std::uint16_t>(s.pairs.size())).zeros(2).u32(0x5757);
    for (const auto& p : s.pairs) b.i16(p[0]).i16(p[1]);
  }
  return std::move(b).bytes();
}

TEST(SkeletalAnimation, DecodesBonesAnimationsAndStates) {
  const auto bytes = skan_tag(2, {{"walk", 2, 7}, {"idle", 0, -30}}, {{"stand", {{1, -2}, {3, 4}}}, {"none", {}}});
  auto set = skeletal_animation_decode(bytes);
  ASSERT_TRUE(set) << set.error().to_string();
  ASSERT_EQ(set->bones.size(), 2u);
  const auto& bone = set->bones[1];
  EXPECT_EQ(bone.name, "bone1");
  EXPECT_EQ(bone.value_64, 100u);
  EXPECT_EQ(bone.value_68, 101u);
  EXPECT_EQ(bone.value_72, 102u);
  EXPECT_EQ(bone.values, (std::array<std::uint32_t, 4>{103, 104, 105, 106}));
  EXPECT_EQ(bone.value_92, 107u);

  ASSERT_EQ(set->animations.size(), 2u);
  const auto& walk = set->animations[0];
  EXPECT_EQ(walk.name, "walk");
  EXPECT_EQ(walk.frame_count, 2);
  EXPECT_EQ(walk.value_66, 0x6666);
  EXPECT_EQ(walk.value_72, 72u);
  EXPECT_EQ(walk.value_80, 80u);
  ASSERT_EQ(walk.frames.size(), 2u);
  const auto& frame = walk.frames[1];
  EXPECT_EQ(frame.values, (std::array<std::int16_t, 6>{10, 11, 12, 13, 14, 15}));
  ASSERT_EQ(frame.bone_keys.size(), 2u);
  // Position at key bytes 0-5, rotation at 6-13.
  EXPECT_EQ(frame.bone_keys[1].position, (std::array<std::int16_t, 3>{110, 111, 112}));
  EXPECT_EQ(frame.bone_keys[1].rotation, (std::array<std::int16_t, 4>{113, 114, 115, 116}));
  EXPECT_EQ(skeletal_animation_scale(walk), 1.0f / 128.0f);
  EXPECT_TRUE(set->animations[1].frames.empty());
  EXPECT_EQ(skeletal_animation_scale(set->animations[1]), 16777216.0f);

  ASSERT_EQ(set->states.size(), 2u);
  EXPECT_EQ(set->states[0].name, "stand");
  EXPECT_EQ(set->states[0].value, 0x5757u);
  EXPECT_EQ(set->states[0].pairs, (std::vector<std::array<std::int16_t, 2>>{{1, -2}, {3, 4}}));
  EXPECT_TRUE(set->states[1].pairs.empty());
}

TEST(SkeletalAnimation, FrameSizeFollowsTheBoneCount) {
  // One animation of one frame and nothing after it: the frame must end exactly at the tag's end,
  // and a byte less names the end the frame size gives.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{0, 12}, {1, 28}, {2, 40}, {3, 56}};
  for (const auto& [bones, size] : sizes) {
    auto bytes = skan_tag(bones, {{"a", 1}}, {});
    const std::uint64_t header_end = 24 + 96 * bones + 4 + 84;
    ASSERT_EQ(bytes.size(), header_end + size) << bones;
    EXPECT_TRUE(skeletal_animation_decode(bytes)) << bones;
    bytes.pop_back();
    EXPECT_EQ(result_text(skeletal_animation_decode(bytes)),
              tag_parse_text(fmt::format("skan animation 0 frames truncated: need {}, got {}", header_end + size,
                                         bytes.size())));
  }
}

TEST(SkeletalAnimation, ScaleExponentIsClamped) {
  const std::pair<std::int16_t, float> cases[] = {
      {0, 1.0f}, {7, 0.0078125f}, {-30, 16777216.0f}, {24, 1.0f / 16777216.0f}, {32767, 1.0f / 16777216.0f}, {-1, 2.0f}};
  for (const auto& [exponent, scale] : cases) {
    SkeletalAnimation animation;
    animation.scale_exponent = exponent;
    EXPECT_EQ(skeletal_animation_scale(animation), scale) << exponent;
  }
}

TEST(SkeletalAnimation, Failures) {
  const auto good = skan_tag(1, {{"a", 1}, {"b", 2}}, {{"s", {{1, 2}}}, {"t", {{3, 4}, {5, 6}}}});
  // bones end at 120, pointer table 16 bytes: animations at 136 (84 + 28) and 248 (84 + 56),
  // states at 388 (72 + 4) and 464 (72 + 8): 544 bytes.
  ASSERT_EQ(good.size(), 544u);
  ASSERT_TRUE(skeletal_animation_decode(good));
  auto patched = [&](std::size_t at, std::uint32_t value) { return ByteBuilder().raw(good).set_u32(at, value).bytes(); };
  auto cut = [&](std::size_t length) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)); };
  auto pairs = [&](std::size_t state_at, std::uint16_t count) {
    return ByteBuilder().raw(good).set_u16(state_at + 64, count).bytes();
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"23 bytes", cut(23), "skan tag too short: 23 < 24"},
      {"bones", patched(0, 6), "skan bones/pointer table truncated: need 616, got 544"},
      {"huge counts", patched(8, 0xFFFFFFFF), "skan bones/pointer table truncated: need 17179869308, got 544"},
      {"animation headers", patched(4, 100), "skan animations truncated: need at least 8400, got 16"},
      {"frames", ByteBuilder().raw(good).set_u16(248 + 64, 9).bytes(), "skan animation 1 frames truncated: need 584, got 544"},
      {"second frames", cut(340), "skan animation 1 frames truncated: need 388, got 340"},
      {"animation headers cut", cut(300), "skan animations truncated: need at least 168, got 164"},
      {"states headers", cut(388 + 100), "skan states truncated: need at least 144, got 100"},
      {"state list", pairs(464, 3), "skan state 1 list truncated: need 548, got 544"},
      {"first state list", pairs(388, 40), "skan state 0 list truncated: need 620, got 544"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_text(skeletal_animation_decode(c.bytes)), tag_parse_text(c.message)) << c.what;

  // The first animation's frames push the second header past the end; likewise the first state's
  // pairs push the second state's header out.
  auto animation_header = ByteBuilder().raw(good).set_u16(136 + 64, 9).bytes();
  EXPECT_EQ(result_text(skeletal_animation_decode(animation_header)),
            tag_parse_text("skan animation 1 header truncated at 472 of 544"));
  EXPECT_EQ(result_text(skeletal_animation_decode(pairs(388, 4))),
            tag_parse_text("skan state 1 header truncated at 476 of 544"));
}

TEST(SkeletalTags, CorruptedInputNeverCrashes) {
  const auto anim = skan_tag(2, {{"a", 2, 3}}, {{"s", {{1, 2}}}});
  std::size_t decoded = 0;
  testing::for_each_corruption(anim, [&](std::span<const std::uint8_t> b) {
    if (skeletal_animation_decode(b)) ++decoded;
  });
  EXPECT_GT(decoded, 0u);
  const auto mesh = skmd_tag({part_bytes("p", {{"b", 1, 0x41414141}}, 2)});
  decoded = 0;
  testing::for_each_corruption(mesh, [&](std::span<const std::uint8_t> b) {
    if (skeletal_mesh_decode(b)) ++decoded;
  }, 3);
  EXPECT_GT(decoded, 0u);
}

}  // namespace
}  // namespace tamarack::tag
