#include "tamarack/sim/mesh_effects.hpp"

#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {

void start_mesh_effect_at(std::vector<MeshEffectRequest>& requests, common::TagId definition, std::int32_t x,
                          std::int32_t y, std::int32_t height) {
  if (requests.size() >= kMaxMeshEffects) return;
  MeshEffectRequest request;
  request.active = 1;
  request.definition = definition;
  request.value = height;
  request.x = static_cast<std::int16_t>(math::wrap_add_i32(x, 256) >> 9);
  request.y = static_cast<std::int16_t>(math::wrap_add_i32(y, 256) >> 9);
  requests.push_back(request);
}

}  // namespace tamarack::sim
