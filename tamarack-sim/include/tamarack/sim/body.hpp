#pragma once
// The body every monster, scenery object, item and projectile carries, and the sequence table of
// a collection whose sequences a body shows.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::sim {

// One sequence of a collection as the engine uses it (decoded from the collection's sequence
// headers; the counts are never negative).
struct SequenceEntry {
  std::uint32_t first_word = 0;
  std::int16_t views = 0;
  std::int16_t frames = 0;
  std::int16_t ticks_per_frame = 0;
  std::int16_t fourth_count = 0;
  std::int16_t start_frame = 0;
  std::uint16_t mode = 0;
  std::int16_t period = 0;
  // The key point offsets (x, y, z) already scaled to the collection's size.
  std::array<std::int16_t, 3> key_values{};

  friend bool operator==(const SequenceEntry&, const SequenceEntry&) = default;
};

// A collection's sequences in collection order.
using SequenceTable = std::vector<SequenceEntry>;

// Sequence flag bits of a body (the "event byte").
inline constexpr std::uint8_t kSequenceEndReached = 0x01;  // end or loop point reached; a movement frame
inline constexpr std::uint8_t kSequenceKeyFrame = 0x02;
inline constexpr std::uint8_t kSequenceFinished = 0x04;

// Model states of a body.
inline constexpr std::uint8_t kModelStateNormal = 0;
inline constexpr std::uint8_t kModelStateNoSequence = 1;
inline constexpr std::uint8_t kModelStateNoBody = 2;  // queries skip the record

inline constexpr std::uint8_t kNoSequenceIndex = 255;

// Body kinds.
inline constexpr std::uint8_t kBodyScenery = 1;
inline constexpr std::uint8_t kBodyMonster = 2;
inline constexpr std::uint8_t kBodyHittableItem = 4;
inline constexpr std::uint8_t kBodyScoringScenery = 6;

// The defaults are the values a body has before its builder fills it.
struct BodyRecord {
  std::uint32_t model_handle = 0;
  common::TagId collection_id;  // key of the engine's sequence tables
  std::int32_t scale = 0;       // 1/256 of the collection's own size
  std::int32_t vitality = 0;
  std::int32_t maximum_vitality = 0;
  // Bit 4 scenery; bits 6 and 7 made submerged in its cell's media; bit 10 seen by the list
  // queries; bit 25 the per-tick mark.
  std::uint32_t object_flags = 0;
  std::int32_t height = 0;
  std::uint8_t fade_byte = 2;  // while not 0 a monster entering mode 11 leaves a fading copy
  std::int16_t serial_word = 0;
  std::uint16_t permutation = 0;  // colour permutation of a unit, variant of a scenery object
  // Mirrored by the movement model as its velocity: the signed 16-bit halves of A are the motion
  // per step in x (low) and y, B the motion in height.
  std::int32_t motion_value_a = 0;
  std::uint16_t motion_value_b = 0;
  std::uint16_t scoring_number = 0xFFFF;
  std::uint16_t spare_word = 0xFFFF;  // 0xFFFF at creation; its readers give it a role
  std::uint8_t sequence_index = kNoSequenceIndex;
  std::uint8_t frame = 0;
  // The two frame-timing bytes a started sequence leaves, which the movement model copies as its
  // frame length and frame counter.
  std::uint8_t tick_phase = 0;
  std::uint8_t ticks_per_frame = 0;
  std::uint8_t view = 0;
  std::uint8_t mode = 0;
  std::uint8_t mode_phase = 0;
  std::uint8_t mode_period = 0;
  std::uint8_t sequence_flags = 0;  // kSequenceEndReached, kSequenceFinished
  std::uint8_t removed_marker = 0;  // 1 once the body was crushed
  std::uint8_t kind = 0;
  std::optional<common::TagId> core_tag;
  std::uint8_t model_state = kModelStateNormal;
  // What the last animation step that reported something reported: bit 0 the sequence started,
  // bit 8 the event frame was reached, bit 16 the sequence wrapped, bits 24-31 the sequence.
  std::uint32_t event = 0;

  friend bool operator==(const BodyRecord&, const BodyRecord&) = default;
};

}  // namespace tamarack::sim
