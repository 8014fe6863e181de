#include "tamarack/common/environment.hpp"

#include <cstdlib>

namespace tamarack::common {

const EnvLookup& process_env() {
  static const EnvLookup lookup = [](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return lookup;
}

std::optional<std::string> non_empty_env(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace tamarack::common
