// Scene uniforms (builders, layout, uploads on change, bind group) and the terrain pipeline
// family: its objects, clones and lazily made pipelines.

#include "tamarack/render/pipeline.hpp"

#include "gpu_fixture.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace tamarack::render::testing {
namespace {

PointLight light(float n) { return {{n, n + 1, n + 2, 5.0f}, {0.5f, 0.25f, 1.0f, n}}; }

std::vector<PointLight> lights(int count, float first) {
  std::vector<PointLight> out;
  for (int i = 0; i < count; ++i) out.push_back(light(first + static_cast<float>(i)));
  return out;
}

TEST(SceneUniformsLayout, FieldOffsetsAndInitialBlock) {
  EXPECT_EQ(offsetof(SceneUniforms, view_proj), 0u);
  EXPECT_EQ(offsetof(SceneUniforms, camera_pos), 64u);
  EXPECT_EQ(offsetof(SceneUniforms, render_params), 80u);
  EXPECT_EQ(offsetof(SceneUniforms, fog), 96u);
  EXPECT_EQ(offsetof(SceneUniforms, fog_height), 112u);
  EXPECT_EQ(offsetof(SceneUniforms, fog_motion), 128u);
  EXPECT_EQ(offsetof(SceneUniforms, fog_shape), 144u);
  EXPECT_EQ(offsetof(SceneUniforms, ambient_tint), 160u);
  EXPECT_EQ(offsetof(SceneUniforms, light_params), 176u);
  EXPECT_EQ(offsetof(SceneUniforms, lights), 192u);
  EXPECT_EQ(offsetof(PointLightShadowUniforms, proj), 16u);
  EXPECT_EQ(offsetof(PointLightShadowUniforms, lights), 32u);
  EXPECT_EQ(offsetof(PointLightShadowUniforms, light_slots), 224u);
  EXPECT_EQ(offsetof(PointShadowFaceUniforms, light_origin_radius), 64u);
  EXPECT_EQ(offsetof(PointShadowFaceUniforms, params), 80u);

  const SceneUniforms u = initial_scene_uniforms();
  EXPECT_EQ(u.view_proj, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(u.camera_pos, (std::array<float, 4>{0, 30, 30, 1}));
  EXPECT_EQ(u.ambient_tint, (std::array<float, 4>{1, 1, 1, 0}));
  SceneUniforms rest = u;
  rest.view_proj = {};
  rest.camera_pos = {};
  rest.ambient_tint = {};
  EXPECT_EQ(rest, SceneUniforms{});
}

TEST(PointShadowDefaults, EveryReceiverLitBlock) {
  const PointLightShadowUniforms u = default_point_light_shadow_uniforms();
  EXPECT_EQ(u.atlas_info, (std::array<std::uint32_t, 4>{0, 1024, 1536, 256}));
  EXPECT_EQ(u.proj, (std::array<float, 4>{1.04f, 1.75f, 1.0f / 1024, 1.0f / 1536}));
  for (const PointShadowLight& l : u.lights) {
    EXPECT_EQ(l.origin_near, (std::array<float, 4>{0, 0, 0, 0.42f}));
    EXPECT_EQ(l.far_bias_strength, (std::array<float, 4>{1.0f, 0.0025f, 0.0f, 0.0f}));
  }
  for (const auto& slots : u.light_slots) EXPECT_EQ(slots, (std::array<std::uint32_t, 4>{~0u, ~0u, ~0u, ~0u}));
  EXPECT_EQ(kShadowSmallestFar, std::nextafter(0.92f, 0.0f));
}

// The eye sits `distance` from the target along (cos p · sin y, sin p, cos p · cos y); the
// target lands on the centre of the view; nothing else of the initial block changes.
TEST(SceneUniformBuilders, CameraBlockCarriesTheOrbitCamerasMatrixAndEye) {
  struct Case {
    float yaw, pitch;
    std::array<float, 3> eye;
  };
  const Case cases[] = {{0.0f, 0.0f, {1, 2, 13}},
                        {std::numbers::pi_v<float> / 2, 0.0f, {11, 2, 3}},
                        {0.0f, std::numbers::pi_v<float> / 6, {1, 7, 3 + 10 * std::sqrt(3.0f) / 2}}};
  for (const Case& c : cases) {
    view::OrbitCamera camera;
    camera.target_x = 1;
    camera.target_y = 2;
    camera.target_z = 3;
    camera.distance = 10;
    camera.yaw = c.yaw;
    camera.pitch = c.pitch;
    camera.fov_y = 1.0f;
    camera.near = 0.5f;
    camera.far = 100.0f;
    const SceneUniforms u = scene_uniforms_for_camera(camera, 16.0f / 9.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(u.camera_pos[i], c.eye[i], 1e-4f) << "yaw " << c.yaw << " pitch " << c.pitch;
    EXPECT_EQ(u.camera_pos[3], 1.0f);
    EXPECT_EQ(u.view_proj, view::camera_view_projection(camera, 16.0f / 9.0f));
    // The target projects onto the middle of the screen, in front of the eye.
    const auto& m = u.view_proj;
    std::array<float, 4> clip{};
    for (int r = 0; r < 4; ++r) clip[r] = m[r] * 1 + m[4 + r] * 2 + m[8 + r] * 3 + m[12 + r];
    EXPECT_NEAR(clip[0] / clip[3], 0.0f, 1e-5f);
    EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-5f);
    EXPECT_GT(clip[2] / clip[3], 0.0f);
    EXPECT_LT(clip[2] / clip[3], 1.0f);
    SceneUniforms rest = u;
    rest.view_proj = initial_scene_uniforms().view_proj;
    rest.camera_pos = initial_scene_uniforms().camera_pos;
    EXPECT_EQ(rest, initial_scene_uniforms());
  }
}

TEST(SceneUniformBuilders, FogReplacesItsFourFieldsOnly) {
  const SceneUniforms base = scene_uniforms_with_map_lights(initial_scene_uniforms(), {0.5f, 0.5f, 0.5f}, true, lights(2, 1));
  const SceneUniforms u = scene_uniforms_with_fog(base, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  EXPECT_EQ(u.fog, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(u.fog_shape, (std::array<float, 4>{13, 14, 15, 16}));
  SceneUniforms back = u;
  back.fog = base.fog;
  back.fog_height = base.fog_height;
  back.fog_motion = base.fog_motion;
  back.fog_shape = base.fog_shape;
  EXPECT_EQ(back, base);
}

TEST(SceneUniformBuilders, MapLightsKeepTheFirstSixteen) {
  const auto twenty = lights(20, 0);
  const SceneUniforms u = scene_uniforms_with_map_lights(initial_scene_uniforms(), {0.2f, 0.3f, 0.4f}, true, twenty);
  EXPECT_EQ(u.ambient_tint, (std::array<float, 4>{0.2f, 0.3f, 0.4f, 1.0f}));
  EXPECT_EQ(u.light_params, (std::array<std::uint32_t, 4>{16, 0, 0, 0}));
  EXPECT_EQ(u.lights[15], twenty[15]);

  SceneUniforms full = u;
  const SceneUniforms off = scene_uniforms_with_map_lights(full, {1, 1, 1}, false, lights(2, 50));
  EXPECT_EQ(off.ambient_tint[3], 0.0f);
  EXPECT_EQ(off.light_params, (std::array<std::uint32_t, 4>{2, 0, 0, 0}));
  EXPECT_EQ(off.lights[1], light(51));
  EXPECT_EQ(off.lights[2], PointLight{});
}

TEST(SceneUniformBuilders, AddedLightsAppendWhenLitAndReplaceInBounceMode) {
  struct Case {
    bool lit;
    int present;
    int added;
    std::array<std::uint32_t, 4> params;
  };
  const Case cases[] = {
      {true, 10, 10, {16, 0, 0, 0}},  // six of them fit
      {true, 3, 2, {5, 0, 0, 0}},
      {true, 16, 4, {16, 0, 0, 0}},
      {false, 7, 3, {3, 1, 0, 0}},    // replaces what the block held
      {false, 0, 20, {16, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    const SceneUniforms base =
        scene_uniforms_with_map_lights(initial_scene_uniforms(), {0.5f, 0.5f, 0.5f}, c.lit, lights(c.present, 100));
    const auto extra = lights(c.added, 200);
    const SceneUniforms u = scene_uniforms_add_lights(base, extra);
    EXPECT_EQ(u.light_params, c.params) << c.lit << " " << c.present;
    const int first = c.lit ? c.present : 0;
    for (int i = 0; i < 16; ++i) {
      PointLight want{};
      if (c.lit && i < c.present) want = base.lights[i];
      if (i >= first && i - first < c.added && i < 16) want = extra[i - first];
      EXPECT_EQ(u.lights[i], want) << c.lit << " " << c.present << " light " << i;
    }
    EXPECT_EQ(u.ambient_tint, base.ambient_tint);
  }
  const SceneUniforms base = scene_uniforms_with_map_lights(initial_scene_uniforms(), {1, 1, 1}, false, lights(4, 0));
  EXPECT_EQ(scene_uniforms_add_lights(base, {}), base);
}

TEST(SceneEncodeConstants, OnlyTargetsWithoutSrgbEncodingGetThem) {
  EXPECT_TRUE(scene_encode_srgb_constants(gpu::TextureFormat::Rgba8UnormSrgb).empty());
  EXPECT_TRUE(scene_encode_srgb_constants(gpu::TextureFormat::Bgra8UnormSrgb).empty());
  for (auto format : {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Rgba16Float,
                      gpu::TextureFormat::Rgb10a2Unorm}) {
    const auto c = scene_encode_srgb_constants(format);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "SCENE_ENCODE_SRGB");
    EXPECT_EQ(c[0].value, 1.0);
  }
}

class TerrainPipelinesTest : public gpu::testing::GpuTest {};

TEST_F(TerrainPipelinesTest, EveryObjectCarriesItsLabel) {
  const TerrainPipelines p =
      create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Depth32Float});
  const TerrainPipelineFamily& f = *p.family;
  const std::pair<const gpu::Handle*, const char*> objects[] = {
      {&f.scene_layout, "Scene Uniform Bind Group Layout"},
      {&f.texture_layout, "Terrain Texture Bind Group Layout"},
      {&f.terrain_layout, "Terrain Scene Pipeline Layout"},
      {&f.occluder_layout, "Occluder Pipeline Layout"},
      {&f.terrain_module, "Terrain WGSL Shader"},
      {&f.terrain_pipeline, "Terrain Render Pipeline"},
      {&f.occluder_pipeline, "Sprite Occluder Depth Pipeline"},
      {&f.default_texture, "Default 1x1 White Texture"},
      {&f.default_sampler, "Default Sampler"},
      {&f.default_texture_bind_group, "Default Texture Bind Group"},
      {&f.point_shadow_defaults.uniform_buffer, "Default Point Shadow Uniform Buffer"},
      {&f.point_shadow_defaults.depth_texture, "Default 1x1 Point Shadow Depth Texture"},
      {&f.point_shadow_defaults.sampler, "Default Point Shadow Sampler"},
      {&p.scene_uniform_buffer, "Scene Uniform Buffer"},
      {&p.scene_bind_group, "Scene Uniform Bind Group"},
  };
  for (const auto& [object, label] : objects) {
    EXPECT_TRUE(object->is_valid()) << label;
    EXPECT_EQ(object->label(), label);
  }
  EXPECT_EQ(p.scene_uniform_buffer.size(), 704u);
  EXPECT_EQ(f.point_shadow_defaults.uniform_buffer.size(), 480u);
  EXPECT_EQ(f.default_texture.format(), gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(f.point_shadow_defaults.depth_texture.format(), gpu::TextureFormat::Depth32Float);
  EXPECT_EQ(f.detail_slot.get(), nullptr);
  EXPECT_EQ(f.kel_bucket_slot.get(), nullptr);
  EXPECT_FALSE(p.detail_textures.has_value());
}

TEST_F(TerrainPipelinesTest, SceneBlockIsUploadedOnlyWhenItChanges) {
  TerrainPipelines p = create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  SceneUniforms u = initial_scene_uniforms();
  EXPECT_FALSE(write_scene_uniforms(p, queue, u));  // the initial block is already there
  u.camera_pos[1] = 31.0f;
  EXPECT_TRUE(write_scene_uniforms(p, queue, u));
  EXPECT_FALSE(write_scene_uniforms(p, queue, u));
  EXPECT_FALSE(write_scene_uniforms(p, queue, u));
  u.lights[15].color[3] = 0.5f;
  EXPECT_TRUE(write_scene_uniforms(p, queue, u));
  EXPECT_EQ(p.scene_cache->last, u);
}

TEST_F(TerrainPipelinesTest, ClonesShareTheFamilyAndOwnTheirSceneBlock) {
  TerrainPipelines first = create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  ensure_detail_pipeline(first, device);
  SceneUniforms changed = initial_scene_uniforms();
  changed.fog[3] = 0.5f;
  write_scene_uniforms(first, queue, changed);
  first.detail_textures = first.family->default_texture_bind_group;

  TerrainPipelines clone = clone_terrain_pipelines(first, device, queue, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  EXPECT_EQ(clone.family, first.family);
  EXPECT_NE(clone.scene_uniform_buffer.id(), first.scene_uniform_buffer.id());
  EXPECT_NE(clone.scene_bind_group.id(), first.scene_bind_group.id());
  EXPECT_EQ(clone.scene_bind_group.label(), "Scene Uniform Bind Group");
  EXPECT_FALSE(clone.detail_textures.has_value());
  EXPECT_FALSE(write_scene_uniforms(clone, queue, initial_scene_uniforms()));
  EXPECT_FALSE(write_scene_uniforms(first, queue, changed));

  // Lazily made pipelines are made once and serve every clone.
  const DetailPipeline* detail = first.family->detail_slot.get();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->pipeline.label(), "Terrain Detail Render Pipeline");
  EXPECT_EQ(detail->texture_layout.label(), "Detail Texture Bind Group Layout");
  ensure_detail_pipeline(clone, device);
  EXPECT_EQ(clone.family->detail_slot.get(), detail);
  EXPECT_EQ(clone.family->detail_slot.get()->pipeline.id(), detail->pipeline.id());

  ensure_kel_bucket_occluder_pipeline(clone, device);
  const gpu::RenderPipeline* bucket = first.family->kel_bucket_slot.get();
  ASSERT_NE(bucket, nullptr);
  EXPECT_EQ(bucket->label(), "KEL Bucket Occluder Pipeline");
  ensure_kel_bucket_occluder_pipeline(first, device);
  EXPECT_EQ(first.family->kel_bucket_slot.get()->id(), bucket->id());
}

TEST_F(TerrainPipelinesTest, RebindingOverAnAllocatedAtlasKeepsTheSceneBuffer) {
  TerrainPipelines p = create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  SceneUniforms u = initial_scene_uniforms();
  u.render_params[0] = 2.0f;
  write_scene_uniforms(p, queue, u);
  const gpu::Buffer buffer = p.scene_uniform_buffer;
  const std::uint64_t old_group = p.scene_bind_group.id();

  const PointLightShadowAtlas atlas = create_allocated_point_shadow_atlas(device);
  create_scene_uniform_bind_group(p, device, atlas);
  EXPECT_TRUE(p.scene_bind_group.is_valid());
  EXPECT_NE(p.scene_bind_group.id(), old_group);
  EXPECT_EQ(p.scene_uniform_buffer, buffer);
  EXPECT_FALSE(write_scene_uniforms(p, queue, u));
}

TEST_F(TerrainPipelinesTest, AnAtlasThatIsNotAllocatedStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the device has threads running
  TerrainPipelines p = create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  EXPECT_DEATH(create_scene_uniform_bind_group(p, device, PointLightShadowAtlas{}),
               "PointLightShadowAtlas must be allocated before use");
}

}  // namespace
}  // namespace tamarack::render::testing
