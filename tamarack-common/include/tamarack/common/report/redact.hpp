#pragma once
// Redaction of everything a crash or bug report carries off the user's machine: free text, the
// command line and the settings file lose home folders, user names, network option values and IP
// addresses. Pure text-to-text; never fails.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamarack::common::report {

// Placeholders written in place of what is removed.
inline constexpr std::string_view kHomePlaceholder = "<HOME>";
inline constexpr std::string_view kUserPlaceholder = "<USER>";
inline constexpr std::string_view kIpPlaceholder = "<IP>";
inline constexpr std::string_view kBracketedIpPlaceholder = "[<IP>]";
inline constexpr std::string_view kSecretPlaceholder = "<REDACTED>";
inline constexpr std::string_view kPlayerPlaceholder = "<PLAYER>";
inline constexpr std::string_view kTeamPlaceholder = "<TEAM>";
inline constexpr std::string_view kLoginPlaceholder = "<LOGIN>";

// The report service's own host: naming it identifies nobody.
std::string_view report_service_host();

struct RedactionContext {
  std::vector<std::string> home_dirs;      // HOME, USERPROFILE (trailing separators trimmed)
  std::vector<std::string> app_data_dirs;  // APPDATA, LOCALAPPDATA (trailing separators trimmed)
  std::vector<std::string> user_names;     // USERNAME, USER

  // Built fresh for each report so that a change of the environment during the run is seen.
  static RedactionContext from_env();
  // The same from any lookup (unset variables give none).
  static RedactionContext from_lookup(const std::function<std::optional<std::string>(const char*)>& lookup);
};

std::string redact_text(std::string_view text, const RedactionContext& context);

// True when a host value (name, address, host:port or URL) identifies nobody: localhost, the
// report service, 127.x.x.x or ::1.
bool is_safe_host(std::string_view value);

// Each argument redacted; the value after a network option is replaced by its placeholder.
std::vector<std::string> redact_args(const std::vector<std::string>& args, const RedactionContext& context);

// The settings text with the network player, team, login, password and address values replaced
// (also inside inline tables and multi-line strings), then passed through redact_text.
std::string redact_config_toml(std::string_view text, const RedactionContext& context);

// "Net . \"MetaServer\"" -> "net.metaserver": parts trimmed of white space and quotes, lower-cased,
// empty parts dropped.
std::string normalize_key_path(std::string_view text);

}  // namespace tamarack::common::report
