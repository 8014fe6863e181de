#pragma once
// A shared, read-only value that is copied the first time a holder writes to it while others
// still share it: cloning a large record is then cheap, and the clone can be read on another
// thread while the original moves on.

#include <memory>
#include <utility>

#include "tamarack/common/invariant.hpp"

namespace tamarack::common {

template <typename T>
class CowPtr {
 public:
  // Empty (no value); `make` or the value constructor give a holder with a value.
  CowPtr() noexcept = default;
  explicit CowPtr(T value) : ptr_(std::make_shared<T>(std::move(value))) {}

  template <typename... Args>
  static CowPtr make(Args&&... args) {
    CowPtr made;
    made.ptr_ = std::make_shared<T>(std::forward<Args>(args)...);
    return made;
  }

  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  const T* get() const noexcept { return ptr_.get(); }
  const T& operator*() const noexcept { return *ptr_; }
  const T* operator->() const noexcept { return ptr_.get(); }

  // The value for writing: copied first when another holder shares it. A holder whose count
  // reads 1 is the only one, and no other thread can gain a reference except through it.
  T& mut() {
    if (!ptr_) broken_invariant("write through an empty shared value");
    if (ptr_.use_count() != 1) ptr_ = std::make_shared<T>(std::as_const(*ptr_));
    return *ptr_;
  }

  std::shared_ptr<const T> share() const noexcept { return ptr_; }
  bool shares_with(const CowPtr& other) const noexcept { return ptr_ == other.ptr_; }

 private:
  // Never written through while shared; readers only get const access.
  std::shared_ptr<T> ptr_;
};

}  // namespace tamarack::common
