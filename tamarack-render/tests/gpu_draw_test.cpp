// Drawing through the GPU layer: the coordinate conventions, clears, depth, sampling,
// dynamic offsets, overridable constants and bundles, each read back from the GPU.

#include "gpu_fixture.hpp"

#include "array_layer_frag.h"
#include "blit_frag.h"
#include "fullscreen_vert.h"
#include "position_vert.h"
#include "rects_vert.h"
#include "shadow_frag.h"
#include "uniform_color_frag.h"
#include "vertex_color_frag.h"

// The driver pipeline behind a pipeline object is not part of the interface; the pipeline
// cache test compares those handles.
#include "../src/gpu/internal.hpp"

namespace tamarack::render::gpu::testing {
namespace {

using Rgba = std::array<int, 4>;

// A fragment stage with two overridable constants: red or blue, at LEVEL.
const char* const kConstantFragment = R"(#version 450
layout(constant_id = 0) const bool USE_RED = false;
layout(constant_id = 1) const float LEVEL = 1.0;
layout(location = 0) out vec4 o_color;
void main() { o_color = USE_RED ? vec4(LEVEL, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, LEVEL, 1.0); })";

// A pass over `view` that clears it to `clear` and runs `draw`.
template <typename F>
void render(Device& device, Queue& queue, const Texture& color, ColorValue clear, F&& draw,
            const Texture* depth = nullptr, float depth_clear = 1.0f) {
  CommandEncoder encoder = device.create_command_encoder("Test Encoder");
  RenderPassDescriptor pass_desc{"Test Pass", {RenderPassColorAttachment{color.create_view(), LoadOp::Clear, StoreOp::Store, clear}}, {}};
  if (depth) pass_desc.depth_stencil_attachment = RenderPassDepthStencilAttachment{depth->create_view(), LoadOp::Clear, StoreOp::Store, depth_clear};
  RenderPassEncoder pass = encoder.begin_render_pass(pass_desc);
  draw(pass);
  pass.end();
  queue.submit(encoder.finish());
}

class DrawTest : public GpuTest {
 protected:
  ShaderModule module(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::string label) {
    return device.create_shader_module({std::move(label), {a, b}, {}});
  }

  // A pipeline drawing vec3 positions in a uniform colour read at group 0 (dynamic when asked).
  struct ColorPipeline {
    BindGroupLayout layout;
    RenderPipeline pipeline;
  };
  ColorPipeline color_pipeline(bool dynamic, CullMode cull, std::optional<CompareFunction> depth_compare = {},
                               FrontFace front = FrontFace::Ccw) {
    ColorPipeline p;
    p.layout = device.create_bind_group_layout(
        {"Color Layout", {BindGroupLayoutEntry::uniform(0, ShaderStage::Fragment, dynamic, 16)}});
    RenderPipelineDescriptor d;
    d.label = "Color Pipeline";
    d.layout = device.create_pipeline_layout({"Color Pipeline Layout", {p.layout}});
    d.vertex.module = module(position_vert, uniform_color_frag, "Color Shader");
    d.vertex.entry_point = "vs_position";
    d.vertex.buffers = {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}};
    d.primitive.cull_mode = cull;
    d.primitive.front_face = front;
    if (depth_compare) d.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, true, *depth_compare, {}};
    d.fragment = FragmentState{d.vertex.module, "fs_uniform_color", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
    p.pipeline = device.create_render_pipeline(d);
    return p;
  }

  // The full-screen triangle with `fragment` over one bind group.
  RenderPipeline fullscreen_pipeline(const BindGroupLayout& layout, std::span<const std::uint32_t> fragment,
                                     const char* entry, const std::string& label) {
    RenderPipelineDescriptor d;
    d.label = label + " Pipeline";
    d.layout = device.create_pipeline_layout({label + " Pipeline Layout", {layout}});
    d.vertex = {module(fullscreen_vert, fragment, label + " Shader"), "vs_fullscreen", {}, {}};
    d.primitive.cull_mode = CullMode::Back;
    d.fragment = FragmentState{d.vertex.module, entry, {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
    return device.create_render_pipeline(d);
  }

  BindGroup color_group(const BindGroupLayout& layout, std::vector<float> rgba, std::string label = "Color Group") {
    Buffer buffer = buffer_with(rgba, BufferUsage::Uniform, label + " Buffer");
    return device.create_bind_group({std::move(label), layout, {{0, BufferBinding{buffer, 0, 16}}}});
  }
};

TEST_F(DrawTest, ClearFillsTheTargetWithTheClearColour) {
  Texture t = target(4, 4);
  render(device, queue, t, {0.25, 0.5, 0.75, 1.0}, [](RenderPassEncoder&) {});
  const auto px = pixels(t);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_TRUE(near(at(px, 4, x, y), {64, 128, 191, 255})) << x << "," << y;
  }
}

TEST_F(DrawTest, FullScreenBlitDrawsThePictureUpright) {
  // Source: top row red, bottom row blue; sampled with uv (p.x, 1 - p.y) it must come out the
  // same way up in the target.
  Texture source = device.create_texture({"Blit Source", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                          TextureUsage::TextureBinding | TextureUsage::CopyDst});
  const std::vector<std::uint8_t> texels = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  queue.write_texture({source}, texels, {0, 8, 2}, {2, 2, 1});
  BindGroupLayout layout = device.create_bind_group_layout(
      {"Blit Layout",
       {BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment), BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment)}});
  RenderPipeline pipeline = fullscreen_pipeline(layout, blit_frag, "fs_blit", "Blit");
  BindGroup group = device.create_bind_group(
      {"Blit Group", layout, {{0, source.create_view()}, {1, device.create_sampler({"Nearest"})}}});

  Texture t = target(8, 8);
  render(device, queue, t, {0, 0, 0, 0}, [&](RenderPassEncoder& pass) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
  });
  const auto px = pixels(t);
  EXPECT_EQ(at(px, 8, 4, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 8, 4, 3), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 8, 4, 4), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(at(px, 8, 4, 7), (Rgba{0, 0, 255, 255}));
}

TEST_F(DrawTest, WindingDecidesWhatBackFaceCullingRemoves) {
  struct Case {
    const char* name;
    std::vector<float> triangle;
    bool drawn;
  };
  const Case cases[] = {
      {"counter-clockwise survives", {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f}, true},
      {"clockwise is culled", {-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f}, false},
  };
  auto p = color_pipeline(false, CullMode::Back);
  BindGroup green = color_group(p.layout, {0, 1, 0, 1});
  for (const auto& c : cases) {
    Buffer vertices = buffer_with(c.triangle, BufferUsage::Vertex, "Triangle");
    Texture t = target(4, 4);
    render(device, queue, t, {0, 0, 0, 1}, [&](RenderPassEncoder& pass) {
      pass.set_pipeline(p.pipeline);
      pass.set_bind_group(0, green);
      pass.set_vertex_buffer(0, vertices);
      pass.draw(3);
    });
    EXPECT_EQ(at(pixels(t), 4, 1, 1), (c.drawn ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 0, 255})) << c.name;
  }
}

TEST_F(DrawTest, PixelRowZeroIsTheTopOfTheTarget) {
  // Overlay-style quads in pixel coordinates, per-instance rectangles and colours drawn as a
  // triangle strip; the first instance index is not 0, so the draw must honour it.
  BindGroupLayout layout =
      device.create_bind_group_layout({"Screen Layout", {BindGroupLayoutEntry::uniform(0, ShaderStage::Vertex)}});
  RenderPipelineDescriptor d;
  d.label = "Rect Pipeline";
  d.layout = device.create_pipeline_layout({"Rect Pipeline Layout", {layout}});
  d.vertex = {module(rects_vert, vertex_color_frag, "Rect Shader"), "vs_rects", {},
              {{20, VertexStepMode::Instance, {{VertexFormat::Float32x4, 0, 0}, {VertexFormat::Unorm8x4, 16, 1}}}}};
  d.primitive.topology = PrimitiveTopology::TriangleStrip;
  d.fragment = FragmentState{d.vertex.module, "fs_vertex_color", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
  RenderPipeline pipeline = device.create_render_pipeline(d);
  Buffer screen = buffer_with(std::vector<float>{8, 8, 0, 0}, BufferUsage::Uniform, "Screen");
  BindGroup group = device.create_bind_group({"Screen Group", layout, {{0, BufferBinding{screen}}}});
  // Instance 0 is a decoy that is never drawn; instance 1 fills the top row in white.
  struct Instance {
    float rect[4];
    std::uint8_t color[4];
  };
  std::vector<Instance> instances = {{{0, 0, 8, 8}, {255, 0, 0, 255}}, {{0, 0, 8, 1}, {255, 255, 255, 255}}};
  std::vector<std::uint8_t> bytes(sizeof(Instance) * instances.size());
  std::memcpy(bytes.data(), instances.data(), bytes.size());
  Buffer instance_buffer = device.create_buffer_init({"Rect Instances", 0, BufferUsage::Vertex}, bytes);

  Texture t = target(8, 8);
  render(device, queue, t, {0, 0, 0, 1}, [&](RenderPassEncoder& pass) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.set_vertex_buffer(0, instance_buffer);
    pass.draw(4, 1, 0, 1);
  });
  const auto px = pixels(t);
  EXPECT_EQ(at(px, 8, 3, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(at(px, 8, 3, 1), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(px, 8, 3, 7), (Rgba{0, 0, 0, 255}));
}

TEST_F(DrawTest, DepthTestRejectsAHiddenTriangle) {
  auto p = color_pipeline(false, CullMode::None, CompareFunction::Less);
  BindGroup green = color_group(p.layout, {0, 1, 0, 1});
  BindGroup red = color_group(p.layout, {1, 0, 0, 1});
  Buffer near_tri = buffer_with(std::vector<float>{-1, -1, 0.2f, 3, -1, 0.2f, -1, 3, 0.2f}, BufferUsage::Vertex, "Near");
  Buffer far_tri = buffer_with(std::vector<float>{-1, -1, 0.8f, 3, -1, 0.8f, -1, 3, 0.8f}, BufferUsage::Vertex, "Far");
  Texture depth = device.create_texture({"Depth", {4, 4, 1}, 1, 1, TextureFormat::Depth32Float,
                                         TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  Texture t = target(4, 4);
  render(
      device, queue, t, {0, 0, 0, 1},
      [&](RenderPassEncoder& pass) {
        pass.set_pipeline(p.pipeline);
        pass.set_bind_group(0, green);
        pass.set_vertex_buffer(0, near_tri);
        pass.draw(3);
        pass.set_bind_group(0, red);
        pass.set_vertex_buffer(0, far_tri);
        pass.draw(3);
      },
      &depth);
  EXPECT_EQ(at(pixels(t), 4, 2, 2), (Rgba{0, 255, 0, 255}));
  // The depth written is the near triangle's, read back as floats.
  auto d = read_texture(device, {depth}, {4, 4, 1});
  ASSERT_TRUE(d.has_value()) << d.error();
  float z = 0;
  std::memcpy(&z, d->data() + (2 * 4 + 2) * 4, 4);
  EXPECT_NEAR(z, 0.2f, 1e-6);
}

TEST_F(DrawTest, ComparisonSamplerComparesAgainstTheDepthTexture) {
  // The depth texture is cleared to 0.5; with less-or-equal, reference 0.3 passes and 0.7 fails.
  Texture depth = device.create_texture({"Shadow Depth", {4, 4, 1}, 1, 1, TextureFormat::Depth32Float,
                                         TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
  {
    CommandEncoder encoder = device.create_command_encoder("Depth Clear");
    RenderPassEncoder pass = encoder.begin_render_pass(
        {"Depth Clear Pass", {}, RenderPassDepthStencilAttachment{depth.create_view(), LoadOp::Clear, StoreOp::Store, 0.5f}});
    pass.end();
    queue.submit(encoder.finish());
  }
  BindGroupLayout layout = device.create_bind_group_layout(
      {"Shadow Layout",
       {BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment, TextureSampleType::Depth),
        BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment, SamplerBindingType::Comparison)}});
  RenderPipeline pipeline = fullscreen_pipeline(layout, shadow_frag, "fs_shadow", "Shadow");
  SamplerDescriptor sd{"Shadow Comparison Sampler"};
  sd.mag_filter = sd.min_filter = FilterMode::Linear;
  sd.compare = CompareFunction::LessEqual;
  BindGroup group = device.create_bind_group(
      {"Shadow Group", layout, {{0, depth.create_view({"Shadow View", {}, {}, TextureAspect::DepthOnly})}, {1, device.create_sampler(sd)}}});
  Texture t = target(4, 4);
  render(device, queue, t, {0, 0, 0, 1}, [&](RenderPassEncoder& pass) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
  });
  const auto px = pixels(t);
  EXPECT_EQ(at(px, 4, 0, 1)[0], 255);
  EXPECT_EQ(at(px, 4, 3, 1)[0], 0);
}

TEST_F(DrawTest, DynamicOffsetsSelectUniformBlocks) {
  auto p = color_pipeline(true, CullMode::None);
  // Two colours 256 bytes apart in one buffer.
  std::vector<float> blocks(128, 0.0f);
  blocks[0] = 1, blocks[3] = 1;     // red at 0
  blocks[64 + 2] = 1, blocks[67] = 1;  // blue at 256
  Buffer colors = buffer_with(blocks, BufferUsage::Uniform, "Colors");
  BindGroup group = device.create_bind_group({"Colors", p.layout, {{0, BufferBinding{colors, 0, 16}}}});
  Buffer left = buffer_with(std::vector<float>{-1, -1, 0, 0, -1, 0, -1, 1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0}, BufferUsage::Vertex, "Left");
  Buffer right = buffer_with(std::vector<float>{0, -1, 0, 1, -1, 0, 0, 1, 0, 1, -1, 0, 1, 1, 0, 0, 1, 0}, BufferUsage::Vertex, "Right");
  Texture t = target(4, 4);
  render(device, queue, t, {0, 0, 0, 1}, [&](RenderPassEncoder& pass) {
    pass.set_pipeline(p.pipeline);
    const std::uint32_t first[] = {0}, second[] = {256};
    pass.set_bind_group(0, group, first);
    pass.set_vertex_buffer(0, left);
    pass.draw(6);
    pass.set_bind_group(0, group, second);
    pass.set_vertex_buffer(0, right);
    pass.draw(6);
  });
  const auto px = pixels(t);
  EXPECT_EQ(at(px, 4, 0, 2), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 4, 3, 2), (Rgba{0, 0, 255, 255}));
}

TEST_F(DrawTest, OverridableConstantsChangeTheOutput) {
  // GLSL assembled at run time, compiled and cached by the layer.
  const std::string vertex = R"(#version 450
void main() {
  vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";
  const std::string fragment = kConstantFragment;
  ShaderModule module = device.create_shader_module(
      {"Constant Shader", {}, {{ShaderStage::Vertex, "vs_main", vertex}, {ShaderStage::Fragment, "fs_main", fragment}}});
  ASSERT_TRUE(module.is_valid()) << module.compilation_info();
  PipelineLayout layout = device.create_pipeline_layout({"Empty Layout", {}});
  struct Case {
    std::vector<ConstantEntry> constants;
    Rgba expected;
  };
  const Case cases[] = {
      {{}, {0, 0, 255, 255}},
      {{{"USE_RED", 1.0}}, {255, 0, 0, 255}},
      {{{"USE_RED", 1.0}, {"LEVEL", 0.5}}, {128, 0, 0, 255}},
      {{{"USE_RED", 0.0}, {"LEVEL", 0.5}}, {0, 0, 128, 255}},
  };
  for (const auto& c : cases) {
    RenderPipelineDescriptor d;
    d.label = "Constant Pipeline";
    d.layout = layout;
    d.vertex = {module, "vs_main", {}, {}};
    d.fragment = FragmentState{module, "fs_main", c.constants, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
    RenderPipeline pipeline = device.create_render_pipeline(d);
    Texture t = target(2, 2);
    render(device, queue, t, {0, 0, 0, 0}, [&](RenderPassEncoder& pass) {
      pass.set_pipeline(pipeline);
      pass.draw(3);
    });
    EXPECT_TRUE(near(at(pixels(t), 2, 1, 1), c.expected)) << c.constants.size();
  }
  // An unknown name is an error that names the pipeline, the module and the constant.
  const std::string error = error_of([&] {
    RenderPipelineDescriptor d;
    d.label = "Typo Pipeline";
    d.layout = layout;
    d.vertex = {module, "vs_main", {}, {}};
    d.fragment = FragmentState{module, "fs_main", {{"USE_REED", 1.0}}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
    device.create_render_pipeline(d);
  });
  EXPECT_EQ(error, "RenderPipeline \"Typo Pipeline\": ShaderModule \"Constant Shader\" has no overridable constant named \"USE_REED\"");
}

TEST_F(DrawTest, PipelinesShareOneDriverPipelinePerDistinctConstantSet) {
  const std::string fragment = kConstantFragment;
  ShaderModule module = device.create_shader_module(
      {"Variant Shader", {position_vert}, {{ShaderStage::Fragment, "fs_main", fragment}}});
  PipelineLayout layout = device.create_pipeline_layout({"Variant Layout", {}});
  auto make = [&](std::vector<ConstantEntry> constants, CullMode cull = CullMode::None) {
    RenderPipelineDescriptor d;
    d.label = "Variant";
    d.layout = layout;
    d.vertex = {module, "vs_position", {}, {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}}};
    d.primitive.cull_mode = cull;
    d.fragment = FragmentState{module, "fs_main", std::move(constants), {ColorTargetState{TextureFormat::Rgba8Unorm}}};
    RenderPipeline pipeline = device.create_render_pipeline(d);
    EXPECT_TRUE(pipeline.is_valid());
    return pipeline;
  };
  auto driver = [](const RenderPipeline& p) { return detail::as<detail::RenderPipelineImpl>(p).pipeline; };
  const RenderPipeline red = make({{"USE_RED", 1.0}});
  const RenderPipeline red_again = make({{"USE_RED", 2.0}});  // any non-zero value is true
  const RenderPipeline dim_red = make({{"USE_RED", 1.0}, {"LEVEL", 0.5}});
  const RenderPipeline blue = make({});
  const RenderPipeline culled_red = make({{"USE_RED", 1.0}}, CullMode::Back);
  EXPECT_NE(red.id(), red_again.id());  // distinct objects all the same
  EXPECT_EQ(driver(red), driver(red_again));
  EXPECT_NE(driver(red), driver(dim_red));
  EXPECT_NE(driver(red), driver(blue));
  EXPECT_NE(driver(red), driver(culled_red));
  EXPECT_EQ(driver(dim_red), driver(make({{"LEVEL", 0.5}, {"USE_RED", 1.0}})));
  const std::string error = error_of([&] {
    RenderPipelineDescriptor d;
    d.label = "Twice";
    d.layout = layout;
    d.vertex = {module, "vs_position", {}, {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}}};
    d.fragment = FragmentState{module, "fs_main", {{"LEVEL", 0.5}, {"LEVEL", 1.0}}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
    EXPECT_FALSE(device.create_render_pipeline(d).is_valid());
  });
  EXPECT_EQ(error, "RenderPipeline \"Twice\": the overridable constant \"LEVEL\" is given twice");
}

TEST_F(DrawTest, GlslThatDoesNotCompileGivesAnInvalidModuleAndTheCompilerMessage) {
  const std::string error = error_of([&] {
    ShaderModule m = device.create_shader_module({"Broken Shader", {}, {{ShaderStage::Fragment, "fs_main", "#version 450\nvoid main() { nope(); }\n"}}});
    EXPECT_FALSE(m.is_valid());
  });
  EXPECT_NE(error.find("ShaderModule \"Broken Shader\": GLSL for entry point \"fs_main\" does not compile"), std::string::npos) << error;
  EXPECT_NE(error.find("nope"), std::string::npos) << error;
}

TEST_F(DrawTest, DamagedSpirvGivesAnInvalidModuleAndNeverReachesTheDriver) {
  const std::vector<std::uint32_t> good(std::begin(uniform_color_frag), std::end(uniform_color_frag));
  std::vector<std::vector<std::uint32_t>> damaged;
  for (std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{5}, good.size() / 2, good.size() - 1}) {
    damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
  }
  for (std::size_t word = 0; word < good.size(); word += 7) {
    auto flipped = good;
    flipped[word] ^= 0x00010000u << (word % 16);
    damaged.push_back(std::move(flipped));
  }
  std::size_t refused = 0;
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    // A flip that still validates is a usable module of its own; anything else is refused.
    ShaderModule m;
    const std::string error = error_of([&] {
      m = device.create_shader_module({"Damaged Shader", {std::span<const std::uint32_t>(damaged[i])}, {}});
    });
    EXPECT_EQ(m.is_valid(), error.empty()) << i;
    if (!error.empty()) {
      ++refused;
      EXPECT_EQ(error.rfind("ShaderModule \"Damaged Shader\": not ", 0), 0u) << error;
    }
  }
  EXPECT_GE(refused, 5u + 1u);  // every truncation, and flips too
}

TEST_F(DrawTest, RenderBundleGivesTheSamePixelsAsDirectDraws) {
  auto p = color_pipeline(false, CullMode::None);
  BindGroup red = color_group(p.layout, {1, 0, 0, 1}, "Red");
  BindGroup blue = color_group(p.layout, {0, 0, 1, 1}, "Blue");
  Buffer left = buffer_with(std::vector<float>{-1, -1, 0, 0, -1, 0, -1, 1, 0}, BufferUsage::Vertex, "Left");
  Buffer right = buffer_with(std::vector<float>{0, -1, 0, 1, -1, 0, 1, 1, 0}, BufferUsage::Vertex, "Right");
  Buffer top = buffer_with(std::vector<float>{-1, 1, 0, 1, 1, 0, 0, 0.5f, 0}, BufferUsage::Vertex, "Top");
  auto draw_two = [&](RenderCommands& c) {
    c.set_pipeline(p.pipeline);
    c.set_bind_group(0, red);
    c.set_vertex_buffer(0, left);
    c.draw(3);
    c.set_bind_group(0, blue);
    c.set_vertex_buffer(0, right);
    c.draw(3);
  };
  // Bundles mix with inline draws: state must be set again after them.
  auto draw_top = [&](RenderCommands& c) {
    c.set_pipeline(p.pipeline);
    c.set_bind_group(0, red);
    c.set_vertex_buffer(0, top);
    c.draw(3);
  };
  Texture direct = target(16, 16);
  render(device, queue, direct, {0, 1, 0, 1}, [&](RenderPassEncoder& pass) {
    draw_two(pass);
    draw_top(pass);
  });
  RenderBundleEncoder bundle_encoder = device.create_render_bundle_encoder({"Bundle", {TextureFormat::Rgba8Unorm}});
  draw_two(bundle_encoder);
  RenderBundle bundle = bundle_encoder.finish();
  ASSERT_TRUE(bundle.is_valid());
  Texture bundled = target(16, 16);
  render(device, queue, bundled, {0, 1, 0, 1}, [&](RenderPassEncoder& pass) {
    pass.execute_bundles(std::span(&bundle, 1));
    draw_top(pass);
  });
  EXPECT_EQ(pixels(direct), pixels(bundled));
  EXPECT_EQ(at(pixels(bundled), 16, 1, 14), (Rgba{255, 0, 0, 255}));
}

TEST_F(DrawTest, DrawAfterABundleNeedsItsStateSetAgain) {
  auto p = color_pipeline(false, CullMode::None);
  RenderBundleEncoder bundle_encoder = device.create_render_bundle_encoder({"Empty Bundle", {TextureFormat::Rgba8Unorm}});
  RenderBundle bundle = bundle_encoder.finish();
  Texture t = target(4, 4);
  const std::string error = error_of([&] {
    CommandEncoder encoder = device.create_command_encoder();
    RenderPassEncoder pass = encoder.begin_render_pass({"Main Pass", {RenderPassColorAttachment{t.create_view()}}, {}});
    pass.set_pipeline(p.pipeline);
    pass.execute_bundles(std::span(&bundle, 1));
    pass.draw(3);
    pass.end();
    EXPECT_FALSE(encoder.finish().is_valid());
  });
  EXPECT_EQ(error, "RenderPass \"Main Pass\": draw without a pipeline");
}

TEST_F(DrawTest, OneLayerOfAnArrayTextureIsSampledThroughAnArrayView) {
  Texture layers = device.create_texture({"Layers", {2, 2, 2}, 1, 1, TextureFormat::Rgba8Unorm,
                                          TextureUsage::TextureBinding | TextureUsage::CopyDst});
  const std::vector<std::uint8_t> red(16, 0), green = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  queue.write_texture({layers, 0, {0, 0, 0}}, red, {0, 8, 2}, {2, 2, 1});
  queue.write_texture({layers, 0, {0, 0, 1}}, green, {0, 8, 2}, {2, 2, 1});
  BindGroupLayout layout = device.create_bind_group_layout(
      {"Array Layout",
       {BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment, TextureSampleType::Float, TextureViewDimension::D2Array),
        BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment)}});
  RenderPipeline pipeline = fullscreen_pipeline(layout, array_layer_frag, "fs_array_layer", "Array");
  TextureViewDescriptor one_layer{"Layer 1"};
  one_layer.dimension = TextureViewDimension::D2Array;
  one_layer.base_array_layer = 1;
  one_layer.array_layer_count = 1;
  BindGroup group = device.create_bind_group(
      {"Array Group", layout, {{0, layers.create_view(one_layer)}, {1, device.create_sampler({"Nearest"})}}});
  Texture t = target(2, 2);
  render(device, queue, t, {0, 0, 0, 0}, [&](RenderPassEncoder& pass) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
  });
  EXPECT_EQ(at(pixels(t), 2, 1, 1), (Rgba{0, 255, 0, 255}));
}

TEST_F(DrawTest, SrgbViewOfALinearTextureEncodesOnWrite) {
  Texture t = device.create_texture({"Twin", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                     TextureUsage::RenderAttachment | TextureUsage::CopySrc, {TextureFormat::Rgba8UnormSrgb}});
  CommandEncoder encoder = device.create_command_encoder();
  TextureViewDescriptor srgb{"Twin sRGB"};
  srgb.format = TextureFormat::Rgba8UnormSrgb;
  RenderPassEncoder pass = encoder.begin_render_pass(
      {"Twin Pass", {RenderPassColorAttachment{t.create_view(srgb), LoadOp::Clear, StoreOp::Store, {0.5, 0.5, 0.5, 1}}}, {}});
  pass.end();
  queue.submit(encoder.finish());
  // Linear 0.5 is stored as sRGB 188.
  EXPECT_TRUE(near(at(pixels(t), 2, 0, 0), {188, 188, 188, 255}));
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
