#include "ip_text.hpp"

#include <cstddef>

#include "text_classes.hpp"

namespace tamarack::common::report {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the ':'-separated groups of `part` (which may end in a dotted IPv4 tail when
// `tail_allowed`); false when a group is malformed or there are too many.
bool read_groups(std::string_view part, bool tail_allowed, std::array<std::uint16_t, 8>& groups, std::size_t& count) {
  if (part.empty()) return true;
  for (;;) {
    const std::size_t colon = part.find(':');
    const std::string_view group = part.substr(0, colon);
    if (colon == std::string_view::npos && tail_allowed && group.find('.') != std::string_view::npos) {
      const auto v4 = parse_ipv4(group);
      if (!v4 || count + 2 > groups.size()) return false;
      groups[count++] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
      groups[count++] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
      return true;
    }
    if (group.empty() || group.size() > 4 || count >= groups.size()) return false;
    unsigned value = 0;
    for (const char c : group) {
      const int h = hex_value(c);
      if (h < 0) return false;
      value = value * 16 + static_cast<unsigned>(h);
    }
    groups[count++] = static_cast<std::uint16_t>(value);
    if (colon == std::string_view::npos) return true;
    part.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  std::array<std::uint8_t, 4> out{};
  std::size_t i = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && is_digit(text[i]) && i - start < 3) value = value * 10 + static_cast<unsigned>(text[i++] - '0');
    const std::size_t digits = i - start;
    if (digits == 0 || (digits > 1 && text[start] == '0') || value > 255) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text) {
  std::array<std::uint16_t, 8> head{};
  std::array<std::uint16_t, 8> tail{};
  std::size_t head_count = 0;
  std::size_t tail_count = 0;
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!read_groups(text, true, head, head_count) || head_count != 8) return std::nullopt;
    return head;
  }
  const std::string_view after = text.substr(gap + 2);
  if (after.find("::") != std::string_view::npos) return std::nullopt;
  if (!read_groups(text.substr(0, gap), false, head, head_count)) return std::nullopt;
  if (!read_groups(after, true, tail, tail_count)) return std::nullopt;
  // "::" stands for at least one zero group.
  if (head_count + tail_count > 7) return std::nullopt;
  std::array<std::uint16_t, 8> out{};
  for (std::size_t i = 0; i < head_count; ++i) out[i] = head[i];
  for (std::size_t i = 0; i < tail_count; ++i) out[8 - tail_count + i] = tail[i];
  return out;
}

bool is_ipv6_loopback(const std::array<std::uint16_t, 8>& groups) {
  for (std::size_t i = 0; i < 7; ++i) {
    if (groups[i] != 0) return false;
  }
  return groups[7] == 1;
}

}  // namespace tamarack::common::report
