#include "tamarack/common/canonical_path.hpp"

#include <system_error>
#include <vector>

namespace tamarack::common {
namespace {

std::filesystem::path lexically_cleaned(const std::filesystem::path& path) {
  std::filesystem::path prefix = path.root_name();
  if (path.has_root_directory()) prefix /= std::filesystem::path(std::string(1, std::filesystem::path::preferred_separator));
  std::vector<std::filesystem::path> names;
  for (const std::filesystem::path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(part);
  }
  std::filesystem::path cleaned = prefix;
  for (const std::filesystem::path& name : names) cleaned /= name;
  return cleaned;
}

}  // namespace

std::filesystem::path lenient_canonical_path(const std::filesystem::path& path) {
  std::filesystem::path absolute = path;
  // A relative path names a place under the working folder; compared as it is, a relative path
  // whose folders do not exist yet would never seem to lie inside an absolute one.
  if (path.is_relative()) {
    std::error_code ec;
    const std::filesystem::path working = std::filesystem::current_path(ec);
    if (!ec) absolute = working / path;
  }
  const std::filesystem::path cleaned = lexically_cleaned(absolute);

  std::vector<std::filesystem::path> missing;
  std::filesystem::path existing = cleaned;
  for (;;) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(existing, ec);
    if (!ec) {
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) canonical /= *it;
      return canonical;
    }
    const std::filesystem::path name = existing.filename();
    if (name.empty() || !existing.has_relative_path()) return cleaned;
    missing.push_back(name);
    existing = existing.parent_path();
  }
}

}  // namespace tamarack::common
