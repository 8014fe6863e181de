#pragma once
// Records the tick's own phases keep in the world: lightning bolts and the stains they leave,
// burning map cells, attachments that follow an object, the damage source
// the explosion code credits with the detonations and growing explosions it keeps, and the
// random-state checkpoint.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

// A lightning bolt: a stroke from start to end along a cubic curve whose head runs at the
// definition's speed, then lingers and fades. The engine keeps at most 32, sorted by bolt id.
inline constexpr std::uint16_t kBoltRunning = 0;
inline constexpr std::uint16_t kBoltLingering = 1;
inline constexpr std::uint16_t kBoltFading = 2;

struct LightningBolt {
  common::TagId definition_id;  // the 'ligh' tag
  std::int16_t source_object = -1;  // the monster it starts from; -1 none
  std::uint16_t source_serial = 0xFFFF;
  std::int16_t target_object = -1;  // the monster it goes to; -1 none
  std::uint16_t target_serial = 0xFFFF;
  std::array<std::int32_t, 3> start{};
  std::array<std::int32_t, 3> end{};
  std::array<std::int32_t, 3> control_1{};
  std::array<std::int32_t, 3> control_2{};
  std::array<std::int32_t, 3> previous_head{};
  std::int32_t age = 0;
  std::int32_t phase_ticks = 0;
  std::int32_t travel_ticks = 0;
  std::array<std::int32_t, 3> head{};
  std::uint16_t bolt_id = 0;
  std::uint16_t serial = 0;
  std::uint16_t segments = 0;
  std::uint16_t phase = kBoltRunning;

  friend bool operator==(const LightningBolt&, const LightningBolt&) = default;
};

// Who the explosion code credits: a live projectile (its description is read), a projectile or
// environmental source whose object is gone (only the definition, charge, owner, velocity and
// the two trailing words are read), or none.
inline constexpr std::uint16_t kDamageSourceEnvironment = 0;
inline constexpr std::uint16_t kDamageSourceLive = 1;
inline constexpr std::uint16_t kDamageSourceNone = 2;

struct DamageSource {
  std::uint16_t kind = kDamageSourceNone;
  // What the fire and lightning phases credit: the burning cell's source and damage words.
  std::int32_t source_word = 0;
  std::int16_t weapon_word = 0;
  // The projectile that carries the damage.
  std::int64_t cell_stamp = 0;
  std::uint32_t id = 0;  // its projectile id
  std::uint32_t object_id = 0;
  common::TagId definition_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint32_t flags = 0;  // state byte << 9 | flag word
  std::array<std::int32_t, 2> vitality{};  // current, maximum
  std::uint16_t key = 0;
  float charge_ratio = 0.0f;  // a damage multiplier; 0 none
  std::uint16_t owner_word = 0;
  std::uint16_t owner_index = 0;
  std::uint16_t owner_id = 0;
  std::array<std::int16_t, 3> velocity{};
  std::uint16_t flag_word = 0;  // 2: the definition asks the unit hit for it
  std::uint16_t charge_word = 0;

  bool live() const noexcept { return kind == kDamageSourceLive; }

  friend bool operator==(const DamageSource&, const DamageSource&) = default;
};

// A projectile being detonated, pushed while its detonation runs so that explosions nested in it
// still see it (and damage it at most once).
struct DetonationRecord {
  std::int64_t cell_stamp = 0;
  std::int32_t id = 0;  // projectile id
  std::int32_t object_id = 0;
  common::TagId definition_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint32_t flags = 0;  // state byte << 9 | flag word
  std::uint64_t object_word = 0;
  std::uint16_t key = 0;

  friend bool operator==(const DetonationRecord&, const DetonationRecord&) = default;
};

// A target an expanding explosion reaches once its radius passes `distance`. Kinds are those of
// TargetRef (explosion_targets.hpp).
inline constexpr std::uint16_t kVictimHit = 0x7FFF;  // the distance once the victim was damaged

struct ExplosionVictim {
  std::uint32_t kind = 0;
  std::uint32_t id = 0;
  std::uint64_t index = 0;
  std::int32_t object_id = 0;
  std::uint16_t key = 0;
  std::uint16_t distance = 0;
  std::uint8_t cls = 0;

  friend bool operator==(const ExplosionVictim&, const ExplosionVictim&) = default;
};

inline constexpr std::size_t kMaxExpandingExplosions = 64;
inline constexpr std::size_t kMaxExplosionVictims = 88;

// An explosion that grows by its expansion rate every tick up to its final radius, damaging its
// victims as it reaches them; the world keeps them in ascending slot order.
struct ExpandingExplosion {
  DamageSource source;
  std::vector<ExplosionVictim> victims;
  tag::DamageDefinition definition;
  common::TagId definition_id;
  std::uint32_t attacker = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint32_t tick = 0;
  std::int16_t current_radius = 0;
  std::int16_t final_radius = 0;
  std::uint16_t slot = 0;
  std::uint8_t done_this_tick = 0;

  friend bool operator==(const ExpandingExplosion&, const ExpandingExplosion&) = default;
};

// A burning map cell (cells of 512 units), with the chance that it passes fire to a neighbour
// (out of 65536) and the source that started it: the owner word, owner monster index and owner
// monster id of the object, passed on to the cells it spreads to.
struct FireCell {
  std::int16_t in_use = 0;  // only the low byte counts
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t spread_chance = 0;
  std::uint16_t owner_word = 0;
  std::uint16_t owner_index = 0;
  std::uint16_t owner_id = 0;

  bool used() const noexcept { return (in_use & 0xFF) != 0; }

  friend bool operator==(const FireCell&, const FireCell&) = default;
};

// A fire cell without its in-use word: what starts a fire and what the spread queue holds.
struct FireRecord {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t spread_chance = 0;
  std::uint16_t owner_word = 0;
  std::uint16_t owner_index = 0;
  std::uint16_t owner_id = 0;

  friend bool operator==(const FireRecord&, const FireRecord&) = default;
};

// Flame effect kinds and phases.
inline constexpr std::uint8_t kFlameUpper = 0;
inline constexpr std::uint8_t kFlameGround = 1;
inline constexpr std::uint8_t kFlameFree = 2;
inline constexpr std::int16_t kFlameGrowing = 0;
inline constexpr std::int16_t kFlameBurning = 1;
inline constexpr std::int16_t kFlameFading = 2;

// A flame the presentation draws over a burning cell; it grows, burns and fades.
struct FireEffect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int32_t burn_ticks = 0;  // -1: burns until told otherwise
  std::int16_t grow_ticks = 150;
  std::int16_t fade_ticks = 150;
  std::uint16_t intensity = 0;  // 0xFFFE while burning
  std::int16_t phase = kFlameGrowing;
  std::int16_t step = 0;
  std::uint8_t variant = 0;
  std::uint8_t kind = kFlameFree;

  friend bool operator==(const FireEffect&, const FireEffect&) = default;
};

// The countdown to the next spread of every burning cell; it counts only while its switch is 1.
struct FireSpreadTimer {
  std::int32_t running = 1;
  std::int32_t countdown = 0;

  friend bool operator==(const FireSpreadTimer&, const FireSpreadTimer&) = default;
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
