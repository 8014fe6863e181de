#pragma once
// Leveled log messages with a target per module ("tamarack_sim::net_game"), filtered by
// directives from the TAMARACK_LOG environment variable, e.g.
//   TAMARACK_LOG=info,tamarack_client::net_game=trace,tamarack_render=off
// The filter is read on first use. Other programs log to standard error; the client installs its
// own subscriber, which hands every finished record to its log capture.

#include <fmt/core.h>

#include <cstdint>
#include <string>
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

// The same, except that a text in which no directive is valid (or the empty text) leaves only
// `fallback` and more severe levels on everywhere; valid directives without a bare level leave
// the targets they do not name off.
void set_filter_or(std::string_view directives, Level fallback);

// The spdlog logger behind the messages of programs without a subscriber.
spdlog::logger& backend();

// Where an installed subscriber sends each finished record (one line, with its line feed).
using RecordSink = void (*)(std::string_view record);

// Makes every later record a plain text line handed to `sink`, its level in ANSI colours when
// `colour` is set, and reads the filter again from TAMARACK_LOG with errors as the fallback
// (set_filter_or). False, changing nothing, when a subscriber is installed already.
bool install_subscriber(RecordSink sink, bool colour);

// "2024-05-01T12:00:00.123456Z ERROR tamarack_client::app: message\n" (UTC, the level padded to
// five characters).
std::string format_record(Level level, std::string_view target, std::string_view message, bool colour,
                          std::int64_t unix_micros);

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
