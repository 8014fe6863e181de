#pragma once
// Copies what the per-user folder of earlier releases ("gald2-sourceport" in the configuration
// folder) holds and the current one ("tamarack") lacks, once: never overwriting, never changing
// the old folder, and leaving a marker only after a run without errors so that a failed run is
// retried (copying only what is still missing).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "tamarack/common/environment.hpp"

namespace tamarack::common {

inline constexpr std::string_view kLegacyUserDirName = "gald2-sourceport";
inline constexpr std::string_view kUserDirName = "tamarack";
inline constexpr std::string_view kMigrationMarkerName = ".migrated-from-gald2-sourceport";
inline constexpr std::string_view kMigrationMarkerText =
    "Migrated user data from legacy gald2-sourceport config directory.\n";

struct MigrationReport {
  std::uint64_t copied = 0;
  // Entries left alone because the new folder had (or got) one of that name, and folders whose
  // counterpart is not a folder.
  std::uint64_t skipped = 0;
  std::uint64_t errors = 0;
  // The folders are the same, or the marker was already there.
  bool nothing_to_do = false;

  friend bool operator==(const MigrationReport&, const MigrationReport&) = default;
};

// Runs migrate_legacy_user_data the first time it is called in the process and returns its report;
// later calls return none without touching the disk. Concurrent first callers wait for the one run.
// `base` is the user's configuration folder.
std::optional<MigrationReport> run_legacy_migration_once(const std::filesystem::path& base);
// The same with the user's configuration folder (user_config_dir) as the base. Without one there
// is nothing to migrate: none, and the one run stays for a later call that finds the folder.
std::optional<MigrationReport> run_legacy_migration_once(const EnvLookup& env = process_env());

// base/gald2-sourceport into base/tamarack.
MigrationReport migrate_legacy_user_data(const std::filesystem::path& base);

MigrationReport migrate_dir(const std::filesystem::path& legacy, const std::filesystem::path& target);

// One folder level of the copy, recursing into sub-folders up to 16 levels deep.
void copy_missing_tree(const std::filesystem::path& src, const std::filesystem::path& dst, unsigned depth,
                       MigrationReport& report);

}  // namespace tamarack::common
