#pragma once
// Model-animation tags (`anim`): a short loop of model tags, one per frame, with a frame rate,
// two event tags for the ends of the loop and an optional embedded block of sprite frames; and
// the per-object stepping of such an animation.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

inline constexpr std::size_t kModelAnimationMinSize = 8;
inline constexpr std::int16_t kModelAnimationMaxFrames = 58;
inline constexpr std::size_t kModelAnimationFrameSize = 16;

struct ModelAnimationFrame {
  std::uint32_t value = 0;
  common::TagId model;  // `mode`, raw

  friend bool operator==(const ModelAnimationFrame&, const ModelAnimationFrame&) = default;
};

struct ModelAnimation {
  std::vector<ModelAnimationFrame> frames;
  std::uint32_t header_word = 0;
  std::optional<common::TagId> first_end_event;   // tag offset 960, plain rule
  std::optional<common::TagId> second_end_event;  // tag offset 964, plain rule
  std::uint16_t ticks_per_frame = 0;

  friend bool operator==(const ModelAnimation&, const ModelAnimation&) = default;
};

// "Model animation data too short: expected >= 8 bytes, got {}", "Model animation frame count {}
// out of range 0..=58", "Model animation data too short for {} frames: {} bytes".
common::CommonResult<ModelAnimation> model_animation_read(common::Bytes bytes);

// Values are named by their offsets: nothing gives them a meaning.
struct AnimationSprites {
  std::vector<std::uint8_t> block;
  std::uint16_t value_956 = 0;
  std::uint16_t value_958 = 0;
  std::uint16_t value_948 = 0;
  // A sprite frame is size_factor_a x size_factor_b bytes (tag offsets 950 and 952).
  std::uint16_t size_factor_a = 0;
  std::uint16_t size_factor_b = 0;

  friend bool operator==(const AnimationSprites&, const AnimationSprites&) = default;
};

// The embedded sprite block, when the tag has a usable one.
std::optional<AnimationSprites> animation_sprites_read(common::Bytes bytes);

// Bytes [index x size, (index + 1) x size) of the block, or nothing.
std::optional<common::Bytes> animation_sprite_frame(const AnimationSprites& sprites, std::uint32_t index) noexcept;

enum class AnimationDirection : std::uint8_t { Forward, Backward };

// Held by each animated object.
struct AnimationState {
  std::int32_t frame = 0;
  std::uint16_t tick_counter = 0;
  AnimationDirection direction = AnimationDirection::Forward;
  bool ping_pong = false;
  bool loop = false;
  bool playing = false;

  friend bool operator==(const AnimationState&, const AnimationState&) = default;
};

// Advances an object's animation by one tick; the end event reached, if any. A looping
// animation wraps, a ping-pong one turns on its end frame, any other stops at its end.
std::optional<common::TagId> animation_step(AnimationState& state, const ModelAnimation& animation);

}  // namespace tamarack::tag
