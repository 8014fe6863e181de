#include "tamarack/common/user_data_dir.hpp"

#include "tamarack/common/legacy_migration.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/user_dirs.hpp"

namespace tamarack::common {

namespace {
constexpr std::string_view kLogTarget = "tamarack_common::user_data_dir";
}  // namespace

std::optional<std::filesystem::path> user_data_dir(const EnvLookup& env) {
  const auto config = user_config_dir(env);
  if (!config) return std::nullopt;
  if (const auto report = run_legacy_migration_once(*config)) {
    if (report->copied > 0) {
      log::info(kLogTarget, "Migrated {} file(s) from legacy '{}' folder to '{}'", report->copied,
                kLegacyUserDirName, kUserDirName);
    }
    if (report->errors > 0) {
      log::warn(kLogTarget, "Legacy config migration had {} error(s); remaining files will be retried on next launch",
                report->errors);
    }
  }
  return *config / kUserDirName;
}

}  // namespace tamarack::common
