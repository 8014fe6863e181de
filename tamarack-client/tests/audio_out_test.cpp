#include "tamarack/client/audio_out.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

#include "captured_log.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client {
namespace {

using namespace std::chrono_literals;

// Renders the given stereo frames, repeated.
class FixedMixer : public Mixer {
 public:
  explicit FixedMixer(std::vector<float> frames) : frames_(std::move(frames)) {}
  void render(std::span<float> stereo) override {
    for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = frames_[i % frames_.size()];
  }

 private:
  std::vector<float> frames_;
};

AudioOutState fill_state_of(std::vector<float> frames, std::uint32_t channels, float volume, float last_gain) {
  AudioOutState state;
  state.stats = std::make_shared<AudioOutStats>();
  state.stats->master_volume = volume;
  state.sound = SoundHandle{std::make_shared<FixedMixer>(std::move(frames)), std::make_shared<std::mutex>(), 48000,
                            state.stats};
  state.channels = channels;
  state.last_gain = last_gain;
  return state;
}

TEST(AudioFill, ChannelsGetLeftRightAndSilence) {
  const std::vector<float> frames = {0.25f, -0.5f, 0.75f, -1.0f};
  struct Case {
    std::uint32_t channels;
    std::vector<float> f32;
    std::vector<std::int16_t> i16;
    std::vector<std::uint16_t> u16;
  };
  const Case cases[] = {
      {1, {0.25f, 0.75f}, {8192, 24576}, {0xA000, 0xE000}},
      {2, {0.25f, -0.5f, 0.75f, -1.0f}, {8192, -16384, 24576, -32768}, {0xA000, 0x4000, 0xE000, 0x0000}},
      {3, {0.25f, -0.5f, 0.0f, 0.75f, -1.0f, 0.0f}, {8192, -16384, 0, 24576, -32768, 0},
       {0xA000, 0x4000, 0x8000, 0xE000, 0x0000, 0x8000}},
  };
  for (const Case& c : cases) {
    auto state = fill_state_of(frames, c.channels, 1.0f, 1.0f);
    std::vector<float> f32(c.f32.size(), 9.0f);
    fill_output_f32(state, f32);
    EXPECT_EQ(f32, c.f32) << c.channels;
    std::vector<std::int16_t> i16(c.i16.size(), 9);
    fill_output_i16(state, i16);
    EXPECT_EQ(i16, c.i16) << c.channels;
    std::vector<std::uint16_t> u16(c.u16.size(), 9);
    fill_output_u16(state, u16);
    EXPECT_EQ(u16, c.u16) << c.channels;
    EXPECT_EQ(state.stats->callbacks.load(), 3u);
  }
}

TEST(AudioFill, IntegerSamplesClampAndTruncateTowardZero) {
  auto state = fill_state_of({1.0f, -1.0f, 0.00002f, -0.00002f, 0.999f, std::nanf(""), -0.5f, 0.0f}, 2, 1.0f, 1.0f);
  std::vector<std::int16_t> out(8);
  fill_output_i16(state, out);
  EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32768, 0, 0, 32735, 0, -16384, 0}));
}

TEST(AudioFill, GainPassesClipsOrRamps) {
  struct Case {
    float last_gain;
    float volume;
    std::vector<float> frames;
    std::vector<float> out;
    float last_after;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      // An unchanged gain of 1 leaves the mixer's samples as they are, unclipped.
      {1.0f, 1.0f, {1.5f, -2.0f}, {1.5f, -2.0f, 1.5f, -2.0f, 1.5f, -2.0f, 1.5f, -2.0f}, 1.0f},
      {0.5f, 0.5f, {1.5f, -4.0f}, {0.75f, -1.0f, 0.75f, -1.0f, 0.75f, -1.0f, 0.75f, -1.0f}, 0.5f},
      // From 0 to 1: a quarter more each frame, the last frame at exactly 1.
      {0.0f, 1.0f, {0.8f, -0.4f}, {0.2f, -0.1f, 0.4f, -0.2f, 0.6f, -0.3f, 0.8f, -0.4f}, 1.0f},
      {1.0f, 3.0f, {0.4f, 0.4f}, {0.6f, 0.6f, 0.8f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f}, 3.0f},
      {1.0f, 40.0f, {0.01f, 0.01f}, {0.0475f, 0.0475f, 0.085f, 0.085f, 0.1225f, 0.1225f, 0.16f, 0.16f}, 16.0f},
      {0.0f, nan, {0.8f, 0.8f}, std::vector<float>(8, 0.0f), 0.0f},
      {0.0f, inf, {0.8f, 0.8f}, std::vector<float>(8, 0.0f), 0.0f},
  };
  for (const Case& c : cases) {
    auto state = fill_state_of(c.frames, 2, c.volume, c.last_gain);
    std::vector<float> out(8);
    fill_output_f32(state, out);
    ASSERT_EQ(out.size(), c.out.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f) << c.volume << " at " << i;
    EXPECT_EQ(state.last_gain, c.last_after);
  }
  // The ramp's last frame gets the new gain exactly; the next buffer keeps it.
  auto state = fill_state_of({0.3f, 0.3f}, 2, 1.0f, 0.0f);
  std::vector<float> out(6);
  fill_output_f32(state, out);
  EXPECT_EQ(out[4], 0.3f);
  fill_output_f32(state, out);
  EXPECT_EQ(out, std::vector<float>(6, 0.3f));
}

TEST(AudioFill, APartialFrameStaysAsGivenAndThePeakIgnoresNan) {
  auto state = fill_state_of({0.5f, -0.75f, std::nanf(""), 0.25f}, 2, 1.0f, 1.0f);
  std::vector<float> out(5, 7.0f);
  fill_output_f32(state, out);
  EXPECT_EQ(out[4], 7.0f);
  EXPECT_EQ(state.scratch.size(), 4u);
  EXPECT_EQ(state.stats->peak(), 0.75f);
  std::vector<std::uint16_t> odd(7, 1);
  state.channels = 3;
  fill_output_u16(state, odd);
  EXPECT_EQ(odd[6], 1);
  // A smaller peak later leaves the larger one.
  state.sound.mixer = std::make_shared<FixedMixer>(std::vector<float>{0.1f, 0.1f});
  fill_output_f32(state, out);
  EXPECT_EQ(state.stats->peak(), 0.75f);
  state.stats->reset_peak();
  fill_output_f32(state, out);
  EXPECT_EQ(state.stats->peak(), 0.1f);
}

TEST(AudioFill, FormatsOtherThanTheThreeFail) {
  EXPECT_EQ(audio_sample_format_for(AUDIO_F32SYS).value(), AudioSampleFormat::F32);
  EXPECT_EQ(audio_sample_format_for(AUDIO_S16SYS).value(), AudioSampleFormat::I16);
  EXPECT_EQ(audio_sample_format_for(AUDIO_U16SYS).value(), AudioSampleFormat::U16);
  EXPECT_EQ(audio_sample_format_for(AUDIO_S32SYS).error().message(), "unsupported sample format i32le");
  EXPECT_EQ(audio_sample_format_for(AUDIO_U8).error().message(), "unsupported sample format u8");
  EXPECT_EQ(audio_sample_format_for(AUDIO_S16MSB).error().message(), "unsupported sample format i16be");
}

TEST(AudioStream, TheDummyDeviceOpensAndCallsBack) {
  test_log::capture_log();
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto output = open_audio_stream(0.5f);
  ASSERT_TRUE(output.has_value()) << output.error().message();
  EXPECT_EQ(output->backend(), "dummy");
  EXPECT_EQ(test_log::log_count("INFO tamarack_client::audio_out: stream open: " +
                               std::to_string(output->sound().sample_rate) + " Hz, 2 ch, f32, master volume 0.5"),
            1u);
  const auto& stats = *output->sound().stats;
  EXPECT_EQ(stats.master_volume.load(), 0.5f);
  for (int i = 0; i < 200 && stats.callbacks.load() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(stats.callbacks.load(), 2u);
  EXPECT_EQ(stats.peak(), 0.0f);
  // Moving keeps the stream running through the same state.
  AudioOutput moved = std::move(*output);
  EXPECT_EQ(moved.format(), AudioSampleFormat::F32);
}

TEST(AudioStream, AVolumeChangeRampsInTheWrittenSamples) {
  tamarack::testing::TempDir dir;
  const auto file = dir / "out.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "1", 1);
  // The stream asks for 512-frame buffers, which the disk device keeps.
  constexpr std::uint32_t frames_per_buffer = 512;
  {
    auto output = open_audio_stream(0.0f, std::make_shared<FixedMixer>(std::vector<float>{0.5f, -0.5f}));
    ASSERT_TRUE(output.has_value()) << output.error().message();
    ASSERT_EQ(output->format(), AudioSampleFormat::F32);
    ASSERT_EQ(output->channels(), 2u);
    auto& stats = *output->sound().stats;
    for (int i = 0; i < 200 && stats.callbacks.load() < 3; ++i) std::this_thread::sleep_for(5ms);
    stats.master_volume = 1.0f;
    const std::uint64_t at_change = stats.callbacks.load();
    for (int i = 0; i < 200 && stats.callbacks.load() < at_change + 3; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_GE(stats.callbacks.load(), at_change + 3);
  }
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::ifstream in(file, std::ios::binary);
  std::vector<float> samples;
  for (float s; in.read(reinterpret_cast<char*>(&s), sizeof s);) samples.push_back(s);
  const auto first = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
  ASSERT_NE(first, samples.end());
  const std::size_t start = static_cast<std::size_t>(first - samples.begin());
  ASSERT_EQ(start % (2 * frames_per_buffer), 0u) << "the ramp starts with a buffer";
  ASSERT_GE(samples.size(), start + 4 * frames_per_buffer);
  for (std::uint32_t i = 0; i < frames_per_buffer; ++i) {
    const float factor = static_cast<float>(i + 1) / static_cast<float>(frames_per_buffer);
    ASSERT_NEAR(samples[start + 2 * i], 0.5f * factor, 1e-6f) << i;
    ASSERT_NEAR(samples[start + 2 * i + 1], -0.5f * factor, 1e-6f) << i;
  }
  EXPECT_EQ(samples[start + 2 * frames_per_buffer - 2], 0.5f);
  EXPECT_EQ(samples[start + 2 * frames_per_buffer], 0.5f);
  EXPECT_EQ(samples[start + 2 * frames_per_buffer + 1], -0.5f);
}

}  // namespace
}  // namespace tamarack::client
