#pragma once
// Small routines beside the projectile code that several callers share: the 'mons' decoder the
// monster definitions start from, integer geometry (saturating distance, velocity toward a
// point, velocity from a speed and two angles), the tag lookup through an ordered archive list,
// a checked big-endian reader for offset lists, and the view of a monster's carried items.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
class TagArchive;
}  // namespace tamarack::tag

namespace tamarack::sim {

inline constexpr std::size_t kDecodedMonsterMinSize = 440;
inline constexpr std::uint32_t kMonsTooShortSite = 127;

// The fields of a 'mons' tag every monster definition starts from: the attack blocks (at most
// four, kept raw), `kept` as given, the raw bytes, the id, the flags and the words at 400, 402,
// 8, 10, 16, 18, 20, 38, 44, 110, 112, 120 and 438, and the byte pairs at 408 and 436 as stored.
// Fewer than 440 bytes: "mons {} too short ({} bytes)" (127).
EngineResult<MonsterDefinition> decode_monster_tag(common::TagId id, common::Bytes tag, std::vector<std::uint64_t> kept);

using math::rounded_root;

// The first max(0, min(count, 9)) entries of a carried-item list.
inline constexpr std::size_t kCarriedItemSlots = 9;
std::span<const std::uint16_t> carried_items(const std::array<std::uint16_t, kCarriedItemSlots>& items,
                                             std::int8_t count) noexcept;

// The rounded length of a − b; 0x7FFF when a component difference lies outside -32767..32766.
std::int32_t distance3_saturating(const WorldPoint& a, const WorldPoint& b) noexcept;

struct PointVelocity {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int32_t z = 0;
  std::int32_t z_remainder = 0;  // of the z division

  friend bool operator==(const PointVelocity&, const PointVelocity&) = default;
};

// Speed `speed` along a − b (the length taken as at least 1), truncating toward zero.
PointVelocity velocity_toward(const WorldPoint& a, const WorldPoint& b, std::int32_t speed) noexcept;

// Speed `speed` with heading `heading` and pitch `pitch` (binary angles); no remainder.
PointVelocity velocity_from_angles(std::int32_t speed, std::uint16_t heading, std::uint16_t pitch) noexcept;

// The tag's bytes from the last archive that has it and reads it; a failed read is passed over.
std::optional<std::vector<std::uint8_t>> find_tag_in_archives(std::span<const tag::TagArchive* const> archives,
                                                              common::TagId id, common::FourCC tag_class);

// The big-endian u32 at offsets[next], advancing `next`. A field past the bytes is the checked
// readers' error "tag too short at {:#x}"; running out of offsets is a broken invariant.
std::expected<std::uint32_t, std::string> read_be32_at_next_offset(std::span<const std::uint8_t> bytes,
                                                                   std::span<const std::uint64_t> offsets,
                                                                   std::size_t& next);

}  // namespace tamarack::sim
