#pragma once
// Four-character codes: tag classes and tag ids, held as their four bytes in file order.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tamarack::common {

class FourCC {
 public:
  constexpr FourCC() noexcept = default;
  constexpr explicit FourCC(std::array<std::uint8_t, 4> bytes) noexcept : bytes_(bytes) {}
  // From a four-letter literal: FourCC("unit").
  consteval FourCC(const char (&text)[5]) noexcept  // NOLINT(google-explicit-constructor)
      : bytes_{static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
               static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])} {}

  // The big-endian reading of the bytes: unit is 0x756E6974.
  static constexpr FourCC from_be(std::uint32_t value) noexcept {
    return FourCC(std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
  }
  // Four bytes read from a file, in file order (at least four must be readable).
  static constexpr FourCC from_bytes(const std::uint8_t* bytes) noexcept {
    return FourCC(std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]});
  }

  constexpr std::uint32_t be() const noexcept {
    return (std::uint32_t{bytes_[0]} << 24) | (std::uint32_t{bytes_[1]} << 16) |
           (std::uint32_t{bytes_[2]} << 8) | std::uint32_t{bytes_[3]};
  }
  constexpr const std::array<std::uint8_t, 4>& bytes() const noexcept { return bytes_; }
  constexpr std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }

  friend constexpr bool operator==(const FourCC&, const FourCC&) = default;
  friend constexpr auto operator<=>(const FourCC&, const FourCC&) = default;

 private:
  std::array<std::uint8_t, 4> bytes_{};
};

// Tag classes and tag ids are both four-character codes.
using TagId = FourCC;

// The bytes as text when they form valid UTF-8 (zero bytes included), else "????".
std::string_view fourcc_str(const FourCC& code) noexcept;
// For people: printable ASCII as itself, every other byte as \xNN (lower-case hex).
std::string fourcc_display(const FourCC& code);
void fourcc_display(const FourCC& code, std::string& sink);
// FourCC('…') around the display form.
std::string fourcc_debug(const FourCC& code);

}  // namespace tamarack::common

template <>
struct std::hash<tamarack::common::FourCC> {
  std::size_t operator()(const tamarack::common::FourCC& code) const noexcept {
    return std::hash<std::uint32_t>{}(code.be());
  }
};
