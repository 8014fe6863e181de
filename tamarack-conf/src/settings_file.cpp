#include "tamarack/conf/settings_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include <fmt/format.h>

#include "tamarack/common/user_data_dir.hpp"
#include "tamarack/common/user_dirs.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::conf {
namespace fs = std::filesystem;

namespace {

struct RecordedPath {
  std::shared_mutex lock;
  std::optional<fs::path> path;
};

RecordedPath& recorded() {
  static RecordedPath slot;
  return slot;
}

bool is_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whether a file can be created in the folder: an empty probe file is made and removed again (a
// probe that cannot be removed stays). A link in the probe's place is never followed.
bool folder_is_writable(const fs::path& folder) {
  const fs::path probe = folder / fmt::format(".tamarack-write-check-{}", ::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

}  // namespace

std::optional<fs::path> settings_user_data_dir() { return common::user_data_dir(); }

std::optional<fs::path> default_settings_path_in(const std::optional<fs::path>& exe_dir,
                                                 const std::optional<fs::path>& user_data_dir) {
  if (exe_dir) {
    fs::path candidate = *exe_dir / kSettingsFileName;
    if (is_file_at(candidate)) return candidate;
    if (folder_is_writable(*exe_dir)) return candidate;
  }
  if (user_data_dir) return *user_data_dir / kSettingsFileName;
  return std::nullopt;
}

std::optional<fs::path> default_settings_path() {
  return default_settings_path_in(common::exe_dir(), settings_user_data_dir());
}

void set_settings_file_path(std::optional<fs::path> path) {
  auto& slot = recorded();
  std::unique_lock guard(slot.lock);
  slot.path = std::move(path);
}

std::optional<fs::path> settings_file_path() {
  {
    auto& slot = recorded();
    std::shared_lock guard(slot.lock);
    if (slot.path) return slot.path;
  }
  return default_settings_path();
}

std::optional<fs::path> settings_path_for(const std::optional<fs::path>& explicit_path, bool non_interactive) {
  if (explicit_path) return explicit_path;
  if (non_interactive) return std::nullopt;
  auto path = default_settings_path();
  if (path && is_file_at(*path)) return path;
  return std::nullopt;
}

std::string inline_table_message(const TablePath& table) {
  const std::string name = dotted_path(table);
  return fmt::format(
      "settings: `{}` is written inline or with dotted keys; write it as a [{}] table. Its shipped values are used",
      name, name);
}

std::string settings_user_table_text(std::string_view text, const TablePath& table) {
  auto cut = table_text(text, table);
  if (cut) return std::move(*cut);
  const std::string line = inline_table_message(table) + "\n";
  std::fputs(line.c_str(), stderr);
  return {};
}

std::string settings_text_from_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) common::append_utf8(out, byte);
  return out;
}

std::vector<std::uint8_t> bytes_from_settings_text(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto cp = common::next_code_point(text);
    out.push_back(cp && *cp <= 0xFF ? static_cast<std::uint8_t>(*cp) : std::uint8_t{'?'});
  }
  return out;
}

}  // namespace tamarack::conf
