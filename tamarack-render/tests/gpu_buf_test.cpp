// Growable GPU buffers: growth by powers of two, limits of the device, and contents.

#include "tamarack/render/gpu_buf.hpp"

#include "gpu_fixture.hpp"
#include "tamarack/common/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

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
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const auto& line : sink_->last_formatted()) {
      if (line.find("tamarack_render::gpu_buf") == std::string::npos) continue;
      out.push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
    }
    return out;
  }

  void SetUp() override {
    GpuTest::SetUp();
    // The lines checked here are warnings of this module: whatever TAMARACK_LOG says, they are on.
    common::log::set_filter("tamarack_render::gpu_buf=warn");
    sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink_->set_pattern("%v");
    common::log::backend().sinks().push_back(sink_);
  }
  void TearDown() override {
    auto& sinks = common::log::backend().sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    GpuTest::TearDown();
  }

  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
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

}  // namespace
}  // namespace tamarack::render::testing
