#pragma once
// A value made once on first need and shared, unchanged, by every holder: the lazily made
// pipelines of a pipeline family.

#include <mutex>
#include <optional>

namespace tamarack::render {

template <typename T>
class WriteOnceSlot {
 public:
  const T* get() const {
    std::lock_guard lock(mutex_);
    return value_ ? &*value_ : nullptr;
  }
  template <typename Make>
  const T& get_or_fill(Make&& make) {
    std::lock_guard lock(mutex_);
    if (!value_) value_.emplace(make());
    return *value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace tamarack::render
