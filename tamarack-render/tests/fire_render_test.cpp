// What the fire shaders compute, read back from the half-float targets and compared with the
// same formulas on the processor: the bloom chain, the composite with its warm shoulder, haze
// offsets and sRGB handling, and the embers with their soft depth.

#include "fire_fixture.hpp"

#include <fmt/core.h>

#include <optional>

namespace tamarack::render::testing {
namespace {

using gpu::TextureFormat;
using FireTexel = std::array<float, 4>;

// ---- the formulas, on the processor ----

FireTexel ref_soft_threshold(FireTexel c, float threshold, float knee) {
  const float brightness = std::max({c[0], c[1], c[2]});
  const float soft = std::clamp(brightness - threshold + knee, 0.0f, 2.0f * knee);
  const float factor =
      std::max(brightness - threshold, soft * soft / std::max(4.0f * knee, 0.00001f)) / std::max(brightness, 0.00001f);
  return {c[0] * factor, c[1] * factor, c[2] * factor, 1.0f};
}

template <typename Pixel>
FloatImage ref_pass_over(std::uint32_t width, std::uint32_t height, Pixel pixel) {
  FloatImage out = float_image(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      FireTexel c = pixel((static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                     (static_cast<float>(y) + 0.5f) / static_cast<float>(height), x, y);
      for (float& v : c) v = to_half(v);
      out.set(x, y, c);
    }
  }
  return out;
}

FloatImage ref_prefilter(const FloatImage& src, std::uint32_t width, std::uint32_t height) {
  const float dx = 1.0f / static_cast<float>(src.width), dy = 1.0f / static_cast<float>(src.height);
  return ref_pass_over(width, height, [&](float u, float v, std::uint32_t, std::uint32_t) {
    FireTexel sum{};
    float weights = 0.0f;
    for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
      FireTexel c = src.sample(u + static_cast<float>(sx) * dx, v + static_cast<float>(sy) * dy);
      for (float& ch : c) ch = std::max(ch, 0.0f);
      const float w = 1.0f / (1.0f + c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f);
      for (int i = 0; i < 3; ++i) sum[i] += c[i] * w;
      weights += w;
    }
    for (float& ch : sum) ch /= weights;
    return ref_soft_threshold(sum, 0.72f, 0.28f);
  });
}

FloatImage ref_downsample(const FloatImage& src) {
  const std::uint32_t w = std::max(src.width / 2, 1u), h = std::max(src.height / 2, 1u);
  const float dx = 1.0f / static_cast<float>(src.width), dy = 1.0f / static_cast<float>(src.height);
  return ref_pass_over(w, h, [&](float u, float v, std::uint32_t, std::uint32_t) {
    FireTexel sum = src.sample(u, v);
    for (float& ch : sum) ch *= 4.0f;
    for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
      const FireTexel c = src.sample(u + static_cast<float>(sx) * dx, v + static_cast<float>(sy) * dy);
      for (int i = 0; i < 4; ++i) sum[i] += c[i];
    }
    for (float& ch : sum) ch *= 0.125f;
    return sum;
  });
}

// dst + weight × the blurred src in colour; alpha becomes the weighted blur's.
FloatImage ref_upsample_into(const FloatImage& dst, const FloatImage& src, float weight) {
  const float dx = 0.92f / static_cast<float>(src.width), dy = 0.92f / static_cast<float>(src.height);
  return ref_pass_over(dst.width, dst.height, [&](float u, float v, std::uint32_t x, std::uint32_t y) {
    FireTexel sum{};
    const auto add = [&](float ox, float oy, float w) {
      const FireTexel c = src.sample(u + ox, v + oy);
      for (int i = 0; i < 4; ++i) sum[i] += c[i] * w;
    };
    add(-2 * dx, 0, 1), add(2 * dx, 0, 1), add(0, -2 * dy, 1), add(0, 2 * dy, 1);
    add(-dx, -dy, 2), add(dx, -dy, 2), add(-dx, dy, 2), add(dx, dy, 2);
    const FireTexel below = dst.at(x, y);
    FireTexel out{};
    for (int i = 0; i < 3; ++i) out[i] = below[i] + sum[i] / 12.0f * weight;
    out[3] = sum[3] / 12.0f * weight;
    return out;
  });
}

// The four bloom levels after the whole chain over `hdr`: prefilter into half size, three
// downsamples, three weighted upsamples added back.
std::array<FloatImage, 4> ref_bloom_chain(const FloatImage& hdr) {
  std::array<FloatImage, 4> m;
  m[0] = ref_prefilter(hdr, std::max(hdr.width / 2, 1u), std::max(hdr.height / 2, 1u));
  for (int i = 1; i < 4; ++i) m[i] = ref_downsample(m[i - 1]);
  const std::array<float, 3> weights{0.70f, 0.76f, 0.80f};
  for (int i = 2; i >= 0; --i) m[i] = ref_upsample_into(m[i], m[i + 1], weights[2 - i]);
  return m;
}

std::array<float, 3> ref_warm_shoulder(std::array<float, 3> c) {
  const float peak = std::max({c[0], c[1], c[2]});
  if (peak <= 0.8f) return c;
  const float excess = peak - 0.8f;
  const float compressed = 0.8f + 0.2f * excess / (excess + 0.2f);
  const float desaturation = std::clamp(excess / (excess + 4.2f), 0.0f, 0.14f);
  const std::array<float, 3> warm{1.0f, 0.68f, 0.22f};
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const float scaled = c[i] * compressed / peak;
    out[i] = scaled + (warm[i] * compressed - scaled) * desaturation;
  }
  return out;
}

float ref_decode(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float ref_encode(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

struct FireCompositeInputs {
  const FloatImage* hdr;
  const FloatImage* bloom;
  const FloatImage* distortion;
  const FloatImage* scene_copy;
  const FloatImage* below;  // the output before the composite
  FireComposite mode;
  bool encode_srgb;
};

// The composited pixel after the premultiplied blend, in the values the target stores.
FireTexel ref_composite_pixel(const FireCompositeInputs& in, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t w = in.hdr->width, h = in.hdr->height;
  const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
  const FireTexel hdr = in.hdr->at(x, y);
  const FireTexel bloom_raw = in.bloom->sample(u, v);
  std::array<float, 3> bloom{};
  const std::array<float, 3> tint{1.12f, 0.80f, 0.48f};
  for (int i = 0; i < 3; ++i) {
    const float b = std::max(bloom_raw[i], 0.0f) * tint[i] * 0.4f;
    bloom[i] = b / (1.0f + b * 0.42f);
  }
  float ox = 0, oy = 0;
  if (in.mode == FireComposite::Distort) {
    const FireTexel d = in.distortion->sample(u, v);
    ox = std::clamp(d[0], -12.0f, 12.0f);
    oy = std::clamp(d[1], -12.0f, 12.0f);
  }
  const float magnitude = std::hypot(ox, oy);
  const float a = std::clamp(hdr[3], 0.0f, 1.0f);
  const FireTexel below = in.below->at(x, y);
  const bool faint = [&] {
    for (int i = 0; i < 3; ++i) {
      if (bloom[i] >= 0.0005f || hdr[i] >= 0.0005f) return false;
    }
    return true;
  }();
  if (a < 0.0005f && faint && magnitude < 0.02f) return below;

  std::array<float, 3> fire{};
  for (int i = 0; i < 3; ++i) fire[i] = std::max(a > 0.001f ? hdr[i] / a : hdr[i], 0.0f);
  fire = ref_warm_shoulder(fire);
  if (a > 0.001f) {
    for (float& f : fire) f *= a;
  }
  const float halo = 1.0f + (0.65f - 1.0f) * a;
  const auto enc = [&](float c) { return in.encode_srgb ? ref_encode(c) : c; };
  const auto dec = [&](float c) { return in.encode_srgb ? ref_decode(c) : c; };
  FireTexel out{};
  if (in.mode != FireComposite::Plain && (in.encode_srgb || magnitude >= 0.02f)) {
    FireTexel background;
    if (magnitude >= 0.02f) {
      const float hx = 0.5f / static_cast<float>(w), hy = 0.5f / static_cast<float>(h);
      background = in.scene_copy->sample(std::clamp(u + ox / static_cast<float>(w), hx, 1 - hx),
                                         std::clamp(v + oy / static_cast<float>(h), hy, 1 - hy));
    } else {
      background = in.scene_copy->at(x, y);
    }
    for (int i = 0; i < 3; ++i) out[i] = enc(dec(background[i]) * (1 - a) + fire[i] + bloom[i] * halo);
    out[3] = 1.0f;
  } else {
    for (int i = 0; i < 3; ++i) out[i] = enc(fire[i] + bloom[i] * halo);
    out[3] = a;
  }
  FireTexel blended{};
  for (int i = 0; i < 4; ++i) blended[i] = out[i] + below[i] * (1 - out[3]);
  return blended;
}

void expect_near_fire_image(const FloatImage& got, const FloatImage& want, float relative, float absolute) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int reported = 0;
  for (std::uint32_t y = 0; y < want.height; ++y) {
    for (std::uint32_t x = 0; x < want.width; ++x) {
      const FireTexel g = got.at(x, y), w = want.at(x, y);
      for (int c = 0; c < 4; ++c) {
        if (std::abs(g[c] - w[c]) > absolute + relative * std::abs(w[c]) && reported++ < 8) {
          ADD_FAILURE() << fmt::format("({}, {}) channel {}: got {}, want {}", x, y, c, g[c], w[c]);
        }
      }
    }
  }
}

// Smooth HDR values on the half-float grid, brighter toward one corner.
FloatImage fire_hdr_pattern(std::uint32_t width, std::uint32_t height) {
  FloatImage img = float_image(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      img.set(x, y, {to_half(0.125f * fx + 0.0625f * fy), to_half(0.09375f * fx), to_half(0.25f - 0.015625f * fy),
                     to_half(0.5f + 0.03125f * fx)});
    }
  }
  return img;
}

TEST_F(FireTest, BloomChainMatchesItsKernels) {
  FireRenderer fire = fire_for(scene_for(TextureFormat::Rgba8UnormSrgb));
  ASSERT_TRUE(create_fire_targets(fire, device, 32, 16));
  const FireTargets& t = *fire.targets;
  const FloatImage hdr = fire_hdr_pattern(32, 16);
  fill(t.hdr_view, hdr);
  gpu::CommandEncoder e = device.create_command_encoder("Bloom");
  record_fire_bloom(fire, e);
  submit(e);

  const std::array<FloatImage, 4> want = ref_bloom_chain(hdr);
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(fmt::format("mip {}", i));
    const gpu::Extent3d size = t.bloom[i].size();
    // The upsample taps fall between texels, where the sampler's weights are 8-bit fractions.
    expect_near_fire_image(read(t.bloom_views[i], size.width, size.height), want[i], 4e-3f, 4e-3f);
  }
}

TEST_F(FireTest, PrefilterKeepsOnlyWhatPassesTheSoftThreshold) {
  FireRenderer fire = fire_for(scene_for(TextureFormat::Rgba8UnormSrgb));
  ASSERT_TRUE(create_fire_targets(fire, device, 4, 2));
  // Flat colours: every tap reads the same value, so the weighted mean is the colour itself.
  const struct {
    FireTexel colour;
  } cases[] = {{{0.25f, 0.25f, 0.25f, 1}}, {{0.5f, 0.25f, 0.125f, 1}}, {{0.75f, 0.5f, 0, 1}},
               {{1.0f, 0.5f, 0.25f, 0}},  {{4.0f, 2.0f, 1.0f, 1}},     {{-1.0f, 2.0f, 0.5f, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.colour[0], c.colour[1], c.colour[2]));
    FloatImage flat = float_image(4, 2);
    for (std::uint32_t i = 0; i < 8; ++i) flat.set(i % 4, i / 4, c.colour);
    fill(fire.targets->hdr_view, flat);
    gpu::CommandEncoder e = device.create_command_encoder("Bloom");
    record_fire_bloom(fire, e);
    submit(e);
    // Mip 0 holds the prefilter plus 0.80 × the blurred mip 1; the chain of a flat picture is flat.
    expect_near_fire_image(read(fire.targets->bloom_views[0], 2, 1), ref_bloom_chain(flat)[0], 2e-3f, 1e-3f);
  }
}

struct FireCompositeCase {
  const char* name;
  TextureFormat color;
  FireComposite mode;
  FireTexel bloom;
  std::array<float, 2> offset;
};

TEST_F(FireTest, CompositeMatchesItsFormulas) {
  constexpr std::uint32_t W = 8, H = 8;
  const FireCompositeCase cases[] = {
      {"plain over the frame", TextureFormat::Rgba16Float, FireComposite::Plain, {0, 0, 0, 1}, {0, 0}},
      {"plain with bloom", TextureFormat::Rgba16Float, FireComposite::Plain, {0.5f, 1.5f, 3.0f, 1}, {0, 0}},
      {"copy, encoded here", TextureFormat::Rgba16Float, FireComposite::Copy, {0.25f, 0.5f, 0.75f, 1}, {0, 0}},
      {"haze", TextureFormat::Rgba16Float, FireComposite::Distort, {0.25f, 0.5f, 0.75f, 1}, {2.0f, -1.0f}},
      {"haze beyond the clamp", TextureFormat::Rgba16Float, FireComposite::Distort, {0, 0, 0, 1}, {-20.0f, 13.0f}},
  };
  // Hot, warm and faint texels, with light of alpha 0 (embers) in the lower half.
  FloatImage hdr = float_image(W, H);
  const std::array<float, 4> alphas{0.0f, 0.25f, 0.5f, 1.0f};
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const float a = alphas[x % 4];
      const float cover = y < H / 2 ? a : std::max(a, 0.25f);
      const std::array<float, 3> straight{0.5f + 0.375f * static_cast<float>(x), 0.25f + 0.25f * static_cast<float>(y),
                                          0.125f * static_cast<float>((x + y) % 4)};
      hdr.set(x, y, {to_half(straight[0] * cover), to_half(straight[1] * cover), to_half(straight[2] * cover), a});
    }
  }
  FloatImage scene = float_image(W, H), below = float_image(W, H);
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      scene.set(x, y, {to_half(0.0625f * static_cast<float>(x)), to_half(0.0625f * static_cast<float>(y)), 0.5f, 1.0f});
      below.set(x, y, {0.25f, to_half(0.03125f * static_cast<float>(x + y)), 0.125f, 0.5f});
    }
  }
  for (const FireCompositeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TerrainPipelines terrain = scene_for(c.color);
    FireRenderer fire = fire_for(terrain);
    ASSERT_TRUE(create_fire_targets(fire, device, W, H));
    const FireTargets& t = *fire.targets;
    FloatImage bloom = float_image(W / 2, H / 2), distortion = float_image(W / 2, H / 2);
    for (std::uint32_t i = 0; i < W / 2 * H / 2; ++i) {
      bloom.set(i % (W / 2), i / (W / 2), c.bloom);
      distortion.set(i % (W / 2), i / (W / 2), {c.offset[0], c.offset[1], 0, 0});
    }
    fill(t.hdr_view, hdr);
    fill(t.bloom_views[0], bloom);
    fill(t.distortion_view, distortion);
    // The scene copy is a copy destination only: filled through a texture of its format.
    gpu::Texture staging = device.create_texture({"Scene Staging", {W, H, 1}, 1, 1, TextureFormat::Rgba16Float,
                                                  gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    fill(staging.create_view(), scene);
    gpu::Texture output = device.create_texture(
        {"Frame", {W, H, 1}, 1, 1, c.color, gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
    const gpu::TextureView output_view = output.create_view();
    fill(output_view, below);

    gpu::CommandEncoder e = device.create_command_encoder("Composite");
    e.copy_texture_to_texture({staging}, {t.scene_copy}, {W, H, 1});
    record_fire_composite(fire, e, output_view, c.mode);
    submit(e);

    const FireCompositeInputs in{&hdr, &bloom, &distortion, &scene, &below, c.mode, fire.encode_srgb};
    FloatImage want = float_image(W, H);
    for (std::uint32_t y = 0; y < H; ++y) {
      for (std::uint32_t x = 0; x < W; ++x) {
        FireTexel p = ref_composite_pixel(in, x, y);
        for (float& v : p) v = to_half(v);
        want.set(x, y, p);
      }
    }
    expect_near_fire_image(read(output_view, W, H), want, 3e-3f, 2e-3f);
  }
}

TEST_F(FireTest, CompositeIntoAnSrgbTargetLeavesTheEncodingToTheTarget) {
  constexpr std::uint32_t W = 4, H = 4;
  const TerrainPipelines terrain = scene_for(TextureFormat::Rgba8UnormSrgb);
  FireRenderer fire = fire_for(terrain);
  ASSERT_FALSE(fire.encode_srgb);
  ASSERT_TRUE(create_fire_targets(fire, device, W, H));
  FloatImage hdr = float_image(W, H), zero = float_image(W / 2, H / 2), below = float_image(W, H);
  for (std::uint32_t i = 0; i < W * H; ++i) {
    const float a = 0.25f * static_cast<float>(i % 4);
    hdr.set(i % W, i / W, {to_half(0.6f * a + 0.05f * static_cast<float>(i / W)), to_half(0.3f * a), 0.0f, a});
    below.set(i % W, i / W, {0.2f, 0.4f, 0.6f, 1.0f});
  }
  fill(fire.targets->hdr_view, hdr);
  fill(fire.targets->bloom_views[0], zero);
  gpu::Texture output = target(W, H, TextureFormat::Rgba8UnormSrgb);
  gpu::CommandEncoder e = device.create_command_encoder("Composite");
  {
    gpu::RenderPassEncoder clear = e.begin_render_pass(
        {"Clear", {gpu::RenderPassColorAttachment{output.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.2, 0.4, 0.6, 1}}}, {}});
    clear.end();
  }
  record_fire_composite(fire, e, output.create_view(), FireComposite::Plain);
  submit(e);
  const auto rgba = pixels(output);
  const FireCompositeInputs in{&hdr, &zero, &zero, &hdr, &below, FireComposite::Plain, false};
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const FireTexel linear = ref_composite_pixel(in, x, y);
      const std::array<int, 4> want{static_cast<int>(std::lround(ref_encode(linear[0]) * 255.0f)),
                                    static_cast<int>(std::lround(ref_encode(linear[1]) * 255.0f)),
                                    static_cast<int>(std::lround(ref_encode(linear[2]) * 255.0f)),
                                    static_cast<int>(std::lround(linear[3] * 255.0f))};
      const auto got = at(rgba, W, x, y);
      EXPECT_TRUE(near(got, want, 2)) << fmt::format("({}, {}): got {} {} {} {}, want {} {} {} {}", x, y, got[0], got[1],
                                                     got[2], got[3], want[0], want[1], want[2], want[3]);
    }
  }
}

// Camera at the origin looking down −z, near 1, far 100; x and y pass through unscaled.
SceneUniforms fire_camera_down_minus_z() {
  SceneUniforms u = initial_scene_uniforms();
  const float a = -100.0f / 99.0f;
  u.view_proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, a, -1, 0, 0, a, 0};
  u.camera_pos = {0, 0, 0, 1};
  return u;
}

// A 32 × 32 frame seen by that camera, with its fire targets.
class FireCameraTest : public FireTest {
 protected:
  static constexpr std::uint32_t W = 32, H = 32;

  void SetUp() override {
    FireTest::SetUp();
    terrain = scene_for(TextureFormat::Rgba8UnormSrgb);
    write_scene_uniforms(terrain, queue, fire_camera_down_minus_z());
    fire = fire_for(terrain);
    ASSERT_TRUE(create_fire_targets(fire, device, W, H));
  }

  TerrainPipelines terrain;
  FireRenderer fire;
};

TEST_F(FireCameraTest, EmbersAddTheirGlowStretchAlongTheirMotionAndFadeAtTheSceneDepth) {
  // The camera's right is x and its up is y, so a world velocity in x and y is the screen
  // velocity. At distance 2 a world offset is twice the screen offset in device units.
  const float fragment_linear = 2.0f;
  const auto linear = [](float d) { return (100.0f / 99.0f) / (100.0f / 99.0f - d); };
  const float upright = smoothstep(0.0f, 0.25f, linear(0.51f) - fragment_linear);
  const struct {
    const char* name;
    std::array<float, 4> velocity;
    float scene_depth;
    std::optional<float> soft;  // absent: hidden
    std::array<float, 2> long_axis;
    float stretch;
  } cases[] = {
      {"open sky", {0, 0, 0, 0}, 1.0f, 1.0f, {0, 1}, 1.55f},
      {"a slow drift stays upright", {0.03f, 0.035f, 0, 9.0f}, 1.0f, 1.0f, {0, 1}, 1.55f},
      {"rising", {0, 2.0f, 0, 0.5f}, 1.0f, 1.0f, {0, 1}, 2.35f},
      {"sideways", {-1.0f, 0, 0, 0.5f}, 1.0f, 1.0f, {-1, 0}, 1.85f},
      {"diagonal, the stretch capped", {3.0f, 4.0f, 0, 2.0f}, 1.0f, 1.0f, {0.6f, 0.8f}, 5.2f},
      {"no stretch factor", {3.0f, 4.0f, 0, 0}, 1.0f, 1.0f, {0.6f, 0.8f}, 1.35f},
      {"ground just behind", {0, 0, 0, 0}, 0.51f, upright, {0, 1}, 1.55f},
      {"ground well behind", {0, 0, 0, 0}, 0.8f, 1.0f, {0, 1}, 1.55f},
      {"a wall in front", {0, 0, 0, 0}, 0.3f, std::nullopt, {0, 1}, 1.55f},
  };
  gpu::Texture output = target(W, H, TextureFormat::Rgba8UnormSrgb);
  const gpu::TextureView output_view = output.create_view();
  const float radius = 0.5f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EmberInput ember{{0.0f, 0.0f, -2.0f, radius}, {0.2f, 0.1f, 0.05f, 0.5f}, c.velocity};
    upload_fire_frame(fire, queue, fire_frame_uniforms(0.0f, 1.0f, 100.0f), std::span(&ember, 1), {});
    const gpu::Texture depth = depth_texture(W, H, c.scene_depth);
    const gpu::TextureView depth_view = depth.create_view();
    gpu::CommandEncoder e = device.create_command_encoder("Embers");
    EXPECT_EQ(record_fire_passes(fire, device, e, {output_view, &output, depth_view, terrain.scene_bind_group}, {}),
              FireComposite::Plain);
    submit(e);

    const std::array<float, 2> wide{c.long_axis[1], -c.long_axis[0]};
    FloatImage want = float_image(W, H);
    for (std::uint32_t y = 0; y < H && c.soft; ++y) {
      for (std::uint32_t x = 0; x < W; ++x) {
        const float ox = ((static_cast<float>(x) + 0.5f) / W * 2 - 1) * 2.0f;
        const float oy = (1 - (static_cast<float>(y) + 0.5f) / H * 2) * 2.0f;
        const float lx = (ox * wide[0] + oy * wide[1]) / radius;
        const float ly = (ox * c.long_axis[0] + oy * c.long_axis[1]) / (radius * c.stretch);
        const float d2 = lx * lx * 1.45f + ly * ly;
        if (d2 >= 1.0f) continue;
        const float a = std::clamp(std::pow(1 - d2, 1.65f) * 0.5f * *c.soft, 0.0f, 1.0f);
        if (a < 0.005f) continue;
        const float hot = std::pow(1 - d2, 4.5f) * 0.85f;
        want.set(x, y, {(0.2f + 0.9f * hot) * a, (0.1f + 0.55f * hot) * a, (0.05f + 0.14f * hot) * a, 0.0f});
      }
    }
    expect_near_fire_image(read(fire.targets->hdr_view, W, H), want, 2e-3f, 1.5e-3f);
  }
}

// The scene prelude's value noise, step for step.
float ref_fog_hash(float px, float py) {
  float q0 = fract(px * 0.1031f), q1 = fract(py * 0.1031f), q2 = fract(px * 0.1031f);
  const float d = q0 * (q1 + 33.33f) + q1 * (q2 + 33.33f) + q2 * (q0 + 33.33f);
  q0 += d, q1 += d, q2 += d;
  return fract((q0 + q1) * q2);
}

float ref_value_noise(float px, float py) {
  const float ix = std::floor(px), iy = std::floor(py);
  const float fx = px - ix, fy = py - iy;
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  return mix(mix(ref_fog_hash(ix, iy), ref_fog_hash(ix + 1, iy), ux),
             mix(ref_fog_hash(ix, iy + 1), ref_fog_hash(ix + 1, iy + 1), ux), uy);
}

float ref_distort_fbm(float px, float py) {
  return ref_value_noise(px, py) * 0.62f + ref_value_noise(px * 2.11f + 11.3f, py * 2.11f + 5.7f) * 0.38f;
}

TEST_F(FireCameraTest, HazeOffsetsFollowTheirNoiseEnvelopeAndTheSceneDepth) {
  // Base at y −1.5, 3 tall, half width 1.5, at distance 2: the quad covers ±0.75 of the half
  // screen each way, texels 2 to 13 of the half-resolution target in both axes.
  const float strength = 6.0f, seed = 3.0f, time = 0.25f;
  const DistortInput quad{{0.0f, -1.5f, -2.0f, 1.5f}, {3.0f, strength, seed, 0.0f}};
  upload_fire_frame(fire, queue, fire_frame_uniforms(time, 1.0f, 100.0f), {}, std::span(&quad, 1));
  gpu::Texture output = target(W, H, TextureFormat::Rgba8UnormSrgb);
  const gpu::TextureView output_view = output.create_view();
  const auto linear = [](float d) { return (100.0f / 99.0f) / (100.0f / 99.0f - d); };
  const struct {
    float scene_depth;
    std::optional<float> soft;  // absent: hidden
  } cases[] = {{1.0f, 1.0f},
               {0.51f, smoothstep(0.0f, 0.55f, linear(0.51f) - (2.0f - 0.12f))},
               {0.49f, smoothstep(0.0f, 0.55f, linear(0.49f) - (2.0f - 0.12f))},  // in front, within reach
               {0.3f, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("scene depth {}", c.scene_depth));
    const gpu::Texture depth = depth_texture(W, H, c.scene_depth);
    const gpu::TextureView depth_view = depth.create_view();
    gpu::CommandEncoder e = device.create_command_encoder("Haze");
    EXPECT_EQ(record_fire_passes(fire, device, e, {output_view, &output, depth_view, terrain.scene_bind_group}, {}),
              FireComposite::Distort);
    submit(e);
    FloatImage want = float_image(W / 2, H / 2);
    for (std::uint32_t y = 0; y < H / 2 && c.soft; ++y) {
      for (std::uint32_t x = 0; x < W / 2; ++x) {
        const float lx = ((static_cast<float>(x) + 0.5f) / 8.0f - 1.0f) * 2.0f / 1.5f;
        const float y01 = ((1.0f - (static_cast<float>(y) + 0.5f) / 8.0f) * 2.0f + 1.5f) / 3.0f;
        if (std::abs(lx) > 1.0f || y01 < 0.0f || y01 > 1.0f) continue;
        const float envelope = (1.0f - smoothstep(0.12f, 1.0f, std::abs(lx))) * smoothstep(0.0f, 0.20f, y01) *
                               (1.0f - smoothstep(0.55f, 1.0f, y01)) * *c.soft;
        if (envelope < 0.004f) continue;
        const float px = lx * 2.8f + seed, py = y01 * 3.6f - time * 4.0f;
        const float nx = ref_distort_fbm(px, py) - 0.5f;
        const float ny = ref_distort_fbm(px * 1.35f + 17.3f, py * 1.35f - time * 1.8f) - 0.5f;
        want.set(x, y, {to_half(nx * 2.2f * strength * envelope), to_half(ny * 1.35f * strength * envelope), 0, 0});
      }
    }
    expect_near_fire_image(read(fire.targets->distortion_view, W / 2, H / 2), want, 4e-3f, 4e-3f);
    float total = 0.0f;
    for (const float v : want.rgba) total += std::abs(v);
    EXPECT_EQ(total > 1.0f, c.soft.has_value());
  }
}

}  // namespace
}  // namespace tamarack::render::testing
