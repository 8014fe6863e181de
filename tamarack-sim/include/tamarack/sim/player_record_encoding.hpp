#pragma once
// One set-up player as the fixed 100-byte big-endian record the re-seating commands of a resumed
// saved game carry.

#include <array>
#include <cstdint>

#include "tamarack/sim/player_records.hpp"

namespace tamarack::sim {

inline constexpr std::size_t kPlayerRecordSize = 100;
using PlayerRecordBytes = std::array<std::uint8_t, kPlayerRecordSize>;

// Ids at 0 and 4, the flags word at 8, the team/colour-mode word at 12, the name at 20 and the
// eight colour words at 84; everything else zero.
PlayerRecordBytes encode_player_record(const SetupPlayer& player);

}  // namespace tamarack::sim
