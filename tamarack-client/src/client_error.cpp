#include "tamarack/client/client_error.hpp"

#include <fmt/format.h>

#include "tamarack/common/backtrace.hpp"

namespace tamarack::client {

ClientError ClientError::with_backtrace(std::string message) {
  ClientError error(std::move(message));
  error.backtrace_ = common::capture_backtrace(1);
  return error;
}

ClientError ClientError::context(std::string message) const {
  ClientError outer(std::move(message));
  outer.causes_.reserve(causes_.size() + 1);
  outer.causes_.push_back(message_);
  outer.causes_.insert(outer.causes_.end(), causes_.begin(), causes_.end());
  outer.backtrace_ = backtrace_;
  return outer;
}

std::string ClientError::chain_text() const {
  std::string out = message_;
  for (const std::string& cause : causes_) {
    out += ": ";
    out += cause;
  }
  return out;
}

std::string ClientError::report_text() const {
  std::string out = message_;
  if (causes_.empty()) return out;
  out += "\n\nCaused by:";
  for (std::size_t i = 0; i < causes_.size(); ++i) {
    out += causes_.size() == 1 ? fmt::format("\n    {}", causes_[i]) : fmt::format("\n    {}: {}", i, causes_[i]);
  }
  return out;
}

}  // namespace tamarack::client
