#pragma once
// Small helpers the decoder tests share.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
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

inline void set_i16(std::vector<std::uint8_t>& bytes, std::size_t at, std::int16_t v) {
  common::store_be<std::int16_t>(bytes.data() + at, v);
}
inline void set_i32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t v) {
  common::store_be<std::int32_t>(bytes.data() + at, v);
}
inline void set_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  common::store_be<std::uint32_t>(bytes.data() + at, v);
}

// `length` bytes in which every 16-bit field holds its own offset, so that a value read from the
// wrong place shows.
inline std::vector<std::uint8_t> numbered_bytes(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t at = 0; at + 1 < length; at += 2) {
    common::store_be<std::uint16_t>(bytes.data() + at, static_cast<std::uint16_t>(at));
  }
  return bytes;
}

// One damaged field of a tag, for tables of damage cases.
struct FieldDamage {
  const char* what;
  std::size_t at;
  std::int32_t value;
  bool is16 = false;

  std::vector<std::uint8_t> applied_to(std::vector<std::uint8_t> bytes) const {
    if (is16) {
      set_i16(bytes, at, static_cast<std::int16_t>(value));
    } else {
      set_i32(bytes, at, value);
    }
    return bytes;
  }
};

}  // namespace tamarack::tag
