// Point-light shadows: the choice of the shadowed lights, the face projections, the atlas's
// lazily made objects and uploads, and the depth pipelines drawing casters into face tiles.

#include "tamarack/render/point_shadow.hpp"

#include "tamarack/render/model.hpp"
#include "tamarack/render/pipeline.hpp"

#include "gpu_fixture.hpp"

#include <cmath>
#include <limits>

namespace tamarack::render::testing {
namespace {

using gpu::testing::GpuTest;

constexpr float kShadowNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kShadowInf = std::numeric_limits<float>::infinity();

PointLight shadow_light_at(float x, float y, float z, float radius, float intensity = 1.0f) {
  return {{x, y, z, radius}, {1.0f, 0.8f, 0.6f, intensity}};
}

PointShadowFrame select_lights(std::span<const PointLight> lights, std::array<float, 3> focus = {0, 0, 0},
                        std::size_t max_shadowed = 6, const ShadowGroundHeight& ground = {}) {
  return select_shadow_lights(lights, lights.size(), focus, max_shadowed, ground);
}

std::uint32_t shadow_slot_of(const PointShadowFrame& frame, std::size_t light) {
  return frame.uniforms.light_slots[light / 4][light % 4];
}

// ---- selection ----

TEST(ShadowLightSelection, CandidateFilter) {
  const struct {
    const char* name;
    PointLight light;
    bool shadowed;
  } cases[] = {
      {"radius 0.5 exactly", {{0, 0, 0, 0.5f}, {1, 1, 1, 1}}, false},
      {"radius just above 0.5", {{0, 0, 0, 0.51f}, {1, 1, 1, 1}}, true},
      {"no intensity", {{0, 0, 0, 2}, {1, 1, 1, 0}}, false},
      {"black", {{0, 0, 0, 2}, {0, 0, 0, 1}}, false},
      {"negative colour", {{0, 0, 0, 2}, {-1, -1, -1, 1}}, false},
      {"a NaN component is ignored", {{0, 0, 0, 2}, {kShadowNaN, 0.5f, 0, 1}}, true},
      {"every component NaN", {{0, 0, 0, 2}, {kShadowNaN, kShadowNaN, kShadowNaN, 1}}, false},
      {"position not finite", {{kShadowInf, 0, 0, 2}, {1, 1, 1, 1}}, false},
      {"height NaN", {{0, kShadowNaN, 0, 2}, {1, 1, 1, 1}}, false},
      {"radius NaN", {{0, 0, 0, kShadowNaN}, {1, 1, 1, 1}}, false},
      {"intensity infinite", {{0, 0, 0, 2}, {1, 1, 1, kShadowInf}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PointShadowFrame frame = select_lights(std::span(&c.light, 1));
    EXPECT_EQ(frame.shadow_count, c.shadowed ? 1u : 0u);
    EXPECT_EQ(frame.uniforms.atlas_info[0], c.shadowed ? 1u : 0u);
    EXPECT_EQ(shadow_slot_of(frame, 0), c.shadowed ? 0u : kShadowNoSlot);
  }
}

TEST(ShadowLightSelection, NoLightsOrNoSlotsGiveTheDefaultBlock) {
  const std::vector<PointLight> lights{shadow_light_at(0, 0, 0, 3)};
  const PointLightShadowUniforms defaults = default_point_light_shadow_uniforms();
  for (const auto& [count, max] : {std::pair<std::size_t, std::size_t>{0, 6}, {1, 0}}) {
    const PointShadowFrame frame = select_shadow_lights(lights, count, {0, 0, 0}, max, {});
    EXPECT_TRUE(frame.lights.empty());
    EXPECT_EQ(frame.shadow_count, 0u);
    EXPECT_EQ(std::memcmp(&frame.uniforms, &defaults, sizeof(defaults)), 0);
  }
}

TEST(ShadowLightSelection, SixBestInScoreOrderTiesToTheLowerIndex) {
  // All 5 units from the focus, so the score follows the radius; lights 1 and 3 tie.
  const std::vector<PointLight> lights{shadow_light_at(5, 0, 0, 2),  shadow_light_at(-5, 0, 0, 7), shadow_light_at(0, 0, 5, 3),
                                       shadow_light_at(0, 0, -5, 7), shadow_light_at(3, 0, 4, 5),  shadow_light_at(4, 0, 3, 1),
                                       shadow_light_at(-3, 0, 4, 4)};
  const PointShadowFrame frame = select_lights(lights);
  ASSERT_EQ(frame.shadow_count, 6u);
  const std::array<std::uint64_t, 6> order{1, 3, 4, 6, 2, 0};
  for (std::size_t s = 0; s < 6; ++s) {
    EXPECT_EQ(frame.lights[s].slot, s);
    EXPECT_EQ(frame.lights[s].light_index, order[s]);
    EXPECT_EQ(shadow_slot_of(frame, order[s]), s);
  }
  EXPECT_EQ(shadow_slot_of(frame, 5), kShadowNoSlot);
  EXPECT_EQ(frame.uniforms.atlas_info, (std::array<std::uint32_t, 4>{6, 1024, 1536, 256}));

  // Nearer the focus wins between equal lights; at most max_shadowed slots.
  const std::vector<PointLight> pair{shadow_light_at(10, 0, 0, 3), shadow_light_at(1, 0, 0, 3), shadow_light_at(-20, 0, 0, 3)};
  const PointShadowFrame two = select_lights(pair, {0, 0, 0}, 2);
  ASSERT_EQ(two.shadow_count, 2u);
  EXPECT_EQ(two.lights[0].light_index, 1u);
  EXPECT_EQ(two.lights[1].light_index, 0u);
  EXPECT_EQ(shadow_slot_of(two, 2), kShadowNoSlot);
}

TEST(ShadowLightSelection, RecordsAndBlockEntriesOfAChosenLight) {
  const std::vector<PointLight> lights{shadow_light_at(1, 2, 3, 0.6f), shadow_light_at(8, 2, 3, 4, 0.1f)};
  const PointShadowFrame frame = select_lights(lights, {1, 2, 3});
  ASSERT_EQ(frame.shadow_count, 2u);
  EXPECT_EQ(frame.lights[0], (ShadowedLight{0, 0, {1, 2, 3}, 0.42f, 0.91999996f, 0.6f}));
  EXPECT_EQ(frame.uniforms.lights[0].origin_near, (std::array<float, 4>{1, 2, 3, 0.42f}));
  EXPECT_EQ(frame.uniforms.lights[0].far_bias_strength, (std::array<float, 4>{0.91999996f, 0.0025f, 1.0f, 0.0f}));
  EXPECT_EQ(frame.uniforms.lights[1].far_bias_strength, (std::array<float, 4>{4, 0.0025f, 1.0f, 0.0f}));
  // Unused slots keep the default entries.
  EXPECT_EQ(frame.uniforms.lights[2].far_bias_strength, (std::array<float, 4>{1, 0.0025f, 0, 0}));
}

TEST(ShadowLightSelection, LightsWithinHalfAUnitShareASlotWithTheLargerFar) {
  const struct {
    const char* name;
    PointLight second;
    std::uint32_t second_slot;
    float far;
    float radius;
  } cases[] = {
      {"nearby and larger", shadow_light_at(0.3f, 1, 0.3f, 4, 0.5f), 0, 4.0f, 4.0f},
      {"nearby and smaller", shadow_light_at(0.3f, 1, 0.3f, 1, 0.5f), 0, 2.0f, 2.0f},
      {"exactly half a unit away", shadow_light_at(0.5f, 1, 0, 3, 0.5f), 0, 3.0f, 3.0f},
      {"just beyond", shadow_light_at(0.51f, 1, 0, 3, 0.5f), 1, 2.0f, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PointLight> lights{shadow_light_at(0, 1, 0, 2, 2), c.second};
    const PointShadowFrame frame = select_lights(lights);
    EXPECT_EQ(shadow_slot_of(frame, 1), c.second_slot);
    EXPECT_EQ(frame.shadow_count, c.second_slot + 1u);
    EXPECT_EQ(frame.lights[0].far, c.far);
    EXPECT_EQ(frame.lights[0].radius, c.radius);
    EXPECT_EQ(frame.lights[0].light_index, 0u);
    EXPECT_EQ(frame.uniforms.lights[0].far_bias_strength[0], c.far);
  }
}

TEST(ShadowLightSelection, LightsAreLiftedAboveTheGround) {
  const struct {
    float ground;
    float y;
    float lifted;
  } cases[] = {{2.0f, 1.0f, 2.45f}, {2.0f, 3.0f, 3.0f}, {2.0f, 2.45f, 2.45f}, {kShadowNaN, -5.0f, -5.0f}, {-kShadowInf, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    std::vector<std::array<float, 2>> asked;
    const ShadowGroundHeight ground = [&](float x, float z) {
      asked.push_back({x, z});
      return c.ground;
    };
    const std::vector<PointLight> lights{shadow_light_at(4, c.y, -7, 3)};
    const PointShadowFrame frame = select_lights(lights, {0, 0, 0}, 6, ground);
    ASSERT_EQ(frame.shadow_count, 1u);
    EXPECT_EQ(frame.lights[0].origin[1], c.lifted);
    EXPECT_EQ(frame.uniforms.lights[0].origin_near[1], frame.lights[0].origin[1]);
    EXPECT_EQ(asked, (std::vector<std::array<float, 2>>{{4, -7}}));
  }
}

TEST(ShadowLightSelection, OnlyTheFirstLightCountAndTheFirstSixtyFourAreCandidates) {
  std::vector<PointLight> lights(65, shadow_light_at(0, 0, 0, 0.1f));
  lights[64] = shadow_light_at(0, 0, 0, 5);
  EXPECT_EQ(select_lights(lights).shadow_count, 0u);
  lights[3] = shadow_light_at(2, 0, 0, 5);
  EXPECT_EQ(select_shadow_lights(lights, 3, {0, 0, 0}, 6, {}).shadow_count, 0u);
  EXPECT_EQ(select_shadow_lights(lights, 4, {0, 0, 0}, 6, {}).shadow_count, 1u);
}

// ---- face projection ----

std::array<float, 4> face_transform(const std::array<float, 16>& m, std::array<float, 3> p) {
  std::array<float, 4> out{};
  for (std::size_t row = 0; row < 4; ++row) {
    out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  }
  return out;
}

TEST(PointShadowFaceProjection, EachFaceLooksAlongItsAxis) {
  const ShadowedLight light{0, 0, {1, 2, 3}, 0.42f, 5.0f, 5.0f};
  // (forward, lateral) of d = w − o per face.
  const auto axes = [](std::uint32_t face, std::array<float, 3> d) -> std::array<float, 2> {
    switch (face) {
      case 0: return {d[0], d[2]};
      case 1: return {-d[0], -d[2]};
      case 2: return {d[2], -d[0]};
      default: return {-d[2], d[0]};
    }
  };
  const float p = 5.0f / (5.0f - 0.42f);
  const std::array<std::array<float, 3>, 4> offsets{{{2, 0.5f, 0.3f}, {-3, -1, 1}, {0.5f, 2, 4}, {1, 0, -2}}};
  for (std::uint32_t face = 0; face < 4; ++face) {
    const PointShadowFaceUniforms f = point_shadow_face_uniforms(light, face);
    EXPECT_EQ(f.light_origin_radius, (std::array<float, 4>{1, 2, 3, 5}));
    EXPECT_EQ(f.params, (std::array<float, 4>{0.42f, 0.45f, 0.42f, 0}));
    for (const auto& d : offsets) {
      const auto [forward, lateral] = axes(face, d);
      const auto clip = face_transform(f.light_view_proj, {1 + d[0], 2 + d[1], 3 + d[2]});
      EXPECT_NEAR(clip[0], lateral / 1.04f, 1e-5f) << face;
      EXPECT_NEAR(clip[1], d[1] / 1.75f, 1e-5f) << face;
      EXPECT_NEAR(clip[2], p * (forward - 0.42f), 1e-5f) << face;
      EXPECT_NEAR(clip[3], forward, 1e-5f) << face;
    }
  }
}

TEST(PointShadowFaceProjection, DepthRunsFromNearToFarWithClampedPlanes) {
  const struct {
    const char* name;
    float near, far;
    float near_used, far_used;
  } cases[] = {
      {"stored planes", 0.42f, 4.0f, 0.42f, 4.0f},
      {"near below 0.05", 0.01f, 4.0f, 0.05f, 4.0f},
      {"far too close to near", 0.42f, 0.5f, 0.42f, 0.67f},
      {"far not a number", 0.42f, kShadowNaN, 0.42f, 0.67f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShadowedLight light{0, 0, {0, 0, 0}, c.near, c.far, 1.0f};
    const PointShadowFaceUniforms f = point_shadow_face_uniforms(light, 0);
    const auto at_near = face_transform(f.light_view_proj, {c.near_used, 0, 0});
    const auto at_far = face_transform(f.light_view_proj, {c.far_used, 0.3f, -0.2f});
    EXPECT_NEAR(at_near[2] / at_near[3], 0.0f, 1e-6f);
    EXPECT_NEAR(at_far[2] / at_far[3], 1.0f, 1e-5f);
    // The block keeps the planes as stored.
    EXPECT_EQ(f.params[0], c.near);
    EXPECT_TRUE(std::isnan(c.far) ? std::isnan(f.light_origin_radius[3]) : f.light_origin_radius[3] == c.far);
  }
}

// ---- the atlas on the GPU ----

class PointShadowAtlasTest : public GpuTest {
 protected:
  static PointShadowFrame frame_of(std::vector<PointLight> lights) { return select_lights(lights); }
};

TEST_F(PointShadowAtlasTest, AllocationMakesEachObjectOnceWithItsLabel) {
  PointLightShadowAtlas atlas = create_point_shadow_atlas();
  EXPECT_FALSE(atlas.allocated());
  EXPECT_EQ(atlas.pipelines->get(), nullptr);
  EXPECT_TRUE(ensure_point_shadow_atlas(atlas, device));
  EXPECT_FALSE(ensure_point_shadow_atlas(atlas, device));
  ASSERT_TRUE(atlas.allocated());

  const PointShadowResources& r = point_shadow_resources(atlas);
  const std::uint64_t alignment = device.limits().min_uniform_buffer_offset_alignment;
  EXPECT_EQ(r.face_stride, (96 + alignment - 1) / alignment * alignment);
  EXPECT_EQ(r.face_buffer.size(), 24 * r.face_stride);
  EXPECT_EQ(r.face_buffer.label(), "Point Shadow Face Uniform Buffer");
  EXPECT_EQ(r.uniform_buffer.size(), 480u);
  EXPECT_EQ(r.uniform_buffer.label(), "Point Light Shadow Uniform Buffer");
  EXPECT_EQ(r.texture.label(), "Point Light Shadow Atlas");
  EXPECT_EQ(r.texture.size().width, 1024u);
  EXPECT_EQ(r.texture.size().height, 1536u);
  EXPECT_EQ(r.texture.format(), gpu::TextureFormat::Depth32Float);
  EXPECT_EQ(r.face_bind_group.label(), "Point Shadow Face Bind Group");
  EXPECT_EQ(point_shadow_face_offset(atlas, 2, 3), 11 * r.face_stride);

  const PointShadowPipelines* p = atlas.pipelines->get();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->terrain.label(), "Point Shadow Terrain Depth Pipeline");
  EXPECT_EQ(p->model.label(), "Point Shadow Model Depth Pipeline");
  EXPECT_TRUE(p->terrain.is_valid());
  EXPECT_TRUE(p->model.is_valid());
  EXPECT_EQ(point_shadow_face_layout(atlas.pipelines).label(), "Point Shadow Face Bind Group Layout");

  // The next world's atlas shares the pipelines without building them again.
  PointLightShadowAtlas next = create_point_shadow_atlas(atlas.pipelines);
  EXPECT_TRUE(ensure_point_shadow_atlas(next, device));
  EXPECT_EQ(next.pipelines->get()->terrain.id(), p->terrain.id());
  EXPECT_NE(point_shadow_resources(next).texture.id(), r.texture.id());
}

TEST_F(PointShadowAtlasTest, UseBeforeAllocationStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the device has threads running
  const PointLightShadowAtlas atlas = create_point_shadow_atlas();
  EXPECT_DEATH(point_shadow_uniform_buffer(atlas), "PointLightShadowAtlas must be allocated before use");
  EXPECT_DEATH(point_shadow_face_bind_group(atlas), "PointLightShadowAtlas must be allocated before use");
  EXPECT_DEATH(prepare_point_shadow_frame(atlas, queue, frame_of({shadow_light_at(0, 0, 0, 2)})),
               "PointLightShadowAtlas must be allocated before use");
  EXPECT_DEATH(point_shadow_face_layout(atlas.pipelines), "PointLightShadowAtlas pipelines must be initialized before use");
  // The one silent operation.
  EXPECT_FALSE(write_point_shadow_uniforms(atlas, queue, frame_of({shadow_light_at(0, 0, 0, 2)}).uniforms));
  EXPECT_FALSE(prepare_point_shadow_frame(atlas, queue, PointShadowFrame{}));
}

TEST_F(PointShadowAtlasTest, UniformsAreUploadedOnlyWhenTheirBytesChange) {
  const PointLightShadowAtlas atlas = create_allocated_point_shadow_atlas(device);
  EXPECT_FALSE(write_default_point_shadow_uniforms(atlas, queue));  // the buffer starts with it
  const PointShadowFrame frame = frame_of({shadow_light_at(0, 1, 0, 2)});
  EXPECT_TRUE(write_point_shadow_uniforms(atlas, queue, frame.uniforms));
  EXPECT_FALSE(write_point_shadow_uniforms(atlas, queue, frame.uniforms));
  EXPECT_TRUE(write_default_point_shadow_uniforms(atlas, queue));
}

TEST_F(PointShadowAtlasTest, FaceBlocksFollowTheLightsBitForBit) {
  const PointLightShadowAtlas atlas = create_allocated_point_shadow_atlas(device);
  const std::uint64_t stride = point_shadow_resources(atlas).face_stride;
  const PointShadowFrame two = frame_of({shadow_light_at(0, 1, 0, 2), shadow_light_at(5, 1, 0, 3)});
  EXPECT_TRUE(prepare_point_shadow_frame(atlas, queue, two));
  EXPECT_FALSE(prepare_point_shadow_frame(atlas, queue, two));

  const auto& staging = atlas.face_cache->staging;
  ASSERT_GE(staging.size(), 8 * stride);
  for (std::size_t slot = 0; slot < 2; ++slot) {
    for (std::uint32_t face = 0; face < 4; ++face) {
      const PointShadowFaceUniforms want = point_shadow_face_uniforms(two.lights[slot], face);
      EXPECT_EQ(std::memcmp(staging.data() + (4 * slot + face) * stride, &want, sizeof(want)), 0) << slot << face;
    }
  }

  PointShadowFrame moved = two;
  moved.lights[1].origin[2] = std::nextafter(0.0f, 1.0f);
  EXPECT_TRUE(prepare_point_shadow_frame(atlas, queue, moved));
  PointShadowFrame farther = moved;
  farther.lights[0].far = std::nextafter(farther.lights[0].far, 10.0f);
  EXPECT_TRUE(prepare_point_shadow_frame(atlas, queue, farther));

  const PointShadowFrame one = frame_of({shadow_light_at(0, 1, 0, 2)});
  EXPECT_TRUE(prepare_point_shadow_frame(atlas, queue, one));
  EXPECT_EQ(atlas.face_cache->count, 1u);
  EXPECT_TRUE(atlas.face_cache->entries[0].present);
  EXPECT_FALSE(atlas.face_cache->entries[1].present);
  // No lights: the default block, the faces untouched.
  EXPECT_FALSE(prepare_point_shadow_frame(atlas, queue, PointShadowFrame{}));
  EXPECT_FALSE(write_default_point_shadow_uniforms(atlas, queue));
  EXPECT_FALSE(prepare_point_shadow_frame(atlas, queue, one));
}

// Casters drawn with the atlas's pipelines and face blocks into a depth target of the test's own
// that can be read back.
class PointShadowDepthTest : public PointShadowAtlasTest {
 protected:
  static constexpr std::uint32_t kWidth = 1024;
  static constexpr std::uint32_t kHeight = 512;

  void SetUp() override {
    PointShadowAtlasTest::SetUp();
    atlas = create_allocated_point_shadow_atlas(device);
    depth = device.create_texture({"Shadow Depth Target", {kWidth, kHeight, 1}, 1, 1, gpu::TextureFormat::Depth32Float,
                                   gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  }

  // Runs `draw` in a pass over the target and reads the depths back.
  template <typename Draw>
  std::vector<float> draw_depths(Draw&& draw) {
    gpu::CommandEncoder encoder = device.create_command_encoder("Shadow Depth");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Shadow Depth Pass", {}, gpu::RenderPassDepthStencilAttachment{depth.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f}});
    draw(pass);
    pass.end();
    queue.submit(encoder.finish());
    const auto bytes = pixels(depth);
    std::vector<float> out(kWidth * kHeight);
    if (bytes.size() == out.size() * sizeof(float)) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  static float depth_at(const std::vector<float>& depths, std::uint32_t x, std::uint32_t y) {
    return depths[static_cast<std::size_t>(y) * kWidth + x];
  }

  void bind_face(gpu::RenderPassEncoder& pass, std::uint64_t slot, std::uint32_t face) {
    set_point_shadow_face_viewport(pass, slot, face);
    const std::uint32_t offset = point_shadow_face_offset(atlas, slot, face);
    pass.set_bind_group(0, point_shadow_face_bind_group(atlas), std::span(&offset, 1));
  }

  PointLightShadowAtlas atlas;
  gpu::Texture depth;
};

TEST_F(PointShadowDepthTest, TerrainInAFaceReadsBackTheProjectedDepth) {
  const PointShadowFrame frame = frame_of({shadow_light_at(0, 1, 0, 4), shadow_light_at(10, 1, 0, 6)});
  ASSERT_EQ(frame.shadow_count, 2u);
  const ShadowedLight& light = frame.lights[1];
  ASSERT_EQ(light.light_index, 1u);
  prepare_point_shadow_frame(atlas, queue, frame);

  // Slot 1, face 2 (+Z, lateral −X): a quad at forward 3 over lateral > 0 and above the light.
  const auto& o = frame.lights[1].origin;
  const float z = o[2] + 3.0f;
  std::vector<float> vertices;
  for (const auto& [lateral, up] : {std::pair{0.0f, 0.0f}, {20.0f, 0.0f}, {20.0f, 20.0f}, {0.0f, 0.0f}, {20.0f, 20.0f}, {0.0f, 20.0f}}) {
    vertices.insert(vertices.end(), {o[0] - lateral, o[1] + up, z, 0, 0, 0});
  }
  const gpu::Buffer buffer = buffer_with(vertices, gpu::BufferUsage::Vertex, "Terrain Quad");
  const std::vector<float> depths = draw_depths([&](gpu::RenderPassEncoder& pass) {
    pass.set_pipeline(atlas.pipelines->get()->terrain);
    pass.set_vertex_buffer(0, buffer);
    bind_face(pass, 1, 2);
    pass.draw(6);
  });

  const PointShadowFaceUniforms face = point_shadow_face_uniforms(light, 2);
  const auto clip = [&] {
    std::array<float, 4> c{};
    const std::array<float, 3> w{o[0] - 1.0f, o[1] + 1.0f, z};
    for (std::size_t row = 0; row < 4; ++row) {
      c[row] = face.light_view_proj[row] * w[0] + face.light_view_proj[4 + row] * w[1] +
               face.light_view_proj[8 + row] * w[2] + face.light_view_proj[12 + row];
    }
    return c;
  }();
  const float want = clip[2] / clip[3];
  // Tile (2, 1) starts at (512, 256): the quad fills its upper right quarter.
  EXPECT_NEAR(depth_at(depths, 512 + 192, 256 + 64), want, 1e-5f);
  EXPECT_NEAR(depth_at(depths, 512 + 130, 256 + 126), want, 1e-5f);
  EXPECT_EQ(depth_at(depths, 512 + 64, 256 + 64), 1.0f);
  EXPECT_EQ(depth_at(depths, 512 + 192, 256 + 192), 1.0f);
  // Nothing leaves the tile.
  EXPECT_EQ(depth_at(depths, 512 + 192, 64), 1.0f);
  EXPECT_EQ(depth_at(depths, 768 + 64, 256 + 64), 1.0f);
}

TEST_F(PointShadowDepthTest, FaintModelsAndTheLightsOwnEmitterCastNothing) {
  const PointShadowFrame frame = frame_of({shadow_light_at(0, 1, 0, 6)});
  prepare_point_shadow_frame(atlas, queue, frame);
  const auto& o = frame.lights[0].origin;
  const PointShadowPipelines& pipelines = *atlas.pipelines->get();

  const struct {
    const char* name;
    float alpha;
    std::array<float, 3> offset;  // model origin from the light
    bool casts;
  } cases[] = {
      {"faint", 0.49f, {2, 0, 2}, false},
      {"half visible", 0.5f, {2, 0, 2}, true},
      {"the emitter", 1.0f, {0.44f, 2.4f, 0}, false},
      {"beside the emitter zone", 1.0f, {0.45f, 2.4f, 0}, true},
      {"above the emitter zone", 1.0f, {0.44f, 2.5f, 0}, true},
      {"below the light", 1.0f, {0, -2.4f, 0.3f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<float, 3> origin{o[0] + c.offset[0], o[1] + c.offset[1], o[2] + c.offset[2]};
    ModelUniforms u;
    u.model_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, origin[0], origin[1], origin[2], 1};
    u.tint = {1, 1, 1, c.alpha};
    const gpu::Buffer uniforms = buffer_with(std::vector<ModelUniforms>{u}, gpu::BufferUsage::Uniform, "Model Uniforms");
    const gpu::BindGroup group =
        device.create_bind_group({"Model Uniform Group", pipelines.model_uniform_layout, {{0, gpu::BufferBinding{uniforms}}}});
    // A wall at forward 3 of face 0 (+X) over the whole face, in model space.
    std::vector<float> vertices;
    for (const auto& [lateral, up] : {std::pair{-9.0f, -9.0f}, {9.0f, -9.0f}, {9.0f, 9.0f}, {-9.0f, -9.0f}, {9.0f, 9.0f}, {-9.0f, 9.0f}}) {
      const std::array<float, 3> world{o[0] + 3.0f, o[1] + up, o[2] + lateral};
      vertices.insert(vertices.end(), {world[0] - origin[0], world[1] - origin[1], world[2] - origin[2], 0, 1, 0, 0, 0, 1});
    }
    const gpu::Buffer buffer = buffer_with(vertices, gpu::BufferUsage::Vertex, "Model Wall");
    const std::vector<float> depths = draw_depths([&](gpu::RenderPassEncoder& pass) {
      pass.set_pipeline(pipelines.model);
      pass.set_bind_group(1, pipelines.empty_group);
      pass.set_bind_group(2, group);
      pass.set_vertex_buffer(0, buffer);
      bind_face(pass, 0, 0);
      pass.draw(6);
    });
    // Depth P (1 − n / 3) at forward 3: z / w with z = P (3 − n) and w = 3.
    const float p = frame.lights[0].far / (frame.lights[0].far - 0.42f);
    EXPECT_NEAR(depth_at(depths, 128, 128), c.casts ? p * (1.0f - 0.42f / 3.0f) : 1.0f, 1e-5f);
  }
}

}  // namespace
}  // namespace tamarack::render::testing
