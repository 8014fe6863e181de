// End to end: a mesh tag built from bytes, decoded_mesh, turned into a terrain grid, drawn with its
// occluders into offscreen targets and read back; pixels and depths checked against the
// formulas of the terrain and occluder shaders.

#include "tamarack/render/gpu_buf.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/pipeline.hpp"

#include "gpu_fixture.hpp"
#include "scene_reference.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

#include <cmath>
#include <cstring>

namespace tamarack::render::testing {
namespace {

using tamarack::testing::MeshTagBuilder;

constexpr std::uint32_t kTexels = 8;  // landscape side
constexpr std::uint32_t kTerrainSide = 40;   // target side: five pixels per texel, texel centres on pixel centres

tag::Mesh decoded_mesh(const MeshTagBuilder& builder) {
  auto mesh = tag::mesh_decode(builder.build());
  EXPECT_TRUE(mesh.has_value());
  return mesh ? *mesh : tag::Mesh{};
}

// Looking straight down on the 32 × 32-unit map: x to the right, z down the screen, depth
// 0.5 − 0.01 y.
std::array<float, 16> terrain_top_down() {
  return {1.0f / 16, 0, 0, 0, 0, 0, -0.01f, 0, 0, -1.0f / 16, 0, 0, 0, 0, 0.5f, 1};
}

// Column-major product and the usual right-handed look-at and 0..1-depth perspective.
std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
  std::array<float, 16> out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    }
  }
  return out;
}

std::array<float, 16> perspective_view(V3 eye, V3 target) {
  const auto normalise = [](V3 v) {
    const float l = length(v);
    return V3{v[0] / l, v[1] / l, v[2] / l};
  };
  const auto cross = [](V3 a, V3 b) {
    return V3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const V3 f = normalise(sub(target, eye));
  const V3 s = normalise(cross(f, {0, 1, 0}));
  const V3 u = cross(s, f);
  const std::array<float, 16> view{s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0,
                                    -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
  const float near = 2.0f, far = 50.0f, h = 1.0f / std::tan(0.5f), r = far / (near - far);
  const std::array<float, 16> projection{h, 0, 0, 0, 0, h, 0, 0, 0, 0, r, -1, 0, 0, r * near, 0};
  return multiply(projection, view);
}

V4 transform(const std::array<float, 16>& m, V3 p) {
  V4 out{};
  for (int r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  return out;
}

Picture checker_landscape(std::uint32_t side = kTexels) {
  Picture p{side, side, {}};
  for (std::uint32_t j = 0; j < side; ++j) {
    for (std::uint32_t i = 0; i < side; ++i) {
      const auto r = static_cast<std::uint8_t>((i + j) % 2 == 0 ? 40 : 220);
      p.rgba.insert(p.rgba.end(), {r, static_cast<std::uint8_t>(16 + 30 * i % 240), static_cast<std::uint8_t>(16 + 30 * j % 240), 255});
    }
  }
  return p;
}

int to_byte(float v) { return static_cast<int>(std::lround(clamp01(v) * 255.0f)); }

class TerrainRenderTest : public gpu::testing::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    picture = checker_landscape();
  }

  TerrainPipelines make_pipelines(gpu::TextureFormat color) {
    return create_terrain_pipelines(device, queue, {color, gpu::TextureFormat::Depth32Float});
  }

  gpu::BindGroup landscape(const TerrainPipelines& pipelines) { return landscape(pipelines, picture); }
  gpu::BindGroup landscape(const TerrainPipelines& pipelines, const Picture& p) {
    gpu::Texture texture = device.create_texture({"Landscape", {p.width, p.height, 1}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                                  gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
    queue.write_texture({texture}, p.rgba, {0, p.width * 4, p.height}, {p.width, p.height, 1});
    gpu::SamplerDescriptor linear;
    linear.label = "Landscape Sampler";
    linear.mag_filter = gpu::FilterMode::Linear;
    linear.min_filter = gpu::FilterMode::Linear;
    return device.create_bind_group({"Landscape Bind Group",
                                     pipelines.family->texture_layout,
                                     {{0, texture.create_view()}, {1, device.create_sampler(linear)}}});
  }

  // One frame: the media part, the dry part, then the occluders, read back as RGBA bytes.
  std::vector<std::uint8_t> draw(TerrainPipelines& pipelines, const TerrainGrid& grid, const SceneUniforms& scene,
                                 const gpu::BindGroup* landscape_group, std::uint32_t side = kTerrainSide,
                                 bool media = true, bool dry = true) {
    write_scene_uniforms(pipelines, queue, scene);
    OffscreenTextures target = create_offscreen_textures(device, side, side, pipelines.formats.color,
                                                         pipelines.formats.color, gpu::TextureUsage::None,
                                                         gpu::TextureUsage::None, "Offscreen");
    gpu::Buffer staging = create_readback_buffer(device, target, "Staging Buffer");
    gpu::CommandEncoder encoder = device.create_command_encoder("Terrain Frame");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Terrain Pass",
         {gpu::RenderPassColorAttachment{target.color_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}},
         gpu::RenderPassDepthStencilAttachment{target.depth_view}});
    if (media) draw_terrain_media(pipelines, pass, grid, landscape_group);
    if (dry) draw_terrain_dry(pipelines, pass, grid, landscape_group);
    draw_occluders(pipelines, pass, grid);
    pass.end();
    std::vector<std::uint8_t> out;
    const auto done = read_back_texture(target, device, queue, std::move(encoder), staging, out);
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message());
    return out;
  }

  // The texel coordinates under pixel (px, py) of the top-down view, and the world point.
  static V2 texel_coords(std::uint32_t px, std::uint32_t py, std::uint32_t texels = kTexels) {
    const float x = 16.0f * ((static_cast<float>(px) + 0.5f) / 20.0f - 1.0f);
    const float z = -16.0f * (1.0f - (static_cast<float>(py) + 0.5f) / 20.0f);
    return {(16.0f - x) / 32.0f * static_cast<float>(texels), (z + 16.0f) / 32.0f * static_cast<float>(texels)};
  }
  static V3 world_at(std::uint32_t px, std::uint32_t py) {
    return {16.0f * ((static_cast<float>(px) + 0.5f) / 20.0f - 1.0f), 0.0f,
            -16.0f * (1.0f - (static_cast<float>(py) + 0.5f) / 20.0f)};
  }

  // The landscape colour each sampling mode gives at a pixel; the software look may land on
  // either side of a texel or sub-texel edge, so it gives the candidates around its point.
  std::vector<V3> landscape_candidates(std::uint32_t mode, std::uint32_t px, std::uint32_t py) const {
    const V2 t = texel_coords(px, py);
    const float rate = static_cast<float>(kTexels) / kTerrainSide;  // texels per pixel
    switch (mode) {
      case 0: return {bilinear(picture, t)};
      case 1: {
        const float fx = static_cast<float>(px) + 0.5f;
        const float k = std::floor(fx / 2.0f) * 2.0f - fx;
        const V2 at{t[0] - rate * k, t[1] - rate * 0.5f};
        std::vector<V3> out;
        for (float ex : {-1e-3f, 0.0f, 1e-3f}) {
          for (float ey : {-1e-3f, 0.0f, 1e-3f}) out.push_back(software(picture, {at[0] + ex, at[1] + ey}));
        }
        return out;
      }
      case 2: return {bicubic(picture, t)};
      default: return {bilinear(picture, sharp_coord(t, {rate, rate}))};
    }
  }

  // Compares a frame with the formulas; `tolerance` in 8-bit steps.
  void expect_frame(const std::vector<std::uint8_t>& rgba, const SceneUniforms& scene, std::uint32_t mode, int tolerance,
                    const std::string& what) {
    ASSERT_EQ(rgba.size(), std::size_t{kTerrainSide} * kTerrainSide * 4);
    int bad = 0;
    for (std::uint32_t py = 0; py < kTerrainSide; ++py) {
      for (std::uint32_t px = 0; px < kTerrainSide; ++px) {
        const std::uint8_t* got = &rgba[(std::size_t{py} * kTerrainSide + px) * 4];
        bool matched = false;
        std::array<int, 3> want{};
        for (const V3& colour : landscape_candidates(mode, px, py)) {
          const V3 lit = light_terrain(scene, colour, world_at(px, py));
          const V3 fogged = apply_scene_fog(scene, lit, 0.5f, 1.0f, world_at(px, py));
          bool all = true;
          for (int k = 0; k < 3; ++k) {
            want[k] = to_byte(encode_srgb(srgb_to_linear(fogged[k])));
            all = all && std::abs(got[k] - want[k]) <= tolerance;
          }
          matched = matched || all;
        }
        if (!matched && ++bad <= 5) {
          ADD_FAILURE() << what << ": pixel " << px << "," << py << " is " << int(got[0]) << "," << int(got[1]) << ","
                        << int(got[2]) << ", want " << want[0] << "," << want[1] << "," << want[2];
        }
        EXPECT_EQ(got[3], 255);
      }
    }
    EXPECT_EQ(bad, 0) << what;
  }

  SceneUniforms top_down_scene(float sampling) const {
    SceneUniforms s = initial_scene_uniforms();
    s.view_proj = terrain_top_down();
    s.camera_pos = {0.0f, 30.0f, 0.0f, 1.0f};
    s.render_params = {sampling, 0.0f, float(kTerrainSide), float(kTerrainSide)};
    return s;
  }

  Picture picture;
};

const std::vector<PointLight> kLights{
    {{3.0f, 2.0f, -2.0f, 10.0f}, {1.0f, 0.9f, 0.7f, 2.0f}},
    {{-6.0f, 1.0f, 5.0f, 6.0f}, {0.3f, 0.5f, 1.0f, 1.0f}},
    {{9.0f, 1.0f, 9.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 5.0f}},  // radius 0: no light
};

TEST_F(TerrainRenderTest, UnlitLinearSamplingIsExactAtTexelCentres) {
  const TerrainGrid grid = build_terrain_grid(device, decoded_mesh(MeshTagBuilder(1, 1)), 1.0f, {}, nullptr);
  for (auto format : {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Rgba8UnormSrgb}) {
    TerrainPipelines pipelines = make_pipelines(format);
    const gpu::BindGroup group = landscape(pipelines);
    const auto rgba = draw(pipelines, grid, top_down_scene(0.0f), &group);
    ASSERT_EQ(rgba.size(), std::size_t{kTerrainSide} * kTerrainSide * 4);
    for (std::uint32_t j = 0; j < kTexels; ++j) {
      for (std::uint32_t i = 0; i < kTexels; ++i) {
        const std::uint32_t px = 37 - 5 * i, py = 5 * j + 2;  // column 0 of the landscape lies at +x
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(rgba[(std::size_t{py} * kTerrainSide + px) * 4 + k], picture.rgba[(std::size_t{j} * kTexels + i) * 4 + k])
              << gpu::format_name(format) << " texel " << i << "," << j << " channel " << k;
        }
      }
    }
  }
}

TEST_F(TerrainRenderTest, EverySamplingAndLightModeFollowsItsFormulas) {
  const TerrainGrid grid = build_terrain_grid(device, decoded_mesh(MeshTagBuilder(1, 1)), 1.0f, {}, nullptr);
  TerrainPipelines pipelines = make_pipelines(gpu::TextureFormat::Rgba8Unorm);
  const gpu::BindGroup group = landscape(pipelines);
  const char* sampling[] = {"linear", "software", "bicubic", "sharp"};
  for (std::uint32_t mode = 0; mode < 4; ++mode) {
    const SceneUniforms unlit = top_down_scene(static_cast<float>(mode));
    const SceneUniforms lit = scene_uniforms_with_map_lights(unlit, {0.6f, 0.55f, 0.5f}, true, kLights);
    const SceneUniforms bounce = scene_uniforms_add_lights(unlit, kLights);
    ASSERT_EQ(bounce.light_params[1], 1u);
    const int tolerance = mode == 1 ? 1 : 2;
    expect_frame(draw(pipelines, grid, unlit, &group), unlit, mode, tolerance, std::string(sampling[mode]) + " unlit");
    expect_frame(draw(pipelines, grid, lit, &group), lit, mode, tolerance, std::string(sampling[mode]) + " lit");
    expect_frame(draw(pipelines, grid, bounce, &group), bounce, mode, tolerance, std::string(sampling[mode]) + " bounce");
  }
  SceneUniforms fogged = scene_uniforms_with_fog(top_down_scene(0.0f), {0.5f, 0.6f, 0.7f, 1.2f}, {}, {}, {});
  fogged = scene_uniforms_with_map_lights(fogged, {0.9f, 0.9f, 0.9f}, true, kLights);
  expect_frame(draw(pipelines, grid, fogged, &group), fogged, 0, 2, "linear lit fogged");
}

TEST_F(TerrainRenderTest, FiltersFadeOutBetweenOneAndRootTwoTexelsPerPixel) {
  const TerrainGrid grid = build_terrain_grid(device, decoded_mesh(MeshTagBuilder(1, 1)), 1.0f, {}, nullptr);
  TerrainPipelines pipelines = make_pipelines(gpu::TextureFormat::Rgba8Unorm);

  // Minified (two texels a pixel): bicubic and sharp give the linear sample exactly.
  const gpu::BindGroup minified = landscape(pipelines, checker_landscape(80));
  const auto linear = draw(pipelines, grid, top_down_scene(0.0f), &minified);
  EXPECT_EQ(draw(pipelines, grid, top_down_scene(2.0f), &minified), linear);
  EXPECT_EQ(draw(pipelines, grid, top_down_scene(3.0f), &minified), linear);

  // At 1.2 texels a pixel the bicubic result is mixed 48 % of the way towards the linear one.
  const Picture dense = checker_landscape(48);
  const gpu::BindGroup group = landscape(pipelines, dense);
  const auto rgba = draw(pipelines, grid, top_down_scene(2.0f), &group);
  const float towards_linear = (1.2f - 1.0f) / (1.41421356f - 1.0f);
  int bad = 0, differs = 0;
  for (std::uint32_t py = 0; py < kTerrainSide; ++py) {
    for (std::uint32_t px = 0; px < kTerrainSide; ++px) {
      const V2 t = texel_coords(px, py, 48);
      const V3 cubic = bicubic(dense, t), plain = bilinear(dense, t);
      for (int k = 0; k < 3; ++k) {
        const int want = to_byte(encode_srgb(srgb_to_linear(mix(cubic[k], plain[k], towards_linear))));
        if (std::abs(rgba[(std::size_t{py} * kTerrainSide + px) * 4 + k] - want) > 2 && ++bad <= 5) {
          ADD_FAILURE() << "pixel " << px << "," << py << " channel " << k;
        }
        if (to_byte(cubic[k]) != to_byte(plain[k])) ++differs;
      }
    }
  }
  EXPECT_GT(differs, 100);  // the two filters disagree enough for the mix to show
}

TEST_F(TerrainRenderTest, WithoutALandscapeTheTerrainIsWhite) {
  const TerrainGrid grid = build_terrain_grid(device, decoded_mesh(MeshTagBuilder(1, 1)), 1.0f, {}, nullptr);
  TerrainPipelines pipelines = make_pipelines(gpu::TextureFormat::Bgra8Unorm);
  for (std::uint32_t mode : {0u, 1u, 2u, 3u}) {
    const auto pixels = draw(pipelines, grid, top_down_scene(static_cast<float>(mode)), nullptr);
    ASSERT_EQ(pixels.size(), std::size_t{kTerrainSide} * kTerrainSide * 4);
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(pixels.size(), 255)) << mode;
  }
}

TEST_F(TerrainRenderTest, MediaAndDryPartsDrawTheirOwnCells) {
  MeshTagBuilder builder(1, 1);
  for (std::size_t y = 6; y < 10; ++y) {
    for (std::size_t x = 4; x < 9; ++x) builder.cell(x, y, {0, 0, kCellLeftMedia | kCellRightMedia, 0, 0, 0xFFFF});
  }
  const TerrainGrid grid = build_terrain_grid(device, decoded_mesh(builder), 1.0f, {}, nullptr);
  ASSERT_EQ(grid.media_index_count, 5u * 4 * 2 * 3);
  TerrainPipelines pipelines = make_pipelines(gpu::TextureFormat::Rgba8Unorm);
  constexpr std::uint32_t side = 128;  // four pixels a cell, none centred on a cell edge
  for (bool media : {true, false}) {
    const auto rgba = draw(pipelines, grid, top_down_scene(0.0f), nullptr, side, media, !media);
    ASSERT_EQ(rgba.size(), std::size_t{side} * side * 4);
    for (std::uint32_t py = 0; py < side; ++py) {
      for (std::uint32_t px = 0; px < side; ++px) {
        const float x = 32.0f * (static_cast<float>(px) + 0.5f) / side - 16.0f;
        const float z = 32.0f * (static_cast<float>(py) + 0.5f) / side - 16.0f;
        const int column = static_cast<int>(std::floor(16.0f - x)), row = static_cast<int>(std::floor(z + 16.0f));
        const bool pond = column >= 4 && column < 9 && row >= 6 && row < 10;
        const int want = pond == media ? 255 : 0;
        ASSERT_EQ(rgba[(std::size_t{py} * side + px) * 4], want) << media << " pixel " << px << "," << py;
      }
    }
  }
  // A grid without media triangles draws nothing in its media part.
  const TerrainGrid dry = build_terrain_grid(device, decoded_mesh(MeshTagBuilder(1, 1)), 1.0f, {}, nullptr);
  const auto nothing = draw(pipelines, dry, top_down_scene(0.0f), nullptr, 16, true, false);
  for (std::size_t i = 0; i < nothing.size(); i += 4) EXPECT_EQ(nothing[i], 0);
}

TEST_F(TerrainRenderTest, DetailLayersBrightenAndDarkenTheLandscape) {
  const tag::Mesh mesh = decoded_mesh(MeshTagBuilder(1, 1));
  TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, {}, nullptr);
  TerrainPipelines pipelines = make_pipelines(gpu::TextureFormat::Rgba8Unorm);
  const gpu::BindGroup group = landscape(pipelines);
  ensure_detail_pipeline(pipelines, device);
  const DetailPipeline* detail = pipelines.family->detail_slot.get();
  ASSERT_NE(detail, nullptr);

  gpu::Texture layers = device.create_texture({"Detail Layers", {1, 1, 3}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                               gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
  const std::vector<std::uint8_t> texels{191, 191, 191, 255, 64, 64, 64, 255, 255, 0, 0, 255};
  queue.write_texture({layers}, texels, {0, 4, 1}, {1, 1, 3});
  gpu::TextureViewDescriptor array_view;
  array_view.dimension = gpu::TextureViewDimension::D2Array;
  gpu::SamplerDescriptor linear;
  linear.mag_filter = gpu::FilterMode::Linear;
  linear.min_filter = gpu::FilterMode::Linear;
  pipelines.detail_textures = device.create_bind_group(
      {"Detail Texture Bind Group", detail->texture_layout, {{0, layers.create_view(array_view)}, {1, device.create_sampler(linear)}}});

  // Without detail vertices the plain pipeline draws and group 2 stays unbound.
  const SceneUniforms scene = top_down_scene(0.0f);
  expect_frame(draw(pipelines, grid, scene, &group), scene, 0, 2, "detail textures, no detail vertices");

  // Layer 0 at full weight, layer 1 at half weight, layer 2 (red) at none.
  DetailVertex v;
  v.layers = 0 | (1u << 8) | (2u << 16);
  v.weights = {255, 128, 0, 0};
  grid.detail_vertices.assign(grid.vertices.size(), v);
  std::vector<std::uint8_t> bytes(grid.detail_vertices.size() * sizeof(DetailVertex));
  std::memcpy(bytes.data(), grid.detail_vertices.data(), bytes.size());
  grid.detail_vertex_buffer = device.create_buffer_init({"Terrain Detail Buffer", 0, gpu::BufferUsage::Vertex}, bytes);
  const auto rgba = draw(pipelines, grid, scene, &group);
  const float factor = 1.0f + (2.0f * 191.0f / 255.0f - 1.0f) + (2.0f * 64.0f / 255.0f - 1.0f) * (128.0f / 255.0f);
  int bad = 0;
  for (std::uint32_t py = 0; py < kTerrainSide; ++py) {
    for (std::uint32_t px = 0; px < kTerrainSide; ++px) {
      const V3 colour = bilinear(picture, texel_coords(px, py));
      for (int k = 0; k < 3; ++k) {
        const int want = to_byte(encode_srgb(srgb_to_linear(colour[k] * factor)));
        if (std::abs(rgba[(std::size_t{py} * kTerrainSide + px) * 4 + k] - want) > 2 && ++bad <= 5) {
          ADD_FAILURE() << "pixel " << px << "," << py << " channel " << k;
        }
      }
    }
  }
}

TEST_F(TerrainRenderTest, OccluderDepthLiesJustBehindTheFarthestDepthPoint) {
  MeshTagBuilder builder(1, 1);
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x < 32; ++x) {
      const double h = 300.0 * std::sin(0.3 * double(x)) * std::cos(0.2 * double(y));
      builder.heights(x, y, static_cast<std::int16_t>(h));
    }
  }
  TerrainGrid grid = build_terrain_grid(device, decoded_mesh(builder), 1.0f, {}, nullptr);
  TerrainPipelines pipelines = make_pipelines(gpu::TextureFormat::Rgba8Unorm);
  const V3 eye{0.0f, 9.0f, 8.0f};
  SceneUniforms scene = initial_scene_uniforms();
  scene.view_proj = perspective_view(eye, {0.0f, 0.0f, 0.0f});
  scene.camera_pos = {eye[0], eye[1], eye[2], 1.0f};
  write_scene_uniforms(pipelines, queue, scene);

  constexpr std::uint32_t side = 64;
  gpu::Texture depth = device.create_texture({"Occluder Depth", {side, side, 1}, 1, 1, gpu::TextureFormat::Depth32Float,
                                              gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  gpu::Texture color = target(side, side);
  const auto occluder_depths = [&] {
    gpu::CommandEncoder encoder = device.create_command_encoder("Occluders");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Occluder Pass", {gpu::RenderPassColorAttachment{color.create_view()}},
         gpu::RenderPassDepthStencilAttachment{depth.create_view()}});
    draw_occluders(pipelines, pass, grid);
    pass.end();
    queue.submit(encoder.finish());
    auto bytes = gpu::read_texture(device, {depth, 0, {}, gpu::TextureAspect::DepthOnly}, {side, side, 1});
    std::vector<float> out(std::size_t{side} * side, -1.0f);
    if (bytes && bytes->size() == out.size() * 4) std::memcpy(out.data(), bytes->data(), bytes->size());
    return out;
  };

  // The depth each pixel should hold: the nearest front-facing occluder triangle over its centre,
  // with NDC depth linear in screen space; pixels near a triangle's edge are left out.
  const auto expected = [&](bool buckets) {
    const float eye_z = transform(scene.view_proj, eye)[2];
    std::vector<float> want(std::size_t{side} * side, 1.0f);
    std::vector<bool> skip(want.size(), false);
    for (std::uint32_t t = 0; t < grid.dry_index_count / 3; ++t) {
      std::array<V3, 3> corner{};
      float far = -1e30f;
      for (int k = 0; k < 3; ++k) {
        corner[k] = grid.vertices[grid.dry_indices[3 * t + k]].position;
        far = std::max(far, transform(scene.view_proj, corner[k])[3]);
      }
      const float d = buckets ? std::min(std::floor(std::max(far, 0.0f)), 45.0f) + 1.0f : far + 0.25f;
      std::array<V3, 3> screen{};
      for (int k = 0; k < 3; ++k) {
        const V4 c = transform(scene.view_proj, corner[k]);
        const float s = d / c[3];
        const V4 out{c[0] * s, c[1] * s, c[2] * s + eye_z * (1.0f - s), d};
        screen[k] = {(out[0] / out[3] + 1.0f) * 0.5f * side, (1.0f - out[1] / out[3]) * 0.5f * side, out[2] / out[3]};
      }
      const float area = (screen[1][0] - screen[0][0]) * (screen[2][1] - screen[0][1]) -
                         (screen[2][0] - screen[0][0]) * (screen[1][1] - screen[0][1]);
      // Counter-clockwise with y up is front-facing: clockwise on the y-down screen. Back faces are culled.
      if (area > -1e-6f) continue;
      for (std::uint32_t py = 0; py < side; ++py) {
        for (std::uint32_t px = 0; px < side; ++px) {
          const float x = float(px) + 0.5f, y = float(py) + 0.5f;
          std::array<float, 3> l{};
          float nearest_edge = 1e30f;  // pixels from the centre to the closest edge, signed
          for (int k = 0; k < 3; ++k) {
            const V3& a = screen[(k + 1) % 3];
            const V3& b = screen[(k + 2) % 3];
            l[k] = ((b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1])) / area;
            nearest_edge = std::min(nearest_edge, l[k] * -area / std::hypot(b[0] - a[0], b[1] - a[1]));
          }
          const std::size_t i = std::size_t{py} * side + px;
          // The rasteriser snaps corners to a sub-pixel grid: centres this close to an edge may go either way.
          if (std::abs(nearest_edge) < 0.1f) skip[i] = true;
          if (nearest_edge <= 0.0f) continue;
          const float z = l[0] * screen[0][2] + l[1] * screen[1][2] + l[2] * screen[2][2];
          if (z < 0.0f || z > 1.0f) continue;  // clipped
          want[i] = std::min(want[i], z);
        }
      }
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (skip[i]) want[i] = std::nanf("");
    }
    return want;
  };
  const auto compare = [&](const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    int checked = 0, bad = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (std::isnan(want[i])) continue;
      ++checked;
      if (std::abs(got[i] - want[i]) > 1e-5f && ++bad <= 5) {
        ADD_FAILURE() << what << ": pixel " << i % side << "," << i / side << " depth " << got[i] << ", want " << want[i];
      }
    }
    EXPECT_GT(checked, int(side * side / 2)) << what;
    EXPECT_EQ(bad, 0) << what;
  };

  compare(occluder_depths(), expected(false), "sprite occluders");
  // Marked for buckets before the bucket pipeline exists: still the sprite occluder pipeline.
  grid.bucket_occluders = true;
  compare(occluder_depths(), expected(false), "bucket grid, no bucket pipeline");
  ensure_kel_bucket_occluder_pipeline(pipelines, device);
  compare(occluder_depths(), expected(true), "bucket occluders");
}

TEST_F(TerrainRenderTest, PipelinesWithoutADepthFormatDrawWithoutDepth) {
  const TerrainGrid grid = build_terrain_grid(device, decoded_mesh(MeshTagBuilder(1, 1)), 1.0f, {}, nullptr);
  TerrainPipelines pipelines = create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  write_scene_uniforms(pipelines, queue, top_down_scene(0.0f));
  gpu::Texture color = target(16, 16);
  gpu::CommandEncoder encoder = device.create_command_encoder("No Depth");
  gpu::RenderPassEncoder pass =
      encoder.begin_render_pass({"No Depth Pass", {gpu::RenderPassColorAttachment{color.create_view()}}, {}});
  draw_terrain_dry(pipelines, pass, grid, nullptr);
  draw_occluders(pipelines, pass, grid);
  pass.end();
  queue.submit(encoder.finish());
  EXPECT_EQ(at(pixels(color), 16, 8, 8), (std::array<int, 4>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace tamarack::render::testing
