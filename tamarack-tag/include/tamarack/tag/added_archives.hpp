#pragma once
// The archives a game's tag set adds to the game's own tags folder (plugins, downloads, other
// added archives), opened on their own for the map preparation that needs only them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/file_access.hpp"
#include "tamarack/tag/archive.hpp"

namespace tamarack::tag {

// Opens, in the order given, every archive path that does not lie under `tags_folder` (compared
// component by component, so "tags2/x" is not under "tags"). A path that is missing or is not an
// archive is left out without a message.
std::vector<TagArchive> open_archives_outside_tags(std::span<const std::string> archive_paths,
                                                   std::string_view tags_folder, const FileAccess& access);

}  // namespace tamarack::tag
