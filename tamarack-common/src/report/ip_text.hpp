#pragma once
// Strict text forms of IP addresses, as redaction recognises them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamarack::common::report {

// Four decimal parts 0..255, at most three digits each, no leading zero except a lone 0.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text);

// RFC 4291 section 2.2 text: up to eight groups of 1-4 hex digits, one "::" at most, an optional
// dotted IPv4 tail; no zone index, no brackets.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text);

bool is_ipv6_loopback(const std::array<std::uint16_t, 8>& groups);

}  // namespace tamarack::common::report
