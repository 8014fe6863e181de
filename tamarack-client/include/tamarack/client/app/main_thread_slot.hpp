#pragma once
// A holder for a value that only the thread that stored it may touch (the base game keeps its
// dialog host in one). Any other thread that reaches a holding slot stops the program through the
// panic hook, so a crash report is written. An empty slot has no owner and may be used and moved
// anywhere.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace tamarack::client::app {

// The calling thread's identifier: unique for the process's life, never 0 (0 is "no owner").
std::uint64_t current_slot_thread_id() noexcept;

// Panics with "MainThreadSlot accessed from non-owning thread" and both identifiers.
[[noreturn]] void main_thread_slot_violation(std::uint64_t owner, std::uint64_t caller);

template <typename T>
class MainThreadSlot {
 public:
  MainThreadSlot() = default;
  MainThreadSlot(MainThreadSlot&& other) {
    other.check();
    adopt(other);
  }
  MainThreadSlot& operator=(MainThreadSlot&& other) {
    if (this != &other) {
      other.check();
      set(std::nullopt);
      adopt(other);
    }
    return *this;
  }
  MainThreadSlot(const MainThreadSlot&) = delete;
  MainThreadSlot& operator=(const MainThreadSlot&) = delete;
  ~MainThreadSlot() {
    check();
    value_.reset();
  }

  // Releases the value held before and stores the new one, owned by the calling thread.
  void set(T value) { set(std::make_unique<T>(std::move(value))); }
  // The same with a value taken out before (none clears the owner); no allocation.
  void set(std::unique_ptr<T> value) {
    check();
    value_.reset();
    value_ = std::move(value);
    owner_.store(value_ ? current_slot_thread_id() : 0, std::memory_order_relaxed);
  }
  // Releases the value held before and clears the owner.
  void set(std::nullopt_t) { set(std::unique_ptr<T>()); }

  // The held value, or null.
  T* get() {
    check();
    return value_.get();
  }

  // Moves the value out, leaving the slot empty with no owner.
  std::unique_ptr<T> take() {
    check();
    owner_.store(0, std::memory_order_relaxed);
    return std::move(value_);
  }

  // For tests and reports: the owner's identifier, 0 when none.
  std::uint64_t owner() const noexcept { return owner_.load(std::memory_order_relaxed); }

 private:
  // Takes over the other slot's value and owner, leaving it empty.
  void adopt(MainThreadSlot& other) {
    value_ = std::move(other.value_);
    owner_.store(other.owner_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  }

  void check() const {
    const std::uint64_t owner = owner_.load(std::memory_order_relaxed);
    if (owner == 0) return;
    const std::uint64_t caller = current_slot_thread_id();
    if (owner != caller) main_thread_slot_violation(owner, caller);
  }

  std::unique_ptr<T> value_;
  std::atomic<std::uint64_t> owner_{0};
};

}  // namespace tamarack::client::app
