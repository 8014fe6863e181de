// The world view's camera and billboard record on the GPU: a small quad drawn with the orbit
// camera's view-projection lights the pixel the integer projection gives, and 112-byte billboard
// instances pass through the vertex stage byte for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu_fixture.hpp"
#include "tamarack/view/billboard.hpp"
#include "tamarack/view/camera.hpp"

namespace tamarack::render::gpu::testing {
namespace {

namespace view = tamarack::view;

constexpr const char* kCameraVertex = R"(#version 450
layout(location = 0) in vec3 position;
layout(set = 0, binding = 0) uniform Camera { mat4 view_proj; };
void main() { gl_Position = view_proj * vec4(position, 1.0); }
)";

constexpr const char* kWhiteFragment = R"(#version 450
layout(location = 0) out vec4 color;
void main() { color = vec4(1.0); }
)";

// Every field of the instance as the vertex stage received it, handed on in flat varyings: the
// first triangle of each instance covers the 1 × 1 target, the second is degenerate.
constexpr const char* kPassThroughVertex = R"(#version 450
layout(location = 0) in vec3 position;
layout(location = 1) in uint flags;
layout(location = 2) in vec2 size;
layout(location = 3) in vec2 uv_min;
layout(location = 4) in vec2 uv_max;
layout(location = 5) in vec4 tint;
layout(location = 6) in vec2 anchor;
layout(location = 7) in vec4 media;
layout(location = 8) in vec4 shade_kpqr;
layout(location = 9) in vec4 shade_xyz;
layout(location = 0) flat out uvec4 words[7];
layout(location = 7) flat out uint instance;
void main() {
  words[0] = uvec4(floatBitsToUint(position), flags);
  words[1] = uvec4(floatBitsToUint(size), floatBitsToUint(uv_min));
  words[2] = uvec4(floatBitsToUint(uv_max), floatBitsToUint(tint.xy));
  words[3] = uvec4(floatBitsToUint(tint.zw), floatBitsToUint(anchor));
  words[4] = floatBitsToUint(media);
  words[5] = floatBitsToUint(shade_kpqr);
  words[6] = floatBitsToUint(shade_xyz);
  instance = uint(gl_InstanceIndex);
  const vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  gl_Position = gl_VertexIndex < 3 ? vec4(corners[gl_VertexIndex], 0.0, 1.0) : vec4(2.0, 2.0, 0.0, 1.0);
}
)";

constexpr const char* kPassThroughFragment = R"(#version 450
layout(location = 0) flat in uvec4 words[7];
layout(location = 7) flat in uint instance;
layout(std430, set = 0, binding = 0) buffer Out { uvec4 out_words[]; };
layout(location = 0) out vec4 color;
void main() {
  for (uint i = 0u; i < 7u; ++i) out_words[instance * 7u + i] = words[i];
  color = vec4(1.0);
}
)";

class ViewOnGpuTest : public GpuTest {
 protected:
  ShaderModule glsl(std::string label, const char* vertex, const char* fragment) {
    return device.create_shader_module(
        {std::move(label), {}, {{ShaderStage::Vertex, "vs_main", vertex}, {ShaderStage::Fragment, "fs_main", fragment}}});
  }
  void expect_projection(const view::OrbitCamera& camera, std::uint32_t width, std::uint32_t height,
                         std::span<const view::Vec3> points, double y_shift);
};

// Draws a camera-facing square of about one and a half pixels about each point with the camera's
// view-projection and compares the lit pixels' centre with project_world_point. `y_shift` is how
// far the integer projection's centre row lies below the exact one.
void ViewOnGpuTest::expect_projection(const view::OrbitCamera& camera, std::uint32_t width, std::uint32_t height,
                                      std::span<const view::Vec3> points, double y_shift) {
  const view::Mat4 view_proj = view::camera_view_projection(camera, static_cast<float>(width) / static_cast<float>(height));
  const BindGroupLayout layout =
      device.create_bind_group_layout({"Camera Layout", {BindGroupLayoutEntry::uniform(0, ShaderStage::Vertex, false, 64)}});
  RenderPipelineDescriptor d;
  d.label = "Camera Quad Pipeline";
  d.layout = device.create_pipeline_layout({"Camera Quad Pipeline Layout", {layout}});
  d.vertex = {glsl("Camera Quad Shader", kCameraVertex, kWhiteFragment), "vs_main", {},
              {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}}};
  d.fragment = FragmentState{d.vertex.module, "fs_main", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
  const RenderPipeline pipeline = device.create_render_pipeline(d);
  const Buffer uniform = buffer_with(std::vector<float>(view_proj.begin(), view_proj.end()), BufferUsage::Uniform,
                                     "Camera Uniform");
  const BindGroup group = device.create_bind_group({"Camera Group", layout, {{0, BufferBinding{uniform, 0, 64}}}});
  const view::Vec3 eye = view::camera_eye(camera);
  for (const view::Vec3 p : points) {
    const auto expected = view::project_world_point(camera, p, width, height);
    ASSERT_TRUE(expected.has_value());
    view::Vec3 forward = p - eye;
    const float depth = std::sqrt(view::dot(forward, forward));
    forward = forward * (1.0f / depth);
    view::Vec3 right = view::cross(forward, {0, 1, 0});
    right = right * (1.0f / std::sqrt(view::dot(right, right)));
    const view::Vec3 up = view::cross(right, forward);
    const float half = 0.75f * 2.0f * depth * std::tan(camera.fov_y * 0.5f) / static_cast<float>(height);
    const auto corner = [&](float a, float b) { return p + right * (a * half) + up * (b * half); };
    std::vector<float> vertices;
    for (const view::Vec3 c : {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, -1), corner(1, 1), corner(-1, 1)}) {
      vertices.insert(vertices.end(), {c.x, c.y, c.z});
    }
    const Buffer vertex_buffer = buffer_with(vertices, BufferUsage::Vertex, "Quad Vertices");
    const Texture color = target(width, height);
    CommandEncoder encoder = device.create_command_encoder("Quad Encoder");
    RenderPassEncoder pass = encoder.begin_render_pass(
        {"Quad Pass", {RenderPassColorAttachment{color.create_view(), LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}}, {}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.set_vertex_buffer(0, vertex_buffer);
    pass.draw(6);
    pass.end();
    queue.submit(encoder.finish());

    const auto rgba = pixels(color);
    double sum_x = 0, sum_y = 0;
    int lit = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        if (at(rgba, width, x, y)[0] > 128) {
          sum_x += x + 0.5;
          sum_y += y + 0.5;
          ++lit;
        }
      }
    }
    ASSERT_GT(lit, 0);
    EXPECT_NEAR(sum_x / lit, expected->x, 1.0) << p.x << "," << p.y << "," << p.z;
    EXPECT_NEAR(sum_y / lit + y_shift, expected->y, 1.0) << p.x << "," << p.y << "," << p.z;
  }
}

TEST_F(ViewOnGpuTest, QuadDrawnWithTheViewProjectionLightsTheProjectedPixel) {
  const view::OrbitCamera camera = view::orbit_camera_from_target({1.0f, 0.5f, -2.0f}, 14.0f, 0.7f, 0.6f);
  const view::Vec3 c{camera.target_x, camera.target_y, camera.target_z};
  const view::Vec3 points[] = {c, c + view::Vec3{1.5f, 0.3f, -0.7f}, c + view::Vec3{-2.0f, -0.5f, 1.0f},
                               c + view::Vec3{0.8f, 2.0f, 3.0f}};
  expect_projection(camera, 160, 120, points, 0.0);
}

TEST_F(ViewOnGpuTest, ClientCameraProjectsAboutItsRoundedCentreRow) {
  // The client's camera shifts the image up by a vertical offset; the integer projection rounds
  // that shift to a whole row, (0.5 - height × offset / 2) truncated.
  const view::OrbitCamera camera = view::orbit_camera_from_eye({0.5f, 8.0f, 12.0f}, 0.4f, -0.5f, 0.0f);
  const view::Vec3 c{camera.target_x, camera.target_y, camera.target_z};
  const view::Vec3 points[] = {c, c + view::Vec3{1.5f, 0.3f, -0.7f}, c + view::Vec3{-2.0f, -0.5f, 1.0f}};
  const double exact = 120.0 * camera.vertical_offset * 0.5;
  const double rounded = -std::trunc(0.5 - exact);
  expect_projection(camera, 160, 120, points, exact - rounded);
}

TEST_F(ViewOnGpuTest, BillboardInstancesPassThroughTheVertexStageByteForByte) {
  std::vector<view::BillboardInstance> instances(3);
  for (std::size_t i = 0; i < instances.size(); ++i) {
    view::BillboardInstance& b = instances[i];
    const float f = static_cast<float>(i) + 1.0f;
    b.position = {f * 1.5f, -f, 1e6f * f};
    b.flags = 0xFFC00201u ^ static_cast<std::uint32_t>(i << 12);
    b.size = {0.25f * f, 3.0f};
    b.uv_min = {0.125f, 0.5f / f};
    b.uv_max = {0.875f, 1.0f};
    b.tint = {0.1f, 0.2f, 0.3f, f};
    b.anchor = {-0.5f, 1.25f};
    b.media = {7.0f, -7.0f, 123456.78f, f};
    b.shade_kpqr = {1.0f / 255, 2.0f / 255, 3.0f / 255, 4.0f / 255};
    b.shade_xyz = {5.0f / 255, 6.0f / 255, 7.0f / 255, static_cast<float>(i * 9)};
  }
  // Six vertices an instance, as the billboard pass draws; the instance buffer is padded to the
  // vertex count × stride, or the validation layer reports a false hazard.
  std::vector<view::BillboardInstance> padded = instances;
  padded.resize(std::max<std::size_t>(padded.size(), 6));
  std::vector<std::uint8_t> bytes(padded.size() * sizeof(view::BillboardInstance));
  std::memcpy(bytes.data(), padded.data(), bytes.size());
  const Buffer instance_buffer = device.create_buffer_init({"Billboard Instances", 0, BufferUsage::Vertex}, bytes);
  const std::uint64_t out_size = instances.size() * 112;
  const Buffer out = device.create_buffer({"Pass-through Out", out_size, BufferUsage::Storage | BufferUsage::CopySrc});

  const BindGroupLayout layout =
      device.create_bind_group_layout({"Out Layout", {BindGroupLayoutEntry::storage(0, ShaderStage::Fragment, false)}});
  RenderPipelineDescriptor d;
  d.label = "Pass-through Pipeline";
  d.layout = device.create_pipeline_layout({"Pass-through Pipeline Layout", {layout}});
  VertexBufferLayout instance_layout{112, VertexStepMode::Instance,
                                     {{VertexFormat::Float32x3, 0, 0},
                                      {VertexFormat::Uint32, 12, 1},
                                      {VertexFormat::Float32x2, 16, 2},
                                      {VertexFormat::Float32x2, 24, 3},
                                      {VertexFormat::Float32x2, 32, 4},
                                      {VertexFormat::Float32x4, 40, 5},
                                      {VertexFormat::Float32x2, 56, 6},
                                      {VertexFormat::Float32x4, 64, 7},
                                      {VertexFormat::Float32x4, 80, 8},
                                      {VertexFormat::Float32x4, 96, 9}}};
  d.vertex = {glsl("Pass-through Shader", kPassThroughVertex, kPassThroughFragment), "vs_main", {}, {instance_layout}};
  d.fragment = FragmentState{d.vertex.module, "fs_main", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
  const RenderPipeline pipeline = device.create_render_pipeline(d);
  const BindGroup group = device.create_bind_group({"Out Group", layout, {{0, BufferBinding{out, 0, out_size}}}});

  const Texture color = target(1, 1);
  CommandEncoder encoder = device.create_command_encoder("Pass-through Encoder");
  RenderPassEncoder pass = encoder.begin_render_pass(
      {"Pass-through Pass", {RenderPassColorAttachment{color.create_view(), LoadOp::Clear, StoreOp::Store, {}}}, {}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.set_vertex_buffer(0, instance_buffer);
  pass.draw(6, static_cast<std::uint32_t>(instances.size()));
  pass.end();
  queue.submit(encoder.finish());

  const auto got = read_buffer(device, out, 0, out_size);
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), out_size);
  EXPECT_EQ(std::memcmp(got->data(), instances.data(), out_size), 0);
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
