#pragma once
// The animated models of a world: their instances, the end-of-animation events they emit and
// the per-instance view the client draws from.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

inline constexpr std::size_t kMaxModelEvents = 256;
inline constexpr std::uint16_t kNoModel = 0xFFFF;

// Animation flag bits (the low byte of the animation's header word).
inline constexpr std::uint8_t kAnimationRandomStart = 0x1;
inline constexpr std::uint8_t kAnimationLooping = 0x2;
inline constexpr std::uint8_t kAnimationPingPong = 0x4;
inline constexpr std::uint8_t kAnimationPlaying = 0x8;

std::uint8_t animation_flags(const ModelAnimation& animation) noexcept;

// Appends an instance at `start` going forward, its modes taken from the animation's flags.
void add_model_instance(ModelAnimations& animations, std::uint64_t placement_index, std::int16_t marker_id,
                        std::shared_ptr<const ModelAnimation> animation, std::uint64_t start, WorldPoint position,
                        std::int16_t facing, std::uint16_t model_id);

// Appends the instance's event `which` (0 the first, 1 the second) when its animation has one,
// dropping the oldest event when the list is full. An index past the instances does nothing.
void fire_model_event(ModelAnimations& animations, std::uint64_t instance, int which);

// Where one frame step takes an instance over an animation of `frame_count` frames: a looping
// animation wraps (end event 0 going forward past the end, 1 going back past the start), a
// ping-pong one turns at its ends (event 1 at the last frame, 0 at the first) and any other stops
// at its end and stops playing, without an event.
struct ModelFrameStep {
  std::uint64_t frame = 0;
  std::uint8_t forward = 1;
  std::uint8_t playing = 0;
  std::optional<int> end_event;

  friend bool operator==(const ModelFrameStep&, const ModelFrameStep&) = default;
};

ModelFrameStep next_model_frame(const ModelInstance& instance, std::uint64_t frame_count) noexcept;

// The id of a new model record: the smallest free id (the last free id moves into its place),
// or, with none free, the next id past the `record_count` records.
std::uint16_t take_model_id(ModelAnimations& animations, std::size_t record_count);
// Makes an id free for reuse; an id already free is listed once.
void release_model_id(ModelAnimations& animations, std::int16_t id);
// The key of a new model record (the counter's value | 0x8000); the counter wraps to 0 after 0x7FFF.
std::uint16_t next_model_key(std::uint16_t& counter) noexcept;

struct ModelInstanceSnapshot {
  std::uint64_t placement_index = 0;
  std::uint64_t frame = 0;
  std::int16_t marker_id = 0;
  std::int16_t model_id = -1;
  std::uint8_t playing = 0;

  friend bool operator==(const ModelInstanceSnapshot&, const ModelInstanceSnapshot&) = default;
};

// One entry per instance, in instance order.
std::vector<ModelInstanceSnapshot> model_instance_snapshot(const ModelAnimations& animations);

}  // namespace tamarack::sim
