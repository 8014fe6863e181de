#include "tamarack/tag/session_tag_set.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <ranges>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/common/mac_roman.hpp"
#include "tamarack/common/path_components.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/tag/archive_plan.hpp"
#include "tamarack/tag/name_order.hpp"
#include "tamarack/tag/set_paths.hpp"

namespace tamarack::tag {
namespace {

constexpr FourCC kMesh = FourCC("mesh");
constexpr std::uint64_t kSessionMeshHeaderBytes = 1024;
constexpr std::uint16_t kSessionPluginArchiveType = 1;
constexpr std::uint16_t kInstallArchiveType = 3;
// An archive whose checksum is all ones is not a finished plugin.
constexpr std::uint32_t kSessionExcludedChecksum = 0xFFFFFFFF;
constexpr std::uint16_t kUnsetVersion = 0xFFFF;
// In a plugin's version word: the description names the plugin this one needs.
constexpr std::uint16_t kNamesDependency = 0x0004;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool level_matches(const PluginLevel& level, const LevelCorrection& c) {
  return (!c.number || level.number == *c.number) && (!c.mesh_id || level.mesh_id == *c.mesh_id) &&
         (!c.title || as_text(level.title) == *c.title);
}

void apply(PluginLevel& level, const LevelCorrection& c) {
  if (!level_matches(level, c)) return;
  level.flags |= c.add_flags;
  if (c.new_title) level.title.assign(c.new_title->begin(), c.new_title->end());
  if (c.new_number) level.number = *c.new_number;
}

void apply_base_corrections(std::vector<PluginLevel>& levels, const SessionCorrections& corrections) {
  for (PluginLevel& level : levels) {
    for (const LevelCorrection& c : corrections.base_levels) apply(level, c);
  }
}

void apply_plugin_corrections(std::vector<PluginLevel>& levels, std::string_view plugin,
                              const SessionCorrections& corrections) {
  for (const PluginLevelCorrection& c : corrections.plugin_levels) {
    if (c.plugin != plugin) continue;
    for (PluginLevel& level : levels) apply(level, c.correction);
  }
}

std::optional<SessionPlugin> session_plugin_build(std::string name, TagArchive archive,
                                                  const SessionCorrections& corrections) {
  const ArchiveHeader& header = archive.header();
  if (header.archive_type != kSessionPluginArchiveType || header.checksum == kSessionExcludedChecksum) return std::nullopt;
  auto levels = archive_levels(archive);
  if (!levels) return std::nullopt;
  apply_plugin_corrections(*levels, name, corrections);
  drop_duplicate_levels(*levels);
  SessionPlugin plugin;
  plugin.checksum = header.checksum;
  plugin.archive = std::make_shared<const TagArchive>(std::move(archive));
  plugin.name = std::move(name);
  plugin.levels = std::move(*levels);
  return plugin;
}

// The name of the plugin this one needs, if any.
std::optional<std::string> required_plugin(const SessionPlugin& plugin, const SessionCorrections& corrections) {
  for (const LevelPackDependency& pack : corrections.level_packs) {
    if (pack.level_pack == plugin.name) return pack.tagset_plugin;
  }
  const ArchiveHeader& header = plugin.archive->header();
  if (header.version == kUnsetVersion || (header.version & kNamesDependency) == 0) return std::nullopt;
  // Many plugins put a web address in the description instead of a plugin's name.
  if (looks_like_web_address(as_text(nul_terminated_bytes(header.description)))) return std::nullopt;
  return archive_description_text(header);
}

struct NamedArchive {
  std::string name;
  TagArchive archive;
};

// Opens one file of plugins/ unless the user hid it; a plugin hidden by the name inside its
// archive has to be opened to learn that name.
std::optional<NamedArchive> open_session_plugin(const std::string& path, const std::vector<std::string>& hidden) {
  auto name = mac_file_name(path);
  if (!name) return std::nullopt;
  std::optional<std::string_view> file_name = common::path_file_name(path);
  if (file_name && !common::is_valid_utf8(*file_name)) file_name.reset();
  if (is_hidden_plugin(hidden, *name, file_name, std::nullopt)) return std::nullopt;
  auto archive = archive_open_on_demand(common::file_access(), path);
  if (!archive) return std::nullopt;
  const std::string internal = archive_name_text(archive->header());
  if (is_hidden_plugin(hidden, *name, file_name, internal)) return std::nullopt;
  return NamedArchive{std::move(*name), std::move(*archive)};
}

SessionTagSet assemble_session_tag_set(std::vector<ArchiveRef> base_archives, std::vector<NamedArchive> plugins,
                                       const SessionCorrections& corrections) {
  SessionTagSet set;
  set.base_archives = std::move(base_archives);
  for (const ArchiveRef& archive : std::views::reverse(set.base_archives)) {
    if (archive->header().archive_type != kInstallArchiveType) continue;
    if (auto levels = archive_levels(*archive)) {
      set.base_levels.insert(set.base_levels.end(), levels->begin(), levels->end());
    }
  }
  apply_base_corrections(set.base_levels, corrections);
  drop_duplicate_levels(set.base_levels);

  for (NamedArchive& plugin : plugins) {
    if (auto built = session_plugin_build(std::move(plugin.name), std::move(plugin.archive), corrections)) {
      set.plugins.push_back(std::move(*built));
    }
  }
  for (SessionPlugin& plugin : set.plugins) {
    const auto required = required_plugin(plugin, corrections);
    if (!required) continue;
    const auto it = std::find_if(set.plugins.begin(), set.plugins.end(),
                                 [&](const SessionPlugin& p) { return p.name == *required; });
    if (it != set.plugins.end()) plugin.dependencies.push_back(static_cast<std::size_t>(it - set.plugins.begin()));
  }
  return set;
}

}  // namespace

const SessionCorrections& builtin_session_corrections() {
  static const SessionCorrections corrections{
      // The base game's first level lacks two flags its map needs.
      .base_levels = {LevelCorrection{.number = 0, .mesh_id = TagId("00tm"), .add_flags = 0x00900000}},
      .plugin_levels = {},
      .level_packs = {},
  };
  return corrections;
}

SessionTagSet gald2_session_tag_set(std::string_view data_folder, const std::optional<std::string>& metaserver_override,
                                    const std::vector<std::string>& hidden_plugins,
                                    const SessionCorrections& corrections) {
  const common::FileAccess& provider = common::file_access();
  std::vector<ArchiveRef> base;
  for (const std::string& path : gald2_archive_plan(data_folder, {}, metaserver_override).archive_paths) {
    if (auto archive = archive_open_on_demand(provider, path)) {
      base.push_back(std::make_shared<const TagArchive>(std::move(*archive)));
    }
  }
  std::vector<std::string> files;
  for (std::string& path : provider.read_dir(common::path_join(data_folder, "plugins"))) {
    if (provider.is_file(path)) files.push_back(std::move(path));
  }
  std::sort(files.begin(), files.end(), common::path_less);
  std::vector<NamedArchive> plugins;
  for (const std::string& path : files) {
    if (auto plugin = open_session_plugin(path, hidden_plugins)) plugins.push_back(std::move(*plugin));
  }
  return assemble_session_tag_set(std::move(base), std::move(plugins), corrections);
}

std::vector<std::string> session_plugin_names(const SessionTagSet& set, std::size_t plugin_index) {
  std::vector<std::string> names;
  if (plugin_index >= set.plugins.size()) return names;
  const SessionPlugin& plugin = set.plugins[plugin_index];
  for (const std::size_t dependency : plugin.dependencies) {
    if (dependency >= set.plugins.size()) common::broken_invariant("session plugin dependency out of range");
    names.push_back(set.plugins[dependency].name);
  }
  names.push_back(plugin.name);
  return names;
}

CommonResult<std::vector<PluginLevel>> archive_levels(const TagArchive& archive) {
  std::vector<PluginLevel> levels;
  levels.reserve(archive.entry_tags().size());
  for (const EntryTag& entry : archive.entry_tags()) {
    const std::string level = common::mac_roman_decode_cstr(entry.name);
    const TagEntry* mesh = archive_find_entry(archive, kMesh, entry.entry_id);
    if (mesh == nullptr) {
      return std::unexpected(CommonError::tag_parse(fmt::format("level '{}': mesh '{}' is not in its archive", level,
                                                                common::fourcc_display(entry.entry_id))));
    }
    auto head = tag_entry_load(archive, *mesh, kSessionMeshHeaderBytes);
    if (!head) return std::unexpected(head.error());
    if (head->size() < kSessionMeshHeaderBytes) {
      return std::unexpected(CommonError::tag_parse(fmt::format("level '{}': mesh '{}' has {} bytes, fewer than 1024",
                                                                level, common::fourcc_display(entry.entry_id),
                                                                head->size())));
    }
    PluginLevel& out = levels.emplace_back();
    out.name = nul_terminated_bytes(entry.name);
    out.title = nul_terminated_bytes(std::span(entry.title).first(63));
    out.flags = common::be_or_zero<std::uint32_t>(*head, 76);
    out.mesh_id = entry.entry_id;
    out.word_548 = common::be_or_zero<std::uint32_t>(*head, 548);
    out.number = level_number_from_name(out.name);
  }
  return levels;
}

std::vector<std::uint8_t> nul_terminated_bytes(std::span<const std::uint8_t> field) {
  const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
  return {field.begin(), nul};
}

std::int16_t level_number_from_name(std::span<const std::uint8_t> name) noexcept {
  std::size_t at = 0;
  const auto blank = [](std::uint8_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (at < name.size() && blank(name[at])) ++at;
  bool negative = false;
  if (at < name.size() && (name[at] == '+' || name[at] == '-')) negative = name[at++] == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
    const int digit = name[at] - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  if (negative) value = -value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFF));
}

bool is_hidden_plugin(const std::vector<std::string>& hidden_plugins, std::string_view name,
                      const std::optional<std::string_view>& file_name,
                      const std::optional<std::string_view>& internal_name) {
  return std::any_of(hidden_plugins.begin(), hidden_plugins.end(), [&](const std::string& hidden) {
    const std::string_view wanted = common::trim_unicode_white_space(hidden);
    if (wanted.empty()) return false;
    return ascii_equal_ignore_case(wanted, name) || (file_name && ascii_equal_ignore_case(wanted, *file_name)) ||
           (internal_name && ascii_equal_ignore_case(wanted, *internal_name));
  });
}

void drop_duplicate_levels(std::vector<PluginLevel>& levels) {
  // Keyed as text: GCC 12 at -O3 warns falsely on the byte vectors' own ordering.
  const auto key = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  std::map<std::string, int> names;
  std::map<std::string, int> titles;
  for (const PluginLevel& level : levels) {
    ++names[key(level.name)];
    ++titles[key(level.title)];
  }
  std::erase_if(levels, [&](const PluginLevel& level) { return names[key(level.name)] > 1 || titles[key(level.title)] > 1; });
}

}  // namespace tamarack::tag
