#pragma once
// Reading a map action's parameters. Lookups walk the action's own parameters, then (unless
// told not to) those of the actions its "link" parameters name, breadth first over at most 64
// actions, and answer the first match in that order. Nothing here allocates except the readers
// that return lists.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

// Options of find_map_action_param (and the first bit of map_action_param_refs).
inline constexpr std::uint32_t kParamNoLinks = 0x1;        // a "link" is then an ordinary parameter
inline constexpr std::uint32_t kParamAnyCount = 0x2;       // also a count of 0 or less
inline constexpr std::uint32_t kParamCountAboveOne = 0x4;  // with kParamAnyCount: any count but 1

// The most actions one lookup searches.
inline constexpr std::size_t kParamSearchLimit = 64;

// Slots per element of a kind: 2 for points, 4 for rectangles, 3 for 3D points, else 1.
std::size_t map_action_param_slots(std::uint16_t kind) noexcept;

// The first parameter with that code (and kind, with the filter on) whose count the options
// accept; none when there is none. A bad action index is a broken invariant.
const MapActionParam* find_map_action_param(const MapActions& actions, std::size_t action, std::uint32_t options,
                                            common::FourCC code, bool kind_filter, std::uint16_t kind);

// A flag parameter (kind 0) of that code is there, whatever its count.
inline bool map_action_flag(const MapActions& actions, std::size_t action, common::FourCC code) {
  return find_map_action_param(actions, action, kParamAnyCount, code, true, kParamFlag) != nullptr;
}
// A parameter of that code is there, whatever its kind and count.
inline bool map_action_any_flag(const MapActions& actions, std::size_t action, common::FourCC code) {
  return find_map_action_param(actions, action, kParamAnyCount, code, false, 0) != nullptr;
}

// Where a parameter lies: its action's index and its place in that action's list.
struct MapActionParamRef {
  std::size_t action = 0;
  std::size_t param = 0;

  friend bool operator==(const MapActionParamRef&, const MapActionParamRef&) = default;
};

// Every parameter that passes the filters, in walk order (count above 0 unless options >= 2).
std::vector<MapActionParamRef> map_action_param_refs(const MapActions& actions, std::size_t action,
                                                     std::uint32_t options, bool code_filter, common::FourCC code,
                                                     bool kind_filter, std::uint16_t kind);

// The slots of every matching parameter in walk order, whole elements, at most `limit` elements.
std::vector<std::int32_t> map_action_param_values(const MapActions& actions, std::size_t action, common::FourCC code,
                                                  std::uint16_t kind, std::size_t limit);

// Slot 0 of the first matching parameter.
std::optional<std::int32_t> map_action_param_int(const MapActions& actions, std::size_t action, common::FourCC code,
                                                 std::uint16_t kind);
// Slot i of the first matching parameter when i is below its count.
std::optional<std::int32_t> map_action_param_value_at(const MapActions& actions, std::size_t action,
                                                      common::FourCC code, std::uint16_t kind, std::size_t i);

struct MapActionPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const MapActionPoint&, const MapActionPoint&) = default;
};

// Point i of the first matching kind-13 parameter when i is below its count.
std::optional<MapActionPoint> map_action_param_point_at(const MapActions& actions, std::size_t action,
                                                        common::FourCC code, std::size_t i);
// 2 without a kind-5 parameter of that code; 1 when one of its slots equals the value
// sign-extended from 16 bits; else 0.
std::int32_t map_action_param_has_value(const MapActions& actions, std::size_t action, common::FourCC code,
                                        std::int32_t value);
// Slots 0 and 1 of the first kind-5 parameter of that code when its count is exactly 2; else
// (120, 0).
std::pair<std::int32_t, std::int32_t> map_action_param_pair(const MapActions& actions, std::size_t action,
                                                            common::FourCC code);
// The points of the first kind-13 "wayp" parameter.
std::optional<std::vector<MapActionPoint>> map_action_waypoints(const MapActions& actions, std::size_t action);

}  // namespace tamarack::sim
