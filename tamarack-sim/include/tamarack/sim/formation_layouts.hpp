#pragma once
// Formation layouts: the place (position and facing) of each member of a group ordered to a
// point in a formation. Pure integer and fixed-point arithmetic (the circle takes one
// single-precision step), so every machine of a network game places its units alike.

#include <array>
#include <cstdint>
#include <vector>

#include "tamarack/sim/engine_error.hpp"

namespace tamarack::sim {

// Twenty signed parameters: members per row and spacing of the row kinds, arc radius, spacing
// and angles, wedge gap, step and depth, circle spacing.
using FormationDefinition = std::array<std::int16_t, 20>;

struct FormationPlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t facing = 0;

  friend bool operator==(const FormationPlace&, const FormationPlace&) = default;
};

// A player's own formation definition; the world searches its list in order, first match wins.
struct PlayerFormation {
  std::int16_t player = 0;
  FormationDefinition definition{};

  friend bool operator==(const PlayerFormation&, const PlayerFormation&) = default;
};

inline constexpr std::uint32_t kFormationOutsideTableSite = 146;
inline constexpr std::uint32_t kArcOldGameplaySite = 19;
inline constexpr std::uint32_t kArcZeroAngleSite = 18;
inline constexpr std::uint32_t kArcZeroRadiusSite = 20;

// The places of `count` members of formation `kind` at the anchor facing `facing`. Kinds 0 to 11
// and 13; 12 and above 13 fail with "formation {} outside the shape table [0x85fa60]" (146)
// unless count is below 2. A rows kind with fewer than one member per row gives no places (the
// caller fills the list up).
EngineResult<std::vector<FormationPlace>> formation_layout(const FormationDefinition& definition,
                                                           std::int32_t gameplay_version,
                                                           std::uint16_t game_option_flags, std::uint16_t kind,
                                                           std::int32_t anchor_x, std::int32_t anchor_y,
                                                           std::uint16_t facing, std::int32_t count);

// The arc kinds: `count` places on a circle whose centre lies the radius ahead of the anchor,
// appended to `places`. Errors: gameplay 1300 or below (19), arc angle 0 (18), radius 0 (20).
EngineResult<void> arc_formation_layout(std::int16_t min_radius, std::int16_t spacing, std::int32_t gameplay_version,
                                        std::int32_t arc_angle, std::int32_t anchor_x, std::int32_t anchor_y,
                                        std::uint16_t facing, std::int32_t count, std::vector<FormationPlace>& places);

}  // namespace tamarack::sim
