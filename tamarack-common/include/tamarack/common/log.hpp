#pragma once
// Leveled log messages with a target per module ("tamarack_sim::net_game"), filtered by
// directives from the TAMARACK_LOG environment variable, e.g.
//   TAMARACK_LOG=info,tamarack_client::net_game=trace,tamarack_render=off
// The filter is read on first use. The client's start-up adds its log files through backend().

#include <fmt/core.h>

#include <string_view>

namespace spdlog {
class logger;
}

namespace tamarack::common::log {

enum class Level : unsigned char { Error = 1, Warn, Info, Debug, Trace };

inline constexpr const char* kFilterVariable = "TAMARACK_LOG";

bool enabled(Level level, std::string_view target) noexcept;
void write(Level level, std::string_view target, std::string_view message);

// Replaces the filter ("off", "warn", "target=level", comma-separated; the most specific target
// prefix wins, a bare level sets the default). Unknown directives are ignored.
void set_filter(std::string_view directives);

// The spdlog logger behind the messages, for adding sinks (log files, the crash-report ring).
spdlog::logger& backend();

template <typename... Args>
void message(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  message(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  message(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  message(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  message(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  message(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace tamarack::common::log
