#pragma once
// One step of the minimap's opening animation in the base game's frame code.

#include <cstdint>

namespace tamarack::client {

struct MinimapAnimation {
  bool running = false;
  std::int16_t step_count = 0;
  std::uint32_t start_tick = 0;
  // The fraction handed to the minimap; the HUD's minimap reads it when it draws.
  float animated_fraction = 0.0F;
};

// While the animation runs and has begun, sets the fraction to (now - start + 0.5) / (steps + 0.5),
// which is never 0, so the first frame already shows a sliver of the minimap.
void minimap_animation_step(MinimapAnimation& minimap, std::uint32_t now_tick);

}  // namespace tamarack::client
