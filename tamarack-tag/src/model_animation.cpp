#include "tamarack/tag/model_animation.hpp"

#include <fmt/core.h>

#include "tamarack/tag/tag_ref.hpp"
#include "tag_length.hpp"

namespace tamarack::tag {

using common::Bytes;
using common::CommonError;
using common::CommonResult;

namespace {

constexpr std::uint64_t kSpriteOffset = 1012;
constexpr std::uint64_t kSpriteSize = 1016;
constexpr std::uint32_t kAnimationTopBit = 0x80000000u;

}  // namespace

CommonResult<ModelAnimation> model_animation_read(Bytes bytes) {
  if (auto error = below_minimum(bytes, kModelAnimationMinSize, "Model animation data")) {
    return std::unexpected(std::move(*error));
  }
  const std::int16_t count = common::be_or_zero<std::int16_t>(bytes, 4);
  if (count < 0 || count > kModelAnimationMaxFrames) {
    return std::unexpected(CommonError::tag_parse(
        fmt::format("Model animation frame count {} out of range 0..={}", count, kModelAnimationMaxFrames)));
  }
  const auto frames = static_cast<std::size_t>(count);
  if (bytes.size() < kModelAnimationFrameSize * frames + kModelAnimationMinSize) {
    return std::unexpected(CommonError::tag_parse(
        fmt::format("Model animation data too short for {} frames: {} bytes", count, bytes.size())));
  }
  ModelAnimation animation;
  animation.frames.reserve(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint64_t at = kModelAnimationMinSize + kModelAnimationFrameSize * i;
    animation.frames.push_back({common::be_or_zero<std::uint32_t>(bytes, at), tag_id_at(bytes, at + 4)});
  }
  animation.header_word = common::be_or_zero<std::uint32_t>(bytes, 0);
  // Each event exists only in a tag long enough to hold all four of its bytes.
  if (bytes.size() >= 964) animation.first_end_event = plain_tag_ref_at(bytes, 960);
  if (bytes.size() >= 968) animation.second_end_event = plain_tag_ref_at(bytes, 964);
  animation.ticks_per_frame = common::be_or_zero<std::uint16_t>(bytes, 6);
  return animation;
}

std::optional<AnimationSprites> animation_sprites_read(Bytes bytes) {
  const auto offset = common::read_be<std::uint32_t>(bytes, kSpriteOffset);
  if (!offset || (*offset & kAnimationTopBit) != 0) return std::nullopt;
  const auto size = common::read_be<std::uint32_t>(bytes, kSpriteSize);
  if (!size || *size == 0 || (*size & kAnimationTopBit) != 0) return std::nullopt;
  const auto block = common::sub_bytes(bytes, *offset, *size);
  if (!block) return std::nullopt;
  AnimationSprites sprites;
  sprites.block.assign(block->begin(), block->end());
  sprites.value_956 = common::be_or_zero<std::uint16_t>(bytes, 956);
  sprites.value_958 = common::be_or_zero<std::uint16_t>(bytes, 958);
  sprites.value_948 = common::be_or_zero<std::uint16_t>(bytes, 948);
  sprites.size_factor_a = common::be_or_zero<std::uint16_t>(bytes, 950);
  sprites.size_factor_b = common::be_or_zero<std::uint16_t>(bytes, 952);
  return sprites;
}

std::optional<Bytes> animation_sprite_frame(const AnimationSprites& sprites, std::uint32_t index) noexcept {
  const auto a = static_cast<std::int16_t>(sprites.size_factor_a);
  const auto b = static_cast<std::int16_t>(sprites.size_factor_b);
  if (a < 0 || b < 0) return std::nullopt;
  const std::uint64_t size = static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b);
  return common::sub_bytes(sprites.block, index * size, size);
}

std::optional<common::TagId> animation_step(AnimationState& state, const ModelAnimation& animation) {
  if (!state.playing) return std::nullopt;
  ++state.tick_counter;
  if (state.tick_counter <= animation.ticks_per_frame) return std::nullopt;
  state.tick_counter = 0;
  const auto frames = static_cast<std::int32_t>(animation.frames.size());
  if (frames < 2) return std::nullopt;
  const std::int32_t last = frames - 1;
  const bool forward = state.direction == AnimationDirection::Forward;
  // Wide, so that a frame left at either end of the 32-bit range still counts as past the end.
  const std::int64_t next = std::int64_t{state.frame} + (forward ? 1 : -1);
  if (next <= last && next >= 0) {
    state.frame = static_cast<std::int32_t>(next);
    return std::nullopt;
  }
  const bool past_end = next > last;
  if (state.loop) {
    state.frame = past_end ? 0 : last;
    return past_end ? animation.first_end_event : animation.second_end_event;
  }
  if (state.ping_pong) {
    state.direction = past_end ? AnimationDirection::Backward : AnimationDirection::Forward;
    state.frame = past_end ? last : 0;
    return past_end ? animation.second_end_event : animation.first_end_event;
  }
  state.playing = false;
  state.frame = past_end ? last : 0;
  return std::nullopt;
}

}  // namespace tamarack::tag
