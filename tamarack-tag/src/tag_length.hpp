#pragma once
// The length checks the small fixed-layout decoders make before they read a field, with their
// messages.

#include <optional>
#include <string_view>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

// "{what} too short: expected >= {minimum} bytes, got {length}" below `minimum` bytes.
inline std::optional<common::CommonError> below_minimum(common::Bytes bytes, std::size_t minimum, std::string_view what) {
  if (bytes.size() >= minimum) return std::nullopt;
  return common::CommonError::tag_parse(
      fmt::format("{} too short: expected >= {} bytes, got {}", what, minimum, bytes.size()));
}

// "{what} '{id}' too short: {length} bytes" below `minimum` bytes.
inline std::optional<common::CommonError> below_minimum(common::Bytes bytes, std::size_t minimum, std::string_view what,
                                                        common::TagId tag_id) {
  if (bytes.size() >= minimum) return std::nullopt;
  return common::CommonError::tag_parse(
      fmt::format("{} '{}' too short: {} bytes", what, common::fourcc_display(tag_id), bytes.size()));
}

// "{what} unexpected size: {length} (expected {expected})" for any other length: only whole
// records are read.
inline std::optional<common::CommonError> not_exactly(common::Bytes bytes, std::size_t expected, std::string_view what) {
  if (bytes.size() == expected) return std::nullopt;
  return common::CommonError::tag_parse(fmt::format("{} unexpected size: {} (expected {})", what, bytes.size(), expected));
}

}  // namespace tamarack::tag
