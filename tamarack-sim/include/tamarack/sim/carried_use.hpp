#pragma once
// Using a carried object: the charges a special ability spends, taking a thrown object off its
// carrier (and readying the next one of its kind), and the timer of a timed artifact in hand that
// uses it up when it runs out.

#include <cstddef>
#include <cstdint>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class EngineHost;

// The attack byte of the special ability, and of no attack.
inline constexpr std::uint8_t kSpecialAbilityAttack = 0xBB;
inline constexpr std::uint8_t kNoCurrentAttack = 0xFF;

// Errors.
inline constexpr std::uint32_t kLaunchedObjectNotAtRestSite = 44;
inline constexpr std::uint32_t kLaunchedRecordMissingSite = 45;
inline constexpr std::uint32_t kLaunchedObjectMissingSite = 106;
inline constexpr std::uint32_t kLaunchedHandNotAtRestSite = 180;
inline constexpr std::uint32_t kLaunchedEmptySlotSite = 181;
inline constexpr std::uint32_t kLaunchedInventoryNotAtRestSite = 184;
inline constexpr std::uint32_t kSpecialObjectMissingSite = 432;

// The inventory slots in use: inventory_count clamped to 0..9.
std::size_t inventory_slots_used(const AttackAiState& record) noexcept;
// Empties slot `at`: the later used slots move down, the last used one becomes -1.
void remove_inventory_slot(AttackAiState& record, std::size_t at);

// Spends a charge of the object in hand for an attack (`attack` is the attack index, 0xBB the
// special ability); true when the object is now spent. Error 432.
EngineResult<bool> spend_carried_charge(EngineWorld& world, std::uint64_t monster, std::uint8_t attack);

// After an attack that may have thrown the object in hand: the flight record of a launched
// projectile takes the object's identifier (and the charges of an artifact that passes them on),
// the object leaves the inventory and the next of its kind is readied. True when the monster keeps
// motion mode 8. Errors 44, 45, 106, 180, 181, 184.
EngineResult<bool> release_launched_object(EngineWorld& world, std::uint64_t monster, bool launched,
                                           std::int32_t flight_id);

// Removes the first active record of the object and its extras. Error 106.
EngineResult<void> remove_launched_object(EngineWorld& world, std::uint64_t monster, std::int32_t object_id);

// The per-tick upkeep of a timed object in hand: the timer counts down (with `count_down`), the
// object shows the seconds left, and a timer at 0 uses it up.
EngineResult<void> carried_object_tick(EngineWorld& world, std::uint64_t monster, bool count_down, EngineHost& host);

// Uses up the object in hand: it leaves the inventory and the hand passes to the next object.
EngineResult<void> expire_object_in_hand(EngineWorld& world, std::uint64_t monster, EngineHost& host);

}  // namespace tamarack::sim
