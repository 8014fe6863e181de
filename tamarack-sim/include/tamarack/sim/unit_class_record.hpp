#pragma once
// What the world keeps per unit class code for units that keep whole hit points: the threshold
// of a violent kill and the projectile groups shown when such a unit dies or survives a hit.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::sim {

struct UnitClassRecord {
  // A kill whose damage / maximum × 65536 lies above it is violent.
  std::uint16_t hit_reaction_threshold = 0;
  // False for a class whose death groups are not described at all: such a unit dies without one.
  bool death_groups_described = true;
  std::optional<common::TagId> ordinary_death_group;
  std::optional<common::TagId> violent_death_group;
  // Its presence is also the class's fire-death flag.
  std::optional<common::TagId> fire_death_group;
  // Shown after a direct hit the unit survives.
  std::optional<common::TagId> hit_group;

  friend bool operator==(const UnitClassRecord&, const UnitClassRecord&) = default;
};

}  // namespace tamarack::sim
