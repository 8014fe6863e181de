#pragma once
// Small UTF-8 helpers that need no Unicode library.

#include <optional>
#include <string>
#include <string_view>

namespace tamarack::common {

bool is_valid_utf8(std::string_view bytes) noexcept;

// The text with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);

// Appends a code point's UTF-8 encoding.
void append_utf8(std::string& out, char32_t code_point);

// Decodes one code point from the front of `text`, advancing it; nothing when the front is not a
// valid sequence (then one byte is consumed).
std::optional<char32_t> next_code_point(std::string_view& text) noexcept;

}  // namespace tamarack::common
