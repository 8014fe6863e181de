// The wind waves' owner on the render thread: the "Water FFT Waves" texture, its uploads level by
// level (short replies too), the request pacing (one out at a time, at most one per 1/60 s of water
// time), the worker's end, waiting for the worker, and the texture-limit helpers.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "gpu_fixture.hpp"
#include "tamarack/render/water/fft.hpp"

namespace tamarack::render::gpu::testing {
namespace {

using water::WaterFft;
using water::WaterFftRequest;
using water::WaterFftTexels;

constexpr std::uint64_t kLayerHalves = water::kFftTexelsPerLayer * 4;

class WaterFftOwner : public GpuTest {
 protected:
  // The owner's texture again, readable by the test.
  Texture readable_waves() {
    return device.create_texture({"Water FFT Waves", {64, 64, 3}, 7, 1, TextureFormat::Rgba16Float,
                                  TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::CopySrc});
  }
  // The halves of one mip level of one layer.
  std::vector<std::uint16_t> level(const Texture& texture, std::uint32_t layer, std::uint32_t mip) {
    const std::uint32_t side = 64u >> mip;
    auto bytes = read_texture(device, {texture, mip, {0, 0, layer}}, {side, side, 1});
    EXPECT_TRUE(bytes.has_value());
    std::vector<std::uint16_t> halves(bytes ? bytes->size() / 2 : 0);
    if (bytes) std::memcpy(halves.data(), bytes->data(), bytes->size());
    return halves;
  }
  static std::vector<std::uint16_t> slice(const WaterFftTexels& texels, std::uint32_t layer, std::uint32_t mip) {
    std::uint64_t at = layer * kLayerHalves;
    for (std::uint32_t m = 0; m < mip; ++m) at += std::uint64_t{64u >> m} * (64u >> m) * 4;
    const std::uint64_t n = std::uint64_t{64u >> mip} * (64u >> mip) * 4;
    return {texels.begin() + static_cast<std::ptrdiff_t>(at), texels.begin() + static_cast<std::ptrdiff_t>(at + n)};
  }
};

TEST_F(WaterFftOwner, TextureIsThreeLayersOfSevenHalfFloatMips) {
  WaterFft fft = water::create_water_fft_in_line(device, 0.03f, 6.0f);
  EXPECT_EQ(fft.texture.label(), "Water FFT Waves");
  EXPECT_EQ(fft.texture.size().width, 64u);
  EXPECT_EQ(fft.texture.size().height, 64u);
  EXPECT_EQ(fft.texture.size().depth_or_array_layers, 3u);
  EXPECT_EQ(fft.texture.mip_level_count(), 7u);
  EXPECT_EQ(fft.texture.format(), TextureFormat::Rgba16Float);
  EXPECT_EQ(fft.texture.usage(), TextureUsage::CopyDst | TextureUsage::TextureBinding);
  EXPECT_FALSE(fft.worker);
  ASSERT_NE(fft.state, nullptr);
}

TEST_F(WaterFftOwner, InLineStepsAndUploadsEveryLevelAtOnce) {
  WaterFft fft = water::create_water_fft_in_line(device, 0.03f, 6.0f);
  fft.texture = readable_waves();
  water::update_water_fft(fft, queue, 2.5, 3.0, 0.5, 0.7);
  auto reference = water::create_water_fft_state(0.03f, 6.0f);
  const auto texels = water::step_water_fft(reference, 2.5, 3.0, 0.5, 0.7);
  for (std::uint32_t layer = 0; layer < 3; ++layer) {
    for (std::uint32_t mip : {0u, 3u, 6u}) {
      EXPECT_EQ(level(fft.texture, layer, mip), slice(texels, layer, mip)) << layer << " " << mip;
    }
  }
  EXPECT_FALSE(fft.pending);
  EXPECT_TRUE(fft.have_time);
  EXPECT_EQ(fft.last_time, 2.5);
}

TEST_F(WaterFftOwner, ShortReplyWritesOnlyTheWholeLevelsItHolds) {
  const Texture texture = readable_waves();
  // Layer 0 whole, then layer 1's first level and half of its second.
  WaterFftTexels texels(kLayerHalves + 64 * 64 * 4 + 32 * 16 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint16_t>(0x3c00 + (i % 512));
  water::upload_water_fft(texture, queue, texels);
  EXPECT_EQ(level(texture, 0, 6), slice(texels, 0, 6));
  EXPECT_EQ(level(texture, 1, 0), slice(texels, 1, 0));
  EXPECT_EQ(level(texture, 1, 1), std::vector<std::uint16_t>(32 * 32 * 4, 0));
  EXPECT_EQ(level(texture, 2, 0), std::vector<std::uint16_t>(64 * 64 * 4, 0));
}

// The test stands in for the worker: it holds the other ends of the owner's channels.
struct FakeWorker {
  common::ChannelReceiver<WaterFftRequest> requests;
  common::ChannelSender<WaterFftTexels> replies;

  std::vector<double> times() {
    std::vector<double> out;
    while (auto r = requests.try_receive()) out.push_back(r->time);
    return out;
  }
};

FakeWorker attach_fake_worker(WaterFft& fft) {
  auto [request_sender, request_receiver] = common::make_channel<WaterFftRequest>();
  auto [reply_sender, reply_receiver] = common::make_channel<WaterFftTexels>();
  fft.worker = true;
  fft.state.reset();
  fft.requests = std::move(request_sender);
  fft.replies = std::move(reply_receiver);
  return {std::move(request_receiver), std::move(reply_sender)};
}

TEST_F(WaterFftOwner, OneRequestOutAndAtMostOnePerSixtiethOfASecond) {
  WaterFft fft = water::create_water_fft_in_line(device, 0.03f, 6.0f);
  FakeWorker worker = attach_fake_worker(fft);
  const WaterFftTexels flat(water::kFftTexelHalves, 0);
  struct Step {
    bool reply_first;
    double time;
    std::vector<double> sent;
    bool pending;
  };
  const Step steps[] = {
      {false, 0.0, {0.0}, true},
      {false, 1.0, {}, true},       // the first is still out
      {true, 0.01, {}, false},      // its reply taken, but too soon after 0
      {false, 0.02, {0.02}, true},
      {true, 0.01, {}, false},      // backwards, but within 1/60 s
      {false, -0.5, {-0.5}, true},  // a backward jump asks again
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.time);
    if (step.reply_first) {
      ASSERT_TRUE(worker.replies.send(flat));
    }
    water::update_water_fft(fft, queue, step.time, 2.0, 1.0, 0.0);
    EXPECT_EQ(worker.times(), step.sent);
    EXPECT_EQ(fft.pending, step.pending);
  }
}

TEST_F(WaterFftOwner, GoneWorkerLeavesNothingPendingAndIsAskedAgain) {
  WaterFft fft = water::create_water_fft_in_line(device, 0.03f, 6.0f);
  {
    FakeWorker worker = attach_fake_worker(fft);
  }
  water::update_water_fft(fft, queue, 0.0, 2.0, 1.0, 0.0);
  EXPECT_FALSE(fft.pending);
  water::update_water_fft(fft, queue, 1.0, 2.0, 1.0, 0.0);
  EXPECT_FALSE(fft.pending);
  EXPECT_EQ(fft.last_time, 1.0);
  water::wait_water_fft(fft, queue);  // nothing out: returns at once
}

TEST_F(WaterFftOwner, WaitTakesTheWorkersAnswer) {
  WaterFft fft = water::create_water_fft(device, 0.03f, 6.0f);
  ASSERT_TRUE(fft.worker);
  fft.texture = readable_waves();
  water::update_water_fft(fft, queue, 3.0, 4.0, 0.25, -1.0);
  EXPECT_TRUE(fft.pending);
  water::wait_water_fft(fft, queue);
  EXPECT_FALSE(fft.pending);
  auto reference = water::create_water_fft_state(0.03f, 6.0f);
  const auto texels = water::step_water_fft(reference, 3.0, 4.0, 0.25, -1.0);
  EXPECT_EQ(level(fft.texture, 2, 0), slice(texels, 2, 0));
}

TEST(WaterTextureLimits, ClampExtentAndRgbaFit) {
  Limits limits;
  limits.max_texture_dimension_2d = 4096;
  limits.max_texture_array_layers = 256;
  struct Case {
    std::uint32_t w, h, layers;
    std::uint32_t cw, ch, cl;
  };
  for (const Case& c : {Case{0, 0, 0, 1, 1, 1}, Case{5000, 7, 300, 4096, 7, 256}, Case{4096, 4097, 256, 4096, 4096, 256}}) {
    const Extent3d e = water::clamp_texture_extent(limits, c.w, c.h, c.layers);
    EXPECT_EQ(e.width, c.cw);
    EXPECT_EQ(e.height, c.ch);
    EXPECT_EQ(e.depth_or_array_layers, c.cl);
  }
  Limits none;
  none.max_texture_dimension_2d = 0;
  none.max_texture_array_layers = 0;
  const Extent3d e = water::clamp_texture_extent(none, 9, 9, 9);
  EXPECT_EQ(e.width, 1u);
  EXPECT_EQ(e.depth_or_array_layers, 1u);
}

TEST_F(WaterFftOwner, RgbaImageFitsOnlyWithinTheDeviceAndWithExactBytes) {
  const std::uint32_t largest = device.limits().max_texture_dimension_2d;
  struct Case {
    std::uint32_t w, h;
    std::uint64_t bytes;
    bool fits;
  };
  for (const Case& c : {Case{1, 1, 4, true}, Case{0, 1, 0, false}, Case{3, 2, 24, true}, Case{3, 2, 23, false},
                        Case{largest, 1, std::uint64_t{largest} * 4, true}, Case{largest + 1, 1, 0, false},
                        Case{1, largest + 1, std::uint64_t{largest + 1} * 4, false}}) {
    EXPECT_EQ(water::rgba_image_fits_device(device, c.w, c.h, c.bytes), c.fits) << c.w << "x" << c.h << " " << c.bytes;
  }
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
