#include "tamarack/client/kel_rule.hpp"

#include "tamarack/common/log.hpp"
#include "tamarack/conf/settings_file.hpp"

namespace tamarack::client {

std::optional<bool> read_kel_rule(const std::optional<std::filesystem::path>& settings_path,
                                  const SettingsBoolGetter& getter, std::string_view label) {
  if (!settings_path || !getter) return std::nullopt;
  auto value = getter(*settings_path);
  if (!value) {
    common::log::warn("tamarack_client::kel_rules", "settings: {}; {}", value.error(), label);
    return std::nullopt;
  }
  return *value;
}

std::optional<bool> read_kel_rule(const SettingsBoolGetter& getter, std::string_view label) {
  return read_kel_rule(conf::settings_file_path(), getter, label);
}

}  // namespace tamarack::client
