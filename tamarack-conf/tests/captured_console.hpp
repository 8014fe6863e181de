#pragma once
// Collects the lines start-up's settings code prints, for tests to compare.

#include <string>
#include <vector>

#include "tamarack/conf/console_lines.hpp"

namespace tamarack::conf {

struct CapturedConsole {
  std::vector<std::string> out;
  std::vector<std::string> err;
  ConsoleLines lines() {
    return ConsoleLines{[this](std::string_view line) { out.emplace_back(line); },
                        [this](std::string_view line) { err.emplace_back(line); }};
  }
};

}  // namespace tamarack::conf
