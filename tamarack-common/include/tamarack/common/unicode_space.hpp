#pragma once
// Unicode white space (the White_Space property), for trimming texts people type.

#include <string_view>

namespace tamarack::common {

bool is_unicode_white_space(char32_t code_point) noexcept;

// The text without white space at either end; invalid UTF-8 is never trimmed.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

}  // namespace tamarack::common
