#pragma once
// The players of a recorded game description, read into the set-up's player part.

#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::size_t kDescriptionMaxPlayers = 16;

// None for a description too short for its header (560 bytes) or whose player records do not
// all fit; at most 16 records are read, the completeness byte of the answer is 1.
std::optional<SetupCopy> read_description_players(std::span<const std::uint8_t> bytes);

}  // namespace tamarack::sim
