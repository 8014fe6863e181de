#include "tamarack/client/minimap_animation.hpp"

namespace tamarack::client {

void minimap_animation_step(MinimapAnimation& minimap, std::uint32_t now_tick) {
  if (!minimap.running || minimap.step_count < 0 || now_tick < minimap.start_tick) return;
  const auto elapsed = static_cast<float>(now_tick - minimap.start_tick);
  minimap.animated_fraction = (elapsed + 0.5F) / (static_cast<float>(minimap.step_count) + 0.5F);
}

}  // namespace tamarack::client
