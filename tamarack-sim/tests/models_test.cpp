#include "tamarack/sim/models.hpp"

#include <gtest/gtest.h>

#include "tamarack/sim/model_tag.hpp"

namespace tamarack::sim {
namespace {

std::shared_ptr<const ModelAnimation> animation_with(std::uint8_t flags, std::optional<common::TagId> first,
                                                     std::optional<common::TagId> second) {
  auto animation = std::make_shared<ModelAnimation>();
  animation->animation.header_word = 0xABCDEF00U | flags;
  animation->animation.first_end_event = first;
  animation->animation.second_end_event = second;
  return animation;
}

TEST(AddModelInstance, ModesComeFromTheAnimationFlags) {
  struct Case {
    std::uint8_t flags;
    std::uint8_t ping_pong, looping, playing;
  };
  const std::vector<Case> cases = {
      {0x00, 0, 0, 0}, {0x02, 0, 1, 0}, {0x04, 1, 0, 0}, {0x08, 0, 0, 1}, {0x0F, 1, 1, 1}, {0xF1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    ModelAnimations animations;
    add_model_instance(animations, 41, -3, animation_with(c.flags, std::nullopt, std::nullopt), 5, {100, -200, 7}, 0x1FF,
                       12);
    ASSERT_EQ(animations.instances.size(), 1U);
    const ModelInstance& instance = animations.instances[0];
    EXPECT_EQ(instance.frame, 5U);
    EXPECT_EQ(instance.tick_counter, 0);
    EXPECT_EQ(instance.forward, 1);
    EXPECT_EQ(instance.ping_pong, c.ping_pong);
    EXPECT_EQ(instance.looping, c.looping);
    EXPECT_EQ(instance.playing, c.playing);
    EXPECT_EQ(instance.placement_index, 41U);
    EXPECT_EQ((WorldPoint{instance.x, instance.y, instance.z}), (WorldPoint{100, -200, 7}));
    EXPECT_EQ(instance.marker_id, -3);
    EXPECT_EQ(instance.facing, 0x1FF);
    EXPECT_EQ(instance.model_id, 12);
  }
}

TEST(FireModelEvent, AppendsOnlyEventsTheAnimationHas) {
  ModelAnimations animations;
  add_model_instance(animations, 0, 0, animation_with(0, common::TagId("evA1"), std::nullopt), 0, {1, 2, 3}, 0, 0);
  add_model_instance(animations, 1, 0, animation_with(0, std::nullopt, common::TagId("evB2")), 0, {4, 5, 6}, 0, 0);
  fire_model_event(animations, 0, 0);
  fire_model_event(animations, 0, 1);  // no second event
  fire_model_event(animations, 1, 0);  // no first event
  fire_model_event(animations, 1, 1);
  fire_model_event(animations, 2, 0);  // no such instance
  EXPECT_EQ(animations.events, (std::vector<ModelEvent>{{0, common::TagId("evA1").be(), 1, 2, 3},
                                                        {1, common::TagId("evB2").be(), 4, 5, 6}}));
}

TEST(FireModelEvent, AFullListDropsTheOldest) {
  ModelAnimations animations;
  add_model_instance(animations, 0, 0, animation_with(0, common::TagId("evA1"), std::nullopt), 0, {}, 0, 0);
  for (std::int32_t i = 0; i < 257; ++i) {
    animations.instances[0].x = i;  // each event carries the position it was fired at
    fire_model_event(animations, 0, 0);
  }
  ASSERT_EQ(animations.events.size(), kMaxModelEvents);
  EXPECT_EQ(animations.events.front().x, 1);
  EXPECT_EQ(animations.events.back().x, 256);
}

TEST(NextModelFrame, EndsOfEachPlayMode) {
  struct Case {
    const char* name;
    std::uint8_t looping, ping_pong, forward;
    std::uint64_t frame;
    ModelFrameStep step;
  };
  // Four frames; every instance is playing.
  const std::vector<Case> cases = {
      {"one-shot mid-way", 0, 0, 1, 1, {2, 1, 1, std::nullopt}},
      {"one-shot stops on its last frame", 0, 0, 1, 3, {3, 1, 0, std::nullopt}},
      {"one-shot backwards stops on frame 0", 0, 0, 0, 0, {0, 0, 0, std::nullopt}},
      {"looping wraps to frame 0", 1, 0, 1, 3, {0, 1, 1, 0}},
      {"looping backwards wraps to the last frame", 1, 0, 0, 0, {3, 0, 1, 1}},
      {"looping backwards mid-way", 1, 0, 0, 2, {1, 0, 1, std::nullopt}},
      {"looping wins over ping-pong", 1, 1, 1, 3, {0, 1, 1, 0}},
      {"ping-pong reaches past the end", 0, 1, 1, 3, {3, 0, 1, 1}},
      {"ping-pong returns past frame 0", 0, 1, 0, 0, {0, 1, 1, 0}},
      {"ping-pong going back", 0, 1, 0, 3, {2, 0, 1, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelInstance instance;
    instance.looping = c.looping;
    instance.ping_pong = c.ping_pong;
    instance.forward = c.forward;
    instance.frame = c.frame;
    instance.playing = 1;
    EXPECT_EQ(next_model_frame(instance, 4), c.step);
  }
}

TEST(NextModelFrame, EmptyAnimationsStayOnFrameZero) {
  ModelInstance instance;
  instance.playing = 1;
  EXPECT_EQ(next_model_frame(instance, 0), (ModelFrameStep{0, 1, 0, std::nullopt}));
  instance.looping = 1;
  EXPECT_EQ(next_model_frame(instance, 0), (ModelFrameStep{0, 1, 1, 0}));
  instance.frame = ~std::uint64_t{0};  // a frame far past the animation is clamped, not wrapped
  EXPECT_EQ(next_model_frame(instance, 3), (ModelFrameStep{0, 1, 1, 0}));
}

TEST(ModelIds, FreedIdsAreReusedSmallestFirst) {
  ModelAnimations animations;
  release_model_id(animations, 4);
  release_model_id(animations, 2);
  release_model_id(animations, 4);  // already free
  EXPECT_EQ(animations.free_model_ids, (std::vector<std::int16_t>{4, 2}));
  EXPECT_EQ(take_model_id(animations, 6), 2);
  EXPECT_EQ(take_model_id(animations, 6), 4);
  EXPECT_EQ(take_model_id(animations, 6), 6);
  EXPECT_TRUE(animations.free_model_ids.empty());

  animations.free_model_ids = {5, 1, 3};
  EXPECT_EQ(take_model_id(animations, 9), 1);
  EXPECT_EQ(animations.free_model_ids, (std::vector<std::int16_t>{5, 3}));  // the last moved into its place
}

TEST(ModelIds, KeysCarryTheTopBitAndTheCounterWraps) {
  struct Case {
    std::uint16_t counter, key, after;
  };
  for (const auto& c : {Case{0, 0x8000, 1}, Case{0x1234, 0x9234, 0x1235}, Case{0x7FFE, 0xFFFE, 0x7FFF},
                        Case{0x7FFF, 0xFFFF, 0}}) {
    std::uint16_t counter = c.counter;
    EXPECT_EQ(next_model_key(counter), c.key);
    EXPECT_EQ(counter, c.after);
  }
}

TEST(ModelInstanceSnapshot, OneEntryPerInstanceInOrder) {
  ModelAnimations animations;
  add_model_instance(animations, 9, 4, animation_with(kAnimationPlaying, std::nullopt, std::nullopt), 2, {}, 0, 3);
  add_model_instance(animations, 7, -1, animation_with(0, std::nullopt, std::nullopt), 0, {}, 0, kNoModel);
  EXPECT_EQ(model_instance_snapshot(animations),
            (std::vector<ModelInstanceSnapshot>{{9, 2, 4, 3, 1}, {7, 0, -1, -1, 0}}));
  EXPECT_TRUE(model_instance_snapshot(ModelAnimations{}).empty());
}

}  // namespace
}  // namespace tamarack::sim
