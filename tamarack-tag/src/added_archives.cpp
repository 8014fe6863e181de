#include "tamarack/tag/added_archives.hpp"

#include "tamarack/common/path_components.hpp"

namespace tamarack::tag {

std::vector<TagArchive> open_archives_outside_tags(std::span<const std::string> archive_paths,
                                                   std::string_view tags_folder, const FileAccess& access) {
  std::vector<TagArchive> archives;
  for (const std::string& path : archive_paths) {
    if (common::path_starts_with(path, tags_folder)) continue;
    if (auto archive = monolith_archive_open(access, path)) archives.push_back(std::move(*archive));
  }
  return archives;
}

}  // namespace tamarack::tag
