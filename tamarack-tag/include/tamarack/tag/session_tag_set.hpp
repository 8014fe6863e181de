#pragma once
// What the base game offers before a session starts: the base archives, the levels of the
// install archives, and every installed plugin (type 1) that the user has not hidden, with its
// levels, its checksum and the plugin it needs. A level is one entry tag of an archive joined
// with a few values of the map it names. Nothing here fails: what cannot be opened or used is
// left out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/tag/tag_set.hpp"

namespace tamarack::tag {

// `word_548` (the map's word at byte 548) is named by its offset: nothing gives it a meaning.
struct PluginLevel {
  std::vector<std::uint8_t> name;   // the entry tag's name up to its first zero byte, raw
  std::vector<std::uint8_t> title;  // the title up to its first zero byte, at most 63 bytes, raw
  std::uint32_t flags = 0;          // the map header's flag word at 76
  TagId mesh_id;
  std::uint32_t word_548 = 0;
  std::int16_t number = 0;  // parsed from the name

  friend bool operator==(const PluginLevel&, const PluginLevel&) = default;
};

struct SessionPlugin {
  ArchiveRef archive;
  std::string name;                      // mac_file_name of the file
  std::vector<std::size_t> dependencies;  // indices into the set's plugins; none or one
  std::vector<PluginLevel> levels;
  std::uint32_t checksum = 0;
};

struct SessionTagSet {
  std::vector<ArchiveRef> base_archives;  // load order
  std::vector<PluginLevel> base_levels;
  std::vector<SessionPlugin> plugins;  // file-name order
};

// Fixes for known data. A correction applies to each level that matches all of its conditions
// that are set; texts compare as exact bytes.
struct LevelCorrection {
  std::optional<std::int16_t> number;
  std::optional<TagId> mesh_id;
  std::optional<std::string> title;
  std::uint32_t add_flags = 0;
  std::optional<std::string> new_title;
  std::optional<std::int16_t> new_number;
};

struct PluginLevelCorrection {
  std::string plugin;  // the plugin's name, exact bytes
  LevelCorrection correction;
};

// A level pack that names no dependency although it needs a tagset plugin.
struct LevelPackDependency {
  std::string level_pack;
  std::string tagset_plugin;
};

struct SessionCorrections {
  std::vector<LevelCorrection> base_levels;
  std::vector<PluginLevelCorrection> plugin_levels;
  std::vector<LevelPackDependency> level_packs;
};

// The corrections the engine knows of.
const SessionCorrections& builtin_session_corrections();

// `hidden_plugins` are names the user hid (file names, plugin names or the names inside the
// archives, any letter case).
SessionTagSet gald2_session_tag_set(std::string_view data_folder,
                                    const std::optional<std::string>& metaserver_override = std::nullopt,
                                    const std::vector<std::string>& hidden_plugins = {},
                                    const SessionCorrections& corrections = builtin_session_corrections());

// The names of a plugin's dependencies and then its own; empty for an index out of range.
std::vector<std::string> session_plugin_names(const SessionTagSet& set, std::size_t plugin_index);

// The levels of the archive's entry tags, each reading the first 1024 bytes of its map from this
// archive alone; one unusable map fails the list.
CommonResult<std::vector<PluginLevel>> archive_levels(const TagArchive& archive);

// The bytes before the first zero byte.
std::vector<std::uint8_t> nul_terminated_bytes(std::span<const std::uint8_t> field);

// Leading blanks, an optional sign and decimal digits (saturating), kept to 16 bits.
std::int16_t level_number_from_name(std::span<const std::uint8_t> name) noexcept;

// Some hidden name, trimmed of white space and not empty, equals one of the plugin's names
// ignoring ASCII case.
bool is_hidden_plugin(const std::vector<std::string>& hidden_plugins, std::string_view name,
                      const std::optional<std::string_view>& file_name,
                      const std::optional<std::string_view>& internal_name);

// Removes every level that shares its name or its title with another: none of a group stays.
void drop_duplicate_levels(std::vector<PluginLevel>& levels);

}  // namespace tamarack::tag
