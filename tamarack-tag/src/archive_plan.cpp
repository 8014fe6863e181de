#include "tamarack/tag/archive_plan.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "tamarack/common/file_access.hpp"
#include "tamarack/common/path_components.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/tag/downloads_dir.hpp"
#include "tamarack/tag/name_order.hpp"
#include "tamarack/tag/set_paths.hpp"

namespace tamarack::tag {
namespace {

using namespace archive_type;

constexpr std::array<std::string_view, 5> kInstalls = {"international small install", "international large install",
                                                       "large install", "medium install", "small install"};
constexpr std::array<std::string_view, 5> kPatchNames = {"Patch 1.2", "Patch 1.3", "Patch 1.4", "Patch 1.5",
                                                         "Patch 1.8 Interface"};
constexpr std::string_view kInterfacePatch = "Patch 1.8 Interface";
constexpr std::string_view kDefaultMetaserver = "orlesk metaserver";
// An archive whose checksum is all ones is left out of the add-on and metaserver lists.
constexpr std::uint32_t kExcludedChecksum = 0xFFFFFFFF;

bool has_game_code(const ArchiveHeader& header) {
  return header.game_code == kGameCodeGld2 || header.game_code == kGameCodeDng2;
}

void sort_by_path(std::vector<PluginCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const PluginCandidate& a, const PluginCandidate& b) { return common::path_less(a.path, b.path); });
}

std::vector<PluginCandidate> plugins_folder_candidates(std::string_view data_folder) {
  return list_plugin_archives(common::file_access(), common::path_join(data_folder, "plugins"),
                              [](const PluginCandidate&) { return true; });
}

// Unfinished downloads carry the extension "part".
bool is_unfinished_download(std::string_view file_name) { return file_extension(file_name) == "part"; }

// Listed with the operating system: the folder lies outside the data folder the provider serves.
std::vector<PluginCandidate> downloads_candidates() {
  std::vector<PluginCandidate> out;
  const auto folder = downloads_dir();
  if (!folder) return out;
  std::error_code error;
  for (std::filesystem::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    // The name's own bytes: a name that is not UTF-8 must still lead back to its file, and
    // mac_file_name decodes such a name from those bytes.
    const std::string file_name = it->path().filename().string();
    if (is_unfinished_download(file_name)) continue;
    std::string path = common::path_join(*folder, file_name);
    auto name = mac_file_name(path);
    if (!name) continue;
    auto header = read_tag_archive_header_file(path);
    if (!header || !has_game_code(*header) || header->archive_type != kPlugin) continue;
    out.push_back({std::move(path), std::move(*name), *header});
  }
  sort_by_path(out);
  return out;
}

// The first candidate of the type whose name matches.
template <typename Match>
const PluginCandidate* first_of_type(const std::vector<PluginCandidate>& candidates, std::uint16_t type, Match match) {
  const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const PluginCandidate& c) {
    return c.header.archive_type == type && match(c.name);
  });
  return it != candidates.end() ? &*it : nullptr;
}

const PluginCandidate* first_named_ci(const std::vector<PluginCandidate>& candidates, std::uint16_t type,
                                      std::string_view name) {
  return first_of_type(candidates, type, [&](std::string_view n) { return ascii_equal_ignore_case(n, name); });
}

const PluginCandidate* first_named_exactly(const std::vector<PluginCandidate>& candidates, std::uint16_t type,
                                           std::string_view name) {
  return first_of_type(candidates, type, [&](std::string_view n) { return n == name; });
}

ArchivePlan build_archive_plan(std::string_view data_folder, const std::vector<PluginCandidate>& candidates,
                               const std::vector<std::string>& plugins, const std::optional<std::string>& interface_plugin,
                               std::string_view metaserver) {
  ArchivePlan plan;
  auto& paths = plan.archive_paths;
  const std::string tags = common::path_join(data_folder, "tags");
  for (const std::string_view install : kInstalls) {
    if (auto path = existing_file_in(tags, install)) paths.push_back(std::move(*path));
  }
  // Patches load by their number; a patch is only reported missing by its name below.
  for (std::uint16_t number = 2; number <= 5; ++number) {
    for (const PluginCandidate& c : candidates) {
      if (c.header.archive_type == kPatch && c.header.version == number) paths.push_back(c.path);
    }
  }
  const PluginCandidate* meta = first_named_exactly(candidates, kMetaserverPlugin, metaserver);
  if (meta == nullptr) meta = first_named_ci(candidates, kMetaserverPlugin, metaserver);
  if (meta != nullptr) paths.push_back(meta->path);
  if (const PluginCandidate* patch = first_named_exactly(candidates, kPatch, kInterfacePatch)) paths.push_back(patch->path);
  if (interface_plugin) {
    if (const PluginCandidate* found = first_named_ci(candidates, kInterfacePlugin, *interface_plugin)) {
      paths.push_back(found->path);
    } else {
      plan.missing_plugins.push_back(*interface_plugin);
    }
  }
  for (const std::string& wanted : plugins) {
    if (const PluginCandidate* found = first_named_ci(candidates, kPlugin, wanted)) {
      paths.push_back(found->path);
    } else {
      plan.missing_plugins.push_back(wanted);
    }
  }
  for (const std::string_view patch : kPatchNames) {
    if (first_named_exactly(candidates, kPatch, patch) == nullptr) plan.missing_patches.emplace_back(patch);
  }
  return plan;
}

}  // namespace

std::vector<PluginCandidate> list_plugin_archives(const common::FileAccess& provider, std::string_view folder,
                                                  const std::function<bool(const PluginCandidate&)>& filter) {
  std::vector<PluginCandidate> out;
  for (std::string& path : provider.read_dir(folder)) {
    if (!provider.is_file(path)) continue;
    auto name = mac_file_name(path);
    if (!name) continue;
    auto stream = provider.open(path);
    if (!stream) continue;
    auto header = read_tag_archive_header(**stream);
    if (!header || !has_game_code(*header)) continue;
    PluginCandidate candidate{std::move(path), std::move(*name), *header};
    if (filter && !filter(candidate)) continue;
    out.push_back(std::move(candidate));
  }
  sort_by_path(out);
  return out;
}

std::string metaserver_plugin_name(std::string_view data_folder) {
  auto stream = common::file_access().open(common::path_join(data_folder, "preferences/metaserver plugin"));
  if (!stream) return std::string(kDefaultMetaserver);
  auto bytes = (*stream)->read_to_end();
  if (!bytes) return std::string(kDefaultMetaserver);
  const auto nul = std::find(bytes->begin(), bytes->end(), std::uint8_t{0});
  std::string name = common::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                                         static_cast<std::size_t>(nul - bytes->begin())));
  return name.empty() ? std::string(kDefaultMetaserver) : name;
}

std::string metaserver_plugin_name(std::string_view data_folder, const std::optional<std::string>& override_name) {
  if (override_name) {
    const std::string_view trimmed = common::trim_unicode_white_space(*override_name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return metaserver_plugin_name(data_folder);
}

std::vector<PluginCandidate> gald2_plugin_candidates(std::string_view data_folder) {
  std::vector<PluginCandidate> out = plugins_folder_candidates(data_folder);
  std::vector<PluginCandidate> downloads = downloads_candidates();
  out.insert(out.end(), std::make_move_iterator(downloads.begin()), std::make_move_iterator(downloads.end()));
  return out;
}

std::vector<std::string> download_plugin_paths() {
  std::vector<std::string> out;
  for (PluginCandidate& c : downloads_candidates()) out.push_back(std::move(c.path));
  return out;
}

ArchivePlan gald2_archive_plan(std::string_view data_folder, const std::vector<std::string>& plugins,
                               const std::optional<std::string>& metaserver_override) {
  return build_archive_plan(data_folder, gald2_plugin_candidates(data_folder), plugins, std::nullopt,
                            metaserver_plugin_name(data_folder, metaserver_override));
}

ArchivePlan gald2_interface_archive_plan(std::string_view data_folder, const std::optional<std::string>& interface_plugin,
                                         const std::optional<std::string>& metaserver_override) {
  return build_archive_plan(data_folder, gald2_plugin_candidates(data_folder), {}, interface_plugin,
                            metaserver_plugin_name(data_folder, metaserver_override));
}

ArchivePlan gald2_tag_set_open(std::string_view data_folder, const std::vector<std::string>& plugins,
                               const std::optional<std::string>& interface_plugin,
                               const std::optional<std::string>& metaserver_override) {
  ArchivePlan plan = build_archive_plan(data_folder, gald2_plugin_candidates(data_folder), plugins, interface_plugin,
                                        metaserver_plugin_name(data_folder, metaserver_override));
  install_archives_first(plan.archive_paths, data_folder);
  return plan;
}

std::vector<std::string> gald2_plugins_list(std::string_view data_folder) {
  std::vector<std::string> names;
  for (PluginCandidate& c : plugins_folder_candidates(data_folder)) {
    if (c.header.archive_type == kMetaserverPlugin && c.header.checksum != kExcludedChecksum) {
      names.push_back(std::move(c.name));
    }
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return name_less_ci_then_exact(a, b); });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return ascii_equal_ignore_case(a, b); }),
              names.end());
  return names;
}

std::vector<std::string> gald2_addon_paths(std::string_view data_folder) {
  std::vector<PluginCandidate> addons = plugins_folder_candidates(data_folder);
  std::erase_if(addons, [](const PluginCandidate& c) {
    return c.header.archive_type != kAddon || c.header.checksum == kExcludedChecksum;
  });
  std::stable_sort(addons.begin(), addons.end(), [](const PluginCandidate& a, const PluginCandidate& b) {
    return versioned_named_path_less({static_cast<std::int16_t>(a.header.version), a.name, a.path},
                                     {static_cast<std::int16_t>(b.header.version), b.name, b.path});
  });
  std::vector<std::string> out;
  for (PluginCandidate& c : addons) out.push_back(std::move(c.path));
  return out;
}

}  // namespace tamarack::tag
