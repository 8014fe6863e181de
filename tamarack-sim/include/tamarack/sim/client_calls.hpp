#pragma once
// The client's calls into a base-game world between ticks: direct move orders for units that
// carry a movement model outside the engine, copies of two engine lists, the offer of the
// client's input to a waiting map action, and the take-over that turns a replayed game into one
// played locally.

#include <cstdint>
#include <span>
#include <vector>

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
