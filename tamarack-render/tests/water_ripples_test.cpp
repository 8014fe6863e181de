// The ripple simulation: its region and wave constants, the frame's clock and disturbance list
// (tables of cases, no GPU), and on lavapipe the steps against a float32 reference of the same
// steps rounded to halves as the textures store them.

#include "tamarack/render/water/ripples.hpp"

#include "water_gpu_support.hpp"

#include <cmath>

namespace tamarack::render::water {
namespace {

using view::WaterGridVertex;

constexpr WaterGridVertex kWet{0.0f, 1.0f, 1.0f, 1.0f};
constexpr WaterGridVertex kDry{0.5f, 0.0f, 0.0f, 0.0f};

// width × height dry vertices with water on columns [c0, c1] × rows [r0, r1].
std::vector<WaterGridVertex> ripple_pond(std::uint32_t width, std::uint32_t height, std::uint32_t c0, std::uint32_t c1,
                                  std::uint32_t r0, std::uint32_t r1) {
  std::vector<WaterGridVertex> v(std::size_t{width} * height, kDry);
  for (std::uint32_t r = r0; r <= r1; ++r) {
    for (std::uint32_t c = c0; c <= c1; ++c) v[std::size_t{r} * width + c] = kWet;
  }
  return v;
}

TEST(WaterRippleRegion, SizeFollowsTheLongerSide) {
  struct Case {
    std::uint32_t width, height, c0, c1, r0, r1;
    RippleRegion want;
  };
  const Case cases[] = {
      // 98 × 38 water vertices plus the margin: 100 × 40 cells at 8 texels a cell.
      {120, 50, 5, 103, 3, 41, {4, 104, 2, 42, 8, 800, 320}},
      {310, 4, 1, 299, 1, 2, {0, 300, 0, 3, 3, 900, 9}},
      {2002, 3, 1, 2000, 1, 1, {0, 2001, 0, 2, 1, 2001, 2}},
      // Water on the edges: the margin is clamped to the grid.
      {6, 6, 0, 5, 0, 5, {0, 5, 0, 5, 8, 40, 40}},
      // One vertex: one cell at least each way.
      {1, 1, 0, 0, 0, 0, {0, 0, 0, 0, 8, 8, 8}},
  };
  for (const Case& c : cases) {
    const auto got = ripple_region(ripple_pond(c.width, c.height, c.c0, c.c1, c.r0, c.r1), c.width, c.height);
    ASSERT_TRUE(got.has_value()) << c.width;
    EXPECT_EQ(got->col0, c.want.col0) << c.width;
    EXPECT_EQ(got->col1, c.want.col1) << c.width;
    EXPECT_EQ(got->row0, c.want.row0) << c.width;
    EXPECT_EQ(got->row1, c.want.row1) << c.width;
    EXPECT_EQ(got->texels_per_cell, c.want.texels_per_cell) << c.width;
    EXPECT_EQ(got->width, c.want.width) << c.width;
    EXPECT_EQ(got->height, c.want.height) << c.width;
  }
}

TEST(WaterRippleRegion, NothingWithoutWater) {
  EXPECT_FALSE(ripple_region({}, 0, 0).has_value());
  EXPECT_FALSE(ripple_region(std::vector<WaterGridVertex>(16, kDry), 4, 4).has_value());
  // Flagged but with the level at the bed, or a level above the bed without the flag.
  std::vector<WaterGridVertex> v(16, kDry);
  v[5] = {1.0f, 1.0f, 1.0f, 1.0f};
  v[6] = {0.0f, 1.0f, 0.4f, 1.0f};
  EXPECT_FALSE(ripple_region(v, 4, 4).has_value());
  // Fewer entries than the grid holds.
  EXPECT_FALSE(ripple_region(std::vector<WaterGridVertex>(15, kWet), 4, 4).has_value());
}

TEST(WaterRippleWave, Constants) {
  struct Case {
    double meters_per_cell;
    float cell_size;
    std::uint32_t tpc;
    double damping;
    float courant, keep;
  };
  const Case cases[] = {
      {1.0, 1.0f, 8, 0.5, static_cast<float>(9.81 / 3600.0 * 64.0), static_cast<float>(std::pow(0.5, 1.0 / 60.0))},
      {2.0, 0.5f, 4, 0.0, static_cast<float>(9.81 * 4.0 / 3600.0 / 0.25), 1.0f},
      {1.0, 1.0f, 1, 1.0, static_cast<float>(9.81 / 3600.0), 0.0f},
      {1.0, 1.0f, 1, 7.0, static_cast<float>(9.81 / 3600.0), 0.0f},   // clamped to 1
      {1.0, 1.0f, 1, -3.0, static_cast<float>(9.81 / 3600.0), 1.0f},  // clamped to 0
      {0.0, 1.0f, 8, 0.5, 0.0f, static_cast<float>(std::pow(0.5, 1.0 / 60.0))},  // no scale: still water
  };
  for (const Case& c : cases) {
    const auto w = ripple_wave_constants({0.0f, 0.0f, c.cell_size}, c.meters_per_cell, c.tpc, c.damping);
    EXPECT_FLOAT_EQ(w[0], c.courant) << c.meters_per_cell << " " << c.tpc;
    EXPECT_EQ(w[1], 0.45f);
    EXPECT_FLOAT_EQ(w[2], c.keep) << c.damping;
  }
}

// A simulation without GPU objects, for the frame's bookkeeping: a 10 × 10 grid of water at
// level 1 over a bed at 0, cells of 2 render units, column = (4 − x) / 2, row = (z + 2) / 2.
WaterRipples ripple_bookkeeping() {
  WaterRipples r;
  r.grid_width = 10;
  r.grid_height = 10;
  r.mapping = {4.0f, 2.0f, 2.0f};
  r.strength = 0.5f;
  r.floor = ripple_pond(10, 10, 1, 8, 1, 8);
  return r;
}

// A disturbance at grid point (col, row), `above` cells over the level.
RippleDisturbance at_grid(float col, float row, float amount, float radius = 1.0f, float above = 0.0f) {
  return {4.0f - col * 2.0f, 1.0f + above * 2.0f, row * 2.0f - 2.0f, amount, radius};
}

TEST(WaterRippleClock, StepsAtSixtyASecondAndAtMostFour) {
  struct Case {
    std::vector<float> frames;
    std::vector<std::uint32_t> steps;
    float left;
  };
  const Case cases[] = {
      {{0.01f, 0.01f}, {0, 1}, 0.02f - 1.0f / 60.0f},
      {{1.0f / 60.0f}, {1}, 0.0f},
      {{0.05f}, {3}, 0.0f},
      {{1.0f, 0.001f}, {4, 0}, 0.001f},  // a stall runs four steps and forgets the rest
      {{-1.0f, 0.0f, std::nanf("")}, {0, 0, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    WaterRipples r = ripple_bookkeeping();
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(plan_water_ripple_steps(r, c.frames[i], {}), c.steps[i]) << c.frames[0] << " frame " << i;
    }
    EXPECT_NEAR(r.accumulator, c.left, 1e-6f) << c.frames[0];
  }
}

TEST(WaterRippleDisturbances, WaterTestAndMerging) {
  struct Case {
    const char* what;
    std::vector<RippleDisturbance> given;
    std::size_t pending;
    float first_amount;
  };
  const Case cases[] = {
      {"0.4 cells apart merge", {at_grid(4.0f, 4.0f, 1.0f), at_grid(4.4f, 4.0f, 2.0f)}, 1, 3.0f},
      {"0.6 cells apart stay", {at_grid(4.0f, 4.0f, 1.0f), at_grid(4.6f, 4.0f, 2.0f)}, 2, 1.0f},
      {"the smaller radius decides", {at_grid(4.0f, 4.0f, 1.0f, 4.0f), at_grid(4.0f, 4.4f, 2.0f, 0.5f)}, 2, 1.0f},
      {"0.2 cells above the level", {at_grid(4.0f, 4.0f, 1.0f, 1.0f, 0.2f)}, 1, 1.0f},
      {"0.3 cells above the level", {at_grid(4.0f, 4.0f, 1.0f, 1.0f, 0.3f)}, 0, 0.0f},
      {"a dry vertex nearest", {at_grid(0.4f, 4.0f, 1.0f)}, 0, 0.0f},
      {"a wet vertex nearest", {at_grid(0.6f, 4.0f, 1.0f)}, 1, 1.0f},
      {"off the grid", {at_grid(-0.1f, 4.0f, 1.0f), at_grid(4.0f, 9.01f, 1.0f)}, 0, 0.0f},
      {"not a number", {{std::nanf(""), 1.0f, 0.0f, 1.0f, 1.0f}}, 0, 0.0f},
  };
  for (const Case& c : cases) {
    WaterRipples r = ripple_bookkeeping();
    EXPECT_EQ(plan_water_ripple_steps(r, 0.0f, c.given), 0u) << c.what;
    ASSERT_EQ(r.pending.size(), c.pending) << c.what;
    if (c.pending > 0) {
      EXPECT_FLOAT_EQ(r.pending[0].amount, c.first_amount) << c.what;
    }
  }
}

TEST(WaterRippleDisturbances, MergedEntryMovesToTheNewPosition) {
  WaterRipples r = ripple_bookkeeping();
  plan_water_ripple_steps(r, 0.0f, std::vector{at_grid(4.0f, 4.0f, 1.0f), at_grid(4.3f, 4.2f, 1.0f)});
  ASSERT_EQ(r.pending.size(), 1u);
  EXPECT_FLOAT_EQ(r.pending[0].x, 4.0f - 4.3f * 2.0f);
  EXPECT_FLOAT_EQ(r.pending[0].z, 4.2f * 2.0f - 2.0f);
}

TEST(WaterRippleDisturbances, StrongestThirtyTwoReachTheStep) {
  WaterRipples r = ripple_bookkeeping();
  std::vector<RippleDisturbance> many;
  // 140 far-apart disturbances (radius 0.01 cells): the first 128 are kept.
  for (int i = 0; i < 140; ++i) {
    const float amount = (i % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(i % 50);
    many.push_back(at_grid(1.0f + 0.05f * static_cast<float>(i % 140), 2.0f + 0.001f * static_cast<float>(i), amount, 0.01f));
  }
  plan_water_ripple_steps(r, 0.0f, many);
  EXPECT_EQ(r.pending.size(), kRippleMaxPending);
  ASSERT_EQ(plan_water_ripple_steps(r, 1.0f / 60.0f, {}), 1u);
  EXPECT_TRUE(r.pending.empty());
  EXPECT_EQ(r.uniforms.count[0], 32u);
  // Amounts 49, −49 (i = 49 is odd), 48, … by size, the earlier first among equals.
  EXPECT_FLOAT_EQ(r.uniforms.disturbances[0][2], -49.0f * 0.5f);
  EXPECT_FLOAT_EQ(r.uniforms.disturbances[1][2], -49.0f * 0.5f);
  EXPECT_FLOAT_EQ(r.uniforms.disturbances[2][2], 48.0f * 0.5f);
  for (std::size_t i = 1; i < 32; ++i) {
    EXPECT_GE(std::abs(r.uniforms.disturbances[i - 1][2]), std::abs(r.uniforms.disturbances[i][2]));
  }
  // Grid point unrounded, strength applied, radius kept.
  const RippleDisturbance first = at_grid(1.0f + 0.05f * 49.0f, 2.0f + 0.049f, -49.0f, 0.01f);
  EXPECT_FLOAT_EQ(r.uniforms.disturbances[0][0], (4.0f - first.x) / 2.0f);
  EXPECT_FLOAT_EQ(r.uniforms.disturbances[0][1], (first.z + 2.0f) / 2.0f);
  EXPECT_FLOAT_EQ(r.uniforms.disturbances[0][3], 0.01f);
  // The next step has none.
  ASSERT_EQ(plan_water_ripple_steps(r, 1.0f / 60.0f, {}), 1u);
  EXPECT_EQ(r.uniforms.count[0], 0u);
  EXPECT_EQ(r.uniforms.disturbances[0], (std::array<float, 4>{}));
}

TEST(WaterRippleDisturbances, PendingWaitsForAStep) {
  WaterRipples r = ripple_bookkeeping();
  EXPECT_EQ(plan_water_ripple_steps(r, 0.01f, std::vector{at_grid(4.0f, 4.0f, 1.0f)}), 0u);
  EXPECT_EQ(r.pending.size(), 1u);
  EXPECT_EQ(plan_water_ripple_steps(r, 0.01f, {}), 1u);
  EXPECT_EQ(r.uniforms.count[0], 1u);
}

TEST(WaterRippleDisturbances, LogLines) {
  common::log::set_filter("info,tamarack_render::water::ripples=trace");
  testing::LogCapture capture;
  WaterRipples r = ripple_bookkeeping();
  plan_water_ripple_steps(r, 1.0f / 60.0f, std::vector{at_grid(4.0f, 4.0f, 1.0f), at_grid(0.0f, 0.0f, 1.0f)});
  common::log::set_filter("info");
  const auto lines = capture.lines("tamarack_render::water::ripples");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "tamarack_render::water::ripples water ripples: 2 offered, 1 in the water, e.g. (-4, 1, 6) amount 1 "
                      "radius 1");
  EXPECT_EQ(lines[1], "tamarack_render::water::ripples water ripples: 1 disturbances, 1 steps");
}

// ---- on the GPU ----

// A float rounded toward zero to a half, as lavapipe writes half-float targets.
float trunc_half(float v) {
  const std::uint16_t bits = water::fft_half_bits(v);
  const float nearest = testing::half_to_float(bits);
  if (std::abs(nearest) <= std::abs(v) || (bits & 0x7FFFu) == 0) return nearest;
  return testing::half_to_float(static_cast<std::uint16_t>(bits - 1));
}

// The float32 reference of one step over a width × height state of (h, h_prev) halves.
struct ReferenceRipples {
  std::uint32_t width = 0, height = 0;
  std::vector<std::array<float, 2>> state;
  RippleUniforms u;
  std::vector<WaterGridVertex> floor;
  std::uint32_t grid_width = 0, grid_height = 0;

  std::array<float, 4> floor_at(float c, float r) const {
    const auto gw = static_cast<float>(grid_width - 1), gh = static_cast<float>(grid_height - 1);
    c = std::clamp(c, 0.0f, gw);
    r = std::clamp(r, 0.0f, gh);
    const auto i0 = static_cast<std::uint32_t>(std::floor(c)), j0 = static_cast<std::uint32_t>(std::floor(r));
    const std::uint32_t i1 = std::min(i0 + 1, grid_width - 1), j1 = std::min(j0 + 1, grid_height - 1);
    const float fx = c - static_cast<float>(i0), fy = r - static_cast<float>(j0);
    const auto v = [&](std::uint32_t i, std::uint32_t j) {
      const WaterGridVertex& g = floor[std::size_t{j} * grid_width + i];
      return std::array<float, 4>{g.floor, g.water, g.wet, g.coverage};
    };
    std::array<float, 4> out{};
    for (int k = 0; k < 4; ++k) {
      const float top = v(i0, j0)[k] + (v(i1, j0)[k] - v(i0, j0)[k]) * fx;
      const float bottom = v(i0, j1)[k] + (v(i1, j1)[k] - v(i0, j1)[k]) * fx;
      out[k] = top + (bottom - top) * fy;
    }
    return out;
  }

  void step(std::uint32_t count) {
    std::vector<std::array<float, 2>> next(state.size());
    const auto h = [&](int x, int y) {
      x = std::clamp(x, 0, static_cast<int>(width) - 1);
      y = std::clamp(y, 0, static_cast<int>(height) - 1);
      return state[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)][0];
    };
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const int xi = static_cast<int>(x), yi = static_cast<int>(y);
        const auto [now, before] = state[std::size_t{y} * width + x];
        const float lap = h(xi + 1, yi) + h(xi - 1, yi) + h(xi, yi + 1) + h(xi, yi - 1) - 4.0f * now;
        const float c = u.region[0] + (static_cast<float>(x) + 0.5f) / u.region[2];
        const float r = u.region[1] + (static_cast<float>(y) + 0.5f) / u.region[2];
        const auto info = floor_at(c, r);
        const float depth = info[2] > 0.999f ? info[1] - info[0] : 0.0f;
        const float c2 = std::min(u.wave[0] * std::max(depth, 0.0f), u.wave[1]);
        float value = (2.0f * now - before + c2 * lap) * u.wave[2];
        for (std::uint32_t i = 0; i < count; ++i) {
          const auto& d = u.disturbances[i];
          const float dist = std::hypot(c - d[0], r - d[1]) / std::max(d[3], 0.001f);
          if (dist < 1.0f) value += d[2] * (1.0f - dist * dist) * (1.0f - dist * dist);
        }
        if (depth <= 0.0f) value = 0.0f;
        next[std::size_t{y} * width + x] = {trunc_half(value), now};
      }
    }
    state = std::move(next);
  }
};

class WaterRipplesGpuTest : public gpu::testing::GpuTest {};

TEST_F(WaterRipplesGpuTest, StepsMatchTheReference) {
  // 7 × 6 vertices; water over the bed at 0 on columns 1..5, rows 1..4, one vertex 6 deep, where
  // the Courant number squared reaches its cap.
  constexpr std::uint32_t kW = 7, kH = 6;
  std::vector<WaterGridVertex> floor = ripple_pond(kW, kH, 1, 5, 1, 4);
  floor[2 * kW + 3].water = 1.5f;
  floor[2 * kW + 3].floor = -4.5f;
  std::vector<std::array<float, 4>> texels;
  for (const auto& v : floor) texels.push_back({v.floor, v.water, v.wet, v.coverage});
  const gpu::Texture floor_texture = testing::rgba32f_texture(device, kW, kH, texels, "Water Floor Heights");
  const gpu::TextureView floor_view = floor_texture.create_view();

  testing::LogCapture capture;
  const RippleGridMapping mapping{0.0f, 0.0f, 1.0f};  // column = −x, row = z
  auto made = create_water_ripples(device, queue, floor_view, kW, kH, floor, mapping, 1.0, 2.0, 0.3);
  ASSERT_TRUE(made.has_value());
  WaterRipples& r = *made;
  ASSERT_EQ(capture.lines("tamarack_render::water::ripples").size(), 1u);
  EXPECT_EQ(capture.lines("tamarack_render::water::ripples")[0],
            "tamarack_render::water::ripples --water enhanced ripples: cells 0..6 x 0..5, 8 texels per cell, 48 x 40 texels");
  const std::uint32_t width = r.region.width, height = r.region.height;

  ReferenceRipples ref;
  ref.width = width;
  ref.height = height;
  ref.state.assign(std::size_t{width} * height, {0.0f, 0.0f});
  ref.floor = floor;
  ref.grid_width = kW;
  ref.grid_height = kH;

  // Frames: two steps with two disturbances, one step with none, a frame too short to step,
  // then three steps with one.
  struct Frame {
    float dt;
    std::vector<RippleDisturbance> given;
  };
  const std::vector<Frame> frames = {
      {2.0f / 60.0f + 0.001f, {{-2.5f, 1.0f, 2.0f, 0.1f, 1.5f}, {-4.0f, 1.0f, 3.2f, -0.05f, 1.0f}}},
      {1.0f / 60.0f, {}},
      {0.002f, {{-3.0f, 1.0f, 2.5f, 0.2f, 2.0f}}},
      {3.0f / 60.0f, {}},
  };
  // The reference replays the same bookkeeping: the first step of a frame with its
  // disturbances, the others with none.
  WaterRipples plan = r;
  for (const Frame& f : frames) {
    gpu::CommandEncoder encoder = device.create_command_encoder("Ripple Frame");
    step_water_ripples(r, queue, encoder, f.dt, f.given);
    queue.submit(encoder.finish());
    const std::uint32_t steps = plan_water_ripple_steps(plan, f.dt, f.given);
    ref.u = plan.uniforms;
    for (std::uint32_t s = 0; s < steps; ++s) ref.step(s == 0 ? plan.uniforms.count[0] : 0);
  }

  const auto got = testing::read_floats(device, current_ripple_view(r), width, height);
  ASSERT_EQ(got.size(), ref.state.size());
  // The reference rounds toward zero like lavapipe; a device rounding to nearest lands some
  // texels a few half steps apart, and the difference spreads: the bound allows for that.
  float peak = 0.0f;
  for (const auto& s : ref.state) peak = std::max(peak, std::abs(s[0]));
  ASSERT_GT(peak, 0.01f);
  const float tolerance = peak / 256.0f;
  std::size_t moving = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto& want = ref.state[std::size_t{y} * width + x];
      const auto& have = got[std::size_t{y} * width + x];
      ASSERT_NEAR(have[0], want[0], tolerance) << x << "," << y;
      ASSERT_NEAR(have[1], want[1], tolerance) << x << "," << y;
      if (want[0] != 0.0f) ++moving;
    }
  }
  EXPECT_GT(moving, 100u);
  // Dry texels (outside the water's bilinear reach) stay 0: the corner texel and the edge row.
  EXPECT_EQ(got[0][0], 0.0f);
  EXPECT_EQ(got[std::size_t{height - 1} * width + width / 2][0], 0.0f);
  // Six steps ran: the state flipped six times.
  EXPECT_EQ(r.state, 0u);
}

TEST_F(WaterRipplesGpuTest, NoSimulationWithoutWater) {
  const std::vector<WaterGridVertex> floor(16, kDry);
  std::vector<std::array<float, 4>> texels(16, {0.5f, 0.0f, 0.0f, 0.0f});
  const gpu::Texture t = testing::rgba32f_texture(device, 4, 4, texels);
  EXPECT_FALSE(create_water_ripples(device, queue, t.create_view(), 4, 4, floor, {}, 1.0, 1.0, 0.5).has_value());
  EXPECT_FALSE(create_water_ripples(device, queue, t.create_view(), 0, 0, {}, {}, 1.0, 1.0, 0.5).has_value());
}

}  // namespace
}  // namespace tamarack::render::water
