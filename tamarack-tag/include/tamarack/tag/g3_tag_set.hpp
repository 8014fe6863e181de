#pragma once
// The third game's tag set: up to four base .tag archives in tags/, the patch and the plugins in
// plugins/, and loose tags under local/, stacked into one merged archive in which a later file
// overrides an earlier one. Plugins are chosen by names that come from films and network games:
// those names are only matched against the folder's listing, never joined into a path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/tag/archive.hpp"

namespace tamarack::tag {

// One plugin file of plugins/.
struct G3PluginInfo {
  std::string path;
  std::string file_name;
  // The file name without its extension.
  std::string stem;
  std::vector<EntryTag> entry_tags;  // file order: the maps the plugin offers
  ArchiveHeader header;
};

struct G3ArchivePaths {
  std::vector<std::string> archives;  // stacking order, lowest precedence first
  std::vector<std::string> missing;   // requested plugin names not found, in request order
};

// A file that opens and whose archive header carries the game code "gld2" or "dng2".
bool is_g3_tag_archive(std::string_view path);

// The base archives of tags/ in their fixed order, then the patch.
std::vector<std::string> list_g3_archives(std::string_view data_folder);
// plugins/ffPatch.tag, else the first of the names equal to it ignoring case.
std::optional<std::string> find_g3_patch_archive(std::string_view data_folder);
// The type-1 .tag archives of plugins/ without the patch (and without the editor's own plugin
// unless asked for), sorted by file name ignoring case.
std::vector<G3PluginInfo> list_g3_plugins(std::string_view data_folder, bool include_editor_plugin);
// The header and entry tags of one archive; InvalidMagic expecting "dng2 or gld2" for a file of
// another game.
CommonResult<G3PluginInfo> read_g3_plugin_info(const std::string& path);

// The entry tags of the archives, newest archive first, one per map id (the newest wins).
std::vector<EntryTag> g3_entry_tags(const std::vector<std::string>& archive_paths);
// The title's first 63 bytes up to the first zero byte, as Mac OS Roman.
std::string entry_tag_title(const EntryTag& entry);

// The base list followed by the plugins requested, matched by file name and then by stem, both
// ignoring case.
G3ArchivePaths g3_archive_paths(std::string_view data_folder, const std::vector<std::string>& plugin_names);

// The files merged into the first, the loose tags last when asked for and not empty. Errors:
// "no Gald III .tag archives found in {}", and those of the archives and the loose tags.
CommonResult<TagArchive> open_g3_tag_set(std::string_view data_folder, const std::vector<std::string>& archive_paths,
                                         bool include_local);
// "Gald III plugin(s) not found: {}" when a requested plugin is missing.
CommonResult<TagArchive> open_g3_tag_set_with_plugins(std::string_view data_folder,
                                                      const std::vector<std::string>& plugin_names, bool include_local);
// The base archives and the patch only.
CommonResult<TagArchive> open_g3_base_tag_set(std::string_view data_folder);

// local/, else Local/.
std::optional<std::string> find_g3_local_folder(std::string_view data_folder);
// An in-memory archive named "local" of the loose tags that parse; the others are reported on
// the standard error stream.
CommonResult<TagArchive> open_g3_local_archive(std::string_view data_folder);
// One loose tag file: "loose tag too short: {} bytes", "loose tag '{}': expected signature
// 'gld2', got '{}'", "loose tag '{}': negative data size {}", "loose tag '{}': invalid data
// offset {}", "loose tag '{}': data {}..+{} outside a {}-byte file".
CommonResult<LooseTag> parse_g3_loose_tag(std::span<const std::uint8_t> bytes);

}  // namespace tamarack::tag
