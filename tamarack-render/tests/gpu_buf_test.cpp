// Growable GPU buffers (growth by powers of two, limits of the device, contents), offscreen
// targets and the read-back of a frame.

#include "tamarack/render/gpu_buf.hpp"

#include "gpu_fixture.hpp"
#include "log_capture.hpp"

#include <algorithm>
#include <array>

namespace tamarack::render::testing {
namespace {

using gpu::testing::GpuEnvironment;

struct Record48 {
  std::array<std::uint32_t, 12> words;
};
static_assert(sizeof(Record48) == 48);

std::vector<Record48> records(std::size_t n, std::uint32_t seed) {
  std::vector<Record48> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t w = 0; w < 12; ++w) out[i].words[w] = seed + static_cast<std::uint32_t>(i * 12 + w);
  }
  return out;
}

class GrowableBufferTest : public gpu::testing::GpuTest {
 protected:
  // Log lines of the buffer module written while the test runs.
  std::vector<std::string> logged() const { return log_.lines("tamarack_render::gpu_buf"); }

  LogCapture log_;
};

TEST_F(GrowableBufferTest, InitialCapacityZeroHoldsOneRecordAndAddsCopyDestination) {
  GrowableBuffer<Record48> b(device, 0, 0, gpu::BufferUsage::Vertex, "Instances");
  EXPECT_EQ(b.capacity(), 1u);
  EXPECT_EQ(b.buffer().size(), 48u);
  EXPECT_TRUE(gpu::has_all(b.usage(), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst));
  EXPECT_EQ(b.count(), 0u);
}

TEST_F(GrowableBufferTest, GrowthPicksPowersOfTwoAndNeverShrinks) {
  struct Step {
    std::size_t records;
    std::uint64_t minimum;
    std::uint64_t capacity_after;
  };
  // 4 records, minimum 64: five records grow it to 64; 100 to 128; 3 keep 128.
  const Step steps[] = {{5, 64, 64}, {100, 64, 128}, {3, 64, 128}};
  GrowableBuffer<Record48> b(device, 4, 64, gpu::BufferUsage::Vertex, "Instances");
  EXPECT_EQ(b.capacity(), 4u);
  for (const auto& step : steps) {
    const auto list = records(step.records, 1);
    EXPECT_TRUE(b.upload(device, queue, list, "Instances", step.minimum));
    EXPECT_EQ(b.capacity(), step.capacity_after) << step.records;
    EXPECT_EQ(b.count(), step.records);
  }
}

TEST_F(GrowableBufferTest, GrownBufferHoldsTheWholeList) {
  GrowableBuffer<Record48> b(device, 2, 1, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopySrc, "Instances");
  ASSERT_TRUE(b.upload(device, queue, records(2, 100), "Instances", 1));
  const auto grown = records(9, 100);  // the first two records are the old contents
  ASSERT_TRUE(b.upload(device, queue, grown, "Instances", 1));
  EXPECT_EQ(b.capacity(), 16u);
  auto bytes = gpu::read_buffer(device, b.buffer(), 0, 9 * 48);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(std::memcmp(bytes->data(), grown.data(), 9 * 48), 0);
}

TEST_F(GrowableBufferTest, EmptyListSucceedsWithoutTouchingTheGpu) {
  GrowableBuffer<Record48> b(device, 4, 1, gpu::BufferUsage::Vertex, "Instances");
  const gpu::Buffer before = b.buffer();
  EXPECT_TRUE(b.upload(device, queue, std::span<const Record48>{}, "Instances", 1));
  EXPECT_EQ(b.count(), 0u);
  EXPECT_EQ(b.buffer(), before);
}

TEST_F(GrowableBufferTest, DeviceLimitCapsGrowthAndRefusesLargerLists) {
  gpu::Limits limits = GpuEnvironment::get().adapter.limits();
  limits.max_buffer_size = 1000 * 48;
  auto small = GpuEnvironment::get().adapter.request_device({"Small Buffers", limits});
  ASSERT_TRUE(small.has_value()) << small.error();
  gpu::Queue small_queue = small->queue();
  GrowableBuffer<Record48> b(*small, 512, 1, gpu::BufferUsage::Vertex, "Model Instances");

  EXPECT_FALSE(b.upload(*small, small_queue, records(1500, 0), "Model Instances", 1));
  EXPECT_EQ(b.count(), 0u);
  EXPECT_EQ(b.capacity(), 512u);  // the old buffer stays
  const auto lines = logged();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "tamarack_render::gpu_buf GPU buffer 'Model Instances' failed to grow for 1500 elements (48 B each)");

  // 1024 would be the power of two; the device caps it at 1000.
  EXPECT_TRUE(b.upload(*small, small_queue, records(700, 0), "Model Instances", 1));
  EXPECT_EQ(b.capacity(), 1000u);
  EXPECT_EQ(b.count(), 700u);
  small->poll(true);
}

TEST_F(GrowableBufferTest, InitialCapacityBeyondTheDeviceGivesNoBuffer) {
  gpu::Limits limits = GpuEnvironment::get().adapter.limits();
  limits.max_buffer_size = 100 * 48;
  auto small = GpuEnvironment::get().adapter.request_device({"Tiny Buffers", limits});
  ASSERT_TRUE(small.has_value()) << small.error();
  GrowableBuffer<Record48> b(*small, 101, 1, gpu::BufferUsage::Vertex, "Too Many");
  EXPECT_FALSE(b.buffer());
  EXPECT_EQ(b.capacity(), 0u);
  gpu::Queue small_queue = small->queue();
  EXPECT_TRUE(b.upload(*small, small_queue, records(10, 0), "Too Many", 1));
  EXPECT_EQ(b.capacity(), 16u);
}


// ---- offscreen targets and read-back ----

TEST(ReadbackRowLayout, RowsPadToTheCopyAlignment) {
  struct Case {
    std::uint32_t width;
    gpu::TextureFormat format;
    std::optional<ReadbackRowLayout> layout;
  };
  const Case cases[] = {
      {1920, gpu::TextureFormat::Rgba8Unorm, ReadbackRowLayout{7680, 7680}},
      {1366, gpu::TextureFormat::Rgba8UnormSrgb, ReadbackRowLayout{5464, 5632}},
      {1, gpu::TextureFormat::Rgba16Float, ReadbackRowLayout{8, 256}},
      {3, gpu::TextureFormat::R8Unorm, ReadbackRowLayout{3, 256}},
      {64, gpu::TextureFormat::Rgba32Float, ReadbackRowLayout{1024, 1024}},
      {0x3FFFFFC0, gpu::TextureFormat::Bgra8Unorm, ReadbackRowLayout{0xFFFFFF00u, 0xFFFFFF00u}},
      {0x3FFFFFFC, gpu::TextureFormat::Depth32Float, std::nullopt},  // the padding overflows
      {0x10000000, gpu::TextureFormat::Rgba32Float, std::nullopt},   // the row overflows
      {16, gpu::TextureFormat::Undefined, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readback_row_layout(c.width, c.format), c.layout) << c.width;
}

TEST(ReadbackErrorText, FourMessages) {
  EXPECT_EQ(ReadbackError::channel_closed().message(), "GPU readback channel closed");
  EXPECT_EQ(ReadbackError::map_failed("device lost").message(), "GPU readback map failed: device lost");
  EXPECT_EQ(ReadbackError::range_failed("no range").message(), "GPU readback range failed: no range");
  EXPECT_EQ(ReadbackError::buffer_size_overflow().message(), "GPU readback buffer size overflow");
}

class ReadbackTest : public gpu::testing::GpuTest {
 protected:
  // Fills the target's colour texture with a pattern, reads it back and returns the bytes.
  std::vector<std::uint8_t> round_trip(const OffscreenTextures& target, gpu::Buffer& buffer,
                                       const std::vector<std::uint8_t>& texels) {
    const std::uint32_t texel = gpu::texel_size(target.color.format());
    queue.write_texture({target.color}, texels, {0, target.width * texel, target.height}, {target.width, target.height, 1});
    std::vector<std::uint8_t> out{1, 2, 3};  // replaced, not appended to
    const auto done = read_back_texture(target, device, queue, device.create_command_encoder("Frame"), buffer, out);
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message());
    return out;
  }

  static std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return bytes;
  }
};

TEST_F(ReadbackTest, OffscreenTargetsClampTheirSizeAndOfferTheViewFormat) {
  const OffscreenTextures t =
      create_offscreen_textures(device, 0, 100000, gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Rgba8UnormSrgb,
                                gpu::TextureUsage::TextureBinding, gpu::TextureUsage::None, "Offscreen");
  EXPECT_EQ(t.width, 1u);
  EXPECT_EQ(t.height, device.limits().max_texture_dimension_2d);
  EXPECT_EQ(t.color.size().width, 1u);
  EXPECT_EQ(t.color.label(), "Offscreen Color Texture");
  EXPECT_TRUE(gpu::has_all(t.color.usage(), gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment |
                                                gpu::TextureUsage::CopySrc));
  EXPECT_EQ(t.color_view.format(), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(t.color_view_as.format(), gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(t.depth_view.format(), gpu::TextureFormat::Depth32Float);
  EXPECT_TRUE(t.depth_view.is_valid());
}

TEST_F(ReadbackTest, PaddedAndUnpaddedRowsComeBackTight) {
  struct Case {
    std::uint32_t width, height;
    gpu::TextureFormat format;
  };
  const Case cases[] = {
      {64, 3, gpu::TextureFormat::Rgba8Unorm},    // 256-byte rows: one block
      {67, 5, gpu::TextureFormat::Rgba8UnormSrgb},  // 268 bytes padded to 512
      {1, 4, gpu::TextureFormat::Rgba16Float},    // 8 bytes padded to 256
  };
  for (const Case& c : cases) {
    const OffscreenTextures t = create_offscreen_textures(device, c.width, c.height, c.format, c.format,
                                                          gpu::TextureUsage::CopyDst, gpu::TextureUsage::None, "Offscreen");
    gpu::Buffer staging = create_readback_buffer(device, t, "Staging Buffer");
    const auto layout = readback_row_layout(t.color);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(staging.size(), std::uint64_t{layout->padded_bytes_per_row} * c.height);
    const auto texels = pattern(std::size_t{layout->unpadded_bytes_per_row} * c.height, 9);
    EXPECT_EQ(round_trip(t, staging, texels), texels) << c.width;
    // The buffer is unmapped again and serves the next frame.
    const auto again = pattern(texels.size(), 77);
    EXPECT_EQ(round_trip(t, staging, again), again) << c.width;
  }
}

TEST_F(ReadbackTest, ABufferThatCannotBeMappedFailsTheMapping) {
  const OffscreenTextures t = create_offscreen_textures(device, 4, 4, gpu::TextureFormat::Rgba8Unorm,
                                                        gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::None,
                                                        gpu::TextureUsage::None, "Offscreen");
  gpu::Buffer not_mappable = device.create_buffer({"Not Mappable", 256 * 4, gpu::BufferUsage::CopyDst});
  std::vector<std::uint8_t> out;
  std::expected<void, ReadbackError> done;
  const std::string error = error_of([&] {
    done = read_back_texture(t, device, queue, device.create_command_encoder("Frame"), not_mappable, out);
  });
  EXPECT_NE(error.find("MAP_READ"), std::string::npos) << error;
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "GPU readback map failed: validation error");
}

}  // namespace
}  // namespace tamarack::render::testing
