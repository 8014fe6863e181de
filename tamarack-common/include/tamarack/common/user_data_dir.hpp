#pragma once
// The client's per-user data folder: the user's configuration folder joined with "tamarack". Its
// first use in a process adopts the files of the legacy folder (legacy_migration) and logs what
// that did. The folder is not created here: callers create the subfolders they write into.

#include <filesystem>
#include <optional>

#include "tamarack/common/environment.hpp"

namespace tamarack::common {

// Nothing when no configuration folder is known (user_config_dir).
std::optional<std::filesystem::path> user_data_dir(const EnvLookup& env = process_env());

}  // namespace tamarack::common
