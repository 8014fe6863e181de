#include "tamarack/client/config_watch.hpp"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tamarack::client {
namespace {

// Metadata that cannot be read counts as a missing file.
ConfigFileState observe(const std::filesystem::path& path) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return {};
  const auto status = std::filesystem::status(path, error);
  if (error) return {};
  std::uint64_t size = 0;
  if (std::filesystem::is_regular_file(status)) {
    size = std::filesystem::file_size(path, error);
    if (error) return {};
  }
  return {true, modified, size};
}

// The whole file, or the text of the error that stopped the read.
std::variant<std::string, std::string> read_whole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::variant<std::string, std::string>(std::in_place_index<1>, std::generic_category().message(errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int failure = errno;
      ::close(fd);
      return std::variant<std::string, std::string>(std::in_place_index<1>, std::generic_category().message(failure));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(text));
}

}  // namespace

ConfigWatch config_watch_new(std::filesystem::path path, std::chrono::steady_clock::time_point now) {
  const ConfigFileState state = observe(path);
  ConfigWatch watch;
  watch.present = state.present;
  watch.modified = state.modified;
  watch.size = state.size;
  watch.path = std::move(path);
  watch.next_poll = now + config_watch_interval;
  return watch;
}

ConfigWatch config_watch_new(std::filesystem::path path) {
  return config_watch_new(std::move(path), std::chrono::steady_clock::now());
}

WatchPoll config_watch_poll(ConfigWatch& watch, std::chrono::steady_clock::time_point now) {
  if (now < watch.next_poll) return WatchUnchanged{};
  watch.next_poll = now + config_watch_interval;
  const ConfigFileState seen = observe(watch.path);
  const ConfigFileState accepted{watch.present, watch.present ? watch.modified : std::filesystem::file_time_type{},
                                 watch.present ? watch.size : 0};
  if (seen == accepted) {
    watch.pending.reset();
    return WatchUnchanged{};
  }
  if (!watch.pending || *watch.pending != seen) {
    watch.pending = seen;
    return WatchUnchanged{};
  }
  watch.pending.reset();
  watch.present = seen.present;
  watch.modified = seen.modified;
  watch.size = seen.size;
  if (!seen.present) return WatchFailed{"the file is gone"};
  auto read = read_whole(watch.path);
  if (read.index() == 1) return WatchFailed{std::move(std::get<1>(read))};
  return WatchChanged{std::move(std::get<0>(read))};
}

WatchPoll config_watch_poll(ConfigWatch& watch) { return config_watch_poll(watch, std::chrono::steady_clock::now()); }

}  // namespace tamarack::client
