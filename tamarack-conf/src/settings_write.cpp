#include "tamarack/conf/settings_write.hpp"

#include <fmt/format.h>

#include <system_error>

#include "tamarack/common/atomic_write.hpp"
#include "tamarack/common/file_access.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/conf/shipped_settings.hpp"

namespace tamarack::conf {
namespace fs = std::filesystem;

std::expected<std::string, common::IoError> read_settings_text(const fs::path& path) {
  auto stream = common::open_file_stream(path.string());
  if (!stream) return std::unexpected(stream.error());
  std::string text;
  std::uint8_t chunk[65536];
  for (;;) {
    auto n = (*stream)->read(chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (text.size() + *n > kMaxSettingsFileBytes) {
      return std::unexpected(common::IoError::custom(common::IoError::Kind::InvalidData,
                                                     "the file is larger than 16 MiB"));
    }
    text.append(reinterpret_cast<const char*>(chunk), *n);
  }
  if (!common::is_valid_utf8(text)) {
    return std::unexpected(
        common::IoError::custom(common::IoError::Kind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return text;
}

fs::path replacing_temporary_path(const fs::path& path, std::string_view extension) {
  fs::path temporary = path;
  temporary.replace_extension(fs::path(std::string(extension)));
  return temporary;
}

std::expected<void, common::IoError> write_file_replacing(const fs::path& link_or_path, std::string_view extension,
                                                          std::string_view text) {
  // A settings file kept elsewhere through a link is replaced where it lies; the link stays.
  fs::path path = link_or_path;
  std::error_code ec;
  if (fs::is_symlink(link_or_path, ec)) {
    if (fs::path real = fs::weakly_canonical(link_or_path, ec); !ec) path = std::move(real);
  }
  const fs::path temporary = replacing_temporary_path(path, extension);
  const fs::path folder = temporary.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(common::IoError::from_error_code(ec));
  }
  return common::replace_file_through(path, temporary, text);
}

ConfResult<void> settings_write_patched(const fs::path& path, const SettingsTextPatch& patch) {
  auto read = read_settings_text(path);
  const bool missing = !read && read.error().is_not_found();
  if (!read && !missing) return std::unexpected(ConfError::io(read.error().text()));
  const std::string old_text = missing ? std::string(kMergedSettingsHeader) : std::move(*read);
  auto patched = patch(old_text);
  if (!patched) return std::unexpected(patched.error());
  if (!missing && *patched == old_text) return {};
  auto written = write_file_replacing(path, "toml.new", *patched);
  if (!written) return std::unexpected(ConfError::io(written.error().text()));
  return {};
}

ConfResult<void> settings_write_merged(const fs::path& path, const TablePath& table,
                                       const std::vector<PatchEdit>& entries) {
  return settings_write_patched(path, [&](std::string_view text) { return patch_table(text, table, entries); });
}

ConfResult<void> settings_write_ui_zoom(const fs::path& path, std::uint16_t zoom) {
  return settings_write_patched(path, [zoom](std::string_view text) -> ConfResult<std::string> {
    std::vector<PatchEdit> edits{{"ui_zoom", std::int64_t{zoom}}};
    if (auto document = parse_toml(text)) {
      const auto display = document->root().find("display");
      const auto ui_scale = display && display->is_table() ? display->find("ui_scale") : std::nullopt;
      if (ui_scale && ui_scale->is_value() && !ui_scale->is_inline_table()) {
        edits.push_back({"ui_scale", std::int64_t{zoom}});
      }
    }
    return patch_table(text, {"display"}, edits);
  });
}

ConfResult<std::string> write_default_conf(const fs::path& path) {
  // Through a temporary like every other settings write: a crash must not leave a cut-off file
  // where the user may have named their own settings file.
  auto written = write_file_replacing(path, "toml.new", shipped_settings_text());
  if (!written) {
    return std::unexpected(
        ConfError::io(fmt::format("Failed to write settings file {}: {}", path.string(), written.error().text())));
  }
  return fmt::format("Wrote the shipped settings to {}", path.string());
}

}  // namespace tamarack::conf
