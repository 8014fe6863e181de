#pragma once
// Paths compared as a list of components rather than as text, so that "a//b", "a/./b" and
// "a/b/" name the same place and sort together.

#include <optional>
#include <string_view>

namespace tamarack::common {

// The last component when it is a name; nothing for "", "/", "." or a path ending in "..".
std::optional<std::string_view> path_file_name(std::string_view path) noexcept;

// Component by component: the root first, then ".", then "..", then names in byte order; a path
// that is a prefix of another comes first. Returns <0, 0 or >0.
int path_compare(std::string_view a, std::string_view b) noexcept;

// Yes when the components of `base` lead those of `path`: "tags/a" lies under "tags/" and
// "tags//", but not under "tags2", "./tags" or "/tags". The empty base leads every path.
bool path_starts_with(std::string_view path, std::string_view base) noexcept;

inline bool path_less(std::string_view a, std::string_view b) noexcept { return path_compare(a, b) < 0; }
inline bool path_equal(std::string_view a, std::string_view b) noexcept { return path_compare(a, b) == 0; }

}  // namespace tamarack::common
