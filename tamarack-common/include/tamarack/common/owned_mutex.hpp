#pragma once
// A mutex that knows which thread holds it, so that a try-lock by that same thread answers
// "busy" instead of deadlocking or misbehaving. Crash reports try the locks of the state they
// copy: a panic raised while its own thread holds one of them must still get its report.

#include <atomic>
#include <mutex>
#include <thread>

namespace tamarack::common {

class OwnedMutex {
 public:
  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }

  // False when another thread holds the lock, and when this thread does.
  bool try_lock() {
    if (held_by_this_thread()) return false;
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }

  void unlock() {
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
  }

  // Only the holder stores its own id, so a thread reads its id here exactly when it holds it.
  bool held_by_this_thread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace tamarack::common
