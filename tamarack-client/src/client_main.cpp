#include "tamarack/client/client_main.hpp"

#include <cstdio>

#include "tamarack/conf/startup_settings.hpp"

namespace tamarack::client {

int client_main(std::span<const std::string> arguments) {
  const auto args = conf::load_args_with_settings(arguments);
  if (!args) {
    const conf::CliError& error = args.error();
    std::FILE* stream = error.to_standard_output() ? stdout : stderr;
    std::fputs(error.text.c_str(), stream);
    std::fflush(stream);
    return error.exit_status();
  }
  // The run-mode dispatch takes the record from here once it exists.
  return 0;
}

}  // namespace tamarack::client
