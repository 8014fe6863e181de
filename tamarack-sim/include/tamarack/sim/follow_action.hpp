#pragma once
// The follow action (`foll`): keeps a small band beside what it escorts (one of listed monsters,
// or the nearest friendly unit group), on the side away from nearby enemies; re-orders only when
// the spot moves, and reports a band fallen far behind or left with nothing to escort.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tamarack::sim {

inline constexpr std::size_t kFollowMaxBand = 16;
inline constexpr std::size_t kFollowMaxEscorts = 12;
inline constexpr std::int32_t kFollowDefaultRadius = 7680;
inline constexpr std::int32_t kFollowDefaultDistance = 256;
// The spot moves further than this before the band is ordered again.
inline constexpr std::int32_t kFollowReorderDistance = 512;
// The band counts as far behind beyond the first, and as back within the second.
inline constexpr std::int32_t kFollowFarDistance = 2560;
inline constexpr std::int32_t kFollowBackDistance = 1537;
// From this gameplay version on, a first band member further than the gap forces an order.
inline constexpr std::int32_t kFollowMemberCheckVersion = 1300;
// Monster state flag set on a band told to stay where it stands.
inline constexpr std::uint32_t kFollowStandFlag = 0x400000;

// Cosine and sine at index (angle + 32) >> 6, left unmasked: angles from 0xFFE0 up reach index
// 1024, which gives (0, 0).
std::pair<std::int32_t, std::int32_t> follow_cos_sin(std::uint16_t angle) noexcept;

}  // namespace tamarack::sim
