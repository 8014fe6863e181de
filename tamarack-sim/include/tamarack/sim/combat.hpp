#pragma once
// The combat operations other parts call: a monster's death and its change of owner. Both
// arrive with the combat code; until then they succeed and change nothing, and draw nothing.

#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::int32_t kDeathKindKilled = 38;
inline constexpr std::int32_t kDeathKindRemoved = 39;

// The death of the monster at `point` (death kinds 38 and 39 come from map actions).
EngineResult<void> kill_monster(MapActionContext& context, std::uint64_t monster, std::int32_t death_kind,
                                WorldPoint point, std::int32_t value);

// Gives the monster to `new_owner` (a fresh id from 0x8000 up when `fresh_id` is set), resetting
// its movement record; the record stays one that can be put back into its slot.
EngineResult<void> change_monster_owner(MapActionContext& context, std::optional<MovementModel>& record,
                                        std::uint64_t monster, std::int16_t new_owner, std::uint8_t fresh_id);

}  // namespace tamarack::sim
