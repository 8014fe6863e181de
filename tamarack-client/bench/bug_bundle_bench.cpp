// Target: a 1080p bug bundle costs at most 0.5 s on one core (its screenshot encoded within the
// size budget, the report written beside it).

#include <benchmark/benchmark.h>

#include <vector>

#include "tamarack/client/crash_report/bug_bundle.hpp"
#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

// A frame like a game's: smooth shading with fine detail over it.
std::vector<std::uint8_t> game_like_frame(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  std::uint32_t state = 7;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const std::uint32_t grain = state >> 29;
      std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 200 / width + grain);
      p[1] = static_cast<std::uint8_t>(y * 180 / height + grain);
      p[2] = static_cast<std::uint8_t>((x + y) % 64 + grain);
      p[3] = 255;
    }
  }
  return pixels;
}

void BM_BugBundle1080p(benchmark::State& state) {
  const tamarack::testing::TempDir dir;
  const auto env = tamarack::testing::fake_env({{"XDG_CONFIG_HOME", dir.path().string()}});
  const FramePixels pixels = game_like_frame(1920, 1080);
  for (auto _ : state) {
    auto report = write_bug_bundle(1920, 1080, pixels, std::nullopt, env);
    if (!report) state.SkipWithError(report.error().message().c_str());
  }
}
BENCHMARK(BM_BugBundle1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamarack::client::crash_report
