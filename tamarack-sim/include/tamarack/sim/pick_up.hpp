#pragma once
// Picking objects up: whether and how a monster can take an object (into hand or inventory,
// consumed, recharging an artifact, or as its replacement projectile), the pick-up itself, and
// the orders that send monsters for an object.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class EngineHost;

// Pick-up flags.
inline constexpr std::uint32_t kPickUpTake = 0x1;
inline constexpr std::uint32_t kPickUpSpecial = 0x2;
inline constexpr std::uint32_t kPickUpConsume = 0x4;
inline constexpr std::uint32_t kPickUpReplaced = 0x8;
inline constexpr std::uint32_t kPickUpIntoInventory = 0x10;
inline constexpr std::uint32_t kPickUpRecharge = 0x20;

// The pick-up flags for the candidate; 0: the monster cannot take it.
EngineResult<std::uint32_t> choose_object_to_pick_up(const EngineWorld& world, std::uint64_t monster,
                                                     const PickUpCandidate& candidate);
// The carried object an object of the projectile would recharge.
EngineResult<std::optional<std::int16_t>> find_recharge_target(const EngineWorld& world, std::uint64_t monster,
                                                               common::TagId projectile);
// Performs the pick-up; gives its flags (0: nothing happened).
EngineResult<std::uint32_t> could_pick_up(EngineWorld& world, std::uint64_t monster, std::int32_t object_id,
                                          std::int16_t identifier, EngineHost& host);

}  // namespace tamarack::sim
