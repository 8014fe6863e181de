#pragma once
// Where start-up's settings messages go: one line each, to standard output or standard error.
// Tests hand in their own collectors.

#include <functional>
#include <string_view>

namespace tamarack::conf {

struct ConsoleLines {
  // Each gets one whole line without its line end.
  std::function<void(std::string_view line)> out;
  std::function<void(std::string_view line)> err;
};

// Standard output and standard error, each line followed by a line feed.
const ConsoleLines& process_console_lines();

}  // namespace tamarack::conf
