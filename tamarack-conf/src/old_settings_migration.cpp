#include "tamarack/conf/old_settings_migration.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_migrations.hpp"
#include "tamarack/conf/settings_write.hpp"

namespace tamarack::conf {
namespace fs = std::filesystem;

namespace {

struct OldFile {
  std::string_view name;  // relative to the user data folder, as messages name it
  std::array<std::string_view, 2> table;
};

constexpr std::array<OldFile, 7> kOldFiles{{
    {"interface.toml", {"interface", ""}},
    {"controls.toml", {"controls", ""}},
    {"fog.toml", {"fog", ""}},
    {"lighting.toml", {"lighting", ""}},
    {"water.toml", {"water", ""}},
    {"settings.toml", {"display", ""}},
    {"kel/controls.toml", {"kel", "controls"}},
}};

TablePath table_of(const OldFile& file) {
  TablePath path;
  for (std::string_view key : file.table) {
    if (!key.empty()) path.emplace_back(key);
  }
  return path;
}

}  // namespace

void migrate_old_settings_in(const std::optional<fs::path>& explicit_path, const std::optional<fs::path>& default_path,
                             const std::optional<fs::path>& user_data_dir, const ConsoleLines& console) {
  if (explicit_path || !default_path || !user_data_dir) return;
  std::error_code ec;
  if (fs::is_regular_file(*default_path, ec)) return;

  std::string text(kMigratedSettingsHeader);
  std::vector<std::string_view> taken;
  for (const OldFile& file : kOldFiles) {
    const fs::path old_path = *user_data_dir / file.name;
    auto old_text = read_settings_text(old_path);
    if (!old_text) continue;
    auto moved = reroot_table_text(*old_text, table_of(file));
    if (!moved) {
      console.err(fmt::format("settings: {}: not TOML; left out of {}", old_path.string(), kSettingsFileName));
      continue;
    }
    text += fmt::format("\n# From {}.\n", file.name);
    text += *moved;
    taken.push_back(file.name);
  }
  if (taken.empty()) return;

  if (!parse_toml(text)) {
    console.err(fmt::format("settings: the old files don't make one {}; not built", kSettingsFileName));
    return;
  }
  // Through a temporary: a cut-off file here would stop every later attempt and hide the old ones.
  auto written = write_file_replacing(*default_path, "toml.new", text);
  if (!written) {
    console.err(fmt::format("settings: cannot write {}: {}", default_path->string(), written.error().text()));
    return;
  }
  console.out(fmt::format("settings: built {} from {} (they are no longer read; they stay where they are)",
                          default_path->string(), fmt::join(taken, ", ")));
}

void migrate_old_settings(const std::optional<fs::path>& explicit_path) {
  if (explicit_path) return;
  migrate_old_settings_in(explicit_path, default_settings_path(), settings_user_data_dir(), process_console_lines());
}

}  // namespace tamarack::conf
