#pragma once
// A player leaving a running game: its units go to an heir of its team (or its team is
// eliminated when it was the last), its statistics rows are retired and its slot is marked gone.

#include <cstdint>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"

namespace tamarack::sim {

struct EngineWorld;

struct DroppedPlayer {
  // The monsters that still belong to the player after the hand-over.
  std::vector<std::uint64_t> kept;
  std::uint16_t eliminated = 0;  // 1: the player's team was eliminated
  std::uint16_t team = 0;

  friend bool operator==(const DroppedPlayer&, const DroppedPlayer&) = default;
};

// Drops the player (a slot index; bit 15 or a slot past the list changes nothing). The first
// error of an owner change or of the team's elimination ends it; what was handed over before
// stays handed over.
EngineResult<DroppedPlayer> drop_player(EngineWorld& engine, std::uint16_t player, EngineRng rng);

}  // namespace tamarack::sim
