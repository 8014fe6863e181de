#pragma once
// Name matching and the orders in which candidate files are sorted. Case folding maps only
// A-Z to a-z; texts compare bytewise, a prefix before the longer text.

#include <cstdint>
#include <string_view>

namespace tamarack::tag {

constexpr char ascii_fold(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Same length and the same bytes after folding.
bool ascii_equal_ignore_case(std::string_view a, std::string_view b) noexcept;
// <0, 0 or >0 comparing the folded bytes.
int ascii_compare_ignore_case(std::string_view a, std::string_view b) noexcept;

bool name_less_ci(std::string_view a, std::string_view b) noexcept;
// Folded, then the exact bytes.
bool name_less_ci_then_exact(std::string_view a, std::string_view b) noexcept;
// The paths' file names folded; a path without a file name first.
bool path_file_name_less_ci(std::string_view a, std::string_view b) noexcept;

struct NamedPathKey {
  std::string_view name;
  std::string_view path;
};
// Names folded, then exact, then the paths component by component.
bool named_path_less(const NamedPathKey& a, const NamedPathKey& b) noexcept;

struct VersionedNamedPathKey {
  std::int16_t version;
  std::string_view name;
  std::string_view path;
};
// The smaller version first, then as named_path_less.
bool versioned_named_path_less(const VersionedNamedPathKey& a, const VersionedNamedPathKey& b) noexcept;

}  // namespace tamarack::tag
