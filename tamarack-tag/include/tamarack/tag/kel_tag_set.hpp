#pragma once
// The first game's tag set: the .gor archives of tags/ (TAGS.GOR, ARTSOUND.GOR, PRIVATE.GOR and
// any the user drops there), one chosen plugin and the loose tags under tags/Local, stacked into
// one merged archive in which a later file overrides an earlier one; the checksums that identify
// a player's data to other players and films; and the plugins listed by checksum. Folder and
// base archive names are found ignoring ASCII case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/tag/archive.hpp"

namespace tamarack::tag {

// One plugin archive of tags/plugins.
struct KelPlugin {
  std::string path;
  std::string name;  // for display
  std::uint64_t tag_count = 0;
  std::uint32_t checksum = 0;

  friend bool operator==(const KelPlugin&, const KelPlugin&) = default;
};

struct KelChecksums {
  std::uint32_t foundation = 0;  // ARTSOUND.GOR's checksum XOR TAGS.GOR's
  std::uint32_t private_checksum = 0;

  friend bool operator==(const KelChecksums&, const KelChecksums&) = default;
};

// parent/name when it is a folder, else the first sub-folder (by path) whose name equals `name`
// ignoring ASCII case.
std::optional<std::string> find_child_folder_nocase(std::string_view parent, std::string_view name);

// The .gor archives of tags/ that hold their tags' data, sorted by file name ignoring case, then
// the extra archive when there is at least one.
std::vector<std::string> kel_gor_paths(std::string_view data_folder, const std::optional<std::string>& extra_archive);

CommonResult<TagArchive> kel_tag_set_open(std::string_view data_folder);
// The archives merged into the first, the extra archive after them and the loose tags last.
// "no .gor in {}" when tags/ holds no usable archive.
CommonResult<TagArchive> kel_tag_set_open_with(std::string_view data_folder,
                                               const std::optional<std::string>& extra_archive);

// An in-memory archive named "tags/Local" of the loose tags under `folder` that parse; the
// others are reported on the standard error stream.
CommonResult<TagArchive> open_kel_local_archive(std::string_view folder);
// One loose tag file: the row header's errors, or "loose tag '{}': data {}..{} outside a {}-byte
// file".
CommonResult<KelLooseTag> parse_kel_loose_tag(std::span<const std::uint8_t> bytes);

// The checksum in the head of tags_folder/name (the name matched ignoring case): "missing {} in
// {}", "invalid .gor header in {}".
CommonResult<std::uint32_t> kel_gor_checksum(std::string_view tags_folder, std::string_view name);
// "missing tags directory in {}" when the data folder has no tags/.
CommonResult<KelChecksums> kel_foundation_checksums(std::string_view data_folder);
CommonResult<std::uint32_t> kel_private_checksum(std::string_view data_folder);

// The well-formed plugin archives of tags/plugins, sorted by name ignoring case.
std::vector<KelPlugin> list_kel_plugins(std::string_view data_folder);
// The first listed plugin with the checksum.
std::optional<KelPlugin> kel_plugin_find_by_checksum(std::string_view data_folder, std::uint32_t checksum);

}  // namespace tamarack::tag
