#include "tamarack/render/water/frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tamarack/common/log.hpp"
#include "tamarack/render/water/resources.hpp"

namespace tamarack::render::water {
namespace {

constexpr std::string_view kFrameLogTarget = "tamarack_render::water";
constexpr double kFrameGravity = 9.81;
constexpr double kDriftPeriod = 4096.0;

std::span<const std::uint8_t> table_bytes(std::span<const std::uint16_t> values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

}  // namespace

WaterSpectrum water_wave_spectrum(double wind_speed, double k_lo, double k_hi) {
  const double u = wind_speed;
  const double k_dev = kFrameGravity / std::max(u * u, 0.000001);
  const double x0 = 0.05 * k_lo;
  const double top = 4.0 * k_hi;
  double sum = 0.0;
  if (0.0 < x0 && x0 < top) {
    constexpr int kSteps = 48;
    const double m = std::log(top / x0);
    for (int i = 0; i < kSteps; ++i) {
      const double k = x0 * std::exp((i + 0.5) * m / kSteps);
      const double a = k_dev / k;
      const double b = k_lo / k;
      const double c = k / k_hi;
      sum += std::exp(-(a * a)) * std::exp(-(b * b * b * b)) * std::exp(-(c * c)) * (m / kSteps);
    }
  }
  const double amplitude = sum > 0.0 ? (0.00512 * u + 0.003) / sum : 0.0;
  return {static_cast<float>(k_dev), static_cast<float>(amplitude)};
}

void advance_gust_drift(WaterClock& clock, double time, double wind_speed, double angle) {
  const double dt = clock.has_time ? std::clamp(time - clock.previous, 0.0, 0.5) : 0.0;
  clock.has_time = true;
  clock.previous = time;
  const double distance = wind_speed * clock.gust_speed * dt / std::max(clock.gust_patch, 0.001);
  const std::array<double, 2> step{std::cos(angle), std::sin(angle)};
  for (std::size_t i = 0; i < 2; ++i) {
    double v = std::fmod(clock.drift[i] - distance * step[i], kDriftPeriod);
    if (v < 0.0) v += kDriftPeriod;
    if (!(v < kDriftPeriod) || std::isnan(v)) v = 0.0;  // −0 rounding up to 4096, or a NaN wind
    clock.drift[i] = v;
  }
}

void ensure_water_layer(WaterShading& shading, gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  if (!shading.layers.handle) return;
  const std::uint32_t w = std::max(width, 1u);
  const std::uint32_t h = std::max(height, 1u);
  const gpu::Extent3d now = shading.layers.handle->size();
  if (now.width == w && now.height == h) return;
  constexpr auto kLayerUsage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
  const std::array<gpu::TextureFormat, 3> formats{shading.color_format, shading.color_format,
                                                  gpu::TextureFormat::Rg16Float};
  for (std::size_t i = 0; i < 3; ++i) {
    shading.layers.targets[i] = device.create_texture({"Water Layer", {w, h, 1}, 1, 1, formats[i], kLayerUsage});
    shading.layers.views[i] = shading.layers.targets[i].create_view();
  }
  shading.bind_resources->reflections = shading.layers.views[0];
  shading.bind_resources->submerged = shading.layers.views[1];
  shading.bind_resources->submerged_height = shading.layers.views[2];
  rebuild_water_bind_groups(shading, device);
  shading.layers.handle = shading.layers.targets[0];
  shading.layers.size = {w, h};
}

void update_water_frame(WaterShading& shading, gpu::Queue& queue, double time, const view::GameWind& wind) {
  if (!shading.wind) return;
  const view::WindRipples ripples = view::update_wind_ripples(*shading.wind, wind);
  if (shading.wind->pending_message) {
    if (shading.wind->first_message) {
      common::log::info(kFrameLogTarget, "{}", *shading.wind->pending_message);
    } else {
      common::log::debug(kFrameLogTarget, "{}", *shading.wind->pending_message);
    }
    shading.wind->pending_message.reset();
  }
  const double u = ripples.speed;
  if (shading.fft) update_water_fft(*shading.fft, queue, time, u, ripples.directional, ripples.angle);

  WaterUniforms& block = shading.uniforms;
  const double k_lo = block.fetch[3];
  const double k_hi = 2.0 * std::numbers::pi / std::max(shading.settings.ripple_min_wavelength, 0.001);
  const WaterSpectrum spectrum = water_wave_spectrum(u, k_lo, k_hi);
  const float k_hi_f = static_cast<float>(k_hi);
  const float u_f = static_cast<float>(u);
  block.spectrum = {spectrum.developed_peak, spectrum.amplitude, 118.27172f, k_hi_f};
  block.fetch[1] = u_f;
  WaterSpectrumCache& cache = shading.spectrum;
  if (!cache.valid || cache.wind_speed != u_f || cache.developed_peak != spectrum.developed_peak ||
      cache.amplitude != spectrum.amplitude) {
    cache = {true, u_f, spectrum.developed_peak, spectrum.amplitude};
    block.fft[1] = sub_band_variance(spectrum.developed_peak, k_hi_f, spectrum.amplitude);
    if (shading.shelter) {
      const auto table = sub_band_variance_table(u_f, spectrum.developed_peak, k_hi_f, spectrum.amplitude);
      queue.write_texture({shading.sub_band}, table_bytes(table), {0, kWaterSubBandEntries * 2, 1},
                          {kWaterSubBandEntries, 1, 1});
    }
  }
  block.glint[3] = static_cast<float>(std::fmod(time, 3600.0));
  if (shading.shelter) update_water_shelter(*shading.shelter, queue, ripples.angle, ripples.directional);
  advance_gust_drift(shading.clock, time, u, ripples.angle);
  block.gust[2] = static_cast<float>(shading.clock.drift[0]);
  block.gust[3] = static_cast<float>(shading.clock.drift[1]);
  write_water_uniforms(shading, queue);
}

void take_water_worker_results(WaterShading& shading, gpu::Queue& queue) {
  if (shading.fft) wait_water_fft(*shading.fft, queue);
  if (shading.shelter) take_shelter_results(*shading.shelter, queue, true);
}

void step_ripples(WaterShading& shading, gpu::Queue& queue, gpu::CommandEncoder& encoder, float dt,
                  std::span<const RippleDisturbance> disturbances) {
  if (shading.ripples) step_water_ripples(*shading.ripples, queue, encoder, dt, disturbances);
}

}  // namespace tamarack::render::water
