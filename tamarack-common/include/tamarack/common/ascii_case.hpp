#pragma once
// Letter case of ASCII text: names and words that users may type in any case. Bytes outside
// A-Z are left as they are, so UTF-8 text passes through unchanged.

#include <string>
#include <string_view>

namespace tamarack::common {

std::string ascii_lowercase(std::string_view text);
bool ascii_equal_ignore_case(std::string_view a, std::string_view b) noexcept;

}  // namespace tamarack::common
