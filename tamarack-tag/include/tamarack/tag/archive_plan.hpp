#pragma once
// Which archives of the base game's data folder make up its tag set, and in which order (later
// archives override earlier ones): install archives in tags/, patches, the metaserver plugin,
// the interface patch and plugin, and the requested plugins from plugins/ or the downloads
// folder. Nothing here fails: what is missing is listed in the plan for the caller to report.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/tag/header.hpp"

namespace tamarack::common {
class FileAccess;
}

namespace tamarack::tag {

// The kinds of base-game archive (the header's archive type).
namespace archive_type {
inline constexpr std::uint16_t kPlugin = 1;
inline constexpr std::uint16_t kPatch = 2;
inline constexpr std::uint16_t kInstall = 3;
inline constexpr std::uint16_t kInterfacePlugin = 5;
inline constexpr std::uint16_t kAddon = 6;
inline constexpr std::uint16_t kMetaserverPlugin = 7;
}  // namespace archive_type

// One archive file found in plugins/ or the downloads folder.
struct PluginCandidate {
  std::string path;  // as the folder listing gives it
  std::string name;  // mac_file_name of the path: what callers choose plugins by
  ArchiveHeader header;
};

struct ArchivePlan {
  std::vector<std::string> archive_paths;  // load order, lowest precedence first
  std::vector<std::string> missing_patches;
  std::vector<std::string> missing_plugins;
};

// The whole plan, with the international install archives present made sure to stand first.
ArchivePlan gald2_tag_set_open(std::string_view data_folder, const std::vector<std::string>& plugins,
                               const std::optional<std::string>& interface_plugin,
                               const std::optional<std::string>& metaserver_override);
// The plan with no interface plugin.
ArchivePlan gald2_archive_plan(std::string_view data_folder, const std::vector<std::string>& plugins,
                               const std::optional<std::string>& metaserver_override = std::nullopt);
// The plan with no requested plugins.
ArchivePlan gald2_interface_archive_plan(std::string_view data_folder, const std::optional<std::string>& interface_plugin,
                                         const std::optional<std::string>& metaserver_override);

// The name in preferences/metaserver plugin, or "orlesk metaserver".
std::string metaserver_plugin_name(std::string_view data_folder);
// The override when it is not empty after trimming white space, else the name above.
std::string metaserver_plugin_name(std::string_view data_folder, const std::optional<std::string>& override_name);

// The base-game archives among the files of the folder that pass the filter, in path order; empty
// when the folder cannot be listed.
std::vector<PluginCandidate> list_plugin_archives(const common::FileAccess& provider, std::string_view folder,
                                                  const std::function<bool(const PluginCandidate&)>& filter);

// The archives of plugins/ (any type), then those of the downloads folder (plugins only), each
// group in path order.
std::vector<PluginCandidate> gald2_plugin_candidates(std::string_view data_folder);
// The paths of the downloads folder's candidates.
std::vector<std::string> download_plugin_paths();
// The names of the metaserver plugins of plugins/, sorted, one of each name ignoring case.
std::vector<std::string> gald2_plugins_list(std::string_view data_folder);
// The add-on packs of plugins/, lowest version first.
std::vector<std::string> gald2_addon_paths(std::string_view data_folder);

}  // namespace tamarack::tag
