// The wind-wave cascades: the transform against a direct inverse DFT, the band each cascade
// carries, the Cox and Munk normalisation and its messages, calm water, the mip chain, bit-equal
// repeats, and the "water-fft" worker's loop and endings.

#include "tamarack/render/water/fft.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>

#include "log_capture.hpp"

namespace tamarack::render::water {
namespace {

float half_to_float(std::uint16_t bits) {
  const std::uint32_t sign = (bits & 0x8000u) << 16;
  const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
  const std::uint32_t mantissa = bits & 0x3FFu;
  if (exponent == 0) return std::bit_cast<float>(sign) + (sign ? -1.0f : 1.0f) * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

TEST(WaterFftHalf, RoundsToNearestEven) {
  const std::pair<float, std::uint16_t> cases[] = {
      {0.0f, 0x0000},          {-0.0f, 0x8000},       {1.0f, 0x3C00},        {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},      {65520.0f, 0x7C00},    {1e9f, 0x7C00},        {5.9604645e-8f, 0x0001},
      {2.9802322e-8f, 0x0000},  // exactly half the smallest subnormal: ties to even (0)
      {8.940697e-8f, 0x0002},   // 1.5 of the smallest subnormal: ties to even (2)
      {1.0f + 1.0f / 2048.0f, 0x3C00},  // halfway between 1 and the next half: even stays
      {1.0f + 3.0f / 2048.0f, 0x3C02},  // halfway above an odd mantissa: rounds up
      {6.1035156e-5f, 0x0400},          // smallest normal
      {std::numeric_limits<float>::infinity(), 0x7C00}};
  for (const auto& [value, bits] : cases) EXPECT_EQ(fft_half_bits(value), bits) << value;
  EXPECT_EQ(fft_half_bits(std::numeric_limits<float>::quiet_NaN()) & 0x7E00u, 0x7E00u);
}

TEST(WaterFftNoise, XorshiftGaussianPairs) {
  // The first sample worked by hand from the generator's rule.
  std::uint64_t x = kFftNoiseSeed;
  const auto step = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  const std::uint64_t s1 = step();
  const std::uint64_t s2 = step();
  const double u1 = (static_cast<double>(s1 >> 11) + 0.5) / 9007199254740992.0;
  const double u2 = (static_cast<double>(s2 >> 11) + 0.5) / 9007199254740992.0;
  const double r = std::sqrt(-2.0 * std::log(u1)) / std::sqrt(2.0);

  std::uint64_t state = kFftNoiseSeed;
  std::vector<FftComplex> noise(4096);
  fft_gaussian_noise(state, noise);
  EXPECT_FLOAT_EQ(noise[0].re, static_cast<float>(r * std::cos(6.283185307179586 * u2)));
  EXPECT_FLOAT_EQ(noise[0].im, static_cast<float>(r * std::sin(6.283185307179586 * u2)));
  // Unit total variance, finite everywhere, and the same state gives the same sequence.
  double power = 0.0;
  for (const auto& n : noise) {
    ASSERT_TRUE(std::isfinite(n.re) && std::isfinite(n.im));
    power += double{n.re} * n.re + double{n.im} * n.im;
  }
  EXPECT_NEAR(power / 4096.0, 1.0, 0.08);
  std::uint64_t again = kFftNoiseSeed;
  std::vector<FftComplex> repeat(4096);
  fft_gaussian_noise(again, repeat);
  EXPECT_EQ(again, state);
  EXPECT_EQ(std::memcmp(repeat.data(), noise.data(), noise.size() * sizeof(FftComplex)), 0);
  // The state a zero seed never leaves gives u1 = 2^-54, still finite.
  std::uint64_t zero = 0;
  std::vector<FftComplex> one(1);
  fft_gaussian_noise(zero, one);
  EXPECT_TRUE(std::isfinite(one[0].re));
  EXPECT_EQ(create_water_fft_state(0.03f, 6.0f).noise.front().re, noise[0].re);
}

TEST(WaterFftTransform, EqualsDirectInverseDft) {
  const WaterFftState state = create_water_fft_state(0.03f, 6.0f);
  std::vector<FftComplex> buffer(kFftBinsPerCascade);
  std::uint32_t seed = 12345;
  for (auto& value : buffer) {
    seed = seed * 1664525u + 1013904223u;
    value.re = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    seed = seed * 1664525u + 1013904223u;
    value.im = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  const std::vector<FftComplex> input = buffer;
  fft_2d_64(state, buffer);
  double worst = 0.0;
  double largest = 0.0;
  for (std::size_t y = 0; y < 64; ++y) {
    for (std::size_t x = 0; x < 64; ++x) {
      std::complex<double> sum = 0.0;
      for (std::size_t v = 0; v < 64; ++v) {
        for (std::size_t u = 0; u < 64; ++u) {
          const double angle = 2.0 * std::numbers::pi * static_cast<double>((u * x + v * y) % 64) / 64.0;
          sum += std::complex<double>(input[v * 64 + u].re, input[v * 64 + u].im) * std::polar(1.0, angle);
        }
      }
      const auto& got = buffer[y * 64 + x];
      worst = std::max(worst, std::abs(std::complex<double>(got.re, got.im) - sum));
      largest = std::max(largest, std::abs(sum));
    }
  }
  EXPECT_LT(worst, 1e-4 * largest);
}

double bin_distance(std::size_t index) {
  const auto signed_index = [](std::size_t i) { return i < 32 ? static_cast<double>(i) : static_cast<double>(i) - 64.0; };
  const double c = signed_index(index % 64);
  const double r = signed_index(index / 64);
  return std::sqrt(c * c + r * r);
}

TEST(WaterFftSpectrum, EachCascadeCarriesOnlyItsBand) {
  // A strong wind and a long longest wavelength leave every in-band bin above zero.
  WaterFftState state = create_water_fft_state(0.03f, 100.0f);
  step_water_fft(state, 0.0, 10.0, 0.0, 0.0);
  struct Band {
    double from;  // index distance, inclusive
    double below;
  };
  const Band bands[] = {{0.5, 16.0}, {3.768, 16.0}, {3.725, 32.0}};
  for (std::size_t c = 0; c < kFftCascades; ++c) {
    std::size_t inside = 0;
    for (std::size_t i = 0; i < kFftBinsPerCascade; ++i) {
      const double d = bin_distance(i);
      const float h0 = state.amplitudes[c * kFftBinsPerCascade + i];
      if (d >= bands[c].from && d < bands[c].below) {
        EXPECT_GT(h0, 0.0f) << "cascade " << c << " bin " << i;
        ++inside;
      } else {
        EXPECT_EQ(h0, 0.0f) << "cascade " << c << " bin " << i;
      }
    }
    EXPECT_GT(inside, 100u);
  }
}

TEST(WaterFftSpectrum, DirectionalShareFollowsTheWind) {
  WaterFftState state = create_water_fft_state(0.03f, 100.0f);
  // Wind along +x: with s = 1 the bin at (+4, 0) carries cos⁸(0) and (−4, 0) cos⁸(90°) = 0.
  step_water_fft(state, 0.0, 10.0, 1.0, 0.0);
  const std::size_t downwind = 4;
  const std::size_t upwind = 64 - 4;
  const std::size_t across = 4 * 64;
  EXPECT_GT(state.amplitudes[downwind], 0.0f);
  EXPECT_EQ(state.amplitudes[upwind], 0.0f);
  // Across the wind: ((1 + cos 90°) / 2)⁴ = 1/16 of the spread, so a quarter of the amplitude.
  EXPECT_NEAR(state.amplitudes[across] / state.amplitudes[downwind], 0.25, 1e-5);
  // s = 0: isotropic.
  step_water_fft(state, 0.0, 10.0, 0.0, 0.0);
  EXPECT_FLOAT_EQ(state.amplitudes[upwind], state.amplitudes[downwind]);
  EXPECT_FLOAT_EQ(state.amplitudes[across], state.amplitudes[downwind]);
}

TEST(WaterFftSpectrum, KeysDecideWhenTheSpectrumIsRecomputed) {
  struct Case {
    double wind, share, direction;
    bool recomputed;
  };
  // Relative to 5 m/s, share 0.5, 0.3 rad.
  const Case cases[] = {
      {5.0, 0.5, 0.3, false},     {5.0004, 0.5, 0.3, false}, {5.001, 0.5, 0.3, true},
      {5.0, 0.504, 0.3, false},   {5.0, 0.51, 0.3, true},    {5.0, 0.5, 0.301, false},
      {5.0, 0.5, 0.3 + 0.02, true},
  };
  for (const auto& c : cases) {
    WaterFftState state = create_water_fft_state(0.03f, 6.0f);
    step_water_fft(state, 0.0, 5.0, 0.5, 0.3);
    state.amplitudes[1] = -1.0f;  // a marker the recomputation overwrites
    step_water_fft(state, 0.0, c.wind, c.share, c.direction);
    EXPECT_EQ(state.amplitudes[1] != -1.0f, c.recomputed) << c.wind << " " << c.share << " " << c.direction;
  }
}

TEST(WaterFftSpectrum, DefaultsLogTheRealisedSlopeBelowCoxAndMunk) {
  testing::LogCapture capture;
  WaterFftState state = create_water_fft_state(0.03f, 6.0f);
  step_water_fft(state, 1.0, 1.5, 0.5, 0.0);
  step_water_fft(state, 2.0, 1.6, 0.5, 0.0);  // a second spectrum logs nothing
  const auto lines = capture.lines("tamarack_render::water::fft");
  ASSERT_EQ(lines.size(), 4u);
  const std::string prefix = "tamarack_render::water::fft --water enhanced fft cascades: mean-square slope ";
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  const double realised = std::stod(lines[0].substr(prefix.size()));
  EXPECT_GT(realised, 0.001);
  EXPECT_LT(realised, 0.01068);
  EXPECT_NE(lines[0].find("(of Cox & Munk's 0.0107 at 1.50 m/s; the rest is shorter than the finest cascade)"),
            std::string::npos)
      << lines[0];
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(lines[1 + c].rfind("tamarack_render::water::fft --water enhanced fft cascade " + std::to_string(c) +
                                     ": field mean-square slope ",
                                 0),
              0u)
        << lines[1 + c];
  }
}

TEST(WaterFftStep, CalmOrNanWindGivesFlatWater) {
  for (const double wind : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
    WaterFftState state = create_water_fft_state(0.03f, 6.0f);
    const auto texels = step_water_fft(state, 3.0, wind, 0.5, 1.0);
    ASSERT_EQ(texels.size(), kFftTexelHalves);
    for (const auto half : texels) ASSERT_EQ(half & 0x7FFFu, 0u);
  }
}

TEST(WaterFftStep, SameInputsGiveBitIdenticalTexelsAndTimeMovesThem) {
  WaterFftState first = create_water_fft_state(0.03f, 6.0f);
  WaterFftState second = create_water_fft_state(0.03f, 6.0f);
  const auto a = step_water_fft(first, 12.5, 4.0, 0.7, 2.0);
  const auto b = step_water_fft(second, 12.5, 4.0, 0.7, 2.0);
  EXPECT_EQ(a, b);
  EXPECT_NE(step_water_fft(first, 12.6, 4.0, 0.7, 2.0), a);
  // A large time keeps its precision: the phase is reduced in double precision.
  EXPECT_EQ(step_water_fft(first, 1e6, 4.0, 0.7, 2.0), step_water_fft(second, 1e6, 4.0, 0.7, 2.0));
}

TEST(WaterFftStep, MipChainAveragesAndMeanSquareSlopeIsTheFieldsOwn) {
  WaterFftState state = create_water_fft_state(0.03f, 6.0f);
  const auto texels = step_water_fft(state, 7.0, 6.0, 0.3, 0.5);
  for (std::size_t c = 0; c < kFftCascades; ++c) {
    const std::size_t layer = c * kFftTexelsPerLayer * 4;
    const auto at = [&](std::size_t texel, std::size_t channel) { return half_to_float(texels[layer + texel * 4 + channel]); };
    // Level 0: the third channel is sx² + sz² of the first two (within half rounding).
    double sum[4] = {};
    for (std::size_t i = 0; i < 4096; ++i) {
      const float sx = at(i, 0);
      const float sz = at(i, 1);
      EXPECT_NEAR(at(i, 2), sx * sx + sz * sz, 2e-3 * (sx * sx + sz * sz) + 1e-6);
      for (std::size_t ch = 0; ch < 4; ++ch) sum[ch] += at(i, ch);
    }
    // Level 1's first texel is the 2 × 2 box of level 0; level 6 (the last texel) the whole mean.
    for (std::size_t ch = 0; ch < 4; ++ch) {
      const double box = 0.25 * (at(0, ch) + at(1, ch) + at(64, ch) + at(65, ch));
      EXPECT_NEAR(at(4096, ch), box, 2e-3 * std::abs(box) + 1e-4);
      const double mean = sum[ch] / 4096.0;
      EXPECT_NEAR(at(kFftTexelsPerLayer - 1, ch), mean, 2e-3 * std::abs(mean) + 1e-4) << c << " " << ch;
    }
    EXPECT_GT(at(kFftTexelsPerLayer - 1, 2), 0.0f);
  }
}

TEST(WaterFftWorker, StepsEveryRequestInOrderAndEndsWhenRequestsClose) {
  auto [request_tx, request_rx] = common::make_channel<WaterFftRequest>();
  auto [reply_tx, reply_rx] = common::make_channel<WaterFftTexels>();
  std::thread worker(run_fft_worker, std::move(request_rx), std::move(reply_tx), 0.03f, 6.0f);
  const WaterFftRequest requests[] = {{1.0, 3.0, 0.5, 0.2}, {1.5, 3.0, 0.5, 0.2}, {2.0, 8.0, 0.1, 4.0}};
  for (const auto& request : requests) ASSERT_TRUE(request_tx.send(request));
  WaterFftState reference = create_water_fft_state(0.03f, 6.0f);
  for (const auto& request : requests) {
    auto reply = reply_rx.receive();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, step_water_fft(reference, request.time, request.wind_speed, request.directional_share,
                                     request.direction));
  }
  { auto closing = std::move(request_tx); }
  worker.join();
  EXPECT_EQ(reply_rx.receive().error(), common::ReceiveError::Closed);
}

TEST(WaterFftWorker, EndsWhenTheReplyCannotBeDelivered) {
  auto [request_tx, request_rx] = common::make_channel<WaterFftRequest>();
  auto [reply_tx, reply_rx] = common::make_channel<WaterFftTexels>();
  std::thread worker(run_fft_worker, std::move(request_rx), std::move(reply_tx), 0.03f, 6.0f);
  { auto dropped = std::move(reply_rx); }
  ASSERT_TRUE(request_tx.send({1.0, 3.0, 0.5, 0.2}));
  worker.join();  // ends after the failed send though its request channel stays open
  EXPECT_FALSE(request_tx.send({2.0, 3.0, 0.5, 0.2}));
}

TEST(WaterFftWorker, LogsEachStepOnlyAtTraceLevel) {
  testing::LogCapture capture;
  for (const bool trace : {false, true}) {
    common::log::set_filter(trace ? "info,tamarack_render::water::fft=trace" : "info");
    auto [request_tx, request_rx] = common::make_channel<WaterFftRequest>();
    auto [reply_tx, reply_rx] = common::make_channel<WaterFftTexels>();
    std::thread worker(run_fft_worker, std::move(request_rx), std::move(reply_tx), 0.03f, 6.0f);
    ASSERT_TRUE(request_tx.send({1.0, 0.0, 0.5, 0.2}));
    ASSERT_TRUE(request_tx.send({2.0, 0.0, 0.5, 0.2}));
    { auto closing = std::move(request_tx); }
    worker.join();
    std::size_t updates = 0;
    for (const auto& line : capture.lines("tamarack_render::water::fft")) {
      if (line.find("water fft update ") != std::string::npos) {
        ++updates;
        EXPECT_TRUE(line.ends_with(" ms")) << line;
      }
    }
    EXPECT_EQ(updates, trace ? 2u : 0u);
  }
  common::log::set_filter("info");
}

}  // namespace
}  // namespace tamarack::render::water
