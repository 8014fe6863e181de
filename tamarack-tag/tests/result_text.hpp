#pragma once
// Test helpers: a decode result as the text a failure shows.

#include <string>
#include <string_view>

#include "tamarack/common/error.hpp"

namespace tamarack::tag {

// The error's display text, or "(decoded)" when there is none.
template <typename T>
std::string result_text(const common::CommonResult<T>& result) {
  return result ? std::string("(decoded)") : result.error().to_string();
}

inline std::string tag_parse_text(std::string_view message) { return "Tag parsing error: " + std::string(message); }

}  // namespace tamarack::tag
