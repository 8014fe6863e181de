#pragma once
// The log lines one module writes while a test runs: its warnings are switched on whatever
// TAMARACK_LOG says, and a ring sink on the log backend keeps the latest lines.

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tamarack/common/log.hpp"

namespace tamarack::render::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string target) : target_(std::move(target)) {
    common::log::set_filter(target_ + "=warn");
    sink_ = fresh_sink();
    common::log::backend().sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = common::log::backend().sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Whole lines ("<target> <message>") of the module, oldest first.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& line : sink_->last_formatted()) {
      if (line.find(target_) == std::string::npos) continue;
      out.push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
    }
    return out;
  }

  // The messages without the target, and only those since the last call.
  std::vector<std::string> take_messages() {
    std::vector<std::string> out;
    for (const std::string& line : lines()) out.push_back(line.substr(line.find(target_) + target_.size() + 1));
    auto next = fresh_sink();
    auto& sinks = common::log::backend().sinks();
    std::replace(sinks.begin(), sinks.end(), std::shared_ptr<spdlog::sinks::sink>(sink_),
                 std::shared_ptr<spdlog::sinks::sink>(next));
    sink_ = next;
    return out;
  }

 private:
  static std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> fresh_sink() {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink->set_pattern("%v");
    return sink;
  }

  std::string target_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tamarack::render::testing
