#pragma once
// Picking objects up: whether and how a monster can take an object (into hand or inventory,
// consumed, recharging an artifact, or as its replacement projectile), the pick-up itself, and
// the orders that send monsters for an object.

#include <cstdint>
#include <optional>
#include <span>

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

// Error codes.
inline constexpr std::uint32_t kPickUpOwnerNotLoadedSite = 47;
inline constexpr std::uint32_t kPickUpCarryingOfNoListSite = 154;
inline constexpr std::uint32_t kPickUpHandNotActiveSite = 346;
inline constexpr std::uint32_t kPickUpCommandWithoutPlayerSite = 347;
inline constexpr std::uint32_t kPickUpInventoryNotActiveSite = 376;
// Draw sites: the charges of an artifact's first pick-up, and of a recharge from an object
// whose own charges are not set.
inline constexpr std::uint32_t kPickUpFirstChargesSite = 153;
inline constexpr std::uint32_t kPickUpRechargeChargesSite = 375;

// The pick-up flags for the candidate; 0: the monster cannot take it. Errors: "monster {}: the
// carried object {} isn't a projectile's at rest" (346), "projectile {} isn't in the catalog"
// (371), "monster {}: the artifact's monster {} isn't loaded" (47), those of
// find_recharge_target and of resolve_projectile_artifact.
EngineResult<std::uint32_t> choose_object_to_pick_up(const EngineWorld& world, std::uint64_t monster,
                                                     const PickUpCandidate& candidate);
// The carried object an object of the projectile would recharge. Error: "monster {}: inventory
// object {} isn't a projectile's at rest" (376), and those of resolve_projectile_artifact.
EngineResult<std::optional<std::int16_t>> find_recharge_target(const EngineWorld& world, std::uint64_t monster,
                                                               common::TagId projectile);
// Performs the pick-up; gives its flags (0: nothing happened). Errors: "monster {}: carrying
// object {} of no list" (154), "projectile {} isn't in the catalog" (371) and those of the
// operations it runs.
EngineResult<std::uint32_t> could_pick_up(EngineWorld& world, std::uint64_t monster, std::int32_t object_id,
                                          std::int16_t identifier, EngineHost& host);
// The recharge branch of could_pick_up: the picked object's charges go to the carried object
// it recharges; gives `flags`.
EngineResult<std::uint32_t> recharge_from_object(EngineWorld& world, std::uint64_t monster, std::uint32_t object_id,
                                                 common::TagId projectile, std::uint32_t flags, EngineHost& host);

// Sends every monster the player may command (see select_monsters_for_player) that can pick the
// object up towards it.
EngineResult<void> pick_up_objects_command(EngineWorld& world, std::span<const std::uint64_t> monsters,
                                           std::int16_t object_id, std::int16_t identifier, std::int32_t player,
                                           std::int16_t player_slot);
// The map actions' pick-up order: at most 30 monsters (gameplay 1300 or below) or 126, with the
// world's local player as the commanding slot. Error: "handle_pick_up_command:
// queue_outgoing_command" (347) for player -1.
EngineResult<void> handle_pick_up_command(EngineWorld& world, std::int32_t player,
                                          std::span<const std::uint64_t> monsters, std::int16_t object_id,
                                          std::int16_t identifier);
// Picks up the first object of the world's sorted references that carries the (non-zero)
// identifier; 0 when none does.
EngineResult<std::uint32_t> pick_up_by_identifier(EngineWorld& world, std::uint64_t monster, std::int16_t identifier,
                                                  EngineHost& host);

}  // namespace tamarack::sim
