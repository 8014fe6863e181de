#pragma once
// The wind waves of the enhanced water: three periodic 64 × 64 tiles of a random wind-wave
// spectrum, evaluated by an inverse FFT at the water's time into slope and height texels with a
// full mip chain (the "Water FFT Waves" texture's data), and the "water-fft" worker's body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tamarack/common/channel.hpp"
#include "tamarack/render/gpu/objects.hpp"

namespace tamarack::render::water {

inline constexpr std::size_t kFftTileSize = 64;
inline constexpr std::size_t kFftCascades = 3;
inline constexpr std::size_t kFftBinsPerCascade = kFftTileSize * kFftTileSize;
inline constexpr std::size_t kFftBins = kFftCascades * kFftBinsPerCascade;
inline constexpr std::size_t kFftMipLevels = 7;
// 64² + 32² + … + 1² texels a layer.
inline constexpr std::size_t kFftTexelsPerLayer = 5461;
// Four halves a texel (slope x, slope z, mean squared slope, height), three layers.
inline constexpr std::size_t kFftTexelHalves = kFftCascades * kFftTexelsPerLayer * 4;

// Tile sizes in metres; the tiles are not commensurate, so no common period shows.
inline constexpr std::array<float, kFftCascades> kFftTileMetres{31.0f, 7.3f, 1.7f};
// The wavenumber band of each cascade: [low, high) per metre (cascade 0 excludes k = 0).
inline constexpr std::array<double, kFftCascades + 1> kFftBandEdges{0.0, 3.2429343520926897, 13.77136469701288,
                                                                    118.27172011183039};

struct FftComplex {
  float re = 0.0f;
  float im = 0.0f;
};

struct WaterFftState {
  bool have_spectrum = false;
  std::int64_t wind_key = 0;
  std::uint64_t shape_key = 0;
  std::vector<FftComplex> noise;      // kFftBins, fixed for the process
  std::vector<float> amplitudes;      // h0, kFftBins
  std::vector<double> omega;          // deep-water angular frequency, kFftBins
  std::array<FftComplex, 32> twiddles{};
  std::array<std::uint8_t, kFftTileSize> bit_reverse{};
  std::vector<FftComplex> slope_work;   // one cascade
  std::vector<FftComplex> height_work;  // one cascade
  std::vector<FftComplex> phase_work;   // one cascade: cosine and sine of each bin's phase
  std::vector<float> mip_work;  // one cascade's texels, four values each, reused level by level
  float min_wavelength = 0.0f;
  float max_wavelength = 0.0f;
  bool logged = false;
};

// One wave step asked of the worker (the same four values the evaluation takes).
struct WaterFftRequest {
  double time = 0.0;               // seconds of water time
  double wind_speed = 0.0;         // metres per second
  double directional_share = 0.0;  // 0..1
  double direction = 0.0;          // radians, tile x toward tile z
};

using WaterFftTexels = std::vector<std::uint16_t>;

inline constexpr std::uint64_t kFftNoiseSeed = 0x5eed2b170b1da7e5ull;

// Complex Gaussian samples of unit total variance from a 64-bit xorshift state (two steps each,
// the second kept), one per element of `out`.
void fft_gaussian_noise(std::uint64_t& state, std::span<FftComplex> out);

WaterFftState create_water_fft_state(float min_wavelength, float max_wavelength);

// The inverse transform (positive exponent, no 1/N) of one 64 × 64 row-major buffer: every row,
// then every column.
void fft_2d_64(const WaterFftState& state, std::span<FftComplex> buffer);

// The texel data at time t: kFftTexelHalves halves, layers then mips then texels. The spectrum is
// recomputed only when the wind key or the shape key changed.
WaterFftTexels step_water_fft(WaterFftState& state, double time, double wind_speed, double directional_share,
                              double direction);

// The "water-fft" thread's body: builds its state, steps every request in order and sends the
// texels back; ends when the request channel closes or a reply cannot be delivered.
void run_fft_worker(common::ChannelReceiver<WaterFftRequest> requests,
                    common::ChannelSender<WaterFftTexels> replies, float min_wavelength, float max_wavelength);

// The wind waves of one water renderer on the render thread: the "Water FFT Waves" texture (64 ×
// 64, three layers, seven mips, RGBA16F) and either the "water-fft" worker's two channels or, when
// its thread could not start, the state evaluated in line. At most one request is out at a time.
struct WaterFft {
  gpu::Texture texture;
  bool worker = false;
  common::ChannelSender<WaterFftRequest> requests;
  common::ChannelReceiver<WaterFftTexels> replies;
  std::unique_ptr<WaterFftState> state;  // in line only
  bool have_time = false;
  double last_time = 0.0;
  bool pending = false;
};

// The texture (zeros: flat water until the first upload) and the detached worker; in line,
// silently, when the thread cannot start. Dropping the owner closes the requests, which ends the
// thread after its current step.
WaterFft create_water_fft(gpu::Device& device, float min_wavelength, float max_wavelength);
WaterFft create_water_fft_in_line(gpu::Device& device, float min_wavelength, float max_wavelength);

// Once a frame: uploads a finished reply without waiting, then asks for the step at `time` unless a
// request is out or the last one was for a time less than 1/60 s away (in line: steps and uploads
// at once).
void update_water_fft(WaterFft& fft, gpu::Queue& queue, double time, double wind_speed, double directional_share,
                      double direction);

// With a request out: waits for its reply (or the worker's end) and uploads it.
void wait_water_fft(WaterFft& fft, gpu::Queue& queue);

// Writes every whole mip level the data holds, layer by layer (43,688 bytes a layer).
void upload_water_fft(const gpu::Texture& texture, gpu::Queue& queue, std::span<const std::uint16_t> texels);

// Whether an RGBA8 image of this size and byte count can be uploaded as one 2D texture.
bool rgba_image_fits_device(const gpu::Device& device, std::uint32_t width, std::uint32_t height, std::uint64_t bytes);

// Each 0 raised to 1, width and height capped at the largest 2D size, layers at the largest array.
gpu::Extent3d clamp_texture_extent(const gpu::Limits& limits, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t layers);

// IEEE 754 binary16 bits of a float, rounded to nearest even.
std::uint16_t fft_half_bits(float value) noexcept;

}  // namespace tamarack::render::water
