// Targets:
// - `tamarack` with the base game's data, from its start to the first presented frame of its menus:
//   at most 1 s under Xvfb on lavapipe (needs a display; the frame is presented right after the
//   frame-rate cap's line, which the benchmark waits for).
// - One loop turn of the base game's application in its menus with no map (the turn and one routed
//   cursor move): at most 40 us, with no allocation ("allocs" counts them per turn).
// - recording_stream_collect: linear in the commands, with no allocation per command.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../tests/client_process.hpp"
#include "bench_event_loop.hpp"
#include "tamarack/client/app/base_game_app.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Every allocation of the benchmark process is counted; the replacement pairs new with malloc and
// delete with free, which the compiler cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tamarack::client::app {
namespace {

void BM_BaseGameMenusTurnNoMap(benchmark::State& state) {
  platform::EventLoop* loop = platform::bench_event_loop();
  if (loop == nullptr) {
    state.SkipWithError("no event loop");
    return;
  }
  ShellApp shell;
  auto app = new_base_game_app();
  if (!enter_main_menu(*app, shell)) {
    state.SkipWithError("the menus were not entered");
    return;
  }
  const platform::WindowEvent cursor{.kind = platform::WindowEvent::Kind::CursorMoved, .x = 10, .y = 20};
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    app->about_to_wait(shell, *loop);
    app->window_event(shell, *loop, cursor);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BaseGameMenusTurnNoMap);

void BM_RecordingStreamCollect(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<sim::DecodedCommand> commands;
  for (std::size_t i = 0; i < count; ++i) {
    commands.push_back(sim::undecoded_command(static_cast<std::uint32_t>(i), 1, 7, std::vector<std::uint8_t>(24, 3)));
  }
  NetRecordingStream stream;
  stream.buffer.reserve(kStreamBlockPayloadMax);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    stream.next_command = 0;
    stream.buffer.clear();
    stream.buffered_commands = 0;
    stream.recording_stream_enabled = 1;
    stream.recording_stream_pending = 1;
    const std::uint64_t before = g_allocations.load();
    auto chunks = recording_stream_collect(stream, commands, commands.size());
    allocations += g_allocations.load() - before;
    benchmark::DoNotOptimize(chunks);
  }
  state.SetComplexityN(state.range(0));
  state.counters["allocs per command"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(count), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RecordingStreamCollect)->RangeMultiplier(8)->Range(64, 32768)->Complexity(benchmark::oN);

void BM_StartToFirstMenuFrame(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  tamarack::testing::TempDir home;
  const auto archive = home.write_text("Gald II/tags/small install", "x");
  const auto conf = home.write_text("empty.toml", "");
  std::vector<std::string> env{"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                               "DISPLAY=" + std::string(display), "TAMARACK_LAUNCHED_BY_LAUNCHER=1",
                               "SDL_AUDIODRIVER=dummy", "TAMARACK_LOG=off"};
  if (const char* authority = std::getenv("XAUTHORITY")) env.push_back("XAUTHORITY=" + std::string(authority));
  for (auto _ : state) {
    test_process::ClientProcess process({"--archive", archive.string(), "--conf", conf.string()}, env,
                                        TAMARACK_CLIENT_PROGRAM);
    if (!process.wait_for_err("fps cap: ", std::chrono::seconds(30))) {
      state.SkipWithError("the menus' window did not come up");
      break;
    }
    state.PauseTiming();
    process.signal(SIGTERM);
    (void)process.finish();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToFirstMenuFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace tamarack::client::app
