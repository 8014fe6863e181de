#include "tamarack/common/data_dirs.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "tamarack/common/user_dirs.hpp"

namespace tamarack::common {
namespace fs = std::filesystem;

namespace {

struct OverrideSlots {
  std::shared_mutex lock;
  DataDirOverrides pair;
  std::shared_mutex gald3_lock;
  std::optional<fs::path> gald3;
};

OverrideSlots& slots() {
  static OverrideSlots instance;
  return instance;
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool ends_with_gor(const fs::path& entry) {
  const std::string ext = entry.extension().string();
  if (ext.size() != 4) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[1]) == 'g' && lower(ext[2]) == 'o' && lower(ext[3]) == 'r';
}

FolderListing list_with(const FolderLister& lister, const fs::path& folder) {
  return lister ? lister(folder) : list_folder(folder);
}

// Whether the folder lists an entry with the first game's archive extension; a folder that
// cannot be listed holds none, and entries that fail to read are passed over.
bool holds_gor_entry(const FolderLister& lister, const fs::path& folder) {
  const FolderListing entries = list_with(lister, folder);
  if (!entries) return false;
  return std::any_of(entries->begin(), entries->end(),
                     [](const FolderEntry& entry) { return entry && ends_with_gor(entry->filename()); });
}

std::optional<fs::path> proton_result(const std::function<std::optional<fs::path>()>& proton) {
  return proton ? proton() : std::nullopt;
}

// One search per game and process; concurrent first callers wait for the one search.
std::optional<fs::path> proton_once(std::once_flag& flag, std::optional<fs::path>& slot,
                                    std::string_view install) {
  std::call_once(flag, [&] { slot = find_in_proton_prefixes(process_env(), install); });
  return slot;
}

DataDirSearch process_search(std::optional<fs::path> override_dir,
                             std::function<std::optional<fs::path>()> proton) {
  return DataDirSearch{process_env(), std::move(override_dir), exe_dir(), {}, std::move(proton)};
}

// A stream that fails this often in a row is not read further.
constexpr int kFailuresInARow = 8;

}  // namespace

FolderListing list_folder(const fs::path& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::vector<FolderEntry> entries;
  int failures = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno == 0) break;
      entries.emplace_back(std::unexpected(std::error_code(errno, std::generic_category())));
      if (++failures == kFailuresInARow) break;
      continue;
    }
    failures = 0;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.emplace_back(folder / entry->d_name);
  }
  return entries;
}

void set_data_dir_overrides(std::optional<fs::path> gald2, std::optional<fs::path> kel) {
  auto& s = slots();
  std::unique_lock guard(s.lock);
  s.pair = DataDirOverrides{std::move(gald2), std::move(kel)};
}

void set_gald3_data_dir_override(std::optional<fs::path> gald3) {
  auto& s = slots();
  std::unique_lock guard(s.gald3_lock);
  s.gald3 = std::move(gald3);
}

DataDirOverrides data_dir_overrides() {
  auto& s = slots();
  std::shared_lock guard(s.lock);
  return s.pair;
}

std::optional<fs::path> gald3_data_dir_override() {
  auto& s = slots();
  std::shared_lock guard(s.gald3_lock);
  return s.gald3;
}

fs::path find_gald2_data_dir(const DataDirSearch& search) {
  if (auto value = search.env("GALD2_DATA_DIR")) return fs::path(*value);
  if (search.override_dir) return *search.override_dir;
  if (!search.exe_dir) return {};
  const fs::path& exe = *search.exe_dir;
  if (is_dir(exe / "tags")) return exe;
  if (is_dir(search.working_dir / "tags")) return {};
  if (is_dir(exe / "data" / "tags")) return exe / "data";
  return {};
}

fs::path find_kel_data_dir(const DataDirSearch& search) {
  if (auto value = search.env("KEL_DATA_DIR")) return fs::path(*value);
  if (search.override_dir) return *search.override_dir;
  if (search.exe_dir) {
    const fs::path& exe = *search.exe_dir;
    if (holds_gor_entry(search.lister, exe / "tags")) return exe;
    if (is_dir(exe / kKelInstallFolder / "tags")) return exe / kKelInstallFolder;
  }
  if (auto found = proton_result(search.proton)) return *found;
  return fs::path(kKelInstallFolder);
}

fs::path find_gald3_data_dir(const DataDirSearch& search) {
  if (auto value = search.env("GALD3_DATA_DIR")) return fs::path(*value);
  if (search.override_dir) return *search.override_dir;
  if (search.exe_dir) {
    const fs::path& exe = *search.exe_dir;
    if (is_file_at(exe / "tags" / "small.tag")) return exe;
    if (is_file_at(exe / kGald3InstallFolder / "tags" / "small.tag")) return exe / kGald3InstallFolder;
  }
  if (auto found = proton_result(search.proton)) return *found;
  return fs::path(kGald3InstallFolder);
}

std::optional<fs::path> find_in_proton_prefixes(const EnvLookup& env, std::string_view install,
                                                const FolderLister& lister) {
  const auto home = env("HOME");
  if (!home) return std::nullopt;
  const FolderListing entries = list_with(lister, fs::path(*home) / ".local/share/Steam/steamapps/compatdata");
  if (!entries) return std::nullopt;
  std::vector<fs::path> prefixes;
  for (const FolderEntry& entry : *entries) {
    if (entry) prefixes.push_back(*entry);
  }
  // Byte order, component by component: a prefix named 100 comes before one named 90.
  std::sort(prefixes.begin(), prefixes.end());
  for (const fs::path& prefix : prefixes) {
    fs::path candidate = prefix / "pfx/drive_c/Program Files (x86)" / fs::path(install);
    if (is_dir(candidate / "tags")) return candidate;
  }
  return std::nullopt;
}

fs::path gald2_data_dir() {
  return find_gald2_data_dir(process_search(data_dir_overrides().gald2, {}));
}

fs::path kel_data_dir() {
  static std::once_flag flag;
  static std::optional<fs::path> found;
  return find_kel_data_dir(process_search(data_dir_overrides().kel, [] {
    return proton_once(flag, found, kKelInstallFolder);
  }));
}

fs::path gald3_data_dir() {
  static std::once_flag flag;
  static std::optional<fs::path> found;
  return find_gald3_data_dir(process_search(gald3_data_dir_override(), [] {
    return proton_once(flag, found, kGald3ProtonInstall);
  }));
}

}  // namespace tamarack::common
