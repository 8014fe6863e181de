#include "tamarack/tag/g3/spri.hpp"

#include <gtest/gtest.h>

#include "../result_text.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::ByteBuilder;

// Layer l's sixteen values are l*100+k; animation a's keyframe k holds a*1000 + array*100 + k
// in arrays 1, 2 and 4, and a*1000 + 300 + k*10 + c in entry c of array 3.
std::vector<std::uint8_t> spri_tag(std::uint32_t layers, const std::vector<std::uint32_t>& keyframe_counts) {
  ByteBuilder b;
  b.u32(layers).u32(static_cast<std::uint32_t>(keyframe_counts.size())).u32(0x0B0B0B0B).zeros(16);
  for (std::uint32_t l = 0; l < layers; ++l) {
    const std::size_t base = b.size();
    for (std::uint32_t k = 0; k < 16; ++k) b.u32(l * 100 + k);
    b.fill(0xEE, 32).u32(l == 0 ? 0x62696C6C : 0xFFFFFFFF).u32(100 + l).u32(104 + l).pad_to(base + 128);
  }
  for (std::size_t a = 0; a < keyframe_counts.size(); ++a) {
    b.u32(keyframe_counts[a]).u32(static_cast<std::uint32_t>(4 + a)).u32(static_cast<std::uint32_t>(8 + a)).fill(0xDD, 28);
  }
  for (std::size_t a = 0; a < keyframe_counts.size(); ++a) {
    const std::uint32_t base = static_cast<std::uint32_t>(a * 1000);
    const std::uint32_t n = keyframe_counts[a];
    for (std::uint32_t k = 0; k < n; ++k) b.u32(base + 100 + k);
    for (std::uint32_t k = 0; k < n; ++k) b.u32(base + 200 + k);
    for (std::uint32_t k = 0; k < n; ++k) {
      for (std::uint32_t c = 0; c < 4; ++c) b.u32(base + 300 + k * 10 + c);
    }
    b.fill(0xCC, 8 * n);  // the unread rest of array 3's region
    for (std::uint32_t k = 0; k < n; ++k) b.u32(base + 400 + k);
  }
  return std::move(b).bytes();
}

TEST(Sprite, DecodesLayersAnimationsAndKeyframes) {
  const auto bytes = spri_tag(2, {3, 5});
  // 28 + 2*128 + 2*40 = 364, then 36 * 8 = 288 bytes of keyframes.
  ASSERT_EQ(bytes.size(), 364u + 288u);
  auto sprite = sprite_tag_decode(bytes);
  ASSERT_TRUE(sprite) << sprite.error().to_string();
  EXPECT_EQ(sprite->value, 0x0B0B0B0Bu);
  ASSERT_EQ(sprite->layers.size(), 2u);
  EXPECT_EQ(sprite->layers[1].values[15], 115u);
  EXPECT_EQ(sprite->layers[0].reference, TagId("bill"));
  EXPECT_FALSE(sprite->layers[1].reference);
  EXPECT_EQ(sprite->layers[1].value_100, 101u);
  EXPECT_EQ(sprite->layers[1].value_104, 105u);

  ASSERT_EQ(sprite->animations.size(), 2u);
  const auto& a1 = sprite->animations[1];
  EXPECT_EQ(a1.keyframe_count, 5u);
  EXPECT_EQ(a1.value_4, 5u);
  EXPECT_EQ(a1.value_8, 9u);
  EXPECT_EQ(a1.keyframes_1, (std::vector<std::uint32_t>{1100, 1101, 1102, 1103, 1104}));
  EXPECT_EQ(a1.keyframes_2.back(), 1204u);
  ASSERT_EQ(a1.keyframes_3.size(), 5u);
  EXPECT_EQ(a1.keyframes_3[4], (std::array<std::uint32_t, 4>{1340, 1341, 1342, 1343}));
  EXPECT_EQ(a1.keyframes_4, (std::vector<std::uint32_t>{1400, 1401, 1402, 1403, 1404}));
  EXPECT_EQ(sprite->animations[0].keyframes_3[2], (std::array<std::uint32_t, 4>{320, 321, 322, 323}));
  EXPECT_EQ(sprite->animations[0].keyframes_4.size(), 3u);
}

TEST(Sprite, EmptyAndFailures) {
  auto empty = sprite_tag_decode(spri_tag(0, {}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->layers.empty());
  EXPECT_TRUE(empty->animations.empty());

  const auto good = spri_tag(1, {3, 5});
  auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  auto patched = [&](std::size_t at, std::uint32_t v) { return ByteBuilder().raw(good).set_u32(at, v).bytes(); };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  // Layers end at 156, headers at 236, keyframes at 236 + 288 = 524.
  const std::vector<Case> cases = {
      {"27 bytes", cut(27), "spri tag too short: 27 < 28"},
      {"layer", cut(155), "spri layers truncated: need 156, got 155"},
      {"huge layer count", patched(0, 0xFFFFFFFF), "spri layers truncated: need 549755813788, got 524"},
      {"headers", cut(235), "spri animation headers truncated: need 236, got 235"},
      {"huge animation count", patched(4, 0xFFFFFFFF), "spri animation headers truncated: need 171798691956, got 524"},
      {"keyframes", cut(523), "spri keyframes truncated: need 524, got 523"},
      {"huge keyframes", patched(156, 0xFFFFFFFF), "spri keyframes truncated: need 154618823036, got 524"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_text(sprite_tag_decode(c.bytes)), tag_parse_text(c.message)) << c.what;
  // The counts of all animations add up: two near-maximal counts still give a plain truncation.
  auto both = ByteBuilder().raw(good).set_u32(156, 0xFFFFFFFF).set_u32(196, 0xFFFFFFFF).bytes();
  EXPECT_EQ(result_text(sprite_tag_decode(both)), tag_parse_text("spri keyframes truncated: need 309237645476, got 524"));
}

TEST(Sprite, CorruptedInputNeverCrashes) {
  std::size_t decoded = 0;
  testing::for_each_corruption(spri_tag(1, {2, 1}), [&](std::span<const std::uint8_t> b) {
    auto sprite = sprite_tag_decode(b);
    if (!sprite) return;
    ++decoded;
    for (const auto& a : sprite->animations) EXPECT_EQ(a.keyframes_4.size(), a.keyframe_count);
  });
  EXPECT_GT(decoded, 0u);
}

}  // namespace
}  // namespace tamarack::tag
