#pragma once
// Where the data of the three games lies: an environment variable, a folder chosen in the
// settings file or a folder dialog (the overrides), the executable's folder, the game's default
// install folder beside it and, for the first and third games, a Steam Proton prefix in the home
// folder. The tag component checks a found folder's contents when it loads it.
//
// Unlike the user folders, a game's variable counts whenever it is set, even to an empty value.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "tamarack/common/environment.hpp"

namespace tamarack::common {

// Default install folder names, relative to a program-files folder or to the executable's folder.
inline constexpr std::string_view kKelInstallFolder = "Gald_KEL";
inline constexpr std::string_view kGald3InstallFolder = "Gald III - The Stag Era";
// The third game's folder inside a Proton prefix's program-files folder.
inline constexpr std::string_view kGald3ProtonInstall = "Brackwater/Gald III - The Stag Era";

struct DataDirOverrides {
  std::optional<std::filesystem::path> gald2;
  std::optional<std::filesystem::path> kel;
};

// Replace the process-wide overrides; readers on other threads see the old or the new values.
void set_data_dir_overrides(std::optional<std::filesystem::path> gald2,
                            std::optional<std::filesystem::path> kel);
void set_gald3_data_dir_override(std::optional<std::filesystem::path> gald3);
DataDirOverrides data_dir_overrides();
std::optional<std::filesystem::path> gald3_data_dir_override();

// The data folders of this process (its environment, overrides and executable folder). Always a
// path; the empty path means the working folder. The Proton search runs at most once per game
// and process, when a search first reaches it.
std::filesystem::path gald2_data_dir();
std::filesystem::path kel_data_dir();
std::filesystem::path gald3_data_dir();

// One entry of a folder listing: its full path, or the error the system gave for it.
using FolderEntry = std::expected<std::filesystem::path, std::error_code>;
using FolderListing = std::expected<std::vector<FolderEntry>, std::error_code>;
using FolderLister = std::function<FolderListing(const std::filesystem::path&)>;

// The folder's entries ("." and ".." left out) in the file system's order, or the error of a
// folder that cannot be opened. An entry the system fails to read is listed as its error and the
// listing goes on; a listing that keeps failing in a row ends there.
FolderListing list_folder(const std::filesystem::path& folder);

// Everything one search looks at, so that it can run over a controlled environment and folder.
struct DataDirSearch {
  EnvLookup env;
  std::optional<std::filesystem::path> override_dir;
  std::optional<std::filesystem::path> exe_dir;
  // The folder a relative "tags" is looked for in; empty means the working folder.
  std::filesystem::path working_dir;
  // The Proton search's result, asked only when the search reaches that step.
  std::function<std::optional<std::filesystem::path>()> proton;
  // How folders are listed; list_folder when empty.
  FolderLister lister;
};

std::filesystem::path find_gald2_data_dir(const DataDirSearch& search);
std::filesystem::path find_kel_data_dir(const DataDirSearch& search);
std::filesystem::path find_gald3_data_dir(const DataDirSearch& search);

// The first prefix under HOME/.local/share/Steam/steamapps/compatdata (in ascending byte order of
// the entries that read; the others are passed over) whose
// "pfx/drive_c/Program Files (x86)/<install>/tags" is a folder.
std::optional<std::filesystem::path> find_in_proton_prefixes(const EnvLookup& env, std::string_view install,
                                                             const FolderLister& lister = {});

}  // namespace tamarack::common
