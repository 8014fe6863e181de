#pragma once
// Small readers of settings values that several tables share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {

// Red, green and blue, each from 0 to 1.
using ColorTriple = std::array<float, 3>;

// A colour value: an array of exactly three numbers (integers or floats), each from 0 to 1.
// Otherwise "`{key}` must be three numbers from 0 to 1, as {example}".
ConfResult<ColorTriple> parse_color_triple(TomlItem value, std::string_view key, std::string_view example);

// The 1-based line holding byte `offset` (clamped to the text): 1 plus the line feeds before it.
// Carriage returns are not counted, so CR LF text counts as LF text.
std::size_t line_of_offset(std::string_view text, std::size_t offset) noexcept;

// The text form of [display] resolution_scale as a percentage 25..200: "native"; "150%" (25 to
// 200, rounded); an integer text taken as a percentage ("2" is refused, never read as 200 %); any
// other number as a factor 0.25..2 or a percentage 25..200. Case and surrounding white space do
// not matter. Nothing when the value is refused.
std::optional<std::uint16_t> parse_resolution_scale(std::string_view text) noexcept;
// A float value: a factor 0.25..2 or a percentage 25..200, checked before rounding (halves away
// from zero).
std::optional<std::uint16_t> resolution_scale_from_number(double value) noexcept;
// An integer value: a percentage 25..200.
std::optional<std::uint16_t> resolution_scale_from_integer(std::int64_t value) noexcept;

}  // namespace tamarack::conf
