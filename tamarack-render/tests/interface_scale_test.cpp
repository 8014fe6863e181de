// Interface scaling: output rectangles, params, settings, the logical layer and its reuse, the
// five filters against their formulas on lavapipe, FSR1 and the scroll layer.

#include "tamarack/render/interface_scale.hpp"

#include "interface_support.hpp"

#include <cmath>
#include <numbers>

namespace tamarack::render::testing {
namespace {

TEST(InterfaceFilterText, NamesRoundTrip) {
  const std::pair<InterfaceFilter, const char*> names[] = {{InterfaceFilter::Sharp, "sharp"},
                                                           {InterfaceFilter::Nearest, "nearest"},
                                                           {InterfaceFilter::Linear, "linear"},
                                                           {InterfaceFilter::Lanczos2, "lanczos2"},
                                                           {InterfaceFilter::Fsr1, "fsr1"}};
  for (const auto& [filter, name] : names) {
    EXPECT_EQ(interface_filter_name(filter), name);
    EXPECT_EQ(parse_interface_filter(name), filter);
  }
  EXPECT_EQ(parse_interface_filter("Lanczos2"), std::nullopt);
  EXPECT_EQ(parse_interface_filter(""), std::nullopt);
}

TEST(InterfaceSettings, SharpenAndFsrSharpnessAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value, sharpen, fsr;
  };
  const Case cases[] = {{1.5f, 1.0f, 1.5f}, {-0.2f, 0.0f, 0.0f}, {3.0f, 1.0f, 2.0f}, {-1.0f, 0.0f, 0.0f},
                        {0.7f, 0.7f, 0.7f}, {nan, 0.4f, 0.5f},   {inf, 0.4f, 0.5f}, {-inf, 0.4f, 0.5f}};
  for (const Case& c : cases) {
    EXPECT_EQ(set_interface_sharpen(c.value), c.sharpen) << c.value;
    EXPECT_EQ(interface_sharpen(), c.sharpen);
    EXPECT_EQ(set_fsr_sharpness(c.value), c.fsr) << c.value;
    EXPECT_EQ(fsr_sharpness(), c.fsr);
  }
  set_interface_sharpen(0.4f);
  set_fsr_sharpness(0.5f);
}

TEST(InterfaceParamsFor, DestinationsInsideAndPastTheTarget) {
  struct Case {
    const char* name;
    std::uint32_t layer_w, layer_h;
    InterfaceViewport viewport;
    std::array<float, 2> scale, uv_offset, view_size;
  };
  const Case cases[] = {
      {"whole target", 800, 600, {{0, 0, 1600, 1200}, {0, 0, 1600, 1200}}, {2, 2}, {0, 0}, {800, 600}},
      {"past the left edge", 800, 600, {{0, 0, 1600, 1200}, {-100, 0, 1800, 1200}}, {2.25f, 2}, {100 / 2.25f, 0},
       {1600 / 2.25f, 600}},
      {"past the right and bottom", 200, 150, {{100, 50, 200, 150}, {100, 50, 400, 300}}, {2, 2}, {0, 0}, {100, 75}},
      {"past the top left", 200, 150, {{0, 0, 300, 200}, {-50, -30, 400, 300}}, {2, 2}, {25, 15}, {150, 100}},
  };
  for (const Case& c : cases) {
    const InterfaceParams p = interface_params(c.layer_w, c.layer_h, c.viewport, 3, 0.25f);
    EXPECT_EQ(p.size, (std::array<float, 2>{float(c.layer_w), float(c.layer_h)})) << c.name;
    EXPECT_EQ(p.scale, c.scale) << c.name;
    for (int i = 0; i < 2; ++i) {
      EXPECT_FLOAT_EQ(p.uv_offset[i], c.uv_offset[i]) << c.name;
      EXPECT_FLOAT_EQ(p.view_size[i], c.view_size[i]) << c.name;
    }
    EXPECT_EQ(p.fade_rows, 0.0f);
    EXPECT_EQ(p.alpha, 1.0f);
    EXPECT_EQ(p.mode, 3u);
    EXPECT_EQ(p.sharpen, 0.25f);
  }
}

TEST(InterfaceOutputRectangles, GrownScaledDisjointAndMergedByBands) {
  struct Case {
    const char* name;
    std::vector<OverlayRect> rects;
    std::uint32_t layer_w, layer_h, out_w, out_h;
    std::vector<PixelRect> out;
  };
  const Case cases[] = {
      {"zero width skipped", {{10, 10, 0, 5}}, 100, 100, 200, 200, {}},
      {"grown by 3 texels, low edge half a pixel lower", {{0, 0, 10, 10}}, 100, 100, 200, 200, {{0, 0, 26, 26}}},
      {"non-integer scale", {{100, 100, 50, 20}}, 800, 600, 1280, 720, {{154, 115, 91, 33}}},
      {"flipped rectangle", {{20, 0, -10, 10}}, 100, 100, 100, 100, {{6, 0, 17, 13}}},
      {"outside the target", {{200, 200, 10, 10}}, 100, 100, 100, 100, {}},
      {"overlapping rectangles become disjoint bands",
       {{10, 10, 10, 10}, {15, 15, 10, 10}},
       100, 100, 100, 100,
       {{6, 6, 17, 5}, {6, 11, 22, 12}, {11, 23, 17, 5}}},
      {"stacked rectangles with equal intervals merge", {{10, 10, 10, 10}, {10, 20, 10, 10}}, 100, 100, 100, 100,
       {{6, 6, 17, 27}}},
      {"side by side", {{0, 0, 10, 10}, {50, 0, 10, 10}}, 100, 100, 100, 100, {{0, 0, 13, 13}, {46, 0, 17, 13}}},
      {"a gap between bands", {{0, 0, 10, 10}, {0, 50, 10, 10}}, 100, 100, 100, 100, {{0, 0, 13, 13}, {0, 46, 13, 17}}},
      {"clipped at the far edges", {{90, 95, 20, 20}}, 100, 100, 100, 100, {{86, 91, 14, 9}}},
      {"a zero layer counts as 1", {{0, 0, 1, 1}}, 0, 0, 10, 10, {{0, 0, 10, 10}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interface_output_rectangles(c.rects, c.layer_w, c.layer_h, c.out_w, c.out_h), c.out) << c.name;
  }
}

TEST(InterfaceOutputRectangles, AGranuleWidensThemToWholeTiles) {
  struct Case {
    const char* name;
    std::vector<OverlayRect> rects;
    std::vector<PixelRect> out;
  };
  const Case cases[] = {
      {"two rectangles in one tile", {{10, 10, 10, 10}, {40, 12, 10, 10}}, {{0, 0, 64, 64}}},
      {"tiles clamped at the far edges", {{90, 95, 20, 20}}, {{64, 64, 36, 36}}},
      {"tiles of different bands", {{0, 0, 10, 10}, {70, 70, 10, 10}}, {{0, 0, 64, 64}, {64, 64, 36, 36}}},
      {"a rectangle across a tile edge", {{60, 0, 10, 10}}, {{0, 0, 100, 64}}},
  };
  OutputRectangles builder;
  for (const Case& c : cases) {
    const auto out = builder.build(c.rects, 100, 100, 100, 100, 64);
    EXPECT_EQ(std::vector<PixelRect>(out.begin(), out.end()), c.out) << c.name;
  }
}

// ---- on the GPU ----

// The layer as the shaders see it: texel (x, y) of a w × h picture, edges clamped.
struct LayerReference {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;

  std::array<float, 4> texel(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    std::array<float, 4> c{};
    for (int i = 0; i < 4; ++i) c[i] = rgba[(static_cast<std::size_t>(y) * w + x) * 4 + i] / 255.0f;
    return c;
  }
  std::array<float, 4> nearest(float u, float v) const {
    return texel(static_cast<int>(std::floor(u * w)), static_cast<int>(std::floor(v * h)));
  }
  std::array<float, 4> linear(float u, float v) const {
    const float tx = u * w - 0.5f, ty = v * h - 0.5f;
    const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
    const float fx = tx - x0, fy = ty - y0;
    std::array<float, 4> out{};
    for (int i = 0; i < 4; ++i) {
      const float top = texel(x0, y0)[i] * (1 - fx) + texel(x0 + 1, y0)[i] * fx;
      const float bottom = texel(x0, y0 + 1)[i] * (1 - fx) + texel(x0 + 1, y0 + 1)[i] * fx;
      out[i] = top * (1 - fy) + bottom * fy;
    }
    return out;
  }
};

// The scale shader written out in C++.
struct ScaleReference {
  const LayerReference& layer;
  InterfaceParams p;

  std::array<float, 2> sharp_uv(float u, float v) const {
    std::array<float, 2> uv{u, v}, out{};
    for (int i = 0; i < 2; ++i) {
      const float t = uv[i] * p.size[i];
      const float d = t - std::floor(t) - 0.5f;
      const float inner = std::max(0.5f - 0.5f / p.scale[i], 0.0f);
      out[i] = (std::floor(t) + (d - std::clamp(d, -inner, inner)) * p.scale[i] + 0.5f) / p.size[i];
    }
    return out;
  }
  static float lanczos2(float x) {
    const float pi = 3.14159265f;
    if (std::abs(x) < 0.00001f) return 1.0f;
    if (std::abs(x) >= 2.0f) return 0.0f;
    return 2.0f * std::sin(pi * x) * std::sin(pi * x / 2.0f) / ((pi * x) * (pi * x));
  }
  std::array<float, 4> lanczos2_sample(float u, float v) const {
    const float s = std::clamp(p.sharpen, 0.0f, 1.0f);
    const auto sharp = sharp_uv(u, v);
    const float cx = (u + (sharp[0] - u) * s) * p.size[0] - 0.5f;
    const float cy = (v + (sharp[1] - v) * s) * p.size[1] - 0.5f;
    const float bx = std::floor(cx), by = std::floor(cy);
    std::array<float, 4> wx{}, wy{};
    for (int k = 0; k < 4; ++k) {
      wx[k] = lanczos2(bx + k - 1 - cx);
      wy[k] = lanczos2(by + k - 1 - cy);
      if (wx[k] < 0) wx[k] *= 1 + 0.5f * s;
      if (wy[k] < 0) wy[k] *= 1 + 0.5f * s;
    }
    std::array<float, 4> sum{}, lo{1, 1, 1, 1}, hi{0, 0, 0, 0};
    const int ix = static_cast<int>(bx), iy = static_cast<int>(by);
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        const auto t = layer.texel(ix + i - 1, iy + j - 1);
        for (int c = 0; c < 4; ++c) sum[c] += t[c] * wx[i] * wy[j];
        if ((i == 1 || i == 2) && (j == 1 || j == 2)) {
          for (int c = 0; c < 4; ++c) {
            lo[c] = std::min(lo[c], t[c]);
            hi[c] = std::max(hi[c], t[c]);
          }
        }
      }
    }
    const float norm = (wx[0] + wx[1] + wx[2] + wx[3]) * (wy[0] + wy[1] + wy[2] + wy[3]);
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
      const float raw = sum[c] / norm;
      out[c] = std::clamp(raw + (std::clamp(raw, lo[c], hi[c]) - raw) * 0.5f * s, 0.0f, 1.0f);
    }
    for (int c = 0; c < 3; ++c) out[c] = std::min(out[c], out[3]);
    return out;
  }
  // Pixel (x, y) of a draw that covers a width × height target.
  Rgba pixel(int x, int y, int width, int height) const {
    const float u = (p.uv_offset[0] + (x + 0.5f) / width * p.view_size[0]) / p.size[0];
    const float v = (p.uv_offset[1] + (y + 0.5f) / height * p.view_size[1]) / p.size[1];
    std::array<float, 4> c{};
    switch (p.mode) {
      case 1: c = layer.nearest(u, v); break;
      case 2: c = layer.linear(u, v); break;
      case 3: c = lanczos2_sample(u, v); break;
      default: {
        const auto s = sharp_uv(u, v);
        c = layer.linear(s[0], s[1]);
      }
    }
    Rgba out{};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(std::lround(std::clamp(c[i] * p.alpha, 0.0f, 1.0f) * 255));
    return out;
  }
};

class InterfaceScaleTest : public InterfaceTest {
 protected:
  // Fills the scale's layer with `rgba` (w × h, opaque or fully transparent texels, which the
  // overlay pass writes exactly).
  void fill_layer(InterfaceScale& scale, OverlayRenderer& overlay, std::uint32_t w, std::uint32_t h,
                  const std::vector<std::uint8_t>& rgba) {
    const gpu::TextureView layer = ensure_interface_logical_layer(scale, device, w, h);
    auto image = create_overlay_image_nearest(overlay, device, queue, w, h, rgba);
    const OverlayInstance whole{image.get(), {0, 0, int(w), int(h)}, {0, 0, int(w), int(h)}, OverlayLayer::last(), {255, 255, 255, 255}};
    gpu::CommandEncoder e = encoder("Layer");
    render_overlay_clear(overlay, device, queue, e, layer, w, h, std::span(&whole, 1));
    submit(e);
  }

  std::vector<std::uint8_t> scaled(InterfaceScale& scale, const gpu::Texture& t, std::optional<InterfaceDestination> d,
                                   InterfaceFilter filter) {
    gpu::CommandEncoder e = encoder();
    render_interface_scale(scale, queue, e, t.create_view(), d, t.size().width, t.size().height, filter);
    submit(e);
    return pixels(t);
  }

  static std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
    return picture(w, h, [](std::uint32_t x, std::uint32_t y) {
      if (x >= 12 && y >= 8) return Rgba{0, 0, 0, 0};  // a transparent corner
      return Rgba{int((x * 37 + y * 11) % 256), int((x * 5 + y * 53) % 256), int((x * y * 7 + 40) % 256), 255};
    });
  }
};

TEST_F(InterfaceScaleTest, ObjectsCarryTheirLabelsAndClonesShareThePipelines) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(scale.shared->pipelines[2].get(), nullptr);  // made on first use
  EXPECT_EQ(scale.shared->easu_pipeline.label(), "FSR1 EASU Pipeline");
  EXPECT_EQ(scale.shared->rcas_pipeline.label(), "FSR1 RCAS Pipeline");
  EXPECT_EQ(scale.params_ring.label(), "Interface Scale Params");
  EXPECT_EQ(scale.scroll_ring.label(), "Interface Scale Scroll Params");
  EXPECT_EQ(scale.stride % device.limits().min_uniform_buffer_offset_alignment, 0u);
  EXPECT_EQ(scale.params_ring.size(), 32u * scale.stride);
  EXPECT_EQ(scale.easu_ring.size(), 32u * scale.stride);
  const InterfaceScale clone = clone_interface_scale(scale, device);
  EXPECT_EQ(clone.shared, scale.shared);
  EXPECT_NE(clone.params_ring, scale.params_ring);
  EXPECT_FALSE(clone.layer);
  ensure_interface_logical_layer(scale, device, 4, 4);
  const gpu::Texture t = target(4, 4);
  gpu::CommandEncoder e = encoder();
  render_interface_scale(scale, queue, e, t.create_view(), std::nullopt, 4, 4, InterfaceFilter::Linear);
  submit(e);
  ASSERT_NE(scale.shared->pipelines[2].get(), nullptr);
  EXPECT_EQ(scale.shared->pipelines[2].get()->label(), "Interface Scale Pipeline");
  EXPECT_EQ(scale.shared->pipelines[3].get(), nullptr);
}

TEST_F(InterfaceScaleTest, LayerIsReusedOnlyForTheSameSizeGenerationAndList) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  auto image = create_overlay_image_nearest(overlay, device, queue, 2, 2, solid(2, 2, {1, 2, 3, 255}));
  const std::vector<OverlayInstance> list{{image.get(), {0, 0, 2, 2}, {5, 5, 10, 10}, OverlayLayer::keyed(2), {255, 255, 255, 255}},
                                          {image.get(), {0, 0, 1, 1}, {20, 5, 4, 4}, OverlayLayer::last(), {255, 255, 255, 255}}};
  remember_interface_layer(scale, list);  // no layer: nothing remembered
  EXPECT_FALSE(interface_layer_unchanged(scale, 0, 0, list));

  const gpu::TextureView first = ensure_interface_logical_layer(scale, device, 0, 0);
  EXPECT_EQ(scale.layer->width, 1u);
  EXPECT_EQ(scale.layer->generation, 1u);
  EXPECT_EQ(ensure_interface_logical_layer(scale, device, 1, 1), first);
  ensure_interface_logical_layer(scale, device, 80, 60);
  EXPECT_EQ(scale.layer->generation, 2u);
  EXPECT_EQ(scale.layer->texture.label(), "Interface Logical Layer");

  remember_interface_layer(scale, list);
  const auto rects = interface_layer_unchanged(scale, 80, 60, list);
  ASSERT_TRUE(rects);
  EXPECT_EQ(std::vector<OverlayRect>(rects->begin(), rects->end()), (std::vector<OverlayRect>{{5, 5, 10, 10}, {20, 5, 4, 4}}));

  std::vector<OverlayInstance> tinted = list;
  tinted[1].tint[0] = 254;
  std::vector<OverlayInstance> shorter(list.begin(), list.begin() + 1);
  struct Case {
    const char* name;
    std::uint32_t w, h;
    const std::vector<OverlayInstance>* instances;
    bool unchanged;
  };
  const Case cases[] = {{"same", 80, 60, &list, true},
                        {"another size", 80, 61, &list, false},
                        {"another tint", 80, 60, &tinted, false},
                        {"fewer instances", 80, 60, &shorter, false}};
  for (const Case& c : cases) EXPECT_EQ(interface_layer_unchanged(scale, c.w, c.h, *c.instances).has_value(), c.unchanged) << c.name;

  // An update of the image's contents changes the list.
  update_overlay_image(queue, *image, solid(2, 2, {9, 9, 9, 255}));
  EXPECT_FALSE(interface_layer_unchanged(scale, 80, 60, list));
  remember_interface_layer(scale, list);
  EXPECT_TRUE(interface_layer_unchanged(scale, 80, 60, list));
  // A remade layer is never "unchanged", even with the list remembered before.
  ensure_interface_logical_layer(scale, device, 81, 60);
  ensure_interface_logical_layer(scale, device, 80, 60);
  EXPECT_EQ(scale.layer->generation, 4u);
  EXPECT_FALSE(interface_layer_unchanged(scale, 80, 60, list));
  remember_interface_layer(scale, list);
  forget_interface_layer(scale);
  EXPECT_FALSE(interface_layer_unchanged(scale, 80, 60, list));
  // An empty list is remembered as an empty list of rectangles.
  remember_interface_layer(scale, {});
  const auto none = interface_layer_unchanged(scale, 80, 60, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(InterfaceScaleTest, IdenticalParamsReuseTheirSlotAndTheRingWrapsAfter32) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  RenderTrace trace;
  ScopedRenderTrace scope(trace);
  const auto write = [&](std::uint32_t w) {
    return write_interface_params(scale, queue, 100, 100, {{0, 0, w, 50}, {0, 0, w, 50}}, 1);
  };
  EXPECT_EQ(write(10), 0u);
  EXPECT_EQ(write(10), 0u);
  EXPECT_EQ(trace.uploads().size(), 1u);
  EXPECT_EQ(write(11), scale.stride);
  EXPECT_EQ(write(10), 2 * scale.stride);  // only the last bytes are cached
  for (std::uint32_t i = 3; i < 32; ++i) EXPECT_EQ(write(100 + i), i * scale.stride);
  EXPECT_EQ(write(7), 0u);
  EXPECT_EQ(trace.uploads().size(), 33u);
  for (const auto& label : trace.uploads()) EXPECT_EQ(label, "Interface Scale Params");
}

TEST_F(InterfaceScaleTest, FiltersMatchTheirFormulas) {
  constexpr std::uint32_t kW = 16, kH = 12;
  const LayerReference reference{kW, kH, pattern(kW, kH)};
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  fill_layer(scale, overlay, kW, kH, reference.rgba);
  set_interface_sharpen(0.6f);
  struct Case {
    InterfaceFilter filter;
    std::uint32_t out_w, out_h;
  };
  // Sizes where no pixel centre falls exactly on a texel edge (nearest) or centre (Lanczos-2, whose
  // 4 × 4 window jumps there): single-precision rounding would pick either side.
  const Case cases[] = {{InterfaceFilter::Nearest, 48, 36}, {InterfaceFilter::Linear, 40, 30},
                        {InterfaceFilter::Linear, 37, 29},  {InterfaceFilter::Sharp, 48, 36},
                        {InterfaceFilter::Sharp, 40, 30},   {InterfaceFilter::Lanczos2, 40, 30},
                        {InterfaceFilter::Lanczos2, 37, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}x{}", interface_filter_name(c.filter), c.out_w, c.out_h));
    const gpu::Texture t = cleared(c.out_w, c.out_h, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0});
    const auto rgba = scaled(scale, t, std::nullopt, c.filter);
    const ScaleReference shader{reference, interface_params(kW, kH, {{0, 0, c.out_w, c.out_h}, {0, 0, c.out_w, c.out_h}},
                                                            static_cast<std::uint32_t>(c.filter), 0.6f)};
    int worst = 0;
    for (std::uint32_t y = 0; y < c.out_h; ++y) {
      for (std::uint32_t x = 0; x < c.out_w; ++x) {
        const Rgba want = shader.pixel(int(x), int(y), int(c.out_w), int(c.out_h));
        const Rgba got = at(rgba, c.out_w, x, y);
        for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
        ASSERT_TRUE(near(got, want, 2)) << x << "," << y << " got " << got[0] << " " << got[1] << " " << got[2] << " "
                                        << got[3] << " want " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
      }
    }
    RecordProperty(fmt::format("worst_{}_{}", interface_filter_name(c.filter), c.out_w), worst);
  }
  set_interface_sharpen(0.4f);
}

TEST_F(InterfaceScaleTest, DestinationPastTheTargetShowsItsVisiblePart) {
  // A destination twice the target's width, starting half a target to the left: the right half
  // of the stretched layer fills the target.
  const LayerReference reference{16, 12, pattern(16, 12)};
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  fill_layer(scale, overlay, 16, 12, reference.rgba);
  const gpu::Texture whole = cleared(96, 36, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0});
  const auto full = scaled(scale, whole, std::nullopt, InterfaceFilter::Nearest);
  const gpu::Texture half = cleared(48, 36, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0});
  const auto right = scaled(scale, half, InterfaceDestination{-48, 0, 96, 36}, InterfaceFilter::Nearest);
  for (std::uint32_t y = 1; y < 36; y += 3) {
    for (std::uint32_t x = 1; x < 48; x += 3) EXPECT_EQ(at(right, 48, x, y), at(full, 96, x + 48, y)) << x << "," << y;
  }
  // A destination inside the target leaves the rest untouched.
  const gpu::Texture framed = cleared(48, 36, gpu::TextureFormat::Rgba8Unorm, {7, 7, 7, 7});
  const auto inset = scaled(scale, framed, InterfaceDestination{8, 6, 32, 24}, InterfaceFilter::Nearest);
  EXPECT_EQ(at(inset, 48, 7, 20), (Rgba{7, 7, 7, 7}));
  EXPECT_EQ(at(inset, 48, 40, 20), (Rgba{7, 7, 7, 7}));
  EXPECT_EQ(at(inset, 48, 9, 7), at(full, 96, 0, 0));
  // Nothing at all for an empty or negative destination.
  RenderTrace trace;
  ScopedRenderTrace scope(trace);
  scaled(scale, framed, InterfaceDestination{0, 0, 0, 10}, InterfaceFilter::Nearest);
  scaled(scale, framed, InterfaceDestination{0, 0, 0x80000000u, 10}, InterfaceFilter::Nearest);
  scaled(scale, framed, InterfaceDestination{48, 0, 10, 10}, InterfaceFilter::Nearest);
  EXPECT_TRUE(trace.passes().empty());
}

TEST_F(InterfaceScaleTest, OutsideTheOutputRectanglesPixelsStayExactly) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  fill_layer(scale, overlay, 16, 16, solid(16, 16, {255, 255, 255, 255}));
  const gpu::Texture t = cleared(64, 64, gpu::TextureFormat::Rgba8Unorm, {9, 8, 7, 6});
  const std::vector<OverlayRect> rects{{2, 2, 2, 2}, {12, 1, 1, 1}};
  gpu::CommandEncoder e = encoder();
  scale_interface_to_output(scale, queue, e, t.create_view(), 64, 64, InterfaceFilter::Lanczos2, rects);
  submit(e);
  const auto rgba = pixels(t);
  const auto inside = interface_output_rectangles(rects, 16, 16, 64, 64);
  ASSERT_EQ(inside.size(), 3u);  // two bands over the first rectangle, one beside it
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const bool covered = std::any_of(inside.begin(), inside.end(), [&](const PixelRect& r) {
        return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
      });
      const Rgba want = covered ? Rgba{255, 255, 255, 255} : Rgba{9, 8, 7, 6};
      ASSERT_EQ(at(rgba, 64, x, y), want) << x << "," << y;
    }
  }
}

TEST_F(InterfaceScaleTest, ManyScatteredRectanglesDrawTheSamePixelsThroughTiles) {
  // Small overlays scattered over the layer cut the output into more rectangles than the stretch
  // draws one by one; the tile cover it draws instead changes no pixel a whole stretch would not.
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  auto image = create_overlay_image_nearest(overlay, device, queue, 2, 2, picture(2, 2, [](std::uint32_t x, std::uint32_t y) {
                                              return Rgba{int(60 + x * 150), int(200 - y * 90), 120, 255};
                                            }));
  std::vector<OverlayInstance> list;
  for (int i = 0; i < 48; ++i) {
    list.push_back({image.get(), {0, 0, 2, 2}, {(i * 37) % 150, (i * 23) % 110, 2, 2}, OverlayLayer::last(), {255, 255, 255, 255}});
  }
  const gpu::TextureView layer = ensure_interface_logical_layer(scale, device, 160, 120);
  gpu::CommandEncoder e = encoder("Layer");
  render_overlay_clear(overlay, device, queue, e, layer, 160, 120, list);
  submit(e);
  remember_interface_layer(scale, list);
  const auto rects = interface_layer_unchanged(scale, 160, 120, list);
  ASSERT_TRUE(rects);
  ASSERT_GT(interface_output_rectangles(*rects, 160, 120, 400, 300).size(), kInterfaceScissorDraws);
  for (const InterfaceFilter filter : {InterfaceFilter::Nearest, InterfaceFilter::Lanczos2}) {
    SCOPED_TRACE(std::string(interface_filter_name(filter)));
    const gpu::Texture covered = cleared(400, 300, gpu::TextureFormat::Rgba8Unorm, {9, 8, 7, 6});
    const gpu::Texture whole = cleared(400, 300, gpu::TextureFormat::Rgba8Unorm, {9, 8, 7, 6});
    e = encoder();
    scale_interface_to_output(scale, queue, e, covered.create_view(), 400, 300, filter, *rects);
    scale_interface_whole(scale, queue, e, whole.create_view(), 400, 300, filter);
    submit(e);
    const auto got = pixels(covered);
    EXPECT_EQ(got, pixels(whole));
    EXPECT_NE(at(got, 400, 0, 0), (Rgba{9, 8, 7, 6})) << "the first overlay is drawn";
  }
}

// The interface draw of a frame: reuse the layer when the list is unchanged, else redraw and
// remember it; then stretch the covered rectangles.
struct InterfaceFrame {
  InterfaceScale& scale;
  OverlayRenderer& overlay;
  gpu::Device& device;
  gpu::Queue& queue;

  void draw(gpu::CommandEncoder& e, const gpu::TextureView& target, std::uint32_t out_w, std::uint32_t out_h,
            std::uint32_t layer_w, std::uint32_t layer_h, std::span<const OverlayInstance> list, InterfaceFilter filter) {
    auto rects = interface_layer_unchanged(scale, layer_w, layer_h, list);
    if (!rects) {
      const gpu::TextureView layer = ensure_interface_logical_layer(scale, device, layer_w, layer_h);
      render_overlay_clear(overlay, device, queue, e, layer, layer_w, layer_h, list);
      remember_interface_layer(scale, list);
      rects = interface_layer_unchanged(scale, layer_w, layer_h, list);
    }
    scale_interface_to_output(scale, queue, e, target, out_w, out_h, filter, *rects);
  }
};

TEST_F(InterfaceScaleTest, AnUnchangedListRecordsNoOverlayPassAndUploadsNothing) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  auto image = create_overlay_image_nearest(overlay, device, queue, 4, 4, solid(4, 4, {200, 10, 10, 255}));
  std::vector<OverlayInstance> list{{image.get(), {0, 0, 4, 4}, {10, 10, 20, 20}, OverlayLayer::last(), {255, 255, 255, 255}}};
  InterfaceFrame frame{scale, overlay, device, queue};
  const gpu::Texture t = cleared(160, 120, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 255});
  const auto run = [&] {
    RenderTrace trace;
    ScopedRenderTrace scope(trace);
    gpu::CommandEncoder e = encoder();
    frame.draw(e, t.create_view(), 160, 120, 80, 60, list, InterfaceFilter::Sharp);
    submit(e);
    return trace;
  };
  RenderTrace first = run();
  EXPECT_EQ(first.passes(), (std::vector<std::string>{"Interface Overlay Pass", "Interface Scale Pass"}));
  EXPECT_EQ(first.uploads(), (std::vector<std::string>{"Overlay Instances", "Overlay Screen", "Interface Scale Params"}));
  RenderTrace second = run();
  EXPECT_EQ(second.passes(), std::vector<std::string>{"Interface Scale Pass"});
  EXPECT_TRUE(second.uploads().empty());
  list[0].tint[1] = 128;
  RenderTrace third = run();
  EXPECT_EQ(third.passes(), (std::vector<std::string>{"Interface Overlay Pass", "Interface Scale Pass"}));
  EXPECT_EQ(third.uploads(), std::vector<std::string>{"Overlay Instances"});
  EXPECT_EQ(at(pixels(t), 160, 40, 40), (Rgba{200, 5, 10, 255}));
}

TEST_F(InterfaceScaleTest, Fsr1KeepsFlatAreasFlatAndTransparentAreasEmpty) {
  for (const auto format : {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Rgba8UnormSrgb}) {
    SCOPED_TRACE(std::string(gpu::format_name(format)));
    InterfaceScale scale = create_interface_scale_pipelines(device, format);
    OverlayRenderer overlay = create_overlay_pipeline(device, format);
    // Left: transparent; right: one flat colour.
    fill_layer(scale, overlay, 16, 12, picture(16, 12, [](std::uint32_t x, std::uint32_t) {
                 return x < 8 ? Rgba{0, 0, 0, 0} : Rgba{100, 150, 200, 255};
               }));
    for (const float sharpness : {0.0f, 2.0f}) {
      set_fsr_sharpness(sharpness);
      const gpu::Texture t = cleared(40, 30, format, {0, 0, 0, 0});
      const auto rgba = scaled(scale, t, std::nullopt, InterfaceFilter::Fsr1);
      const Rgba flat = at(rgba, 40, 35, 15);
      EXPECT_TRUE(near(flat, {100, 150, 200, 255}, 1)) << flat[0] << " " << flat[1] << " " << flat[2];
      for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
          if (x < 15) {
            ASSERT_EQ(at(rgba, 40, x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
          }
          if (x > 25) {
            ASSERT_EQ(at(rgba, 40, x, y), flat) << x << "," << y;
          }
        }
      }
    }
  }
  set_fsr_sharpness(0.5f);
}

TEST_F(InterfaceScaleTest, Fsr1ReadsTheIntermediateAtTheDestinationsOrigin) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  fill_layer(scale, overlay, 16, 12, pattern(16, 12));
  RenderTrace trace;
  ScopedRenderTrace scope(trace);
  const auto full = scaled(scale, cleared(40, 30, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}), std::nullopt,
                           InterfaceFilter::Fsr1);
  EXPECT_EQ(trace.passes(), (std::vector<std::string>{"FSR1 EASU Pass", "FSR1 RCAS Pass"}));
  const gpu::Texture first_intermediate = scale.sync->fsr->intermediate;
  // Target pixel (x, y) of a destination starting 20 pixels to the left is pixel (x + 20, y) of
  // the intermediate.
  const auto right = scaled(scale, cleared(20, 30, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}),
                            InterfaceDestination{-20, 0, 40, 30}, InterfaceFilter::Fsr1);
  EXPECT_EQ(scale.sync->fsr->intermediate, first_intermediate);  // same size, same layer
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 20; ++x) ASSERT_EQ(at(right, 20, x, y), at(full, 40, x + 20, y)) << x << "," << y;
  }
  // A new layer of the same size forces a new intermediate and bind groups.
  ensure_interface_logical_layer(scale, device, 17, 12);
  EXPECT_FALSE(scale.sync->fsr);
  fill_layer(scale, overlay, 16, 12, pattern(16, 12));
  scaled(scale, cleared(40, 30, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}), std::nullopt, InterfaceFilter::Fsr1);
  EXPECT_NE(scale.sync->fsr->intermediate, first_intermediate);
  EXPECT_EQ(scale.sync->fsr->layer_generation, scale.layer->generation);
}

TEST_F(InterfaceScaleTest, Fsr1AtTheLayersOwnSizeIsANearestCopy) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm);
  const auto layer = pattern(16, 12);
  fill_layer(scale, overlay, 16, 12, layer);
  RenderTrace trace;
  ScopedRenderTrace scope(trace);
  const auto rgba = scaled(scale, cleared(16, 12, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}), std::nullopt,
                           InterfaceFilter::Fsr1);
  EXPECT_EQ(rgba, layer);
  EXPECT_EQ(trace.passes(), std::vector<std::string>{"Interface Scale Pass"});
  EXPECT_FALSE(scale.sync->fsr);
}

TEST_F(InterfaceScaleTest, Fsr1BeyondTheDevicesTextureSizeFallsBackToLanczos2) {
  gpu::Limits limits = gpu::testing::GpuEnvironment::get().adapter.limits();
  limits.max_texture_dimension_2d = 256;
  auto small = gpu::testing::GpuEnvironment::get().adapter.request_device({"Small Textures", limits});
  ASSERT_TRUE(small.has_value()) << small.error();
  gpu::Queue small_queue = small->queue();
  InterfaceScale scale = create_interface_scale_pipelines(*small, gpu::TextureFormat::Rgba8Unorm);
  ensure_interface_logical_layer(scale, *small, 16, 12);
  gpu::Texture t = small->create_texture({"Target", {40, 30, 1}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                          gpu::TextureUsage::RenderAttachment});
  RenderTrace trace;
  {
    ScopedRenderTrace scope(trace);
    gpu::CommandEncoder e = small->create_command_encoder("Frame");
    render_interface_scale(scale, small_queue, e, t.create_view(), InterfaceDestination{-100, 0, 300, 30}, 40, 30,
                           InterfaceFilter::Fsr1);
    render_interface_scale(scale, small_queue, e, t.create_view(), InterfaceDestination{0, 0, 200, 30}, 40, 30,
                           InterfaceFilter::Fsr1);
    small_queue.submit(e.finish());
  }
  EXPECT_EQ(trace.passes(), (std::vector<std::string>{"Interface Scale Pass", "FSR1 EASU Pass", "FSR1 RCAS Pass"}));
  small->poll(true);
}

class ScrollTest : public InterfaceScaleTest {
 protected:
  std::vector<std::uint8_t> scroll(InterfaceScale& scale, const gpu::Texture& t, const ScrollDraw& draw) {
    gpu::CommandEncoder e = encoder();
    draw_interface_scroll(scale, queue, e, t.create_view(), t.size().width, t.size().height, draw,
                          InterfaceFilter::Nearest);
    submit(e);
    return pixels(t);
  }
};

TEST_F(ScrollTest, DrawsMoveToTheEdgeOrSqueezeIntoWhatIsLeft) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  // Ten columns of distinct colours.
  const auto colour = [](std::uint32_t x, std::uint32_t) { return Rgba{int(x * 25), 255 - int(x * 25), 0, 255}; };
  set_interface_scroll_layer(scale, device, queue, 10, 4, picture(10, 4, colour));
  EXPECT_EQ(scale.scroll->texture.format(), gpu::TextureFormat::Rgba8Unorm);
  ScrollDraw draw{.x = -5, .y = 0, .w = 40, .h = 4, .window_w = 10, .window_h = 4};
  const auto moved = scroll(scale, cleared(160, 4, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}), draw);
  EXPECT_EQ(at(moved, 160, 0, 1), colour(0, 0));
  EXPECT_EQ(at(moved, 160, 39, 1), colour(9, 0));
  EXPECT_EQ(at(moved, 160, 40, 1), (Rgba{0, 0, 0, 0}));
  draw.x = 150;
  const auto squeezed = scroll(scale, cleared(160, 4, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}), draw);
  EXPECT_EQ(at(squeezed, 160, 149, 1), (Rgba{0, 0, 0, 0}));
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(at(squeezed, 160, 150 + i, 1), colour(i, 0)) << i;

  // Nothing for zero opacity, nothing left, or no room.
  RenderTrace trace;
  ScopedRenderTrace scope(trace);
  const gpu::Texture t = target(160, 4);
  for (const ScrollDraw& none : {ScrollDraw{.x = 0, .y = 0, .w = 40, .h = 4, .window_w = 10, .window_h = 4, .alpha = 0},
                                 ScrollDraw{.x = 160, .y = 0, .w = 40, .h = 4, .window_w = 10, .window_h = 4},
                                 ScrollDraw{.x = 0, .y = 0, .w = 0, .h = 4, .window_w = 10, .window_h = 4}}) {
    scroll(scale, t, none);
  }
  EXPECT_TRUE(trace.passes().empty());
}

TEST_F(ScrollTest, TheWindowFadesAtItsTopAndBottomRows) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm);
  set_interface_scroll_layer(scale, device, queue, 1, 120, solid(1, 120, {255, 255, 255, 255}));
  // A 100-row window one pixel a row, starting 10 rows down the picture, at three quarters opacity.
  const ScrollDraw draw{.x = 0, .y = 0, .w = 1, .h = 100, .window_w = 1, .window_h = 100, .window_x = 0, .window_y = 10,
                        .fade_rows = 8, .alpha = 0.75f};
  const auto rgba = scroll(scale, cleared(1, 100, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0}), draw);
  for (const int row : {0, 3, 7, 8, 50, 92, 96, 99}) {
    const float weight = std::clamp(std::min((row + 1) / 8.0f, (100 - row) / 8.0f), 0.0f, 1.0f) * 0.75f;
    const int v = static_cast<int>(std::lround(weight * 255));
    EXPECT_TRUE(near(at(rgba, 1, 0, row), {v, v, v, v})) << row;
  }
}

TEST_F(ScrollTest, ShortPicturesStayTransparentAndSrgbTargetsGetAnSrgbLayer) {
  InterfaceScale scale = create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8UnormSrgb);
  set_interface_scroll_layer(scale, device, queue, 4, 4, std::vector<std::uint8_t>(63, 255));
  EXPECT_EQ(scale.scroll->texture.format(), gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(logged("tamarack_render::interface_scale"), std::vector<std::string>{"Skipping scroll picture 4x4 with 63 B"});
  const auto rgba = scroll(scale, cleared(4, 4, gpu::TextureFormat::Rgba8UnormSrgb, {0, 0, 0, 0}),
                           {.x = 0, .y = 0, .w = 4, .h = 4, .window_w = 4, .window_h = 4});
  EXPECT_EQ(at(rgba, 4, 2, 2), (Rgba{0, 0, 0, 0}));
  set_interface_scroll_layer(scale, device, queue, 0, 0, {});
  EXPECT_EQ(scale.scroll->width, 1u);
}

}  // namespace
}  // namespace tamarack::render::testing
