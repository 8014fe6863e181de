#pragma once
// Veterans: a unit marker of a new map takes the most experienced suitable veteran of its
// player's side, and at the end of a game the survivors are merged into the list kept for the
// next one.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/player_records.hpp"
#include "tamarack/sim/veteran_records.hpp"

namespace tamarack::sim {

class SimTagSource;

inline constexpr std::size_t kMaxVeterans = 400;

struct TakenVeteran {
  std::uint64_t index = 0;
  MonsterInitializer initializer;

  friend bool operator==(const TakenVeteran&, const TakenVeteran&) = default;
};

// The veteran a unit marker of `unit_tag` / `mons_tag` takes for `player`: among the unused
// entries of either tag whose tags the source can read and whose owner is the player or a player
// on the same team, the one with the most experience (the earliest among equals); it is marked
// used. None for player -1, a player past the slots, an empty list or a disabled one.
std::optional<TakenVeteran> take_veteran(std::vector<VeteranEntry>& veterans, std::uint8_t enabled,
                                         common::TagId unit_tag, common::TagId mons_tag, std::int16_t player,
                                         std::span<const PlayerSlot> slots, const SimTagSource& source);

// Keeps the unused veterans with experience, appends the new ones up to the first absent element
// (stopping once the list holds 400 after an append), orders them by experience, smallest first,
// and replaces the list with every entry unused.
void merge_veterans(std::vector<VeteranEntry>& veterans, std::span<const std::optional<MonsterInitializer>> new_veterans);

}  // namespace tamarack::sim
