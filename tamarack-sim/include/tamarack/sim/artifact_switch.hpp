#pragma once
// What the object in hand makes of its carrier: an artifact's charges and timer, and for a
// switching artifact the monster it turns its carrier into (and back), with the derived state a
// change of definition rebuilds.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class EngineHost;

// The switch's sources: back to the base form, or from the active object at a position.
inline constexpr std::uint8_t kSwitchToBase = 0;
inline constexpr std::uint8_t kSwitchFromObject = 1;

EngineResult<void> switch_monster_artifact(EngineWorld& world, std::uint64_t monster, std::uint8_t source,
                                           std::size_t position, EngineHost& host);
// Runs the switch again for the object now in hand.
EngineResult<void> reswitch_after_hand_change(EngineWorld& world, std::uint64_t monster, EngineHost& host);
// Lowers the monster's speed word to the slowest switch monster among its inventory artifacts.
EngineResult<void> refresh_speed_from_inventory(EngineWorld& world, std::uint64_t monster);

struct ArtifactAppearance {
  common::TagId monster_tag;
  AppearanceRemap remap;
};
// The remapped appearance that applies to the monster for a switch monster's tag; none when the
// map remaps none or not for the monster's owner.
std::optional<ArtifactAppearance> artifact_appearance(const EngineWorld& world, std::uint64_t monster,
                                                      common::TagId monster_tag);

}  // namespace tamarack::sim
