#pragma once
// The canonical form of a path that may not exist yet, for comparing where a file would go
// before it is written.

#include <filesystem>

namespace tamarack::common {

// A relative path is taken from the working folder. The path is cleaned lexically ("." dropped,
// ".." removing the component before it, nothing above the root); then the longest existing
// ancestor is made canonical (links resolved) and the missing components are appended to it in
// their order. Never fails: with no existing ancestor the cleaned path is the answer.
std::filesystem::path lenient_canonical_path(const std::filesystem::path& path);

}  // namespace tamarack::common
