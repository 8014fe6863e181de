#pragma once
// The tick host of engine code that runs with no simulation world behind it (the unit-control map
// action): projectiles go through the engine alone, and a unit that bumps a flag is an error.

#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_hooks.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kWorldlessFlagSite = 73;

class WorldlessTickHost final : public WorldTickHost {
 public:
  // A projectile in the likeness of the stepped monster, made by the engine alone.
  EngineResult<std::optional<std::uint32_t>> create_projectile(DetachedRun& run,
                                                              const ProjectileRequest& request) override;
  // Detonates the listed projectile with that id.
  EngineResult<std::optional<DetonationResult>> step_projectile(DetachedRun& run, std::uint32_t projectile) override;
  // Always fails: "monster {}: bumps a flag that flies, with no simulation" (73).
  EngineResult<void> bump_ball(DetachedRun& run, std::int16_t ball, std::int16_t impulse) override;
};

}  // namespace tamarack::sim
