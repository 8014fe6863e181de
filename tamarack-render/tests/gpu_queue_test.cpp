// Queue writes and submissions under load: writes staged while the GPU is still busy keep
// their own bytes, frames that create, write, draw and destroy run clean for long, and
// destroyed resources are named when a submission uses them.

#include "gpu_fixture.hpp"

#include "blit_frag.h"
#include "fullscreen_vert.h"
#include "uniform_color_frag.h"

namespace tamarack::render::gpu::testing {
namespace {

std::vector<std::uint8_t> word(std::uint32_t value) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

class QueueTest : public GpuTest {
 protected:
  // Submits a compute job that keeps the GPU busy for a while (tens of milliseconds on
  // lavapipe), so that what the test does next is staged while earlier work is in flight.
  void occupy_gpu() {
    const std::string spin = R"(#version 450
layout(local_size_x = 64) in;
layout(constant_id = 0) const uint ROUNDS = 1u;
layout(set = 0, binding = 0, std430) buffer Sink { uint values[]; } sink;
void main() {
  uint x = gl_GlobalInvocationID.x;
  for (uint i = 0u; i < ROUNDS; ++i) x = x * 1664525u + 1013904223u;
  sink.values[gl_GlobalInvocationID.x] = x;
})";
    if (!spin_) {
      ShaderModule module = device.create_shader_module({"Spin Shader", {}, {{ShaderStage::Compute, "cs_spin", spin}}});
      BindGroupLayout layout =
          device.create_bind_group_layout({"Spin Layout", {BindGroupLayoutEntry::storage(0, ShaderStage::Compute, false)}});
      spin_ = device.create_compute_pipeline({"Spin Pipeline", device.create_pipeline_layout({"Spin Pipeline Layout", {layout}}),
                                              module, "cs_spin", {{"ROUNDS", 20000}}});
      Buffer sink = device.create_buffer({"Spin Sink", 64 * 64 * 4, BufferUsage::Storage});
      spin_group_ = device.create_bind_group({"Spin Group", layout, {{0, BufferBinding{sink}}}});
    }
    CommandEncoder encoder = device.create_command_encoder("Spin");
    ComputePassEncoder pass = encoder.begin_compute_pass("Spin Pass");
    pass.set_pipeline(spin_);
    pass.set_bind_group(0, spin_group_);
    pass.dispatch_workgroups(64);
    pass.end();
    queue.submit(encoder.finish());
  }

  ComputePipeline spin_;
  BindGroup spin_group_;
};

TEST_F(QueueTest, WritesStagedWhileTheGpuIsBusyKeepTheirOwnBytes) {
  constexpr std::uint32_t kWrites = 24;
  Buffer source = device.create_buffer({"Staged Value", 4, BufferUsage::CopySrc | BufferUsage::CopyDst});
  Buffer results = device.create_buffer({"Results", kWrites * 4, BufferUsage::CopySrc | BufferUsage::CopyDst});
  // A finished write first, so that the staging memory it used is free for reuse.
  queue.write_buffer(source, 0, word(0));
  device.poll(true);
  occupy_gpu();
  for (std::uint32_t i = 0; i < kWrites; ++i) {
    queue.write_buffer(source, 0, word(100 + i));
    CommandEncoder encoder = device.create_command_encoder("Collect");
    encoder.copy_buffer_to_buffer(source, 0, results, i * 4, 4);
    queue.submit(encoder.finish());
  }
  auto bytes = read_buffer(device, results, 0, kWrites * 4);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  for (std::uint32_t i = 0; i < kWrites; ++i) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes->data() + i * 4, 4);
    EXPECT_EQ(value, 100 + i) << "write " << i;
  }
}

TEST_F(QueueTest, AThousandFramesOfCreateWriteDrawDestroyDrawEachTheirOwnValues) {
  // Each frame makes its own uniform buffer and bind group, writes its colour, draws it into
  // its own pixel of a shared target and destroys the buffer at once; nothing waits between
  // frames. Every pixel must show its own frame's colour.
  constexpr std::uint32_t kWidth = 40, kHeight = 25, kFrames = kWidth * kHeight;
  BindGroupLayout layout =
      device.create_bind_group_layout({"Frame Layout", {BindGroupLayoutEntry::uniform(0, ShaderStage::Fragment)}});
  ShaderModule module = device.create_shader_module({"Frame Shader", {fullscreen_vert, uniform_color_frag}, {}});
  RenderPipelineDescriptor d;
  d.label = "Frame Pipeline";
  d.layout = device.create_pipeline_layout({"Frame Pipeline Layout", {layout}});
  d.vertex = {module, "vs_fullscreen", {}, {}};
  d.fragment = FragmentState{module, "fs_uniform_color", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
  RenderPipeline pipeline = device.create_render_pipeline(d);
  Texture t = target(kWidth, kHeight);
  TextureView view = t.create_view();
  occupy_gpu();
  for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
    Buffer uniforms = device.create_buffer({"Frame Uniforms", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
    const float color[4] = {static_cast<float>(frame % 256) / 255.0f, static_cast<float>(frame / 256) / 255.0f, 0.5f, 1.0f};
    std::vector<std::uint8_t> bytes(16);
    std::memcpy(bytes.data(), color, 16);
    queue.write_buffer(uniforms, 0, bytes);
    BindGroup group = device.create_bind_group({"Frame Group", layout, {{0, BufferBinding{uniforms}}}});
    CommandEncoder encoder = device.create_command_encoder("Frame");
    RenderPassEncoder pass = encoder.begin_render_pass(
        {"Frame Pass", {RenderPassColorAttachment{view, frame == 0 ? LoadOp::Clear : LoadOp::Load}}, {}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.set_scissor_rect(frame % kWidth, frame / kWidth, 1, 1);
    pass.draw(3);
    pass.end();
    queue.submit(encoder.finish());
    uniforms.destroy();
  }
  const auto px = pixels(t);
  int wrong = 0;
  for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
    const std::array<int, 4> want = {static_cast<int>(frame % 256), static_cast<int>(frame / 256), 128, 255};
    const auto got = at(px, kWidth, frame % kWidth, frame / kWidth);
    if (!near(got, want) && ++wrong <= 5) {
      ADD_FAILURE() << "frame " << frame << " drew " << got[0] << "," << got[1] << "," << got[2] << "," << got[3];
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(QueueTest, SubmittingWorkThatUsesADestroyedResourceNamesIt) {
  // However the resource is reached (a bind group, a bundle, an attachment view, a copy), the
  // error names the destroyed resource itself.
  BindGroupLayout layout = device.create_bind_group_layout(
      {"Picture Layout",
       {BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment), BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment)}});
  ShaderModule module = device.create_shader_module({"Blit Shader", {fullscreen_vert, blit_frag}, {}});
  RenderPipelineDescriptor d;
  d.label = "Blit Pipeline";
  d.layout = device.create_pipeline_layout({"Blit Pipeline Layout", {layout}});
  d.vertex = {module, "vs_fullscreen", {}, {}};
  d.fragment = FragmentState{module, "fs_blit", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
  RenderPipeline pipeline = device.create_render_pipeline(d);
  Sampler sampler = device.create_sampler({"Nearest"});
  auto picture = [&] {
    return device.create_texture({"Picture", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                  TextureUsage::TextureBinding | TextureUsage::CopySrc | TextureUsage::CopyDst});
  };
  auto draw_sampling = [&](RenderCommands& pass, const Texture& texture) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, device.create_bind_group({"Picture Group", layout, {{0, texture.create_view()}, {1, sampler}}}));
    pass.draw(3);
  };
  Texture output = target(2, 2);
  Texture copy_destination = device.create_texture(
      {"Copy Destination", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopyDst});
  struct Case {
    const char* name;
    std::function<CommandBuffer(const Texture&)> record;
    const char* expected;
  };
  const Case cases[] = {
      {"sampled through a bind group",
       [&](const Texture& texture) {
         CommandEncoder encoder = device.create_command_encoder("Sampling");
         RenderPassEncoder pass = encoder.begin_render_pass({"Pass", {RenderPassColorAttachment{output.create_view()}}, {}});
         draw_sampling(pass, texture);
         pass.end();
         return encoder.finish();
       },
       "CommandBuffer \"Sampling\" uses Texture \"Picture\", which was destroyed"},
      {"sampled in a bundle",
       [&](const Texture& texture) {
         RenderBundleEncoder bundle = device.create_render_bundle_encoder({"Bundle", {TextureFormat::Rgba8Unorm}});
         draw_sampling(bundle, texture);
         const RenderBundle finished = bundle.finish();
         CommandEncoder encoder = device.create_command_encoder("Bundled");
         RenderPassEncoder pass = encoder.begin_render_pass({"Pass", {RenderPassColorAttachment{output.create_view()}}, {}});
         pass.execute_bundles(std::span(&finished, 1));
         pass.end();
         return encoder.finish();
       },
       "CommandBuffer \"Bundled\" uses Texture \"Picture\", which was destroyed"},
      {"copied from",
       [&](const Texture& texture) {
         CommandEncoder encoder = device.create_command_encoder("Copying");
         encoder.copy_texture_to_texture({texture}, {copy_destination}, {2, 2, 1});
         return encoder.finish();
       },
       "CommandBuffer \"Copying\" uses Texture \"Picture\", which was destroyed"},
  };
  for (const auto& c : cases) {
    Texture texture = picture();
    CommandBuffer commands = c.record(texture);
    texture.destroy();
    EXPECT_EQ(error_of([&] { EXPECT_EQ(queue.submit(commands), 0u); }), c.expected) << c.name;
  }
  // A render target destroyed after recording is named too.
  Texture doomed = target(2, 2, TextureFormat::Rgba8Unorm, "Doomed Target");
  CommandEncoder encoder = device.create_command_encoder("Rendering");
  encoder.begin_render_pass({"Pass", {RenderPassColorAttachment{doomed.create_view()}}, {}}).end();
  CommandBuffer commands = encoder.finish();
  doomed.destroy();
  EXPECT_EQ(error_of([&] { queue.submit(commands); }),
            "CommandBuffer \"Rendering\" uses Texture \"Doomed Target\", which was destroyed");
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
