// Pipeline shapes the renderer uses: compute output feeding vertex input in one submission,
// indexed draws over two vertex buffers, empty bind groups, depth-only pipelines, texture
// copies, and queue writes and submissions from worker threads.

#include "gpu_fixture.hpp"

#include "position_vert.h"

#include <array>
#include <atomic>
#include <thread>

namespace tamarack::render::gpu::testing {
namespace {

class PipelineTest : public GpuTest {};

TEST_F(PipelineTest, ComputeOutputFeedsAnIndexedDrawInTheSameSubmission) {
  const std::string compute = R"(#version 450
layout(local_size_x = 64) in;
layout(set = 0, binding = 0, std430) buffer Positions { vec2 p[]; } positions;
void main() {
  uint i = gl_GlobalInvocationID.x;
  vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  if (i < 3u) positions.p[i] = corners[i];
})";
  const std::string vertex = R"(#version 450
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 0) flat out vec4 v_color;
void main() { gl_Position = vec4(a_position, 0.0, 1.0); v_color = a_color; })";
  const std::string fragment = R"(#version 450
layout(location = 0) flat in vec4 v_color;
layout(location = 0) out vec4 o_color;
void main() { o_color = v_color; })";
  ShaderModule module = device.create_shader_module({"Feed Shaders", {},
                                                     {{ShaderStage::Compute, "cs_positions", compute},
                                                      {ShaderStage::Vertex, "vs_main", vertex},
                                                      {ShaderStage::Fragment, "fs_main", fragment}}});
  ASSERT_TRUE(module.is_valid()) << module.compilation_info();

  BindGroupLayout storage = device.create_bind_group_layout(
      {"Positions Layout", {BindGroupLayoutEntry::storage(0, ShaderStage::Compute, false)}});
  ComputePipeline fill = device.create_compute_pipeline(
      {"Positions Pipeline", device.create_pipeline_layout({"Positions Pipeline Layout", {storage}}), module, "cs_positions", {}});
  Buffer positions = device.create_buffer({"Positions", 64 * 8, BufferUsage::Storage | BufferUsage::Vertex});
  BindGroup storage_group = device.create_bind_group({"Positions Group", storage, {{0, BufferBinding{positions}}}});

  // Group 0 of the draw is an empty layout, bound like any other.
  BindGroupLayout empty = device.create_bind_group_layout({"Empty Layout", {}});
  BindGroup empty_group = device.create_bind_group({"Empty Group", empty, {}});
  RenderPipelineDescriptor d;
  d.label = "Feed Pipeline";
  d.layout = device.create_pipeline_layout({"Feed Pipeline Layout", {empty}});
  d.vertex = {module, "vs_main", {},
              {{8, VertexStepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}}},
               {4, VertexStepMode::Vertex, {{VertexFormat::Unorm8x4, 0, 1}}}}};
  d.fragment = FragmentState{module, "fs_main", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
  RenderPipeline draw = device.create_render_pipeline(d);
  Buffer colors = buffer_with(std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}, BufferUsage::Vertex, "Colors");
  Buffer indices = buffer_with(std::vector<std::uint32_t>{0, 1, 2}, BufferUsage::Index, "Indices");

  Texture t = target(4, 4);
  CommandEncoder encoder = device.create_command_encoder("Feed");
  ComputePassEncoder compute_pass = encoder.begin_compute_pass("Positions Pass");
  compute_pass.set_pipeline(fill);
  compute_pass.set_bind_group(0, storage_group);
  compute_pass.dispatch_workgroups(1);
  compute_pass.end();
  RenderPassEncoder pass = encoder.begin_render_pass({"Feed Pass", {RenderPassColorAttachment{t.create_view(), LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}}, {}});
  pass.set_pipeline(draw);
  pass.set_bind_group(0, empty_group);
  pass.set_vertex_buffer(0, positions, 0, 24);
  pass.set_vertex_buffer(1, colors);
  pass.set_index_buffer(indices, IndexFormat::Uint32);
  pass.draw_indexed(3);
  pass.end();
  queue.submit(encoder.finish());
  EXPECT_EQ(at(pixels(t), 4, 2, 2), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(PipelineTest, DepthOnlyPipelineWritesDepthWithoutAFragmentStage) {
  RenderPipelineDescriptor d;
  d.label = "Depth Only Pipeline";
  d.layout = device.create_pipeline_layout({"No Groups", {}});
  d.vertex = {device.create_shader_module({"Position Shader", {position_vert}, {}}), "vs_position", {},
              {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}}};
  d.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::LessEqual, {}};
  RenderPipeline pipeline = device.create_render_pipeline(d);
  ASSERT_TRUE(pipeline.is_valid());
  Buffer triangle = buffer_with(std::vector<float>{-1, -1, 0.25f, 3, -1, 0.25f, -1, 3, 0.25f}, BufferUsage::Vertex, "Triangle");
  Texture depth = device.create_texture({"Depth Only", {2, 2, 1}, 1, 1, TextureFormat::Depth32Float,
                                         TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  CommandEncoder encoder = device.create_command_encoder();
  RenderPassEncoder pass = encoder.begin_render_pass(
      {"Depth Pass", {}, RenderPassDepthStencilAttachment{depth.create_view(), LoadOp::Clear, StoreOp::Store, 1.0f}});
  pass.set_pipeline(pipeline);
  pass.set_vertex_buffer(0, triangle);
  pass.draw(3);
  pass.end();
  queue.submit(encoder.finish());
  auto bytes = read_texture(device, {depth}, {2, 2, 1});
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  std::vector<float> values(4);
  std::memcpy(values.data(), bytes->data(), 16);
  EXPECT_EQ(values, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST_F(PipelineTest, CopyTextureToTextureReachesTheChosenLayer) {
  Texture source = device.create_texture({"Copy Source", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                          TextureUsage::CopySrc | TextureUsage::CopyDst});
  std::vector<std::uint8_t> texels(16);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(10 + i);
  queue.write_texture({source}, texels, {0, 8, 2}, {2, 2, 1});
  Texture layers = device.create_texture({"Copy Layers", {2, 2, 2}, 1, 1, TextureFormat::Rgba8Unorm,
                                          TextureUsage::CopySrc | TextureUsage::CopyDst});
  CommandEncoder encoder = device.create_command_encoder();
  encoder.copy_texture_to_texture({source}, {layers, 0, {0, 0, 1}}, {2, 2, 1});
  queue.submit(encoder.finish());
  auto layer1 = read_texture(device, {layers, 0, {0, 0, 1}}, {2, 2, 1});
  auto layer0 = read_texture(device, {layers, 0, {0, 0, 0}}, {2, 2, 1});
  ASSERT_TRUE(layer1.has_value() && layer0.has_value());
  EXPECT_EQ(*layer1, texels);
  EXPECT_EQ(*layer0, std::vector<std::uint8_t>(16, 0));
}

TEST_F(PipelineTest, QueueWritesFromWorkerThreadsLandInOrder) {
  constexpr std::uint32_t kThreads = 4, kWrites = 200;
  Buffer slots = device.create_buffer({"Slots", kThreads * 4, BufferUsage::CopyDst | BufferUsage::CopySrc});
  std::vector<std::thread> workers;
  for (std::uint32_t t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (std::uint32_t i = 1; i <= kWrites; ++i) {
        const std::uint32_t value = t * 1000 + i;
        std::uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        queue.write_buffer(slots, t * 4, bytes);
      }
    });
  }
  for (auto& w : workers) w.join();
  auto bytes = read_buffer(device, slots, 0, kThreads * 4);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  for (std::uint32_t t = 0; t < kThreads; ++t) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes->data() + t * 4, 4);
    EXPECT_EQ(value, t * 1000 + kWrites) << t;
  }
}

TEST_F(PipelineTest, ACommandBufferRacedByTwoThreadsIsSubmittedOnce) {
  // Each round starts two threads submitting the same command buffer together: exactly one
  // gets a submission index, the other is refused.
  constexpr int kRounds = 40;
  Buffer source = buffer_with<std::uint32_t>({7}, BufferUsage::CopySrc, "Source");
  Buffer destination = device.create_buffer({"Destination", 4, BufferUsage::CopyDst});
  for (int round = 0; round < kRounds; ++round) {
    CommandEncoder encoder = device.create_command_encoder();
    encoder.copy_buffer_to_buffer(source, 0, destination, 0, 4);
    const CommandBuffer cb = encoder.finish("Raced");
    std::atomic<int> ready = 0;
    std::array<SubmissionIndex, 2> index{};
    device.push_error_scope(ErrorFilter::Validation);
    std::array<std::thread, 2> threads;
    for (int t = 0; t < 2; ++t) {
      threads[t] = std::thread([&, t] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        index[t] = queue.submit(cb);
      });
    }
    for (auto& thread : threads) thread.join();
    const auto error = device.pop_error_scope();
    EXPECT_EQ((index[0] != 0) + (index[1] != 0), 1) << "round " << round;
    EXPECT_EQ(error ? error->message : "", "CommandBuffer \"Raced\" was already submitted") << "round " << round;
  }
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
