#pragma once
// Replacing a file so that readers see either the whole old or the whole new content.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "tamarack/common/io_error.hpp"

namespace tamarack::common {

// Creates the parent folders, writes ".<name>.<pid>.<n>.tmp" beside the target exclusively
// (never opening an existing file), flushes it to storage and renames it over the target. Every
// failure leaves the target untouched and removes the temporary.
std::expected<void, IoError> write_file_atomically(const std::filesystem::path& path,
                                                   std::vector<std::uint8_t> bytes);

// Replaces `path` through a temporary of a fixed name beside it: a stale temporary left by an
// earlier crash is removed, the temporary is created exclusively (a link in its place is never
// followed), given the target's permissions, written, flushed to storage and renamed over the
// target. Every failure leaves the
// target untouched and removes the temporary. The folders are not created here.
std::expected<void, IoError> replace_file_through(const std::filesystem::path& path,
                                                  const std::filesystem::path& temporary,
                                                  std::string_view bytes);

}  // namespace tamarack::common
