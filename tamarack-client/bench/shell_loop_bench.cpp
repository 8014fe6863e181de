// Target: one turn of the window shell's loop with the empty application (the shell's callbacks,
// the heartbeat, the exit-signal check and an empty event drain) costs at most 1 % of a 240 fps
// frame (40 us), beside a bare SDL event drain. SDL's dummy video driver;
// the process has one event loop, which runs once: the loop benchmark runs once.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <SDL.h>

#include "bench_event_loop.hpp"
#include "tamarack/client/app/shell.hpp"

namespace tamarack::client::app {
namespace {

class TurnCounter final : public GameApp {
 public:
  explicit TurnCounter(benchmark::State& state) : state_(state) {}
  void about_to_wait(ShellApp& shell, platform::EventLoop& loop) override {
    loop.set_control_flow(platform::ControlFlow::Poll);
    if (!state_.KeepRunning()) request_exit(shell, loop);
  }

 private:
  benchmark::State& state_;
};

void BM_ShellLoopTurnEmptyApplication(benchmark::State& state) {
  platform::EventLoop* loop = platform::bench_event_loop();
  if (loop == nullptr) {
    state.SkipWithError("no event loop");
    return;
  }
  auto shell = std::make_unique<ShellApp>();
  shell->application = std::make_unique<TurnCounter>(state);
  auto ran = run_window_app(*loop, std::move(shell));
  if (!ran) state.SkipWithError(ran.error().c_str());
}
BENCHMARK(BM_ShellLoopTurnEmptyApplication)->Iterations(200000);

void BM_BareEventDrain(benchmark::State& state) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Event event;
  for (auto _ : state) {
    while (SDL_PollEvent(&event) == 1) benchmark::DoNotOptimize(event);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}
BENCHMARK(BM_BareEventDrain);

}  // namespace
}  // namespace tamarack::client::app
