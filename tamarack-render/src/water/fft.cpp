#include "tamarack/render/water/fft.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/named_thread.hpp"

namespace tamarack::render::water {
namespace {

constexpr std::string_view kFftLogTarget = "tamarack_render::water::fft";
constexpr double kGravity = 9.81;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Truncation toward zero, saturating at the i64 range, NaN giving 0.
std::int64_t fft_trunc_key(double value) noexcept {
  if (value != value) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// c for c < 32, c − 64 otherwise: the signed index of a bin along one axis.
int fft_signed_index(std::size_t index) noexcept {
  return index < kFftTileSize / 2 ? static_cast<int>(index) : static_cast<int>(index) - static_cast<int>(kFftTileSize);
}

double fft_delta_k(std::size_t cascade) noexcept { return kTwoPi / static_cast<double>(kFftTileMetres[cascade]); }

// The slope integrand over ln k between a and b, midpoint rule with 48 steps.
double fft_slope_integral(double from, double to, double k_hi, double k_lo, double g_prime) {
  if (!(0.0 < from && from < to)) return 0.0;
  constexpr int kSteps = 48;
  const double lo = std::log(from);
  const double step = (std::log(to) - lo) / kSteps;
  double sum = 0.0;
  for (int i = 0; i < kSteps; ++i) {
    const double k = std::exp(lo + (i + 0.5) * step);
    sum += std::exp(-(k / k_hi) * (k / k_hi)) * std::exp(-std::pow(k_lo / k, 4.0)) *
           std::exp(-(g_prime / k) * (g_prime / k));
  }
  return sum * step;
}

// The texel loops convert some 65,000 values a step: every case is computed and one chosen by
// masks, so that the conversion runs on vectors (and small values straddling the subnormal edge
// cost no mispredicted branches).
inline std::uint16_t half_bits(float value) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  // Normal halves: rebias and round to nearest even (add just under half a unit, plus the kept
  // lowest bit).
  const std::uint32_t normal = (magnitude - 0x38000000u + 0xFFFu + ((magnitude >> 13) & 1u)) >> 13;
  // Subnormal halves and zero: adding 0.5 lines the half's last mantissa bit up with the float's,
  // so the float addition rounds to nearest even in its place.
  const std::uint32_t subnormal = std::bit_cast<std::uint32_t>(std::bit_cast<float>(magnitude) + 0.5f) - 0x3F000000u;
  // NaN stays a quiet NaN; infinity, and everything rounding past 65504, is infinity.
  const std::uint32_t special = 0x7C00u | (static_cast<std::uint32_t>(magnitude > 0x7F800000u) << 9);
  const std::uint32_t tiny = 0u - static_cast<std::uint32_t>(magnitude < 0x38800000u);
  const std::uint32_t huge = 0u - static_cast<std::uint32_t>(magnitude >= 0x477FF000u);
  std::uint32_t half = (subnormal & tiny) | (normal & ~tiny);
  half = (special & huge) | (half & ~huge);
  return static_cast<std::uint16_t>(sign | half);
}

// A fixed count without branches, so the loop runs on vectors.
constexpr std::size_t kHalfChunk = 64;
void half_chunk(const float* __restrict values, std::uint16_t* __restrict out) {
  for (std::size_t i = 0; i < kHalfChunk; ++i) out[i] = half_bits(values[i]);
}

// A 64 × 64 tile as separate real and imaginary planes, so that a butterfly between two rows is
// one straight loop over 64 columns.
struct FftPlanes {
  alignas(64) float re[kFftTileSize][kFftTileSize];
  alignas(64) float im[kFftTileSize][kFftTileSize];
};

// hi = lo − w·hi, lo = lo + w·hi for every column.
void fft_butterfly_rows(float* __restrict lo_re, float* __restrict lo_im, float* __restrict hi_re,
                        float* __restrict hi_im, float w_re, float w_im) {
  for (std::size_t c = 0; c < kFftTileSize; ++c) {
    const float t_re = w_re * hi_re[c] - w_im * hi_im[c];
    const float t_im = w_re * hi_im[c] + w_im * hi_re[c];
    hi_re[c] = lo_re[c] - t_re;
    hi_im[c] = lo_im[c] - t_im;
    lo_re[c] = lo_re[c] + t_re;
    lo_im[c] = lo_im[c] + t_im;
  }
}

// The 64-point transform of every column at once: rows swapped into bit-reversed order, then
// the radix-2 stages as butterflies between whole rows.
void fft_64_down_columns(const WaterFftState& state, FftPlanes& p) {
  for (std::size_t i = 0; i < kFftTileSize; ++i) {
    const std::size_t j = state.bit_reverse[i];
    if (i < j) {
      std::swap_ranges(p.re[i], p.re[i] + kFftTileSize, p.re[j]);
      std::swap_ranges(p.im[i], p.im[i] + kFftTileSize, p.im[j]);
    }
  }
  for (std::size_t a = 2; a <= kFftTileSize; a *= 2) {
    const std::size_t half = a / 2;
    for (std::size_t block = 0; block < kFftTileSize; block += a) {
      for (std::size_t k = 0; k < half; ++k) {
        const FftComplex w = state.twiddles[k * kFftTileSize / a];
        fft_butterfly_rows(p.re[block + k], p.im[block + k], p.re[block + k + half], p.im[block + k + half], w.re, w.im);
      }
    }
  }
}

void fft_transpose(float (&m)[kFftTileSize][kFftTileSize]) {
  for (std::size_t r = 0; r < kFftTileSize; ++r) {
    for (std::size_t c = r + 1; c < kFftTileSize; ++c) std::swap(m[r][c], m[c][r]);
  }
}

void compute_spectrum(WaterFftState& state, double wind_speed, double share, double direction) {
  if (std::isnan(wind_speed)) wind_speed = 0.0;  // calm water rather than NaN amplitudes
  const double big_l = wind_speed * wind_speed / kGravity;
  const double k_hi = kTwoPi / std::max(static_cast<double>(state.min_wavelength), 0.001);
  const double k_lo = kTwoPi / std::max(static_cast<double>(state.max_wavelength), 0.001);
  std::vector<double> spectrum(kFftBins, 0.0);
  double sigma = 0.0;
  for (std::size_t c = 0; c < kFftCascades; ++c) {
    const double dk = fft_delta_k(c);
    for (std::size_t r = 0; r < kFftTileSize; ++r) {
      for (std::size_t col = 0; col < kFftTileSize; ++col) {
        const double kx = fft_signed_index(col) * dk;
        const double kz = fft_signed_index(r) * dk;
        const double k = std::sqrt(kx * kx + kz * kz);
        if (k == 0.0 || k < kFftBandEdges[c] || k >= kFftBandEdges[c + 1]) continue;
        const double kl = k * big_l;
        const double phillips = big_l == 0.0 ? 0.0 : std::exp(-1.0 / (kl * kl)) / (k * k * k * k);
        const double spread = (1.0 + std::cos(std::atan2(kz, kx) - direction)) / 2.0;
        const double d = (1.0 - share) + share * 128.0 / 35.0 * std::pow(spread, 4.0);
        const double s = std::exp(-(k / k_hi) * (k / k_hi)) * std::exp(-std::pow(k_lo / k, 4.0)) * phillips * d * dk * dk;
        const std::size_t bin = c * kFftBinsPerCascade + r * kFftTileSize + col;
        spectrum[bin] = s;
        sigma += 2.0 * k * k * s;
      }
    }
  }
  const double g_prime = kGravity / std::max(wind_speed * wind_speed, 1e-6);
  const double cox_munk = 0.00512 * wind_speed + 0.003;
  const double total = fft_slope_integral(0.05 * k_lo, 4.0 * k_hi, k_hi, k_lo, g_prime);
  const double a = total > 0.0 ? cox_munk / total : 0.0;
  const double resolved = fft_slope_integral(0.05 * k_lo, kFftBandEdges[kFftCascades], k_hi, k_lo, g_prime);
  const double scale = sigma > 0.0 ? a * resolved / sigma : 0.0;
  for (std::size_t bin = 0; bin < kFftBins; ++bin) {
    state.amplitudes[bin] = static_cast<float>(std::sqrt(spectrum[bin] * scale));
  }
  if (!state.have_spectrum) {
    double realised = 0.0;
    for (std::size_t c = 0; c < kFftCascades; ++c) {
      const double dk = fft_delta_k(c);
      for (std::size_t i = 0; i < kFftBinsPerCascade; ++i) {
        const double kx = fft_signed_index(i % kFftTileSize) * dk;
        const double kz = fft_signed_index(i / kFftTileSize) * dk;
        const double h0 = state.amplitudes[c * kFftBinsPerCascade + i];
        realised += 2.0 * (kx * kx + kz * kz) * h0 * h0;
      }
    }
    common::log::info(kFftLogTarget,
                      "--water enhanced fft cascades: mean-square slope {:.4f} (of Cox & Munk's {:.4f} at {:.2f} m/s; "
                      "the rest is shorter than the finest cascade)",
                      realised, cox_munk, wind_speed);
  }
}

}  // namespace

std::uint16_t fft_half_bits(float value) noexcept { return half_bits(value); }

void fft_gaussian_noise(std::uint64_t& state, std::span<FftComplex> out) {
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  constexpr double kUnit = 1.0 / 9007199254740992.0;  // 2^-53
  for (auto& noise : out) {
    const std::uint64_t s1 = next();
    const std::uint64_t s2 = next();
    const double u1 = (static_cast<double>(s1 >> 11) + 0.5) * kUnit;
    const double u2 = (static_cast<double>(s2 >> 11) + 0.5) * kUnit;
    const double r = std::sqrt(-2.0 * std::log(u1)) * 0.7071067811865476;
    noise = {static_cast<float>(r * std::cos(kTwoPi * u2)), static_cast<float>(r * std::sin(kTwoPi * u2))};
  }
}

WaterFftState create_water_fft_state(float min_wavelength, float max_wavelength) {
  WaterFftState state;
  state.min_wavelength = min_wavelength;
  state.max_wavelength = max_wavelength;
  state.noise.resize(kFftBins);
  std::uint64_t seed = kFftNoiseSeed;
  fft_gaussian_noise(seed, state.noise);
  state.omega.resize(kFftBins);
  for (std::size_t c = 0; c < kFftCascades; ++c) {
    const double dk = fft_delta_k(c);
    for (std::size_t i = 0; i < kFftBinsPerCascade; ++i) {
      const double kx = fft_signed_index(i % kFftTileSize) * dk;
      const double kz = fft_signed_index(i / kFftTileSize) * dk;
      state.omega[c * kFftBinsPerCascade + i] = std::sqrt(kGravity * std::sqrt(kx * kx + kz * kz));
    }
  }
  for (std::size_t j = 0; j < state.twiddles.size(); ++j) {
    const double angle = static_cast<double>(j) * kTwoPi / 64.0;
    state.twiddles[j] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
  for (std::size_t i = 0; i < kFftTileSize; ++i) {
    std::uint8_t reversed = 0;
    for (int b = 0; b < 6; ++b) reversed = static_cast<std::uint8_t>(reversed | (((i >> b) & 1u) << (5 - b)));
    state.bit_reverse[i] = reversed;
  }
  state.amplitudes.assign(kFftBins, 0.0f);
  state.slope_work.assign(kFftBinsPerCascade, {});
  state.height_work.assign(kFftBinsPerCascade, {});
  state.mip_work.assign(4 * kFftBinsPerCascade, 0.0f);
  return state;
}

void fft_2d_64(const WaterFftState& state, std::span<FftComplex> buffer) {
  if (buffer.size() != kFftBinsPerCascade) common::broken_invariant("fft buffer is not 64 × 64");
  // Rows first, loaded transposed so that they run down the columns of the planes; then the
  // columns. Each butterfly is the same arithmetic as a one-row-at-a-time transform.
  FftPlanes planes;
  for (std::size_t r = 0; r < kFftTileSize; ++r) {
    for (std::size_t c = 0; c < kFftTileSize; ++c) {
      planes.re[c][r] = buffer[r * kFftTileSize + c].re;
      planes.im[c][r] = buffer[r * kFftTileSize + c].im;
    }
  }
  fft_64_down_columns(state, planes);
  fft_transpose(planes.re);
  fft_transpose(planes.im);
  fft_64_down_columns(state, planes);
  for (std::size_t r = 0; r < kFftTileSize; ++r) {
    for (std::size_t c = 0; c < kFftTileSize; ++c) buffer[r * kFftTileSize + c] = {planes.re[r][c], planes.im[r][c]};
  }
}

WaterFftTexels step_water_fft(WaterFftState& state, double time, double wind_speed, double directional_share,
                              double direction) {
  const std::int64_t wind_key = fft_trunc_key(1000.0 * wind_speed);
  const std::uint64_t degrees = static_cast<std::uint16_t>(fft_trunc_key(57.29577951308232 * direction));
  const std::uint64_t shape_key = (static_cast<std::uint64_t>(fft_trunc_key(100.0 * directional_share)) << 16) | degrees;
  if (!state.have_spectrum || wind_key != state.wind_key || shape_key != state.shape_key) {
    compute_spectrum(state, wind_speed, directional_share, direction);
    state.have_spectrum = true;
    state.wind_key = wind_key;
    state.shape_key = shape_key;
  }

  WaterFftTexels texels(kFftTexelHalves);
  std::uint16_t* out = texels.data();
  std::vector<float>& level = state.mip_work;
  std::vector<FftComplex>& turn = state.phase_work;
  turn.resize(kFftBinsPerCascade);
  for (std::size_t c = 0; c < kFftCascades; ++c) {
    const float dk = static_cast<float>(2.0f * std::numbers::pi_v<float> / kFftTileMetres[c]);
    const std::size_t base = c * kFftBinsPerCascade;
    // A bin and its mirror have the same |k|, so the same frequency and phase: one cosine and
    // sine a pair.
    for (std::size_t r = 0; r < kFftTileSize; ++r) {
      for (std::size_t col = 0; col < kFftTileSize; ++col) {
        const std::size_t i = r * kFftTileSize + col;
        const std::size_t m = ((kFftTileSize - r) % kFftTileSize) * kFftTileSize + (kFftTileSize - col) % kFftTileSize;
        if (m < i || (state.amplitudes[base + i] == 0.0f && state.amplitudes[base + m] == 0.0f)) continue;
        const double cycles = state.omega[base + i] * time / kTwoPi;
        const double phase = (cycles - std::floor(cycles)) * kTwoPi;
        turn[i] = {std::cos(static_cast<float>(phase)), std::sin(static_cast<float>(phase))};
        turn[m] = turn[i];
      }
    }
    for (std::size_t r = 0; r < kFftTileSize; ++r) {
      for (std::size_t col = 0; col < kFftTileSize; ++col) {
        const std::size_t i = r * kFftTileSize + col;
        const std::size_t m = ((kFftTileSize - r) % kFftTileSize) * kFftTileSize + (kFftTileSize - col) % kFftTileSize;
        const float h_bin = state.amplitudes[base + i];
        const float h_mirror = state.amplitudes[base + m];
        if (h_bin == 0.0f && h_mirror == 0.0f) {
          state.height_work[i] = {};
          state.slope_work[i] = {};
          continue;
        }
        const float cos_p = turn[i].re;
        const float sin_p = turn[i].im;
        const FftComplex a{state.noise[base + i].re * h_bin, state.noise[base + i].im * h_bin};
        const FftComplex b{state.noise[base + m].re * h_mirror, -state.noise[base + m].im * h_mirror};
        const FftComplex h{a.re * cos_p - a.im * sin_p + b.re * cos_p + b.im * sin_p,
                           a.re * sin_p + a.im * cos_p + b.im * cos_p - b.re * sin_p};
        const float kx = static_cast<float>(fft_signed_index(col)) * dk;
        const float kz = static_cast<float>(fft_signed_index(r)) * dk;
        state.height_work[i] = h;
        state.slope_work[i] = {-kx * h.im - kz * h.re, kx * h.re - kz * h.im};
      }
    }
    fft_2d_64(state, state.slope_work);
    fft_2d_64(state, state.height_work);
    double mean_square = 0.0;
    for (std::size_t i = 0; i < kFftBinsPerCascade; ++i) {
      const float sx = state.slope_work[i].re;
      const float sz = state.slope_work[i].im;
      level[4 * i] = sx;
      level[4 * i + 1] = sz;
      level[4 * i + 2] = sx * sx + sz * sz;
      level[4 * i + 3] = state.height_work[i].re;
      mean_square += static_cast<double>(sx) * sx + static_cast<double>(sz) * sz;
    }
    if (!state.logged) {
      common::log::info(kFftLogTarget, "--water enhanced fft cascade {}: field mean-square slope {:.4f}", c,
                        mean_square / static_cast<double>(kFftBinsPerCascade));
    }
    for (std::size_t size = kFftTileSize;; size /= 2) {
      const std::size_t values = size * size * 4;
      std::size_t i = 0;
      for (; i + kHalfChunk <= values; i += kHalfChunk, out += kHalfChunk) half_chunk(level.data() + i, out);
      for (; i < values; ++i) *out++ = half_bits(level[i]);
      if (size == 1) break;
      const std::size_t next = size / 2;
      for (std::size_t y = 0; y < next; ++y) {
        for (std::size_t x = 0; x < next; ++x) {
          // Row y of the next level lies before row 2y of this one, so it can be written in place.
          const std::size_t a = 4 * ((2 * y) * size + 2 * x);
          const std::size_t b = 4 * ((2 * y + 1) * size + 2 * x);
          for (std::size_t ch = 0; ch < 4; ++ch) {
            level[4 * (y * next + x) + ch] = 0.25f * level[a + ch] + 0.25f * level[a + 4 + ch] +
                                             0.25f * level[b + ch] + 0.25f * level[b + 4 + ch];
          }
        }
      }
    }
  }
  state.logged = true;
  return texels;
}

void run_fft_worker(common::ChannelReceiver<WaterFftRequest> requests, common::ChannelSender<WaterFftTexels> replies,
                    float min_wavelength, float max_wavelength) {
  WaterFftState state = create_water_fft_state(min_wavelength, max_wavelength);
  while (auto request = requests.receive()) {
    const auto start = std::chrono::steady_clock::now();
    WaterFftTexels texels =
        step_water_fft(state, request->time, request->wind_speed, request->directional_share, request->direction);
    if (common::log::enabled(common::log::Level::Trace, kFftLogTarget)) {
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      common::log::trace(kFftLogTarget, "water fft update {:.3f} ms", took.count());
    }
    if (!replies.send(std::move(texels))) return;
  }
}

namespace {

constexpr double kFftMinInterval = 1.0 / 60.0;

gpu::Texture create_fft_texture(gpu::Device& device) {
  return device.create_texture({"Water FFT Waves",
                                {kFftTileSize, kFftTileSize, kFftCascades},
                                kFftMipLevels,
                                1,
                                gpu::TextureFormat::Rgba16Float,
                                gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
}

void take_fft_reply(WaterFft& fft, gpu::Queue& queue, bool wait) {
  auto reply = wait ? fft.replies.receive() : fft.replies.try_receive();
  if (!reply) {
    // A closed channel: the worker has gone, and no reply will come.
    if (reply.error() == common::ReceiveError::Closed) fft.pending = false;
    return;
  }
  fft.pending = false;
  upload_water_fft(fft.texture, queue, *reply);
}

}  // namespace

WaterFft create_water_fft_in_line(gpu::Device& device, float min_wavelength, float max_wavelength) {
  WaterFft fft;
  fft.texture = create_fft_texture(device);
  fft.state = std::make_unique<WaterFftState>(create_water_fft_state(min_wavelength, max_wavelength));
  return fft;
}

WaterFft create_water_fft(gpu::Device& device, float min_wavelength, float max_wavelength) {
  auto [request_sender, request_receiver] = common::make_channel<WaterFftRequest>();
  auto [reply_sender, reply_receiver] = common::make_channel<WaterFftTexels>();
  // The thread body must be copyable; the move-only channel ends ride in one shared box.
  struct Box {
    common::ChannelReceiver<WaterFftRequest> requests;
    common::ChannelSender<WaterFftTexels> replies;
  };
  auto box = std::make_shared<Box>(Box{std::move(request_receiver), std::move(reply_sender)});
  auto thread = common::start_named_thread("water-fft", [box, min_wavelength, max_wavelength] {
    run_fft_worker(std::move(box->requests), std::move(box->replies), min_wavelength, max_wavelength);
  });
  if (!thread) return create_water_fft_in_line(device, min_wavelength, max_wavelength);
  thread->detach();
  WaterFft fft;
  fft.texture = create_fft_texture(device);
  fft.worker = true;
  fft.requests = std::move(request_sender);
  fft.replies = std::move(reply_receiver);
  return fft;
}

void update_water_fft(WaterFft& fft, gpu::Queue& queue, double time, double wind_speed, double directional_share,
                      double direction) {
  if (fft.worker && fft.pending) take_fft_reply(fft, queue, false);
  if (fft.pending) return;
  if (fft.have_time && std::abs(time - fft.last_time) < kFftMinInterval) return;
  fft.have_time = true;
  fft.last_time = time;
  if (!fft.worker) {
    if (!fft.state) common::broken_invariant("in-line water waves without their state");
    const auto texels = step_water_fft(*fft.state, time, wind_speed, directional_share, direction);
    upload_water_fft(fft.texture, queue, texels);
    return;
  }
  fft.pending = fft.requests.send({time, wind_speed, directional_share, direction});
}

void wait_water_fft(WaterFft& fft, gpu::Queue& queue) {
  if (fft.worker && fft.pending) take_fft_reply(fft, queue, true);
}

void upload_water_fft(const gpu::Texture& texture, gpu::Queue& queue, std::span<const std::uint16_t> texels) {
  constexpr std::uint64_t kHalvesPerTexel = 4;
  std::uint64_t at = 0;
  for (std::uint32_t layer = 0; layer < kFftCascades; ++layer) {
    for (std::uint32_t mip = 0; mip < kFftMipLevels; ++mip) {
      const std::uint32_t side = static_cast<std::uint32_t>(kFftTileSize) >> mip;
      const std::uint64_t halves = std::uint64_t{side} * side * kHalvesPerTexel;
      if (texels.size() - at < halves) return;  // only whole levels are written
      const auto bytes = std::as_bytes(texels.subspan(at, halves));
      queue.write_texture({texture, mip, {0, 0, layer}},
                          {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                          {0, 8 * side, side}, {side, side, 1});
      at += halves;
    }
  }
}

bool rgba_image_fits_device(const gpu::Device& device, std::uint32_t width, std::uint32_t height, std::uint64_t bytes) {
  const std::uint32_t largest = device.limits().max_texture_dimension_2d;
  if (width < 1 || width > largest || height < 1 || height > largest) return false;
  // Both sides are at most 32 bits, so the product and the byte count fit 64 bits.
  return bytes == std::uint64_t{width} * height * 4;
}

gpu::Extent3d clamp_texture_extent(const gpu::Limits& limits, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t layers) {
  const std::uint32_t side = std::max(limits.max_texture_dimension_2d, 1u);
  const std::uint32_t array = std::max(limits.max_texture_array_layers, 1u);
  return {std::min(std::max(width, 1u), side), std::min(std::max(height, 1u), side),
          std::min(std::max(layers, 1u), array)};
}

}  // namespace tamarack::render::water
