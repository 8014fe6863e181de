#pragma once
// The client's sound output: one stream on the default output device whose data callback fills
// each device buffer from the mixer at the master volume (a ramp over the buffer when the volume
// changed), clips, keeps a peak meter and a callback count, and converts to the device's sample
// format and channel count. The callbacks run on the audio platform's thread.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/client/client_error.hpp"

namespace tamarack::client {

// Shared between the stream's callback, its opener and the diagnostics.
struct AudioOutStats {
  std::atomic<std::uint64_t> callbacks{0};
  // The f32 bits of the largest absolute sample since the last reset (non-negative floats order
  // as their bits do).
  std::atomic<std::uint32_t> peak_bits{0};
  // Read once per callback; set clamped to 0..16 when the stream opens.
  std::atomic<float> master_volume{1.0f};

  float peak() const;
  void reset_peak() { peak_bits.store(0, std::memory_order_relaxed); }
};

// 0..16; NaN and infinities count as 0.
float clamp_master_volume(float volume);

// What the output renders from: interleaved stereo f32 frames. The game's sounds come through the
// sound code's mixer; this one renders silence until it takes the stream over.
class Mixer {
 public:
  virtual ~Mixer() = default;
  virtual void render(std::span<float> stereo);
};

// The sound handle the shell keeps while an output is open.
struct SoundHandle {
  std::shared_ptr<Mixer> mixer;
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::uint32_t sample_rate = 0;
  std::shared_ptr<AudioOutStats> stats;
};

// Locks the mixer and mixes the next block of frames into the buffer.
void mixer_render(const SoundHandle& sound, std::span<float> stereo);

// Owned by the stream's callback.
struct AudioOutState {
  std::vector<float> scratch;  // grown only when a larger buffer comes
  SoundHandle sound;
  std::shared_ptr<AudioOutStats> stats;
  std::uint32_t channels = 2;
  float last_gain = 1.0f;
  // Set when the callback panicked: silence from then on.
  bool failed = false;
};

// The three data callbacks, by the device's sample format.
void fill_output_f32(AudioOutState& state, std::span<float> out);
void fill_output_i16(AudioOutState& state, std::span<std::int16_t> out);
void fill_output_u16(AudioOutState& state, std::span<std::uint16_t> out);

enum class AudioSampleFormat : std::uint8_t { F32, I16, U16 };
// "f32", "i16", "u16".
std::string_view audio_sample_format_name(AudioSampleFormat format);
// The callback for an SDL sample format (the native-order float, signed and unsigned 16-bit ones);
// any other is "unsupported sample format {name}".
ClientResult<AudioSampleFormat> audio_sample_format_for(std::uint16_t sdl_format);

// An open output stream: closing it (on destruction) stops the callbacks.
class AudioOutput {
 public:
  AudioOutput(AudioOutput&&) noexcept;
  AudioOutput& operator=(AudioOutput&&) noexcept;
  ~AudioOutput();

  const SoundHandle& sound() const;
  AudioSampleFormat format() const;
  std::uint32_t channels() const;
  std::string_view backend() const;

  struct Impl;

 private:
  friend ClientResult<AudioOutput> open_audio_stream(float master_volume, std::shared_ptr<Mixer> mixer);
  explicit AudioOutput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Opens the default output device in its own configuration, logs "stream open: {} Hz, {} ch, {},
// master volume {}" and starts the callbacks. Errors: the platform's, or an unsupported format.
ClientResult<AudioOutput> open_audio_stream(float master_volume, std::shared_ptr<Mixer> mixer = {});
// The run's output at the volume the settings give, or none (silent) with the reason logged.
std::optional<AudioOutput> open_audio_output(float master_volume);

}  // namespace tamarack::client
