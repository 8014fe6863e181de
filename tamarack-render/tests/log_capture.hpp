#pragma once
// The render log's lines written while a test runs, for checking warnings and errors by text.

#include "tamarack/common/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tamarack::render::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32)) {
    sink_->set_pattern("%v");
    common::log::backend().sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = common::log::backend().sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines logged under `target`, with the target in front ("tamarack_render::overlay ...").
  std::vector<std::string> lines(const std::string& target) const {
    std::vector<std::string> out;
    for (const auto& line : sink_->last_formatted()) {
      if (line.rfind(target + " ", 0) != 0) continue;
      out.push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tamarack::render::testing
