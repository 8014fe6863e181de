#include "tamarack/tag/g3_tag_set.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tamarack/common/mac_roman.hpp"
#include "tamarack/common/path_components.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/tag/loose_tag_files.hpp"
#include "tamarack/tag/merged_tag_set.hpp"
#include "tamarack/tag/name_order.hpp"
#include "tamarack/tag/set_paths.hpp"

namespace tamarack::tag {
namespace {

// Tried in this order; the later ones take precedence.
constexpr std::array<std::string_view, 4> kBaseArchives = {"small_localized.tag", "large_localized.tag", "large.tag",
                                                           "small.tag"};
constexpr std::string_view kPatchTagFile = "ffPatch.tag";
constexpr std::string_view kPatchStem = "ffPatch";
// The editor's own plugin, offered only to the archive chooser.
constexpr std::string_view kEditorPlugin = "sextant.tag";
constexpr std::uint16_t kPluginArchiveType = 1;
constexpr std::int64_t kLooseHeaderSize = 64;

bool has_monolith_code(const ArchiveHeader& header) {
  return header.game_code == kGameCodeGld2 || header.game_code == kGameCodeDng2;
}

// The file name when it is valid text.
std::optional<std::string_view> text_file_name(std::string_view path) {
  const auto name = common::path_file_name(path);
  if (!name || !common::is_valid_utf8(*name)) return std::nullopt;
  return name;
}

CommonError loose_error(std::string message) { return CommonError::tag_parse(std::move(message)); }

}  // namespace

bool is_g3_tag_archive(std::string_view path) {
  const common::FileAccess& provider = common::file_access();
  if (!provider.is_file(path)) return false;
  auto stream = provider.open(path);
  if (!stream) return false;
  auto header = read_tag_archive_header(**stream);
  return header && has_monolith_code(*header);
}

std::optional<std::string> find_g3_patch_archive(std::string_view data_folder) {
  const std::string plugins = common::path_join(data_folder, "plugins");
  std::string exact = common::path_join(plugins, kPatchTagFile);
  if (is_g3_tag_archive(exact)) return exact;
  std::vector<std::string> found;
  for (std::string& path : common::file_access().read_dir(plugins)) {
    const auto name = text_file_name(path);
    if (name && ascii_equal_ignore_case(*name, kPatchTagFile) && is_g3_tag_archive(path)) found.push_back(std::move(path));
  }
  if (found.empty()) return std::nullopt;
  return *std::min_element(found.begin(), found.end(), common::path_less);
}

std::vector<std::string> list_g3_archives(std::string_view data_folder) {
  const std::string tags = common::path_join(data_folder, "tags");
  std::vector<std::string> out;
  for (const std::string_view name : kBaseArchives) {
    std::string path = common::path_join(tags, name);
    if (is_g3_tag_archive(path)) out.push_back(std::move(path));
  }
  if (auto patch = find_g3_patch_archive(data_folder)) out.push_back(std::move(*patch));
  return out;
}

CommonResult<G3PluginInfo> read_g3_plugin_info(const std::string& path) {
  auto stream = common::file_access().open(path);
  if (!stream) return std::unexpected(stream.error());
  auto header = read_tag_archive_header(**stream);
  if (!header) return std::unexpected(header.error());
  if (!has_monolith_code(*header)) {
    return std::unexpected(CommonError::invalid_magic("dng2 or gld2", common::fourcc_display(header->game_code)));
  }
  auto entry_tags = read_entry_tags(**stream, header->entry_tag_count);
  if (!entry_tags) return std::unexpected(entry_tags.error());
  G3PluginInfo info;
  info.path = path;
  const auto name = common::path_file_name(path);
  info.file_name = common::utf8_lossy(name.value_or(""));
  const auto stem = file_stem(path).value_or("");
  info.stem = common::is_valid_utf8(stem) ? std::string(stem) : info.file_name;
  info.entry_tags = std::move(*entry_tags);
  info.header = *header;
  return info;
}

std::vector<G3PluginInfo> list_g3_plugins(std::string_view data_folder, bool include_editor_plugin) {
  const common::FileAccess& provider = common::file_access();
  std::vector<G3PluginInfo> out;
  for (const std::string& path : provider.read_dir(common::path_join(data_folder, "plugins"))) {
    if (!provider.is_file(path)) continue;
    const auto extension = file_extension(path);
    if (!extension || !common::is_valid_utf8(*extension) || !ascii_equal_ignore_case(*extension, "tag")) continue;
    const auto name = text_file_name(path);
    if (!name || ascii_equal_ignore_case(*name, kPatchTagFile)) continue;
    if (!include_editor_plugin && ascii_equal_ignore_case(*name, kEditorPlugin)) continue;
    auto info = read_g3_plugin_info(path);
    if (!info || info->header.archive_type != kPluginArchiveType) continue;
    out.push_back(std::move(*info));
  }
  std::stable_sort(out.begin(), out.end(), [](const G3PluginInfo& a, const G3PluginInfo& b) {
    return named_path_less({a.file_name, a.path}, {b.file_name, b.path});
  });
  return out;
}

std::vector<EntryTag> g3_entry_tags(const std::vector<std::string>& archive_paths) {
  std::vector<EntryTag> out;
  std::set<TagId> seen;
  for (auto path = archive_paths.rbegin(); path != archive_paths.rend(); ++path) {
    auto info = read_g3_plugin_info(*path);
    if (!info) continue;
    for (EntryTag& entry : info->entry_tags) {
      if (seen.insert(entry.entry_id).second) out.push_back(entry);
    }
  }
  return out;
}

std::string entry_tag_title(const EntryTag& entry) { return common::mac_roman_field(entry.title, 63); }

G3ArchivePaths g3_archive_paths(std::string_view data_folder, const std::vector<std::string>& plugin_names) {
  G3ArchivePaths out{list_g3_archives(data_folder), {}};
  if (plugin_names.empty()) return out;
  const bool has_patch = find_g3_patch_archive(data_folder).has_value();
  const std::vector<G3PluginInfo> plugins = list_g3_plugins(data_folder, true);
  const auto first_where = [&](auto member, std::string_view name) -> const G3PluginInfo* {
    const auto it = std::find_if(plugins.begin(), plugins.end(),
                                 [&](const G3PluginInfo& p) { return ascii_equal_ignore_case(p.*member, name); });
    return it != plugins.end() ? &*it : nullptr;
  };
  for (const std::string& name : plugin_names) {
    // The patch already stands in the base list.
    if (has_patch && (ascii_equal_ignore_case(name, kPatchTagFile) || ascii_equal_ignore_case(name, kPatchStem))) continue;
    const G3PluginInfo* plugin = first_where(&G3PluginInfo::file_name, name);
    if (plugin == nullptr) plugin = first_where(&G3PluginInfo::stem, name);
    if (plugin != nullptr) {
      out.archives.push_back(plugin->path);
    } else {
      out.missing.push_back(name);
    }
  }
  return out;
}

CommonResult<TagArchive> open_g3_tag_set(std::string_view data_folder, const std::vector<std::string>& archive_paths,
                                         bool include_local) {
  if (archive_paths.empty()) {
    return std::unexpected(CommonError::tag_parse(fmt::format("no Gald III .tag archives found in {}", data_folder)));
  }
  return open_merged_tag_set(archive_paths, [&]() -> CommonResult<std::optional<TagArchive>> {
    if (!include_local) return std::nullopt;
    auto local = open_g3_local_archive(data_folder);
    if (!local) return std::unexpected(local.error());
    // An empty loose-tag folder adds nothing to the set.
    if (local->entries().empty()) return std::nullopt;
    return std::move(*local);
  });
}

CommonResult<TagArchive> open_g3_tag_set_with_plugins(std::string_view data_folder,
                                                      const std::vector<std::string>& plugin_names, bool include_local) {
  G3ArchivePaths paths = g3_archive_paths(data_folder, plugin_names);
  if (!paths.missing.empty()) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("Gald III plugin(s) not found: {}", fmt::join(paths.missing, ", "))));
  }
  return open_g3_tag_set(data_folder, paths.archives, include_local);
}

CommonResult<TagArchive> open_g3_base_tag_set(std::string_view data_folder) {
  return open_g3_tag_set_with_plugins(data_folder, {}, false);
}

std::optional<std::string> find_g3_local_folder(std::string_view data_folder) {
  const common::FileAccess& provider = common::file_access();
  for (const std::string_view name : {"local", "Local"}) {
    std::string path = common::path_join(data_folder, name);
    if (provider.exists(path) && !provider.is_file(path)) return path;
  }
  return std::nullopt;
}

CommonResult<TagArchive> open_g3_local_archive(std::string_view data_folder) {
  std::vector<LooseTag> tags;
  if (const auto folder = find_g3_local_folder(data_folder)) {
    tags = read_loose_tags<LooseTag>(*folder, "local directory", parse_g3_loose_tag);
  }
  return loose_archive_build("local", std::move(tags));
}

CommonResult<LooseTag> parse_g3_loose_tag(std::span<const std::uint8_t> bytes) {
  const auto n = static_cast<std::int64_t>(bytes.size());
  if (n < kLooseHeaderSize) return std::unexpected(loose_error(fmt::format("loose tag too short: {} bytes", n)));
  std::size_t cursor = 0;
  auto header = tag_header_parse(bytes, cursor);
  if (!header) return std::unexpected(header.error());
  const std::string name = tag_name_text(header->name);
  if (header->game_code != kGameCodeGld2) {
    return std::unexpected(loose_error(fmt::format("loose tag '{}': expected signature 'gld2', got '{}'", name,
                                                   common::fourcc_display(header->game_code))));
  }
  const std::int64_t size = header->data_size;
  if (size < 0) return std::unexpected(loose_error(fmt::format("loose tag '{}': negative data size {}", name, size)));
  std::int64_t offset = header->data_offset;
  if (offset < kLooseHeaderSize && offset != 0) {
    return std::unexpected(loose_error(fmt::format("loose tag '{}': invalid data offset {}", name, offset)));
  }
  // Offset 0 means the data follows the header: only the range check below judges it.
  if (offset == 0) {
    offset = kLooseHeaderSize;
  } else if (offset + size > n) {
    if (n < size + kLooseHeaderSize) {
      return std::unexpected(
          loose_error(fmt::format("loose tag '{}': data {}..+{} outside a {}-byte file", name, offset, size, n)));
    }
    // Some tools wrote a stale offset; the data then follows the header directly.
    offset = kLooseHeaderSize;
  }
  if (offset + size > n) {
    return std::unexpected(
        loose_error(fmt::format("loose tag '{}': data {}..{} outside a {}-byte file", name, offset, offset + size, n)));
  }
  LooseTag tag;
  tag.header = *header;
  tag.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
  return tag;
}

}  // namespace tamarack::tag
