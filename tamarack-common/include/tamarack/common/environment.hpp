#pragma once
// Environment variables read through a lookup function, so that the rules built on them can be
// tried with a controlled environment instead of the process's own.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamarack::common {

// The value of one environment variable; nothing when it is not set at all (an empty value is
// set).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the process's own environment.
const EnvLookup& process_env();

// The value only when it is set and not empty.
std::optional<std::string> non_empty_env(const EnvLookup& env, std::string_view name);

// The process's command line as the system keeps it, the program first (bytes as given).
std::vector<std::string> process_arguments();

}  // namespace tamarack::common
