#pragma once
// Attacks the map actions ask for as a group. Actions queue requests (units and an area) during
// the map-action tick under a shared budget; after the actions ran, the requests spread their
// units over the enemy unit summaries of the area, pair each attacker with a member of its
// summary and give the attack orders. Also the group attack order the scripted actions give
// directly, and the melee action's choice of a target summary.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

struct EngineWorld;

// The budget one map-action tick has for queued requests (4 per unit + 32 each) and for
// assignments (16 each); anything that would take it past the limit is dropped.
inline constexpr std::int32_t kMapAttackBudgetLimit = 16384;
inline constexpr std::int32_t kMapAttackRequestCost = 32;
inline constexpr std::int32_t kMapAttackUnitCost = 4;
inline constexpr std::int32_t kMapAttackAssignmentCost = 16;

// The error of a group attack order asked in a local player's name.
inline constexpr std::uint32_t kGroupAttackLocalPlayerSite = 218;

// Requester of the orders the map attacks give, and their attack flags.
inline constexpr std::int32_t kMapAttackRequester = -2;
inline constexpr std::uint32_t kMapAttackOrderFlags = 4;

// Where a request's units look for enemies: every summary with `no_radius` 1, else those whose
// edge lies within `radius` of (x, y).
struct MapAttackArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t no_radius = 0;
  std::int32_t radius = 0;
};

// The attackers spread over one summary during a run, and how strong they are against it
// (16.16 ratio of their summed strength over the summary's).
struct SummaryAssignment {
  std::vector<std::uint64_t> attackers;
  std::int32_t ratio = 0;
  std::uint16_t strength_sum = 0;

  friend bool operator==(const SummaryAssignment&, const SummaryAssignment&) = default;
};

// Queues the monsters (with their identifiers, to spot stale indices later) and the area when
// the budget allows; nothing for no monsters, and a refused request is dropped silently.
void queue_map_attack(EngineWorld& world, std::span<const std::uint64_t> monsters, const MapAttackArea& area);

// The closing pass of the map-action tick: the pending moves first, then the queued requests
// (the queue is left empty) become attack orders. Engine errors end the run.
EngineResult<void> run_map_attacks(EngineWorld& world);

// The assignments of the queued requests, last queued first, without taking the queue or giving
// orders (what run_map_attacks does between the two); adds the assignment costs to the budget.
void assign_map_attacks(EngineWorld& world, std::span<const MapAttackRequest> requests,
                        std::vector<SummaryAssignment>& assignments);

// Records (attackers, targets, requester, flags), at most 30 of each (126 above version 1300), in
// the tick's group attack orders, then orders the attackers the requester may order. Requester
// -1 is refused after recording: "a local player's TARGET command from the map actions" (218).
EngineResult<void> order_group_attack(EngineWorld& world, std::int32_t requester, std::uint32_t flags,
                                      std::span<const std::uint64_t> attackers,
                                      std::span<const std::uint64_t> targets);

// Empties the tick's group attack orders, keeping their lists' room (per thread) for the orders
// of later ticks.
void recycle_group_attack_orders(EngineWorld& world);

// The melee action's settings: how much nearer a stronger summary may be preferred, and the mode
// (1: the nearest always).
struct MeleeTargetSettings {
  std::int32_t prefer = 0;
  std::int16_t mode = 0;
};

inline constexpr std::uint32_t kMeleeNoEnemy = 0;
inline constexpr std::uint32_t kMeleeEnemyNear = 1;
inline constexpr std::uint32_t kMeleeMove = 2;

// Decision 0 (no enemy), 1 (an enemy within the group's spread) or 2 (move `count` units toward
// the summary at (x, y)).
struct MeleeTargetDecision {
  std::uint32_t decision = kMeleeNoEnemy;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::size_t count = 0;

  friend bool operator==(const MeleeTargetDecision&, const MeleeTargetDecision&) = default;
};
MeleeTargetDecision choose_melee_target_summary(const EngineWorld& world, std::span<const std::uint64_t> units,
                                                std::span<const std::uint64_t> engaged,
                                                const MeleeTargetSettings& settings);

}  // namespace tamarack::sim
