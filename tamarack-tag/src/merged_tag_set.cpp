#include "tamarack/tag/merged_tag_set.hpp"

#include "tamarack/common/invariant.hpp"

namespace tamarack::tag {

CommonResult<TagArchive> open_merged_tag_set(const std::vector<std::string>& paths,
                                             const std::function<CommonResult<std::optional<TagArchive>>()>& local) {
  if (paths.empty()) common::broken_invariant("open_merged_tag_set: no archive to merge into");
  const FileAccess& provider = common::file_access();
  std::vector<TagArchive> others;
  others.reserve(paths.size());
  for (std::size_t i = 1; i < paths.size(); ++i) {
    auto archive = monolith_archive_open(provider, paths[i]);
    if (!archive) return std::unexpected(archive.error());
    others.push_back(std::move(*archive));
  }
  auto loose = local();
  if (!loose) return std::unexpected(loose.error());
  if (*loose) others.push_back(std::move(**loose));
  auto first = monolith_archive_open(provider, paths.front());
  if (!first) return std::unexpected(first.error());
  return archive_overlay(std::move(*first), std::move(others));
}

}  // namespace tamarack::tag
