#pragma once
// A 'mons' tag as the world reads it: a copy adjusted to the game's option bits, with legacy flag
// bytes moved to where the engine reads them and the terrain word computed for the gameplay
// version. The stored tag is never changed.

#include <cstdint>
#include <vector>

#include "tamarack/common/bytes.hpp"

namespace tamarack::tag {
struct MonsterTerrainFields;
}  // namespace tamarack::tag

namespace tamarack::sim {

// The game settings the adjustment depends on; the client's interface uses the defaults.
struct MonsTagSettings {
  std::uint32_t options = 0x200C40FC;  // the players' flag word of the set-up
  std::int32_t version = 1852;         // gameplay version
  std::int16_t mode = 2;               // game mode
};

// The copy, adjusted; a tag shorter than 548 bytes comes back unchanged.
std::vector<std::uint8_t> adjust_mons_tag(const MonsTagSettings& settings, common::Bytes tag);

// The one terrain-mask rule over a 'mons' tag's terrain fields (A: bytes 72-87, B: bytes 92-107,
// one per terrain type, and the flag word): bit i is set above version 1700 when B[i] is 0, or
// A[i] has bit 0x80 and the flag word lacks 0x40000000; from 1301 to 1700 when A[i] has 0x80 or
// B[i] is 0; at 1300 and below when A[i] has 0x80.
std::uint16_t terrain_mask_from_fields(const tag::MonsterTerrainFields& fields, std::int32_t version) noexcept;

}  // namespace tamarack::sim
