// The model shader on lavapipe: a lit cube in each light mode against the shading written in
// C++, the shade bytes, the light cap, the alpha test in every pipeline, and depth keys.

#include "model_fixture.hpp"

#include "tamarack/render/reflection_edge.hpp"

namespace tamarack::render::testing {
namespace {

class ModelRenderTest : public ModelTest {};

TEST_F(ModelRenderTest, PipelinesFollowTheirTargets) {
  const ModelPipelines p = create_model_pipelines_for_target(device, queue, kFormats);
  const ModelPipelineFamily& f = *p.family;
  EXPECT_EQ(f.blend_format, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(f.render.label(), "Model Render Pipeline");
  EXPECT_EQ(f.keyed_translucent.label(), "Model Keyed Translucent Render Pipeline");
  EXPECT_EQ(f.soft_reflection.label(), "Model Soft Reflection Pipeline");
  for (const gpu::RenderPipeline* pipeline : {&f.render, &f.translucent, &f.keyed_translucent, &f.depth_only,
                                              &f.category2, &f.reflection, &f.soft_reflection}) {
    EXPECT_TRUE(pipeline->is_valid()) << pipeline->label();
  }
  EXPECT_EQ(p.default_uniform_bind_group.label(), "Default Model Uniform Bind Group");
  EXPECT_EQ(f.default_texture_bind_group.label(), "Model Default Texture Bind Group");

  // Without depth every variant still builds.
  const ModelPipelines flat = create_model_pipelines(device, queue, {gpu::TextureFormat::Rgba16Float, std::nullopt},
                                                     gpu::TextureFormat::Rgba16Float);
  EXPECT_TRUE(flat.family->keyed_translucent.is_valid());
  EXPECT_TRUE(flat.family->depth_only.is_valid());

  // Shared sets keep the pipelines and get their own uniforms and caches.
  const ModelPipelines shared = share_model_pipelines(p, device);
  EXPECT_EQ(shared.family, p.family);
  EXPECT_NE(shared.default_uniform_bind_group.id(), p.default_uniform_bind_group.id());
  EXPECT_NE(shared.opaque_bundle.get(), p.opaque_bundle.get());
  EXPECT_FALSE(shared.opaque_bundle->bundle.has_value());

  EXPECT_TRUE(scene_encode_srgb_constants(gpu::TextureFormat::Rgba8UnormSrgb).empty());
  const auto constants = scene_encode_srgb_constants(gpu::TextureFormat::Rgba16Float);
  ASSERT_EQ(constants.size(), 1u);
  EXPECT_EQ(constants[0].name, "SCENE_ENCODE_SRGB");
  EXPECT_EQ(constants[0].value, 1.0);
}

// Three faces of the cube seen along a diagonal, orthographically.
struct CubeView {
  view::Mat4 view_proj;
  view::Mat4 inverse;
  view::Vec3 eye;
};

CubeView cube_view() {
  const view::Vec3 eye{6, 7.5f, 4.5f};
  const view::Mat4 v = view::look_at(eye, {0, 0, 0}, {0, 1, 0});
  CubeView c;
  c.view_proj = view::multiply(orthographic(2.2f, 0.5f, 30.0f), v);
  c.inverse = *view::invert_matrix(c.view_proj);
  c.eye = eye;
  return c;
}

view::Vec3 unproject(const view::Mat4& inverse, float ndc_x, float ndc_y, float z) {
  const view::Vec4 p = view::transform(inverse, {ndc_x, ndc_y, z, 1.0f});
  return {p.x / p.w, p.y / p.w, p.z / p.w};
}

TEST_F(ModelRenderTest, LitCubeMatchesTheShadingInEachLightMode) {
  constexpr std::uint32_t kSide = 64;
  const ModelPipelines pipelines = create_model_pipelines_for_target(device, queue, kFormats);
  GpuModel cube = upload_model(device, "Cube", cube_geometry(), {});
  cube.default_texture = std::make_shared<const SurfaceTexture>(
      upload_model_surface_texture(pipelines, device, queue, RgbaImage{1, 1, {100, 80, 60, 255}}));
  const std::array<std::uint8_t, 7> shade{200, 30, 20, 10, 40, 50, 60};
  const ModelUniformBinding binding = create_model_shaded_uniforms(pipelines, device, to_array(view::identity_matrix()),
                                                                   shade, 1.0f);
  ModelUniforms u;
  u.model_matrix = to_array(view::identity_matrix());
  u.tint = {1, 1, 1, 1};
  u.shade_kpqr = {200 / 255.0f, 30 / 255.0f, 20 / 255.0f, 10 / 255.0f};
  u.shade_xyz = {40 / 255.0f, 50 / 255.0f, 60 / 255.0f, 0};

  const CubeView camera = cube_view();
  SceneUniforms base = initial_scene_uniforms();
  base.view_proj = to_array(camera.view_proj);
  base.camera_pos = {camera.eye.x, camera.eye.y, camera.eye.z, 1};
  const std::vector<PointLight> lights{{{2.5f, 2.0f, 0.5f, 6.0f}, {1.0f, 0.8f, 0.6f, 1.5f}},
                                       {{0.2f, 0.5f, 2.8f, 4.0f}, {0.3f, 0.6f, 1.0f, 2.0f}}};
  const struct {
    const char* name;
    SceneUniforms scene;
  } modes[] = {
      {"unlit", base},
      {"lit", scene_uniforms_with_map_lights(base, {0.6f, 0.7f, 0.8f}, true, lights)},
      {"bounce", scene_uniforms_add_lights(base, lights)},
  };
  const ModelDraw draw{&binding.bind_group, &cube};
  for (const auto& mode : modes) {
    use_scene(mode.scene);
    const RenderedFrame frame = render(kSide, kSide, kFormats.color, [&](gpu::RenderPassEncoder& pass) {
      draw_opaque_models(pipelines, &device, pass, terrain.scene_bind_group, std::span(&draw, 1));
    });
    int probes = 0;
    for (const V3 n : {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}}) {
      for (float a : {-0.6f, 0.0f, 0.6f}) {
        for (float b : {-0.6f, 0.0f, 0.6f}) {
          // A point on the face, its pixel, and the face point under that pixel's centre.
          const view::Vec3 on_face = n[0] != 0 ? view::Vec3{1, a, b} : n[1] != 0 ? view::Vec3{a, 1, b} : view::Vec3{a, b, 1};
          const view::Vec4 clip = view::transform(camera.view_proj, {on_face.x, on_face.y, on_face.z, 1});
          const auto px = static_cast<std::uint32_t>((clip.x / clip.w + 1) / 2 * kSide);
          const auto py = static_cast<std::uint32_t>((1 - clip.y / clip.w) / 2 * kSide);
          const float nx = 2 * (static_cast<float>(px) + 0.5f) / kSide - 1;
          const float ny = 1 - 2 * (static_cast<float>(py) + 0.5f) / kSide;
          const view::Vec3 p0 = unproject(camera.inverse, nx, ny, 0);
          const view::Vec3 p1 = unproject(camera.inverse, nx, ny, 1);
          const view::Vec3 ray = p1 - p0;
          const float t = (1 - (n[0] * p0.x + n[1] * p0.y + n[2] * p0.z)) / (n[0] * ray.x + n[1] * ray.y + n[2] * ray.z);
          const view::Vec3 world = p0 + ray * t;
          const V4 want = shade_model_reference(mode.scene, u, {100 / 255.0f, 80 / 255.0f, 60 / 255.0f, 1}, 1.0f,
                                               {world.x, world.y, world.z}, n);
          const std::array<int, 4> got = frame.at(px, py);
          for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k], std::lround(want[k] * 255.0f), 2)
                << mode.name << " face " << n[0] << n[1] << n[2] << " pixel " << px << "," << py << " channel " << k;
          }
          ++probes;
        }
      }
    }
    EXPECT_EQ(probes, 27);
    if (std::string_view(mode.name) == "unlit") {
      // c·k + (p, q, r) + l·(x, y, z) with c = (100, 80, 60)/255: no face saturates.
      EXPECT_TRUE(near(frame.at(kSide / 2, kSide / 4), {124, 102, 81, 255}, 2));
    }
  }
}

TEST_F(ModelRenderTest, ShadeBytesMixTheAlbedoTheAlphaAndTheLuma) {
  const ModelPipelines pipelines = create_model_pipelines_for_target(device, queue, kFormats);
  // A triangle facing up under a camera looking down, with a coloured texel; its vertex alpha
  // rewritten to 127/255 (a translucency word would take it out of the opaque list).
  GpuModel model = upload_model(device, "Flat", triangle_geometry({view::Vec3{-3, 0, -3}, {3, 0, -3}, {-3, 0, 3}}), {});
  std::vector<ModelVertex> vertices = model.vertices;
  for (ModelVertex& v : vertices) v.alpha = 127.0f / 255.0f;
  write_model_vertices(model, queue, 0, vertices);
  model.default_texture = std::make_shared<const SurfaceTexture>(
      upload_model_surface_texture(pipelines, device, queue, RgbaImage{1, 1, {204, 102, 51, 255}}));
  SceneUniforms scene = initial_scene_uniforms();
  scene.view_proj = {0.25f, 0, 0, 0, 0, 0, -0.01f, 0, 0, -0.25f, 0, 0, 0, 0, 0.5f, 1};
  use_scene(scene);
  const struct {
    std::array<std::uint8_t, 7> shade;
    float alpha;
  } cases[] = {
      {{255, 0, 0, 0, 0, 0, 0}, 1.0f},      // s = c
      {{0, 255, 0, 0, 0, 0, 0}, 1.0f},      // red-only, the vertex alpha
      {{100, 10, 200, 30, 80, 0, 255}, 0.3f},  // tint alpha below the vertex alpha
  };
  for (const auto& c : cases) {
    const ModelUniformBinding binding =
        create_model_shaded_uniforms(pipelines, device, to_array(view::identity_matrix()), c.shade, c.alpha);
    const ModelDraw draw{&binding.bind_group, &model};
    const RenderedFrame frame = render(16, 16, kFormats.color, [&](gpu::RenderPassEncoder& pass) {
      draw_opaque_models(pipelines, nullptr, pass, terrain.scene_bind_group, std::span(&draw, 1));
    });
    ModelUniforms u;
    u.tint = {1, 1, 1, c.alpha};
    u.shade_kpqr = {c.shade[0] / 255.0f, c.shade[1] / 255.0f, c.shade[2] / 255.0f, c.shade[3] / 255.0f};
    u.shade_xyz = {c.shade[4] / 255.0f, c.shade[5] / 255.0f, c.shade[6] / 255.0f, 0};
    const V4 want = shade_model_reference(scene, u, {0.8f, 0.4f, 0.2f, 1}, 127.0f / 255.0f, {0, 0, 0}, {0, 1, 0});
    const std::array<int, 4> got = frame.at(4, 4);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], std::lround(want[k] * 255.0f), 2) << k;
    EXPECT_NEAR(got[3], std::lround(want[3] * 255.0f), 1);
  }
  // The second case by hand: red 127/255, green and blue 0.
  EXPECT_EQ(std::lround(shade_model_reference(scene, {{}, {1, 1, 1, 1}, {0, 1, 0, 0}, {}}, {0.8f, 0.4f, 0.2f, 1},
                                              127.0f / 255.0f, {}, {0, 1, 0})[0] * 255.0f),
            127);
}

TEST_F(ModelRenderTest, OnlySixteenLightsCount) {
  const ModelPipelines pipelines = create_model_pipelines_for_target(device, queue, kFormats);
  const GpuModel model = upload_model(device, "Flat", triangle_geometry({view::Vec3{-3, 0, -3}, {3, 0, -3}, {-3, 0, 3}}), {});
  const ModelUniformBinding binding = create_model_instance_uniforms(pipelines, device, to_array(view::identity_matrix()),
                                                                     {0.5f, 0.5f, 0.5f, 1});
  std::vector<PointLight> lights(20);  // 16 that reach nothing, then four bright red ones
  for (std::size_t i = 16; i < 20; ++i) lights[i] = {{0, 1, 0, 10}, {1, 0, 0, 5}};
  SceneUniforms scene = scene_uniforms_with_map_lights(initial_scene_uniforms(), {1, 1, 1}, true, lights);
  scene.light_params[0] = 20;  // the shader caps the count itself
  scene.view_proj = {0.25f, 0, 0, 0, 0, 0, -0.01f, 0, 0, -0.25f, 0, 0, 0, 0, 0.5f, 1};
  use_scene(scene);
  const ModelDraw draw{&binding.bind_group, &model};
  const RenderedFrame frame = render(16, 16, kFormats.color, [&](gpu::RenderPassEncoder& pass) {
    draw_opaque_models(pipelines, nullptr, pass, terrain.scene_bind_group, std::span(&draw, 1));
  });
  EXPECT_TRUE(near(frame.at(4, 4), {128, 128, 128, 255}, 1));
}

TEST_F(ModelRenderTest, TexelsUnderHalfCoverageAreCutInEveryPipeline) {
  const ModelPipelines pipelines = create_model_pipelines_for_target(device, queue, kFormats);
  SceneUniforms scene = initial_scene_uniforms();
  scene.view_proj = {0.25f, 0, 0, 0, 0, 0, -0.01f, 0, 0, -0.25f, 0, 0, 0, 0, 0.5f, 1};
  use_scene(scene);
  // Left half: a texel of alpha 125/255 (below 0.5); right half: 128/255.
  const auto half = [&](float x0, float x1, std::uint8_t alpha) {
    GpuModel m = upload_model(device, "Half", triangle_geometry({view::Vec3{x0, 1, -4}, {x1, 1, -4}, {x0, 1, 4}}), {});
    m.default_texture = std::make_shared<const SurfaceTexture>(
        upload_model_surface_texture(pipelines, device, queue, RgbaImage{1, 1, {255, 255, 255, alpha}}));
    return m;
  };
  const GpuModel cut = half(-4, 0, 125);
  const GpuModel kept = half(0, 4, 128);
  const std::array<ModelDraw, 2> draws{ModelDraw{nullptr, &cut}, ModelDraw{nullptr, &kept}};
  // Pixels (2, 4) lie on the cut triangle, (9, 4) on the kept one.
  const auto check = [&](const RenderedFrame& f, bool colour, const char* what) {
    EXPECT_EQ(f.depth_at(2, 4), 1.0f) << what << ": the cut texel wrote depth";
    if (colour) {
      EXPECT_TRUE(near(f.at(2, 4), {0, 0, 0, 255}, 0)) << what;
      EXPECT_GT(f.at(9, 4)[0], 100) << what;
    }
  };
  const RenderedFrame opaque = render(16, 16, kFormats.color, [&](gpu::RenderPassEncoder& pass) {
    draw_opaque_models(pipelines, &device, pass, terrain.scene_bind_group, draws);
  });
  check(opaque, true, "render");
  EXPECT_LT(opaque.depth_at(9, 4), 1.0f);
  const RenderedFrame depth_only = render(16, 16, kFormats.color, [&](gpu::RenderPassEncoder& pass) {
    draw_depth_only_models(pipelines, &device, pass, terrain.scene_bind_group, draws);
  });
  check(depth_only, false, "depth-only");
  EXPECT_LT(depth_only.depth_at(9, 4), 1.0f);
  EXPECT_TRUE(near(depth_only.at(9, 4), {0, 0, 0, 255}, 0));  // no colour written

  // The sorted and reflected pipelines: the same two triangles as sorted lists.
  std::vector<view::TranslucentTriangle> tris;
  for (const GpuModel* m : {&cut, &kept}) {
    view::TranslucentTriangle t;
    t.indices = {0, 1, 2};
    for (std::size_t k = 0; k < 3; ++k) t.positions[k] = m->vertices[k].position;
    tris.push_back(t);
  }
  const std::vector<view::TranslucentInstance> instances{{std::span(tris).first(1), {}, view::identity_matrix()},
                                                         {std::span(tris).subspan(1), {}, view::identity_matrix()}};
  SortedTriangles sorted = create_translucent_model_index_buffer(device);
  apply_translucent_order(sorted, device, queue,
                          view::order_translucent_triangles(instances, view::identity_matrix(), nullptr));
  const RenderedFrame category2 = render(16, 16, kFormats.color, [&](gpu::RenderPassEncoder& pass) {
    draw_category2_models(pipelines, pass, terrain.scene_bind_group, sorted, draws);
  });
  check(category2, true, "category 2");
  const RenderedFrame translucent = render(16, 16, pipelines.family->blend_format, [&](gpu::RenderPassEncoder& pass) {
    SortedDrawState state;
    draw_translucent_range(pipelines, pass, terrain.scene_bind_group, sorted, draws, 0, 2, state);
  });
  check(translucent, true, "translucent");
  std::vector<ReflectionTriangle> mirrored;
  for (std::uint64_t d = 0; d < 2; ++d) {
    ReflectionTriangle r;
    r.draw = d;
    std::copy_n(draws[d].model->vertices.begin(), 3, r.vertices.begin());
    mirrored.push_back(r);
  }
  ReflectionTriangles reflections = create_model_reflection_vertex_buffer(device);
  build_reflection_vertices(reflections, device, queue, mirrored);
  const RenderedFrame reflected = render(16, 16, pipelines.family->blend_format, [&](gpu::RenderPassEncoder& pass) {
    draw_reflection_range(pipelines, pass, terrain.scene_bind_group, reflections, draws, 0, 2, nullptr);
  });
  check(reflected, true, "reflection");
}

// Looking down −z from the origin, 90° wide: a point at NDC (x, y) and view depth d is (x·d, y·d, −d).
view::Vec3 at_depth(float x, float y, float d) { return {x * d, y * d, -d}; }

TEST_F(ModelRenderTest, DepthKeysMoveTheDepthTestAlongTheViewRay) {
  const ModelPipelines pipelines = create_model_pipelines_for_target(device, queue, kFormats);
  const view::Mat4 projection = perspective(1.5707964f, 1.0f, 1.0f, 100.0f);
  SceneUniforms scene = initial_scene_uniforms();
  scene.view_proj = to_array(projection);
  scene.camera_pos = {0, 0, 0, 1};
  use_scene(scene);
  // Something already drawn everywhere at view depth 40.
  const view::Vec4 plane = view::transform(projection, {0, 0, -40, 1});
  const float plane_depth = plane.z / plane.w;

  // One triangle per quadrant: its depth and its key (none: no key buffer).
  const struct {
    float sx, sy, depth;
    std::optional<float> key;
    bool visible;
  } cases[] = {
      {1, 1, 50, 30.0f, true},     // behind the plane, keyed in front of it
      {-1, 1, 50, 0.0f, false},    // key 0: its own depth
      {-1, -1, 50, 100.0f, false},  // key 100 counts as 45.5
      {1, -1, 10, 0.0f, true},     // in front, its own depth
  };
  std::vector<GpuModel> models;
  models.reserve(6);
  for (const auto& c : cases) {
    models.push_back(upload_model(
        device, "Keyed",
        triangle_geometry({at_depth(0.1f * c.sx, 0.1f * c.sy, c.depth), at_depth(0.9f * c.sx, 0.1f * c.sy, c.depth),
                           at_depth(0.1f * c.sx, 0.9f * c.sy, c.depth)}),
        {}));
    if (c.key) {
      ensure_model_depth_keys(models.back(), device);
      const std::vector<float> keys(3, *c.key);
      write_model_depth_keys(models.back(), queue, keys);
    }
  }
  // And two without keys, in front of the plane and behind it, drawn in the same range.
  models.push_back(upload_model(
      device, "Unkeyed", triangle_geometry({at_depth(-0.05f, -0.05f, 30), at_depth(0.05f, -0.05f, 30), at_depth(0, 0.05f, 30)}), {}));
  ASSERT_EQ(models[0].depth_keys->size(), 12u);
  const GpuModel unkeyed_behind = upload_model(device, "Unkeyed Behind",
      triangle_geometry({at_depth(-0.05f, 0.2f, 60), at_depth(0.05f, 0.2f, 60), at_depth(0, 0.3f, 60)}), {});
  models.push_back(unkeyed_behind);

  std::vector<ModelDraw> draws;
  std::vector<std::vector<view::TranslucentTriangle>> tris(models.size());
  std::vector<view::TranslucentInstance> instances;
  for (std::size_t i = 0; i < models.size(); ++i) {
    draws.push_back({nullptr, &models[i]});
    view::TranslucentTriangle t;
    t.indices = {0, 1, 2};
    for (std::size_t k = 0; k < 3; ++k) t.positions[k] = models[i].vertices[k].position;
    tris[i] = {t};
  }
  for (std::size_t i = 0; i < models.size(); ++i) instances.push_back({tris[i], {}, view::identity_matrix()});
  SortedTriangles sorted = create_translucent_model_index_buffer(device);
  apply_translucent_order(sorted, device, queue, view::order_translucent_triangles(instances, view::identity_matrix(), nullptr));
  const RenderedFrame frame = render(
      32, 32, pipelines.family->blend_format,
      [&](gpu::RenderPassEncoder& pass) {
        SortedDrawState state;
        draw_translucent_range(pipelines, pass, terrain.scene_bind_group, sorted, draws, 0,
                               static_cast<std::uint32_t>(models.size()), state);
      },
      {0, 0, 0, 1}, plane_depth);
  for (const auto& c : cases) {
    // NDC (0.3 sx, 0.3 sy): pixel (16 + 4.8 sx, 16 − 4.8 sy).
    const auto px = static_cast<std::uint32_t>(16.0f + 0.3f * 16.0f * c.sx);
    const auto py = static_cast<std::uint32_t>(16.0f - 0.3f * 16.0f * c.sy);
    EXPECT_EQ(frame.at(px, py)[0] > 200, c.visible) << c.sx << "," << c.sy;
  }
  EXPECT_GT(frame.at(16, 16)[0], 200);   // unkeyed in front of the plane
  EXPECT_EQ(frame.at(16, 12)[0], 0);     // unkeyed behind it
}

}  // namespace
}  // namespace tamarack::render::testing
