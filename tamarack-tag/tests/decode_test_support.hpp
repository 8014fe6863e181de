#pragma once
// Small helpers the decoder tests share.

#include <span>
#include <string>
#include <vector>

#include "tamarack/common/error.hpp"

namespace tamarack::tag {

// The display text of a decode result: the error's text, or "ok" when it succeeded, so that a
// test compares kind and message in one expectation.
template <typename T>
std::string error_text(const common::CommonResult<T>& result) {
  return result ? std::string("ok") : result.error().to_string();
}

inline std::string parse_error(const std::string& message) { return "Tag parsing error: " + message; }

template <typename T>
std::vector<T> to_vector(std::span<const T> values) {
  return std::vector<T>(values.begin(), values.end());
}

}  // namespace tamarack::tag
