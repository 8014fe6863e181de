#pragma once
// Starting a mesh effect: a ripple through the ground that the world update runs once per tick.

#include <cstdint>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

inline constexpr std::size_t kMaxMeshEffects = 16;

// Appends a running request centred on the vertex nearest (x, y), carrying `height`, while fewer
// than 16 are listed; otherwise nothing happens.
void start_mesh_effect_at(std::vector<MeshEffectRequest>& requests, common::TagId definition, std::int32_t x,
                          std::int32_t y, std::int32_t height);

}  // namespace tamarack::sim
