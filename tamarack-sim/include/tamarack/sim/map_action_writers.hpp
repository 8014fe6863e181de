#pragma once
// Map actions writing into map actions' parameters at run time, kept within the parameter space
// the game's engine had: 98,304 bytes for all parameters of all actions, counted in the packed
// form of the map-action tags. Refusals are silent; refused appends change nothing.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

inline constexpr std::uint64_t kMapActionParamBudget = 98'304;

// Packed bytes of one value of a kind (kinds above 22 count 1).
std::uint64_t packed_value_size(std::uint16_t kind) noexcept;
// 8 + the value bytes of max(count, 0) values, padded to a multiple of 4.
std::uint64_t packed_param_size(const MapActionParam& param) noexcept;
std::uint64_t packed_action_size(const MapAction& action) noexcept;
// The actions whose id is not 0.
std::uint64_t packed_table_size(const MapActions& actions) noexcept;

// Drops every parameter of the action with this code and kind, then appends an empty one when
// the budget allows; gives whether it was appended. (In every budget test the action written
// counts twice: in the table and on its own.)
bool replace_parameter(MapActions& actions, std::size_t action, common::FourCC code, std::uint16_t kind);
// One more element (its slots) on the action's last parameter; tested against the budget only
// when the packed form grows.
void append_parameter_values(MapActions& actions, std::size_t action, std::span<const std::int32_t> values);
// A copy of the parameter appended to the action; near the budget without its values (count 0).
void append_parameter_copy(MapActions& actions, std::size_t action, const MapActionParam& param);

// The unit AI's state parameters: removes every parameter of the action with that code and kind,
// then appends one holding the values; its count is the number of points for kind 13, of
// rectangles for kind 14, else of slots (kind 18 included). Gives the count.
std::int16_t set_map_action_param(MapActions& actions, std::size_t action, common::FourCC code, std::uint16_t kind,
                                  std::span<const std::int32_t> values);

}  // namespace tamarack::sim
