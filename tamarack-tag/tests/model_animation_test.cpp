#include "tamarack/tag/model_animation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "decode_test_support.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using ByteVec = std::vector<std::uint8_t>;

// An animation of `frames` frames (model ids "md0a", "md0b", ...) padded to `length` bytes.
ByteVec animation_bytes(std::int16_t frames, std::uint16_t ticks, std::size_t length) {
  testing::ByteBuilder out;
  out.u32(0x0A0B0C0D).i16(frames).u16(ticks);
  for (std::int16_t i = 0; i < frames; ++i) {
    out.u32(static_cast<std::uint32_t>(1000 + i)).text("md0").u8(static_cast<std::uint8_t>('a' + i)).zeros(8);
  }
  auto bytes = std::move(out).bytes();
  bytes.resize(std::max(length, bytes.size()), 0);
  return bytes;
}

TEST(ModelAnimationRead, FramesHeaderAndTicks) {
  auto bytes = animation_bytes(3, 4, 968);
  std::copy_n("ev01ev02", 8, bytes.begin() + 960);
  const auto animation = model_animation_read(bytes);
  ASSERT_TRUE(animation) << animation.error();
  EXPECT_EQ(animation->frames, (std::vector<ModelAnimationFrame>{{1000, TagId("md0a")}, {1001, TagId("md0b")}, {1002, TagId("md0c")}}));
  EXPECT_EQ(animation->header_word, 0x0A0B0C0Du);
  EXPECT_EQ(animation->ticks_per_frame, 4);
  EXPECT_EQ(animation->first_end_event, TagId("ev01"));
  EXPECT_EQ(animation->second_end_event, TagId("ev02"));
}

TEST(ModelAnimationRead, EndEventsNeedTheirWholeField) {
  struct Case {
    std::size_t length;
    bool first, second;
  };
  for (const Case& c : {Case{962, false, false}, Case{963, false, false}, Case{964, true, false}, Case{967, true, false},
                        Case{968, true, true}}) {
    auto bytes = animation_bytes(0, 0, 968);
    std::copy_n("ev01ev02", 8, bytes.begin() + 960);
    bytes.resize(c.length);
    const auto animation = model_animation_read(bytes);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->first_end_event.has_value(), c.first) << c.length;
    EXPECT_EQ(animation->second_end_event.has_value(), c.second) << c.length;
  }
  // The plain rule: 0 and 0xFFFFFFFF are no event.
  auto bytes = animation_bytes(0, 0, 968);
  set_u32(bytes, 960, 0);
  set_u32(bytes, 964, 0xFFFFFFFF);
  EXPECT_FALSE(model_animation_read(bytes)->first_end_event);
  EXPECT_FALSE(model_animation_read(bytes)->second_end_event);
}

TEST(ModelAnimationRead, Errors) {
  struct Case {
    ByteVec bytes;
    const char* message;
  };
  auto short_frames = animation_bytes(2, 0, 0);
  short_frames.pop_back();
  const Case cases[] = {
      {ByteVec(7, 0), "Model animation data too short: expected >= 8 bytes, got 7"},
      {animation_bytes(59, 0, 0), "Model animation frame count 59 out of range 0..=58"},
      {animation_bytes(-1, 0, 8), "Model animation frame count -1 out of range 0..=58"},
      {short_frames, "Model animation data too short for 2 frames: 39 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(model_animation_read(c.bytes)), parse_error(c.message));
  const auto empty = model_animation_read(animation_bytes(0, 7, 8));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->frames.empty());
  EXPECT_EQ(model_animation_read(animation_bytes(58, 0, 0))->frames.size(), 58u);
}

// A tag with the sprite block fields set; `block` bytes from `offset` count up from 1.
ByteVec sprite_tag(std::size_t length, std::uint32_t offset, std::uint32_t size) {
  ByteVec bytes(std::max<std::size_t>(length, 1020), 0);
  set_i16(bytes, 948, 948);
  set_i16(bytes, 950, 3);
  set_i16(bytes, 952, 2);
  set_i16(bytes, 956, 956);
  set_i16(bytes, 958, 958);
  set_u32(bytes, 1012, offset);
  set_u32(bytes, 1016, size);
  for (std::size_t i = 0; i < 12 && 1100 + i < bytes.size(); ++i) bytes[1100 + i] = static_cast<std::uint8_t>(i + 1);
  bytes.resize(length);
  return bytes;
}

TEST(AnimationSprites, BlockIsReadOnlyWhenEveryCheckHolds) {
  struct Case {
    const char* what;
    ByteVec bytes;
    bool present;
  };
  const Case cases[] = {
      {"whole", sprite_tag(1112, 1100, 12), true},
      {"ending one byte past", sprite_tag(1111, 1100, 12), false},
      {"under 1016 bytes", sprite_tag(1015, 8, 4), false},
      {"offset without size", sprite_tag(1019, 8, 4), false},
      {"size zero", sprite_tag(1112, 1100, 0), false},
      {"offset top bit", sprite_tag(1112, 0x80000000u | 1100, 12), false},
      {"size top bit", sprite_tag(1112, 1100, 0x80000000u | 12), false},
      {"offset plus size overflowing 32 bits", sprite_tag(1112, 0x7FFFFFFF, 0x7FFFFFFF), false},
  };
  for (const Case& c : cases) EXPECT_EQ(animation_sprites_read(c.bytes).has_value(), c.present) << c.what;

  const auto sprites = animation_sprites_read(sprite_tag(1112, 1100, 12));
  ASSERT_TRUE(sprites);
  EXPECT_EQ(sprites->block, (ByteVec{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(sprites->value_956, 956);
  EXPECT_EQ(sprites->value_958, 958);
  EXPECT_EQ(sprites->value_948, 948);
  EXPECT_EQ(sprites->size_factor_a, 3);
  EXPECT_EQ(sprites->size_factor_b, 2);
}

TEST(AnimationSprites, FramesAreWholeSlicesOfTheBlock) {
  AnimationSprites sprites;
  sprites.block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  sprites.size_factor_a = 3;
  sprites.size_factor_b = 2;
  const auto frame = [&](std::uint32_t i) {
    const auto bytes = animation_sprite_frame(sprites, i);
    return bytes ? std::optional<ByteVec>(ByteVec(bytes->begin(), bytes->end())) : std::nullopt;
  };
  EXPECT_EQ(frame(0), (ByteVec{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(frame(1), (ByteVec{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(frame(2), std::nullopt);
  EXPECT_EQ(frame(0xFFFFFFFF), std::nullopt);
  sprites.size_factor_a = 0xFFFF;  // -1 as signed
  EXPECT_EQ(frame(0), std::nullopt);
  sprites.size_factor_a = 0x7FFF;
  sprites.size_factor_b = 0x7FFF;
  EXPECT_EQ(frame(0), std::nullopt);
}

ModelAnimation animation_of(std::size_t frames, std::uint16_t ticks) {
  ModelAnimation animation;
  animation.frames.resize(frames);
  animation.ticks_per_frame = ticks;
  animation.first_end_event = TagId("ev01");
  animation.second_end_event = TagId("ev02");
  return animation;
}

// Frames shown and events returned over successive steps.
std::pair<std::vector<std::int32_t>, std::vector<std::optional<TagId>>> run(AnimationState& state,
                                                                              const ModelAnimation& animation, int steps) {
  std::vector<std::int32_t> frames;
  std::vector<std::optional<TagId>> events;
  for (int i = 0; i < steps; ++i) {
    events.push_back(animation_step(state, animation));
    frames.push_back(state.frame);
  }
  return {frames, events};
}

const std::optional<TagId> kNone;
const std::optional<TagId> kFirst = TagId("ev01");
const std::optional<TagId> kSecond = TagId("ev02");

TEST(AnimationStep, TicksPerFrame) {
  AnimationState every{.loop = true, .playing = true};
  EXPECT_EQ(run(every, animation_of(4, 0), 3).first, (std::vector<std::int32_t>{1, 2, 3}));
  AnimationState second{.loop = true, .playing = true};
  EXPECT_EQ(run(second, animation_of(4, 1), 6).first, (std::vector<std::int32_t>{0, 1, 1, 2, 2, 3}));
  AnimationState third{.loop = true, .playing = true};
  EXPECT_EQ(run(third, animation_of(4, 2), 6).first, (std::vector<std::int32_t>{0, 0, 1, 1, 1, 2}));
  EXPECT_EQ(third.tick_counter, 0);
}

TEST(AnimationStep, LoopWrapsWithTheFirstEvent) {
  AnimationState state{.loop = true, .playing = true};
  const auto [frames, events] = run(state, animation_of(2, 0), 3);
  EXPECT_EQ(frames, (std::vector<std::int32_t>{1, 0, 1}));
  EXPECT_EQ(events, (std::vector<std::optional<TagId>>{kNone, kFirst, kNone}));
  // Backward it wraps to the last frame with the second event.
  AnimationState backward{.direction = AnimationDirection::Backward, .loop = true, .playing = true};
  const auto [back_frames, back_events] = run(backward, animation_of(3, 0), 2);
  EXPECT_EQ(back_frames, (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(back_events, (std::vector<std::optional<TagId>>{kSecond, kNone}));
}

TEST(AnimationStep, PingPongTurnsOnTheEndFrames) {
  AnimationState state{.ping_pong = true, .playing = true};
  const auto [frames, events] = run(state, animation_of(3, 0), 7);
  EXPECT_EQ(frames, (std::vector<std::int32_t>{1, 2, 2, 1, 0, 0, 1}));
  EXPECT_EQ(events, (std::vector<std::optional<TagId>>{kNone, kNone, kSecond, kNone, kNone, kFirst, kNone}));
  EXPECT_EQ(state.direction, AnimationDirection::Forward);
}

TEST(AnimationStep, StopsAtEitherEndOtherwise) {
  AnimationState state{.playing = true};
  const auto [frames, events] = run(state, animation_of(3, 0), 4);
  EXPECT_EQ(frames, (std::vector<std::int32_t>{1, 2, 2, 2}));
  EXPECT_EQ(events, (std::vector<std::optional<TagId>>(4, kNone)));
  EXPECT_FALSE(state.playing);

  AnimationState backward{.frame = 1, .direction = AnimationDirection::Backward, .playing = true};
  run(backward, animation_of(3, 0), 2);
  EXPECT_EQ(backward.frame, 0);
  EXPECT_FALSE(backward.playing);
}

TEST(AnimationStep, NothingMovesWhenStoppedOrWithoutFrames) {
  AnimationState stopped{.frame = 1, .loop = true};
  EXPECT_EQ(animation_step(stopped, animation_of(3, 0)), kNone);
  EXPECT_EQ(stopped, (AnimationState{.frame = 1, .loop = true}));
  // One frame: the counter runs but the frame stays.
  AnimationState single{.loop = true, .playing = true};
  EXPECT_EQ(run(single, animation_of(1, 0), 3).first, (std::vector<std::int32_t>{0, 0, 0}));
  // A frame far outside the list counts as past the end, even at the edge of the 32-bit range.
  AnimationState far{.frame = std::numeric_limits<std::int32_t>::max(), .loop = true, .playing = true};
  EXPECT_EQ(animation_step(far, animation_of(3, 0)), kFirst);
  EXPECT_EQ(far.frame, 0);
  // Missing events are simply not returned.
  ModelAnimation silent = animation_of(2, 0);
  silent.first_end_event.reset();
  AnimationState quiet{.frame = 1, .loop = true, .playing = true};
  EXPECT_EQ(animation_step(quiet, silent), kNone);
  EXPECT_EQ(quiet.frame, 0);
}

TEST(ModelAnimationRead, DamagedTagsNeverCrash) {
  testing::for_each_corruption(sprite_tag(1112, 1100, 12), [](std::span<const std::uint8_t> bytes) {
    if (const auto animation = model_animation_read(bytes)) {
      EXPECT_LE(animation->frames.size(), 58u);
    }
    if (const auto sprites = animation_sprites_read(bytes)) {
      EXPECT_LE(sprites->block.size(), bytes.size());
      for (std::uint32_t i = 0; i < 8; ++i) (void)animation_sprite_frame(*sprites, i);
    }
  }, 5);
}

}  // namespace
}  // namespace tamarack::tag
