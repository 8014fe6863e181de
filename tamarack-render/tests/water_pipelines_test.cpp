// The water pipelines on lavapipe: every pipeline of the family is created without a validation
// message for the switches and formats that choose them, and small renders of a 4 × 4-cell pond
// under a top-down camera read back what the shading formulas give for chosen inputs.

#include "tamarack/render/water/bindings.hpp"
#include "tamarack/render/water/pipelines.hpp"
#include "tamarack/render/water/uniforms.hpp"

#include "scene_reference.hpp"
#include "water_gpu_support.hpp"

#include <cmath>

namespace tamarack::render::water {
namespace {

using gpu::TextureFormat;

conf::WaterSettings switches(bool physical, bool wet_sand) {
  conf::WaterSettings s;
  s.physical = physical;
  s.wet_sand = wet_sand;
  return s;
}

using testing::encode_srgb;
using testing::smoothstep;
using testing::srgb_to_linear;

TEST(WaterPipelineConstants, EncodeAndDitherLevels) {
  struct Case {
    TextureFormat target, colour;
    bool encode;
    bool wide;
  };
  const Case cases[] = {
      {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8UnormSrgb, false, false},
      {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8Unorm, true, false},
      {TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgb10a2Unorm, false, true},
      {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba16Float, false, true},
      {TextureFormat::Rgba16Float, TextureFormat::Rgba16Float, true, true},
      {TextureFormat::Rgb10a2Unorm, TextureFormat::Bgra8Unorm, true, false},
  };
  for (const Case& c : cases) {
    const auto constants = water_pipeline_constants(c.target, c.colour);
    const auto has = [&](const char* name, double value) {
      return std::any_of(constants.begin(), constants.end(),
                         [&](const gpu::ConstantEntry& e) { return e.name == name && e.value == value; });
    };
    EXPECT_EQ(has("SCENE_ENCODE_SRGB", 1.0), c.encode) << gpu::format_name(c.target);
    EXPECT_EQ(has("WATER_DITHER_LEVELS", 1023.0), c.wide) << gpu::format_name(c.colour);
    EXPECT_EQ(constants.size(), std::size_t{c.encode} + std::size_t{c.wide});
  }
}

class WaterPipelinesTest : public gpu::testing::GpuTest {};

TEST_F(WaterPipelinesTest, EveryPipelineIsBuilt) {
  struct Case {
    SceneTargetFormats scene;
    TextureFormat colour;
    bool physical, wet_sand;
  };
  const Case cases[] = {
      {{TextureFormat::Rgba8UnormSrgb, TextureFormat::Depth32Float}, TextureFormat::Rgba8UnormSrgb, false, false},
      {{TextureFormat::Rgba8UnormSrgb, TextureFormat::Depth32Float}, TextureFormat::Rgba8UnormSrgb, false, true},
      {{TextureFormat::Rgba8Unorm, TextureFormat::Depth32Float}, TextureFormat::Rgba16Float, true, false},
      {{TextureFormat::Rgba16Float, std::nullopt}, TextureFormat::Rgb10a2Unorm, true, true},
  };
  const gpu::BindGroupLayout water_layout = create_water_bind_group_layout(device);
  for (const Case& c : cases) {
    const TerrainPipelines scene = create_terrain_pipelines(device, queue, c.scene);
    const std::string error = error_of([&] {
      const WaterPipelines p = create_water_pipelines(device, scene, c.colour, water_layout, switches(c.physical, c.wet_sand));
      for (const gpu::RenderPipeline* each : {&p.bed_media, &p.bed_dry, &p.reflection_keep, &p.surface_under, &p.surface,
                                              &p.bed_under, &p.surface_depth}) {
        EXPECT_TRUE(each->is_valid());
      }
      EXPECT_EQ(p.wet_sand.has_value(), c.physical || c.wet_sand);
      if (p.wet_sand) {
        EXPECT_TRUE(p.wet_sand->is_valid());
      }
      EXPECT_TRUE(p.empty_bind_group.is_valid());
    });
    EXPECT_EQ(error, "") << gpu::format_name(c.colour);
  }
}

TEST_F(WaterPipelinesTest, NoSpritePipelinesWithoutTheBillboardShader) {
  EXPECT_FALSE(create_water_category4_pipelines(device, {}, TextureFormat::Depth32Float).has_value());
}

// ---- probes ----

constexpr std::uint32_t kProbeSide = 16;  // target pixels; the map spans x, z in [−2, 2]
constexpr std::uint32_t kProbe = 8;  // the probed pixel, centre at world (0.125, −0.125)
constexpr float kProbeX = 0.125f;
constexpr float kProbeZ = -0.125f;

struct ProbeScene {
  WaterUniforms u;
  std::array<float, 4> floor{0.0f, 1.0f, 1.0f, 1.0f};  // bed, level, water, nearness at every vertex
  float smooth_floor = 0.0f;
  std::array<float, 3> eye{0.0f, 50.0f, 0.0f};  // from the probed point
  std::array<float, 4> reflections{0.5f, 0.25f, 1.0f, 1.0f};
  std::array<float, 4> cell_light{0.25f, 0.25f, 0.25f, 1.0f};
  std::array<float, 4> clear{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 4> submerged{};         // premultiplied sprite colour
  std::array<float, 4> submerged_height{};  // (height × alpha, alpha)
  std::vector<std::array<float, 4>> landscape;  // one row; the white default when empty
  std::array<float, 4> waves{};                 // every texel of the three cascades
  std::vector<std::array<float, 4>> ripple;     // 16 × 16 heights; still when empty
};

// The block with every feature off: one water colour, the grid of the 4 × 4-cell map (column =
// 2 − x, row = z + 2), an encoded-output flag off.
WaterUniforms plain_block() {
  WaterUniforms u;
  u.grid = {2.0f, 2.0f, 1.0f, 0.0f};
  u.wobble = {0.0f, 0.0f, 4.0f, 2.0f};
  u.water_color = {0.2f, 0.4f, 0.6f, 1.0f};
  u.surface = {0.6f, 0.3f, 5.0f, 0.0f};
  u.light = {0.0f, 1.0f, 0.0f, 0.0f};
  u.falloff = {0.3f, 0.9f, 0.0f, 0.0f};
  u.absorb = {0.5f, 0.25f, 0.125f, 0.0f};
  u.refraction = {0.0f, 0.0f, 0.75f, 0.0f};
  u.reflection = {0.0f, 1.0f, 0.0f, 0.0f};
  u.fetch = {0.0f, 5.0f, 1.0f, 0.0f};
  return u;
}

class WaterProbeTest : public gpu::testing::GpuTest {
 protected:
  using Member = gpu::RenderPipeline WaterPipelines::*;

  // The probed pixel after drawing the whole grid with one pipeline into an RGBA16F target.
  std::array<float, 4> probe(const ProbeScene& s, Member which) {
    return probe_with(s, [&](const WaterPipelines& p) { return p.*which; });
  }

  template <typename Pick>
  std::array<float, 4> probe_with(const ProbeScene& s, Pick pick) {
    if (!family_) {
      // Made once a test: lavapipe compiles every pipeline anew.
      family_.emplace();
      family_->scene = create_terrain_pipelines(device, queue, {TextureFormat::Rgba16Float, std::nullopt});
      family_->water_layout = create_water_bind_group_layout(device);
      family_->pipelines = create_water_pipelines(device, family_->scene, TextureFormat::Rgba16Float,
                                                  family_->water_layout, switches(true, true));
    }
    TerrainPipelines& scene = family_->scene;
    const WaterPipelines& pipelines = family_->pipelines;
    SceneUniforms block = initial_scene_uniforms();
    // Top-down orthographic: clip = (x / 2, z / 2, 0.5 − y / 1000).
    block.view_proj = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.001f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f};
    block.camera_pos = {kProbeX + s.eye[0], s.floor[1] + s.eye[1], kProbeZ + s.eye[2], 1.0f};
    write_scene_uniforms(scene, queue, block);

    WaterBindGroupResources r;
    const auto bytes = water_uniform_bytes(s.u);
    r.uniforms = device.create_buffer_init({"Water Uniforms", 0, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}, bytes);
    r.layout = family_->water_layout;
    gpu::SamplerDescriptor linear;
    linear.mag_filter = gpu::FilterMode::Linear;
    linear.min_filter = gpu::FilterMode::Linear;
    r.clamp_linear = device.create_sampler(linear);
    r.wave_sampler = device.create_sampler(linear);
    const auto halves = [&](std::array<float, 4> v, std::uint32_t w = 1, std::uint32_t layers = 1) {
      std::vector<std::array<float, 4>> texels(std::size_t{w} * w, v);
      keep_.push_back(testing::rgba16f_texture(device, w, w, texels, "Probe Texture", layers));
      return keep_.back().create_view();
    };
    keep_.push_back(testing::rgba32f_texture(device, 5, 5, std::vector(25, s.floor), "Water Floor Heights"));
    r.floor = keep_.back().create_view();
    if (s.ripple.empty()) {
      r.ripple = {halves({}), halves({})};
    } else {
      keep_.push_back(testing::rgba16f_texture(device, 16, 16, s.ripple, "Probe Ripples"));
      r.ripple = {keep_.back().create_view(), keep_.back().create_view()};
    }
    r.water_color = halves({1.0f, 1.0f, 1.0f, 1.0f});
    r.cell_light = halves(s.cell_light);
    r.waves = halves(s.waves, 1, 3);
    r.fetch = halves({0.0f, 1.0f, 0.0f, 0.0f});  // coverage code 1: open water everywhere
    r.reflections = halves(s.reflections, kProbeSide);
    r.submerged = halves(s.submerged);
    r.submerged_height = halves(s.submerged_height);
    r.smooth_floor = halves({s.smooth_floor, 0.0f, 0.0f, 0.0f});
    r.sub_band = halves({});
    const gpu::BindGroup water_group = create_water_bind_group(device, r, 0);
    gpu::BindGroup landscape = scene.family->default_texture_bind_group;
    if (!s.landscape.empty()) {
      const auto width = static_cast<std::uint32_t>(s.landscape.size());
      keep_.push_back(testing::rgba16f_texture(device, width, 1, s.landscape, "Probe Landscape"));
      landscape = device.create_bind_group({"Probe Landscape Bind Group",
                                            scene.family->texture_layout,
                                            {{0, keep_.back().create_view()}, {1, r.clamp_linear}}});
    }


    std::vector<TerrainVertex> vertices;
    for (std::uint32_t row = 0; row <= 4; ++row) {
      for (std::uint32_t col = 0; col <= 4; ++col) {
        vertices.push_back({{2.0f - static_cast<float>(col), s.floor[0], static_cast<float>(row) - 2.0f},
                            {static_cast<float>(col) / 4.0f, static_cast<float>(row) / 4.0f},
                            0});
      }
    }
    std::vector<std::uint32_t> indices;
    for (std::uint32_t row = 0; row < 4; ++row) {
      for (std::uint32_t col = 0; col < 4; ++col) {
        const std::uint32_t a = row * 5 + col;
        indices.insert(indices.end(), {a, a + 1, a + 5, a + 1, a + 6, a + 5});
      }
    }
    const gpu::Buffer vb = buffer_with(vertices, gpu::BufferUsage::Vertex, "Probe Vertices");
    const gpu::Buffer ib = buffer_with(indices, gpu::BufferUsage::Index, "Probe Indices");

    const gpu::Texture out = target(kProbeSide, kProbeSide, TextureFormat::Rgba16Float, "Probe Target");
    gpu::CommandEncoder encoder = device.create_command_encoder("Probe");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Probe Pass",
         {gpu::RenderPassColorAttachment{out.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store,
                                         {s.clear[0], s.clear[1], s.clear[2], s.clear[3]}}},
         std::nullopt});
    pass.set_pipeline(pick(pipelines));
    pass.set_bind_group(0, scene.scene_bind_group);
    pass.set_bind_group(1, landscape);
    pass.set_bind_group(2, pipelines.empty_bind_group);
    pass.set_bind_group(3, water_group);
    pass.set_vertex_buffer(0, vb);
    pass.set_index_buffer(ib, gpu::IndexFormat::Uint32);
    pass.draw_indexed(static_cast<std::uint32_t>(indices.size()));
    pass.end();
    queue.submit(encoder.finish());
    const auto texels = testing::read_floats(device, out.create_view(), kProbeSide, kProbeSide);
    keep_.clear();
    return texels.at(std::size_t{kProbe} * kProbeSide + kProbe);
  }

  static void expect_near(std::array<float, 4> got, std::array<float, 4> want, const std::string& what,
                          float tolerance = 2e-3f) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
  }

  struct Family {
    TerrainPipelines scene;
    gpu::BindGroupLayout water_layout;
    WaterPipelines pipelines;
  };
  std::optional<Family> family_;
  std::vector<gpu::Texture> keep_;
};

// The Fresnel weight (Schlick, F0 = 0.02) for a view cosine.
float schlick(float cos_v) { return 0.02f + 0.98f * std::pow(1.0f - cos_v, 5.0f); }

// The probe's reflection layer (0.5, 0.25, 1, 1) weighted by `keep`.
std::array<float, 4> layer_times(float keep) { return {0.5f * keep, 0.25f * keep, keep, keep}; }

// The view's cosine with the flat surface for an eye at (0, 1, d) × k from the probed point.
struct EyeCase {
  const char* what;
  std::array<float, 3> eye;
  float cos_v;
};
const EyeCase kEyes[] = {
    {"straight down", {0.0f, 50.0f, 0.0f}, 1.0f},
    {"at 60 degrees", {0.0f, 2.0f, 3.4641016f}, 0.5f},
    {"grazing", {3.0f, 0.3f, 0.0f}, 0.3f / std::sqrt(9.09f)},
};

TEST_F(WaterProbeTest, SurfaceAddsTheFresnelShareOfTheReflections) {
  for (const EyeCase& e : kEyes) {
    ProbeScene s;
    s.u = plain_block();
    s.eye = e.eye;
    s.clear = {0.1f, 0.1f, 0.1f, 0.0f};
    const float fresnel = schlick(e.cos_v);
    expect_near(probe(s, &WaterPipelines::surface),
                {0.1f + 0.5f * fresnel, 0.1f + 0.25f * fresnel, 0.1f + fresnel, fresnel}, e.what);
  }
  // Straight down exactly 0.02 of the layer, with the reflection strength as a factor.
  ProbeScene s;
  s.u = plain_block();
  s.u.reflection[1] = 10.0f;
  expect_near(probe(s, &WaterPipelines::surface), {0.1f, 0.05f, 0.2f, 0.2f}, "strength 10");
  // Water thinner than the minimum depth is not covered.
  s.u.reflection_extra[3] = 1.5f;
  expect_near(probe(s, &WaterPipelines::surface), {0.0f, 0.0f, 0.0f, 0.0f}, "below the minimum depth");
}

TEST_F(WaterProbeTest, SheenOfTheLightOnTheSurface) {
  // Light and view straight down on a flat surface: the lobe is 1 and the shininess cancels.
  struct Case {
    float strength, shininess;
  };
  for (const Case c : {Case{0.8f, 64.0f}, Case{0.5f, 8.0f}, Case{4.0f, 64.0f}}) {
    ProbeScene s;
    s.u = plain_block();
    s.u.reflection[1] = 0.0f;
    s.u.light = {0.0f, 1.0f, 0.0f, c.strength};
    s.u.light_color = {0.5f, 0.25f, 1.0f, c.shininess};
    const float shore = smoothstep(0.0f, 2.0f, 1.0f);
    const auto sheen = [&](float colour) { return srgb_to_linear(std::clamp(colour * c.strength * shore, 0.0f, 1.0f)); };
    expect_near(probe(s, &WaterPipelines::surface), {sheen(0.5f), sheen(0.25f), sheen(1.0f), 0.0f},
                "strength " + std::to_string(c.strength));
  }
}

// The sparkle points of the sheen at a surface point, as the shader draws them.
float glint_points(const WaterUniforms& u, float x, float z, float footprint, float lobe) {
  using testing::fog_hash;
  if (u.glint[0] <= 0.0f || u.light[3] <= 0.0f || lobe <= 1e-4f) return 0.0f;
  const float per_facet = std::max(footprint / std::max(u.glint[1], 1e-5f), 1.0f);
  const float glinting = per_facet * per_facet * lobe;
  const float fringe = 1.0f - smoothstep(0.3f, 1.5f, glinting);
  if (fringe <= 0.0f) return 0.0f;
  const float cell = 0.4f / u.fetch[2];
  const float wanted = u.reflection_extra[0] * footprint;
  const float radius = std::min(wanted, 0.3f * cell);
  const testing::V2 base{std::floor(x / cell), std::floor(z / cell)};
  const float life = u.glint[3] / std::max(u.glint[2], 0.05f) + fog_hash(base);
  const float cycle = std::fmod(std::floor(life), 997.0f);
  const float age = testing::fract(life);
  const float h1 = fog_hash({base[0] + 7.13f * cycle, base[1] + 3.71f * cycle});
  const float h2 = fog_hash({base[1] + (1.97f * cycle + 5.3f), base[0] + (4.41f * cycle + 1.1f)});
  const float h3 = fog_hash({base[0] + (2.71f * cycle + 9.2f), base[1] + (0.37f * cycle + 3.3f)});
  const float inner = std::max(1.0f - 2.0f * radius / cell, 0.0f);
  const float px = (base[0] + 0.5f + (h1 - 0.5f) * inner) * cell;
  const float pz = (base[1] + 0.5f + (h2 - 0.5f) * inner) * cell;
  const float d = std::hypot(x - px, z - pz) / radius;
  float disc = std::clamp(1.0f - d * d, 0.0f, 1.0f);
  disc *= disc;
  const float chance = 1.0f - std::exp(-0.003f * glinting * (cell / footprint) * (cell / footprint));
  const float on = 1.0f - smoothstep(chance - 0.05f, chance + 0.05f, h3);
  const float fade = std::sin(3.14159265f * age);
  const float share = std::min(radius / wanted, 1.0f);
  return disc * on * fade * fade * fringe * share * share;
}

TEST_F(WaterProbeTest, GlintPointsSparkleInTheSheen) {
  // Light and view straight down (lobe 1), facets as large as a pixel's quarter-unit footprint,
  // glint cells of 0.4 units, points 0.1 across: a time is chosen at which the probed pixel
  // lies in a lit point.
  ProbeScene s;
  s.u = plain_block();
  s.u.reflection[1] = 0.0f;
  s.u.light = {0.0f, 1.0f, 0.0f, 0.25f};
  s.u.light_color = {0.5f, 0.25f, 1.0f, 16.0f};
  s.u.glint = {1.0f, 0.25f, 1.0f, 0.0f};
  s.u.reflection_extra[0] = 0.4f;
  float points = 0.0f;
  for (int step = 0; step < 4000 && points < 0.1f; ++step) {
    s.u.glint[3] = 0.37f * static_cast<float>(step);
    points = glint_points(s.u, kProbeX, kProbeZ, 0.25f, 1.0f);
  }
  ASSERT_GE(points, 0.1f);
  const float shore = smoothstep(0.0f, 2.0f, 1.0f);
  const auto sheen = [&](float colour, float glints) {
    return srgb_to_linear(std::clamp(colour * 0.25f * shore * (1.0f + 4.0f * glints), 0.0f, 1.0f));
  };
  expect_near(probe(s, &WaterPipelines::surface), {sheen(0.5f, points), sheen(0.25f, points), sheen(1.0f, points), 0.0f},
              "a lit point", 4e-3f);
  s.u.glint[0] = 0.0f;
  expect_near(probe(s, &WaterPipelines::surface), {sheen(0.5f, 0.0f), sheen(0.25f, 0.0f), sheen(1.0f, 0.0f), 0.0f},
              "no sparkle");
}

TEST_F(WaterProbeTest, TroughStopsShortOfTheBed) {
  // The swell moves the surface vertex toward its bed vertex, never more than 90 % of the depth;
  // the eye beside the probe sees the lowered surface at a steeper angle.
  struct Case {
    float swell, surface_y;
  };
  for (const Case c : {Case{0.0f, 1.0f}, Case{0.5f, 0.5f}, Case{1.0f, 0.1f}}) {
    ProbeScene s;
    s.u = plain_block();
    s.u.falloff[2] = c.swell;
    s.u.reflection[1] = 10.0f;
    s.eye = {1.0f, 1.0f, 0.0f};
    const float rise = 2.0f - c.surface_y;
    const float cos_v = rise / std::sqrt(1.0f + rise * rise);
    expect_near(probe(s, &WaterPipelines::surface), layer_times(10.0f * schlick(cos_v)),
                "swell " + std::to_string(c.swell));
  }
}

TEST_F(WaterProbeTest, WindWavesTiltTheNormal) {
  // Three cascades of one slope each, flattened by sqrt(tanh(k × depth)) in water 1 deep, scaled
  // by the gust factor; seen straight down, the tilt sets the Fresnel weight.
  struct Case {
    const char* what;
    float wavenumber;  // per render unit
    std::array<float, 4> gust;
  };
  const Case cases[] = {
      {"deep water", 20.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"shallow: flattened", 0.05f, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"gusty", 20.0f, {0.8f, 0.7f, 3.0f, 1.5f}},
  };
  for (const Case& c : cases) {
    ProbeScene s;
    s.u = plain_block();
    s.u.fft = {1.0f, 0.0f, 0.0f, 0.0f};
    for (auto& cascade : s.u.cascades) cascade = {1.0f, c.wavenumber, 1.0f, 0.0f};
    s.u.gust = c.gust;
    s.waves = {1.0f, -0.5f, 0.0f, 0.0f};
    float g = 1.0f;
    if (c.gust[0] > 0.0f) {
      const testing::V2 p{kProbeX * c.gust[1] + c.gust[2], kProbeZ * c.gust[1] + c.gust[3]};
      const float n = 0.65f * testing::fog_value_noise(p) +
                      0.35f * testing::fog_value_noise({2.13f * p[0] + 17.0f, 2.13f * p[1] + 5.0f});
      g = std::max(1.0f + c.gust[0] * (2.0f * n - 1.0f), 0.0f);
    }
    const float keep = 3.0f * std::sqrt(std::tanh(c.wavenumber)) * g;
    const float dx = keep, dz = -0.5f * keep;
    const float cos_v = 1.0f / std::sqrt(1.0f + dx * dx + dz * dz);
    expect_near(probe(s, &WaterPipelines::surface), layer_times(schlick(cos_v)), c.what);
  }
}

TEST_F(WaterProbeTest, RipplesTiltTheNormal) {
  // Heights rising by `rise` a texel along the columns, four texels a cell: a slope of 4 × rise
  // per cell, −4 × rise along x; seen straight down, the tilt sets the Fresnel weight.
  for (const float rise : {0.0f, 0.5f, 1.0f}) {
    ProbeScene s;
    s.u = plain_block();
    s.u.ripple = {1.0f, 0.0f, 0.0f, 4.0f};
    for (int j = 0; j < 16; ++j) {
      for (int i = 0; i < 16; ++i) s.ripple.push_back({rise * static_cast<float>(i), 0.0f, 0.0f, 0.0f});
    }
    const float slope = 4.0f * rise;
    const float cos_v = 1.0f / std::sqrt(1.0f + slope * slope);
    expect_near(probe(s, &WaterPipelines::surface), layer_times(schlick(cos_v)), "rise " + std::to_string(rise));
  }
}

TEST_F(WaterProbeTest, ReflectionKeepMultipliesTheScene) {
  for (const EyeCase& e : kEyes) {
    ProbeScene s;
    s.u = plain_block();
    s.eye = e.eye;
    s.clear = {0.8f, 0.6f, 0.4f, 1.0f};
    // mix(0.3, 1, (1 − cos)^5) × smoothstep(0, 4, 1 unit of depth)
    const float keep = (0.3f + 0.7f * std::pow(1.0f - e.cos_v, 5.0f)) * smoothstep(0.0f, 4.0f, 1.0f);
    expect_near(probe(s, &WaterPipelines::reflection_keep), {0.8f * keep, 0.6f * keep, 0.4f * keep, keep}, e.what);
  }
  // A Fresnel exponent of 0 keeps everything, straight down too (0⁰ = 1, not undefined).
  ProbeScene s;
  s.u = plain_block();
  s.u.surface[2] = 0.0f;
  s.clear = {0.8f, 0.6f, 0.4f, 1.0f};
  const float keep = smoothstep(0.0f, 4.0f, 1.0f);
  expect_near(probe(s, &WaterPipelines::reflection_keep), {0.8f * keep, 0.6f * keep, 0.4f * keep, keep}, "exponent 0");
}

TEST_F(WaterProbeTest, SurfaceUnderCarriesTheWaterColour) {
  struct Case {
    const char* what;
    float physical;
    float opacity;
  };
  const Case cases[] = {{"hand-tuned", 0.0f, 0.6f}, {"physical: no colour of its own", 1.0f, 0.0f}};
  for (const Case& c : cases) {
    ProbeScene s;
    s.u = plain_block();
    s.u.extinction[3] = c.physical;
    const float alpha = c.opacity * smoothstep(0.0f, 2.0f, 1.0f);
    expect_near(probe(s, &WaterPipelines::surface_under),
                {srgb_to_linear(0.2f) * alpha, srgb_to_linear(0.4f) * alpha, srgb_to_linear(0.6f) * alpha, alpha},
                c.what);
  }
}

// The dither of the probed pixel at 1023 levels.
float probe_dither() {
  const float n = std::fmod(52.9829189f * std::fmod(8.0f * 0.06711056f + 8.0f * 0.00583715f, 1.0f), 1.0f);
  return (n - 0.5f) / 1023.0f;
}

// The hand-tuned bed seen through `path` of water `depth` deep, for an encoded bed colour.
std::array<float, 3> tuned_bed(const WaterUniforms& u, std::array<float, 3> bed, float path, float depth) {
  const float floor_share = u.falloff[0] * smoothstep(0.0f, u.wobble[3], depth);
  std::array<float, 3> out{};
  for (std::size_t c = 0; c < 3; ++c) {
    const float t = 1.0f - std::exp(-u.absorb[c] * path);
    const float absorbed = floor_share + (u.falloff[1] - floor_share) * t;
    out[c] = bed[c] + (u.water_color[c] - bed[c]) * absorbed;
  }
  return out;
}

TEST_F(WaterProbeTest, BedUnderTheHandTunedWater) {
  // White bed one unit under the surface seen straight down: path 1, darkened by the wet share.
  ProbeScene s;
  s.u = plain_block();
  s.u.wet = {0.1f, 0.2f, 0.0f, 1.0f};
  const float bed = encode_srgb(0.8f);  // srgb_to_linear(1) × (1 − 0.2)
  const auto seen = tuned_bed(s.u, {bed, bed, bed}, 1.0f, 1.0f);
  std::array<float, 4> want{0.0f, 0.0f, 0.0f, 1.0f};
  for (std::size_t c = 0; c < 3; ++c) want[c] = srgb_to_linear(std::clamp(seen[c] + probe_dither(), 0.0f, 1.0f));
  expect_near(probe(s, &WaterPipelines::bed_under), want, "tuned");
}

// The physical water column over `path` straight down: the bed's linear colour × T + S.
float physical_column(const WaterUniforms& u, std::size_t c, float bed, float path) {
  const float b = u.backscatter[c] + u.particle[0];
  const float k = (u.extinction[c] + b) * 2.0f;  // down and back up, straight down (mu = 1)
  const float t = std::exp(-k * path);
  return bed * t + 0.5f * b * 0.5f / k * (1.0f - t);  // cell light 0.25 stored at half scale
}

WaterUniforms physical_block() {
  WaterUniforms u = plain_block();
  u.extinction = {0.5f, 0.3f, 0.1f, 1.0f};
  u.backscatter = {0.01f, 0.02f, 0.03f, 0.0f};
  u.particle = {0.05f, 0.0f, 0.0f, 0.0f};
  return u;
}

TEST_F(WaterProbeTest, RefractionShiftsTheBedAtMostTwoCells) {
  // A landscape row whose colour grows along u (one texel a cell): the bed's colour tells where
  // the refracted ray met it. The eye looks along −x.
  struct Case {
    const char* what;
    float on, strength;
    std::array<float, 3> eye;
    bool clamped;
  };
  const Case cases[] = {
      {"off", 0.0f, 1.0f, {2.0f, 2.0f, 0.0f}, false},
      {"straight down", 1.0f, 1.0f, {0.0f, 50.0f, 0.0f}, false},
      {"at 45 degrees", 1.0f, 1.0f, {2.0f, 2.0f, 0.0f}, false},
      {"grazing: two cells at most", 1.0f, 0.5f, {20.0f, 1.0f, 0.0f}, true},
  };
  for (const Case& c : cases) {
    ProbeScene s;
    s.u = plain_block();
    s.u.refraction = {c.on, c.strength, 0.75f, 0.0f};
    s.eye = c.eye;
    for (int i = 0; i < 4; ++i) s.landscape.push_back({static_cast<float>(i) / 3.0f, 0.5f, 1.0f - static_cast<float>(i) / 3.0f, 1.0f});
    const std::array<float, 3> eye{kProbeX + c.eye[0], 1.0f + c.eye[1], kProbeZ + c.eye[2]};
    const std::array<float, 3> world{kProbeX, 0.0f, kProbeZ};
    std::array<float, 3> ray{world[0] - eye[0], world[1] - eye[1], world[2] - eye[2]};
    const float len = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
    for (float& v : ray) v /= len;
    const float mu = std::max(-ray[1], 0.05f);
    const float path = 1.0f / mu;
    float shift_cells = 0.0f;
    if (c.on > 0.5f) {
      const float sp_x = world[0] - ray[0] * path;
      const float cos_i = -ray[1];  // refract(ray, up, 0.75)
      const float k = 1.0f - 0.75f * 0.75f * (1.0f - cos_i * cos_i);
      const std::array<float, 2> r{0.75f * ray[0], 0.75f * ray[1] + (0.75f * cos_i - std::sqrt(k))};
      const float down = std::max(-r[1], 0.05f);
      const float hit_x = sp_x + r[0] * (1.0f / down);
      shift_cells = std::clamp(world[0] - hit_x, -2.0f, 2.0f);  // columns grow toward −x
      EXPECT_EQ(std::abs(shift_cells) == 2.0f, c.clamped) << c.what;
    }
    const float u = (2.0f - kProbeX) / 4.0f + shift_cells / 4.0f * c.strength * smoothstep(0.0f, 2.0f, 1.0f);
    const float g = (4.0f * u - 0.5f) / 3.0f;  // the landscape row, linear between texel centres
    const auto bed = tuned_bed(s.u, {g, 0.5f, 1.0f - g}, path, 1.0f);
    std::array<float, 4> want{0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t ch = 0; ch < 3; ++ch) {
      want[ch] = srgb_to_linear(std::clamp(bed[ch] + probe_dither(), 0.0f, 1.0f));
    }
    expect_near(probe(s, &WaterPipelines::bed_under), want, c.what, 4e-3f);
  }
}

TEST_F(WaterProbeTest, BedUnderThePhysicalWater) {
  ProbeScene s;
  s.u = physical_block();
  std::array<float, 4> want{0.0f, 0.0f, 0.0f, 1.0f};
  for (std::size_t c = 0; c < 3; ++c) {
    const float linear = physical_column(s.u, c, 1.0f, 1.0f);  // white bed, nothing wet
    want[c] = srgb_to_linear(std::clamp(encode_srgb(linear) + probe_dither(), 0.0f, 1.0f));
  }
  expect_near(probe(s, &WaterPipelines::bed_under), want, "physical");
}

TEST_F(WaterProbeTest, SubmergedSpriteSeenThroughItsOwnWater) {
  // A sprite at half opacity standing 0.5 under the surface, over the white bed 1 under it.
  struct Case {
    const char* what;
    float alpha;
  };
  for (const Case c : {Case{"half", 0.5f}, Case{"faint: the bed alone", 0.003f}}) {
    ProbeScene s;
    s.u = physical_block();
    const std::array<float, 3> sprite{0.2f, 0.6f, 0.4f};
    s.submerged = {sprite[0] * c.alpha, sprite[1] * c.alpha, sprite[2] * c.alpha, c.alpha};
    s.submerged_height = {0.5f * c.alpha, c.alpha, 0.0f, c.alpha};
    std::array<float, 4> want{0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const float bed = srgb_to_linear(encode_srgb(physical_column(s.u, ch, 1.0f, 1.0f)));
      const float seen = srgb_to_linear(encode_srgb(physical_column(s.u, ch, sprite[ch], 0.5f)));
      const float a = c.alpha > 0.004f ? c.alpha : 0.0f;
      want[ch] = srgb_to_linear(std::clamp(encode_srgb(bed + (seen - bed) * a) + probe_dither(), 0.0f, 1.0f));
    }
    expect_near(probe(s, &WaterPipelines::bed_under), want, c.what);
  }
}

TEST_F(WaterProbeTest, BedPassLeavesTheWaterTransparent) {
  struct Case {
    const char* what;
    std::array<float, 4> floor;
    std::array<float, 4> media, dry;
  };
  const std::array<float, 4> clear{0.3f, 0.3f, 0.3f, 0.5f};
  const Case cases[] = {
      {"under water", {0.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"dry land", {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, clear},
      // Within 1/128 below the level is not under water.
      {"at the waterline", {1.0f - 0.007f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, clear},
      {"just under the waterline", {1.0f - 0.009f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    ProbeScene s;
    s.u = plain_block();
    s.floor = c.floor;
    s.clear = clear;
    expect_near(probe(s, &WaterPipelines::bed_media), c.media, std::string(c.what) + " media");
    expect_near(probe(s, &WaterPipelines::bed_dry), c.dry, std::string(c.what) + " dry");
  }
}

TEST_F(WaterProbeTest, WetSandDarkensTheBank) {
  // A bank 1/16 above the level: wetness 1 − smoothstep(0, 1/8, 1/16) = 0.5, keep 1 − 0.4 × 0.5.
  ProbeScene s;
  s.u = plain_block();
  s.u.wet = {0.125f, 0.4f, 0.0f, 1.0f};
  s.floor = {1.0625f, 1.0f, 1.0f, 1.0f};
  s.smooth_floor = 1.0625f;
  s.clear = {0.5f, 0.25f, 1.0f, 1.0f};
  const float keep = std::pow(0.8f, 1.0f / 2.2f);  // the shader encodes for a linear target
  expect_near(probe_with(s, [](const WaterPipelines& p) { return *p.wet_sand; }),
              {0.5f * keep, 0.25f * keep, 1.0f * keep, 1.0f}, "bank");
  // Far above the wet height the sand stays dry.
  s.floor = {1.5f, 1.0f, 1.0f, 1.0f};
  s.smooth_floor = 1.5f;
  expect_near(probe_with(s, [](const WaterPipelines& p) { return *p.wet_sand; }), s.clear, "dry bank");
}

TEST_F(WaterProbeTest, SurfaceDepthWritesNoColour) {
  ProbeScene s;
  s.u = plain_block();
  s.clear = {0.25f, 0.5f, 0.75f, 1.0f};
  expect_near(probe(s, &WaterPipelines::surface_depth), s.clear, "depth only");
}

}  // namespace
}  // namespace tamarack::render::water
