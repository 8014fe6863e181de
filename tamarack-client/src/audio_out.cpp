#include "tamarack/client/audio_out.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/panic.hpp"

namespace tamarack::client {
namespace {

constexpr std::string_view kAudioLog = "tamarack_client::audio_out";
constexpr float kSameGain = 1.0f / 8388608.0f;  // 2^-23

// The loops below run in blocks of eight samples with a fixed inner count, which the compiler
// turns into vector code, then a short tail.
constexpr std::size_t kAudioBlock = 8;

// In the operand order of the processor's vector minimum and maximum (a NaN comes out as -1).
float clip_sample(float sample) {
  const float low = sample > -1.0f ? sample : -1.0f;
  return low < 1.0f ? low : 1.0f;
}

void scale_and_clip(std::span<float> samples, float gain) {
  std::size_t i = 0;
  for (; i + kAudioBlock <= samples.size(); i += kAudioBlock) {
    for (std::size_t k = 0; k < kAudioBlock; ++k) samples[i + k] = clip_sample(samples[i + k] * gain);
  }
  for (; i < samples.size(); ++i) samples[i] = clip_sample(samples[i] * gain);
}

// Written so that it maps onto a vector maximum: a NaN never compares larger, so it never wins.
float larger_magnitude(float kept, float sample) {
  const float magnitude = std::fabs(sample);
  return magnitude > kept ? magnitude : kept;
}

float peak_of_samples(std::span<const float> samples) {
  std::array<float, kAudioBlock> lanes{};
  std::size_t i = 0;
  for (; i + kAudioBlock <= samples.size(); i += kAudioBlock) {
    for (std::size_t k = 0; k < kAudioBlock; ++k) lanes[k] = larger_magnitude(lanes[k], samples[i + k]);
  }
  float peak = 0.0f;
  for (const float lane : lanes) peak = larger_magnitude(peak, lane);
  for (; i < samples.size(); ++i) peak = larger_magnitude(peak, samples[i]);
  return peak;
}

// Steps 1 to 6 shared by the three callbacks: the mixed, scaled and clipped stereo frames for a
// device buffer of n samples.
void render_scratch(AudioOutState& state, std::size_t n) {
  const std::size_t channels = std::max<std::uint32_t>(state.channels, 1);
  const std::size_t frames = n / channels;
  state.scratch.resize(frames * 2);
  std::span<float> samples(state.scratch);
  mixer_render(state.sound, samples);

  const float gain = state.stats ? clamp_master_volume(state.stats->master_volume.load(std::memory_order_relaxed))
                                 : 1.0f;
  if (samples.size() > 1) {
    if (std::fabs(gain - state.last_gain) < kSameGain) {
      if (std::fabs(gain - 1.0f) >= kSameGain) scale_and_clip(samples, gain);
    } else {
      const float from = state.last_gain;
      const float step = gain - from;
      const float count = static_cast<float>(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        const float factor = from + step * static_cast<float>(i + 1) / count;
        samples[2 * i] = clip_sample(samples[2 * i] * factor);
        samples[2 * i + 1] = clip_sample(samples[2 * i + 1] * factor);
      }
    }
  }
  state.last_gain = gain;
  if (!state.stats) return;
  state.stats->callbacks.fetch_add(1, std::memory_order_relaxed);
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(peak_of_samples(samples));
  std::uint32_t seen = state.stats->peak_bits.load(std::memory_order_relaxed);
  while (bits > seen && !state.stats->peak_bits.compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {
  }
}

template <typename T, typename Convert>
void write_chunks(const AudioOutState& state, std::span<T> out, T silence, Convert convert) {
  const std::size_t channels = std::max<std::uint32_t>(state.channels, 1);
  const std::size_t chunks = std::min(out.size() / channels, state.scratch.size() / 2);
  if (channels == 2) {
    // The common case: the device's frames are the scratch frames.
    std::transform(state.scratch.begin(), state.scratch.begin() + static_cast<std::ptrdiff_t>(chunks * 2), out.begin(),
                   convert);
    return;
  }
  for (std::size_t k = 0; k < chunks; ++k) {
    T* chunk = out.data() + k * channels;
    chunk[0] = convert(state.scratch[2 * k]);
    if (channels >= 2) chunk[1] = convert(state.scratch[2 * k + 1]);
    for (std::size_t c = 2; c < channels; ++c) chunk[c] = silence;
  }
}

std::int16_t sample_to_i16(float sample) {
  const float scaled = sample * 32768.0f;
  if (std::isnan(scaled)) return 0;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

struct CallbackCall {
  AudioOutState* state;
  Uint8* stream;
  int length;
  AudioSampleFormat format;
};

}  // namespace

float AudioOutStats::peak() const { return std::bit_cast<float>(peak_bits.load(std::memory_order_relaxed)); }

float clamp_master_volume(float volume) {
  if (!std::isfinite(volume)) return 0.0f;
  return std::clamp(volume, 0.0f, 16.0f);
}

void Mixer::render(std::span<float> stereo) { std::fill(stereo.begin(), stereo.end(), 0.0f); }

void mixer_render(const SoundHandle& sound, std::span<float> stereo) {
  if (!sound.mixer) {
    std::fill(stereo.begin(), stereo.end(), 0.0f);
    return;
  }
  const std::lock_guard guard(*sound.lock);
  sound.mixer->render(stereo);
}

void fill_output_f32(AudioOutState& state, std::span<float> out) {
  render_scratch(state, out.size());
  write_chunks(state, out, 0.0f, [](float s) { return s; });
}

void fill_output_i16(AudioOutState& state, std::span<std::int16_t> out) {
  render_scratch(state, out.size());
  write_chunks(state, out, std::int16_t{0}, &sample_to_i16);
}

void fill_output_u16(AudioOutState& state, std::span<std::uint16_t> out) {
  render_scratch(state, out.size());
  write_chunks(state, out, std::uint16_t{0x8000}, [](float s) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(sample_to_i16(s)) ^ 0x8000u);
  });
}

std::string_view audio_sample_format_name(AudioSampleFormat format) {
  switch (format) {
    case AudioSampleFormat::F32: return "f32";
    case AudioSampleFormat::I16: return "i16";
    case AudioSampleFormat::U16: return "u16";
  }
  return "f32";
}

ClientResult<AudioSampleFormat> audio_sample_format_for(std::uint16_t sdl_format) {
  switch (sdl_format) {
    case AUDIO_F32SYS: return AudioSampleFormat::F32;
    case AUDIO_S16SYS: return AudioSampleFormat::I16;
    case AUDIO_U16SYS: return AudioSampleFormat::U16;
    default: break;
  }
  const std::string name = SDL_AUDIO_ISFLOAT(sdl_format)    ? "f"
                           : SDL_AUDIO_ISSIGNED(sdl_format) ? "i"
                                                            : "u";
  const char* order = SDL_AUDIO_BITSIZE(sdl_format) > 8 ? (SDL_AUDIO_ISBIGENDIAN(sdl_format) ? "be" : "le") : "";
  return std::unexpected(ClientError(
      fmt::format("unsupported sample format {}{}{}", name, SDL_AUDIO_BITSIZE(sdl_format), order)));
}

struct AudioOutput::Impl {
  SDL_AudioDeviceID device = 0;
  AudioOutState state;
  AudioSampleFormat format = AudioSampleFormat::F32;
  std::string backend;

  ~Impl() {
    if (device != 0) SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

namespace {

// Called from C on the audio thread: a panic ends in silence for the rest of the stream, never
// in an unwind through SDL.
extern "C" void audio_output_callback(void* userdata, Uint8* stream, int length) {
  auto* impl = static_cast<AudioOutput::Impl*>(userdata);
  AudioOutState& state = impl->state;
  if (!state.failed) {
    CallbackCall call{&state, stream, length, impl->format};
    const bool finished = common::run_catching_panic([&call] {
      const auto bytes = static_cast<std::size_t>(std::max(call.length, 0));
      switch (call.format) {
        case AudioSampleFormat::F32:
          fill_output_f32(*call.state, {reinterpret_cast<float*>(call.stream), bytes / sizeof(float)});
          break;
        case AudioSampleFormat::I16:
          fill_output_i16(*call.state, {reinterpret_cast<std::int16_t*>(call.stream), bytes / 2});
          break;
        case AudioSampleFormat::U16:
          fill_output_u16(*call.state, {reinterpret_cast<std::uint16_t*>(call.stream), bytes / 2});
          break;
      }
    });
    if (finished) return;
    state.failed = true;
  }
  if (impl->format == AudioSampleFormat::U16) {
    auto* samples = reinterpret_cast<std::uint16_t*>(stream);
    std::fill(samples, samples + std::max(length, 0) / 2, std::uint16_t{0x8000});
  } else {
    std::memset(stream, 0, static_cast<std::size_t>(std::max(length, 0)));
  }
}

}  // namespace

AudioOutput::AudioOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&&) noexcept = default;
AudioOutput::~AudioOutput() = default;

const SoundHandle& AudioOutput::sound() const { return impl_->state.sound; }
AudioSampleFormat AudioOutput::format() const { return impl_->format; }
std::uint32_t AudioOutput::channels() const { return impl_->state.channels; }
std::string_view AudioOutput::backend() const { return impl_->backend; }

ClientResult<AudioOutput> open_audio_stream(float master_volume, std::shared_ptr<Mixer> mixer) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return std::unexpected(ClientError(fmt::format("audio platform unavailable: {}", SDL_GetError())));
  }
  auto impl = std::make_unique<AudioOutput::Impl>();
  const char* driver = SDL_GetCurrentAudioDriver();
  impl->backend = driver != nullptr ? driver : "sdl";
  SDL_AudioSpec wanted{};
  wanted.freq = 48000;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 2;
  wanted.samples = 512;
  wanted.callback = &audio_output_callback;
  wanted.userdata = impl.get();
  SDL_AudioSpec obtained{};
  // The device's own rate, format and channel count, whatever they are.
  impl->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (impl->device == 0) return std::unexpected(ClientError(fmt::format("no output stream: {}", SDL_GetError())));
  auto format = audio_sample_format_for(obtained.format);
  if (!format) return std::unexpected(format.error());
  impl->format = *format;

  auto stats = std::make_shared<AudioOutStats>();
  const float volume = clamp_master_volume(master_volume);
  stats->master_volume.store(volume, std::memory_order_relaxed);
  const auto rate = static_cast<std::uint32_t>(std::max(obtained.freq, 0));
  impl->state.sound = SoundHandle{mixer ? std::move(mixer) : std::make_shared<Mixer>(), std::make_shared<std::mutex>(),
                                  rate, stats};
  impl->state.stats = stats;
  impl->state.channels = std::max<std::uint32_t>(obtained.channels, 1);
  impl->state.last_gain = volume;
  common::log::info(kAudioLog, "stream open: {} Hz, {} ch, {}, master volume {}", rate, obtained.channels,
                    audio_sample_format_name(impl->format), volume);
  SDL_PauseAudioDevice(impl->device, 0);
  return AudioOutput(std::move(impl));
}

std::optional<AudioOutput> open_audio_output(float master_volume) {
  auto output = open_audio_stream(master_volume);
  if (!output) {
    common::log::warn(kAudioLog, "audio output unavailable, the run is silent: {}", output.error().message());
    crash_report::set_report_audio("silent", std::nullopt);
    return std::nullopt;
  }
  crash_report::set_report_audio(std::string(output->backend()), output->sound().sample_rate);
  return std::move(*output);
}

}  // namespace tamarack::client
