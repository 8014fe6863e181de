// The fire renderer's objects and passes: labels, sizes, formats and usages; targets remade only
// on a size or format change; caps on uploads; which passes a frame records and which composite
// bind group it uses; the depth bind group cached by view.

#include "tamarack/view/billboard.hpp"

#include "fire_fixture.hpp"

#include <fmt/core.h>

#include <string>
#include <vector>

namespace tamarack::render::testing {
namespace {

using gpu::TextureFormat;
using gpu::TextureUsage;

TEST(FireUniformsBlock, FollowsTheCameraClipDistances) {
  struct Case {
    float time, near, far;
    std::array<float, 4> params;
  };
  const Case cases[] = {
      {1.5f, 1.0f, 101.0f, {1.5f, 1.01f, 1.01f, 0.4f}},
      {0.0f, 0.5f, 0.5f, {0.0f, 500.0f, 250.0f, 0.4f}},  // no depth range: taken as 0.001
      {2.0f, 2.0f, 1.0f, {2.0f, 1000.0f, 2000.0f, 0.4f}},
  };
  for (const Case& c : cases) {
    const FireUniforms u = fire_frame_uniforms(c.time, c.near, c.far);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(u.params[i], c.params[i], 1e-3f * std::abs(c.params[i]) + 1e-6f) << i;
    EXPECT_EQ(u.tuning, (std::array<float, 4>{0.32f, 0.54f, 1.0f, 2.25f}));
  }
}

view::BillboardInstance fire_test_sprite(std::uint32_t flags) {
  view::BillboardInstance b;
  b.flags = flags;
  return b;
}

TEST(FireSprites, SpanCoversTheFirstToTheLastFireSpriteOfTheRange) {
  EXPECT_TRUE(is_fire_sprite(64));
  EXPECT_TRUE(is_fire_sprite(128 | 2));
  EXPECT_FALSE(is_fire_sprite(2));
  EXPECT_FALSE(is_fire_sprite(64 | 4));
  EXPECT_FALSE(is_fire_sprite(128 | 0x1000));
  EXPECT_FALSE(is_fire_sprite(64 | 0x4000));

  const std::vector<view::BillboardInstance> list{fire_test_sprite(0), fire_test_sprite(64), fire_test_sprite(2), fire_test_sprite(128 | 0x1000), fire_test_sprite(128),
                                                  fire_test_sprite(0)};
  struct Case {
    std::uint32_t first, end, want_first, want_end;
  };
  const Case cases[] = {
      {0, 6, 1, 5},   {2, 6, 4, 5},  {0, 2, 1, 2},  {2, 4, 0, 0},  // a reflected flame is no fire
      {0, 99, 1, 5},  // clipped to the list
      {5, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("[{}, {})", c.first, c.end));
    const auto [first, end] = fire_sprite_span(list, c.first, c.end);
    if (c.want_first == c.want_end) {
      EXPECT_EQ(first, end);
    } else {
      EXPECT_EQ(first, c.want_first);
      EXPECT_EQ(end, c.want_end);
    }
  }
}

TEST_F(FireTest, ObjectsCarryTheirLabelsSizesAndUsages) {
  const TerrainPipelines scene = scene_for(TextureFormat::Rgba8UnormSrgb);
  const FireRenderer fire = fire_for(scene);
  const std::vector<std::pair<const gpu::Handle*, std::string>> labelled{
      {&fire.uniform_buffer, "Fire Uniform Buffer"},
      {&fire.ember_buffer, "Fire Ember Instance Buffer"},
      {&fire.distortion_buffer, "Fire Distortion Instance Buffer"},
      {&fire.empty_layout, "Fire Empty Group 2 Layout"},
      {&fire.empty_group, "Fire Empty Group 2"},
      {&fire.uniform_depth_layout, "Fire Uniform & Depth Layout"},
      {&fire.post_layout, "Fire Post Layout"},
      {&fire.composite_layout, "Fire Composite Layout"},
      {&fire.linear_sampler, "Fire Linear Sampler"},
      {&fire.embers_module, "Fire Embers Shader"},
      {&fire.distort_module, "Fire Distort Shader"},
      {&fire.post_module, "Fire Post Shader"},
      {&fire.ember_pipeline, "Fire Ember Pipeline"},
      {&fire.distortion_pipeline, "Fire Distortion Pipeline"},
      {&fire.prefilter_pipeline, "Fire Bloom Prefilter"},
      {&fire.downsample_pipeline, "Fire Bloom Downsample"},
      {&fire.upsample_pipeline, "Fire Bloom Upsample"},
      {&fire.composite_pipeline, "Fire HDR Composite"},
  };
  for (const auto& [handle, label] : labelled) {
    EXPECT_TRUE(handle->is_valid()) << label;
    EXPECT_EQ(handle->label(), label);
  }
  EXPECT_EQ(fire.uniform_buffer.size(), 32u);
  EXPECT_EQ(fire.uniform_buffer.usage(), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
  EXPECT_EQ(fire.ember_buffer.size(), 18432u);
  EXPECT_EQ(fire.ember_buffer.usage(), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
  EXPECT_EQ(fire.distortion_buffer.size(), 4096u);
  EXPECT_EQ(fire.distortion_buffer.usage(), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
  EXPECT_FALSE(fire.sprite_pipelines.has_value());
  EXPECT_FALSE(fire.targets.has_value());
  EXPECT_EQ(fire.ember_count, 0u);
  EXPECT_EQ(fire.distortion_count, 0u);
}

TEST_F(FireTest, CompositeEncodesItselfOnlyIntoTargetsWithoutSrgb) {
  const struct {
    TextureFormat color;
    bool encode;
  } cases[] = {{TextureFormat::Rgba8UnormSrgb, false},
               {TextureFormat::Bgra8UnormSrgb, false},
               {TextureFormat::Rgba8Unorm, true},
               {TextureFormat::Bgra8Unorm, true},
               {TextureFormat::Rgba16Float, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(gpu::format_name(c.color));
    const FireRenderer fire = fire_for(scene_for(c.color));
    EXPECT_EQ(fire.encode_srgb, c.encode);
    EXPECT_EQ(fire.color_format, c.color);
    EXPECT_TRUE(fire.composite_pipeline.is_valid());
  }
}

struct FireSize {
  std::uint32_t width, height;
};

TEST_F(FireTest, TargetsFollowTheFrameSize) {
  FireRenderer fire = fire_for(scene_for(TextureFormat::Rgba8UnormSrgb));
  struct Case {
    FireSize frame, full, half;
    std::array<FireSize, 4> mips;
    bool remade;
  };
  const Case cases[] = {
      {{1920, 1080}, {1920, 1080}, {960, 540}, {{{960, 540}, {480, 270}, {240, 135}, {120, 67}}}, true},
      {{1, 1}, {1, 1}, {1, 1}, {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}}, true},
      {{0, 0}, {1, 1}, {1, 1}, {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}}, false},  // 0 counts as 1: the same frame
      {{37, 5}, {37, 5}, {18, 2}, {{{18, 2}, {9, 1}, {4, 1}, {2, 1}}}, true},
  };
  const auto expect_size = [](const gpu::Texture& t, FireSize want) {
    EXPECT_EQ(t.size().width, want.width) << t.label();
    EXPECT_EQ(t.size().height, want.height) << t.label();
    EXPECT_EQ(t.size().depth_or_array_layers, 1u) << t.label();
    EXPECT_EQ(t.mip_level_count(), 1u) << t.label();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} x {}", c.frame.width, c.frame.height));
    EXPECT_EQ(create_fire_targets(fire, device, c.frame.width, c.frame.height), c.remade);
    ASSERT_TRUE(fire.targets.has_value());
    const FireTargets& t = *fire.targets;
    EXPECT_EQ(fire.target_width, c.full.width);
    EXPECT_EQ(fire.target_height, c.full.height);
    EXPECT_EQ(fire.target_format, TextureFormat::Rgba8UnormSrgb);
    const TextureUsage target_usage = TextureUsage::TextureBinding | TextureUsage::RenderAttachment;
    std::vector<std::tuple<const gpu::Texture*, std::string, FireSize>> textures{
        {&t.hdr_color, "Fire HDR Color", c.full}, {&t.distortion, "Fire Distortion Half-Res", c.half}};
    for (std::uint32_t i = 0; i < 4; ++i) textures.emplace_back(&t.bloom[i], fmt::format("Fire Bloom Mip {}", i), c.mips[i]);
    for (const auto& [texture, label, size] : textures) {
      EXPECT_EQ(texture->label(), label);
      expect_size(*texture, size);
      EXPECT_EQ(texture->format(), TextureFormat::Rgba16Float) << label;
      EXPECT_EQ(texture->usage(), target_usage) << label;
    }
    EXPECT_EQ(t.scene_copy.label(), "Fire Scene Copy");
    expect_size(t.scene_copy, c.full);
    EXPECT_EQ(t.scene_copy.format(), TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(t.scene_copy.usage(), TextureUsage::CopyDst | TextureUsage::TextureBinding);
    EXPECT_EQ(t.scene_copy_view.format(), TextureFormat::Rgba8UnormSrgb);
  }
}

TEST_F(FireTest, TargetBindGroupsCarryTheirLabels) {
  FireRenderer fire = fire_for(scene_for(TextureFormat::Rgba8UnormSrgb));
  create_fire_targets(fire, device, 64, 32);
  const FireTargets& t = *fire.targets;
  const std::vector<std::pair<const gpu::BindGroup*, std::string>> groups{
      {&t.prefilter, "Fire Prefilter BG"},
      {&t.down[0], "Fire Down 0->1"},
      {&t.down[1], "Fire Down 1->2"},
      {&t.down[2], "Fire Down 2->3"},
      {&t.up[0], "Fire Up 3->2"},
      {&t.up[1], "Fire Up 2->1"},
      {&t.up[2], "Fire Up 1->0"},
      {&t.composite_distort, "Fire Composite BG (Distort)"},
      {&t.composite_copy, "Fire Composite BG (Copy)"},
      {&t.composite, "Fire Composite BG"},
  };
  for (const auto& [group, label] : groups) {
    EXPECT_TRUE(group->is_valid()) << label;
    EXPECT_EQ(group->label(), label);
  }
}

TEST_F(FireTest, TargetsAreRemadeOnlyOnASizeOrFormatChange) {
  FireRenderer fire = fire_for(scene_for(TextureFormat::Rgba8UnormSrgb));
  ASSERT_TRUE(create_fire_targets(fire, device, 64, 48));
  const std::uint64_t hdr = fire.targets->hdr_color.id();
  const std::uint64_t composite = fire.targets->composite.id();

  EXPECT_FALSE(create_fire_targets(fire, device, 64, 48));
  EXPECT_FALSE(create_fire_targets(fire, device, 64, 48, TextureFormat::Rgba8UnormSrgb));
  EXPECT_EQ(fire.targets->hdr_color.id(), hdr);
  EXPECT_EQ(fire.targets->composite.id(), composite);

  EXPECT_TRUE(create_fire_targets(fire, device, 64, 49));
  EXPECT_NE(fire.targets->hdr_color.id(), hdr);
  EXPECT_EQ(fire.target_height, 49u);

  // The linear twin of the colour format: the copy keeps the frame's format, its view the
  // renderer's.
  const std::uint64_t before = fire.targets->scene_copy.id();
  EXPECT_TRUE(create_fire_targets(fire, device, 64, 49, TextureFormat::Rgba8Unorm));
  EXPECT_NE(fire.targets->scene_copy.id(), before);
  EXPECT_EQ(fire.target_format, TextureFormat::Rgba8Unorm);
  EXPECT_EQ(fire.targets->scene_copy.format(), TextureFormat::Rgba8Unorm);
  EXPECT_EQ(fire.targets->scene_copy_view.format(), TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(fire.targets->scene_copy_view.is_valid());
}

TEST_F(FireTest, TargetsAreClampedToTheDeviceLimit) {
  gpu::Limits limits = gpu::testing::GpuEnvironment::get().adapter.limits();
  limits.max_texture_dimension_2d = 256;
  auto small = gpu::testing::GpuEnvironment::get().make_device({"Small Textures", limits});
  ASSERT_TRUE(small.has_value()) << small.error();
  FireRenderer fire = create_fire_pipelines(*small, {TextureFormat::Rgba8UnormSrgb, std::nullopt},
                                            create_scene_bind_group_layout(*small));
  ASSERT_TRUE(create_fire_targets(fire, *small, 1000, 100));
  EXPECT_EQ(fire.target_width, 256u);
  EXPECT_EQ(fire.target_height, 100u);
  EXPECT_EQ(fire.targets->hdr_color.size().width, 256u);
  EXPECT_EQ(fire.targets->bloom[3].size().width, 16u);
  // The clamped size counts as the same frame.
  EXPECT_FALSE(create_fire_targets(fire, *small, 300, 100));
  small->poll(true);
}

TEST_F(FireTest, UploadsKeepAtMostTheBuffersCapacity) {
  FireRenderer fire = fire_for(scene_for(TextureFormat::Rgba8UnormSrgb));
  struct Case {
    std::size_t embers, distortions;
    std::uint32_t want_embers, want_distortions;
    std::vector<std::string> uploads;
  };
  const std::string u = "Fire Uniform Buffer", e = "Fire Ember Instance Buffer", d = "Fire Distortion Instance Buffer";
  const Case cases[] = {
      {500, 200, 384, 128, {u, e, d}},
      {384, 128, 384, 128, {u, e, d}},
      {3, 0, 3, 0, {u, e}},
      {0, 1, 0, 1, {u, d}},
      {0, 0, 0, 0, {u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} embers, {} quads", c.embers, c.distortions));
    const std::vector<EmberInput> embers(c.embers);
    const std::vector<DistortInput> distortions(c.distortions);
    RenderTrace trace;
    {
      ScopedRenderTrace scope(trace);
      upload_fire_frame(fire, queue, fire_frame_uniforms(0.0f, 1.0f, 100.0f), embers, distortions);
    }
    EXPECT_EQ(fire.ember_count, c.want_embers);
    EXPECT_EQ(fire.distortion_count, c.want_distortions);
    EXPECT_EQ(trace.uploads(), c.uploads);
  }
}

// A frame target the composite can copy from, and one it cannot.
struct FireOutput {
  gpu::Texture texture;
  gpu::TextureView view;
};

class FirePassTest : public FireTest {
 protected:
  FireOutput output(FireSize size, TextureFormat format, TextureUsage extra) {
    gpu::Texture t = device.create_texture(
        {"Frame", {size.width, size.height, 1}, 1, 1, format, TextureUsage::RenderAttachment | extra});
    return {t, t.create_view()};
  }
};

TEST_F(FirePassTest, PassesAndCompositeFollowWhatTheFrameHolds) {
  const std::vector<std::string> bloom{"Fire Bloom Prefilter",  "Fire Bloom Downsample", "Fire Bloom Downsample",
                                       "Fire Bloom Downsample", "Fire Bloom Upsample",   "Fire Bloom Upsample",
                                       "Fire Bloom Upsample",   "Fire HDR Composite"};
  const auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), bloom.begin(), bloom.end());
    return head;
  };
  const std::vector<view::BillboardInstance> sprites{fire_test_sprite(0), fire_test_sprite(64), fire_test_sprite(0)};
  enum class Frame : std::uint8_t { Copyable, NoTexture, NoCopySource, OtherSize, OtherFormat };
  struct Case {
    const char* name;
    TextureFormat color;
    std::size_t embers, distortions;
    std::uint32_t first, end;
    Frame frame;
    std::vector<std::string> passes;
    FireComposite mode;
  };
  const Case cases[] = {
      {"nothing", TextureFormat::Rgba8UnormSrgb, 0, 0, 0, 1, Frame::Copyable, {}, FireComposite::None},
      {"a fire sprite out of range", TextureFormat::Rgba8UnormSrgb, 0, 0, 2, 9, Frame::Copyable, {}, FireComposite::None},
      {"a fire sprite", TextureFormat::Rgba8UnormSrgb, 0, 0, 0, 3, Frame::Copyable, with({"Fire HDR Pass"}),
       FireComposite::Plain},
      {"embers", TextureFormat::Rgba8UnormSrgb, 5, 0, 0, 0, Frame::Copyable, with({"Fire HDR Pass"}), FireComposite::Plain},
      {"embers, encoding", TextureFormat::Rgba8Unorm, 5, 0, 0, 0, Frame::Copyable, with({"Fire HDR Pass"}),
       FireComposite::Copy},
      {"embers, encoding, no copy", TextureFormat::Rgba8Unorm, 5, 0, 0, 0, Frame::NoCopySource, with({"Fire HDR Pass"}),
       FireComposite::Plain},
      {"haze", TextureFormat::Rgba8UnormSrgb, 0, 2, 0, 0, Frame::Copyable,
       with({"Fire HDR Pass", "Fire Distortion Pass"}), FireComposite::Distort},
      {"haze without a texture", TextureFormat::Rgba8UnormSrgb, 0, 2, 0, 0, Frame::NoTexture, with({"Fire HDR Pass"}),
       FireComposite::Plain},
      {"haze on another size", TextureFormat::Rgba8UnormSrgb, 0, 2, 0, 0, Frame::OtherSize, with({"Fire HDR Pass"}),
       FireComposite::Plain},
      {"haze on another format", TextureFormat::Rgba8UnormSrgb, 0, 2, 0, 0, Frame::OtherFormat,
       with({"Fire HDR Pass"}), FireComposite::Plain},
  };
  const FireSize size{32, 16};
  const gpu::Texture depth = depth_texture(size.width, size.height, 1.0f);
  const gpu::TextureView depth_view = depth.create_view();
  const gpu::Buffer instances =
      device.create_buffer({"Instances", 112 * 3, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  for (const TextureFormat color : {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm}) {
    const TerrainPipelines scene = scene_for(color);
    FireRenderer fire = fire_for(scene);
    for (const Case& c : cases) {
      if (c.color != color) continue;
      SCOPED_TRACE(c.name);
      create_fire_targets(fire, device, size.width, size.height);
      const std::vector<EmberInput> embers(c.embers);
      const std::vector<DistortInput> distortions(c.distortions);
      upload_fire_frame(fire, queue, fire_frame_uniforms(0.0f, 1.0f, 100.0f), embers, distortions);
      const FireSize frame_size = c.frame == Frame::OtherSize ? FireSize{16, 16} : size;
      const TextureFormat frame_format = c.frame == Frame::OtherFormat ? gpu::srgb_twin(color) : color;
      const FireOutput out = output(frame_size, frame_format,
                                c.frame == Frame::NoCopySource ? TextureUsage::None : TextureUsage::CopySrc);
      const gpu::Texture* texture = c.frame == Frame::NoTexture ? nullptr : &out.texture;
      // Another size or format is a frame of its own: drawn on a view of the renderer's format.
      const FireOutput drawn = c.frame == Frame::OtherSize || c.frame == Frame::OtherFormat
                               ? output(size, color, TextureUsage::None)
                               : out;
      RenderTrace trace;
      FireComposite mode;
      {
        ScopedRenderTrace scope(trace);
        gpu::CommandEncoder e = device.create_command_encoder("Fire Frame");
        mode = record_fire_passes(fire, device, e, {drawn.view, texture, depth_view, scene.scene_bind_group},
                                  {&instances, sprites, c.first, c.end});
        submit(e);
      }
      EXPECT_EQ(trace.passes(), c.passes);
      EXPECT_EQ(mode, c.mode);
    }
  }
}

TEST_F(FirePassTest, NothingIsRecordedBeforeTheTargetsExist) {
  const TerrainPipelines scene = scene_for(TextureFormat::Rgba8UnormSrgb);
  FireRenderer fire = fire_for(scene);
  upload_fire_frame(fire, queue, fire_frame_uniforms(0.0f, 1.0f, 100.0f), std::vector<EmberInput>(3), {});
  const gpu::Texture depth = depth_texture(8, 8, 1.0f);
  const gpu::TextureView depth_view = depth.create_view();
  const FireOutput out = output({8, 8}, TextureFormat::Rgba8UnormSrgb, TextureUsage::CopySrc);
  RenderTrace trace;
  ScopedRenderTrace scope(trace);
  gpu::CommandEncoder e = device.create_command_encoder("Fire Frame");
  EXPECT_EQ(record_fire_passes(fire, device, e, {out.view, &out.texture, depth_view, scene.scene_bind_group}, {}),
            FireComposite::None);
  submit(e);
  EXPECT_TRUE(trace.passes().empty());
  EXPECT_FALSE(fire.depth_cache->bind_group);
}

TEST_F(FirePassTest, DepthBindGroupIsRemadeOnlyForAnotherDepthView) {
  const TerrainPipelines scene = scene_for(TextureFormat::Rgba8UnormSrgb);
  FireRenderer fire = fire_for(scene);
  create_fire_targets(fire, device, 8, 8);
  upload_fire_frame(fire, queue, fire_frame_uniforms(0.0f, 1.0f, 100.0f), std::vector<EmberInput>(1), {});
  const gpu::Texture depth = depth_texture(8, 8, 1.0f);
  const gpu::TextureView first = depth.create_view();
  const gpu::TextureView second = depth.create_view();
  const FireOutput out = output({8, 8}, TextureFormat::Rgba8UnormSrgb, TextureUsage::CopySrc);
  const auto frame = [&](const gpu::TextureView& view) {
    gpu::CommandEncoder e = device.create_command_encoder("Fire Frame");
    record_fire_passes(fire, device, e, {out.view, &out.texture, view, scene.scene_bind_group}, {});
    submit(e);
    return fire.depth_cache->bind_group.id();
  };
  const std::uint64_t made = frame(first);
  EXPECT_EQ(fire.depth_cache->bind_group.label(), "Fire Depth Bind Group");
  EXPECT_EQ(frame(first), made);
  const std::uint64_t remade = frame(second);
  EXPECT_NE(remade, made);
  EXPECT_EQ(frame(second), remade);
}

}  // namespace
}  // namespace tamarack::render::testing
