#pragma once
// Spawning a projectile group on behalf of a monster, through an engine host. The spawn arrives
// with the projectile code; until then a request makes nothing and draws nothing.

#include <cstdint>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class EngineHost;

struct ProjectileGroupSpawn {
  common::TagId group;
  std::uint32_t owner_handle = 0;
  std::uint32_t source_handle = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint64_t monster = 0;

  friend bool operator==(const ProjectileGroupSpawn&, const ProjectileGroupSpawn&) = default;
};

EngineResult<void> new_projectile_group(EngineHost& host, EngineRng rng, const ProjectileGroupSpawn& spawn);

}  // namespace tamarack::sim
