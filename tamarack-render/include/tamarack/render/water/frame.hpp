#pragma once
// The water's frame: the layer targets kept at the frame's size, the wind and wave spectrum, the
// gust drift, the wind waves and the shelter asked for the game's wind, the ripples stepped, and
// the headless runs' wait for the workers' answers.

#include <array>
#include <cstdint>
#include <span>

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/water/ripples.hpp"
#include "tamarack/view/water/wind_ripples.hpp"

namespace tamarack::render::water {

struct WaterShading;  // resources.hpp
struct WaterClock;    // resources.hpp

// The developed peak g/U² and Cox and Munk's amplitude over the 48-step slope integral between
// 0.05·k_lo and 4·k_hi (0 when that range is empty or the integral vanishes).
struct WaterSpectrum {
  float developed_peak = 0.0f;
  float amplitude = 0.0f;
};
WaterSpectrum water_wave_spectrum(double wind_speed, double k_lo, double k_hi);

// Moves the gust patches downwind for the time since the last frame (0 on the first frame or
// backwards, at most 0.5 s), each offset kept in [0, 4096).
void advance_gust_drift(WaterClock& clock, double time, double wind_speed, double angle);

// Keeps the three layers at width × height (at least 1 × 1), only with `physical`; a new size
// rebuilds both bind groups.
void ensure_water_layer(WaterShading& shading, gpu::Device& device, std::uint32_t width, std::uint32_t height);

// Wind, spectrum, sub-band variance, glint clock, wind waves, shelter and gust drift from the game
// clock (seconds) and the world's wind; then the whole block is written. Nothing without wind
// ripples.
void update_water_frame(WaterShading& shading, gpu::Queue& queue, double time, const view::GameWind& wind);

// Waits for the wind waves' and the shelter's answers to their latest requests and uploads them.
void take_water_worker_results(WaterShading& shading, gpu::Queue& queue);

// The frame's ripple steps (nothing without the simulation).
void step_ripples(WaterShading& shading, gpu::Queue& queue, gpu::CommandEncoder& encoder, float dt,
                  std::span<const RippleDisturbance> disturbances);

}  // namespace tamarack::render::water
