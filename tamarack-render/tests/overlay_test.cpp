// Interface overlays: draw order, comparison, texture coordinates, images (clamping, updates),
// the screen ring, the instance buffer, and pixels drawn on lavapipe.

#include "tamarack/render/overlay.hpp"

#include "interface_support.hpp"

#include <numeric>

namespace tamarack::render::testing {
namespace {

using gpu::testing::GpuEnvironment;

// Images for the pure tests: no GPU objects needed.
struct BareImage : OverlayImage {
  BareImage(std::uint64_t image_id, std::uint32_t w, std::uint32_t h) {
    id = image_id;
    width = w;
    height = h;
  }
};

OverlayInstance quad(const OverlayImage* image, OverlayLayer layer, OverlayRect dst = {0, 0, 1, 1}) {
  return {image, {0, 0, 1, 1}, dst, layer, {255, 255, 255, 255}};
}

TEST(OverlayOrder, KeyedDescendingThenLastInSubmissionOrder) {
  const BareImage a(1, 1, 1);
  struct Case {
    const char* name;
    std::vector<OverlayInstance> list;
    std::vector<std::uint32_t> order;
  };
  const Case cases[] = {
      {"keys 5 1 3 after a Last",
       {quad(&a, OverlayLayer::last()), quad(&a, OverlayLayer::keyed(5)), quad(&a, OverlayLayer::keyed(1)),
        quad(&a, OverlayLayer::keyed(3))},
       {1, 3, 2, 0}},
      {"equal keys keep their order",
       {quad(&a, OverlayLayer::keyed(2)), quad(&a, OverlayLayer::keyed(7)), quad(&a, OverlayLayer::keyed(2)),
        quad(&a, OverlayLayer::keyed(2))},
       {1, 0, 2, 3}},
      {"Lasts keep their order",
       {quad(&a, OverlayLayer::last()), quad(&a, OverlayLayer::last()), quad(&a, OverlayLayer::keyed(-32768)),
        quad(&a, OverlayLayer::last())},
       {2, 0, 1, 3}},
      {"extreme keys", {quad(&a, OverlayLayer::keyed(-32768)), quad(&a, OverlayLayer::keyed(32767))}, {1, 0}},
      {"instances without an image are left out",
       {quad(nullptr, OverlayLayer::keyed(9)), quad(&a, OverlayLayer::last()), quad(nullptr, OverlayLayer::last())},
       {1}},
      {"empty", {}, {}},
  };
  std::vector<std::uint64_t> scratch;
  std::vector<std::uint32_t> order;
  for (const Case& c : cases) {
    overlay_draw_order(c.list, scratch, order);
    EXPECT_EQ(order, c.order) << c.name;
  }
}

TEST(OverlayEquality, ImageByIdAndGenerationAndEveryField) {
  BareImage a(7, 4, 4);
  BareImage same_id(7, 4, 4);  // another object holding the same contents
  BareImage b(8, 4, 4);
  const OverlayInstance base{&a, {1, 2, 3, 4}, {5, 6, 7, 8}, OverlayLayer::keyed(3), {10, 20, 30, 40}};
  const auto with = [&](auto change) {
    OverlayInstance i = base;
    change(i);
    return i;
  };
  struct Case {
    const char* name;
    OverlayInstance other;
    bool equal;
  };
  const Case cases[] = {
      {"itself", base, true},
      {"another object with the same id and generation", with([&](auto& i) { i.image = &same_id; }), true},
      {"another image", with([&](auto& i) { i.image = &b; }), false},
      {"source", with([](auto& i) { i.src.w = 9; }), false},
      {"destination", with([](auto& i) { i.dst.y = 9; }), false},
      {"key", with([](auto& i) { i.layer = OverlayLayer::keyed(4); }), false},
      {"layer kind", with([](auto& i) { i.layer = OverlayLayer::last(); }), false},
      {"tint", with([](auto& i) { i.tint[3] = 41; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(base == c.other, c.equal) << c.name;

  // The key of a Last instance is not part of it.
  OverlayInstance last1 = with([](auto& i) { i.layer = {OverlayLayer::Kind::Last, 1}; });
  OverlayInstance last2 = with([](auto& i) { i.layer = {OverlayLayer::Kind::Last, 2}; });
  EXPECT_TRUE(last1 == last2);

  // A content update changes the generation, and with it the comparison.
  const OverlayInstance before = base;
  a.generation.fetch_add(1);
  EXPECT_FALSE(overlay_instance_key(before) == overlay_instance_key(with([&](auto& i) { i.image = &same_id; })));
}

TEST(OverlayGpuInstance, UvDividesByTheImageSizeAtLeastOne) {
  const BareImage wide(1, 200, 100);
  const BareImage empty(2, 0, 0);
  struct Case {
    const OverlayImage* image;
    OverlayRect src;
    std::array<float, 4> uv;
  };
  const Case cases[] = {
      {&wide, {0, 0, 200, 100}, {0, 0, 1, 1}},
      {&wide, {50, 25, 100, 50}, {0.25f, 0.25f, 0.75f, 0.75f}},
      {&wide, {-20, 0, 240, 100}, {-0.1f, 0, 1.1f, 1}},  // beyond the edges: the sampler clamps
      {&wide, {100, 50, -100, -50}, {0.5f, 0.5f, 0, 0}},  // a flipped rectangle
      {&empty, {0, 0, 3, 2}, {0, 0, 3, 2}},
  };
  for (const Case& c : cases) {
    const OverlayGpuInstance g = overlay_gpu_instance({c.image, c.src, {-3, 4, 10, 20}, OverlayLayer::last(), {255, 0, 51, 255}});
    EXPECT_EQ(g.uv, c.uv) << c.src.x << "," << c.src.w;
    EXPECT_EQ(g.dst, (std::array<float, 4>{-3, 4, 10, 20}));
    EXPECT_EQ(g.tint, (std::array<float, 4>{1, 0, 0.2f, 1}));
  }
}

class OverlayTest : public InterfaceTest {
 protected:
  static constexpr const char* kLog = "tamarack_render::overlay";

  // Draws `instances` over a target cleared to `background`, reads it back.
  std::vector<std::uint8_t> draw(OverlayRenderer& renderer, const gpu::Texture& t, std::span<const OverlayInstance> list,
                                 bool clear) {
    gpu::CommandEncoder e = encoder();
    const gpu::Extent3d size = t.size();
    if (clear) {
      render_overlay_clear(renderer, device, queue, e, t.create_view(), size.width, size.height, list);
    } else {
      render_overlay_load(renderer, device, queue, e, t.create_view(), size.width, size.height, list);
    }
    submit(e);
    return pixels(t);
  }
};

TEST_F(OverlayTest, OpaqueTexelsArriveExactlyOnPlainAndSrgbTargets) {
  // A 4 × 4 picture of distinct opaque colours, drawn 16 pixels a texel with the nearest sampler.
  const auto colour = [](std::uint32_t x, std::uint32_t y) { return Rgba{int(x * 60 + 7), int(y * 70 + 3), int(x * 13 + y * 40), 255}; };
  for (const auto format : {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Rgba8UnormSrgb}) {
    SCOPED_TRACE(std::string(gpu::format_name(format)));
    OverlayRenderer renderer = create_overlay_pipeline(device, format);
    auto image = create_overlay_image_nearest(renderer, device, queue, 4, 4, picture(4, 4, colour));
    const OverlayInstance whole{image.get(), {0, 0, 4, 4}, {0, 0, 64, 64}, OverlayLayer::last(), {255, 255, 255, 255}};
    const gpu::Texture t = cleared(64, 64, format, {9, 9, 9, 9});
    const auto rgba = draw(renderer, t, std::span(&whole, 1), true);
    const int tolerance = gpu::is_srgb_format(format) ? 1 : 0;  // decode then encode
    for (std::uint32_t y = 0; y < 64; y += 5) {
      for (std::uint32_t x = 0; x < 64; x += 3) {
        ASSERT_TRUE(near(at(rgba, 64, x, y), colour(x / 16, y / 16), tolerance)) << x << "," << y;
      }
    }
  }
}

TEST_F(OverlayTest, BlendingKeepsPremultipliedColourAndKeyedOrder) {
  OverlayRenderer renderer = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  auto red = create_overlay_image_nearest(renderer, device, queue, 1, 1, solid(1, 1, {255, 0, 0, 255}));
  auto half_green = create_overlay_image_nearest(renderer, device, queue, 1, 1, solid(1, 1, {0, 200, 0, 128}));
  const std::vector<OverlayInstance> list{
      // Drawn last: half green over red on the left; over transparent black on the right.
      {half_green.get(), {0, 0, 1, 1}, {0, 0, 64, 32}, OverlayLayer::last(), {255, 255, 255, 255}},
      // Key 1 lands over key 4 where they overlap.
      {red.get(), {0, 0, 1, 1}, {0, 0, 32, 64}, OverlayLayer::keyed(1), {255, 255, 255, 255}},
      {half_green.get(), {0, 0, 1, 1}, {0, 40, 64, 24}, OverlayLayer::keyed(4), {255, 255, 255, 255}},
      // Tinted to half: the tint multiplies the texel.
      {red.get(), {0, 0, 1, 1}, {48, 48, 16, 16}, OverlayLayer::last(), {255, 255, 255, 128}},
  };
  const gpu::Texture t = cleared(64, 64, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0});
  const auto rgba = draw(renderer, t, list, true);
  const int a = 128;  // source alpha
  EXPECT_TRUE(near(at(rgba, 64, 10, 10), {255 * (255 - a) / 255, 200 * a / 255, 0, 255})) << "half green over red";
  EXPECT_TRUE(near(at(rgba, 64, 50, 10), {0, 200 * a / 255, 0, a})) << "premultiplied over transparent";
  EXPECT_TRUE(near(at(rgba, 64, 10, 50), {255, 0, 0, 255})) << "key 1 over key 4";
  EXPECT_TRUE(near(at(rgba, 64, 40, 50), {0, 200 * a / 255, 0, a})) << "key 4 alone";
  EXPECT_TRUE(near(at(rgba, 64, 56, 56), {255 * a / 255, 200 * a / 255 * (255 - a) / 255, 0, a + a * (255 - a) / 255}))
      << "half red over the key 4 green";
  EXPECT_TRUE(near(at(rgba, 64, 40, 36), {0, 0, 0, 0})) << "untouched";
}

TEST_F(OverlayTest, SourceBeyondTheEdgeSamplesTheBorderTexel) {
  OverlayRenderer renderer = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  const auto colour = [](std::uint32_t x, std::uint32_t) { return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255}; };
  auto image = create_overlay_image_nearest(renderer, device, queue, 2, 1, picture(2, 1, colour));
  // Source x from −2 to 4: two texels' width of border on each side.
  const OverlayInstance wide{image.get(), {-2, 0, 6, 1}, {0, 0, 60, 8}, OverlayLayer::last(), {255, 255, 255, 255}};
  const auto rgba = draw(renderer, cleared(60, 8, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}), std::span(&wide, 1), true);
  EXPECT_EQ(at(rgba, 60, 2, 4), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(rgba, 60, 25, 4), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(rgba, 60, 35, 4), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(at(rgba, 60, 58, 4), (Rgba{0, 0, 255, 255}));
}

TEST_F(OverlayTest, EmptyListClearsWithTheClearVariantAndRecordsNothingWithTheLoadVariant) {
  OverlayRenderer renderer = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  const gpu::Texture t = cleared(8, 8, gpu::TextureFormat::Rgba8Unorm, {50, 60, 70, 80});
  RenderTrace trace;
  {
    ScopedRenderTrace scope(trace);
    EXPECT_EQ(at(draw(renderer, t, {}, false), 8, 3, 3), (Rgba{50, 60, 70, 80}));
    EXPECT_TRUE(trace.events.empty());
    EXPECT_EQ(at(draw(renderer, t, {}, true), 8, 3, 3), (Rgba{0, 0, 0, 0}));
  }
  EXPECT_EQ(trace.passes(), std::vector<std::string>{"Interface Overlay Pass"});
}

TEST_F(OverlayTest, IdsAreNeverReusedAndUpdatesBumpTheGenerationOnlyWhenAccepted) {
  OverlayRenderer renderer = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  auto a = create_overlay_image_nearest(renderer, device, queue, 64, 64, solid(64, 64, {1, 2, 3, 255}));
  auto b = create_overlay_image(renderer, device, queue, 64, 64, solid(64, 64, {1, 2, 3, 255}), true);
  EXPECT_GT(a->id, 0u);
  EXPECT_GT(b->id, a->id);
  EXPECT_EQ(a->generation.load(), 1u);  // the upload at creation

  update_overlay_image(queue, *a, std::vector<std::uint8_t>(64 * 64 * 4 - 1, 0));
  EXPECT_EQ(a->generation.load(), 1u);
  ASSERT_EQ(logged(kLog), std::vector<std::string>{"Skipping invalid overlay update 64x64 (16383 B) for 64x64 texture"});
  update_overlay_image(queue, *a, solid(64, 64, {200, 100, 50, 255}));
  EXPECT_EQ(a->generation.load(), 2u);

  // An empty picture is never written and keeps generation 0.
  auto empty = create_overlay_image_nearest(renderer, device, queue, 0, 5, {});
  update_overlay_image(queue, *empty, solid(1, 1, {1, 1, 1, 1}));
  EXPECT_EQ(empty->generation.load(), 0u);
  EXPECT_EQ(empty->texture.size().width, 1u);
  EXPECT_EQ(empty->texture.size().height, 5u);

  // The accepted update is what the image shows.
  const OverlayInstance whole{a.get(), {0, 0, 64, 64}, {0, 0, 8, 8}, OverlayLayer::last(), {255, 255, 255, 255}};
  EXPECT_EQ(at(draw(renderer, cleared(8, 8, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}), std::span(&whole, 1), true), 8, 4, 4),
            (Rgba{200, 100, 50, 255}));
}

TEST_F(OverlayTest, OversizedPicturesShrinkKeepingTheirAspectOrEmptyWhenTheirBytesAreWrong) {
  gpu::Limits limits = GpuEnvironment::get().adapter.limits();
  limits.max_texture_dimension_2d = 4096;
  auto small = GpuEnvironment::get().adapter.request_device({"Small Textures", limits});
  ASSERT_TRUE(small.has_value()) << small.error();
  gpu::Queue small_queue = small->queue();
  OverlayRenderer renderer = create_overlay_pipeline(*small, gpu::TextureFormat::Rgba8Unorm);

  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    std::uint32_t stored_width, stored_height;
    std::string warning;
  };
  const Case cases[] = {
      {5000, 100, 5000 * 100 * 4, 4096, 81,
       "Clamping overlay image from 5000x100 to 4096x81 to fit max_texture_dimension_2d=4096"},
      {100, 9000, 100 * 9000 * 4, 45, 4096,
       "Clamping overlay image from 100x9000 to 45x4096 to fit max_texture_dimension_2d=4096"},
      {5000, 100, 5000 * 100 * 4 - 4, 0, 0, "Invalid oversized overlay image 5000x100 (1999996 B, max_dim=4096); clamping to 0x0"},
      {4096, 8, 4096 * 8 * 4, 4096, 8, ""},  // at the limit: not oversized
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    const std::size_t lines_before = logged(kLog).size();
    const std::vector<std::uint8_t> bytes(c.bytes, 200);
    auto image = create_overlay_image_nearest(renderer, *small, small_queue, c.width, c.height, bytes);
    EXPECT_EQ(image->width, c.stored_width);
    EXPECT_EQ(image->height, c.stored_height);
    EXPECT_EQ(image->texture.size().width, std::max<std::uint32_t>(c.stored_width, 1));
    EXPECT_EQ(image->texture.size().height, std::max<std::uint32_t>(c.stored_height, 1));
    const auto lines = logged(kLog);
    if (c.warning.empty()) {
      EXPECT_EQ(lines.size(), lines_before);
    } else {
      ASSERT_EQ(lines.size(), lines_before + 1);
      EXPECT_EQ(lines.back(), c.warning);
    }
  }
  // The shrunk picture holds the resampled bytes; the emptied one samples as transparent black.
  auto shrunk = create_overlay_image_nearest(renderer, *small, small_queue, 5000, 100, solid(5000, 100, {10, 20, 30, 255}));
  auto emptied = create_overlay_image_nearest(renderer, *small, small_queue, 5000, 100, std::vector<std::uint8_t>(8, 255));
  gpu::Texture t = small->create_texture({"Target", {2, 1, 1}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                          gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  const std::vector<OverlayInstance> list{
      {shrunk.get(), {0, 0, 4096, 81}, {0, 0, 1, 1}, OverlayLayer::last(), {255, 255, 255, 255}},
      {emptied.get(), {0, 0, 0, 0}, {1, 0, 1, 1}, OverlayLayer::last(), {255, 255, 255, 255}}};
  gpu::CommandEncoder e = small->create_command_encoder("Frame");
  render_overlay_clear(renderer, *small, small_queue, e, t.create_view(), 2, 1, list);
  small_queue.submit(e.finish());
  auto rgba = gpu::read_texture(*small, {t}, {2, 1, 1});
  ASSERT_TRUE(rgba.has_value()) << rgba.error();
  EXPECT_EQ(at(*rgba, 2, 0, 0), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(at(*rgba, 2, 1, 0), (Rgba{0, 0, 0, 0}));
  small->poll(true);
}

TEST_F(OverlayTest, ScreenSizeTakesANewRingSlotOnlyWhenItChanges) {
  OverlayRenderer renderer = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  const gpu::Texture t = target(4, 4);
  const std::uint32_t stride = renderer.screen_stride;
  EXPECT_EQ(stride % device.limits().min_uniform_buffer_offset_alignment, 0u);
  EXPECT_GE(stride, 16u);
  EXPECT_EQ(renderer.screen_ring.size(), 64u * stride);
  struct Step {
    std::uint32_t width, height;
    std::uint32_t ring_index;    // after the pass
    std::uint64_t cached_offset;
  };
  // 0 × 0 counts as 1 × 1; the same size again reuses its slot.
  const Step steps[] = {{0, 0, 1, 0}, {1, 1, 1, 0}, {4, 4, 2, stride}, {4, 4, 2, stride}, {1, 0, 3, 2 * stride}};
  for (const Step& s : steps) {
    gpu::CommandEncoder e = encoder();
    render_overlay_clear(renderer, device, queue, e, t.create_view(), s.width, s.height, {});
    submit(e);
    EXPECT_EQ(renderer.ring_index, s.ring_index) << s.width << "x" << s.height;
    EXPECT_EQ(renderer.cached_offset, s.cached_offset) << s.width << "x" << s.height;
  }
  // Alternating sizes take a slot each time and wrap after 64.
  for (int i = 0; i < 64; ++i) {
    gpu::CommandEncoder e = encoder();
    render_overlay_clear(renderer, device, queue, e, t.create_view(), 2 + i % 2, 2, {});
    submit(e);
  }
  EXPECT_EQ(renderer.ring_index, 3u);
  EXPECT_EQ(renderer.cached_offset, 2u * stride);
}

TEST_F(OverlayTest, InstanceBufferGrowsToFourTimesThePassAndMovesItsCursor) {
  OverlayRenderer renderer = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer clone = clone_overlay_renderer(renderer, device);
  EXPECT_EQ(clone.shared, renderer.shared);
  EXPECT_NE(clone.instances.buffer(), renderer.instances.buffer());
  EXPECT_EQ(renderer.instances.capacity(), 256u);

  auto image = create_overlay_image_nearest(renderer, device, queue, 1, 1, solid(1, 1, {255, 255, 255, 255}));
  const gpu::Texture t = target(4, 4);
  struct Step {
    std::size_t count;
    std::uint64_t capacity;  // after the pass
    std::uint64_t cursor;
  };
  // Each pass in an encoder of its own.
  const Step steps[] = {{10, 256, 10},  {60, 256, 70},   {64, 256, 134}, {100, 512, 100},
                        {300, 2048, 300}, {0, 2048, 300}, {1700, 8192, 1700}};
  for (const Step& s : steps) {
    const std::vector<OverlayInstance> list(s.count, quad(image.get(), OverlayLayer::last()));
    gpu::CommandEncoder e = encoder();
    render_overlay_clear(renderer, device, queue, e, t.create_view(), 4, 4, list);
    submit(e);
    EXPECT_EQ(renderer.instances.capacity(), s.capacity) << s.count;
    EXPECT_EQ(renderer.write_cursor, s.cursor) << s.count;
  }
  // Across encoders the cursor goes back to 0 when the rest does not fit.
  renderer = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  const gpu::Buffer first = renderer.instances.buffer();
  for (const std::size_t count : {60, 60, 60, 60}) {
    const std::vector<OverlayInstance> list(count, quad(image.get(), OverlayLayer::last()));
    gpu::CommandEncoder e = encoder();
    render_overlay_clear(renderer, device, queue, e, t.create_view(), 4, 4, list);
    submit(e);
  }
  EXPECT_EQ(renderer.write_cursor, 240u);
  const std::vector<OverlayInstance> list(60, quad(image.get(), OverlayLayer::last()));
  gpu::CommandEncoder e = encoder();
  render_overlay_clear(renderer, device, queue, e, t.create_view(), 4, 4, list);
  submit(e);
  EXPECT_EQ(renderer.write_cursor, 60u);
  EXPECT_EQ(renderer.instances.buffer(), first);
}

// Six passes of 100 instances, room for 512: the sixth does not fit after the fifth. Going
// back to 0 inside the encoder would make the first pass draw the sixth pass's instances.
TEST_F(OverlayTest, SixPassesInOneEncoderEachDrawTheirOwnInstances) {
  OverlayRenderer renderer = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  auto white = create_overlay_image_nearest(renderer, device, queue, 1, 1, solid(1, 1, {255, 255, 255, 255}));
  std::vector<gpu::Texture> targets;
  gpu::CommandEncoder e = encoder("Six Passes");
  for (int p = 0; p < 6; ++p) {
    std::vector<OverlayInstance> list;
    for (int i = 0; i < 100; ++i) {
      list.push_back({white.get(), {0, 0, 1, 1}, {i % 10, i / 10, 1, 1}, OverlayLayer::last(),
                      {static_cast<std::uint8_t>(40 * p + 10), static_cast<std::uint8_t>(i), 0, 255}});
    }
    targets.push_back(target(10, 10));
    render_overlay_clear(renderer, device, queue, e, targets.back().create_view(), 10, 10, list);
  }
  submit(e);
  EXPECT_GE(renderer.instances.capacity(), 600u);
  for (int p = 0; p < 6; ++p) {
    const auto rgba = pixels(targets[p]);
    for (int i = 0; i < 100; i += 7) {
      EXPECT_EQ(at(rgba, 10, i % 10, i / 10), (Rgba{40 * p + 10, i, 0, 255})) << "pass " << p << " instance " << i;
    }
  }
}

TEST_F(OverlayTest, RunsOfOneImageShareADrawAndKeepTheirOrder) {
  // Alternating images: every instance is a run of its own and still lands in list order.
  OverlayRenderer renderer = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  auto red = create_overlay_image_nearest(renderer, device, queue, 1, 1, solid(1, 1, {255, 0, 0, 255}));
  auto blue = create_overlay_image_nearest(renderer, device, queue, 1, 1, solid(1, 1, {0, 0, 255, 255}));
  std::vector<OverlayInstance> list;
  for (int i = 0; i < 8; ++i) list.push_back({(i % 3 == 0 ? red : blue).get(), {0, 0, 1, 1}, {i, 0, 8 - i, 2}, OverlayLayer::last(), {255, 255, 255, 255}});
  const auto rgba = draw(renderer, cleared(8, 2, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}), list, true);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(at(rgba, 8, x, 1), (x % 3 == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255})) << x;
}

}  // namespace
}  // namespace tamarack::render::testing
