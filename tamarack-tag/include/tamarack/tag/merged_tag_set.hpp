#pragma once
// The first and third games keep their whole tag set as one merged archive: every archive file
// and the loose tags are attached to the first file, and a later file overrides an earlier one.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/tag/archive.hpp"

namespace tamarack::tag {

// Opens the files after the first (in order), then asks `local` for the loose-tag archive that
// goes last (nothing: none), then opens the first file, and merges them all into it. The first
// failure is returned; `paths` must not be empty.
CommonResult<TagArchive> open_merged_tag_set(const std::vector<std::string>& paths,
                                             const std::function<CommonResult<std::optional<TagArchive>>()>& local);

}  // namespace tamarack::tag
