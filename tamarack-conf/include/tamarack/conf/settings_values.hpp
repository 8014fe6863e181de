#pragma once
// Small readers of settings values that several tables share.

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {

// Red, green and blue, each from 0 to 1.
using ColorTriple = std::array<float, 3>;

// A colour value: an array of exactly three numbers (integers or floats), each from 0 to 1.
// Otherwise "`{key}` must be three numbers from 0 to 1, as {example}".
std::expected<ColorTriple, std::string> parse_color_triple(TomlItem value, std::string_view key,
                                                           std::string_view example);

}  // namespace tamarack::conf
