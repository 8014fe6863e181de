#pragma once
// An environment of fixed variables, for rules that read the environment through a lookup
// function (tests never change the process's own environment, which other tests share).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamarack::testing {

using FakeEnvVars = std::map<std::string, std::string, std::less<>>;

// A variable listed with an empty value is set (to the empty text); an unlisted one is unset.
inline std::function<std::optional<std::string>(std::string_view)> fake_env(FakeEnvVars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace tamarack::testing
