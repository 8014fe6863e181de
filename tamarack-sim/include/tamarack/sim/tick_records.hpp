#pragma once
// Records the tick's own phases keep in the world: lightning bolts and the stains they leave,
// timed hit sequences, burning map cells, attachments that follow an object, the damage source
// the explosion code credits, and the random-state checkpoint.

#include <array>
#include <cstdint>
#include <vector>

namespace tamarack::sim {

// A lightning bolt as the update orders it; the lightning code adds its course.
struct LightningBolt {
  std::int16_t order_key = 0;

  friend bool operator==(const LightningBolt&, const LightningBolt&) = default;
};

// Who the explosion code credits: an environmental source while lightning or fire acts.
inline constexpr std::uint16_t kDamageSourceEnvironment = 0;
inline constexpr std::uint16_t kDamageSourceNone = 2;

struct DamageSource {
  std::uint16_t kind = kDamageSourceNone;
  std::int32_t source_word = 0;
  std::int16_t weapon_word = 0;

  friend bool operator==(const DamageSource&, const DamageSource&) = default;
};

// What the damage code is handed for each hit; this code passes it on unchanged.
struct HitParameters {
  std::array<std::uint32_t, 4> words{};

  friend bool operator==(const HitParameters&, const HitParameters&) = default;
};

inline constexpr std::uint32_t kTimedHitUnit = 0;
inline constexpr std::uint32_t kTimedHitObject = 1;
inline constexpr std::int16_t kTimedHitDone = 0x7FFF;

struct TimedHitEntry {
  std::uint32_t target_kind = kTimedHitUnit;
  std::uint32_t target_id = 0;
  std::uint64_t target_index = 0;
  std::int32_t target_handle = 0;
  std::int16_t target_sub_id = 0;
  std::int16_t time = 0;  // kTimedHitDone once landed

  friend bool operator==(const TimedHitEntry&, const TimedHitEntry&) = default;
};

struct TimedHitSequence {
  std::int16_t order_key = 0;
  std::uint8_t active = 0;
  std::uint16_t counter = 0;
  std::uint16_t step = 0;
  std::uint16_t duration = 0;  // 0: no fading
  HitParameters parameters;
  std::vector<TimedHitEntry> entries;

  friend bool operator==(const TimedHitSequence&, const TimedHitSequence&) = default;
};

// A burning map cell (cells of 512 units).
struct FireCell {
  std::uint8_t active = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int32_t source_word = 0;
  std::uint16_t damage_word = 0;

  friend bool operator==(const FireCell&, const FireCell&) = default;
};

// A neighbour cell the fire code proposes to set alight.
struct FireProposal {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t from_cell = 0;

  friend bool operator==(const FireProposal&, const FireProposal&) = default;
};

inline constexpr std::uint8_t kAttachmentInactive = 2;

// A record that follows the object with its handle.
struct Attachment {
  std::int32_t handle = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t state = 0;

  friend bool operator==(const Attachment&, const Attachment&) = default;
};

// An attack request of the engine's queue; a non-zero first word asks for the attack phase.
struct AttackRequest {
  std::uint32_t first_word = 0;

  friend bool operator==(const AttackRequest&, const AttackRequest&) = default;
};

struct RngCheckpoint {
  std::uint32_t state = 0;
  std::uint32_t tick = 0;

  friend bool operator==(const RngCheckpoint&, const RngCheckpoint&) = default;
};

}  // namespace tamarack::sim
