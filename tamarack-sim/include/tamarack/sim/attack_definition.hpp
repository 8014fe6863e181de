#pragma once
// One attack of a monster as its 'mons' tag stores it: a 62-byte big-endian block (the
// definition's attack list, and the special ability of an artifact, share the layout), and the
// reader that parses it without reading a byte past the tag.

#include <array>
#include <cstdint>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"

namespace tamarack::sim {

inline constexpr std::uint64_t kAttackBlockSize = 62;

// Attack flags (`flags`).
inline constexpr std::uint16_t kAttackFiresOnFailedAim = 0x2;
inline constexpr std::uint16_t kAttackAimsAtKeyPoint = 0x4;
inline constexpr std::uint16_t kAttackLeadsTarget = 0x8;
inline constexpr std::uint16_t kAttackCountsShots = 0x10;
inline constexpr std::uint16_t kAttackCarriedProjectile = 0x20;
inline constexpr std::uint16_t kAttackPointInFront = 0x40;
inline constexpr std::uint16_t kAttackSparesAlliance = 0x80;
inline constexpr std::uint16_t kAttackNotReleasedByHits = 0x100;
// Second attack flags (`flags2`).
inline constexpr std::uint16_t kAttack2SparesAlliance = 0x1;
inline constexpr std::uint16_t kAttack2NoRecovery = 0x20;

// A choice of the attack's animation: offered when its flags have bit 0 and its sequence is not
// -1. The attack mode reads the flags as height classes (1 level, 2 below, 4 above).
struct AttackSequencePair {
  std::uint16_t mask = 0;
  std::int16_t sequence = -1;

  friend bool operator==(const AttackSequencePair&, const AttackSequencePair&) = default;
};

// `kind`: what the attack fires.
inline constexpr std::uint8_t kAttackKindPlain = 0;
inline constexpr std::uint8_t kAttackKindProjectile = 1;
inline constexpr std::uint8_t kAttackKindEmpty = 2;  // a definition without attacks

struct AttackDefinition {
  std::uint16_t flags = 0;
  std::uint16_t skip_chance = 0;  // in 1/65536: a release that does not fire
  std::int16_t minimum_range = 0;
  std::int16_t maximum_range = 0;
  std::array<AttackSequencePair, 4> pairs{};
  // The word after the last choice's sequence: the attack mode keeps it as the mover's repeat
  // counter.
  std::uint16_t word = 0;
  std::int16_t shot_step = 0;
  std::int16_t velocity_factor = 0;  // 256 = the projectile's own speed
  std::int16_t velocity_factor_spread = 0;
  std::int16_t inaccuracy = 0;
  std::int16_t recovery = 0;
  std::int16_t recovery_skill_step = 0;
  std::int16_t accuracy_skill_step = 0;
  std::int16_t ammunition_cost = 0;
  std::uint16_t flags2 = 0;
  // For attacks flagged 0x10: negative, usable while nothing is consumed; otherwise usable once
  // something is.
  std::int16_t switch_sense = -1;
  // Their sum divides the range bonus for height; 0 gives no bonus.
  std::array<std::int16_t, 2> height_terms{};
  std::uint8_t target_flags = 0;
  // Positive: the charge needed; negative: how far below the maximum charge it must stay.
  std::int16_t charge_needed = 0;
  std::uint8_t kind = kAttackKindPlain;
  common::TagId projectile_id;  // as stored; fired when `kind` is 1

  friend bool operator==(const AttackDefinition&, const AttackDefinition&) = default;
};

inline constexpr std::uint32_t kAttackBlockShortSite = 127;

// The block at `offset` of the tag bytes. A block that does not fit in the tag is refused with
// "mons too short" (127), nothing past the tag read.
EngineResult<AttackDefinition> parse_attack_definition(common::Bytes tag, std::uint64_t offset);
// The same block, every byte past the tag's end read as 0 (an artifact's special ability: short
// artifact tags arrive from plugins).
AttackDefinition parse_attack_definition_padded(common::Bytes tag, std::uint64_t offset);

// The first `count` attacks of a 'mons' tag (at most four, from byte 140, 64 bytes apart); a
// negative count gives none.
inline constexpr std::uint64_t kFirstAttackBlockOffset = 140;
inline constexpr std::uint64_t kAttackBlockStride = 64;
inline constexpr std::int16_t kMostAttacks = 4;
EngineResult<std::vector<AttackDefinition>> decode_monster_attacks(common::Bytes tag, std::int16_t count);

}  // namespace tamarack::sim
