#pragma once
// Attack orders and queued movement orders. A player's target command, the map actions and the
// unit AI order monsters to attack through here: the ownership filter picks the monsters a
// commander may order, attackers with their own target take it, and the rest are spread over
// the named targets, nearest targets first. The movement orders queued in the world's
// `movement_orders` list are started one monster at a time (before an attack order) or all at
// once.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Order options (16 bits).
inline constexpr std::uint16_t kAttackOrderNewTarget = 0x1;    // force a new target
inline constexpr std::uint16_t kAttackOrderForced = 0x2;       // only attacks flagged 0x80
inline constexpr std::uint16_t kAttackOrderLeaveHeld = 0x4;    // leave engaged, held monsters alone
inline constexpr std::uint16_t kAttackOrderFocus = 0x8;        // every attacker takes one target
inline constexpr std::uint16_t kAttackOrderSkipBusy = 0x10;    // leave out monsters already attacking
inline constexpr std::uint16_t kAttackOrderHoldLike = 0x20;    // hold as a forced attack, unmarked
inline constexpr std::uint16_t kAttackOrderPreferred = 0x100;  // preferred-attack selection

// Errors of the orders.
inline constexpr std::uint32_t kTargetListShortSite = 228;
inline constexpr std::uint32_t kWrappedLoadPathSite = 414;
inline constexpr std::uint32_t kNoFreeAttackerSite = 415;

// The monsters a commander may order, in list order. Player -1 is every command of a player
// (local, peer or film) with `team_player` the commanding slot (none with bit 15 set): only the
// slot's own monsters and those of the team whose entry names the slot are kept, and they are
// marked as ordered. Any other player value is a map action's requester: no ownership test.
// Monsters that cannot obey (behaviour flags 0x100 or 0x4000) are never returned.
std::vector<std::uint64_t> select_monsters_for_player(EngineWorld& world, std::span<const std::uint64_t> monsters,
                                                      std::int32_t player, std::uint16_t team_player);
// The same written over `kept`, keeping its room.
void select_monsters_for_player_into(EngineWorld& world, std::span<const std::uint64_t> monsters, std::int32_t player,
                                     std::uint16_t team_player, std::vector<std::uint64_t>& kept);

// A target command with attackers paired to targets: an attacker whose entry has a target of
// its own attacks it; the others are spread over all named targets. Error 228 when the target
// list is shorter than the attacker list.
EngineResult<void> execute_target_command(EngineWorld& world, std::int32_t player, std::uint16_t team_player,
                                          std::uint16_t options, std::span<const std::optional<std::uint64_t>> attackers,
                                          std::span<const std::optional<std::uint64_t>> own_targets);

// Spreads the attackers over the targets (or, with kAttackOrderFocus, sends them all at the one
// target nearest to their centre). Errors 414 and 415; orders already given stay given.
EngineResult<void> assign_attack_targets(EngineWorld& world, std::uint16_t options, std::span<const std::uint64_t> attackers,
                                         std::span<const std::uint64_t> targets);

// Orders the monster to attack the target (-1: stop attacking); its queued movement orders
// start first.
EngineResult<void> order_monster_attack(EngineWorld& world, std::uint64_t monster, std::uint16_t options,
                                        std::int16_t target);

// Starts every queued movement order of the monster in queue order, then empties its path.
EngineResult<void> take_pending_move(EngineWorld& world, std::uint64_t monster);

// Starts the queued orders of every monster with a movement record; the others, and all after a
// failed start, stay queued in their order.
EngineResult<void> run_pending_moves(EngineWorld& world);

}  // namespace tamarack::sim
