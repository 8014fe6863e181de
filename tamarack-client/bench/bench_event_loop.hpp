#pragma once
// The benchmark process's one event loop over SDL's dummy video driver, shared by the benchmarks
// that need one (a process can make only one); null when it cannot be made.

#include <cstdlib>
#include <optional>

#include "tamarack/client/platform/event_loop.hpp"

namespace tamarack::client::platform {

inline EventLoop* bench_event_loop() {
  static std::optional<EventLoop> loop = [] {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto created = EventLoop::create();
    return created ? std::optional<EventLoop>(std::move(*created)) : std::nullopt;
  }();
  return loop ? &*loop : nullptr;
}

}  // namespace tamarack::client::platform
