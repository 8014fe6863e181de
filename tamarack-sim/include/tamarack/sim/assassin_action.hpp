#pragma once
// The assassin action: a few units each go for the nearest enemy that stands alone, circling a
// strong enemy group that is close unless the lone target is nearer or on the other side.

#include <cstdint>
#include <span>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kAssassinNothing = 0;
inline constexpr std::uint32_t kAssassinAttack = 1;
inline constexpr std::uint32_t kAssassinMove = 2;

// Kind 0 nothing, 1 attack `monster`, 2 move to (x, y).
struct AssassinTarget {
  std::uint32_t kind = kAssassinNothing;
  std::uint64_t monster = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const AssassinTarget&, const AssassinTarget&) = default;
};

// The choice for monster `monster` of team `team` at `unit` among the summaries; enemies by the
// alliance rows and the team count.
AssassinTarget choose_assassin_target(std::span<const SpatialGroup> summaries, const AllianceMatrix& alliances,
                                      std::size_t team_count, std::int16_t team, std::uint64_t monster,
                                      PathPoint unit);

}  // namespace tamarack::sim
