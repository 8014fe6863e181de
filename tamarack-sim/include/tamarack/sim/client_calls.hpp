#pragma once
// The client's calls into a base-game world between ticks: direct move orders for units that
// carry a movement model outside the engine, copies of two engine lists, the offer of the
// client's input to a waiting map action, and the take-over that turns a replayed game into one
// played locally.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kMoveOrderSite = 316;

// Walks each listed unit that takes part (positive vitality, not left alone) to the render-space
// point. Nothing happens in a replay. A unit without a movement model, or whose id no monster
// carries, stops the world with site 316 (unless an error is held already). A zero render scale
// stops the program.
void order_units_to_view_point(SimWorld& world, std::span<const std::uint32_t> unit_ids, const RenderPoint& point);

// Copies of the engine's scoring objects, in order.
std::vector<ScoringObject> copy_scoring_entries(const SimWorld& world);

// Copies of the engine's marker records, in order.
std::vector<MarkerEntry> copy_marker_entries(const SimWorld& world);

// Offers the input to the map actions' runner; an error becomes the world's and answers true, as
// do a world without runner and one that holds an error.
bool offer_input_to_map_actions(SimWorld& world, const InputOffer& input);

// The player's orders: each call queues one command for the next tick; nothing of the world
// changes before every machine executes it.

// Orders name at most 30 units below gameplay version 1301, else 126.
std::size_t order_unit_limit(const EngineWorld& engine) noexcept;

// A move order. Above gameplay version 1830 a header with flag 0x08 asks for the units to be
// paired with the places of the first formation layout: the paired unit list is queued with flag
// 0x80 and the formation centre. A failed pairing is logged and the movement queued as given.
void queue_movement(SimWorld& world, LocalMovement movement);

// A click of the selection input: commit ends the path, any other click is a point.
struct MoveClick {
  bool commit = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The click-by-click move planner over the client's waypoints (bit 0 of options: a facing is
// given). A click within 512 of a kept waypoint closes the path there (flags 0x01 at the first,
// 0x03 at a later one); another click keeps its point (at most four) and, unless strict, orders
// the units along the points kept. A movement planned is queued through queue_movement and
// handed back; none when the ids name no monster or nothing is ordered.
EngineResult<std::optional<LocalMovement>> plan_monster_group_move(SimWorld& world,
                                                                   std::span<const std::uint32_t> unit_ids,
                                                                   const MoveClick& click, std::uint16_t options,
                                                                   std::uint16_t facing, bool strict);

// The header a move of these units would take (flags 0x10 with the facing when options is 1),
// its formation chosen for them; queues nothing.
EngineResult<MovementHeader> movement_header_for_units(const SimWorld& world, std::span<const std::uint32_t> unit_ids,
                                                       std::uint16_t options, std::uint16_t facing);

// An attack order. Above gameplay version 1830, with more than one target, the attackers are
// paired with targets by position when they can be (both lists replaced, flag 0x200 added).
void queue_target(SimWorld& world, std::span<const std::uint32_t> attackers, std::span<const std::uint32_t> targets,
                  std::uint16_t flags);

void queue_general_order(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::uint16_t code);
void queue_attack_location(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::int32_t x, std::int32_t y,
                           std::int32_t z, std::uint16_t flags);
// These cut the unit list to the order limit.
void queue_pick_up(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::uint16_t object_id,
                   std::uint16_t identifier);
void queue_inventory_select(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::uint16_t item,
                            std::int16_t slot);
void queue_inventory_drop(SimWorld& world, std::span<const std::uint32_t> unit_ids, std::uint16_t item,
                          std::int16_t slot);
// Flips the alliance between the two teams when executed: a kind-14 command with four zero
// bytes, then a and b.
void queue_alliance_change(SimWorld& world, std::uint16_t team_a, std::uint16_t team_b);

// Queues the script's commands due by the tick plus the input delay (all but sync checks and
// set-up words), counting those of entries already past as late; gives how many were queued.
std::size_t queue_scripted_commands(SimWorld& world, CommandScript& script);

// The unit's extras when it has a movement model, and whether its order is shown as under way
// (its model is not idle, or its monster walks).
struct UnitOrderState {
  const MonsterExtras* extras = nullptr;
  bool under_way = false;
};
std::optional<UnitOrderState> unit_order_state(const SimWorld& world, std::uint32_t unit_id);

// The 4-bit terrain type under a world point (the world's terrain copy when it holds one, else
// the engine's); none on a grid without cells.
std::optional<std::uint8_t> terrain_type_at_point(const SimWorld& world, std::int32_t x, std::int32_t y);

// The per-unit path plans of the units the ids name (in list order), with the waypoints and the
// option value they were planned for.
struct UnitPathPlan {
  std::uint64_t monster = 0;
  std::vector<PathPoint> points;

  friend bool operator==(const UnitPathPlan&, const UnitPathPlan&) = default;
};
struct UnitPathPlans {
  std::vector<UnitPathPlan> units;
  std::vector<PathPoint> waypoints;
  std::uint32_t option = 0;

  friend bool operator==(const UnitPathPlans&, const UnitPathPlans&) = default;
};
UnitPathPlans plan_unit_paths(const SimWorld& world, std::span<const std::uint32_t> unit_ids,
                              std::span<const PathPoint> waypoints, std::uint32_t option);

// What the client hands over when it stops replaying at the resume point.
struct TakeOverRecord {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t third = 0;
  std::uint16_t word = 0;
};

inline constexpr std::uint8_t kNoCommandPlayer = 255;

// Local play from now on (no gameplay-version clamp), and the resume command scheduled for the
// next tick to run.
void take_over_for_local_play(SimWorld& world, const TakeOverRecord& record);

}  // namespace tamarack::sim
