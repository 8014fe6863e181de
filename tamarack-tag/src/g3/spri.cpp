#include "tamarack/tag/g3/spri.hpp"

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/tag/tag_ref.hpp"

namespace tamarack::tag {

using common::BeCursor;
using common::Bytes;
using common::CommonError;
using common::CommonResult;

namespace {

constexpr std::uint64_t kHeaderBytes = 28;
constexpr std::uint64_t kLayerBytes = 128;
constexpr std::uint64_t kSpriteAnimationHeaderBytes = 40;
constexpr std::uint64_t kKeyframeBytes = 36;

CommonError spri_error(std::string message) { return CommonError::tag_parse(std::move(message)); }

std::vector<std::uint32_t> read_words(BeCursor& cursor, std::uint32_t count) {
  std::vector<std::uint32_t> words(count);
  for (auto& w : words) w = cursor.u32();
  return words;
}

// Four arrays back to back: K words, K words, a 24*K-byte region whose first 16*K bytes hold
// K entries of four words, K words.
void read_keyframes(Bytes bytes, std::uint64_t position, SpriteAnimation& animation) {
  const std::uint32_t count = animation.keyframe_count;
  BeCursor cursor(bytes, position);
  animation.keyframes_1 = read_words(cursor, count);
  animation.keyframes_2 = read_words(cursor, count);
  const std::uint64_t region = cursor.position();
  animation.keyframes_3.resize(count);
  for (auto& entry : animation.keyframes_3) {
    for (auto& w : entry) w = cursor.u32();
  }
  cursor.seek(region + 24 * std::uint64_t{count});
  animation.keyframes_4 = read_words(cursor, count);
}

}  // namespace

CommonResult<SpriteTag> sprite_tag_decode(Bytes bytes) {
  const std::uint64_t length = bytes.size();
  if (length < kHeaderBytes) {
    return std::unexpected(spri_error(fmt::format("spri tag too short: {} < {}", length, kHeaderBytes)));
  }
  BeCursor header(bytes);
  const std::uint32_t layer_count = header.u32();
  const std::uint32_t animation_count = header.u32();
  SpriteTag sprite;
  sprite.value = header.u32();

  // Counts are 32-bit, so these ends cannot wrap in 64 bits.
  const std::uint64_t layers_end = kHeaderBytes + kLayerBytes * layer_count;
  if (length < layers_end) {
    return std::unexpected(spri_error(fmt::format("spri layers truncated: need {}, got {}", layers_end, length)));
  }
  sprite.layers.resize(layer_count);
  for (std::uint64_t l = 0; l < layer_count; ++l) {
    BeCursor cursor(bytes, kHeaderBytes + kLayerBytes * l);
    SpriteLayer& layer = sprite.layers[l];
    for (auto& v : layer.values) v = cursor.u32();
    cursor.skip(32);
    layer.reference = plain_tag_ref(common::TagId::from_be(cursor.u32()));
    layer.value_100 = cursor.u32();
    layer.value_104 = cursor.u32();
  }

  const std::uint64_t headers_end = layers_end + kSpriteAnimationHeaderBytes * animation_count;
  if (length < headers_end) {
    return std::unexpected(
        spri_error(fmt::format("spri animation headers truncated: need {}, got {}", headers_end, length)));
  }
  sprite.animations.resize(animation_count);
  std::uint64_t total = 0;
  for (std::uint64_t a = 0; a < animation_count; ++a) {
    BeCursor cursor(bytes, layers_end + kSpriteAnimationHeaderBytes * a);
    SpriteAnimation& animation = sprite.animations[a];
    animation.keyframe_count = cursor.u32();
    animation.value_4 = cursor.u32();
    animation.value_8 = cursor.u32();
    if (animation.keyframe_count > UINT64_MAX - total) return std::unexpected(spri_error("spri keyframe count overflow"));
    total += animation.keyframe_count;
  }
  if (total > UINT64_MAX / kKeyframeBytes) return std::unexpected(spri_error("spri keyframe size overflow"));
  const std::uint64_t keyframe_bytes = total * kKeyframeBytes;
  if (keyframe_bytes > UINT64_MAX - headers_end) return std::unexpected(spri_error("spri keyframes range overflow"));
  const std::uint64_t keyframes_end = headers_end + keyframe_bytes;
  if (length < keyframes_end) {
    return std::unexpected(spri_error(fmt::format("spri keyframes truncated: need {}, got {}", keyframes_end, length)));
  }

  std::uint64_t position = headers_end;
  for (auto& animation : sprite.animations) {
    read_keyframes(bytes, position, animation);
    position += kKeyframeBytes * animation.keyframe_count;
  }
  return sprite;
}

}  // namespace tamarack::tag
