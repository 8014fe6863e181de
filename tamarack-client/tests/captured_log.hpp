#pragma once
// The leveled log's records kept in memory, for tests that check what was logged. Installed once
// per test process at level info.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamarack/common/log.hpp"

namespace tamarack::client::test_log {

struct CapturedLog {
  std::mutex mutex;
  std::vector<std::string> lines;

  static CapturedLog& get() {
    static CapturedLog log;
    return log;
  }
};

inline void capture_log() {
  common::log::install_subscriber(
      [](std::string_view record) {
        CapturedLog& log = CapturedLog::get();
        const std::lock_guard lock(log.mutex);
        log.lines.emplace_back(record);
      },
      false);
  common::log::set_filter("info");
}

inline std::vector<std::string> take_log() {
  CapturedLog& log = CapturedLog::get();
  const std::lock_guard lock(log.mutex);
  return std::exchange(log.lines, {});
}

// How many records hold the text.
inline std::size_t log_count(std::string_view text) {
  CapturedLog& log = CapturedLog::get();
  const std::lock_guard lock(log.mutex);
  return static_cast<std::size_t>(std::count_if(log.lines.begin(), log.lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

}  // namespace tamarack::client::test_log
