// The window context's canvas present pass, checked offscreen on lavapipe with the validation
// layer on: a 10-bit target stands in for the window's surface (the virtual screen offers none).

#include <gtest/gtest.h>

#include <cstring>

#include "captured_log.hpp"
#include "tamarack/client/window_surface.hpp"
#include "tamarack/render/gpu/readback.hpp"

namespace tamarack::client {
namespace {

namespace gpu = render::gpu;

class WindowCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    test_log::capture_log();
    test_log::take_log();
    gpu::InstanceDescriptor descriptor;
    descriptor.validation = true;
    descriptor.on_validation_message = [this](std::string_view message) { validation_.emplace_back(message); };
    auto instance = gpu::Instance::create(descriptor);
    ASSERT_TRUE(instance.has_value()) << instance.error().message();
    context_.instance = std::move(*instance);
    auto adapter = context_.instance.request_adapter();
    ASSERT_TRUE(adapter.has_value()) << adapter.error().message();
    context_.adapter = std::move(*adapter);
    auto device = context_.adapter.request_device({});
    ASSERT_TRUE(device.has_value()) << device.error().message();
    context_.device = std::move(*device);
    context_.queue = context_.device.queue();
  }
  void TearDown() override { EXPECT_TRUE(validation_.empty()) << validation_.front(); }

  gpu::Texture surface_stand_in(gpu::TextureFormat format) {
    return context_.device.create_texture({"Surface Stand-in",
                                           {4, 2, 1},
                                           1,
                                           1,
                                           format,
                                           gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc,
                                           {}});
  }

  // The canvas (when there is one) cleared to `fill`, the surface to `surface_fill`, then the
  // present pass; the surface's first texel read back as its 32-bit word.
  std::uint32_t present(const gpu::Texture& surface, const gpu::ColorValue& fill, const gpu::ColorValue& surface_fill) {
    gpu::CommandEncoder encoder = context_.device.create_command_encoder("Test Frame");
    clear_pass(encoder, surface.create_view(), surface_fill, "Surface Fill");
    if (context_.frame_canvas) clear_pass(encoder, context_.frame_canvas->view, fill, "Canvas Fill");
    draw_canvas_present_pass(context_, encoder, surface);
    context_.queue.submit(encoder.finish());
    auto bytes = gpu::read_texture(context_.device, {surface}, {1, 1, 1});
    EXPECT_TRUE(bytes.has_value());
    std::uint32_t word = 0;
    if (bytes && bytes->size() >= 4) std::memcpy(&word, bytes->data(), 4);
    return word;
  }

  WindowGpuContext context_;
  std::vector<std::string> validation_;
};

// Rgb10a2Unorm: red in bits 0..9, green 10..19, blue 20..29, alpha 30..31.
constexpr std::uint32_t pack_ten_bit(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 10) | (b << 20) | (a << 30);
}

TEST_F(WindowCanvas, TheCanvasPutsTheFrameOnATenBitSurface) {
  const gpu::Texture surface = surface_stand_in(gpu::TextureFormat::Rgb10a2Unorm);
  context_.frame_canvas =
      render::create_frame_canvas_pipeline(context_.device, gpu::TextureFormat::Rgb10a2Unorm, 4, 2, false, 1.0f);
  // Display values are copied as they are, alpha made opaque; the surface's own fill is covered.
  EXPECT_EQ(present(surface, {1.0, 0.0, 0.25, 0.0}, {0.0, 1.0, 0.0, 1.0}), pack_ten_bit(1023, 0, 256, 3));
  EXPECT_EQ(present(surface, {0.0, 0.0, 0.0, 1.0}, {1.0, 1.0, 1.0, 1.0}), pack_ten_bit(0, 0, 0, 3));
}

TEST_F(WindowCanvas, WithoutACanvasTheSurfaceKeepsWhatWasDrawnIntoIt) {
  const gpu::Texture surface = surface_stand_in(gpu::TextureFormat::Rgb10a2Unorm);
  EXPECT_EQ(present(surface, {1.0, 1.0, 1.0, 1.0}, {0.0, 1.0, 0.0, 1.0}), pack_ten_bit(0, 1023, 0, 3));
}

TEST(FillBarChunks, HalvesOnRefusalsAndOnWhatIsLeftDownToFourMebibytes) {
  constexpr std::uint64_t mib = app::kMebibyte;
  struct Case {
    std::uint64_t budget;
    std::uint64_t refused_above;  // sizes above it are refused
    std::vector<std::uint64_t> held;
  };
  const Case cases[] = {
      {300 * mib, ~std::uint64_t{0}, {128 * mib, 128 * mib, 32 * mib, 8 * mib, 4 * mib}},
      {100 * mib, 16 * mib, {16 * mib, 16 * mib, 16 * mib, 16 * mib, 16 * mib, 16 * mib, 4 * mib}},
      {7 * mib, ~std::uint64_t{0}, {4 * mib}},
      {3 * mib, ~std::uint64_t{0}, {}},
      {64 * mib, 2 * mib, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> held;
    const std::uint64_t added = app::fill_bar_chunks(c.budget, [&](std::uint64_t bytes) {
      if (bytes > c.refused_above) return false;
      held.push_back(bytes);
      return true;
    });
    EXPECT_EQ(held, c.held) << c.budget;
    std::uint64_t sum = 0;
    for (const std::uint64_t bytes : held) sum += bytes;
    EXPECT_EQ(added, sum) << c.budget;
  }
}

TEST_F(WindowCanvas, TheStagingReserveTopsUpTowardsItsTargetAndSaysSo) {
  // Without a small BAR window (lavapipe's heap is the system's memory) nothing is held.
  if (!context_.adapter.small_bar_heap()) {
    EXPECT_FALSE(app::reserve_bar_heap(context_.adapter).has_value());
    EXPECT_FALSE(app::keep_staging_off_bar(context_.adapter, context_.device).has_value());
  }
  top_up_staging_reserve_logged(context_);
  EXPECT_TRUE(test_log::take_log().empty());

  // A reserve on the device's one memory type stands in for a small BAR: 20 MiB of 64.
  context_.staging_reserve = app::StagingReserve{0, {}, 0, 64 * app::kMebibyte, 20 * app::kMebibyte};
  top_up_staging_reserve_logged(context_);
  EXPECT_EQ(context_.staging_reserve->held, 20 * app::kMebibyte);
  EXPECT_EQ(context_.staging_reserve->chunk_count(), 2u);
  EXPECT_EQ(context_.staging_reserve->chunks[0].size(), 16 * app::kMebibyte);
  top_up_staging_reserve_logged(context_);
  EXPECT_EQ(context_.staging_reserve->chunk_count(), 2u);
  EXPECT_EQ(test_log::log_count("INFO tamarack_client::window_surface: staging PCIe BAR top-up: +20 MiB (20 of 64 MiB "
                               "held, 2 chunks)"),
            1u);
  EXPECT_EQ(test_log::take_log().size(), 1u);

  // A reserve that can hold nothing (a target below the smallest chunk) warns each time.
  context_.staging_reserve = app::StagingReserve{0, {}, 0, 10 * app::kMebibyte, 2 * app::kMebibyte};
  top_up_staging_reserve_logged(context_);
  EXPECT_EQ(test_log::log_count("WARN tamarack_client::window_surface: small PCIe BAR (10 MiB) still has 0 MiB "
                               "reserved after top-up"),
            1u);
  test_log::take_log();

  EXPECT_FALSE(context_.device.hold_memory(0, 0).has_value());
}

}  // namespace
}  // namespace tamarack::client
