#pragma once
// The one way the programs start their own threads: each gets a name that panics report, and a
// panic ends its work quietly (the panic hook has reported it) instead of ending the process.

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace tamarack::common {

// Starts `body` on a new thread named `name` (the system's own thread name keeps its first 15
// bytes). None when the system cannot start a thread. The caller joins or detaches the thread.
std::optional<std::thread> start_named_thread(std::string name, std::function<void()> body);

}  // namespace tamarack::common
