#include "tamarack/tag/kel_tag_set.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "tamarack/common/path_components.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/tag/loose_tag_files.hpp"
#include "tamarack/tag/merged_tag_set.hpp"
#include "tamarack/tag/name_order.hpp"
#include "tamarack/tag/set_paths.hpp"

namespace tamarack::tag {
namespace {

constexpr std::uint64_t kKelGorDataStart = 128;

bool has_extension_ci(std::string_view path, std::string_view extension) {
  const auto ext = file_extension(path);
  return ext && ascii_equal_ignore_case(*ext, extension);
}

// The file name equals `name` ignoring ASCII case.
bool file_named_ci(std::string_view path, std::string_view name) {
  const auto file_name = common::path_file_name(path);
  return file_name && common::is_valid_utf8(*file_name) && ascii_equal_ignore_case(*file_name, name);
}

// A .gor archive whose rows all point into the file itself (some .gor files only index the loose
// tags of tags/Local).
std::optional<GorArchive> read_usable_gor(std::string_view path) {
  const common::FileAccess& provider = common::file_access();
  if (!provider.is_file(path)) return std::nullopt;
  auto stream = provider.open(path);
  if (!stream) return std::nullopt;
  auto gor = gor_archive_read(**stream);
  if (!gor || !*gor || !gor_rows_hold_data(**gor)) return std::nullopt;
  return std::move(**gor);
}

std::string tags_folder_or_join(std::string_view data_folder) {
  return find_child_folder_nocase(data_folder, "tags").value_or(common::path_join(data_folder, "tags"));
}

CommonResult<std::string> tags_folder_of(std::string_view data_folder) {
  auto tags = find_child_folder_nocase(data_folder, "tags");
  if (!tags) return std::unexpected(CommonError::tag_parse(fmt::format("missing tags directory in {}", data_folder)));
  return std::move(*tags);
}

// A plugin's head: a plugin or base-archive type, at least one row, and a table that begins
// after the 128-byte prefix and ends the file.
bool plugin_head_fits(const GorProbe& probe) {
  const GorHeader& head = probe.head;
  return head.archive_type <= 1 && head.tag_count >= 1 && head.row_size == kTagHeaderSize &&
         head.table_offset >= kKelGorDataStart && head.table_offset < probe.length &&
         std::uint64_t{head.tag_count} * kTagHeaderSize + head.table_offset == probe.length;
}

std::string plugin_name(const std::string& path, std::string_view head_name) {
  const std::string_view trimmed = common::trim_unicode_white_space(head_name);
  if (!trimmed.empty()) return std::string(trimmed);
  if (has_extension_ci(path, "gor")) {
    const auto stem = file_stem(path);
    if (stem && !stem->empty() && common::is_valid_utf8(*stem)) return std::string(*stem);
  }
  return common::utf8_lossy(common::path_file_name(path).value_or(""));
}

}  // namespace

std::optional<std::string> find_child_folder_nocase(std::string_view parent, std::string_view name) {
  const common::FileAccess& provider = common::file_access();
  const auto is_folder = [&](std::string_view path) { return provider.exists(path) && !provider.is_file(path); };
  std::string joined = common::path_join(parent, name);
  if (is_folder(joined)) return joined;
  std::vector<std::string> found;
  for (std::string& path : provider.read_dir(parent)) {
    if (is_folder(path) && file_named_ci(path, name)) found.push_back(std::move(path));
  }
  if (found.empty()) return std::nullopt;
  return *std::min_element(found.begin(), found.end(), common::path_less);
}

std::vector<std::string> kel_gor_paths(std::string_view data_folder, const std::optional<std::string>& extra_archive) {
  std::vector<std::string> out;
  for (std::string& path : common::file_access().read_dir(tags_folder_or_join(data_folder))) {
    if (has_extension_ci(path, "gor") && read_usable_gor(path)) out.push_back(std::move(path));
  }
  // Path order first, so that names equal ignoring case keep one order whatever the listing's.
  std::sort(out.begin(), out.end(), common::path_less);
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return path_file_name_less_ci(a, b); });
  if (extra_archive && !out.empty()) out.push_back(*extra_archive);
  return out;
}

CommonResult<TagArchive> kel_tag_set_open(std::string_view data_folder) {
  return kel_tag_set_open_with(data_folder, std::nullopt);
}

CommonResult<TagArchive> kel_tag_set_open_with(std::string_view data_folder,
                                               const std::optional<std::string>& extra_archive) {
  const std::vector<std::string> paths = kel_gor_paths(data_folder, extra_archive);
  if (paths.empty()) return std::unexpected(CommonError::tag_parse(fmt::format("no .gor in {}", data_folder)));
  return open_merged_tag_set(paths, [&]() -> CommonResult<std::optional<TagArchive>> {
    const std::string tags = tags_folder_or_join(data_folder);
    const std::string local = find_child_folder_nocase(tags, "Local").value_or(common::path_join(tags, "Local"));
    auto archive = open_kel_local_archive(local);
    if (!archive) return std::unexpected(archive.error());
    return std::move(*archive);
  });
}

CommonResult<TagArchive> open_kel_local_archive(std::string_view folder) {
  return kel_loose_archive_build("tags/Local", read_loose_tags<KelLooseTag>(folder, "tags/Local", parse_kel_loose_tag));
}

CommonResult<KelLooseTag> parse_kel_loose_tag(std::span<const std::uint8_t> bytes) {
  auto header = kel_tag_header_parse(bytes);
  if (!header) return std::unexpected(header.error());
  const std::uint64_t offset = header->data_offset;
  const std::uint64_t end = offset + header->data_size;
  if (end > bytes.size()) {
    return std::unexpected(CommonError::tag_parse(
        fmt::format("loose tag '{}': data {}..{} outside a {}-byte file", header->name, offset, end, bytes.size())));
  }
  KelLooseTag tag;
  tag.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin() + static_cast<std::ptrdiff_t>(end));
  tag.header = std::move(*header);
  return tag;
}

CommonResult<std::uint32_t> kel_gor_checksum(std::string_view tags_folder, std::string_view name) {
  const common::FileAccess& provider = common::file_access();
  std::optional<std::string> path = common::path_join(tags_folder, name);
  if (!provider.is_file(*path)) {
    path.reset();
    for (std::string& entry : provider.read_dir(tags_folder)) {
      if (provider.is_file(entry) && file_named_ci(entry, name) && (!path || common::path_less(entry, *path))) {
        path = std::move(entry);
      }
    }
  }
  if (!path) return std::unexpected(CommonError::tag_parse(fmt::format("missing {} in {}", name, tags_folder)));
  auto stream = provider.open(*path);
  if (!stream) return std::unexpected(stream.error());
  auto probe = gor_header_probe(**stream);
  if (!probe) return std::unexpected(probe.error());
  if (!*probe) return std::unexpected(CommonError::tag_parse(fmt::format("invalid .gor header in {}", *path)));
  return (*probe)->head.checksum;
}

CommonResult<KelChecksums> kel_foundation_checksums(std::string_view data_folder) {
  auto tags = tags_folder_of(data_folder);
  if (!tags) return std::unexpected(tags.error());
  std::array<std::uint32_t, 3> sums{};
  constexpr std::array<std::string_view, 3> kNames = {"ARTSOUND.GOR", "TAGS.GOR", "PRIVATE.GOR"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    auto sum = kel_gor_checksum(*tags, kNames[i]);
    if (!sum) return std::unexpected(sum.error());
    sums[i] = *sum;
  }
  return KelChecksums{sums[0] ^ sums[1], sums[2]};
}

CommonResult<std::uint32_t> kel_private_checksum(std::string_view data_folder) {
  auto tags = tags_folder_of(data_folder);
  if (!tags) return std::unexpected(tags.error());
  return kel_gor_checksum(*tags, "PRIVATE.GOR");
}

std::vector<KelPlugin> list_kel_plugins(std::string_view data_folder) {
  std::vector<KelPlugin> out;
  const auto tags = find_child_folder_nocase(data_folder, "tags");
  if (!tags) return out;
  const auto plugins = find_child_folder_nocase(*tags, "plugins");
  if (!plugins) return out;
  const common::FileAccess& provider = common::file_access();
  for (const std::string& path : provider.read_dir(*plugins)) {
    // A partly downloaded plugin carries the extension "part".
    if (is_system_junk_file(path) || has_extension_ci(path, "part")) continue;
    const auto gor = read_usable_gor(path);
    if (!gor || !plugin_head_fits(gor->probe)) continue;
    out.push_back({path, plugin_name(path, gor->probe.name), gor->rows.size(), gor->probe.head.checksum});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const KelPlugin& a, const KelPlugin& b) { return named_path_less({a.name, a.path}, {b.name, b.path}); });
  return out;
}

std::optional<KelPlugin> kel_plugin_find_by_checksum(std::string_view data_folder, std::uint32_t checksum) {
  for (KelPlugin& plugin : list_kel_plugins(data_folder)) {
    if (plugin.checksum == checksum) return std::move(plugin);
  }
  return std::nullopt;
}

}  // namespace tamarack::tag
