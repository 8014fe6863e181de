#include "tamarack/conf/console_lines.hpp"

#include <cstdio>
#include <string>

namespace tamarack::conf {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

}  // namespace

const ConsoleLines& process_console_lines() {
  static const ConsoleLines lines{[](std::string_view line) { write_line(stdout, line); },
                                  [](std::string_view line) { write_line(stderr, line); }};
  return lines;
}

}  // namespace tamarack::conf
