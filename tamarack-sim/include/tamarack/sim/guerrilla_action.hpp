#pragma once
// The guerrilla band: units that pick up throwable objects near them, attack enemy groups with
// area attacks, flank them or keep to the edge of their reach, and rally when no enemy is near.
// The normal mode decides for every unit at every execution; the timid mode lets each unit act
// when its own countdown runs out and keeps its distance as a ratio of the enemy group's reach.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

struct EngineWorld;

using GuerrillaUnit = GuerrillaState::Unit;

// Error codes and the draw of the first countdowns.
inline constexpr std::uint32_t kGuerrillaTimidReachZeroSite = 454;
inline constexpr std::uint32_t kGuerrillaPickupCatalogSite = 455;
inline constexpr std::uint32_t kGuerrillaDecisionCatalogSite = 134;
inline constexpr std::uint32_t kGuerrillaDelaySite = 160;

inline constexpr std::size_t kGuerrillaMaxUnits = 64;

// Unit states.
inline constexpr std::uint16_t kGuerrillaIdle = 0;
inline constexpr std::uint16_t kGuerrillaPickingUp = 1;
inline constexpr std::uint16_t kGuerrillaRallying = 2;
inline constexpr std::uint16_t kGuerrillaFlanking = 3;
inline constexpr std::uint16_t kGuerrillaAreaAttack = 4;
inline constexpr std::uint16_t kGuerrillaWeakAttack = 5;
inline constexpr std::uint16_t kGuerrillaAtEdge = 6;
inline constexpr std::uint16_t kGuerrillaSearching = 8;
inline constexpr std::uint16_t kGuerrillaFarAttack = 9;

// Unit flags.
inline constexpr std::uint16_t kGuerrillaHoldsObject = 0x1;
inline constexpr std::uint16_t kGuerrillaNeverPicksUp = 0x2;

// State flags.
inline constexpr std::uint32_t kGuerrillaExecuted = 0x1;
inline constexpr std::uint32_t kGuerrillaHasRallyPoint = 0x2;

// Order kinds; kGuerrillaNoOrder gives nothing.
inline constexpr std::uint16_t kGuerrillaOrderAreaAttack = 0;
inline constexpr std::uint16_t kGuerrillaOrderMoveFacing = 1;
inline constexpr std::uint16_t kGuerrillaOrderPickUp = 2;
inline constexpr std::uint16_t kGuerrillaOrderMove = 3;
inline constexpr std::uint16_t kGuerrillaNoOrder = 0xFFFF;

// One order for one monster: an area attack (radius, point), a move with facing (facing,
// point), a pick-up (object id, identifier) or a plain move (point).
struct GuerrillaOrder {
  std::uint16_t kind = kGuerrillaNoOrder;
  std::int32_t radius = 0;
  std::uint16_t facing = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t object_id = 0;
  std::int16_t identifier = 0;

  friend bool operator==(const GuerrillaOrder&, const GuerrillaOrder&) = default;
};

// What the normal mode decides for one unit. `store` 2 leaves the unit unchanged; otherwise bit
// 0 makes `value` the unit's new target.
inline constexpr std::uint16_t kGuerrillaStoreTarget = 1;
inline constexpr std::uint16_t kGuerrillaLeaveUnit = 2;
struct GuerrillaDecision {
  std::uint16_t store = 0;
  std::int16_t value = 0;
  GuerrillaOrder order;
  std::uint16_t new_state = 0;

  friend bool operator==(const GuerrillaDecision&, const GuerrillaDecision&) = default;
};

// The enemy group a timid unit keeps its distance from: its second position, reach (second
// radius plus extra range), distance, second heading and its place in the summary list.
struct GuerrillaEnemy {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t reach = 0;
  std::int32_t distance = 0;
  std::uint16_t heading = 0;
  std::size_t summary = 0;

  friend bool operator==(const GuerrillaEnemy&, const GuerrillaEnemy&) = default;
};

// An object found to pick up.
struct GuerrillaPickup {
  bool found = false;
  std::uint16_t object_id = 0;
  std::int16_t identifier = 0;
  std::int32_t distance = 0;

  friend bool operator==(const GuerrillaPickup&, const GuerrillaPickup&) = default;
};

// The `girl` handler: 0 while the band has units, deactivate once it has none. The state is
// stored only after a complete execution. Errors: "girl timid: an enemy group of reach 0" (454)
// and those of the casualty lists, the searches and the orders.
EngineResult<MapActionResult> update_guerrilla_action(MapActions& actions, std::size_t index,
                                                      MapActionContext& context);

// The timid scan: summaries of another team (no alliance test) nearer than `radius`, the one with
// the smallest distance minus reach, the first on ties.
std::optional<GuerrillaEnemy> nearest_enemy_summary(const EngineWorld& world, std::int16_t team, std::int32_t x,
                                                    std::int32_t y, std::int32_t radius);

// Starts the pending moves, then gives the monster the stop command (general order 4) with
// requester -2.
EngineResult<void> stop_guerrilla_unit(std::uint64_t monster, MapActionContext& context);

struct GuerrillaPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const GuerrillaPoint&, const GuerrillaPoint&) = default;
};
// (x + (distance × cos angle >> 14), y + (distance × sin angle >> 14)) with the table cosine.
GuerrillaPoint point_at_angle(std::int32_t x, std::int32_t y, std::uint16_t angle, std::int32_t distance) noexcept;

// The normal-mode decision for unit `unit` of the band. Error: "projectile {} isn't in the
// catalog" (134) for an object in range whose definition the catalog lacks.
EngineResult<GuerrillaDecision> decide_guerrilla_unit(const EngineWorld& world, const GuerrillaState& state,
                                                      std::size_t unit);

// The timid search for an object to pick up within the pick-up radius. Error: "projectile {}
// isn't in the catalog" (455).
EngineResult<GuerrillaPickup> find_guerrilla_pickup(const EngineWorld& world, const GuerrillaState& state,
                                                    std::uint64_t monster);

// Writes the order's trace line and gives the order; an area attack over the map-attack budget
// is dropped silently.
EngineResult<void> issue_guerrilla_order(EngineWorld& world, std::int32_t tick, std::uint64_t monster,
                                         const GuerrillaOrder& order);

// The thread's guerrilla decision trace, off by default: (tick, line) entries.
struct GuerrillaTraceLine {
  std::int32_t tick = 0;
  std::string text;

  friend bool operator==(const GuerrillaTraceLine&, const GuerrillaTraceLine&) = default;
};
void guerrilla_trace_enable();
void guerrilla_trace_disable() noexcept;
bool guerrilla_trace_enabled() noexcept;
// Moves the lines out, the trace staying on (empty when off).
std::vector<GuerrillaTraceLine> guerrilla_trace_take();

}  // namespace tamarack::sim
