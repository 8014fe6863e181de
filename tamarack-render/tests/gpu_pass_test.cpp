// Render passes as the renderer uses them: load and store ops (a discarded attachment reads
// as zeros), viewport and scissor, several targets with write masks and a blend constant,
// depth bias, the extra target formats, targets sampled later in the same encoder, and the
// widest binding layouts.

#include "gpu_fixture.hpp"

#include "blit_frag.h"
#include "fullscreen_vert.h"
#include "position_vert.h"

#include <fmt/core.h>

namespace tamarack::render::gpu::testing {
namespace {

using Rgba = std::array<int, 4>;

class PassTest : public GpuTest {
 protected:
  // A full-screen triangle (counter-clockwise, uv with the first texture row on top) with
  // `fragment` compiled from GLSL now.
  RenderPipeline fullscreen(const std::string& label, const std::string& fragment, std::vector<BindGroupLayout> groups,
                            std::vector<std::optional<ColorTargetState>> targets,
                            std::optional<DepthStencilState> depth = {}) {
    RenderPipelineDescriptor d;
    d.label = label;
    d.layout = device.create_pipeline_layout({label + " Layout", std::move(groups)});
    ShaderModule module =
        device.create_shader_module({label + " Shader", {fullscreen_vert}, {{ShaderStage::Fragment, "fs_main", fragment}}});
    EXPECT_TRUE(module.is_valid()) << module.compilation_info();
    d.vertex = {module, "vs_fullscreen", {}, {}};
    d.depth_stencil = depth;
    d.fragment = FragmentState{module, "fs_main", {}, std::move(targets)};
    return device.create_render_pipeline(d);
  }

  static std::string solid(const char* color) {
    return fmt::format("#version 450\nlayout(location = 0) out vec4 o_color;\nvoid main() {{ o_color = {}; }}\n", color);
  }

  // Samples a 2D texture through the build's blit shader.
  struct Blit {
    BindGroupLayout layout;
    RenderPipeline pipeline;
  };
  Blit blit() {
    Blit b;
    b.layout = device.create_bind_group_layout(
        {"Blit Layout",
         {BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment), BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment)}});
    RenderPipelineDescriptor d;
    d.label = "Blit Pipeline";
    d.layout = device.create_pipeline_layout({"Blit Pipeline Layout", {b.layout}});
    d.vertex = {device.create_shader_module({"Blit Shader", {fullscreen_vert, blit_frag}, {}}), "vs_fullscreen", {}, {}};
    d.fragment = FragmentState{d.vertex.module, "fs_blit", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
    b.pipeline = device.create_render_pipeline(d);
    return b;
  }
  BindGroup blit_group(const Blit& b, const Texture& source) {
    return device.create_bind_group({"Blit Group", b.layout, {{0, source.create_view()}, {1, device.create_sampler({"Nearest"})}}});
  }

  Texture depth_target(std::uint32_t size, std::string label = "Depth") {
    return device.create_texture({std::move(label), {size, size, 1}, 1, 1, TextureFormat::Depth32Float,
                                  TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::TextureBinding});
  }

  std::vector<float> depths(const Texture& depth) {
    auto bytes = read_texture(device, {depth}, depth.size());
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    std::vector<float> out(bytes ? bytes->size() / 4 : 0);
    if (bytes) std::memcpy(out.data(), bytes->data(), bytes->size());
    return out;
  }

  // One pass over colour `color` (may be empty) and depth `depth` (may be empty).
  template <typename F>
  void pass(CommandEncoder& encoder, const Texture& color, LoadOp load, StoreOp store, ColorValue clear, F&& draw,
            const Texture* depth = nullptr, LoadOp depth_load = LoadOp::Clear, StoreOp depth_store = StoreOp::Store,
            float depth_clear = 1.0f) {
    RenderPassDescriptor d{"Test Pass", {}, {}};
    if (color) d.color_attachments.push_back(RenderPassColorAttachment{color.create_view(), load, store, clear});
    if (depth) {
      d.depth_stencil_attachment =
          RenderPassDepthStencilAttachment{depth->create_view(), depth_load, depth_store, depth_clear};
    }
    RenderPassEncoder p = encoder.begin_render_pass(d);
    draw(p);
    p.end();
  }
  template <typename F>
  void submit_pass(const Texture& color, LoadOp load, StoreOp store, ColorValue clear, F&& draw,
                   const Texture* depth = nullptr, LoadOp depth_load = LoadOp::Clear,
                   StoreOp depth_store = StoreOp::Store, float depth_clear = 1.0f) {
    CommandEncoder encoder = device.create_command_encoder("Test Encoder");
    pass(encoder, color, load, store, clear, std::forward<F>(draw), depth, depth_load, depth_store, depth_clear);
    queue.submit(encoder.finish());
  }
  static void nothing(RenderPassEncoder&) {}
};

TEST_F(PassTest, DiscardedAttachmentsReadAsZerosWhateverReadsThemNext) {
  // Each case first stores a value, then discards a pass over it, then reads it one way.
  const Blit b = blit();
  const ColorValue red{1, 0, 0, 1};
  struct Case {
    const char* name;
    std::function<void(const Texture&, const Texture&)> discard_then_read;
    std::function<bool(const Texture&, const Texture&)> reads_zero;
  };
  auto colour_zero = [&](const Texture& color, const Texture&) {
    return pixels(color) == std::vector<std::uint8_t>(4 * 4 * 4, 0);
  };
  auto depth_zero = [&](const Texture&, const Texture& depth) {
    return depths(depth) == std::vector<float>(16, 0.0f);
  };
  const Case cases[] = {
      {"colour, copied out",
       [&](const Texture& color, const Texture&) {
         submit_pass(color, LoadOp::Clear, StoreOp::Discard, red, nothing);
       },
       colour_zero},
      {"colour, loaded by the next pass",
       [&](const Texture& color, const Texture&) {
         CommandEncoder encoder = device.create_command_encoder();
         pass(encoder, color, LoadOp::Clear, StoreOp::Discard, red, nothing);
         pass(encoder, color, LoadOp::Load, StoreOp::Store, red, nothing);
         queue.submit(encoder.finish());
       },
       colour_zero},
      {"colour, sampled by the next pass",
       [&](const Texture& color, const Texture& depth) {
         submit_pass(color, LoadOp::Clear, StoreOp::Discard, red, nothing);
         // Draws the discarded texture into the depth case's spare colour target.
         Texture copy = target(4, 4, TextureFormat::Rgba8Unorm, "Sampled Copy");
         submit_pass(copy, LoadOp::Clear, StoreOp::Store, {0, 0, 1, 1}, [&](RenderPassEncoder& p) {
           p.set_pipeline(b.pipeline);
           p.set_bind_group(0, blit_group(b, color));
           p.draw(3);
         });
         (void)depth;
         EXPECT_EQ(pixels(copy), std::vector<std::uint8_t>(4 * 4 * 4, 0));
       },
       colour_zero},
      {"depth, copied out",
       [&](const Texture&, const Texture& depth) {
         submit_pass(Texture(), LoadOp::Clear, StoreOp::Store, {}, nothing, &depth, LoadOp::Clear, StoreOp::Discard, 0.5f);
       },
       depth_zero},
      {"depth, loaded by the next pass",
       [&](const Texture&, const Texture& depth) {
         CommandEncoder encoder = device.create_command_encoder();
         pass(encoder, Texture(), LoadOp::Clear, StoreOp::Store, {}, nothing, &depth, LoadOp::Clear, StoreOp::Discard, 0.5f);
         pass(encoder, Texture(), LoadOp::Clear, StoreOp::Store, {}, nothing, &depth, LoadOp::Load, StoreOp::Store);
         queue.submit(encoder.finish());
       },
       depth_zero},
  };
  for (const auto& c : cases) {
    Texture color = target(4, 4, TextureFormat::Rgba8Unorm, "Discarded Colour");
    Texture depth = depth_target(4, "Discarded Depth");
    // Stored contents that a discard must not let through.
    submit_pass(color, LoadOp::Clear, StoreOp::Store, {0, 1, 0, 1}, nothing, &depth, LoadOp::Clear, StoreOp::Store, 0.75f);
    c.discard_then_read(color, depth);
    EXPECT_TRUE(c.reads_zero(color, depth)) << c.name;
  }
  // A pass that clears and stores after a discard gets its own clear, not zeros.
  Texture color = target(4, 4);
  submit_pass(color, LoadOp::Clear, StoreOp::Discard, red, nothing);
  submit_pass(color, LoadOp::Clear, StoreOp::Store, {0, 0, 1, 1}, nothing);
  EXPECT_EQ(at(pixels(color), 4, 2, 2), (Rgba{0, 0, 255, 255}));
}

TEST_F(PassTest, ViewportAndScissorLimitWhereAFullScreenDrawLands) {
  // 8x8 target, origin top-left: the drawn region must be the one named, not its mirror.
  struct Case {
    const char* name;
    std::optional<Viewport> viewport;
    std::optional<std::array<std::uint32_t, 4>> scissor;
    std::array<std::uint32_t, 4> drawn;  // x, y, width, height
  };
  const Case cases[] = {
      {"whole target", {}, {}, {0, 0, 8, 8}},
      {"viewport over the top half", Viewport{0, 0, 8, 4, 0, 1}, {}, {0, 0, 8, 4}},
      {"viewport over the right half", Viewport{4, 0, 4, 8, 0, 1}, {}, {4, 0, 4, 8}},
      {"scissor over the bottom-left quarter", {}, std::array<std::uint32_t, 4>{0, 4, 4, 4}, {0, 4, 4, 4}},
      {"viewport right, scissor top", Viewport{4, 0, 4, 8, 0, 1}, std::array<std::uint32_t, 4>{0, 0, 8, 2}, {4, 0, 4, 2}},
      {"scissor beyond the target is clipped", {}, std::array<std::uint32_t, 4>{6, 6, 100, 100}, {6, 6, 2, 2}},
  };
  RenderPipeline white = fullscreen("White", solid("vec4(1.0)"), {}, {ColorTargetState{TextureFormat::Rgba8Unorm}});
  for (const auto& c : cases) {
    Texture t = target(8, 8);
    submit_pass(t, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}, [&](RenderPassEncoder& p) {
      p.set_pipeline(white);
      if (c.viewport) p.set_viewport(c.viewport->x, c.viewport->y, c.viewport->width, c.viewport->height);
      if (c.scissor) p.set_scissor_rect((*c.scissor)[0], (*c.scissor)[1], (*c.scissor)[2], (*c.scissor)[3]);
      p.draw(3);
    });
    const auto px = pixels(t);
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        const bool inside = x >= c.drawn[0] && x < c.drawn[0] + c.drawn[2] && y >= c.drawn[1] && y < c.drawn[1] + c.drawn[3];
        EXPECT_EQ(at(px, 8, x, y), (inside ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255})) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(PassTest, TwoTargetsKeepTheirWriteMasksAndBlendWithThePassConstant) {
  // Target 0 blends source * constant (RGB only, alpha kept); target 1 writes nothing; target 2
  // blends source * (1 - constant) with every channel written.
  const std::string fragment = R"(#version 450
layout(location = 0) out vec4 o_first;
layout(location = 1) out vec4 o_second;
layout(location = 2) out vec4 o_third;
void main() { o_first = vec4(1.0); o_second = vec4(1.0); o_third = vec4(1.0); })";
  const BlendComponent by_constant{BlendFactor::Constant, BlendFactor::Zero, BlendOperation::Add};
  const BlendComponent by_rest{BlendFactor::OneMinusConstant, BlendFactor::Zero, BlendOperation::Add};
  RenderPipeline pipeline = fullscreen(
      "Masked", fragment, {},
      {ColorTargetState{TextureFormat::Rgba8Unorm, BlendState{by_constant, by_constant}, ColorWrite::Rgb},
       ColorTargetState{TextureFormat::Rgba8Unorm, {}, ColorWrite::None},
       ColorTargetState{TextureFormat::Rgba8Unorm, BlendState{by_rest, by_rest}, ColorWrite::All}});
  Texture first = target(2, 2, TextureFormat::Rgba8Unorm, "First"), second = target(2, 2, TextureFormat::Rgba8Unorm, "Second"),
          third = target(2, 2, TextureFormat::Rgba8Unorm, "Third");
  CommandEncoder encoder = device.create_command_encoder();
  const ColorValue clear{0, 0, 0, 0.4};
  RenderPassEncoder p = encoder.begin_render_pass({"Masked Pass",
                                                   {RenderPassColorAttachment{first.create_view(), LoadOp::Clear, StoreOp::Store, clear},
                                                    RenderPassColorAttachment{second.create_view(), LoadOp::Clear, StoreOp::Store, clear},
                                                    RenderPassColorAttachment{third.create_view(), LoadOp::Clear, StoreOp::Store, clear}},
                                                   {}});
  p.set_pipeline(pipeline);
  p.set_blend_constant({0.2, 0.4, 0.6, 0.8});
  p.draw(3);
  p.end();
  queue.submit(encoder.finish());
  EXPECT_TRUE(near(at(pixels(first), 2, 1, 1), {51, 102, 153, 102}));
  EXPECT_TRUE(near(at(pixels(second), 2, 1, 1), {0, 0, 0, 102}));
  EXPECT_TRUE(near(at(pixels(third), 2, 1, 1), {204, 153, 102, 51}));
  // The constant is per pass: a new pass starts from zero.
  Texture fresh = target(2, 2);
  RenderPipeline single = fullscreen(
      "Constant Only", solid("vec4(1.0)"), {},
      {ColorTargetState{TextureFormat::Rgba8Unorm, BlendState{by_constant, by_constant}, ColorWrite::All}});
  submit_pass(fresh, LoadOp::Clear, StoreOp::Store, {1, 1, 1, 1}, [&](RenderPassEncoder& q) {
    q.set_pipeline(single);
    q.draw(3);
  });
  EXPECT_EQ(at(pixels(fresh), 2, 1, 1), (Rgba{0, 0, 0, 0}));
}

TEST_F(PassTest, DepthBiasMovesDepthByItsSign) {
  // The same sloped triangle drawn with and without bias; the bias shows as the difference.
  Buffer triangle = buffer_with(std::vector<float>{-1, -1, 0.2f, 3, -1, 0.8f, -1, 3, 0.2f}, BufferUsage::Vertex, "Sloped");
  auto draw_depth = [&](DepthBiasState bias) {
    RenderPipelineDescriptor d;
    d.label = "Biased Pipeline";
    d.layout = device.create_pipeline_layout({"No Groups", {}});
    d.vertex = {device.create_shader_module({"Position Shader", {position_vert}, {}}), "vs_position", {},
                {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}}};
    d.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::Always, bias};
    RenderPipeline pipeline = device.create_render_pipeline(d);
    Texture depth = depth_target(8);
    submit_pass(Texture(), LoadOp::Clear, StoreOp::Store, {}, [&](RenderPassEncoder& p) {
      p.set_pipeline(pipeline);
      p.set_vertex_buffer(0, triangle);
      p.draw(3);
    }, &depth);
    return depths(depth)[3 * 8 + 4];
  };
  struct Case {
    const char* name;
    DepthBiasState bias;
    int sign;
  };
  const Case cases[] = {
      {"constant", {1000, 0.0f, 0.0f}, 1},
      {"negative constant", {-1000, 0.0f, 0.0f}, -1},
      {"slope", {0, 4.0f, 0.0f}, 1},
      {"negative slope", {0, -4.0f, 0.0f}, -1},
  };
  const float plain = draw_depth({});
  EXPECT_GT(plain, 0.2f);
  EXPECT_LT(plain, 0.8f);
  for (const auto& c : cases) {
    const float biased = draw_depth(c.bias);
    EXPECT_EQ((biased > plain) - (biased < plain), c.sign) << c.name << ": " << biased << " vs " << plain;
  }
}

TEST_F(PassTest, FragmentStageWithoutColourTargetsStillDecidesDepth) {
  // The fragment stage writes no colour but discards the left half: depth lands on the right.
  RenderPipeline pipeline = fullscreen("Cutout",
                                       "#version 450\nvoid main() { if (gl_FragCoord.x < 2.0) discard; }\n", {}, {},
                                       DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::Always, {}});
  ASSERT_TRUE(pipeline.is_valid());
  Texture depth = depth_target(4);
  submit_pass(Texture(), LoadOp::Clear, StoreOp::Store, {}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipeline);
    p.draw(3);
  }, &depth, LoadOp::Clear, StoreOp::Store, 1.0f);
  const auto d = depths(depth);
  EXPECT_EQ(d[1 * 4 + 1], 1.0f);
  EXPECT_EQ(d[1 * 4 + 3], 0.0f);  // the full-screen triangle lies at depth 0
}

TEST_F(PassTest, ExtraTargetFormatsStoreTheirOwnEncodings) {
  // A solid colour drawn into each format, read back in the format's own bytes.
  struct Case {
    TextureFormat format;
    const char* color;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {TextureFormat::R8Unorm, "vec4(0.4, 1.0, 1.0, 1.0)", {102}},
      {TextureFormat::R16Float, "vec4(0.5, 1.0, 1.0, 1.0)", {0x00, 0x38}},
      {TextureFormat::Rg16Float, "vec4(0.25, -2.0, 1.0, 1.0)", {0x00, 0x34, 0x00, 0xC0}},
      {TextureFormat::Rgb10a2Unorm, "vec4(1.0, 0.0, 1.0, 1.0)", {0xFF, 0x03, 0xF0, 0xFF}},
      {TextureFormat::Bgra8UnormSrgb, "vec4(0.5, 0.0, 1.0, 1.0)", {255, 0, 188, 255}},
      {TextureFormat::Rgba16Float, "vec4(1.0, 0.5, 0.0, -1.0)", {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0xBC}},
  };
  for (const auto& c : cases) {
    const auto name = format_name(c.format);
    RenderPipeline pipeline = fullscreen(std::string(name), solid(c.color), {}, {ColorTargetState{c.format}});
    Texture t = target(2, 2, c.format, std::string(name));
    submit_pass(t, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 0}, [&](RenderPassEncoder& p) {
      p.set_pipeline(pipeline);
      p.draw(3);
    });
    const auto px = pixels(t);
    ASSERT_EQ(px.size(), c.bytes.size() * 4) << name;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      EXPECT_LE(std::abs(px[c.bytes.size() * 3 + i] - c.bytes[i]), 1) << name << " byte " << i;
    }
  }
}

TEST_F(PassTest, Rgba32FloatIsSampledUnfilteredAndRefusedAsFilterable) {
  Texture floats = device.create_texture({"Floats", {1, 1, 1}, 1, 1, TextureFormat::Rgba32Float,
                                          TextureUsage::TextureBinding | TextureUsage::CopyDst});
  const float texel[4] = {0.25f, 2.0f, 0.75f, 1.0f};  // 2.0 shows no clamping on the way
  std::vector<std::uint8_t> bytes(16);
  std::memcpy(bytes.data(), texel, 16);
  queue.write_texture({floats}, bytes, {}, {1, 1, 1});
  BindGroupLayout layout = device.create_bind_group_layout(
      {"Unfilterable Layout",
       {BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment, TextureSampleType::UnfilterableFloat),
        BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment, SamplerBindingType::NonFiltering)}});
  BindGroup group = device.create_bind_group(
      {"Unfilterable Group", layout, {{0, floats.create_view()}, {1, device.create_sampler({"Nearest"})}}});
  RenderPipeline pipeline = fullscreen("Float Read", R"(#version 450
layout(set = 0, binding = 0) uniform texture2D t_floats;
layout(set = 0, binding = 1) uniform sampler s_nearest;
layout(location = 0) out vec4 o_color;
void main() { vec4 v = textureLod(sampler2D(t_floats, s_nearest), vec2(0.5), 0.0); o_color = vec4(v.x, v.y / 4.0, v.z, v.w); })",
                                       {layout}, {ColorTargetState{TextureFormat::Rgba8Unorm}});
  Texture t = target(2, 2);
  submit_pass(t, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 0}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipeline);
    p.set_bind_group(0, group);
    p.draw(3);
  });
  EXPECT_TRUE(near(at(pixels(t), 2, 0, 0), {64, 128, 191, 255}));
  BindGroupLayout filterable = device.create_bind_group_layout(
      {"Filterable Layout", {BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment)}});
  EXPECT_EQ(error_of([&] { device.create_bind_group({"Filtered Floats", filterable, {{0, floats.create_view()}}}); }),
            "BindGroup \"Filtered Floats\" binding 0: format Rgba32Float of TextureView \"\" does not match the layout's "
            "sample type");
}

TEST_F(PassTest, PassesLoadWhatEarlierPassesStoredAndSampleTargetsRenderedBefore) {
  // One encoder: pass 1 clears A to blue, pass 2 loads A and draws white into its top half,
  // pass 3 samples A into B. A later submission loads B and draws into nothing.
  const Blit b = blit();
  RenderPipeline white = fullscreen("White", solid("vec4(1.0)"), {}, {ColorTargetState{TextureFormat::Rgba8Unorm}});
  Texture a = target(4, 4, TextureFormat::Rgba8Unorm, "A"), bt = target(4, 4, TextureFormat::Rgba8Unorm, "B");
  CommandEncoder encoder = device.create_command_encoder("Chain");
  pass(encoder, a, LoadOp::Clear, StoreOp::Store, {0, 0, 1, 1}, nothing);
  pass(encoder, a, LoadOp::Load, StoreOp::Store, {}, [&](RenderPassEncoder& p) {
    p.set_pipeline(white);
    p.set_scissor_rect(0, 0, 4, 2);
    p.draw(3);
  });
  pass(encoder, bt, LoadOp::Clear, StoreOp::Store, {1, 0, 0, 1}, [&](RenderPassEncoder& p) {
    p.set_pipeline(b.pipeline);
    p.set_bind_group(0, blit_group(b, a));
    p.draw(3);
  });
  queue.submit(encoder.finish());
  submit_pass(bt, LoadOp::Load, StoreOp::Store, {}, nothing);
  const auto px = pixels(bt);
  EXPECT_EQ(at(px, 4, 1, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(at(px, 4, 1, 3), (Rgba{0, 0, 255, 255}));
}

TEST_F(PassTest, TextureWrittenAfterRecordingIsWhatTheSubmissionSamples) {
  const Blit b = blit();
  Texture source = device.create_texture({"Late Source", {1, 1, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                          TextureUsage::TextureBinding | TextureUsage::CopyDst});
  Texture t = target(2, 2);
  CommandEncoder encoder = device.create_command_encoder("Early");
  pass(encoder, t, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}, [&](RenderPassEncoder& p) {
    p.set_pipeline(b.pipeline);
    p.set_bind_group(0, blit_group(b, source));
    p.draw(3);
  });
  CommandBuffer commands = encoder.finish();
  queue.write_texture({source}, std::vector<std::uint8_t>{10, 20, 30, 40}, {}, {1, 1, 1});
  queue.submit(commands);
  EXPECT_EQ(at(pixels(t), 2, 1, 1), (Rgba{10, 20, 30, 40}));
}

TEST_F(PassTest, FourGroupsAndFourteenBindingsReachTheShader) {
  // Groups 0-2 hold one uniform each, group 3 fourteen buffers (uniform and read-only storage
  // in turn); binding k of group 3 holds bit k + 3, groups 0-2 bits 0-2. The shader ORs all.
  constexpr std::uint32_t kBindings = 14;
  std::string shader = "#version 450\n";
  std::string sum = "0u";
  std::vector<BindGroupLayout> layouts;
  std::vector<BindGroup> groups;
  auto value_buffer = [&](std::uint32_t bit) {
    return buffer_with(std::vector<std::uint32_t>{1u << bit, 0, 0, 0}, BufferUsage::Uniform | BufferUsage::Storage,
                       fmt::format("Bit {}", bit));
  };
  for (std::uint32_t g = 0; g < 3; ++g) {
    shader += fmt::format("layout(set = {0}, binding = 0) uniform G{0} {{ uint v; }} g{0};\n", g);
    sum += fmt::format(" | g{}.v", g);
    layouts.push_back(device.create_bind_group_layout({fmt::format("Group {}", g), {BindGroupLayoutEntry::uniform(0, ShaderStage::Fragment)}}));
    groups.push_back(device.create_bind_group({fmt::format("Group {}", g), layouts.back(), {{0, BufferBinding{value_buffer(g)}}}}));
  }
  std::vector<BindGroupLayoutEntry> entries;
  std::vector<BindGroupEntry> bound;
  for (std::uint32_t k = 0; k < kBindings; ++k) {
    const bool uniform = k % 2 == 0;
    shader += uniform ? fmt::format("layout(set = 3, binding = {0}) uniform B{0} {{ uint v; }} b{0};\n", k)
                      : fmt::format("layout(set = 3, binding = {0}, std430) readonly buffer B{0} {{ uint v; }} b{0};\n", k);
    sum += fmt::format(" | b{}.v", k);
    entries.push_back(uniform ? BindGroupLayoutEntry::uniform(k, ShaderStage::Fragment)
                              : BindGroupLayoutEntry::storage(k, ShaderStage::Fragment, true));
    bound.push_back({k, BufferBinding{value_buffer(k + 3)}});
  }
  layouts.push_back(device.create_bind_group_layout({"Group 3", entries}));
  groups.push_back(device.create_bind_group({"Group 3", layouts.back(), bound}));
  shader += fmt::format("layout(location = 0) out vec4 o_value;\nvoid main() {{ o_value = vec4(float({}), 0.0, 0.0, 1.0); }}\n", sum);
  RenderPipeline pipeline = fullscreen("Wide", shader, layouts, {ColorTargetState{TextureFormat::R32Float}});
  Texture t = target(1, 1, TextureFormat::R32Float);
  submit_pass(t, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 0}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipeline);
    for (std::uint32_t g = 0; g < 4; ++g) p.set_bind_group(g, groups[g]);
    p.draw(3);
  });
  const auto px = pixels(t);
  float value = 0;
  ASSERT_EQ(px.size(), 4u);
  std::memcpy(&value, px.data(), 4);
  EXPECT_EQ(value, static_cast<float>((1u << (kBindings + 3)) - 1));
}

TEST_F(PassTest, PollWithAnIndexWaitsForThatSubmission) {
  Buffer source = buffer_with(std::vector<std::uint32_t>{42}, BufferUsage::CopySrc, "Answer");
  Buffer readable = device.create_buffer({"Readable", 4, BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder encoder = device.create_command_encoder("Copy Answer");
  encoder.copy_buffer_to_buffer(source, 0, readable, 0, 4);
  const SubmissionIndex first = queue.submit(encoder.finish());
  const SubmissionIndex second = queue.submit(device.create_command_encoder("Later").finish());
  EXPECT_GT(first, 0u);
  EXPECT_GT(second, first);
  std::optional<MapStatus> status;
  readable.map_async(MapMode::Read, 0, 4, [&](MapStatus s) { status = s; });
  device.poll(true, first);
  ASSERT_EQ(status, MapStatus::Success);
  std::uint32_t value = 0;
  std::memcpy(&value, readable.get_mapped_range().data(), 4);
  EXPECT_EQ(value, 42u);
  readable.unmap();
  EXPECT_TRUE(device.poll(true, second));
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
