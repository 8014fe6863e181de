#include "tamarack/conf/settings_key_readers.hpp"

#include <fmt/format.h>

#include <cmath>

#include "tamarack/common/log.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_write.hpp"

namespace tamarack::conf {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKeyLogTarget = "tamarack_conf::settings";

// The key of the table at `path`, or nothing.
std::optional<TomlItem> table_key(const TomlDocument& document, std::initializer_list<std::string_view> path,
                                  std::string_view key) {
  const auto table = settings_table(document, path);
  return table ? table->find(key) : std::nullopt;
}

}  // namespace

ConfResult<TomlDocument> parse_settings_document(std::string_view text) {
  auto document = parse_toml(text);
  if (!document) return std::unexpected(ConfError::syntax(document.error().text()));
  return std::move(*document);
}

ConfResult<std::optional<TomlDocument>> read_settings_document(const fs::path& path) {
  auto text = read_settings_text(path);
  if (!text) {
    if (text.error().is_not_found()) return std::optional<TomlDocument>();
    return std::unexpected(ConfError::io(text.error().text()));
  }
  auto document = parse_settings_document(*text);
  if (!document) return std::unexpected(document.error());
  return std::optional<TomlDocument>(std::move(*document));
}

std::optional<TomlItem> settings_table(const TomlDocument& document, std::initializer_list<std::string_view> path) {
  TomlItem table = document.root();
  for (std::string_view key : path) {
    const auto next = table.find(key);
    if (!next || !next->is_table_like()) return std::nullopt;
    table = *next;
  }
  return table;
}

ConfResult<std::optional<bool>> parse_switch(std::optional<TomlItem> value, std::string_view key) {
  if (!value) return std::nullopt;
  if (const auto flag = value->as_bool()) return *flag;
  if (const std::string* text = value->as_string()) {
    if (*text == "on") return true;
    if (*text == "off") return false;
  }
  return std::unexpected(ConfError::value(fmt::format("{} must be true or false", key)));
}

namespace {

ConfResult<std::optional<std::uint16_t>> ui_zoom_of(const TomlDocument& document) {
  const auto value = table_key(document, {"display"}, "ui_zoom");
  if (!value) return std::nullopt;
  const auto zoom = value->as_integer();
  if (!zoom || *zoom < 100 || *zoom > 400) {
    return std::unexpected(ConfError::value(fmt::format("{} must be a percent from 100 to 400", "ui_zoom")));
  }
  return static_cast<std::uint16_t>(*zoom);
}

// Reads the file and hands its document to `read`; a missing file gives nothing.
template <class T, class Read>
ConfResult<std::optional<T>> from_file(const fs::path& path, Read read) {
  auto document = read_settings_document(path);
  if (!document) return std::unexpected(document.error());
  if (!*document) return std::nullopt;
  return read(**document);
}

ConfResult<NetDownloads> net_downloads_of(const TomlDocument& document) {
  NetDownloads downloads;
  auto allowed = parse_switch(table_key(document, {"display"}, "allow_downloads"), "allow_downloads");
  if (!allowed) return std::unexpected(allowed.error());
  downloads.allowed = allowed->value_or(true);
  if (const auto value = table_key(document, {"display"}, "plugin_download_max_mb")) {
    const auto megabytes = value->as_integer();
    if (!megabytes || *megabytes < 1 || *megabytes > 1048576) {
      return std::unexpected(ConfError::value(fmt::format("{} must be megabytes from 1", "plugin_download_max_mb")));
    }
    downloads.max_bytes = static_cast<std::uint64_t>(*megabytes) << 20;
  }
  return downloads;
}

}  // namespace

ConfResult<std::optional<std::uint16_t>> parse_ui_zoom(std::string_view text) {
  auto document = parse_settings_document(text);
  if (!document) return std::unexpected(document.error());
  return ui_zoom_of(*document);
}

ConfResult<std::optional<std::uint16_t>> read_ui_zoom(const fs::path& path) {
  return from_file<std::uint16_t>(path, ui_zoom_of);
}

SoundVolume sound_volume_from(const std::optional<fs::path>& path) {
  if (!path) return {};
  auto problem = [&](const std::string& error) {
    return SoundVolume{1.0f, fmt::format("settings: {}: {}; volume {}", path->string(), error, 1)};
  };
  auto document = read_settings_document(*path);
  if (!document) return problem(document.error().text());
  if (!*document) return {};
  const auto value = table_key(**document, {"sound"}, "volume");
  if (!value) return {};
  const auto volume = value->as_number();
  if (!volume || !(*volume >= 0.0 && *volume <= 16.0)) {
    return problem(fmt::format("[{}] {} must be a number from 0 to 16", "sound", "volume"));
  }
  return SoundVolume{static_cast<float>(*volume), std::nullopt};
}

float read_sound_volume(bool from_command_line, float value) {
  if (from_command_line) return value;
  const SoundVolume volume = sound_volume_from(settings_file_path());
  if (volume.warning) common::log::warn(kKeyLogTarget, "{}", *volume.warning);
  return volume.volume;
}

ConfResult<std::optional<bool>> read_kel_display_switch(const fs::path& path, std::string_view key) {
  return from_file<bool>(path, [key](const TomlDocument& document) {
    return parse_switch(table_key(document, {"display", "kel"}, key), key);
  });
}

ConfResult<std::optional<bool>> read_kel_smoothing(const fs::path& path) {
  return read_kel_display_switch(path, "smoothing");
}

ConfResult<std::optional<bool>> read_kel_hover_frames(const fs::path& path) {
  return read_kel_display_switch(path, "hover_frames");
}

ConfResult<std::optional<bool>> read_kel_sprite_interpolation(const fs::path& path) {
  return read_kel_display_switch(path, "sprite_interpolation");
}

ConfResult<std::optional<bool>> read_kel_sound_rules(const fs::path& path) {
  return from_file<bool>(path, [](const TomlDocument& document) -> ConfResult<std::optional<bool>> {
    const auto value = table_key(document, {"display", "kel"}, "sound_rules");
    if (!value) return std::nullopt;
    const std::string* text = value->as_string();
    if (text && *text == "kel") return true;
    if (text && *text == "gald2") return false;
    return std::unexpected(ConfError::value(fmt::format("{} must be \"gald2\" or \"kel\"", "sound_rules")));
  });
}

ConfResult<NetDownloads> parse_net_downloads(std::string_view text) {
  auto document = parse_settings_document(text);
  if (!document) return std::unexpected(document.error());
  return net_downloads_of(*document);
}

ConfResult<NetDownloads> settings_net_downloads_from(const fs::path& path) {
  auto downloads =
      from_file<NetDownloads>(path, [](const TomlDocument& document) -> ConfResult<std::optional<NetDownloads>> {
        auto read = net_downloads_of(document);
        if (!read) return std::unexpected(read.error());
        return *read;
      });
  if (!downloads) return std::unexpected(downloads.error());
  return downloads->value_or(NetDownloads{});
}

NetDownloads settings_net_downloads() {
  const auto path = settings_file_path();
  if (!path) return {};
  auto downloads = settings_net_downloads_from(*path);
  if (downloads) return *downloads;
  common::log::warn(kKeyLogTarget, "settings: {}: {}; downloads as by default", path->string(), downloads.error().text());
  return {};
}

std::optional<fs::path> downloads_dir() {
  auto folder = settings_user_data_dir();
  if (!folder) return std::nullopt;
  return *folder / "downloads";
}

}  // namespace tamarack::conf
