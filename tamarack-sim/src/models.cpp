#include "tamarack/sim/models.hpp"

#include <algorithm>

#include "tamarack/sim/model_tag.hpp"

namespace tamarack::sim {

std::uint8_t animation_flags(const ModelAnimation& animation) noexcept {
  return static_cast<std::uint8_t>(animation.animation.header_word & 0xFFU);
}

void add_model_instance(ModelAnimations& animations, std::uint64_t placement_index, std::int16_t marker_id,
                        std::shared_ptr<const ModelAnimation> animation, std::uint64_t start, WorldPoint position,
                        std::int16_t facing, std::uint16_t model_id) {
  const std::uint8_t flags = animation ? animation_flags(*animation) : 0;
  ModelInstance instance;
  instance.frame = start;
  instance.ping_pong = (flags & kAnimationPingPong) != 0 ? 1 : 0;
  instance.looping = (flags & kAnimationLooping) != 0 ? 1 : 0;
  instance.playing = (flags & kAnimationPlaying) != 0 ? 1 : 0;
  instance.animation = std::move(animation);
  instance.placement_index = placement_index;
  instance.x = position.x;
  instance.y = position.y;
  instance.z = position.z;
  instance.marker_id = marker_id;
  instance.facing = facing;
  instance.model_id = model_id;
  animations.instances.push_back(std::move(instance));
}

void fire_model_event(ModelAnimations& animations, std::uint64_t instance, int which) {
  if (instance >= animations.instances.size()) return;
  const ModelInstance& source = animations.instances[instance];
  if (!source.animation) return;
  const auto& event = which == 0 ? source.animation->animation.first_end_event
                                 : source.animation->animation.second_end_event;
  if (!event) return;
  if (animations.events.size() >= kMaxModelEvents) {
    animations.events.erase(animations.events.begin(),
                            animations.events.begin() + static_cast<std::ptrdiff_t>(animations.events.size() -
                                                                                    kMaxModelEvents + 1));
  }
  animations.events.push_back(ModelEvent{instance, event->be(), source.x, source.y, source.z});
}

ModelFrameStep next_model_frame(const ModelInstance& instance, std::uint64_t frame_count) noexcept {
  // Animations hold at most a few dozen frames, so signed 64-bit arithmetic cannot overflow here
  // for any frame an instance can reach; larger values are clamped first all the same.
  const auto last = static_cast<std::int64_t>(std::min<std::uint64_t>(frame_count, 0x7FFFFFFF)) - 1;
  const auto old = static_cast<std::int64_t>(std::min<std::uint64_t>(instance.frame, 0x7FFFFFFF));
  std::int64_t f = instance.forward != 0 ? old + 1 : old - 1;
  ModelFrameStep step{0, instance.forward, instance.playing, std::nullopt};
  if (instance.looping != 0) {
    if (f > last) {
      f = 0;
      step.end_event = 0;
    } else if (f < 0) {
      f = last;
      step.end_event = 1;
    }
  } else if (instance.ping_pong == 0) {
    if (f > last || f < 0) {
      f = f < 0 ? 0 : last;
      step.playing = 0;
    }
  } else if (f < 0) {
    step.forward = 1;
    f = 0;
    step.end_event = 0;
  } else if (f > last) {
    step.forward = 0;
    f = last;
    step.end_event = 1;
  }
  step.frame = static_cast<std::uint64_t>(std::max<std::int64_t>(f, 0));
  return step;
}

std::uint16_t take_model_id(ModelAnimations& animations, std::size_t record_count) {
  auto& free = animations.free_model_ids;
  if (free.empty()) return static_cast<std::uint16_t>(record_count);
  const auto smallest = std::min_element(free.begin(), free.end());
  const std::int16_t id = *smallest;
  *smallest = free.back();
  free.pop_back();
  return static_cast<std::uint16_t>(id);
}

void release_model_id(ModelAnimations& animations, std::int16_t id) {
  auto& free = animations.free_model_ids;
  if (std::find(free.begin(), free.end(), id) == free.end()) free.push_back(id);
}

std::uint16_t next_model_key(std::uint16_t& counter) noexcept {
  const std::uint16_t key = counter | 0x8000U;
  counter = counter >= 0x7FFF ? 0 : static_cast<std::uint16_t>(counter + 1);
  return key;
}

std::vector<ModelInstanceSnapshot> model_instance_snapshot(const ModelAnimations& animations) {
  std::vector<ModelInstanceSnapshot> out;
  out.reserve(animations.instances.size());
  for (const ModelInstance& instance : animations.instances) {
    out.push_back(ModelInstanceSnapshot{instance.placement_index, instance.frame, instance.marker_id,
                                    static_cast<std::int16_t>(instance.model_id), instance.playing});
  }
  return out;
}

}  // namespace tamarack::sim
