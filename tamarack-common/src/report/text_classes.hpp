#pragma once
// Byte classes and small scanning helpers of the redaction rules. Every test is on one ASCII byte;
// bytes of 0x80 and above belong to no class.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamarack::common::report {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
inline bool is_word(char c) { return is_alnum(c) || c == '_'; }

inline bool is_path_boundary(char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '\'': case ')': case ',': case '/':
    case ':': case ';': case '>': case '\\': case ']': case '`': case '}':
      return true;
    default:
      return false;
  }
}

inline bool is_segment_delimiter(char c) { return is_path_boundary(c) || c == '\f'; }

// No '/', ':', '>', '\' or '`': URLs and host:port values stay whole.
inline bool is_value_delimiter(char c) {
  switch (c) {
    case '\t': case '\n': case '\f': case '\r': case ' ': case '"': case '\'': case ')': case ',':
    case ';': case ']': case '}':
      return true;
    default:
      return false;
  }
}

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Byte-wise equality; folded treats ASCII letters of either case as equal and nothing else.
inline bool bytes_equal(std::string_view a, std::string_view b, bool folded) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded ? ascii_lower(a[i]) != ascii_lower(b[i]) : a[i] != b[i]) return false;
  }
  return true;
}

// Copies the character that starts at i (one UTF-8 sequence by its lead byte) and moves past it,
// so that matches are tried only at character boundaries.
inline void copy_char(std::string_view text, std::size_t& i, std::string& out) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    out.push_back(text[i++]);
    return;
  }
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  std::size_t end = i + 1;
  while (end < text.size() && end < i + length && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  out.append(text.substr(i, end - i));
  i = end;
}

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

inline std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace tamarack::common::report
