#pragma once
// The players' ready and drop commands for carried objects, and the unit-control action's swap
// and removal of the object in hand. Each ends with the artifact switch for the new hand.

#include <cstdint>
#include <span>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class EngineHost;

// Errors.
inline constexpr std::uint32_t kRemovedObjectNotAtRestSite = 387;
inline constexpr std::uint32_t kRemovalOldSwitchSite = 388;
inline constexpr std::uint32_t kSwapObjectNotAtRestSite = 447;

// The order flag set when the object in hand is dropped (third flag word).
inline constexpr std::uint32_t kOrderDroppedHand = 0x4;

// Ends motion mode 8 through the mode change to mode 6.
EngineResult<void> leave_motion_mode_8(EngineWorld& world, std::uint64_t monster, EngineRng rng);

// Puts an inventory object of the indexed projectile into each selected monster's hand (slot -1:
// empties the hand). The monsters are those of the ids that the commanding player's slot may
// order; an index that names nothing changes nothing.
EngineResult<void> ready_inventory_object(EngineWorld& world, std::span<const std::uint16_t> monster_ids,
                                          std::uint16_t projectile_index, std::int16_t slot, std::int16_t player_slot,
                                          EngineHost& host);

// Drops an inventory object of the indexed projectile (slot -1: the object in hand) of each
// selected monster as a new projectile at the monster.
EngineResult<void> drop_inventory_object(EngineWorld& world, std::span<const std::uint16_t> monster_ids,
                                         std::uint16_t projectile_index, std::int16_t slot, std::int16_t player_slot,
                                         EngineHost& host);

// Readies the first inventory object at rest of the projectile; "null" empties the hand.
// Error 447.
EngineResult<void> unit_control_swap_object(EngineWorld& world, std::uint64_t monster, common::TagId projectile,
                                            EngineHost& host);

// Destroys the object in hand. Errors 387, 388.
EngineResult<void> unit_control_remove_object(EngineWorld& world, std::uint64_t monster, common::TagId code);

}  // namespace tamarack::sim
