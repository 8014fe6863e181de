#include "tamarack/render/water/resources.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/render/water/cells.hpp"

namespace tamarack::render::water {
namespace {

constexpr std::string_view kWaterLogTarget = "tamarack_render::water";
// The finest cascade's Nyquist wavenumber, per metre.
constexpr float kFinestWavenumber = 118.27172f;

using gpu::TextureFormat;
using gpu::TextureUsage;

constexpr TextureUsage kBindCopy = TextureUsage::TextureBinding | TextureUsage::CopyDst;

gpu::Texture texture_2d(gpu::Device& device, std::string label, std::uint32_t width, std::uint32_t height,
                        TextureFormat format, TextureUsage usage) {
  return device.create_texture({std::move(label), {width, height, 1}, 1, 1, format, usage});
}

std::span<const std::uint8_t> half_bytes(std::span<const std::uint16_t> values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

// The Catmull-Rom weights of the three in-between positions a quarter apart.
constexpr std::array<std::array<float, 4>, 3> kCatmullRom{{{-0.0703125f, 0.8671875f, 0.2265625f, -0.0234375f},
                                                           {-0.0625f, 0.5625f, 0.5625f, -0.0625f},
                                                           {-0.0234375f, 0.2265625f, 0.8671875f, -0.0703125f}}};

// One line of n values (stride apart) upsampled by 4 into 4·(n − 1) + 1 values.
void upsample_line(const float* in, std::size_t stride, std::size_t n, float* out, std::size_t out_stride) {
  const auto at = [&](std::int64_t i) { return in[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, n - 1)) * stride]; };
  for (std::size_t j = 0; j <= 4 * (n - 1); ++j) {
    const std::int64_t base = static_cast<std::int64_t>(j / 4);
    const std::size_t t = j % 4;
    float v = at(base);
    if (t != 0) {
      const auto& w = kCatmullRom[t - 1];
      v = w[0] * at(base - 1) + w[1] * at(base) + w[2] * at(base + 1) + w[3] * at(base + 2);
    }
    out[j * out_stride] = v;
  }
}

// "(3, 4)"-style pairs of every ⌊n/8⌋-th water vertex (every one below 16).
std::string water_vertex_examples(const std::vector<std::array<std::uint32_t, 2>>& vertices) {
  const std::size_t step = vertices.size() < 16 ? 1 : vertices.size() / 8;
  std::string text = "[";
  for (std::size_t k = 0; k < vertices.size(); k += step) {
    if (k != 0) text += ", ";
    text += fmt::format("({}, {})", vertices[k][0], vertices[k][1]);
  }
  return text + "]";
}

void log_water_vertices(const view::WaterGrid& grid) {
  if (!common::log::enabled(common::log::Level::Info, kWaterLogTarget)) return;
  std::vector<std::array<float, 4>> texels(grid.vertices.size());
  for (std::size_t i = 0; i < texels.size(); ++i) {
    const auto& v = grid.vertices[i];
    texels[i] = {v.floor, v.water, v.wet, v.coverage};
  }
  const auto water = grid.columns == 0
                         ? std::vector<std::array<std::uint32_t, 2>>{}
                         : water_cells_above_half(texels, 0, static_cast<std::uint32_t>(texels.size()), grid.columns);
  common::log::info(kWaterLogTarget, "--water enhanced: {} media-height vertices, e.g. {}", water.size(),
                    water_vertex_examples(water));
}

WaterLayers create_layers(gpu::Device& device, TextureFormat color_format, std::uint32_t width, std::uint32_t height) {
  constexpr TextureUsage kLayerUsage = TextureUsage::TextureBinding | TextureUsage::RenderAttachment;
  WaterLayers layers;
  const std::array<TextureFormat, 3> formats{color_format, color_format, TextureFormat::Rg16Float};
  for (std::size_t i = 0; i < 3; ++i) {
    layers.targets[i] = texture_2d(device, "Water Layer", width, height, formats[i], kLayerUsage);
    layers.views[i] = layers.targets[i].create_view();
  }
  return layers;
}

}  // namespace

WaterSettingCopies water_setting_copies(const conf::WaterSettings& settings) {
  return {settings.ripple_min_wavelength,
          settings.color_radius,
          settings.specular,
          settings.light_fit_min_r2,
          settings.light_fallback,
          settings.light_direction.has_value(),
          settings.physical,
          settings.color_mode == conf::WaterColorMode::Map};
}

std::vector<std::uint16_t> smooth_floor_heights(std::uint32_t width, std::uint32_t height,
                                                std::span<const view::WaterGridVertex> texels) {
  if (width == 0 || height == 0) return {};
  const std::size_t w = width;
  const std::size_t h = height;
  const std::size_t sw = 4 * (w - 1) + 1;
  const std::size_t sh = 4 * (h - 1) + 1;
  std::vector<std::uint16_t> out(sw * sh, 0);
  if (texels.size() < w * h) return out;
  std::vector<float> bed(w * h);
  for (std::size_t i = 0; i < w * h; ++i) bed[i] = texels[i].floor;
  std::vector<float> rows(sw * h);
  for (std::size_t y = 0; y < h; ++y) upsample_line(&bed[y * w], 1, w, &rows[y * sw], 1);
  std::vector<float> both(sw * sh);
  for (std::size_t x = 0; x < sw; ++x) upsample_line(&rows[x], sw, h, &both[x], sw);
  for (std::size_t i = 0; i < both.size(); ++i) out[i] = fft_half_bits(both[i]);
  return out;
}

void upload_water_floor_heights(WaterShading& shading, gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
                                std::span<const view::WaterGridVertex> texels) {
  if (width != shading.grid_width || height != shading.grid_height || width == 0 || height == 0) return;
  const std::uint64_t count = std::min<std::uint64_t>(texels.size(), std::uint64_t{width} * height);
  static_assert(sizeof(view::WaterGridVertex) == 16);
  const std::span<const std::uint8_t> floor_bytes{reinterpret_cast<const std::uint8_t*>(texels.data()), count * 16};
  const std::uint32_t whole_rows = static_cast<std::uint32_t>(count / width);
  if (whole_rows > 0) {
    queue.write_texture({shading.floor_heights}, floor_bytes.first(std::uint64_t{whole_rows} * width * 16),
                        {0, 16 * width, whole_rows}, {width, whole_rows, 1});
  }
  const auto smooth = smooth_floor_heights(width, height, texels);
  const std::uint32_t sw = 4 * (width - 1) + 1;
  const std::uint32_t sh = 4 * (height - 1) + 1;
  queue.write_texture({shading.smooth_floor}, half_bytes(smooth), {0, 2 * sw, sh}, {sw, sh, 1});
}

void write_water_uniforms(WaterShading& shading, gpu::Queue& queue) {
  const auto bytes = water_uniform_bytes(shading.uniforms);
  queue.write_buffer(shading.uniform_buffer, 0, bytes);
}

void update_water_time(WaterShading& shading, gpu::Queue& queue, std::uint32_t tick) {
  const auto phase = static_cast<std::uint16_t>(tick * std::uint32_t{shading.wobble.frequency[2]});
  if (static_cast<float>(phase) == shading.uniforms.phase[0]) return;
  shading.uniforms.phase[0] = static_cast<float>(phase);
  write_water_uniforms(shading, queue);
}

float sub_band_variance(float developed_peak, float k_hi, float amplitude) {
  const double k0 = kFinestWavenumber;
  const double top = 4.0 * static_cast<double>(k_hi);
  if (!(top > k0)) return 0.0f;
  const double e = std::log(top / k0) / 6.0;
  double sum = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double k = k0 * std::exp((i + 0.5) * e);
    const double a = static_cast<double>(developed_peak) / k;
    const double b = k / static_cast<double>(k_hi);
    sum += std::exp(-(a * a) - b * b);
  }
  return static_cast<float>(static_cast<double>(amplitude) * e * sum);
}

std::vector<std::uint16_t> sub_band_variance_table(float wind_speed, float developed_peak, float k_hi,
                                                   float amplitude) {
  std::vector<std::uint16_t> table(kWaterSubBandEntries);
  for (std::uint32_t i = 0; i < kWaterSubBandEntries; ++i) {
    const double r = i / 255.0;
    const double fetch = std::exp2(8.005625 * r) - 1.0;
    const double omega = 22.0 * std::cbrt(96.23611 / (std::max(fetch, 0.05) * std::max<double>(wind_speed, 0.1)));
    const float k_fetch = static_cast<float>(omega * omega / 9.81);
    const float k_p = std::isnan(developed_peak) ? k_fetch : std::max(k_fetch, developed_peak);
    table[i] = fft_half_bits(sub_band_variance(k_p, k_hi, amplitude));
  }
  return table;
}

void rebuild_water_bind_groups(WaterShading& shading, gpu::Device& device) {
  if (!shading.bind_resources) common::broken_invariant("water bind groups without their resources");
  for (std::size_t i = 0; i < shading.bind_groups.size(); ++i) {
    shading.bind_groups[i] = create_water_bind_group(device, *shading.bind_resources, i);
  }
}

const gpu::BindGroup& current_water_bind_group(const WaterShading& shading) {
  const std::uint32_t state = shading.ripples ? shading.ripples->state : 0;
  if (state > 1) common::broken_invariant("water ripple state above 1");
  return shading.bind_groups[state];
}

WaterShading create_water_resources(gpu::Device& device, gpu::Queue& queue, const TerrainPipelines& scene,
                                    const tag::Mesh& mesh, const WaterMapInputs& map,
                                    const conf::WaterSettings& settings, TextureFormat color_format,
                                    const WaterBillboardContext* billboard) {
  const std::uint32_t w = mesh.cell_width;
  const std::uint32_t h = mesh.cell_height;
  WaterShading s;
  s.grid_width = w + 1;
  s.grid_height = h + 1;
  s.color_format = color_format;
  s.cell_size = map.cell_size;
  s.meters_per_cell = settings.meters_per_cell;
  s.wobble = map.media.wobble;
  s.media_flags = map.media.flags;

  const view::WaterGrid floor = view::build_water_grid(mesh, map.media.flags);
  log_water_vertices(floor);

  s.floor_heights = texture_2d(device, "Water Floor Heights", w + 1, h + 1, TextureFormat::Rgba32Float, kBindCopy);
  s.floor_view = s.floor_heights.create_view();
  s.smooth_floor = texture_2d(device, "Water Smooth Floor Heights", 4 * w + 1, 4 * h + 1, TextureFormat::R16Float,
                              kBindCopy);
  s.smooth_floor_view = s.smooth_floor.create_view();
  gpu::SamplerDescriptor clamp;
  clamp.label = "Water Clamp Linear Sampler";
  clamp.mag_filter = gpu::FilterMode::Linear;
  clamp.min_filter = gpu::FilterMode::Linear;
  s.clamp_linear = device.create_sampler(clamp);

  const WaterMapLook look{mesh.cell_width, mesh.cell_height, map.light_color};
  s.uniforms = fill_water_uniforms(look, map.cell_size, map.media.wobble, settings, color_format);

  if (settings.ripples) {
    const RippleGridMapping mapping{static_cast<float>(w) * map.cell_size * 0.5f,
                                    static_cast<float>(h) * map.cell_size * 0.5f, map.cell_size};
    s.ripples = create_water_ripples(device, queue, s.floor_view, floor.columns, floor.rows, floor.vertices, mapping,
                                     settings.meters_per_cell, settings.ripple_strength, settings.ripple_damping);
    if (s.ripples) {
      const RippleRegion& region = s.ripples->region;
      s.uniforms.ripple = {1.0f, static_cast<float>(region.col0), static_cast<float>(region.row0),
                           static_cast<float>(region.texels_per_cell)};
    }
  }
  s.ripples_still = texture_2d(device, "Water Ripples Still", 1, 1, TextureFormat::Rg16Float,
                               TextureUsage::TextureBinding);
  s.ripples_still_view = s.ripples_still.create_view();

  s.uniform_buffer = device.create_buffer(
      {"Water Uniforms", sizeof(WaterUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  write_water_uniforms(s, queue);

  s.layout = create_water_bind_group_layout(device);

  const std::uint32_t cw = std::max(w, 1u);
  const std::uint32_t ch = std::max(h, 1u);
  s.map_colours = texture_2d(device, "Water Map Colours", cw, ch, TextureFormat::Rgba8Unorm, kBindCopy);
  s.map_colours_view = s.map_colours.create_view();
  s.cell_light = texture_2d(device, "Water Cell Light", cw, ch, TextureFormat::Rgba8Unorm, kBindCopy);
  s.cell_light_view = s.cell_light.create_view();
  const std::vector<std::uint8_t> reference_light(std::size_t{cw} * ch * 4, 128);
  queue.write_texture({s.cell_light}, reference_light, {0, 4 * cw, ch}, {cw, ch, 1});

  gpu::TextureViewDescriptor array_view;
  array_view.dimension = gpu::TextureViewDimension::D2Array;
  if (settings.wind_ripples) {
    s.fft = create_water_fft(device, static_cast<float>(settings.ripple_min_wavelength),
                             static_cast<float>(settings.ripple_max_wavelength));
    s.waves_view = s.fft->texture.create_view(array_view);
  } else {
    s.waves_unused = texture_2d(device, "Water Waves Unused", 1, 1, TextureFormat::Rgba16Float,
                                TextureUsage::TextureBinding);
    s.waves_view = s.waves_unused->create_view(array_view);
  }

  gpu::SamplerDescriptor waves;
  waves.label = "Water Wave Sampler";
  waves.address_mode_u = gpu::AddressMode::Repeat;
  waves.address_mode_v = gpu::AddressMode::Repeat;
  waves.mag_filter = gpu::FilterMode::Linear;
  waves.min_filter = gpu::FilterMode::Linear;
  waves.mipmap_filter = gpu::FilterMode::Linear;
  s.wave_sampler = device.create_sampler(waves);
  s.fetch = texture_2d(device, "Water Fetch", w + 1, h + 1, TextureFormat::Rgba8Unorm, kBindCopy);
  s.fetch_view = s.fetch.create_view();

  const bool grid_built = floor.columns > 0 && floor.rows > 0;
  std::optional<ShelterField> shelter_field;
  if (settings.wind_ripples && settings.shelter && grid_built) {
    shelter_field = build_shelter_field(floor.vertices, floor.columns, floor.rows,
                                        static_cast<float>(settings.meters_per_cell));
  }

  std::vector<std::uint8_t> coverage;
  if (grid_built) {
    const auto fetch = view::initial_fetch_texels(floor.vertices, floor.columns, floor.rows, mesh);
    queue.write_texture({s.fetch}, fetch, {0, 4 * floor.columns, floor.rows}, {floor.columns, floor.rows, 1});
    coverage.resize(fetch.size() / 4);
    for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = fetch[i * 4 + 1];
  }

  s.sub_band = texture_2d(device, "Water Sub-Band Variance LUT", kWaterSubBandEntries, 1, TextureFormat::R16Float,
                          kBindCopy);
  const std::vector<std::uint8_t> zeros(kWaterSubBandEntries * 2, 0);
  queue.write_texture({s.sub_band}, zeros, {0, kWaterSubBandEntries * 2, 1}, {kWaterSubBandEntries, 1, 1});
  s.sub_band_view = s.sub_band.create_view();

  s.layers = create_layers(device, color_format, 1, 1);

  auto resources = std::make_shared<WaterBindGroupResources>();
  resources->uniforms = s.uniform_buffer;
  resources->layout = s.layout;
  resources->wave_sampler = s.wave_sampler;
  resources->clamp_linear = s.clamp_linear;
  resources->ripple = s.ripples ? s.ripples->views : std::array{s.ripples_still_view, s.ripples_still_view};
  resources->floor = s.floor_view;
  resources->water_color = s.map_colours_view;
  resources->cell_light = s.cell_light_view;
  resources->waves = s.waves_view;
  resources->fetch = s.fetch_view;
  resources->reflections = s.layers.views[0];
  resources->submerged = s.layers.views[1];
  resources->submerged_height = s.layers.views[2];
  resources->smooth_floor = s.smooth_floor_view;
  resources->sub_band = s.sub_band_view;
  s.bind_resources = std::move(resources);
  rebuild_water_bind_groups(s, device);

  s.pipelines = create_water_pipelines(device, scene, color_format, s.layout, settings);
  if (settings.physical) {
    if (billboard != nullptr) s.category4 = create_water_category4_pipelines(device, *billboard, scene.formats.depth);
    s.layers.handle = s.layers.targets[0];
  }

  if (shelter_field) s.shelter = start_shelter_worker(s.fetch, std::move(*shelter_field), std::move(coverage));

  s.settings = water_setting_copies(settings);
  s.clock.gust_speed = settings.gust_speed;
  s.clock.gust_patch = std::max(settings.gust_scale, 0.001);
  if (settings.wind_ripples) {
    view::WindRippleState wind;
    wind.metres_per_cell = static_cast<float>(settings.meters_per_cell);
    wind.ripple_speed_base = static_cast<float>(settings.ripple_calm);
    wind.ripple_speed_gain = static_cast<float>(settings.ripple_wind_scale);
    s.wind = std::move(wind);
  }
  upload_water_floor_heights(s, queue, floor.columns, floor.rows, floor.vertices);
  return s;
}

}  // namespace tamarack::render::water
