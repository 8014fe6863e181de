#include "tamarack/tag/name_order.hpp"

#include <algorithm>

#include "tamarack/common/path_components.hpp"

namespace tamarack::tag {

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_fold(x) == ascii_fold(y);
         });
}

int ascii_compare_ignore_case(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(ascii_fold(a[i]));
    const auto y = static_cast<unsigned char>(ascii_fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool name_less_ci(std::string_view a, std::string_view b) noexcept { return ascii_compare_ignore_case(a, b) < 0; }

bool name_less_ci_then_exact(std::string_view a, std::string_view b) noexcept {
  const int folded = ascii_compare_ignore_case(a, b);
  return folded != 0 ? folded < 0 : a < b;
}

bool path_file_name_less_ci(std::string_view a, std::string_view b) noexcept {
  const auto x = common::path_file_name(a);
  const auto y = common::path_file_name(b);
  if (!x || !y) return !x && y;
  return ascii_compare_ignore_case(*x, *y) < 0;
}

bool named_path_less(const NamedPathKey& a, const NamedPathKey& b) noexcept {
  if (const int folded = ascii_compare_ignore_case(a.name, b.name); folded != 0) return folded < 0;
  if (const int exact = a.name.compare(b.name); exact != 0) return exact < 0;
  return common::path_less(a.path, b.path);
}

bool versioned_named_path_less(const VersionedNamedPathKey& a, const VersionedNamedPathKey& b) noexcept {
  if (a.version != b.version) return a.version < b.version;
  return named_path_less({a.name, a.path}, {b.name, b.path});
}

}  // namespace tamarack::tag
