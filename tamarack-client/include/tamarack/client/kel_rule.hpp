#pragma once
// One presentation rule of the first game read from the settings file in force, for the rules
// summary.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamarack::client {

// Reads one boolean of the settings file at the path: none when the key is missing, an error
// text when the file cannot be read.
using SettingsBoolGetter = std::function<std::expected<std::optional<bool>, std::string>(const std::filesystem::path&)>;

// True, false, or none (no settings file, a missing key, or a read failure, which is logged as a
// warning with the rule's label).
std::optional<bool> read_kel_rule(const SettingsBoolGetter& getter, std::string_view label);
// The same over a given settings path instead of the one in force.
std::optional<bool> read_kel_rule(const std::optional<std::filesystem::path>& settings_path,
                                  const SettingsBoolGetter& getter, std::string_view label);

}  // namespace tamarack::client
