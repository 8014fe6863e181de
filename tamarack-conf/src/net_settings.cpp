#include "tamarack/conf/net_settings.hpp"

#include <fmt/format.h>

#include "tamarack/common/hex_text.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_key_readers.hpp"
#include "tamarack/conf/settings_write.hpp"

namespace tamarack::conf {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "tamarack_conf::settings";

std::optional<std::uint16_t> u16_of(const TomlItem& item) {
  const auto value = item.as_integer();
  if (!value || *value < 0 || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::string account_of(const ByteString& login) { return settings_text_from_bytes(login); }

// The settings text of the file: nothing when it is missing.
ConfResult<std::optional<std::string>> read_optional_text(const fs::path& path) {
  auto text = read_settings_text(path);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error().is_not_found()) return std::optional<std::string>();
  return std::unexpected(ConfError::io(text.error().text()));
}

template <class T, class Parse>
ConfResult<T> read_or_default(const fs::path& path, T defaults, Parse parse) {
  auto text = read_optional_text(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return defaults;
  return parse(**text);
}

struct ParsedMetaserver {
  MetaserverSettings settings;
  // The password was decoded from the file's own key (an old file's), not taken from the store.
  bool password_in_file = false;
};

ConfResult<ParsedMetaserver> parse_metaserver(std::string_view text, CredentialStore& store) {
  auto document = parse_settings_document(text);
  if (!document) return std::unexpected(document.error());
  ParsedMetaserver parsed;
  MetaserverSettings& s = parsed.settings;
  if (const auto table = settings_table(*document, {"net", "metaserver"})) {
    if (const auto v = table->find("plugin")) {
      const std::string* plugin = v->as_string();
      if (!plugin) return std::unexpected(ConfError::value("net.metaserver.plugin must be a string"));
      s.plugin = *plugin;
    }
    if (const auto v = table->find("login")) {
      const std::string* login = v->as_string();
      if (!login) return std::unexpected(ConfError::value("net.metaserver.login must be a string"));
      s.login = bytes_from_settings_text(*login);
    }
    if (const auto v = table->find("save_password")) {
      const auto flag = v->as_bool();
      if (!flag) return std::unexpected(ConfError::value("net.metaserver.save_password must be true or false"));
      s.save_password = *flag;
    }
    if (const auto v = table->find("password")) {
      const std::string* hex = v->as_string();
      if (!hex) return std::unexpected(ConfError::value("net.metaserver.password must be a hex string"));
      const std::string_view trimmed = common::trim_unicode_white_space(*hex);
      if (!trimmed.empty() && s.save_password) {
        auto bytes = common::decode_hex(trimmed);
        if (!bytes && bytes.error() == common::HexError::OddLength) {
          return std::unexpected(ConfError::value("net.metaserver.password must have an even number of hex digits"));
        }
        if (!bytes) return std::unexpected(ConfError::value("net.metaserver.password contains non-hex characters"));
        s.password = std::move(*bytes);
        parsed.password_in_file = true;
      }
    }
    if (const auto v = table->find("update_appearance")) {
      const auto flag = v->as_bool();
      if (!flag) return std::unexpected(ConfError::value("net.metaserver.update_appearance must be true or false"));
      s.update_appearance = *flag;
    }
    if (const auto v = table->find("last_room")) {
      const auto room = v->as_integer();
      if (!room || *room < -32768 || *room > 32767) {
        return std::unexpected(ConfError::value("net.metaserver.last_room must be a 16-bit room id"));
      }
      if (*room >= 0) s.last_room = static_cast<std::int16_t>(*room);
    }
    if (const auto v = table->find("host_override")) {
      const std::string* host = v->as_string();
      if (!host) return std::unexpected(ConfError::value("net.metaserver.host_override must be a string"));
      const std::string_view trimmed = common::trim_unicode_white_space(*host);
      if (!trimmed.empty()) s.host_override = std::string(trimmed);
    }
  }
  if (s.save_password && s.password.empty()) {
    // A store that cannot be asked leaves the password empty; the login screen asks for it.
    if (auto kept = store.lookup(s.plugin, account_of(s.login)); kept && *kept) s.password = std::move(**kept);
  }
  return parsed;
}

// An old file's password moves into the store and its key is blanked in place.
void move_password_to_store(const fs::path& path, std::string_view text, const MetaserverSettings& settings,
                            CredentialStore& store) {
  auto stored = store.store(settings.plugin, account_of(settings.login), settings.password);
  if (!stored) {
    common::log::warn(kLogTarget, "settings: {}: the metaserver password stays in the file: {}", path.string(),
                      stored.error().text());
    return;
  }
  auto blanked = patch_table(text, {"net", "metaserver"}, {{"password", std::string()}});
  if (blanked && *blanked != text) {
    if (auto written = write_file_replacing(path, "toml.new", *blanked); !written) {
      blanked = std::unexpected(ConfError::io(written.error().text()));
    }
  }
  if (!blanked) {
    common::log::warn(kLogTarget, "settings: {}: the metaserver password was saved but stays in the file: {}",
                      path.string(), blanked.error().text());
  }
}

}  // namespace

ConfResult<NetSettings> parse_net_table(TomlItem table, NetSettings values) {
  for (auto [key, field] : {std::pair{"name", &NetSettings::name}, std::pair{"team", &NetSettings::team},
                            std::pair{"address", &NetSettings::address}}) {
    if (const auto v = table.find(key); v && v->as_string()) values.*field = bytes_from_settings_text(*v->as_string());
  }
  if (const auto v = table.find("icon")) {
    const auto icon = u16_of(*v);
    if (!icon) return std::unexpected(ConfError::value("net.icon must be a number from 0 to 65535"));
    values.icon = *icon;
  }
  if (const auto v = table.find("port")) {
    const auto port = u16_of(*v);
    if (!port) return std::unexpected(ConfError::value("net.port must be a port number"));
    values.port = *port;
  }
  if (const auto v = table.find("colors")) {
    std::vector<std::uint16_t> kept;
    if (v->is_array()) {
      for (std::size_t i = 0; i < v->size(); ++i) {
        if (const auto color = u16_of(v->element(i))) kept.push_back(*color);
      }
    }
    if (kept.size() != values.colors.size()) {
      return std::unexpected(ConfError::value("net.colors must be eight numbers from 0 to 65535"));
    }
    std::copy(kept.begin(), kept.end(), values.colors.begin());
  }
  return values;
}

ConfResult<NetSettings> parse_net_settings(std::string_view text, NetSettings defaults) {
  auto document = parse_settings_document(text);
  if (!document) return std::unexpected(document.error());
  const auto net = settings_table(*document, {"net"});
  if (!net) return defaults;
  return parse_net_table(*net, std::move(defaults));
}

ConfResult<NetSettings> parse_game_net_settings(std::string_view text, std::string_view game, NetSettings defaults) {
  auto document = parse_settings_document(text);
  if (!document) return std::unexpected(document.error());
  const auto net = settings_table(*document, {"net"});
  if (!net) return defaults;
  auto player = parse_net_table(*net, std::move(defaults));
  if (!player) return player;
  const auto own = net->find(game);
  if (!own || !own->is_table_like()) return player;
  return parse_net_table(*own, std::move(*player));
}

ConfResult<NetSettings> read_net_settings(const fs::path& path) {
  return read_or_default(path, NetSettings{}, [](std::string_view text) { return parse_net_settings(text, {}); });
}

ConfResult<NetSettings> read_kel_net_settings(const fs::path& path) {
  return read_or_default(path, NetSettings{},
                         [](std::string_view text) { return parse_game_net_settings(text, "kel", {}); });
}

ConfResult<NetSettings> read_g3_net_settings(const fs::path& path) {
  return read_or_default(path, NetSettings{},
                         [](std::string_view text) { return parse_game_net_settings(text, "g3", {}); });
}

std::vector<PatchEdit> net_settings_entries(const NetSettings& settings) {
  return {
      {"name", settings_text_from_bytes(settings.name)},
      {"team", settings_text_from_bytes(settings.team)},
      {"icon", std::int64_t{settings.icon}},
      {"colors", std::vector<std::int64_t>(settings.colors.begin(), settings.colors.end())},
      {"port", std::int64_t{settings.port}},
      {"address", settings_text_from_bytes(settings.address)},
  };
}

ConfResult<void> write_net_settings(const fs::path& path, const NetSettings& settings) {
  return settings_write_merged(path, {"net"}, net_settings_entries(settings));
}

ConfResult<void> write_kel_net_settings(const fs::path& path, const NetSettings& settings) {
  return settings_write_merged(path, {"net", "kel"}, net_settings_entries(settings));
}

ConfResult<void> write_g3_net_settings(const fs::path& path, const NetSettings& settings) {
  return settings_write_merged(path, {"net", "g3"}, net_settings_entries(settings));
}

ConfResult<MetaserverSettings> parse_metaserver_settings(std::string_view text, CredentialStore& store) {
  auto parsed = parse_metaserver(text, store);
  if (!parsed) return std::unexpected(parsed.error());
  return std::move(parsed->settings);
}

ConfResult<MetaserverSettings> parse_metaserver_settings(std::string_view text) {
  return parse_metaserver_settings(text, system_credential_store());
}

ConfResult<MetaserverSettings> read_metaserver_settings(const fs::path& path, CredentialStore& store) {
  auto text = read_optional_text(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return MetaserverSettings{};
  auto parsed = parse_metaserver(**text, store);
  if (!parsed) return std::unexpected(parsed.error());
  return std::move(parsed->settings);
}

ConfResult<MetaserverSettings> read_metaserver_settings(const fs::path& path) {
  return read_metaserver_settings(path, system_credential_store());
}

void migrate_metaserver_password(const fs::path& path, CredentialStore& store) {
  auto text = read_optional_text(path);
  if (!text || !*text) return;
  auto parsed = parse_metaserver(**text, store);
  if (parsed && parsed->password_in_file) move_password_to_store(path, **text, parsed->settings, store);
}

void migrate_metaserver_password(const fs::path& path) { migrate_metaserver_password(path, system_credential_store()); }

ConfResult<std::string> patch_metaserver_table(std::string_view text, const MetaserverSettings& settings) {
  return patch_table(text, {"net", "metaserver"},
                     {
                         {"plugin", settings.plugin},
                         {"login", settings_text_from_bytes(settings.login)},
                         {"password", std::string()},
                         {"save_password", settings.save_password},
                         {"update_appearance", settings.update_appearance},
                         {"last_room", std::int64_t{settings.last_room.value_or(-1)}},
                         {"host_override", settings.host_override.value_or(std::string())},
                     });
}

ConfResult<void> settings_write_metaserver(const fs::path& path, const MetaserverSettings& settings,
                                           CredentialStore& store) {
  auto written = settings_write_patched(
      path, [&settings](std::string_view text) { return patch_metaserver_table(text, settings); });
  if (!written) return written;
  const std::string account = account_of(settings.login);
  auto kept = settings.save_password ? store.store(settings.plugin, account, settings.password)
                                     : store.remove(settings.plugin, account);
  if (!kept) {
    common::log::warn(kLogTarget, "settings: {}: the metaserver password was not {}: {}", path.string(),
                      settings.save_password ? "saved" : "forgotten", kept.error().text());
  }
  return {};
}

ConfResult<void> settings_write_metaserver(const fs::path& path, const MetaserverSettings& settings) {
  return settings_write_metaserver(path, settings, system_credential_store());
}

}  // namespace tamarack::conf
