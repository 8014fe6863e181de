#pragma once
// What the object in hand makes of its carrier: an artifact's charges and timer, and for a
// switching artifact the monster it turns its carrier into (and back), with the derived state a
// change of definition rebuilds.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/monster_header.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class EngineHost;

// The switch's sources: back to the base form, or from the active object at a position.
inline constexpr std::uint8_t kSwitchToBase = 0;
inline constexpr std::uint8_t kSwitchFromObject = 1;

// Codes of the switch's errors.
inline constexpr std::uint32_t kSwitchOwnerNotLoadedSite = 46;
inline constexpr std::uint32_t kSwitchChangeInModeSite = 57;
inline constexpr std::uint32_t kSwitchWithoutModelSite = 58;
inline constexpr std::uint32_t kSwitchChangeTooOldSite = 59;
inline constexpr std::uint32_t kSwitchInHandNotActiveSite = 183;
inline constexpr std::uint32_t kSwitchInventorySpeedWithoutMonsterSite = 435;
inline constexpr std::uint32_t kSwitchInventoryNotActiveSite = 436;
inline constexpr std::uint32_t kSwitchArtifactTooOldSite = 444;
inline constexpr std::uint32_t kSwitchWithoutMonsterSite = 446;
// The draw of an artifact's random extra charges.
inline constexpr std::uint32_t kSwitchInitialChargesSite = 443;

// Takes over the artifact of the object in hand (source 1: the active object at `position`;
// source 0: none) and turns the monster into the artifact's monster, or back into its base
// definition. Errors: 46, 56, 57, 58, 59, 435, 436, 444, 446 and those of the artifact lookup.

EngineResult<void> switch_monster_artifact(EngineWorld& world, std::uint64_t monster, std::uint8_t source,
                                           std::size_t position, EngineHost& host);
// Runs the switch again for the object now in hand (from gameplay 1301 on), then marks the
// carried state changed and drops a special-ability attack byte. Error: "monster {}: the carried
// object isn't a projectile's at rest" (183), and those of the switch.
EngineResult<void> reswitch_after_hand_change(EngineWorld& world, std::uint64_t monster, EngineHost& host);
// Lowers the monster's speed word to the slowest switch monster among its inventory artifacts of
// flags 0x1004 (not while an exclusive artifact is in hand). Errors: 435, 436 and those of the
// artifact lookup.
EngineResult<void> refresh_speed_from_inventory(EngineWorld& world, std::uint64_t monster);
// Starts the monster's current motion mode again on its movement model (after its definition
// changed), keeping the mode value; the world's pending command record is lent to the step.
EngineResult<void> reenter_motion_mode(EngineWorld& world, std::uint64_t monster, MovementModel& model,
                                       std::uint8_t mode, EngineRng rng);

struct ArtifactAppearance {
  common::TagId monster_tag;
  AppearanceRemap remap;
};
// The remapped appearance that applies to the monster for a switch monster's tag; none when the
// map remaps none or not for the monster's owner.
std::optional<ArtifactAppearance> artifact_appearance(const EngineWorld& world, std::uint64_t monster,
                                                      common::TagId monster_tag);

}  // namespace tamarack::sim
