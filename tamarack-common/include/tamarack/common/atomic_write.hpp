#pragma once
// Replacing a file so that readers see either the whole old or the whole new content.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "tamarack/common/io_error.hpp"

namespace tamarack::common {

// Creates the parent folders, writes ".<name>.<pid>.<n>.tmp" beside the target exclusively
// (never opening an existing file), flushes it to storage and renames it over the target. Every
// failure leaves the target untouched and removes the temporary.
std::expected<void, IoError> write_file_atomically(const std::filesystem::path& path,
                                                   std::vector<std::uint8_t> bytes);

}  // namespace tamarack::common
