#pragma once
// What runs when a map action executes: the type table (which types exist for a gameplay
// version, which are presentation types) and the dispatch to the handler of a four-character
// type, with the small types handled inline (`ambi`, `miss`, `ngty`, `wand`).
// `find_map_action_type` and `dispatch_map_action` are declared with the runtime.

#include <cstdint>
#include <span>

#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

// The 62 rows in table order.
std::span<const MapActionTypeRow> map_action_types() noexcept;

// A type exists for a world whose gameplay version is above the row's minimum.
constexpr bool map_action_type_allowed(const MapActionTypeRow& row, std::int32_t gameplay_version) noexcept {
  return gameplay_version > row.minimum_version;
}

// A type without a handler (or whose handler has not arrived).
inline constexpr std::uint32_t kProcNotImplementedSite = 223;
// `wand` with a radius of 0.
inline constexpr std::uint32_t kWanderRadiusSite = 476;
inline constexpr std::uint32_t kWanderAngleSite = 474;
inline constexpr std::uint32_t kWanderDistanceSite = 475;

}  // namespace tamarack::sim
