#include "tamarack/common/named_thread.hpp"

#include <pthread.h>

#include <system_error>

#include "tamarack/common/panic.hpp"

namespace tamarack::common {

std::optional<std::thread> start_named_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      set_current_thread_name(std::move(name));
      // A panic has been reported by the hook; this thread's work ends there.
      run_catching_panic(body);
    });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace tamarack::common
