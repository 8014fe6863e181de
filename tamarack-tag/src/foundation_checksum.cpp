// The base game's foundation checksum.

#include "tamarack/tag/foundation_checksum.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "tamarack/tag/archive_plan.hpp"
#include "tamarack/tag/name_order.hpp"

namespace tamarack::tag {

namespace {

using namespace archive_type;

constexpr std::array<std::string_view, 5> kFoundationInstalls = {"small install", "medium install", "large install",
                                                       "international small install", "international large install"};

struct OfficialPatch {
  std::string_view name;
  std::uint32_t checksum;
};
constexpr std::array<OfficialPatch, 5> kOfficialPatches = {{
    {"Patch 1.2", 0x35BB8084},
    {"Patch 1.3", 0x7D325546},
    {"Patch 1.4", 0xB1FF61D0},
    {"Patch 1.5", 0xA45C5DBA},
    {"Patch 1.8 Interface", 0xC0DFCC8D},
}};
constexpr std::string_view kFoundationInterfacePatch = "Patch 1.8 Interface";
constexpr std::uint32_t kInstallSalt = 0x101;
constexpr std::size_t kNameBytes = 31;

// One plugins/ archive as the checksum keeps it.
struct FoundationEntry {
  std::string name;  // the first 31 bytes of the file name
  std::uint32_t checksum = 0;
  std::uint16_t archive_type = 0;
  std::uint16_t version = 0;
};

bool is_official_patch(const FoundationEntry& e) {
  return std::any_of(kOfficialPatches.begin(), kOfficialPatches.end(),
                     [&](const OfficialPatch& p) { return p.name == e.name && p.checksum == e.checksum; });
}

bool counts(const FoundationEntry& e) {
  switch (e.archive_type) {
    case kPlugin:
    case kInterfacePlugin:
    case kAddon:
    case kMetaserverPlugin:
      return true;
    case kPatch:
      return is_official_patch(e);
    default:
      return false;
  }
}

std::vector<FoundationEntry> kept_plugins(const std::vector<ArchiveListing>& listings) {
  std::vector<FoundationEntry> out;
  for (const ArchiveListing& l : listings) {
    FoundationEntry e{l.file_name.substr(0, kNameBytes), l.header.checksum, l.header.archive_type, l.header.version};
    if (counts(e)) out.push_back(std::move(e));
  }
  return out;
}

bool has_patch(const std::vector<FoundationEntry>& entries, std::uint32_t version) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const FoundationEntry& e) { return e.archive_type == kPatch && e.version == version; });
}

// Patches count from 1.2 (version 2) up to the first missing number.
std::uint32_t patch_run(const std::vector<FoundationEntry>& entries) {
  std::uint32_t c = 0;
  std::uint32_t last = 1;
  while (has_patch(entries, last + 1)) ++last;
  for (std::uint32_t n = 2; n <= last; ++n) {
    for (const FoundationEntry& e : entries) {
      if (e.archive_type == kPatch && e.version == n) c ^= e.checksum;
    }
  }
  return c;
}

const FoundationEntry* metaserver_plugin(const std::vector<FoundationEntry>& entries, std::string_view name) {
  const auto first = [&](auto match) -> const FoundationEntry* {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const FoundationEntry& e) {
      return e.archive_type == kMetaserverPlugin && match(e.name);
    });
    return it != entries.end() ? &*it : nullptr;
  };
  if (const FoundationEntry* exact = first([&](std::string_view n) { return n == name; })) return exact;
  return first([&](std::string_view n) { return ascii_equal_ignore_case(n, name); });
}

}  // namespace

CommonResult<std::vector<ArchiveListing>> list_gald2_archives(std::string_view folder) {
  std::vector<ArchiveListing> out;
  std::error_code error;
  std::filesystem::directory_iterator it(std::filesystem::path(folder), error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code type_error;
    // Follows links: a link counts when it leads to a regular file.
    if (!std::filesystem::is_regular_file(it->path(), type_error)) continue;
    auto header = read_tag_archive_header_file(it->path().string());
    if (!header || (header->game_code != kGameCodeGld2 && header->game_code != kGameCodeDng2)) continue;
    out.push_back({it->path().filename().string(), *header});
  }
  if (error) return std::unexpected(CommonError(common::IoError::from_error_code(error)));
  // Folded names first; the exact bytes order names that differ in case only, so the result
  // does not depend on the order the file system lists them in.
  std::sort(out.begin(), out.end(), [](const ArchiveListing& a, const ArchiveListing& b) {
    return name_less_ci_then_exact(a.file_name, b.file_name);
  });
  return out;
}

CommonResult<std::optional<std::uint32_t>> gald2_foundation_checksum(
    std::string_view data_folder, const std::optional<std::string>& metaserver_override) {
  const std::string metaserver = metaserver_plugin_name(data_folder, metaserver_override);
  const std::filesystem::path root(data_folder);
  auto plugins = list_gald2_archives((root / "plugins").string());
  if (!plugins) return std::unexpected(plugins.error());
  const std::vector<FoundationEntry> kept = kept_plugins(*plugins);
  auto tags = list_gald2_archives((root / "tags").string());
  if (!tags) return std::unexpected(tags.error());

  std::uint32_t c = kInstallSalt;
  for (const std::string_view install : kFoundationInstalls) {
    const auto found = std::find_if(tags->begin(), tags->end(), [&](const ArchiveListing& l) {
      return l.header.archive_type == kInstall && ascii_equal_ignore_case(l.file_name, install);
    });
    if (found == tags->end()) return std::optional<std::uint32_t>();
    c ^= found->header.checksum;
  }
  if (kept.empty()) return c;

  c ^= patch_run(kept);
  const auto interface_patch =
      std::find_if(kept.begin(), kept.end(), [](const FoundationEntry& e) { return e.name == kFoundationInterfacePatch; });
  if (interface_patch != kept.end()) c ^= interface_patch->checksum;
  if (const FoundationEntry* meta = metaserver_plugin(kept, metaserver)) c ^= meta->checksum;
  return c;
}

}  // namespace tamarack::tag
