#include "tamarack/testing/xvfb_rerun.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tamarack::testing {

std::optional<int> rerun_under_xvfb(std::string_view suite, std::string_view test) {
  if (std::getenv("DISPLAY") != nullptr) return std::nullopt;
  const char* xvfb = std::getenv("TAMARACK_XVFB_RUN");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string(xvfb != nullptr ? xvfb : "xvfb-run") + " -a -s '-screen 0 320x240x24' '" +
                              self + "' --gtest_filter=" + std::string(suite) + "." + std::string(test);
  return std::system(command.c_str());
}

}  // namespace tamarack::testing
