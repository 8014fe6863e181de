#pragma once
// The process-wide folder of downloaded plugins: unset at start, set by the network code when
// downloads are allowed, read by every plugin scan. Guarded by a reader-writer lock held only
// while the value is replaced or copied.

#include <optional>
#include <string>

namespace tamarack::tag {

void set_downloads_dir(std::optional<std::string> folder);
std::optional<std::string> downloads_dir();

}  // namespace tamarack::tag
