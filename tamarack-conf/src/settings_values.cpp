#include "tamarack/conf/settings_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "tamarack/common/unicode_space.hpp"

namespace tamarack::conf {

ConfResult<ColorTriple> parse_color_triple(TomlItem value, std::string_view key, std::string_view example) {
  const auto refused = [&] {
    return std::unexpected(
        ConfError::value(fmt::format("`{}` must be three numbers from 0 to 1, as {}", key, example)));
  };
  if (!value.is_array() || value.size() != 3) return refused();
  ColorTriple color{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto number = value.element(i).as_number();
    if (!number || !(*number >= 0.0 && *number <= 1.0)) return refused();
    color[i] = static_cast<float>(*number);
  }
  return color;
}

std::size_t line_of_offset(std::string_view text, std::size_t offset) noexcept {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  return 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
}

namespace {

constexpr std::int64_t kMinScale = 25;
constexpr std::int64_t kMaxScale = 200;

// from_chars reads a leading "-" but not a "+"; one "+" is allowed, never followed by a sign.
std::string_view without_plus_sign(std::string_view text) noexcept {
  if (!text.starts_with('+')) return text;
  text.remove_prefix(1);
  if (text.starts_with('+') || text.starts_with('-')) return {};
  return text;
}

// A decimal floating-point number written alone: an optional sign, digits with an optional
// fraction and exponent, or inf, infinity and nan. Lower-case input.
std::optional<double> parse_decimal_float(std::string_view text) noexcept {
  const std::string_view digits = without_plus_sign(text);
  if (digits.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // from_chars also reads "nan(chars)"; such text is no number here.
  if (digits.find('(') != std::string_view::npos) return std::nullopt;
  return value;
}

// An optional sign and the digits 0..9 only, within the signed 64-bit range.
std::optional<std::int64_t> parse_decimal_integer(std::string_view text) noexcept {
  const std::string_view digits = without_plus_sign(text);
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::uint16_t rounded_scale(double value) noexcept {
  const double clamped = std::clamp(std::round(value), static_cast<double>(kMinScale), static_cast<double>(kMaxScale));
  return static_cast<std::uint16_t>(clamped);
}

}  // namespace

std::optional<std::uint16_t> resolution_scale_from_number(double value) noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  if (value >= 0.25 && value <= 2.0) return rounded_scale(value * 100.0);
  if (value >= 25.0 && value <= 200.0) return rounded_scale(value);
  return std::nullopt;
}

std::optional<std::uint16_t> resolution_scale_from_integer(std::int64_t value) noexcept {
  if (value < kMinScale || value > kMaxScale) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> parse_resolution_scale(std::string_view text) noexcept {
  std::string lowered(common::trim_unicode_white_space(text));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view value = lowered;
  if (value == "native") return 100;
  if (value.ends_with('%')) {
    const auto percent = parse_decimal_float(common::trim_unicode_white_space(value.substr(0, value.size() - 1)));
    if (!percent || !std::isfinite(*percent) || *percent < 25.0 || *percent > 200.0) return std::nullopt;
    return rounded_scale(*percent);
  }
  if (const auto integer = parse_decimal_integer(value)) return resolution_scale_from_integer(*integer);
  const auto number = parse_decimal_float(value);
  if (!number) return std::nullopt;
  return resolution_scale_from_number(*number);
}

}  // namespace tamarack::conf
