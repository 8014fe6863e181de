// Target: filling 512 stereo frames (a changed gain clipped, peak kept, f32 out) costs at most four
// times a memcpy of the same bytes: far below 1 % of the buffer's 10.7 ms period.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tamarack/client/audio_out.hpp"

namespace tamarack::client {
namespace {

constexpr std::size_t kFrames = 512;

// Hands out a block rendered beforehand: what the bench measures is the fill around the mixer.
class BlockMixer : public Mixer {
 public:
  BlockMixer() : block_(kFrames * 2) {
    for (std::size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<float>(i % 97) / 50.0f - 0.9f;
  }
  void render(std::span<float> stereo) override {
    std::copy_n(block_.begin(), std::min(stereo.size(), block_.size()), stereo.begin());
  }

 private:
  std::vector<float> block_;
};

void BM_FillStereoF32(benchmark::State& state) {
  AudioOutState out;
  out.stats = std::make_shared<AudioOutStats>();
  out.stats->master_volume = 0.8f;
  out.last_gain = 0.8f;
  out.sound = SoundHandle{std::make_shared<BlockMixer>(), std::make_shared<std::mutex>(), 48000, out.stats};
  std::vector<float> buffer(kFrames * 2);
  for (auto _ : state) {
    fill_output_f32(out, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_FillStereoF32);

void BM_MemcpyStereoF32(benchmark::State& state) {
  std::vector<float> from(kFrames * 2, 0.25f);
  std::vector<float> to(kFrames * 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size() * sizeof(float));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyStereoF32);

}  // namespace
}  // namespace tamarack::client
