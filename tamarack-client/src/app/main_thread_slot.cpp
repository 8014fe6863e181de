#include "tamarack/client/app/main_thread_slot.hpp"

#include <fmt/format.h>

#include "tamarack/common/panic.hpp"

namespace tamarack::client::app {

std::uint64_t current_slot_thread_id() noexcept {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

void main_thread_slot_violation(std::uint64_t owner, std::uint64_t caller) {
  common::panic(fmt::format("assertion failed: MainThreadSlot accessed from non-owning thread (owner thread {}, "
                            "calling thread {})",
                            owner, caller));
}

}  // namespace tamarack::client::app
