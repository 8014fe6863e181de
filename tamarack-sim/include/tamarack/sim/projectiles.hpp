#pragma once
// Making a flying projectile from its 'proj' definition: the creation budget, the optional
// nearest-monster target, the drawn speed, scale, lifetime and look, the engine object that
// carries its shape, and its registration with the host, through which everything reaches the
// world (the same code serves the flight host and the engine-model host).

#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"

namespace tamarack::sim {

class EngineHost;

// Error codes.
inline constexpr std::uint32_t kProjectileNotLoadedSite = 299;
inline constexpr std::uint32_t kProjectileNoCollectionSite = 300;
inline constexpr std::uint32_t kProjectileNoObjectSite = 301;
inline constexpr std::uint32_t kOwnerNotModelledSite = 302;
inline constexpr std::uint32_t kParentRecordNotModelledSite = 303;
inline constexpr std::uint32_t kAutoTargetNotModelledSite = 307;
inline constexpr std::uint32_t kTargetNotModelledSite = 308;
inline constexpr std::uint32_t kLightningTargetNotModelledSite = 210;

// Serials in use above which projectiles are refused: heavy ones (definition flag 0x200000 or
// 0x8000) above the first, plain look-only ones (flag 0x08 or 0x10 without effects) from the
// second, everything above the last.
inline constexpr std::uint32_t kHeavyProjectileBudget = 924;
inline constexpr std::uint32_t kLookOnlyProjectileBudget = 985;
inline constexpr std::uint32_t kProjectileBudget = 1023;

// Creates and registers a projectile; its serial, or none when it was refused by the budget,
// found nothing to aim at, was removed at once (instant hit or detonation) or is a lightning
// projectile whose bolt was not made. Errors leave the engine object and any target mark made
// before them in the world.
EngineResult<std::optional<std::uint32_t>> new_projectile(EngineHost& host, const ProjectileRequest& request);

}  // namespace tamarack::sim
