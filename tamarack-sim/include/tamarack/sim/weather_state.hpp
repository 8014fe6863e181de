#pragma once
// The weather's state through play: steady phases and cosine-eased changes of intensity,
// alternating the two phase records of the map's particle system, and the intensity at a point,
// which varies linearly between the map's edges.

#include <cstdint>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kWeatherSteadySite = 328;
inline constexpr std::uint32_t kWeatherTargetSite = 329;
inline constexpr std::uint32_t kWeatherChangeSite = 330;
inline constexpr std::uint32_t kWeatherSizeSite = 333;

inline constexpr std::uint32_t kWeatherHoldsWhileSteady = 0x1;
inline constexpr std::uint32_t kWeatherOff = 0x2;

// One world tick of the weather: counts the phase down and, when it runs out, ends a change (a
// steady phase follows, drawn at 328) or starts one (its length at 330, its target at 329).
void tick_weather(ParticleSystem& state, EngineRng rng);

// The intensity at a world point; `width` and `height` are the map's size in cells. A zero size
// gives "mesh size 0 in particle_system_intensity" (333).
EngineResult<std::uint16_t> particle_system_intensity(const ParticleSystem& state, const WorldPoint& point,
                                                      std::int32_t width, std::int32_t height);

}  // namespace tamarack::sim
