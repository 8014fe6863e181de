#pragma once
// Notices that the settings file changed on disk while a game runs, so that the tables read live
// (fog, lighting) can be read again. It compares the file's last-write time and size at most every
// 250 ms and reports a change only once the same new state is seen on two polls in a row; the
// contents are read only then.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace tamarack::client {

struct ConfigFileState {
  bool present = false;
  std::filesystem::file_time_type modified{};
  std::uint64_t size = 0;
  friend bool operator==(const ConfigFileState&, const ConfigFileState&) = default;
};

struct ConfigWatch {
  bool present = false;
  std::filesystem::file_time_type modified{};
  std::uint64_t size = 0;
  // The state seen at the previous poll when it differed from the accepted one.
  std::optional<ConfigFileState> pending;
  std::filesystem::path path;
  std::chrono::steady_clock::time_point next_poll{};
};

struct WatchUnchanged {
  friend bool operator==(const WatchUnchanged&, const WatchUnchanged&) = default;
};
struct WatchChanged {
  std::string text;
  friend bool operator==(const WatchChanged&, const WatchChanged&) = default;
};
struct WatchFailed {
  std::string message;
  friend bool operator==(const WatchFailed&, const WatchFailed&) = default;
};
using WatchPoll = std::variant<WatchUnchanged, WatchChanged, WatchFailed>;

inline constexpr std::chrono::milliseconds config_watch_interval{250};

// The clock is a parameter so that tests drive it; the frame loop passes steady_clock::now().
ConfigWatch config_watch_new(std::filesystem::path path, std::chrono::steady_clock::time_point now);
ConfigWatch config_watch_new(std::filesystem::path path);
WatchPoll config_watch_poll(ConfigWatch& watch, std::chrono::steady_clock::time_point now);
WatchPoll config_watch_poll(ConfigWatch& watch);

}  // namespace tamarack::client
