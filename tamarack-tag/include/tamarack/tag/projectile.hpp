#pragma once
// Projectile tags (`proj`: arrows, spells, sparks, splashes, gore), projectile groups (`prgr`:
// a random number of projectiles of up to fifteen kinds spawned at once), the readers the
// simulations use on a projectile's bytes and on a group's parts, and the 16-byte damage
// definition other tags embed.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

inline constexpr std::size_t kProjectileMinSize = 256;
inline constexpr std::size_t kProjectileGroupMinSize = 512;
inline constexpr std::size_t kProjectileGroupPartSize = 32;
inline constexpr std::size_t kProjectileGroupMaxParts = 15;

// `byte_223` is named by its offset: nothing gives it a meaning.
struct ProjectileTag {
  // Tag bytes 0-255, whatever the tag's length: what the projectile readers read.
  std::array<std::uint8_t, kProjectileMinSize> kept{};
  // Tag bytes 104-119.
  std::array<std::uint16_t, 8> values_c{};
  common::TagId tag_id;
  std::uint32_t header_word = 0;
  // From tag offsets 8, 10, 12, 42, 32, 34, 36, 44; the first is the picture's sequence.
  std::array<std::int16_t, 8> values_a{};
  // From tag offsets 80, 82, 132, 134.
  std::array<std::int16_t, 4> values_b{};
  // Plain references from tag offsets 4 (the picture's `core`), 16 (a further `proj`), 20, 28
  // (the `obje`), 60, 64, 92, 96, 124 and 128.
  std::array<std::optional<common::TagId>, 10> references{};
  std::uint8_t byte_223 = 0;

  const std::optional<common::TagId>& collection() const noexcept { return references[0]; }
  const std::optional<common::TagId>& further_projectile() const noexcept { return references[1]; }
  const std::optional<common::TagId>& object() const noexcept { return references[3]; }
  std::int16_t sequence() const noexcept { return values_a[0]; }

  friend bool operator==(const ProjectileTag&, const ProjectileTag&) = default;
};

// "proj '{}' too short: {} bytes" below 256 bytes.
common::CommonResult<ProjectileTag> projectile_decode(common::TagId tag_id, common::Bytes bytes);

// Readers of a projectile's bytes; 0 where the bytes are too short for the field.
std::uint16_t projectile_word_at14(common::Bytes bytes) noexcept;
std::uint16_t projectile_word_at46(common::Bytes bytes) noexcept;
std::uint16_t projectile_word_at48(common::Bytes bytes) noexcept;
std::uint16_t projectile_word_at50(common::Bytes bytes) noexcept;
std::uint16_t projectile_word_at84(common::Bytes bytes) noexcept;
std::pair<std::uint16_t, std::uint16_t> projectile_words_at76(common::Bytes bytes) noexcept;

struct ProjectileGroupPart {
  std::array<std::uint8_t, kProjectileGroupPartSize> bytes{};
  std::optional<common::TagId> primary;      // part byte 0
  std::optional<common::TagId> alternative;  // part byte 24

  friend bool operator==(const ProjectileGroupPart&, const ProjectileGroupPart&) = default;
};

struct ProjectileGroup {
  std::vector<ProjectileGroupPart> parts;
  common::TagId tag_id;
  std::uint32_t header_word = 0;
  std::optional<common::TagId> mesh_effect;  // `meef`
  std::optional<common::TagId> sound;        // `soun`; absent only at 0xFFFFFFFF
  std::optional<common::TagId> local_group;  // `lpgr`

  friend bool operator==(const ProjectileGroup&, const ProjectileGroup&) = default;
};

// "prgr '{}' too short: {} bytes" below 512 bytes; the part count is kept to 0..15.
common::CommonResult<ProjectileGroup> projectile_group_decode(common::TagId tag_id, common::Bytes bytes);

// Readers of a part's bytes; 0 for a field past the part's end.
std::uint32_t prgr_part_flags(common::Bytes part) noexcept;
// Count lower bound and count variation.
std::pair<std::int16_t, std::int16_t> prgr_part_count_range(common::Bytes part) noexcept;
// Initial radius base and variation.
std::pair<std::int16_t, std::int16_t> prgr_part_second_range(common::Bytes part) noexcept;
std::uint16_t prgr_part_chance(common::Bytes part) noexcept;

// How many members a part spawns for a random 16-bit draw: the lower bound plus, for a positive
// variation, (variation * draw) >> 16. A negative result is the spawner's error to report.
std::int32_t prgr_part_member_count(const ProjectileGroupPart& part, std::uint16_t draw) noexcept;
// The projectile one member uses for a random 16-bit draw: the alternative when the primary
// chance is below the draw, else the primary; absent means the member is not spawned.
std::optional<common::TagId> prgr_part_member_projectile(const ProjectileGroupPart& part, std::uint16_t draw) noexcept;

// Eight big-endian 16-bit words: type, flags, damage lower bound and spread, radius lower bound
// and spread, expansion rate per tick, impulse factor.
struct DamageDefinition {
  std::array<std::uint16_t, 8> values{};

  std::uint16_t type() const noexcept { return values[0]; }
  std::uint16_t flags() const noexcept { return values[1]; }
  std::int16_t damage_lower() const noexcept { return static_cast<std::int16_t>(values[2]); }
  std::int16_t damage_delta() const noexcept { return static_cast<std::int16_t>(values[3]); }
  std::uint16_t radius_lower() const noexcept { return values[4]; }
  std::int16_t radius_delta() const noexcept { return static_cast<std::int16_t>(values[5]); }
  std::int16_t expansion_rate() const noexcept { return static_cast<std::int16_t>(values[6]); }
  std::int16_t impulse_factor() const noexcept { return static_cast<std::int16_t>(values[7]); }

  friend bool operator==(const DamageDefinition&, const DamageDefinition&) = default;
};

// "damage definition too short: {} bytes" below 16 bytes.
common::CommonResult<DamageDefinition> damage_definition_decode(common::Bytes bytes);

}  // namespace tamarack::tag
