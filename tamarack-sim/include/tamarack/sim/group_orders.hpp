#pragma once
// Group orders: up to 126 monsters sent along up to four waypoints, keeping their arrangement
// or in a formation. The order plans every member's target at every waypoint, gives each
// monster a formation slot (a group re-ordered in the same formation keeps its slots), stamps
// the group's formation bookkeeping on the monsters and leaves one pending order per monster,
// which the world applies after the tick's commands. Also the small queries that choose or
// preview a formation for the player's selection and pair a selection with its targets.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/decoded_command.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/formation_layouts.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// One monster's share of an order: its path, the order's low 16 flag bits, its final facing and
// the order's source (EngineWorld::movement_orders).
using PendingOrder = MovementOrder;

// Order flags (64 bits): bits 16-31 the formation kind, 32-47 the facing when kOrderFacingGiven
// is set. 0x2, 0x4 and 0x20 are only passed on in the pending orders.
inline constexpr std::uint64_t kOrderClosedRoute = 0x1;
inline constexpr std::uint64_t kOrderFormation = 0x8;
inline constexpr std::uint64_t kOrderFacingGiven = 0x10;
inline constexpr std::uint64_t kOrderAppendCentre = 0x40;

inline constexpr std::size_t kGroupOrderLimit = 126;
inline constexpr std::size_t kGroupWaypointLimit = 4;

// The order flags of a movement header: its flags, its formation kind and its facing.
constexpr std::uint64_t movement_order_flags(const MovementHeader& header) noexcept {
  return std::uint64_t{header.flags} | (std::uint64_t{static_cast<std::uint16_t>(header.formation)} << 16) |
         (std::uint64_t{header.facing} << 32);
}

// The definition of the player (not -1) from the world's list, else the default one.
FormationDefinition formation_definition_for(const EngineWorld& engine, std::int16_t player) noexcept;

// Orders the listed monsters (the first 126, as the player or source selects them) along the
// first four waypoints. A planning error is returned before any formation field or pending
// order is written. The source is -1 for a player's command.
EngineResult<void> command_monster_group(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                         std::span<const PathPoint> waypoints, std::uint64_t flags,
                                         std::int32_t source, std::int16_t player);
// The same with the formation centre given by the command in place of the members' centre.
EngineResult<void> command_monster_group_centred(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                                 std::span<const PathPoint> waypoints, std::uint64_t flags,
                                                 std::int32_t source, std::int16_t player, PathPoint centre);

// A slot of a group: a monster index, or none.
inline constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};

// Per route point the place of every slot, and each slot's final facing.
struct GroupPlan {
  std::vector<std::vector<PathPoint>> layouts;
  std::vector<std::uint16_t> facings;

  friend bool operator==(const GroupPlan&, const GroupPlan&) = default;
};
EngineResult<GroupPlan> plan_group_targets(const EngineWorld& engine, std::span<const std::uint64_t> slots,
                                           std::span<const PathPoint> waypoints, std::uint64_t flags,
                                           std::int32_t centre_x, std::int32_t centre_y, std::int16_t player);

// The members' mean position (wrapping sums, truncating division); (-1, -1) for none.
PathPoint monster_group_centre(const EngineWorld& engine, std::span<const std::uint64_t> monsters);

// The movement preview of the player's selection: which monster takes each place of the first
// waypoint's layout (none when no pairing exists), and the selection's centre.
struct GroupPreview {
  std::optional<std::vector<std::uint64_t>> pairing;
  PathPoint centre;

  friend bool operator==(const GroupPreview&, const GroupPreview&) = default;
};
EngineResult<GroupPreview> preview_group_targets(const EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                                 std::span<const PathPoint> waypoints, std::uint64_t flags);

// Sets the chosen formation of the listed monsters of the local player's team that the local
// player may command; gives the kind most of them held before (the new kind when none held one).
std::uint16_t assign_monster_formation(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                       std::uint16_t kind);

// Fills the formation of a movement header from the selection: the formation all the local
// player's commandable monsters share, else formation 0 when the selection is spread out.
void choose_header_formation(const EngineWorld& engine, std::span<const std::uint64_t> monsters,
                             MovementHeader& header);

// The target monster for each attacker (the first 126 of each list) paired by position; none
// when no pairing exists.
std::optional<std::vector<std::uint64_t>> match_monsters_to_targets(const EngineWorld& engine,
                                                                    std::span<const std::uint64_t> attackers,
                                                                    std::span<const std::uint64_t> targets);

}  // namespace tamarack::sim
