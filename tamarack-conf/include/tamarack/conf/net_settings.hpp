#pragma once
// The multiplayer players of the three games and the metaserver login in the settings file's
// [net] tables: [net] for the base game, [net.kel] and [net.g3] falling back key by key on [net],
// and [net.metaserver]. The games' byte strings stand one character per byte. The saved
// metaserver password lives in the credential store, never in the file.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/credential_store.hpp"
#include "tamarack/conf/toml_patch.hpp"

namespace tamarack::conf {

// A game's byte string (its Mac Roman bytes).
using ByteString = std::vector<std::uint8_t>;

// The default team: 0xD5 is the game's right single quotation mark, "’s Team".
inline constexpr std::array<std::uint8_t, 7> kDefaultNetTeam{0xD5, 's', ' ', 'T', 'e', 'a', 'm'};

struct NetSettings {
  ByteString name;
  ByteString team = ByteString(kDefaultNetTeam.begin(), kDefaultNetTeam.end());
  std::uint16_t icon = 0;
  // Primary red, green, blue and 0, then the secondary ones.
  std::array<std::uint16_t, 8> colors{22936, 2291, 12107, 0, 50212, 36018, 6695, 0};
  std::uint16_t port = 3453;
  ByteString address;
  friend bool operator==(const NetSettings&, const NetSettings&) = default;
};

struct MetaserverSettings {
  std::string plugin = "orlesk metaserver";
  ByteString login;
  ByteString password;
  std::optional<std::string> host_override;
  std::optional<std::int16_t> last_room;
  bool save_password = false;
  bool update_appearance = false;
  // The record's third flag: the metaserver login's own, no key of the settings file.
  bool further_flag = true;
  friend bool operator==(const MetaserverSettings&, const MetaserverSettings&) = default;
};

// The table's keys over `values`: name, team and address when they are texts (other types are
// ignored), icon ("net.icon must be a number from 0 to 65535"), port ("net.port must be a port
// number"), colors (the integers from 0 to 65535 kept, exactly eight must remain: "net.colors must
// be eight numbers from 0 to 65535").
ConfResult<NetSettings> parse_net_table(TomlItem table, NetSettings values);
// [net] over the defaults.
ConfResult<NetSettings> parse_net_settings(std::string_view text, NetSettings defaults);
// [net] over the defaults, then [net.<game>] ("kel" or "g3") over that.
ConfResult<NetSettings> parse_game_net_settings(std::string_view text, std::string_view game, NetSettings defaults);

// From a settings file: the defaults when it is missing; a read or parse error as text.
ConfResult<NetSettings> read_net_settings(const std::filesystem::path& path);
ConfResult<NetSettings> read_kel_net_settings(const std::filesystem::path& path);
ConfResult<NetSettings> read_g3_net_settings(const std::filesystem::path& path);

// The six entries written: name, team, icon, colors, port, address.
std::vector<PatchEdit> net_settings_entries(const NetSettings& settings);
ConfResult<void> write_net_settings(const std::filesystem::path& path, const NetSettings& settings);
ConfResult<void> write_kel_net_settings(const std::filesystem::path& path, const NetSettings& settings);
ConfResult<void> write_g3_net_settings(const std::filesystem::path& path, const NetSettings& settings);

// [net.metaserver] over the defaults, its keys read in a fixed order whatever the file's: plugin,
// login, save_password, password (a hex text, decoded only when save_password is true), then
// update_appearance, last_room (negative: none) and host_override (blank: none). With
// save_password and no password in the file, the password is the one the store keeps.
ConfResult<MetaserverSettings> parse_metaserver_settings(std::string_view text, CredentialStore& store);
ConfResult<MetaserverSettings> parse_metaserver_settings(std::string_view text);

// From a settings file; reading changes neither the file nor the store.
ConfResult<MetaserverSettings> read_metaserver_settings(const std::filesystem::path& path, CredentialStore& store);
ConfResult<MetaserverSettings> read_metaserver_settings(const std::filesystem::path& path);

// Run once at start-up: a password an old file still keeps, with save_password on, is moved into
// the store and its key blanked (the rest of the file as it was). While the store cannot be
// reached, or the file cannot be rewritten, a warning without the password is logged and the file
// stays as it is; a missing or unreadable file is left alone.
void migrate_metaserver_password(const std::filesystem::path& path, CredentialStore& store);
void migrate_metaserver_password(const std::filesystem::path& path);

// [net.metaserver] set to the settings, its password always written empty.
ConfResult<std::string> patch_metaserver_table(std::string_view text, const MetaserverSettings& settings);
// Writes the table; then the password goes into the store when save_password is on and is removed
// from it otherwise. A store that fails leaves the password unsaved (logged), the file written.
ConfResult<void> settings_write_metaserver(const std::filesystem::path& path, const MetaserverSettings& settings,
                                           CredentialStore& store);
ConfResult<void> settings_write_metaserver(const std::filesystem::path& path, const MetaserverSettings& settings);

}  // namespace tamarack::conf
