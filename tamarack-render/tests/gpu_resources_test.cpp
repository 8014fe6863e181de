// Resources, copies, compute, ordering of queue writes, and the errors the layer reports for
// misuse before Vulkan sees it.

#include "gpu_fixture.hpp"
#include "tamarack/render/gpu/surface.hpp"

#include "fill_comp.h"
#include "position_vert.h"
#include "uniform_color_frag.h"

#include <fmt/core.h>

namespace tamarack::render::gpu::testing {
namespace {

class ResourceTest : public GpuTest {};

std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

TEST_F(ResourceTest, AdapterIsLavapipeNamedAsACpuDevice) {
  const auto& env = GpuEnvironment::get();
  EXPECT_EQ(env.adapter.info().backend, "Vulkan");
  EXPECT_TRUE(env.adapter.is_cpu()) << env.adapter.info().name;
  // The default device keeps offsets portable: 256 even where the adapter allows less.
  EXPECT_EQ(device.limits().min_uniform_buffer_offset_alignment, 256u);
  EXPECT_EQ(device.limits().max_texture_dimension_2d, env.adapter.limits().max_texture_dimension_2d);
}

TEST_F(ResourceTest, LoweredLimitsApplyAndLimitsBeyondTheAdapterAreRefused) {
  const auto& adapter = GpuEnvironment::get().adapter;
  Limits small = adapter.limits();
  small.max_texture_dimension_2d = 4096;
  small.min_uniform_buffer_offset_alignment = 256;
  auto lowered = GpuEnvironment::get().make_device({"Small Device", small});
  ASSERT_TRUE(lowered.has_value()) << lowered.error();
  EXPECT_EQ(lowered->limits().max_texture_dimension_2d, 4096u);
  lowered->push_error_scope(ErrorFilter::Validation);
  Texture big = lowered->create_texture({"Too Big", {5000, 100, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::TextureBinding});
  auto error = lowered->pop_error_scope();
  EXPECT_FALSE(big.is_valid());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Texture \"Too Big\" size 5000x100 exceeds max_texture_dimension_2d 4096");

  Limits greedy = adapter.limits();
  greedy.max_texture_dimension_2d += 1;
  auto refused = adapter.request_device({"Greedy", greedy});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), RenderError::Kind::InvalidArgument);
  EXPECT_EQ(refused.error().message(), fmt::format("requested limit max_texture_dimension_2d = {} is beyond the adapter's {}",
                                                   greedy.max_texture_dimension_2d,
                                                   adapter.limits().max_texture_dimension_2d));
}

TEST_F(ResourceTest, TimestampFeaturesAreReportedAndEnabledOnlyWhenRequested) {
  const auto& adapter = GpuEnvironment::get().adapter;
  const Features& offered = adapter.features();
  EXPECT_TRUE(offered.timestamp_query);
  EXPECT_TRUE(offered.timestamp_query_inside_encoders);
  EXPECT_TRUE(offered.timestamp_query_inside_passes);
  EXPECT_FALSE(device.features().timestamp_query);

  DeviceDescriptor descriptor{"Timed Device"};
  descriptor.required_features = {OptionalFeature::TimestampQuery, OptionalFeature::TimestampQueryInsidePasses};
  auto timed = GpuEnvironment::get().make_device(descriptor);
  ASSERT_TRUE(timed.has_value()) << timed.error();
  EXPECT_TRUE(timed->features().timestamp_query);
  EXPECT_FALSE(timed->features().timestamp_query_inside_encoders);
  EXPECT_TRUE(timed->features().timestamp_query_inside_passes);
}

TEST_F(ResourceTest, ObjectIdsAreDistinctAndNeverReused) {
  std::uint64_t last = 0;
  for (int i = 0; i < 3; ++i) {
    Buffer b = device.create_buffer({"Id", 16, BufferUsage::Uniform});
    EXPECT_GT(b.id(), last);
    last = b.id();
    EXPECT_EQ(b.label(), "Id");
  }
}

TEST_F(ResourceTest, NewBuffersAndTexturesReadAsZeros) {
  Buffer b = device.create_buffer({"Fresh", 64, BufferUsage::Storage | BufferUsage::CopySrc});
  auto bytes = read_buffer(device, b, 0, 64);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, std::vector<std::uint8_t>(64, 0));
  Texture t = device.create_texture({"Fresh Texture", {3, 2, 1}, 1, 1, TextureFormat::Rgba16Float,
                                     TextureUsage::CopySrc | TextureUsage::TextureBinding});
  EXPECT_EQ(pixels(t), std::vector<std::uint8_t>(3 * 2 * 8, 0));
}

TEST_F(ResourceTest, QueueWriteAfterRecordingIsSeenByTheSubmission) {
  Buffer source = device.create_buffer({"Ring", 16, BufferUsage::CopySrc | BufferUsage::CopyDst});
  Buffer destination = device.create_buffer({"Copy", 16, BufferUsage::CopySrc | BufferUsage::CopyDst});
  CommandEncoder encoder = device.create_command_encoder("Recorded Early");
  encoder.copy_buffer_to_buffer(source, 0, destination, 0, 16);
  CommandBuffer commands = encoder.finish();
  queue.write_buffer(source, 0, words({1, 2, 3, 4}));
  queue.submit(commands);
  auto bytes = read_buffer(device, destination, 0, 16);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, words({1, 2, 3, 4}));
}

TEST_F(ResourceTest, LaterQueueWritesWinAndKeepTheirOrder) {
  Buffer b = device.create_buffer({"Twice", 8, BufferUsage::CopySrc | BufferUsage::CopyDst});
  queue.write_buffer(b, 0, words({7, 7}));
  queue.write_buffer(b, 4, words({9}));
  auto bytes = read_buffer(device, b, 0, 8);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, words({7, 9}));
}

TEST_F(ResourceTest, ComputePassWritesAStorageBuffer) {
  BindGroupLayout layout = device.create_bind_group_layout(
      {"Fill Layout", {BindGroupLayoutEntry::storage(0, ShaderStage::Compute, false)}});
  ShaderModule module = device.create_shader_module({"Fill Shader", {fill_comp}, {}});
  ComputePipeline pipeline = device.create_compute_pipeline(
      {"Fill Pipeline", device.create_pipeline_layout({"Fill Pipeline Layout", {layout}}), module, "cs_fill", {}});
  Buffer values = device.create_buffer({"Values", 256 * 4, BufferUsage::Storage | BufferUsage::CopySrc});
  BindGroup group = device.create_bind_group({"Fill Group", layout, {{0, BufferBinding{values}}}});
  CommandEncoder encoder = device.create_command_encoder("Fill");
  ComputePassEncoder pass = encoder.begin_compute_pass("Fill Pass");
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.dispatch_workgroups(4);
  pass.end();
  queue.submit(encoder.finish());
  auto bytes = read_buffer(device, values, 0, 256 * 4);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes->data() + i * 4, 4);
    ASSERT_EQ(v, i * 3 + 1) << i;
  }
}

TEST_F(ResourceTest, PaddedRowCopyReadsBackTightRows) {
  // 5 texels of RGBA8 are 20 bytes a row; the buffer side uses 256.
  Texture t = device.create_texture({"Odd Width", {5, 3, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                     TextureUsage::CopyDst | TextureUsage::CopySrc});
  std::vector<std::uint8_t> texels(5 * 3 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i);
  queue.write_texture({t}, texels, {0, 20, 3}, {5, 3, 1});
  Buffer rows = device.create_buffer({"Rows", 256 * 3, BufferUsage::CopyDst | BufferUsage::CopySrc});
  CommandEncoder encoder = device.create_command_encoder("Padded Copy");
  encoder.copy_texture_to_buffer({t}, {rows, {0, 256, 3}}, {5, 3, 1});
  queue.submit(encoder.finish());
  auto bytes = read_buffer(device, rows, 0, 256 * 3);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  for (std::size_t y = 0; y < 3; ++y) {
    EXPECT_TRUE(std::equal(texels.begin() + y * 20, texels.begin() + y * 20 + 20, bytes->begin() + y * 256)) << y;
  }
  EXPECT_EQ(pixels(t), texels);
}

TEST_F(ResourceTest, WriteTextureReachesOneMipAndOrigin) {
  Texture t = device.create_texture({"Mips", {4, 4, 1}, 3, 1, TextureFormat::Rgba8Unorm,
                                     TextureUsage::CopyDst | TextureUsage::CopySrc});
  queue.write_texture({t, 1, {1, 0, 0}}, std::vector<std::uint8_t>{1, 2, 3, 4}, {}, {1, 1, 1});
  auto mip1 = read_texture(device, {t, 1}, {2, 2, 1});
  ASSERT_TRUE(mip1.has_value()) << mip1.error();
  EXPECT_EQ(*mip1, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ResourceTest, MisuseIsReportedWithTheLabelsInvolved) {
  Buffer uniform = device.create_buffer({"Scene Uniforms", 512, BufferUsage::Uniform | BufferUsage::CopyDst});
  Buffer vertices = device.create_buffer({"Vertices", 64, BufferUsage::Vertex});
  Texture t = device.create_texture({"Picture", {5, 3, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopySrc});
  Buffer rows = device.create_buffer({"Rows", 1024, BufferUsage::CopyDst});
  BindGroupLayout dynamic_layout = device.create_bind_group_layout(
      {"Dynamic Layout", {BindGroupLayoutEntry::uniform(0, ShaderStage::Fragment, true, 16)}});
  BindGroup dynamic_group = device.create_bind_group({"Per Draw", dynamic_layout, {{0, BufferBinding{uniform, 0, 16}}}});
  Texture color = target(4, 4);
  auto other_device = GpuEnvironment::get().make_device({"Other Device"});
  ASSERT_TRUE(other_device.has_value());
  Buffer foreign = other_device->create_buffer({"Foreign", 16, BufferUsage::CopySrc});
  Buffer local = device.create_buffer({"Local", 16, BufferUsage::CopyDst});
  Texture feedback = target(4, 4, TextureFormat::Rgba8Unorm, "Feedback Target");
  BindGroupLayout sampled = device.create_bind_group_layout(
      {"Sampled Layout", {BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment)}});
  BindGroup feedback_group = device.create_bind_group({"Feedback", sampled, {{0, feedback.create_view()}}});

  struct Case {
    const char* name;
    std::function<void()> body;
    std::string message;
  };
  const Case cases[] = {
      {"write_buffer without COPY_DST", [&] { queue.write_buffer(vertices, 0, words({1})); },
       "write_buffer to Buffer \"Vertices\", which lacks COPY_DST"},
      {"write_buffer misaligned", [&] { queue.write_buffer(uniform, 2, words({1})); },
       "write_buffer of 4 bytes at offset 2 into Buffer \"Scene Uniforms\": both must be multiples of 4"},
      {"write_buffer past the end", [&] { queue.write_buffer(uniform, 512, words({1})); },
       "write_buffer of 4 bytes at offset 512 overruns Buffer \"Scene Uniforms\" (512 bytes)"},
      {"copy rows not padded to 256",
       [&] {
         CommandEncoder e = device.create_command_encoder("Readback Encoder");
         e.copy_texture_to_buffer({t}, {rows, {0, 20, 3}}, {5, 3, 1});
         e.finish();
       },
       "CommandEncoder \"Readback Encoder\" copy_texture_to_buffer: bytes per row 20 is not a multiple of 256"},
      {"dynamic offset not a multiple of 256",
       [&] {
         CommandEncoder e = device.create_command_encoder();
         RenderPassEncoder pass = e.begin_render_pass({"Main Pass", {RenderPassColorAttachment{color.create_view()}}, {}});
         const std::uint32_t offset[] = {16};
         pass.set_bind_group(0, dynamic_group, offset);
         pass.end();
         e.finish();
       },
       "RenderPass \"Main Pass\": dynamic offset 16 for binding 0 of BindGroup \"Per Draw\" is not a multiple of 256"},
      {"dynamic offset past the end",
       [&] {
         CommandEncoder e = device.create_command_encoder();
         RenderPassEncoder pass = e.begin_render_pass({"Main Pass", {RenderPassColorAttachment{color.create_view()}}, {}});
         const std::uint32_t offset[] = {512};
         pass.set_bind_group(0, dynamic_group, offset);
         pass.end();
         e.finish();
       },
       "RenderPass \"Main Pass\": dynamic offset 512 for binding 0 of BindGroup \"Per Draw\" moves 16 bytes at 0 past "
       "the end of Buffer \"Scene Uniforms\" (512 bytes)"},
      {"missing dynamic offsets",
       [&] {
         CommandEncoder e = device.create_command_encoder();
         RenderPassEncoder pass = e.begin_render_pass({"Main Pass", {RenderPassColorAttachment{color.create_view()}}, {}});
         pass.set_bind_group(0, dynamic_group);
         pass.end();
         e.finish();
       },
       "RenderPass \"Main Pass\": BindGroup \"Per Draw\" at index 0 needs 1 dynamic offsets, 0 given"},
      {"bind group entry of the wrong usage",
       [&] { device.create_bind_group({"Wrong", dynamic_layout, {{0, BufferBinding{vertices, 0, 16}}}}); },
       "BindGroup \"Wrong\" binding 0: Buffer \"Vertices\" lacks the UNIFORM usage"},
      {"uniform binding below its minimum size",
       [&] { device.create_bind_group({"Short", dynamic_layout, {{0, BufferBinding{uniform, 0, 8}}}}); },
       "BindGroup \"Short\" binding 0: 8 bytes bound, below the layout's minimum binding size 16"},
      {"MAP_READ with other usages",
       [&] { device.create_buffer({"Mixed", 16, BufferUsage::MapRead | BufferUsage::Vertex}); },
       "Buffer \"Mixed\" combines MAP_READ with usages other than COPY_DST"},
      {"object of another device",
       [&] {
         CommandEncoder e = device.create_command_encoder("Copy Encoder");
         e.copy_buffer_to_buffer(foreign, 0, local, 0, 16);
         e.finish();
       },
       "CommandEncoder \"Copy Encoder\" copy_buffer_to_buffer: Buffer \"Foreign\" belongs to another device"},
      {"texture bound while the pass renders to it",
       [&] {
         CommandEncoder e = device.create_command_encoder();
         RenderPassEncoder pass = e.begin_render_pass({"Feedback Pass", {RenderPassColorAttachment{feedback.create_view()}}, {}});
         pass.set_bind_group(0, feedback_group);
         pass.end();
         e.finish();
       },
       "RenderPass \"Feedback Pass\": BindGroup \"Feedback\" binds Texture \"Feedback Target\", which the pass renders to"},
      {"submit twice",
       [&] {
         CommandBuffer cb = device.create_command_encoder("Once").finish();
         queue.submit(cb);
         queue.submit(cb);
       },
       "CommandBuffer \"Once\" was already submitted"},
      {"the same command buffer twice in one submit",
       [&] {
         const CommandBuffer cb = device.create_command_encoder("Twice").finish();
         const CommandBuffer both[] = {cb, cb};
         EXPECT_EQ(queue.submit(both), 0u);
         // Refused as a whole: it has not been submitted and can go alone.
         EXPECT_NE(queue.submit(cb), 0u);
       },
       "CommandBuffer \"Twice\" was already submitted"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.message) << c.name;
}

TEST_F(ResourceTest, BindGroupMustMatchThePipelineLayout) {
  // Layouts made separately with the same entries are interchangeable; a different one is not.
  auto uniform_layout = [&](const char* label) {
    return device.create_bind_group_layout({label, {BindGroupLayoutEntry::uniform(0, ShaderStage::Fragment)}});
  };
  BindGroupLayout pipeline_layout_bgl = uniform_layout("Pipeline Side");
  BindGroupLayout twin = uniform_layout("Twin");
  BindGroupLayout other = device.create_bind_group_layout(
      {"Storage Side", {BindGroupLayoutEntry::storage(0, ShaderStage::Fragment, true)}});
  RenderPipelineDescriptor d;
  d.label = "Color Pipeline";
  d.layout = device.create_pipeline_layout({"Color Layout", {pipeline_layout_bgl}});
  d.vertex = {device.create_shader_module({"Color Shader", {position_vert, uniform_color_frag}, {}}), "vs_position", {},
              {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}}};
  d.fragment = FragmentState{d.vertex.module, "fs_uniform_color", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
  RenderPipeline pipeline = device.create_render_pipeline(d);
  Buffer colour = device.create_buffer({"Colour", 16, BufferUsage::Uniform | BufferUsage::Storage});
  BindGroup compatible = device.create_bind_group({"Compatible", twin, {{0, BufferBinding{colour}}}});
  BindGroup incompatible = device.create_bind_group({"Incompatible", other, {{0, BufferBinding{colour}}}});
  Buffer triangle = device.create_buffer({"Triangle", 36, BufferUsage::Vertex});
  Texture t = target(2, 2);
  auto draw_with = [&](const BindGroup& group) {
    return error_of([&] {
      CommandEncoder e = device.create_command_encoder();
      RenderPassEncoder pass = e.begin_render_pass({"Main Pass", {RenderPassColorAttachment{t.create_view()}}, {}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group);
      pass.set_vertex_buffer(0, triangle);
      pass.draw(3);
      pass.end();
      queue.submit(e.finish());
    });
  };
  EXPECT_EQ(draw_with(compatible), "");
  EXPECT_EQ(draw_with(incompatible),
            "RenderPass \"Main Pass\": BindGroup \"Incompatible\" at index 0 does not match the layout "
            "BindGroupLayout \"Pipeline Side\" of RenderPipeline \"Color Pipeline\"");
}

TEST_F(ResourceTest, ResourcesDroppedWhileInUseLiveUntilTheGpuIsDone) {
  Buffer destination = device.create_buffer({"Kept", 1 << 16, BufferUsage::CopyDst | BufferUsage::CopySrc});
  CommandEncoder encoder = device.create_command_encoder();
  {
    Buffer source = device.create_buffer_init({"Dropped", 0, BufferUsage::CopySrc}, std::vector<std::uint8_t>(1 << 16, 5));
    encoder.copy_buffer_to_buffer(source, 0, destination, 0, 1 << 16);
  }
  queue.submit(encoder.finish());
  encoder = {};
  // Any use of freed memory would be flagged by the validation layer at the wait below.
  auto bytes = read_buffer(device, destination, 0, 16);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, std::vector<std::uint8_t>(16, 5));
}

TEST_F(ResourceTest, MappedReadBackRunsItsCallbackAfterTheWork) {
  Buffer readable = device.create_buffer({"Readable", 16, BufferUsage::MapRead | BufferUsage::CopyDst});
  queue.write_buffer(readable, 0, words({11, 12, 13, 14}));
  std::optional<MapStatus> status;
  readable.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
  EXPECT_FALSE(status.has_value());
  device.poll(true);
  ASSERT_EQ(status, MapStatus::Success);
  auto range = readable.get_mapped_range();
  EXPECT_EQ(std::vector<std::uint8_t>(range.begin(), range.end()), words({11, 12, 13, 14}));
  readable.unmap();
  EXPECT_TRUE(readable.get_mapped_range().empty());
}

TEST_F(ResourceTest, MappedWritesReachTheGpuAfterUnmap) {
  Buffer upload = device.create_buffer({"Upload", 8, BufferUsage::MapWrite | BufferUsage::CopySrc});
  std::optional<MapStatus> status;
  upload.map_async(MapMode::Write, 0, 8, [&](MapStatus s) { status = s; });
  device.poll(true);
  ASSERT_EQ(status, MapStatus::Success);
  const auto bytes = words({31, 32});
  auto range = upload.get_mapped_range();
  ASSERT_EQ(range.size(), 8u);
  std::copy(bytes.begin(), bytes.end(), range.begin());
  upload.unmap();
  auto back = read_buffer(device, upload, 0, 8);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, bytes);
  // Mapping twice, or for a mode the usage lacks, is refused through the callback too.
  std::optional<MapStatus> refused;
  const std::string error = error_of([&] { upload.map_async(MapMode::Read, 0, 8, [&](MapStatus s) { refused = s; }); });
  EXPECT_EQ(refused, MapStatus::ValidationError);
  EXPECT_EQ(error, "map_async(READ) of Buffer \"Upload\", which lacks MAP_READ");
}

TEST_F(ResourceTest, MappedAtCreationContentsReachTheGpuOnUnmap) {
  Buffer b = device.create_buffer({"Mapped Init", 8, BufferUsage::CopySrc | BufferUsage::Vertex, true});
  auto range = b.get_mapped_range();
  ASSERT_EQ(range.size(), 8u);
  const auto bytes = words({21, 22});
  std::copy(bytes.begin(), bytes.end(), range.begin());
  b.unmap();
  auto back = read_buffer(device, b, 0, 8);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, bytes);
}

TEST_F(ResourceTest, LostDeviceIsAValueAndNothingCrashes) {
  auto lost = GpuEnvironment::get().make_device({"Doomed"});
  ASSERT_TRUE(lost.has_value());
  std::optional<DeviceLostReason> reason;
  std::string message;
  lost->set_device_lost_callback([&](DeviceLostReason r, std::string_view m) {
    reason = r;
    message = m;
  });
  lost->destroy();
  EXPECT_TRUE(lost->is_lost());
  EXPECT_EQ(reason, DeviceLostReason::Destroyed);
  EXPECT_EQ(message, "Device \"Doomed\" was destroyed");
  Buffer b = lost->create_buffer({"After", 16, BufferUsage::CopyDst | BufferUsage::CopySrc});
  EXPECT_FALSE(b.is_valid());
  lost->queue().write_buffer(b, 0, words({1}));
  EXPECT_EQ(lost->queue().submit(lost->create_command_encoder().finish()), 0u);
  std::optional<MapStatus> status;
  b.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
  EXPECT_EQ(status, MapStatus::DeviceLost);
  EXPECT_TRUE(lost->poll(true));
  auto snapshot = capture_snapshot(*lost, lost->create_texture({"Gone", {1, 1, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopySrc}));
  EXPECT_FALSE(snapshot.has_value());
}

TEST_F(ResourceTest, FailedCallsGiveTheirKindAndText) {
  auto& env = GpuEnvironment::get();
  auto lost = env.make_device({"Gone Device"});
  ASSERT_TRUE(lost.has_value()) << lost.error();
  const Texture gone = lost->create_texture({"Gone", {1, 1, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopySrc});
  lost->destroy();
  const Texture floats = device.create_texture({"Floats", {1, 1, 1}, 1, 1, TextureFormat::R32Float, TextureUsage::CopySrc});
  const Buffer sealed = device.create_buffer({"Sealed", 16, BufferUsage::Uniform});
  auto error_of_result = [](const auto& result) {
    return result ? RenderError::backend("succeeded") : result.error();
  };
  using Kind = RenderError::Kind;
  struct Case {
    const char* name;
    RenderError error;
    Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"adapter of an empty instance", error_of_result(Instance().request_adapter()), Kind::InvalidArgument,
       "no instance"},
      {"device of an empty adapter", error_of_result(Adapter().request_device()), Kind::InvalidArgument, "no adapter"},
      {"surface without a window", error_of_result(Surface::create(env.instance, nullptr)), Kind::InvalidArgument,
       "no window"},
      {"read-back of an empty texture", error_of_result(read_texture(device, {Texture()}, {1, 1, 1})),
       Kind::InvalidArgument, "read_texture of an empty texture handle"},
      {"read-back of an empty buffer", error_of_result(read_buffer(device, Buffer(), 0, 4)), Kind::InvalidArgument,
       "read_buffer of an empty buffer handle"},
      {"snapshot of a float texture", error_of_result(capture_snapshot(device, floats)), Kind::InvalidArgument,
       "capture_snapshot needs an 8-bit RGBA or BGRA texture, not R32Float"},
      {"read-back the layer refuses", error_of_result(read_buffer(device, sealed, 0, 16)), Kind::Validation,
       "CommandEncoder \"Readback\" copy_buffer_to_buffer: Buffer \"Sealed\" lacks COPY_SRC"},
      {"read-back on a lost device", error_of_result(capture_snapshot(*lost, gone)), Kind::DeviceLost,
       "the GPU device is lost"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.name << ": " << c.error.debug_string();
    EXPECT_EQ(c.error.message(), c.message) << c.name;
  }
  EXPECT_EQ(RenderError::no_adapter("no CPU adapter").debug_string(), "NoAdapter(\"no CPU adapter\")");
}

TEST_F(ResourceTest, SnapshotGivesRgbaTopRowFirstFromBgraTextures) {
  Texture t = device.create_texture({"Frame", {2, 2, 1}, 1, 1, TextureFormat::Bgra8Unorm,
                                     TextureUsage::CopyDst | TextureUsage::CopySrc});
  // BGRA bytes: top row blue then green, bottom row red then white.
  queue.write_texture({t}, std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255},
                      {0, 8, 2}, {2, 2, 1});
  auto snapshot = capture_snapshot(device, t);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(snapshot->width, 2u);
  EXPECT_EQ(snapshot->height, 2u);
  EXPECT_EQ(snapshot->rgba, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}));
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
