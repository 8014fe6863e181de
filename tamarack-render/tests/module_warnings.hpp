#pragma once
// The lines one log module writes, taken in turns: each take returns the messages written since
// the previous one, without the module's name.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.hpp"

namespace tamarack::render::testing {

class ModuleWarnings {
 public:
  explicit ModuleWarnings(std::string target) : target_(std::move(target)) { capture_.emplace(); }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (const std::string& line : capture_->lines(target_)) out.push_back(line.substr(target_.size() + 1));
    capture_.emplace();
    return out;
  }

 private:
  std::string target_;
  std::optional<LogCapture> capture_;
};

}  // namespace tamarack::render::testing
